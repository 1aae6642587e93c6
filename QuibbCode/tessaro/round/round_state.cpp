/*
 * Runs the open, claim and close steps of the two prompts that a button press can answer: the call
 * during the deal and the human's anti-call after it. Each step is one locked section on the live
 * round, so a press and a close cannot interleave. The worker opens a window, a press is tested
 * against it and recorded, and closing the anti-call window hands the worker the name that was
 * taken.
 */
#include "tessaro/round/round_state.h"

#include <algorithm>
#include <utility>

#include "tessaro/round/live_round.h"

namespace tessaro {

namespace {

// The prompt takes a press or a skip from `seat` (under the round's lock).
bool prompt_takes(const RoundGate& gate, const LiveRound& r, const std::shared_ptr<HumanInput>& seat,
                  std::uint64_t round) {
    // The null test on seat is needed because an expired anti_call_seat locks to null, and a null
    // seat would then compare equal to it.
    const AntiCallWindow& w = r.anti_call_window;
    return seat && w.open && !w.claimed && w.round == round && gate.is_live(round) && r.anti_call_seat.lock() == seat;
}

}  // namespace

void open_call_window(RoundStore& live, std::uint64_t round) {
    live.with([&](LiveRound& r) { r.call_window = {true, round}; });
}

void close_call_window(RoundStore& live) {
    live.with([](LiveRound& r) { r.call_window.open = false; });
}

bool claim_call(RoundStore& live, int host_player, rules_engine::Suit suit, std::optional<double> deal_wait_time) {
    return live.with([&](LiveRound& r) {
        const CallWindow& w = r.call_window;
        // A window left open by a round that has ended refuses calls too, because its round number
        // is no longer live at the gate.
        if (r.is_called || !w.open || !live.gate().is_live(w.round)) return false;
        r.called_suit = suit;
        if (deal_wait_time) r.deal_wait_time = *deal_wait_time;
        r.host_player = host_player;
        r.trump_suit = suit;
        r.is_called = true;
        return true;
    });
}

void open_anti_call_window(RoundStore& live, const std::shared_ptr<HumanInput>& seat, std::uint64_t round,
                           std::vector<rules_engine::Suit> offered) {
    live.with([&](LiveRound& r) {
        if (seat) seat->set_anti_called(false);
        r.anti_call_seat = seat;
        r.anti_call_window = {.open = true, .claimed = false, .round = round, .offered = std::move(offered)};
        r.anti_call_taken.reset();
    });
}

// A second close returns nothing even if a press was taken, so one press is handed over once.
std::optional<rules_engine::Suit> close_anti_call_window(RoundStore& live) {
    return live.with([](LiveRound& r) -> std::optional<rules_engine::Suit> {
        const bool was_open = r.anti_call_window.open;
        r.anti_call_window.open = false;
        return was_open ? r.anti_call_taken : std::nullopt;
    });
}

bool claim_anti_call(RoundStore& live, rules_engine::Suit name) {
    return live.with([&](LiveRound& r) {
        AntiCallWindow& w = r.anti_call_window;
        // The press names no seat and no round, so both come from the live round; prompt_takes
        // still has to match human_input with the seat the window was opened for.
        const auto& seat = r.human_input;
        if (!prompt_takes(live.gate(), r, seat, w.round) || r.bottom_cards.size() < 8) return false;
        if (std::find(w.offered.begin(), w.offered.end(), name) == w.offered.end()) return false;
        r.anti_called_trump = name;
        r.trump_suit = name;
        w.claimed = true;
        r.anti_call_taken = name;
        seat->set_anti_called(true);
        return true;
    });
}

// A skip sets a mark on the seat and leaves the window open and unclaimed.
bool skip_anti_call_prompt(RoundStore& live, const std::shared_ptr<HumanInput>& seat, std::uint64_t round) {
    return live.with([&](const LiveRound& r) {
        if (!prompt_takes(live.gate(), r, seat, round)) return false;
        seat->set_skip_anti_call(true);
        return true;
    });
}

bool anti_call_window_open(RoundStore& live, const std::shared_ptr<HumanInput>& seat, std::uint64_t round) {
    return live.with([&](const LiveRound& r) { return prompt_takes(live.gate(), r, seat, round); });
}

AntiCallWindow anti_call_window(RoundStore& live) {
    return live.with([](const LiveRound& r) { return r.anti_call_window; });
}

}  // namespace tessaro
