#include "tessaro/round/table_adapter.h"

#include <QString>

#include <utility>

#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/table/game_screen.h"

namespace tessaro {

GameScreenRoundTable::GameScreenRoundTable(WorkerContext ctx, RoundButtons buttons, RoundHooks hooks,
                                           AntiCallPopupSlot* anti_call_popup)
    : ctx_(std::move(ctx)),
      buttons_(std::move(buttons)),
      hooks_(std::move(hooks)),
      anti_call_popup_(anti_call_popup),
      own_tables_(hooks_.tables ? nullptr : std::make_unique<TableContext>()),
      tables_(hooks_.tables ? *hooks_.tables : *own_tables_) {}

std::shared_ptr<RoundTable> make_round_table(const WorkerContext& ctx, const RoundButtons& buttons,
                                             const RoundHooks& hooks, AntiCallPopupSlot* anti_call_popup) {
    if (hooks.make_table) return hooks.make_table(ctx, buttons);
    return std::make_shared<GameScreenRoundTable>(ctx, buttons, hooks, anti_call_popup);
}

void GameScreenRoundTable::schedule(double seconds, std::function<void()> fn) {
    // The callback keeps this object alive until it has run or was dropped.
    ctx_.gui(seconds, [self = shared_from_this(), fn = std::move(fn)] { fn(); });
}

void GameScreenRoundTable::set_showing_bottom(int mode) {
    ctx_.store().with([mode](LiveRound& f) { f.is_showing_bottom = mode; });
}

void GameScreenRoundTable::set_total_attack_score(std::int64_t total) {
    ctx_.store().with([total](LiveRound& f) { f.total_attack_score = total; });
}

void GameScreenRoundTable::set_game_over() {
    ctx_.store().with([](LiveRound& r) { r.is_game_over = true; });
}

void GameScreenRoundTable::set_enabled(const std::string& button, bool enabled) {
    QPointer<QAbstractButton> named;
    if (button == "new_button") named = buttons_.new_button;
    else if (button == "login_button") named = buttons_.login_button;
    else if (button == "reselect_button") named = buttons_.reselect_button;
    else if (button == "help_button") named = buttons_.help_button;
    else if (button == "load_button") named = buttons_.load_button;
    if (named) {
        ctx_.gui(0, [named, enabled] {
            if (named) named->setEnabled(enabled);
        });
        return;
    }
    ctx_.gui(0, [root = buttons_.table, button, enabled] {
        if (!root) return;
        QAbstractButton* b = nullptr;
        if (button == "auto_play_button") b = root->auto_play_button;
        else if (button == "play_button") b = root->play_button;
        else if (button == "save_button") b = root->save_button;
        else if (button == "history_button") b = root->history_button;
        else if (button == "assign_button") b = root->assign_button;
        if (b) b->setEnabled(enabled);
    });
}

void GameScreenRoundTable::set_message(const std::string& text) {
    ctx_.gui(0, [root = buttons_.table, text] {
        if (root && root->message_label)
            root->message_label->setText(QString::fromStdString(text));
    });
}

void GameScreenRoundTable::update_score_display() {
    if (GameScreen* root = buttons_.table) root->update_score_display();
}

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
    if (GameScreen* root = buttons_.table)
        root->update_bottom_display(ctx_.store().with([](const LiveRound& f) { return f.is_showing_bottom; }));
}

void GameScreenRoundTable::clear_trick_display() {
    if (GameScreen* root = buttons_.table) root->clear_trick_display();
}

void GameScreenRoundTable::open_records_popup(bool is_in_winning_team) {
    if (hooks_.open_records_popup) {
        hooks_.open_records_popup(is_in_winning_team);
        return;
    }
    if (buttons_.table && hooks_.player_progress) hooks_.player_progress->open_records_popup(is_in_winning_team);
}

void GameScreenRoundTable::update_records_popup(bool is_level_up, bool is_title_level_up) {
    if (hooks_.update_records_popup) {
        hooks_.update_records_popup(is_level_up, is_title_level_up);
        return;
    }
    if (buttons_.table && hooks_.player_progress)
        hooks_.player_progress->update_records_popup(is_level_up, is_title_level_up);
}

void GameScreenRoundTable::add_level_up_image() {
    if (buttons_.table && hooks_.player_progress) hooks_.player_progress->show_level_up_image(*buttons_.table, true);
}

void GameScreenRoundTable::remove_level_up_image() {
    if (buttons_.table && hooks_.player_progress) hooks_.player_progress->show_level_up_image(*buttons_.table, false);
}

void GameScreenRoundTable::add_title_up_image() {
    if (buttons_.table && hooks_.player_progress) hooks_.player_progress->show_title_up_image(*buttons_.table, true);
}

void GameScreenRoundTable::remove_title_up_image() {
    if (buttons_.table && hooks_.player_progress) hooks_.player_progress->show_title_up_image(*buttons_.table, false);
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
    ctx_.gui(0, [root = buttons_.table, live = ctx_.live, counts] {
        if (!root || live->with([](const LiveRound& f) { return f.is_called; })) return;
        for (rules_engine::Suit s : rules_engine::SUITS) {
            auto& b = root->calling_buttons[std::size_t(s)];
            const int n = counts[std::size_t(s)];
            if (b && n == 1) b->setEnabled(true);
            if (b && n == 2) b->setEnabled(false);
        }
    });
}

void GameScreenRoundTable::set_calling_buttons(const std::vector<rules_engine::Suit>& names, bool enabled) {
    ctx_.gui(0, [root = buttons_.table, names, enabled] {
        if (!root) return;
        for (rules_engine::Suit n : names)
            if (auto& b = root->calling_buttons[std::size_t(n)]) b->setEnabled(enabled);
    });
}

void GameScreenRoundTable::disable_calling_buttons() {
    ctx_.gui(0, [root = buttons_.table] {
        if (root)
            for (auto& b : root->calling_buttons)
                if (b) b->setEnabled(false);
    });
}

void GameScreenRoundTable::set_host_label(int seat, const std::string& text) {
    ctx_.gui(0, [root = buttons_.table, seat, text] {
        if (root && seat >= 0 && seat < 4 && root->player_host_label[std::size_t(seat)])
            root->player_host_label[std::size_t(seat)]->setText(QString::fromStdString(text));
    });
}

void GameScreenRoundTable::update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score) {
    if (GameScreen* root = buttons_.table) root->update_player_score(scores, clear_score);
}

void GameScreenRoundTable::update_trick_display(const rules_engine::Trick& trick, int player_id,
                                                std::optional<rules_engine::Card> called_card,
                                                std::optional<int> card_status) {
    if (GameScreen* root = buttons_.table) root->update_trick_display(trick, player_id, called_card, card_status);
}

void GameScreenRoundTable::show_auto_play_taken(const std::string& manual_text, bool is_multi) {
    ctx_.gui(0, [root = buttons_.table, is_multi, manual_text] {
        if (!root) return;
        if (root->history_button) root->history_button->setEnabled(false);
        if (!is_multi && root->auto_play_button) {
            root->auto_play_button->setEnabled(true);
            set_button_caption(root->auto_play_button, manual_text);
        }
    });
}

void GameScreenRoundTable::replay_tricks(const std::vector<rules_engine::Trick>& history,
                                         const std::optional<rules_engine::Trick>& in_progress,
                                         std::stop_token stop) {
    replay_tricks_on(tables_, buttons_.table, history, in_progress, std::move(stop));
}

void GameScreenRoundTable::clear_bottom_area() {
    if (GameScreen* root = buttons_.table) root->clear_bottom_area();
}

void GameScreenRoundTable::update_hand_display() {
    if (GameScreen* root = buttons_.table) root->update_hand_display();
}

void GameScreenRoundTable::clear_host_label() {
    if (GameScreen* root = buttons_.table) root->clear_host_label();
}

void GameScreenRoundTable::update_host_label() {
    if (GameScreen* root = buttons_.table) root->update_host_label();
}

void GameScreenRoundTable::update_trump_display(bool show_called, bool show_trump) {
    if (GameScreen* root = buttons_.table) root->update_trump_display(show_called, show_trump);
}

void GameScreenRoundTable::animate_pickup_bottom(int player_id, std::optional<double> duration,
                                                 const std::string& t_mode) {
    if (GameScreen* root = buttons_.table) root->animate_pickup_bottom(player_id, duration, t_mode);
}

void GameScreenRoundTable::animate_assign_bottom(int player_id) {
    if (GameScreen* root = buttons_.table) root->animate_assign_bottom(player_id);
}

void GameScreenRoundTable::open_anti_call_prompt(std::weak_ptr<HumanInput> seat, std::uint64_t round) {
    if (anti_call_popup_)
        open_anticall_popup(*anti_call_popup_, ctx_.store(), buttons_.table, false, std::move(seat), round);
}

ProgressRoundRecords::ProgressRoundRecords(std::function<ProgressFlags(const FinishedRound&)> progress,
                                           RoundProgress* player_progress)
    : progress_(std::move(progress)), player_progress_(player_progress) {}

std::pair<bool, bool> ProgressRoundRecords::update_player_records(bool is_in_winning_team, bool is_1v3,
                                                                  std::optional<std::int64_t> total_score) {
    const FinishedRound round{.is_in_winning_team = is_in_winning_team, .is_1v3 = is_1v3, .total_score = total_score};
    const ProgressFlags flags = progress_          ? progress_(round)
                                : player_progress_ ? player_progress_->update_player_records(round)
                                                   : ProgressFlags{};
    return {flags.is_level_up, flags.is_title_level_up};
}

nlohmann::ordered_json ProgressRoundRecords::player_records() { return session().player_records(); }

}  // namespace tessaro
