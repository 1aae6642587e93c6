#pragma once
// The player's progress: the eight records values, the level curve and the
// pure update of one finished round. Nothing here touches the session, the
// table or a file; records_hook.h applies a result.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tessaro {

// The eight progress values, in the order of the stored map.
struct PlayerRecords {
    std::int64_t current_level = 1;
    std::int64_t current_exp = 0;
    std::int64_t next_level_exp = 150;
    std::int64_t current_title_level = 0;
    std::int64_t total_winning_rounds = 0;
    std::int64_t total_losing_rounds = 0;
    std::int64_t best_winning_score = 0;
    std::int64_t worst_losing_score = 0;

    friend bool operator==(const PlayerRecords&, const PlayerRecords&) = default;

    // The map with the eight keys in their order.
    nlohmann::ordered_json to_json() const;
    // The eight keys read from `map`, each key that is absent (or null) taking
    // its default; other keys are ignored. A present value must be a whole
    // number (an integral float such as 5.0 counts): std::invalid_argument
    // naming the key otherwise, and for a `map` that is not an object.
    static PlayerRecords from_json(const nlohmann::ordered_json& map);
};

// The tunables one update reads.
struct ProgressTunables {
    std::int64_t BASE_LEVEL_EXP = 200;
    std::int64_t EXP_ADDITIONAL_MAX = 1000;
    std::int64_t EXP_BONUS = 0;
    std::int64_t LOGIN_REMINDER_LEVEL = 10;
};

// BASE_LEVEL_EXP × (level + 1). Throws std::overflow_error when it does not fit.
std::int64_t calculate_next_level_exp(std::int64_t current_level, std::int64_t base_level_exp = 200);
// Whole part of level^0.6 (double precision) plus 10; 32 gives 17.
std::int64_t desired_levelup_rounds(std::int64_t level);
// 0.6 × next / (rounds × 100), truncated, at least 1.
std::int64_t exp_scalar(std::int64_t next_level_exp, std::int64_t desired_rounds);
// floor(log2(level / 5)) from level 5 on, else 0: 10 → 1, 20 → 2, 40 → 3.
std::int64_t title_level_of(std::int64_t level);
// The base gain of a round before the cap.
std::int64_t additional_exp(bool is_in_winning_team, bool is_1v3, std::int64_t total_attack_score);

struct RoundTally {
    bool is_in_winning_team = false;
    bool is_1v3 = false;
    std::int64_t total_attack_score = 0;
    std::int64_t num_user = 1;
};

struct RecordsUpdate {
    PlayerRecords records;
    std::int64_t exp_award = 0;
    bool is_level_up = false;
    bool is_title_level_up = false;
    // The level after the update is at most LOGIN_REMINDER_LEVEL: the records
    // are kept on the device.
    bool store_locally = false;
};

// One finished round applied to `before`. Throws std::overflow_error when a
// value leaves the 64-bit range. A curve value below 1 (a base of 0 or less)
// raises no level.
RecordsUpdate compute_records_update(const PlayerRecords& before, const RoundTally& round,
                                     const ProgressTunables& tunables);

// The message line after a round.
std::string exp_award_message(std::int64_t exp_award, bool chinese);
std::string login_reminder_message(std::int64_t login_reminder_level, bool chinese);

}  // namespace tessaro
