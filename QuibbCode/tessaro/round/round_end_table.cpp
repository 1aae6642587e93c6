/*
 * Carries out the round end's steps on the table on display. Widget updates for buttons and the
 * message are queued through the worker context and look their target up again when they run,
 * while round values go straight into the round store. Sounds and popups prefer a hook and
 * otherwise mostly use the program's own functions. The popup and picture methods do not queue
 * themselves, so the caller has to bring them to the GUI thread, which is what schedule is for.
 */
#include "tessaro/round/round_end_table.h"

#include <QString>

#include <utility>

#include "tessaro/progress/records_popup.h"
#include "tessaro/progress/records_widgets.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/table_hooks.h"
#include "tessaro/shell/warning_popup.h"
#include "tessaro/table/game_screen.h"

namespace tessaro {

namespace {

// Shows `img` over the records popup's content, or takes it off again.
void place_on_records_popup(QPointer<widget_kit::AsyncImage> img, bool shown) {
    // A QPointer turns null when its widget is destroyed, so a picture that went away with its
    // parent ends here.
    if (!img) return;
    if (!shown) {
        img->hide();
        return;
    }
    const QPointer<widget_kit::Popup> popup = records_popup();
    QWidget* content = popup ? popup->content() : nullptr;
    if (!content) return;  // the popup closed already: nothing to see
    // In Qt the new parent owns the picture and deletes it with itself. setParent also hides the
    // widget, so show() has to come after it, and raise() puts the picture above its siblings.
    if (img->parentWidget() != content) img->setParent(content);
    img->show();
    img->raise();
}

}  // namespace

GameScreenRoundEndTable::GameScreenRoundEndTable(WorkerContext ctx, RoundButtons buttons, RoundHooks hooks)
    : ctx_(std::move(ctx)), buttons_(std::move(buttons)), hooks_(std::move(hooks)) {}

std::shared_ptr<GameScreenRoundEndTable> make_round_end_table(WorkerContext ctx, RoundButtons buttons,
                                                              RoundHooks hooks) {
    return std::make_shared<GameScreenRoundEndTable>(std::move(ctx), std::move(buttons), std::move(hooks));
}

void GameScreenRoundEndTable::schedule(double seconds, std::function<void()> fn) {
    // The callback keeps this object alive until it has run or was dropped.
    ctx_.gui(seconds, [self = shared_from_this(), fn = std::move(fn)] { fn(); });
}

// Only stores the mode; the screen follows when update_bottom_display reads it back, so this call
// has to come first.
void GameScreenRoundEndTable::set_showing_bottom(int mode) {
    round_store().with([mode](LiveRound& f) { f.is_showing_bottom = mode; });
}

void GameScreenRoundEndTable::set_total_attack_score(std::int64_t total) {
    round_store().with([total](LiveRound& f) { f.total_attack_score = total; });
}

void GameScreenRoundEndTable::set_game_over() {
    round_store().with([](LiveRound& r) { r.is_game_over = true; });
}

// Three names map to the buttons handed in at construction, four others to members of the current
// screen. An unknown name, or one of the three whose button is null, reaches the second callback,
// matches nothing there and changes nothing.
void GameScreenRoundEndTable::set_enabled(const std::string& button, bool enabled) {
    QPointer<QAbstractButton> named;
    if (button == "new_button") named = buttons_.new_button;
    else if (button == "login_button") named = buttons_.login_button;
    else if (button == "reselect_button") named = buttons_.reselect_button;
    if (named) {
        // Tested again inside the callback because the button can be destroyed between queueing
        // and running.
        ctx_.gui(0, [named, enabled] {
            if (named) named->setEnabled(enabled);
        });
        return;
    }
    ctx_.gui(0, [button, enabled] {
        // Looked up when the callback runs, not when it is queued, so a screen replaced in between
        // is not touched through an old pointer.
        GameScreen* root = GameScreen::game_app();
        if (!root) return;
        QAbstractButton* b = nullptr;
        if (button == "auto_play_button") b = root->auto_play_button;
        else if (button == "play_button") b = root->play_button;
        else if (button == "save_button") b = root->save_button;
        else if (button == "history_button") b = root->history_button;
        if (b) b->setEnabled(enabled);
    });
}

void GameScreenRoundEndTable::set_message(const std::string& text) {
    ctx_.gui(0, [text] {
        if (GameScreen* root = GameScreen::game_app(); root && root->message_label)
            root->message_label->setText(QString::fromStdString(text));
    });
}

void GameScreenRoundEndTable::update_score_display() { GameScreen::update_score_display(); }

void GameScreenRoundEndTable::play_sound(const std::string& name) {
    // A hook replaces the environment's sound function; the two are never both called for one
    // sound.
    if (hooks_.play_sound) {
        hooks_.play_sound(name);
        return;
    }
    const auto& env = GameScreen::environment();
    if (env.play_sound) env.play_sound(name);
}

void GameScreenRoundEndTable::stop_sound(const std::string& name) {
    if (hooks_.stop_sound) hooks_.stop_sound(name);
}

void GameScreenRoundEndTable::update_bottom_display() {
    // The mode is copied out of the store first, so the store access has ended before any drawing
    // begins.
    GameScreen::update_bottom_display(round_store().with([](const LiveRound& f) { return f.is_showing_bottom; }));
}

void GameScreenRoundEndTable::clear_trick_display() { GameScreen::clear_trick_display(); }

void GameScreenRoundEndTable::open_records_popup(bool is_in_winning_team) {
    if (hooks_.open_records_popup) {
        hooks_.open_records_popup(is_in_winning_team);
        return;
    }
    // Without a screen there is no table to open the popup over, so the call is dropped. The hook
    // above is not subject to this test.
    if (GameScreen::game_app()) tessaro::open_records_popup(is_in_winning_team, session().language());
}

void GameScreenRoundEndTable::update_records_popup(bool is_level_up, bool is_title_level_up) {
    if (hooks_.update_records_popup) {
        hooks_.update_records_popup(is_level_up, is_title_level_up);
        return;
    }
    // The tessaro:: qualifier matters: the bare name would find this member first and call itself
    // without end.
    if (GameScreen::game_app()) tessaro::update_records_popup(is_level_up, is_title_level_up);
}

void GameScreenRoundEndTable::add_level_up_image() {
    // The picture methods consult no hook. They act on the records popup that is open at the
    // moment of the call, so the popup has to be opened before them.
    place_on_records_popup(records_widgets(GameScreen::game_app()).level_up_img, true);
}

void GameScreenRoundEndTable::remove_level_up_image() {
    place_on_records_popup(records_widgets(GameScreen::game_app()).level_up_img, false);
}

void GameScreenRoundEndTable::add_title_up_image() {
    place_on_records_popup(records_widgets(GameScreen::game_app()).title_up_img, true);
}

void GameScreenRoundEndTable::remove_title_up_image() {
    place_on_records_popup(records_widgets(GameScreen::game_app()).title_up_img, false);
}

void GameScreenRoundEndTable::open_warning_popup(const std::string& title, const std::string& message,
                                                 bool disable_button) {
    if (hooks_.warning_popup) {
        hooks_.warning_popup(title, message, disable_button);
        return;
    }
    if (GameScreen::game_app())
        tessaro::open_warning_popup(QString::fromStdString(title), QString::fromStdString(message), disable_button);
}

void GameScreenRoundEndTable::open_login_popup() {
    if (hooks_.open_login_popup) hooks_.open_login_popup();
}

ProgressRoundRecords::ProgressRoundRecords(std::function<ProgressFlags(const FinishedRound&)> progress)
    : progress_(std::move(progress)) {}

std::pair<bool, bool> ProgressRoundRecords::update_player_records(bool is_in_winning_team, bool is_1v3,
                                                                  std::optional<std::int64_t> total_score) {
    // An empty total_score is passed on as empty, which leaves the choice of source to the
    // progress update; num_user keeps its default of 1.
    const FinishedRound round{.is_in_winning_team = is_in_winning_team, .is_1v3 = is_1v3, .total_score = total_score};
    // A given progress function replaces the program's own update entirely, so one finished round
    // is applied through one path only.
    const ProgressFlags flags = progress_ ? progress_(round) : tessaro::update_player_records(round);
    return {flags.is_level_up, flags.is_title_level_up};
}

nlohmann::ordered_json ProgressRoundRecords::player_records() { return session().player_records(); }

}  // namespace tessaro
