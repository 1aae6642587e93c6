#pragma once
// The atomic steps between the human's buttons (GUI thread) and the round
// worker, each on the live round it is given. A button's press counts only inside a window that the worker of the
// live round opened: the deal for a call, the human's anti-call prompt for an
// anti-call. The test of a window and the setting of what the press claims
// are one section under the live round's lock, and so is a window's close:
// a press either lands whole before the close or is refused, changing
// nothing. claim_call is the one claim of a call, by the human's button and
// by the worker alike.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rules_engine/card_model.h"
#include "tessaro/round/live_round.h"

namespace tessaro {

class HumanInput;

// The deal of round `round` takes calls until the window closes. Round
// worker; one window at a time (opening replaces the previous one).
void open_call_window(RoundStore& live, std::uint64_t round);
void close_call_window(RoundStore& live);

// The one claim of the round's call, by the human's button and by the
// round worker's computer calls and host assignment alike: while the live
// round's deal takes calls (open_call_window) and nobody has called yet,
// stores the round's called_suit, host_player, trump_suit, deal_wait_time
// (when given) and last is_called, in one locked section of the live round.
// Returns false, changing nothing, otherwise.
bool claim_call(RoundStore& live, int host_player, rules_engine::Suit suit, std::optional<double> deal_wait_time = {});

// Opens the human's anti-call prompt of round `round` for `seat`, which may
// anti-call with the names in `offered`; clears the seat's anti-call mark.
void open_anti_call_window(RoundStore& live, const std::shared_ptr<HumanInput>& seat, std::uint64_t round,
                           std::vector<rules_engine::Suit> offered);
// Closes the prompt; the name of the press it took, if any, with
// anti_called_trump, trump_suit and the seat's anti-call mark already published.
std::optional<rules_engine::Suit> close_anti_call_window(RoundStore& live);

// The human's anti-call press with `name`, from the suit button. Taken only
// while the prompt is open for the table's human seat in the live round,
// for a name it offers, with the bottom complete on the table, once per
// prompt. Sets anti_called_trump and trump_suit, then the seat's
// anti-call mark. Returns whether the press counts.
bool claim_anti_call(RoundStore& live, rules_engine::Suit name);

// The prompt popup's skip: sets the seat's skip mark while its prompt
// of `round` is open and no press was taken. Returns whether it did.
bool skip_anti_call_prompt(RoundStore& live, const std::shared_ptr<HumanInput>& seat, std::uint64_t round);

// Whether the prompt of `round` is open for `seat` and still takes a press.
bool anti_call_window_open(RoundStore& live, const std::shared_ptr<HumanInput>& seat, std::uint64_t round);

// A copy of the prompt's window (for the popup and tests).
AntiCallWindow anti_call_window(RoundStore& live);

}  // namespace tessaro
