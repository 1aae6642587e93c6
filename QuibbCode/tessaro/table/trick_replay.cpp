// The trick replay: past tricks played again on the table, one play per
// second, on the caller's (worker) thread.
#include "game_clock/game_clock.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

using rules_engine::Trick;

namespace {

std::string text_of(std::string Texts::*key) {
    const auto& env = GameScreen::environment();
    auto t = env.texts ? env.texts() : nullptr;
    return t ? (*t).*key : std::string();
}

// The message line of the table on display when the write runs.
void post_message(std::string text) {
    widget_kit::post([text = std::move(text)] {
        GameScreen* root = GameScreen::game_app();
        if (root && root->message_label) root->message_label->setText(QString::fromStdString(text));
    });
}

void schedule_clear() {
    widget_kit::schedule_once(0.1, [] { GameScreen::clear_trick_display(); });
}

void schedule_play(const Trick& trick, int seat) {
    widget_kit::schedule_once(0.1, [trick, seat] { GameScreen::update_trick_display(trick, seat); });
}

}  // namespace

void GameScreen::replay_tricks(const std::vector<Trick>& trick_history, const std::optional<Trick>& trick_in_progress,
                               std::stop_token stop) {
    if (trick_history.empty() && !trick_in_progress) return;
    const game_clock::EventFlag* shutdown = environment().shutdown_flag;
    const auto stopped = [&] { return stop.stop_requested() || (shutdown && shutdown->is_set()); };
    // One play: shown 0.1 s later, then a second's pause; false once stopped.
    const auto replay_play = [&](const Trick& trick, int seat) {
        if (stopped()) {
            schedule_clear();
            return false;
        }
        schedule_play(trick, seat);
        game_clock::pause(game_clock::Seconds(1.0), stop, shutdown);
        return true;
    };

    schedule_clear();
    post_message(text_of(&Texts::show_trick_history_message));
    for (const Trick& trick : trick_history) {
        for (const auto& entry : trick)
            if (!replay_play(trick, entry.player)) return;
        schedule_clear();
    }
    if (trick_in_progress)
        for (const auto& entry : *trick_in_progress)
            if (!replay_play(*trick_in_progress, entry.player)) return;
    if (stopped()) {
        schedule_clear();
        return;
    }
    post_message(text_of(&Texts::complete_trick_history_message));
}

}  // namespace tessaro
