// The trick replay: past tricks played again on the table, one play per
// second, on the caller's (worker) thread.
#include "game_clock/game_clock.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/line_label.h"

namespace tessaro {

using rules_engine::Trick;

namespace {

// An unset hook or null texts gives an empty string, so the message line is then written blank.
std::string text_of(const TableEnvironment& env, std::string Texts::*key) {
    auto t = env.texts ? env.texts() : nullptr;
    return t ? (*t).*key : std::string();
}

// The table's message line.
void post_message(const QPointer<GameScreen>& root, std::string text) {
    // The lambda runs later, when the table may be gone, so it carries a weak pointer and tests it
    // at that moment. The two schedule helpers below do the same.
    widget_kit::post([root, text = std::move(text)] {
        if (root) widget_kit::write_line(root->message_label, QString::fromStdString(text));
    });
}

void schedule_clear(const QPointer<GameScreen>& root) {
    widget_kit::schedule_once(0.1, [root] {
        if (root) root->clear_trick_display();
    });
}

void schedule_play(const QPointer<GameScreen>& root, const Trick& trick, int seat) {
    // The trick is captured by value because the callback outlives this call.
    widget_kit::schedule_once(0.1, [root, trick, seat] {
        if (root) root->update_trick_display(trick, seat);
    });
}

}  // namespace

void GameScreen::replay_tricks(const std::vector<Trick>& trick_history, const std::optional<Trick>& trick_in_progress,
                               std::stop_token stop) {
    replay_tricks_on(context(), QPointer<GameScreen>(this), trick_history, trick_in_progress, std::move(stop));
}

void replay_tricks_on(const TableContext& context, const QPointer<GameScreen>& root,
                      const std::vector<Trick>& trick_history, const std::optional<Trick>& trick_in_progress,
                      std::stop_token stop) {
    // With nothing to replay, the table and its message line stay untouched.
    if (trick_history.empty() && !trick_in_progress) return;
    const TableEnvironment& env = context.environment();
    const game_clock::EventFlag* shutdown = env.shutdown_flag;
    // Either the caller's stop token or the process-wide flag ends the replay; a null flag is
    // skipped.
    const auto stopped = [&] { return stop.stop_requested() || (shutdown && shutdown->is_set()); };
    // One play: shown 0.1 s later, then a second's pause; false once stopped.
    const auto replay_play = [&](const Trick& trick, int seat) {
        // The stop test comes before a play is shown, so a stop during one play's pause takes
        // effect at the next play. The table is cleared on the way out.
        if (stopped()) {
            schedule_clear(root);
            return false;
        }
        schedule_play(root, trick, seat);
        game_clock::pause(game_clock::Seconds(1.0), stop, shutdown);
        return true;
    };

    schedule_clear(root);
    post_message(root, text_of(env, &Texts::show_trick_history_message));
    for (const Trick& trick : trick_history) {
        // Each step passes the whole trick with the seat of one entry. A trick of four plays
        // therefore takes about four seconds, and is cleared before the next one.
        for (const auto& entry : trick)
            if (!replay_play(trick, entry.player)) return;
        schedule_clear(root);
    }
    // The unfinished trick is not cleared after its last play, so it stays on the table.
    if (trick_in_progress)
        for (const auto& entry : *trick_in_progress)
            if (!replay_play(*trick_in_progress, entry.player)) return;
    // Catches a stop during the very last pause, which has no following play to test for it. The
    // completion message is then left out.
    if (stopped()) {
        schedule_clear(root);
        return;
    }
    post_message(root, text_of(env, &Texts::complete_trick_history_message));
}

}  // namespace tessaro
