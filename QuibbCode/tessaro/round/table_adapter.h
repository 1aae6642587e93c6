#pragma once
// The round's interfaces over the real program: the round table over a table
// view (GameScreenRoundTable, the one implementation; the single-player
// worker gives it its guarded GUI callbacks, so a later round drops them, and
// the online table adds its own calls to it), the player's records (the
// progress update) and the driver's hooks for sounds and popups.
#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/round/round_end.h"
#include "tessaro/round/round_table.h"
#include "tessaro/round/worker_context.h"

class QLabel;

namespace tessaro {

// How the table's calls reach the GUI thread.
struct TablePoster {
    // The GUI clock (RoundTable::schedule): `fn` runs `seconds` later on the GUI thread.
    std::function<void(double seconds, std::function<void()> fn)> schedule;
    // Carries the direct writes to the GUI thread in program order; empty:
    // they act at once (every call is made on the GUI thread).
    std::function<void(std::function<void()> fn)> post;
};

// The single-player worker's way: both through its guarded GUI callbacks
// (WorkerContext::gui), dropped once its round is no longer live.
TablePoster worker_poster(const WorkerContext& ctx);

// The table view a GameScreenRoundTable draws on.
struct TableView {
    // The table root; null (or gone): nothing is drawn.
    QPointer<GameScreen> root;
    // What the table draws with; null: a default context of the table's own.
    const TableContext* tables = nullptr;
    // The round shown; must outlive the table.
    RoundStore* live = nullptr;
    // Buttons by name besides the root's own (which are found by their
    // names: "play_button", "assign_button", "save_button", "history_button",
    // "auto_play_button", "chat_button").
    std::map<std::string, QPointer<QAbstractButton>> buttons;
    bool is_multi = false;
    // Texts from outside (nicknames, chat, service messages) never as markup.
    bool plain_texts = false;
    TablePoster poster;
};

// What the table asks of the rest of the program; each may be empty (nothing
// happens; no play_sound: the table environment's).
struct RoundTableHooks {
    std::function<void(const std::string& name)> play_sound;
    std::function<void(const std::string& name)> stop_sound;
    std::function<void(bool is_in_winning_team)> open_records_popup;
    std::function<void(bool is_level_up, bool is_title_level_up)> update_records_popup;
    // The level-up or title-up picture on the records popup's content (true) or off it.
    std::function<void(bool shown)> show_level_up_image;
    std::function<void(bool shown)> show_title_up_image;
    std::function<void(const std::string& title, const std::string& message, bool disable_button)> warning_popup;
    std::function<void()> open_login_popup;
    // Where the anti-call prompts are kept; null: none is opened.
    AntiCallPopupSlot* anti_call_popup = nullptr;
};

// The round table over a table view. Lives as long as any callback scheduled
// or posted through it when it is held by a shared_ptr (make_round_table);
// otherwise its owner keeps it while the table is in use.
class GameScreenRoundTable : public virtual RoundTable,
                             public std::enable_shared_from_this<GameScreenRoundTable> {
public:
    GameScreenRoundTable(TableView view, RoundTableHooks hooks);

    GameScreen* root() const;
    bool is_multi() const { return is_multi_; }

    // RoundEndTable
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

    // RoundTable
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

protected:
    // The button of that name on the table view, or null.
    QAbstractButton* button(const std::string& name) const;
    // A text on a label of the table, plain when the view's texts are.
    void show_text(QLabel* label, const std::string& text) const;

private:
    // Runs `fn` on the GUI thread through the poster (at once without one),
    // the table kept alive until then.
    void on_gui(std::function<void()> fn);

    QPointer<GameScreen> root_;
    std::unique_ptr<TableContext> own_tables_;
    const TableContext& tables_;
    RoundStore* live_;
    std::map<std::string, QPointer<QAbstractButton>> buttons_;
    const bool is_multi_;
    const bool plain_texts_;
    TablePoster poster_;
    RoundTableHooks hooks_;
};

// The worker's table: the hook's when set, else the table view of `buttons`
// (its anti-call prompts kept in `anti_call_popup`; null: none is opened)
// through the worker's guarded GUI callbacks.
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
