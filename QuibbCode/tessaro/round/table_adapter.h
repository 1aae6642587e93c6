#pragma once
// The round's interfaces over the real program: the round's table view
// (through the round worker's guarded GUI callbacks, so a later round drops
// them), the player's records (the progress update) and the driver's hooks
// for sounds and popups.
#include <memory>
#include <string>

#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/round/round_end.h"
#include "tessaro/round/round_table.h"
#include "tessaro/round/worker_context.h"

namespace tessaro {

// The round table over the table view the buttons name (RoundButtons::table;
// none: nothing is drawn), its anti-call prompts kept in `anti_call_popup`
// (null: none is opened), its widget writes through the worker's guarded GUI
// callbacks, so that a later round drops them. Lives as long as any callback scheduled through it: make it with
// make_round_table and keep the pointer while the round runs.
class GameScreenRoundTable final : public RoundTable, public std::enable_shared_from_this<GameScreenRoundTable> {
public:
    GameScreenRoundTable(WorkerContext ctx, RoundButtons buttons, RoundHooks hooks,
                         AntiCallPopupSlot* anti_call_popup = nullptr);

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

    const TableEnvironment& environment() const override;
    void offer_calls(std::array<int, 6> counts) override;
    void set_calling_buttons(const std::vector<rules_engine::Suit>& names, bool enabled) override;
    void disable_calling_buttons() override;
    void set_host_label(int seat, const std::string& text) override;
    void update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score) override;
    void update_trick_display(const rules_engine::Trick& trick, int player_id,
                              std::optional<rules_engine::Card> called_card,
                              std::optional<int> card_status) override;
    void show_auto_play_taken(const std::string& manual_text, bool is_multi) override;
    void replay_tricks(const std::vector<rules_engine::Trick>& history,
                       const std::optional<rules_engine::Trick>& in_progress, std::stop_token stop) override;
    void clear_bottom_area() override;
    void update_hand_display() override;
    void clear_host_label() override;
    void update_host_label() override;
    void update_trump_display(bool show_called, bool show_trump) override;
    void animate_pickup_bottom(int player_id, std::optional<double> duration, const std::string& t_mode) override;
    void animate_assign_bottom(int player_id) override;
    void open_anti_call_prompt(std::weak_ptr<HumanInput> seat, std::uint64_t round) override;

private:
    WorkerContext ctx_;
    RoundButtons buttons_;
    RoundHooks hooks_;
    AntiCallPopupSlot* anti_call_popup_;
    // Without the hooks' tables: a default context of its own.
    std::unique_ptr<TableContext> own_tables_;
    const TableContext& tables_;
};

// The worker's table: the hook's when set, else the table view of `buttons`.
std::shared_ptr<RoundTable> make_round_table(const WorkerContext& ctx, const RoundButtons& buttons = {},
                                             const RoundHooks& hooks = {},
                                             AntiCallPopupSlot* anti_call_popup = nullptr);

// The records through the progress hook when set, else through the player's
// progress (none: the records stay as they are).
class ProgressRoundRecords final : public RoundRecords {
public:
    ProgressRoundRecords(std::function<ProgressFlags(const FinishedRound&)> progress, RoundProgress* player_progress);
    std::pair<bool, bool> update_player_records(bool is_in_winning_team, bool is_1v3,
                                                std::optional<std::int64_t> total_score) override;
    nlohmann::ordered_json player_records() override;

private:
    std::function<ProgressFlags(const FinishedRound&)> progress_;
    RoundProgress* player_progress_;
};

}  // namespace tessaro
