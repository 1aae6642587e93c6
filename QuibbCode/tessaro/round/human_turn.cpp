#include "tessaro/round/human_turn.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "rules_engine/log_text.h"
#include "rules_engine/rule_based_bot.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/round/table_adapter.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using rules_engine::Card;

namespace {

bool auto_play_on(const RoundStore& live) {
    return live.with([](const LiveRound& r) { return r.is_auto_play; });
}

// A computer stand-in with this seat's values and a copy of its hand.
std::vector<Card> stand_in_play(const HumanSeat& seat, std::span<const rules_engine::TrickEntry> trick) {
    rules_engine::RuleBasedBot bot(seat.player_id, seat.trump_suit, seat.trump_rank);
    bot.score = seat.score;
    bot.partner_id = seat.partner_id;
    bot.suit_empty_players = seat.suit_empty_players;
    // Taken from the mailbox because the seat's inherited hand stays empty. The bot works on this
    // copy, so whatever it does to its hand leaves the mailbox alone.
    bot.hand = seat.input->hand_snapshot();
    return bot.play(trick);
}

}  // namespace

std::string online_play_prompt(bool chinese) {
    return chinese ? "如果用时超过一分钟，系统将自动为你出牌。"
                   : "If taking more than one minute, server will play for you.";
}

std::string burial_prompt(bool chinese, std::size_t selected) {
    const std::string count = std::to_string(selected);
    return chinese ? "你选了 " + count + " 张牌，点击“确定”按钮将其放到底牌。"
                   : "You've selected " + count + " cards, click the 'Assign' button to put them to the bottom.";
}

std::string burial_line(const Texts& texts, bool chinese, std::size_t selected) {
    return selected == 0 ? texts.wait_assign_bottom_message : burial_prompt(chinese, selected);
}

bool wait_for_burial(HumanInput& seat, const WorkerContext& ctx, RoundTable& table) {
    // The selection as it stood when a refusal was picked up; while it is unchanged, the refusal
    // text stays instead of being overwritten by the count.
    std::optional<std::vector<Card>> refused_selection;
    while (!ctx.wait_flag(seat.ready_to_assign_bottom, 0.1)) {
        // Reading and emptying the message in one step means each refusal is picked up once; left
        // in place, it would be shown again at every poll.
        const std::string refusal =
            ctx.store().with([](LiveRound& f) { return std::exchange(f.assign_bottom_msg, {}); });
        if (!refusal.empty()) {
            refused_selection = seat.selected_cards();
            table.set_message(refusal);
        } else if (refused_selection && *refused_selection == seat.selected_cards()) {
            // the refusal is still on show
        } else {
            // A changed selection ends the refusal for good: going back to the refused cards later
            // shows the count, not the old text.
            refused_selection.reset();
            table.set_message(burial_line(*table_texts(table), table.environment().chinese_now(), seat.selected_count()));
        }
        if (ctx.stopped()) return false;
    }
    return true;
}

std::vector<Card> human_turn(HumanSeat& human, std::span<const rules_engine::TrickEntry> trick,
                             const WorkerContext& ctx, const HumanTurnServices& services, bool is_multi) {
    HumanInput& seat = *human.input;
    // Without a table given: one that draws nothing, for this turn.
    const std::shared_ptr<RoundTable> own_table = services.table ? nullptr : make_round_table(ctx);
    RoundTable& table = services.table ? *services.table : *own_table;
    // The span belongs to the caller, so the store gets its own copy of the trick.
    ctx.store().with([&](LiveRound& f) {
        f.trick_in_progress.assign(trick.begin(), trick.end());
    });
    if (ctx.stopped()) return {};
    seat.clear_selection();
    // A ready flag left from earlier would end this turn at the first poll, so flag and play are
    // dropped before the wait opens.
    seat.ready_to_play.clear();
    (void)seat.take_play();
    const bool played_for = auto_play_on(ctx.store());
    table.set_message(played_for ? std::string{} : table_texts(table)->play_message_0);
    seat.set_awaiting_play(true);
    // Play is lit while the turn waits for the human's own play: never under
    // auto-play, never between the human's turns.
    table.set_enabled("play_button", !played_for);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "Human player {}'s turn to play.", seat.player_id);
    // A destructor closes the wait on every way out, stops and exceptions included. `done` is
    // declared after own_table, so it runs while that table still exists.
    struct Done {
        HumanInput& s;
        RoundTable& t;
        ~Done() {
            s.set_awaiting_play(false);
            t.set_enabled("play_button", false);
        }
    } done{seat, table};

    // Counts polls, not time: 600 polls of 0.1 s make about 60 s, but a history request costs a
    // single poll however long its replay and pauses last.
    int thinking_time = HUMAN_TURN_POLLS;
    while (true) {
        if (ctx.wait_flag(seat.ready_to_play, 0.1)) {
            // Forced cards from a failed flush win over the accepted play, yet the play is taken
            // out of the mailbox in both cases.
            const auto forced = seat.failed_flush();
            auto accepted = seat.take_play();
            if (forced) {
                SPDLOG_LOGGER_INFO(tessaro_log::root(), "Player {} played flush failed cards: {}", seat.player_id,
                                   rules_engine::to_log_text(*forced));
                return *forced;
            }
            if (accepted) return *accepted;
            // Flag set but no play stored: the current selection is what gets played.
            return seat.selected_cards();
        }
        if (ctx.stopped()) return {};
        if (auto_play_on(ctx.store())) return stand_in_play(human, trick);
        if (seat.ready_to_show_trick_history.is_set()) {
            seat.clear_selection();
            schedule_on(table, 0.1, [](RoundTable& tb) { tb.update_hand_display(); });
            const auto history = ctx.store().with([](const LiveRound& r) { return r.trick_history; });
            const int chosen = services.num_tricks_chosen ? services.num_tricks_chosen() : 0;
            // Clamped at both ends: with 10 finished tricks, a choice of 3 gives the last three,
            // 20 gives all ten, and a negative choice gives none.
            const std::size_t n = std::min(history.size(), std::size_t(std::max(0, chosen)));
            const std::vector<rules_engine::Trick> last(history.end() - std::ptrdiff_t(n), history.end());
            if (services.replay) services.replay(last, rules_engine::Trick(trick.begin(), trick.end()));
            if (!ctx.pause(2)) return {};
            table.set_message(table_texts(table)->play_message_0);
            // Cleared only after the replay, so repeated requests during it do not start another;
            // one made in the pause that follows is served at a later poll.
            seat.ready_to_show_trick_history.clear();
            if (!ctx.pause(3)) return {};
        }
        if (--thinking_time <= 0) break;
    }

    const auto t = table_texts(table);  // the language in force at the time-out
    table.set_message(t->play_message_6);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "Thinking time is up, using auto play.");
    ctx.store().with([](LiveRound& r) { r.is_auto_play = true; });
    std::vector<Card> cards = stand_in_play(human, trick);
    // Auto-play is now on, so the button offers the way back to manual play.
    const std::string manual = t->manual_button_text;
    table.show_auto_play_taken(manual, is_multi);
    return cards;
}

}  // namespace tessaro
