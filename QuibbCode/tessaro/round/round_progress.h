#pragma once
// What the round end needs of the player's progress: the finished round
// turned into the records, and the records popup over the table. The round
// declares it; progress/ implements it (RecordsProgress in
// progress/records_hook.h) and the shell's wiring hands it to the driver.
#include <cstdint>
#include <functional>
#include <optional>

namespace tessaro {

class GameScreen;

struct FinishedRound {
    bool is_in_winning_team = false;
    bool is_1v3 = false;
    // The attack side's round total. None: taken from the service's profile
    // (signed in, after the driver's score upload), else from the table's
    // total_attack_score. A driver whose score upload returned nothing passes
    // the table's total here.
    std::optional<std::int64_t> total_score{};
    std::int64_t num_user = 1;
};

struct ProgressFlags {
    bool is_level_up = false;
    bool is_title_level_up = false;
    friend bool operator==(const ProgressFlags&, const ProgressFlags&) = default;
};

using ProgressHook = std::function<ProgressFlags(const FinishedRound&)>;

class RoundProgress {
public:
    virtual ~RoundProgress() = default;
    // Applies one finished round to the player's records; never throws.
    virtual ProgressFlags update_player_records(const FinishedRound& round) = 0;
    // The records popup of a won or lost round over the table on display,
    // and its refresh with the level-up flags. GUI thread.
    virtual void open_records_popup(bool is_in_winning_team) = 0;
    virtual void update_records_popup(bool is_level_up, bool is_title_level_up) = 0;
    // The level-up or title-up picture of `table` on the open records popup,
    // or off it again. GUI thread.
    virtual void show_level_up_image(GameScreen& table, bool shown) = 0;
    virtual void show_title_up_image(GameScreen& table, bool shown) = 0;
};

}  // namespace tessaro
