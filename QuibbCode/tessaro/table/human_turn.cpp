/*
 * Runs one turn of the human seat on the waiting side and returns the cards to play. It publishes
 * the trick, resets the seat's input, then polls for a press, a stop, auto play or a request to
 * replay earlier tricks. A press yields the cards stored by the GUI; auto play and an expired time
 * limit yield the choice of a rule-based bot. A stop yields an empty vector, and the hand itself
 * is not reduced here.
 */
#include "tessaro/table/human_turn.h"

#include <algorithm>

#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using rules_engine::Card;

namespace {

// Falls back to default Texts when no provider is set or it returns null, so callers can
// dereference the result unchecked.
std::shared_ptr<const Texts> texts() {
    const auto& env = GameScreen::environment();
    auto t = env.texts ? env.texts() : nullptr;
    if (!t) t = std::make_shared<const Texts>();
    return t;
}

void set_message(const WorkerContext& ctx, std::string text) {
    ctx.gui(0, [text = std::move(text)] {
        if (GameScreen* root = GameScreen::game_app(); root && root->message_label)
            root->message_label->setText(QString::fromStdString(text));
    });
}

bool auto_play_on() {
    return round_store().with([](const LiveRound& r) { return r.is_auto_play; });
}

// A computer stand-in with this seat's values and a copy of its hand.
std::vector<Card> stand_in_play(const HumanPlayer& seat, std::span<const rules_engine::TrickEntry> trick) {
    rules_engine::RuleBasedBot bot(seat.player_id, seat.trump_suit, seat.trump_rank);
    bot.score = seat.score;
    bot.partner_id = seat.partner_id;
    bot.suit_empty_players = seat.suit_empty_players;
    // The bot gets a locked copy, so its choice does not touch the seat's hand or selection.
    bot.hand = seat.hand_snapshot();
    return bot.play(trick);
}

}  // namespace

std::vector<Card> human_turn(HumanPlayer& seat, std::span<const rules_engine::TrickEntry> trick,
                             const WorkerContext& ctx, const HumanTurnServices& services, bool is_multi) {
    round_store().with([&](LiveRound& f) {
        f.trick_in_progress.assign(trick.begin(), trick.end());
    });
    if (ctx.stopped()) return {};
    // The selection is cleared while ready_to_play may still be set, since a set flag blocks
    // toggling. Clearing the flag then opens selection, and take_play drops a leftover from an
    // earlier turn.
    seat.clear_selection();
    seat.ready_to_play.clear();
    (void)seat.take_play();
    const auto t = texts();
    set_message(ctx, auto_play_on() ? std::string{} : t->play_message_0);
    seat.awaiting_play = true;
    // Resets awaiting_play on every way out, exceptions included.
    struct Done {
        HumanPlayer& s;
        ~Done() { s.awaiting_play = false; }
    } done{seat};

    // Counts polls, not elapsed time: a value of 3 allows three waits of up to 0.1, and a whole
    // replay costs one count.
    int thinking_time = HUMAN_TURN_POLLS;
    while (true) {
        if (ctx.wait_flag(seat.ready_to_play, 0.1)) {
            if (seat.is_flush_failed) {
                // Copied before the seat's fields are reset; the reset keeps the refusal from
                // deciding a later turn as well.
                std::vector<Card> result = seat.flush_failed_cards;
                seat.is_flush_failed = false;
                seat.flush_failed_cards.clear();
                (void)seat.take_play();
                SPDLOG_LOGGER_INFO(tessaro_log::root(), "Player {} played flush failed cards: {}", seat.player_id,
                                   rules_engine::to_log_text(result));
                return result;
            }
            // The stored cards win over the live selection, which serves only when the flag was
            // set without an accepted play.
            if (auto accepted = seat.take_play()) return *accepted;
            return seat.selected_cards();
        }
        if (ctx.stopped()) return {};
        if (auto_play_on()) return stand_in_play(seat, trick);
        if (seat.ready_to_show_trick_history.is_set()) {
            seat.clear_selection();
            ctx.gui(0.1, [] { GameScreen::update_hand_display(); });
            const auto history = round_store().with([](const LiveRound& r) { return r.trick_history; });
            const int chosen = services.num_tricks_chosen ? services.num_tricks_chosen() : 0;
            // Clamps the choice to the history: with 5 tricks, 2 replays the last two, 9 replays
            // all five and -1 none.
            const std::size_t n = std::min(history.size(), std::size_t(std::max(0, chosen)));
            const std::vector<rules_engine::Trick> last(history.end() - std::ptrdiff_t(n), history.end());
            if (services.replay) services.replay(last, rules_engine::Trick(trick.begin(), trick.end()));
            if (!ctx.pause(2)) return {};
            set_message(ctx, t->play_message_0);
            // Cleared after the replay, so repeated presses during it do not queue another one.
            seat.ready_to_show_trick_history.clear();
            if (!ctx.pause(3)) return {};
        }
        if (--thinking_time <= 0) break;
    }

    set_message(ctx, t->play_message_6);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "Thinking time is up, using auto play.");
    round_store().with([](LiveRound& r) { r.is_auto_play = true; });
    std::vector<Card> cards = stand_in_play(seat, trick);
    const std::string manual = t->manual_button_text;
    ctx.gui(0, [is_multi, manual] {
        GameScreen* root = GameScreen::game_app();
        if (!root) return;
        if (root->history_button) root->history_button->setEnabled(false);
        if (!is_multi && root->auto_play_button) {
            root->auto_play_button->setEnabled(true);
            root->auto_play_button->setText(QString::fromStdString(manual));
        }
    });
    return cards;
}

}  // namespace tessaro
