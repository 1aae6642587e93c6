#include "tessaro/online/screen_table.h"

#include <QLabel>
#include <QString>

#include <utility>

#include "tessaro/progress/records_popup.h"
#include "tessaro/progress/records_widgets.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/live_round.h"
#include "tessaro/screens/table_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/warning_popup.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

namespace {

// Texts from outside (nicknames, chat, service messages) never as markup.
void set_plain(QLabel* label, const std::string& text) {
    if (!label) return;
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
}

bool is_web_address(const std::string& s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }

}  // namespace

ScreenOnlineTable::ScreenOnlineTable(TableScreen& screen, bool is_multi, RoundStore& live, ScreenTableHooks hooks)
    : root_(screen.root), tables_(screen.root->context()), is_multi_(is_multi), live_(live), hooks_(std::move(hooks)) {
    for (const auto& [widget, name] : screen.registry())
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) buttons_[name] = b;
    // The root's own buttons (the single-player history, save and auto-play buttons).
    if (GameScreen* r = root_) {
        const std::pair<const char*, QAbstractButton*> own[] = {
            {"play_button", r->play_button},         {"assign_button", r->assign_button},
            {"save_button", r->save_button},         {"history_button", r->history_button},
            {"auto_play_button", r->auto_play_button}, {"chat_button", r->chat_button}};
        for (const auto& [name, b] : own)
            if (b && !buttons_.count(name)) buttons_[name] = b;
    }
}

QAbstractButton* ScreenOnlineTable::button(const std::string& name) const {
    const auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second.data();
}

void ScreenOnlineTable::schedule(double seconds, std::function<void()> fn) {
    // Dropped with the table root.
    widget_kit::schedule_once(seconds, std::move(fn), root_.data());
}

void ScreenOnlineTable::set_showing_bottom(int mode) {
    live_.with([mode](LiveRound& r) { r.is_showing_bottom = mode; });
}

void ScreenOnlineTable::set_total_attack_score(std::int64_t total) {
    live_.with([total](LiveRound& r) { r.total_attack_score = total; });
}

void ScreenOnlineTable::set_game_over() {
    live_.with([](LiveRound& r) { r.is_game_over = true; });
}

void ScreenOnlineTable::set_enabled(const std::string& name, bool enabled) {
    if (QAbstractButton* b = button(name)) b->setEnabled(enabled);
}

void ScreenOnlineTable::set_message(const std::string& text) {
    if (root_) set_plain(root_->message_label, text);
}

void ScreenOnlineTable::update_score_display() {
    if (root_) root_->update_score_display();
}

void ScreenOnlineTable::play_sound(const std::string& name) {
    if (hooks_.play_sound) hooks_.play_sound(name);
}

void ScreenOnlineTable::stop_sound(const std::string& name) {
    if (hooks_.stop_sound) hooks_.stop_sound(name);
}

void ScreenOnlineTable::update_bottom_display() {
    if (root_) root_->update_bottom_display(live_.with([](const LiveRound& r) { return r.is_showing_bottom; }));
}

void ScreenOnlineTable::clear_trick_display() {
    if (root_) root_->clear_trick_display();
}

void ScreenOnlineTable::open_records_popup(bool is_in_winning_team) {
    if (root_ && hooks_.records_popup)
        tessaro::open_records_popup(*hooks_.records_popup, is_in_winning_team, session().language());
}

void ScreenOnlineTable::update_records_popup(bool is_level_up, bool is_title_level_up) {
    if (root_ && hooks_.records_popup)
        tessaro::update_records_popup(*hooks_.records_popup, is_level_up, is_title_level_up);
}

void ScreenOnlineTable::add_level_up_image() {
    if (hooks_.records_popup) show_on_records_popup(*hooks_.records_popup, records_widgets(root_.data()).level_up_img, true);
}

void ScreenOnlineTable::remove_level_up_image() {
    if (hooks_.records_popup) show_on_records_popup(*hooks_.records_popup, records_widgets(root_.data()).level_up_img, false);
}

void ScreenOnlineTable::add_title_up_image() {
    if (hooks_.records_popup) show_on_records_popup(*hooks_.records_popup, records_widgets(root_.data()).title_up_img, true);
}

void ScreenOnlineTable::remove_title_up_image() {
    if (hooks_.records_popup) show_on_records_popup(*hooks_.records_popup, records_widgets(root_.data()).title_up_img, false);
}

void ScreenOnlineTable::open_warning_popup(const std::string& title, const std::string& message,
                                           bool disable_button) {
    if (hooks_.warnings)
        hooks_.warnings->open(QString::fromStdString(title), QString::fromStdString(message), disable_button);
}

void ScreenOnlineTable::open_login_popup() {
    if (hooks_.open_login_popup) hooks_.open_login_popup();
}

const TableEnvironment& ScreenOnlineTable::environment() const { return tables_.environment(); }

void ScreenOnlineTable::offer_calls(std::array<int, 6> counts) {
    if (!root_ || live_.with([](const LiveRound& r) { return r.is_called; })) return;
    for (rules_engine::Suit s : rules_engine::SUITS) {
        auto& b = root_->calling_buttons[std::size_t(s)];
        const int n = counts[std::size_t(s)];
        if (b && n == 1) b->setEnabled(true);
        if (b && n == 2) b->setEnabled(false);
    }
}

void ScreenOnlineTable::set_calling_buttons(const std::vector<rules_engine::Suit>& names, bool enabled) {
    if (!root_) return;
    for (rules_engine::Suit n : names)
        if (auto& b = root_->calling_buttons[std::size_t(n)]) b->setEnabled(enabled);
}

void ScreenOnlineTable::disable_calling_buttons() {
    if (!root_) return;
    for (auto& b : root_->calling_buttons)
        if (b) b->setEnabled(false);
}

void ScreenOnlineTable::set_host_label(int seat, const std::string& text) {
    if (root_ && seat >= 0 && seat < 4) set_plain(root_->player_host_label[std::size_t(seat)], text);
}

void ScreenOnlineTable::update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score) {
    if (root_) root_->update_player_score(scores, clear_score);
}

void ScreenOnlineTable::update_trick_display(const rules_engine::Trick& trick, int player_id,
                                             std::optional<rules_engine::Card> called_card,
                                             std::optional<int> card_status) {
    if (root_) root_->update_trick_display(trick, player_id, called_card, card_status);
}

void ScreenOnlineTable::show_auto_play_taken(const std::string& manual_text, bool is_multi) {
    if (!root_) return;
    if (root_->history_button) root_->history_button->setEnabled(false);
    if (!is_multi && root_->auto_play_button) {
        root_->auto_play_button->setEnabled(true);
        set_button_caption(root_->auto_play_button, manual_text);
    }
}

void ScreenOnlineTable::replay_tricks(const std::vector<rules_engine::Trick>& history,
                                      const std::optional<rules_engine::Trick>& in_progress, std::stop_token stop) {
    replay_tricks_on(tables_, root_, history, in_progress, std::move(stop));
}

void ScreenOnlineTable::clear_bottom_area() {
    if (root_) root_->clear_bottom_area();
}

void ScreenOnlineTable::update_hand_display() {
    if (root_) root_->update_hand_display();
}

void ScreenOnlineTable::clear_host_label() {
    if (root_) root_->clear_host_label(is_multi_);
}

void ScreenOnlineTable::update_host_label() {
    if (root_) root_->update_host_label();
}

void ScreenOnlineTable::update_trump_display(bool show_called, bool show_trump) {
    if (root_) root_->update_trump_display(show_called, show_trump);
}

void ScreenOnlineTable::animate_pickup_bottom(int player_id, std::optional<double> duration,
                                              const std::string& t_mode) {
    if (root_) root_->animate_pickup_bottom(player_id, duration, t_mode);
}

void ScreenOnlineTable::animate_assign_bottom(int player_id) {
    if (root_) root_->animate_assign_bottom(player_id);
}

void ScreenOnlineTable::open_anti_call_prompt(std::weak_ptr<HumanInput> seat, std::uint64_t round) {
    if (hooks_.anticall_popup)
        open_anticall_popup(*hooks_.anticall_popup, live_, root_.data(), false, std::move(seat), round);
}

void ScreenOnlineTable::update_player_local_display(int player_id, std::optional<std::string> nickname,
                                                    std::optional<std::string> avatar_file,
                                                    std::optional<int> title_level) {
    if (!root_) return;
    if (avatar_file && !is_web_address(*avatar_file) && hooks_.avatar_path)
        avatar_file = hooks_.avatar_path(*avatar_file);
    root_->update_player_local_display(player_id, std::move(nickname), std::move(avatar_file), title_level);
}

void ScreenOnlineTable::screen_switch(bool single_to_multiple) {
    if (hooks_.screen_switch) hooks_.screen_switch(single_to_multiple);
}

void ScreenOnlineTable::show_bottom(int mode) {
    if (root_) root_->update_bottom_display(mode);
}

void ScreenOnlineTable::show_attack_score(const std::string& text) {
    if (root_) set_plain(root_->score_label_2, text);
}

bool ScreenOnlineTable::has_button(const std::string& name) const { return button(name) != nullptr; }

}  // namespace tessaro
