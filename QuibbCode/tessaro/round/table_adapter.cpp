/*
 * Carries out a round's table calls on a game screen, on the round store and through optional
 * hooks. Writes to single widgets, such as buttons, the message line and host labels, go through
 * on_gui and look the widget up only when the callback runs. Calls to the screen's own redraw
 * methods run at once on the caller's thread and do nothing when the screen is gone.
 * make_round_table joins the parts for the worker: its GUI callbacks become the poster, and the
 * driver's hooks are adapted to the table's.
 */
#include "tessaro/round/table_adapter.h"

#include <QLabel>
#include <QString>

#include <utility>

#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/line_label.h"

namespace tessaro {

// Both functions hold their own copy of the context, so the poster does not depend on the caller's
// object. A post is a GUI call with a delay of 0, so direct writes and timed callbacks take the
// same guarded way.
TablePoster worker_poster(const WorkerContext& ctx) {
    return {.schedule = [ctx](double seconds, std::function<void()> fn) { ctx.gui(seconds, std::move(fn)); },
            .post = [ctx](std::function<void()> fn) { ctx.gui(0, std::move(fn)); }};
}

// own_tables_ must stay declared before tables_: members are initialised in declaration order, and
// the reference binds to *own_tables_ when the view brings no context.
GameScreenRoundTable::GameScreenRoundTable(TableView view, RoundTableHooks hooks)
    : root_(std::move(view.root)),
      own_tables_(view.tables ? nullptr : std::make_unique<TableContext>()),
      tables_(view.tables ? *view.tables : *own_tables_),
      live_(view.live),
      buttons_(std::move(view.buttons)),
      is_multi_(view.is_multi),
      plain_texts_(view.plain_texts),
      poster_(std::move(view.poster)),
      hooks_(std::move(hooks)) {}

GameScreen* GameScreenRoundTable::root() const { return root_.data(); }

// The callers' lambdas capture a bare `this`; `keep` is what holds the table until they have run.
// For a table not owned by a shared_ptr, lock() gives null and nothing is held.
void GameScreenRoundTable::on_gui(std::function<void()> fn) {
    // Without a post function the write is finished before on_gui returns; with one, the caller
    // must not count on it having happened yet.
    if (!poster_.post) {
        fn();
        return;
    }
    poster_.post([keep = weak_from_this().lock(), fn = std::move(fn)] { fn(); });
}

// Names given with the view win over the screen's own. An entry whose button has since been
// destroyed yields null and does not fall through to the screen's button of that name.
QAbstractButton* GameScreenRoundTable::button(const std::string& name) const {
    if (const auto it = buttons_.find(name); it != buttons_.end()) return it->second.data();
    GameScreen* r = root_;
    if (!r) return nullptr;
    const std::pair<const char*, QAbstractButton*> own[] = {
        {"play_button", r->play_button},         {"assign_button", r->assign_button},
        {"save_button", r->save_button},         {"history_button", r->history_button},
        {"auto_play_button", r->auto_play_button}, {"chat_button", r->chat_button}};
    for (const auto& [own_name, b] : own)
        if (name == own_name) return b;
    return nullptr;
}

// The format has to be set before the text, because a QLabel left at its default detects rich text
// by itself. This writes directly, so callers wrap it in on_gui, as set_host_label does.
void GameScreenRoundTable::show_text(QLabel* label, const std::string& text) const {
    if (!label) return;
    if (plain_texts_) label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
}

// Unlike post, schedule has no fallback that runs at once, so the poster must always bring one.
void GameScreenRoundTable::schedule(double seconds, std::function<void()> fn) {
    // The callback keeps a shared table alive until it has run or was dropped.
    poster_.schedule(seconds, [keep = weak_from_this().lock(), fn = std::move(fn)] { fn(); });
}

// Goes straight into the store and is not posted, so an update_bottom_display that follows on the
// same thread already reads the new mode.
void GameScreenRoundTable::set_showing_bottom(int mode) {
    live_->with([mode](LiveRound& r) { r.is_showing_bottom = mode; });
}

void GameScreenRoundTable::set_total_attack_score(std::int64_t total) {
    live_->with([total](LiveRound& r) { r.total_attack_score = total; });
}

void GameScreenRoundTable::set_game_over() {
    live_->with([](LiveRound& r) { r.is_game_over = true; });
}

// The name is copied into the callback and looked up there, so a button destroyed in the meantime
// is skipped.
void GameScreenRoundTable::set_enabled(const std::string& name, bool enabled) {
    on_gui([this, name, enabled] {
        if (QAbstractButton* b = button(name)) b->setEnabled(enabled);
    });
}

void GameScreenRoundTable::set_message(const std::string& text) {
    on_gui([this, text] {
        // root_ is tested inside the callback because the screen may disappear between the post
        // and the run.
        QLabel* line = root_ ? root_->message_label.data() : nullptr;
        if (!line) return;
        if (plain_texts_) line->setTextFormat(Qt::PlainText);
        widget_kit::write_line(line, QString::fromStdString(text));
    });
}

void GameScreenRoundTable::update_score_display() {
    if (root_) root_->update_score_display();
}

// The hook replaces the environment's sound; the two are never both played. stop_sound has no such
// fallback and does nothing without its hook.
void GameScreenRoundTable::play_sound(const std::string& name) {
    if (hooks_.play_sound) {
        hooks_.play_sound(name);
        return;
    }
    const auto& env = tables_.environment();
    if (env.play_sound) env.play_sound(name);
}

void GameScreenRoundTable::stop_sound(const std::string& name) {
    if (hooks_.stop_sound) hooks_.stop_sound(name);
}

void GameScreenRoundTable::update_bottom_display() {
    // The mode is read out first, so the store's with call has returned before the screen starts
    // to redraw.
    if (root_) root_->update_bottom_display(live_->with([](const LiveRound& r) { return r.is_showing_bottom; }));
}

void GameScreenRoundTable::clear_trick_display() {
    if (root_) root_->clear_trick_display();
}

void GameScreenRoundTable::open_records_popup(bool is_in_winning_team) {
    if (hooks_.open_records_popup) hooks_.open_records_popup(is_in_winning_team);
}

void GameScreenRoundTable::update_records_popup(bool is_level_up, bool is_title_level_up) {
    if (hooks_.update_records_popup) hooks_.update_records_popup(is_level_up, is_title_level_up);
}

// Adding and removing share one hook, told apart by its flag; the title picture below works the
// same way.
void GameScreenRoundTable::add_level_up_image() {
    if (hooks_.show_level_up_image) hooks_.show_level_up_image(true);
}

void GameScreenRoundTable::remove_level_up_image() {
    if (hooks_.show_level_up_image) hooks_.show_level_up_image(false);
}

void GameScreenRoundTable::add_title_up_image() {
    if (hooks_.show_title_up_image) hooks_.show_title_up_image(true);
}

void GameScreenRoundTable::remove_title_up_image() {
    if (hooks_.show_title_up_image) hooks_.show_title_up_image(false);
}

void GameScreenRoundTable::open_warning_popup(const std::string& title, const std::string& message,
                                              bool disable_button) {
    if (hooks_.warning_popup) hooks_.warning_popup(title, message, disable_button);
}

void GameScreenRoundTable::open_login_popup() {
    if (hooks_.open_login_popup) hooks_.open_login_popup();
}

// --- the round's table writes ---------------------------------------------------

const TableEnvironment& GameScreenRoundTable::environment() const { return tables_.environment(); }

void GameScreenRoundTable::offer_calls(std::array<int, 6> counts) {
    on_gui([this, counts] {
        // is_called is read when the callback runs, so a call made after the offer was posted
        // still keeps these buttons from being enabled.
        if (!root_ || live_->with([](const LiveRound& r) { return r.is_called; })) return;
        for (rules_engine::Suit s : rules_engine::SUITS) {
            auto& b = root_->calling_buttons[std::size_t(s)];
            const int n = counts[std::size_t(s)];
            // Only counts of 1 and 2 change a button: a suit that goes from 1 in one offer to 2 in
            // the next is enabled and then disabled, while a count of 0 leaves its button as it
            // was.
            if (b && n == 1) b->setEnabled(true);
            if (b && n == 2) b->setEnabled(false);
        }
    });
}

void GameScreenRoundTable::set_calling_buttons(const std::vector<rules_engine::Suit>& names, bool enabled) {
    on_gui([this, names, enabled] {
        if (!root_) return;
        for (rules_engine::Suit n : names)
            if (auto& b = root_->calling_buttons[std::size_t(n)]) b->setEnabled(enabled);
    });
}

void GameScreenRoundTable::disable_calling_buttons() {
    on_gui([this] {
        if (root_)
            for (auto& b : root_->calling_buttons)
                if (b) b->setEnabled(false);
    });
}

void GameScreenRoundTable::set_host_label(int seat, const std::string& text) {
    on_gui([this, seat, text] {
        // The range test comes before the cast, since a seat of -1 would turn into a huge index.
        // Seats 0 to 3 are written, others ignored.
        if (root_ && seat >= 0 && seat < 4) show_text(root_->player_host_label[std::size_t(seat)], text);
    });
}

void GameScreenRoundTable::update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score) {
    if (root_) root_->update_player_score(scores, clear_score);
}

void GameScreenRoundTable::update_trick_display(const rules_engine::Trick& trick, int player_id,
                                                std::optional<rules_engine::Card> called_card,
                                                std::optional<int> card_status) {
    if (root_) root_->update_trick_display(trick, player_id, called_card, card_status);
}

// The is_multi argument decides here, not the view's is_multi_. The history button is disabled in
// both modes; the auto-play button is enabled and given the manual caption in single-player only.
void GameScreenRoundTable::show_auto_play_taken(const std::string& manual_text, bool is_multi) {
    on_gui([this, is_multi, manual_text] {
        if (!root_) return;
        if (root_->history_button) root_->history_button->setEnabled(false);
        if (!is_multi && root_->auto_play_button) {
            root_->auto_play_button->setEnabled(true);
            set_button_caption(root_->auto_play_button, manual_text);
        }
    });
}

void GameScreenRoundTable::replay_tricks(const std::vector<rules_engine::Trick>& history,
                                         const std::optional<rules_engine::Trick>& in_progress,
                                         std::stop_token stop) {
    replay_tricks_on(tables_, root_, history, in_progress, std::move(stop));
}

void GameScreenRoundTable::clear_bottom_area() {
    if (root_) root_->clear_bottom_area();
}

void GameScreenRoundTable::update_hand_display() {
    if (root_) root_->update_hand_display();
}

void GameScreenRoundTable::clear_host_label() {
    if (root_) root_->clear_host_label(is_multi_);
}

void GameScreenRoundTable::update_host_label() {
    if (root_) root_->update_host_label();
}

void GameScreenRoundTable::update_trump_display(bool show_called, bool show_trump) {
    if (root_) root_->update_trump_display(show_called, show_trump);
}

void GameScreenRoundTable::animate_pickup_bottom(int player_id, std::optional<double> duration,
                                                 const std::string& t_mode) {
    if (root_) root_->animate_pickup_bottom(player_id, duration, t_mode);
}

void GameScreenRoundTable::animate_assign_bottom(int player_id) {
    if (root_) root_->animate_assign_bottom(player_id);
}

// Without a slot to keep the prompt in, none is opened. The seat is handed on as a weak pointer,
// so the request does not itself keep the input alive.
void GameScreenRoundTable::open_anti_call_prompt(std::weak_ptr<HumanInput> seat, std::uint64_t round) {
    if (hooks_.anti_call_popup)
        open_anticall_popup(*hooks_.anti_call_popup, *live_, root_.data(), false, std::move(seat), round);
}

// --- the single-player worker's table ---------------------------------------------

namespace {

// The driver's hooks, with the records through the player's progress where
// no hook is given (only with a table to show them on).
RoundTableHooks round_view_hooks(const RoundHooks& hooks, const QPointer<GameScreen>& table,
                                AntiCallPopupSlot* anti_call_popup) {
    RoundTableHooks h;
    // Wrapped only when set: play_sound tests its hook for emptiness to choose the environment's
    // sound, and a lambda around an empty function would count as set and throw when called.
    if (hooks.play_sound) h.play_sound = [play = hooks.play_sound](const std::string& name) { play(name); };
    if (hooks.stop_sound) h.stop_sound = [stop = hooks.stop_sound](const std::string& name) { stop(name); };
    RoundProgress* progress = hooks.player_progress;
    // This hook is always set and chooses when called. The driver's function runs even without a
    // screen; the progress is used only while the captured QPointer still finds one. `progress` is
    // a raw pointer and must outlive the table.
    h.open_records_popup = [open = hooks.open_records_popup, progress, table](bool is_in_winning_team) {
        if (open) open(is_in_winning_team);
        else if (table && progress) progress->open_records_popup(is_in_winning_team);
    };
    h.update_records_popup = [update = hooks.update_records_popup, progress, table](bool level_up, bool title_up) {
        if (update) update(level_up, title_up);
        else if (table && progress) progress->update_records_popup(level_up, title_up);
    };
    // The pictures have no driver hook to prefer, so without a progress or a live screen nothing
    // is shown.
    h.show_level_up_image = [progress, table](bool shown) {
        if (table && progress) progress->show_level_up_image(*table, shown);
    };
    h.show_title_up_image = [progress, table](bool shown) {
        if (table && progress) progress->show_title_up_image(*table, shown);
    };
    h.warning_popup = hooks.warning_popup;
    h.open_login_popup = hooks.open_login_popup;
    h.anti_call_popup = anti_call_popup;
    return h;
}

}  // namespace

std::shared_ptr<RoundTable> make_round_table(const WorkerContext& ctx, const RoundButtons& buttons,
                                             const RoundHooks& hooks, AntiCallPopupSlot* anti_call_popup) {
    // A table from the hook is returned as it is: neither the anti-call slot nor the other hooks
    // are applied to it here.
    if (hooks.make_table) return hooks.make_table(ctx, buttons);
    TableView view;
    view.root = buttons.table;
    view.tables = hooks.tables;
    view.live = ctx.live;
    // Only buttons outside the screen's own six need listing; button() finds those on the screen.
    // is_multi and plain_texts keep their false defaults.
    view.buttons = {{"new_button", buttons.new_button},       {"login_button", buttons.login_button},
                    {"reselect_button", buttons.reselect_button}, {"help_button", buttons.help_button},
                    {"load_button", buttons.load_button}};
    view.poster = worker_poster(ctx);
    // Shared ownership is required here, as weak_from_this would otherwise give the posted
    // callbacks nothing to hold.
    return std::make_shared<GameScreenRoundTable>(std::move(view),
                                                  round_view_hooks(hooks, buttons.table, anti_call_popup));
}

ProgressRoundRecords::ProgressRoundRecords(std::function<ProgressFlags(const FinishedRound&)> progress,
                                           RoundProgress* player_progress)
    : progress_(std::move(progress)), player_progress_(player_progress) {}

std::pair<bool, bool> ProgressRoundRecords::update_player_records(bool is_in_winning_team, bool is_1v3,
                                                                  std::optional<std::int64_t> total_score) {
    const FinishedRound round{.is_in_winning_team = is_in_winning_team, .is_1v3 = is_1v3, .total_score = total_score};
    // The progress function wins even when a player progress is also present. With neither, no
    // update is made and default flags are returned.
    const ProgressFlags flags = progress_          ? progress_(round)
                                : player_progress_ ? player_progress_->update_player_records(round)
                                                   : ProgressFlags{};
    return {flags.is_level_up, flags.is_title_level_up};
}

nlohmann::ordered_json ProgressRoundRecords::player_records() { return session().player_records(); }

}  // namespace tessaro
