/*
 * Runs one pass of anti-calls, in which eligible seats may in turn overbid the trump with a suit
 * of higher value, take up the bottom cards and bury others. anti_calling picks the seats and
 * hands each to the human's or the computer's turn. The turns share their state through the
 * RoundStore: the names each player may still call, the value to beat, the last caller and the
 * bottom. Pauses pace the animations, and a pause that returns false means the worker was stopped,
 * which unwinds the whole pass.
 */
#include "tessaro/round/anti_call_pass.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "rules_engine/bottom.h"
#include "rules_engine/log_text.h"
#include "rules_engine/seat_player.h"
#include "tessaro/round/human_turn.h"
#include "tessaro/round/round_state.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::SeatPlayer;
using rules_engine::Suit;

namespace {

// The environment may come without a sound callback; the turn then goes on silently.
void sound(const RoundTable& table, const char* name) {
    const auto& env = table.environment();
    if (env.play_sound) env.play_sound(name);
}

void set_assign_controls(RoundTable& table) {
    table.set_enabled("assign_button", true);
    table.set_enabled("play_button", false);
}

int value_of(Suit n) { return rules_engine::anti_call_suit_value(n); }

// Returns a copy, so callers can loop over it while names are removed from the store. A player
// without an entry gives an empty list, and none is created.
std::vector<Suit> names_of(const RoundStore& live, int player) {
    return live.with([&](const LiveRound& r) {
        auto it = r.anti_player_able_list.find(player);
        return it == r.anti_player_able_list.end() ? std::vector<Suit>{} : it->second;
    });
}

// Erases the entry along with its last name, so a player with nothing left to call looks the same
// as one who was never listed.
void remove_name(RoundStore& live, int player, Suit n) {
    live.with([&](LiveRound& r) {
        auto it = r.anti_player_able_list.find(player);
        if (it == r.anti_player_able_list.end()) return;
        auto& names = it->second;
        if (auto pos = std::find(names.begin(), names.end(), n); pos != names.end()) names.erase(pos);
        if (names.empty()) r.anti_player_able_list.erase(it);
    });
}

void remove_entry(RoundStore& live, int player) {
    live.with([&](LiveRound& r) { r.anti_player_able_list.erase(player); });
}

// The four fields change under one access, so a reader does not see a new caller with the old
// value. The value is the bar that later calls have to exceed.
void record_anti_call(RoundStore& live, int player, Suit n) {
    live.with([&](LiveRound& r) {
        r.is_anti_called = true;
        r.last_anti_called_player = player;
        r.anti_called_trump = n;
        r.anti_called_trump_value = value_of(n);
    });
}

// Both kinds of turn set 0 before the bottom is taken up and 1 once the new one is buried.
void set_showing_bottom(RoundStore& live, int value) {
    live.with([&](LiveRound& f) { f.is_showing_bottom = value; });
}

void set_bottom(RoundStore& live, std::vector<Card> cards) {
    live.with([&](LiveRound& f) { f.bottom_cards = std::move(cards); });
}

std::vector<Card> bottom(const RoundStore& live) {
    return live.with([](const LiveRound& f) { return f.bottom_cards; });
}

rules_engine::Rank trump_rank(const RoundStore& live) {
    return live.with([](const LiveRound& f) { return f.trump_rank; });
}

// The human's anti-call with `n` after the press was taken: pickup, burial,
// pauses. False when the worker was stopped.
bool human_anti_call(HumanInput& seat, Suit n, const WorkerContext& ctx, RoundTable& table) {
    RoundStore& live = ctx.store();
    const int player = seat.player_id;
    record_anti_call(live, player, n);
    schedule_on(table, 0.1, [](RoundTable& tb) { tb.clear_bottom_area(); });
    set_showing_bottom(live, 0);
    // Works on a copy of the hand and the current bottom. The new hand goes back with set_hand,
    // and the discarded part stands as the bottom until the burial replaces it.
    const auto picked = rules_engine::pickup_bottom(seat.hand_snapshot(), bottom(live), n, trump_rank(live));
    seat.set_hand(picked.hand);
    sound(table, "play_card");
    schedule_on(table, 0.1, [player](RoundTable& tb) { tb.animate_pickup_bottom(player); });
    schedule_on(table, 0.1, [](RoundTable& tb) { tb.update_hand_display(); });
    set_bottom(live, picked.discarded);
    if (!ctx.pause(1)) return false;

    table.set_message(table_texts(table)->wait_assign_bottom_message);
    // Leftovers of an earlier burial are dropped before the seat is marked as waiting. Otherwise
    // wait_for_burial could take an old signal or old cards for this turn's answer.
    seat.ready_to_assign_bottom.clear();
    (void)seat.take_bottom();
    seat.set_awaiting_bottom(true);
    set_assign_controls(table);
    if (!wait_for_burial(seat, ctx, table)) {
        // The mark is taken back on a stop as well, so the seat is not left waiting for a burial
        // nobody will collect.
        seat.set_awaiting_bottom(false);
        return false;
    }
    seat.set_awaiting_bottom(false);
    // The accepted burial's count prompt goes with it.
    table.set_message("");
    // Takes the submitted burial, or the current selection if none was submitted. The selection
    // has to be read before clear_selection below, and the buried cards leave the hand so that
    // they are not held twice.
    std::vector<Card> buried = seat.take_bottom().value_or(seat.selected_cards());
    set_bottom(live, buried);
    seat.remove_cards(buried);
    seat.clear_selection();
    sound(table, "play_card");
    schedule_on(table, 0.1, [player](RoundTable& tb) { tb.animate_assign_bottom(player); });
    set_showing_bottom(live, 1);
    if (!ctx.pause(1)) return false;
    schedule_on(table, 0.1, [](RoundTable& tb) { tb.update_bottom_display(); });
    schedule_on(table, 0.1, [](RoundTable& tb) { tb.update_hand_display(); });
    if (!ctx.pause(1)) return false;
    // An RJ call skips the message and the wait for further anti-calls.
    if (n != Suit::RJ) {
        table.set_message(table_texts(table)->wait_anti_call_message);
        if (!ctx.pause(3)) return false;
    }
    // The name just used is spent, while the player's other names stay for a later pass. A stopped
    // turn does not get this far.
    remove_name(live, player, n);
    return true;
}

// The human's anti-call prompt window, closed on every way out of the turn:
// a press either lands before the close and is carried out, or is refused.
class PromptWindow {
public:
    PromptWindow(RoundStore& live, const std::shared_ptr<HumanInput>& human, std::uint64_t round_no,
                 std::vector<Suit> names)
        : live_(live) {
        open_anti_call_window(live, human, round_no, std::move(names));
    }
    // Covers the early returns on a stop. After an explicit close() this does nothing, because
    // closed_ is already set.
    ~PromptWindow() { (void)close(); }
    PromptWindow(const PromptWindow&) = delete;
    PromptWindow& operator=(const PromptWindow&) = delete;
    // The name of the press taken before the close, if any.
    std::optional<Suit> close() {
        // A press is handed out at most once; a second call reports none and leaves the store
        // alone.
        if (closed_) return std::nullopt;
        closed_ = true;
        return close_anti_call_window(live_);
    }

private:
    // The store must outlive the window, whose destructor still uses it.
    RoundStore& live_;
    bool closed_ = false;
};

// The human's turn of a pass. False when the worker was stopped.
bool human_turn_of_pass(const std::shared_ptr<HumanInput>& input, const WorkerContext& ctx, RoundTable& table) {
    RoundStore& live = ctx.store();
    HumanInput& seat = *input;
    const int player = seat.player_id;
    const std::vector<Suit> names = names_of(live, player);
    const int current = live.with([](const LiveRound& r) { return r.anti_called_trump_value; });
    // A name must strictly exceed the value in force: at a current value of 3, names worth 2 and 3
    // drop out and one worth 4 is offered.
    std::vector<Suit> offered;
    for (Suit n : names)
        if (value_of(n) > current) offered.push_back(n);
    // The turn ends without touching the player's entry, unlike a turn that was offered and
    // declined.
    if (offered.empty()) return true;

    // Cleared before the window opens; a mark left from an earlier turn would end the countdown at
    // its first check.
    seat.set_anti_called(false);
    // Presses count for the seat this turn is for, and only while it is the table's.
    const auto shared = live.human_input();
    PromptWindow prompt(live, shared == input ? shared : nullptr, ctx.round, offered);
    // The buttons are enabled after the window is open, so that a quick press already finds it.
    table.set_calling_buttons(offered, true);
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "Consider anti-call, opening anticall_popup in 5 seconds");
    const std::uint64_t round = ctx.round;
    // Held weakly, so the delayed callback does not keep the seat's input alive after the round
    // has let go of it.
    std::weak_ptr<HumanInput> weak = shared;
    schedule_on(table, 5, [weak, round](RoundTable& tb) { tb.open_anti_call_prompt(weak, round); });

    // Counts from 30 down to 1 with a pause of 1 after each number. A press or a skip is noticed
    // after the pause in which it happens.
    int seconds_left = 30;
    while (seconds_left > 0) {
        // In the language in force at each second.
        table.set_message(table_texts(table)->ask_anti_call_message + std::to_string(seconds_left));
        if (!ctx.pause(1)) return false;
        // This flag just cuts the wait short. Whether the anti-call happens is decided by close()
        // below, so a press that lands after the last check still counts.
        if (seat.anti_called()) break;
        if (seat.skip_anti_call()) break;
        --seconds_left;
    }
    // The prompt ends here: a press either got in before the close or is refused.
    const std::optional<Suit> anti_called = prompt.close();
    if (anti_called) return human_anti_call(seat, *anti_called, ctx, table);
    // Skipped or timed out: the buttons go off and the whole entry is removed, so this seat gets
    // no turn in a later pass either.
    table.set_calling_buttons(names, false);
    remove_entry(live, player);
    return true;
}

// A computer seat's turn of a pass. False when the worker was stopped.
bool computer_turn_of_pass(SeatPlayer& seat, const WorkerContext& ctx, RoundTable& table) {
    RoundStore& live = ctx.store();
    const int p = seat.player_id;
    std::vector<Suit> names = names_of(live, p);
    // Sorted by rising value, so the seat settles for the cheapest name it is strong enough to
    // call.
    std::stable_sort(names.begin(), names.end(), [](Suit a, Suit b) { return value_of(a) < value_of(b); });
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Player {} has anti suits: {}", p, rules_engine::to_log_text(names));
    const rules_engine::Rank rank = trump_rank(live);
    std::optional<Suit> chosen;
    for (Suit n : names) {
        const int current = live.with([](const LiveRound& r) { return r.anti_called_trump_value; });
        // The name can no longer win, so it is struck from the store. The loop runs over the local
        // copy and is not disturbed.
        if (value_of(n) <= current) {
            remove_name(live, p, n);
            continue;
        }
        const bool joker = n == Suit::BJ || n == Suit::RJ;
        // Counts the cards that would be trump if `n` were called; both jokers are counted as the
        // same case.
        const auto candidates = rules_engine::get_cards_of_suit(seat.hand, rules_engine::LogicalSuit::Trump,
                                                                joker ? Suit::BJ : n, rank);
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Player {} potential trump cards: {}", p,
                            rules_engine::to_log_text(candidates));
        // A joker name needs at least 4 such cards, a plain suit at least 7: with 6 trumps a suit
        // is passed over, with 7 it is called.
        if ((joker && candidates.size() > 3) || candidates.size() > 6) {
            chosen = n;
            break;
        }
    }
    // Nothing was strong enough, so the names that were merely too weak go as well, and the seat
    // sits out later passes.
    if (!chosen) {
        remove_entry(live, p);
        return true;
    }
    const Suit n = *chosen;
    record_anti_call(live, p, n);
    live.with([&](LiveRound& f) { f.trump_suit = n; });
    const auto t = table_texts(table);
    const bool chinese = table.environment().chinese_now();
    table.set_message(chinese ? "玩家 " + std::to_string(p) + " 反主了 " + t->suit_name(n) + "。"
                             : "Player " + std::to_string(p) + " anti-called trump suit: " +
                                   std::string(rules_engine::text(n)));
    const bool joker = n == Suit::BJ || n == Suit::RJ;
    // The card laid out to announce the call: the joker itself for a joker name, otherwise the
    // trump rank in the called suit.
    const Card shown = joker ? Card{n == Suit::BJ ? rules_engine::Rank::BJ : rules_engine::Rank::RJ, n} : Card{rank, n};
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "Player {} anti-called: {}", p, rules_engine::to_log_text(shown));
    sound(table, "anti_call");
    // Dropped, as every callback of the table, once the round is no longer live.
    schedule_on(table, 0, [p, shown](RoundTable& tb) { tb.update_trick_display({}, p, shown, 2); });
    if (!ctx.pause(1)) return false;
    schedule_on(table, 0.1, [](RoundTable& tb) { tb.clear_bottom_area(); });
    set_showing_bottom(live, 0);
    seat.hand = rules_engine::pickup_bottom(seat.hand, bottom(live), n, rank).hand;
    sound(table, "play_card");
    schedule_on(table, 0.1, [p](RoundTable& tb) { tb.animate_pickup_bottom(p); });
    if (!ctx.pause(1)) return false;
    // Hand and bottom come from the same result and must both be stored, or a card would be held
    // twice or lost.
    auto buried = rules_engine::discard_bottom(seat.hand, n, rank, false, std::nullopt);
    seat.hand = std::move(buried.hand);
    set_bottom(live, buried.discarded);
    sound(table, "play_card");
    schedule_on(table, 0.1, [p](RoundTable& tb) { tb.animate_assign_bottom(p); });
    set_showing_bottom(live, 1);
    if (!ctx.pause(1)) return false;
    schedule_on(table, 0.1, [](RoundTable& tb) { tb.update_bottom_display(); });
    if (!ctx.pause(1)) return false;
    if (n != Suit::RJ) {
        table.set_message(t->wait_anti_call_message);
        if (!ctx.pause(3)) return false;
    }
    remove_name(live, p, n);
    return true;
}

}  // namespace

// Gives no value in two cases: no trump was called, or the worker was stopped. If every seat
// passes, the unchanged bottom is returned.
std::optional<std::vector<Card>> anti_calling(std::span<SeatPlayer* const> bots, HumanSeat* human, int host_player,
                                              int round, const WorkerContext& ctx, RoundTable& table) {
    RoundStore& live = ctx.store();
    if (!live.with([](const LiveRound& f) { return f.is_called; })) return std::nullopt;
    // A copy suffices although the turns edit the live list, since a turn removes names of its own
    // player alone and no seat comes up twice in a pass.
    const auto able = live.with([](const LiveRound& r) { return r.anti_player_able_list; });
    // Seat order from the host, the order the list was built in.
    for (int k = 0; k < 4; ++k) {
        // For host 2 the order is 2, 3, 0, 1. host_player is expected to be 0 to 3.
        const int player = (host_player + k) % 4;
        if (!able.contains(player)) continue;
        // The host sits out the first pass and can answer from the second on.
        if (round == 1 && player == host_player) continue;
        // Read afresh for each seat, because the last caller can change within the pass. If seat 3
        // called last and seat 1 now overbids it, seat 3 gets its turn again.
        const auto last = live.with([](const LiveRound& r) { return r.last_anti_called_player; });
        if (last == player) continue;
        // A seat missing from `bots`, by length or as a null pointer, is skipped.
        if (std::size_t(player) >= bots.size() || !bots[std::size_t(player)]) continue;
        live.with([&](LiveRound& f) { f.current_player = player; });
        SeatPlayer& seat = *bots[std::size_t(player)];
        // The human is also one of `bots` and is recognised by address; with no human, every seat
        // plays as a computer.
        const bool ok = human && &seat == human ? human_turn_of_pass(human->input, ctx, table)
                                                : computer_turn_of_pass(seat, ctx, table);
        if (!ok) return std::nullopt;
    }
    // Read again at the end, so it is the bottom left by the last burial of the pass.
    return bottom(live);
}

}  // namespace tessaro
