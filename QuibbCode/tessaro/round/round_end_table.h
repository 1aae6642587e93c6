#pragma once
// The round end's interfaces over the real program: the table on display
// (through the round worker's guarded GUI callbacks, so a later round drops
// them), the player's records (the progress update) and the driver's hooks
// for sounds and popups.
#include <memory>
#include <string>

#include "tessaro/round/round_driver.h"
#include "tessaro/round/round_end.h"
#include "tessaro/table/worker_context.h"

namespace tessaro {

// Lives as long as any callback scheduled through it: make it with
// make_round_end_table and keep the pointer while the round end runs.
class GameScreenRoundEndTable final : public RoundEndTable,
                                      public std::enable_shared_from_this<GameScreenRoundEndTable> {
public:
    GameScreenRoundEndTable(WorkerContext ctx, RoundButtons buttons, RoundHooks hooks);

    void schedule(double seconds, std::function<void()> fn) override;
    void set_showing_bottom(int mode) override;
    void set_total_attack_score(std::int64_t total) override;
    void set_game_over() override;
    void set_enabled(const std::string& button, bool enabled) override;
    void set_message(const std::string& text) override;
    void update_score_display() override;
    void play_sound(const std::string& name) override;
    void stop_sound(const std::string& name) override;
    void update_bottom_display() override;
    void clear_trick_display() override;
    void open_records_popup(bool is_in_winning_team) override;
    void update_records_popup(bool is_level_up, bool is_title_level_up) override;
    void add_level_up_image() override;
    void remove_level_up_image() override;
    void add_title_up_image() override;
    void remove_title_up_image() override;
    void open_warning_popup(const std::string& title, const std::string& message, bool disable_button) override;
    void open_login_popup() override;

private:
    WorkerContext ctx_;
    RoundButtons buttons_;
    RoundHooks hooks_;
};

std::shared_ptr<GameScreenRoundEndTable> make_round_end_table(WorkerContext ctx, RoundButtons buttons,
                                                              RoundHooks hooks);

// The records through the progress update (or the hook that replaces it).
class ProgressRoundRecords final : public RoundRecords {
public:
    explicit ProgressRoundRecords(std::function<ProgressFlags(const FinishedRound&)> progress);
    std::pair<bool, bool> update_player_records(bool is_in_winning_team, bool is_1v3,
                                                std::optional<std::int64_t> total_score) override;
    nlohmann::ordered_json player_records() override;

private:
    std::function<ProgressFlags(const FinishedRound&)> progress_;
};

}  // namespace tessaro
