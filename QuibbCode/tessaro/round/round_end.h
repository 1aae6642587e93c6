#pragma once
// The end of a single-player round: the score (a pure computation), then the
// worker's sequence of steps (bottom face up, uploads, winner, records and
// their popup, promotions, reminders, the after-round state) against small
// interfaces, so the round worker calls it with the real table and tests
// with recording fakes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "game_clock/game_clock.h"
#include "rules_engine/card_model.h"
#include "tessaro/round/round_service.h"
#include "tessaro/round/round_table.h"

namespace tessaro {

// What the earlier phases leave for the score.
struct RoundEndInput {
    int trick_winner = 0;               // winner of the last trick
    std::vector<int> attack_team;
    std::vector<rules_engine::Card> bottom_cards;
    std::size_t last_lead_size = 0;     // cards led in the last trick
    std::int64_t table_score = 0;       // the attack total after the last trick
    bool is_in_attack_team = false;     // the human seat attacks
    bool is_1v3 = false;
};

struct RoundScore {
    std::int64_t table_score = 0;
    std::int64_t bottom_score = 0;
    int last_trick_length = 0;
    bool abnormal = false;        // more than the 200 points of the decks
    std::int64_t total = 0;       // the new attack total (0 when abnormal)
    bool attack_wins = false;     // total of 80 or more
    bool is_in_winning_team = false;
    nlohmann::ordered_json score_record;  // the upload: capped, or 0, 0, 1

    friend bool operator==(const RoundScore&, const RoundScore&) = default;
};

RoundScore score_round(const RoundEndInput& input);

// The player's records (progress and settings).
class RoundRecords {
public:
    virtual ~RoundRecords() = default;
    // (is_level_up, is_title_level_up); `total_score` no value: the records
    // take the service's profile scores, else the table's total.
    virtual std::pair<bool, bool> update_player_records(bool is_in_winning_team, bool is_1v3,
                                                        std::optional<std::int64_t> total_score) = 0;
    // The whole records map, for the progress upload.
    virtual nlohmann::ordered_json player_records() = 0;
};

// The advertising bridge of phones and tablets.
class AdsBridge {
public:
    virtual ~AdsBridge() = default;
    virtual bool is_interstitial_ready() = 0;
    virtual void show_interstitial() = 0;
};

struct RoundEndEnv {
    RoundEndTable* table = nullptr;
    RoundService* service = nullptr;
    RoundRecords* records = nullptr;
    AdsBridge* ads = nullptr;  // null: none (desktop)
    bool is_logged_in = false;
    bool is_mobile = false;
    bool sound_effect_on = true;
    bool is_chinese = false;
    std::string protect_host_message_f;  // the attack team reached 80
    std::string protect_host_message_s;  // it stayed below
    int register_reminder_rounds = 5;
    int register_reminder_count = 0;  // before this round end
    const game_clock::EventFlag* shutdown_flag = nullptr;
    // The worker's own stop (program stop, a new round taking over): the
    // remaining steps are abandoned at the next wait.
    std::stop_token stop;
    // The worker's sleep; empty: the game clock's pause.
    std::function<bool(double seconds)> wait;
};

struct RoundEndResult {
    bool ran = false;  // false: the stop flag was raised before the first step
    bool completed = false;
    RoundScore score;
    bool is_level_up = false;
    bool is_title_level_up = false;
    int register_reminder_count = 0;  // after this round end
    bool reminder_shown = false;
    bool interstitial_shown = false;
};

// Runs the round end on the round worker and returns when it is over.
RoundEndResult run_round_end(const RoundEndInput& input, RoundEndEnv& env);

}  // namespace tessaro
