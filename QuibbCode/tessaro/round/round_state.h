#pragma once
// The atomic steps between the human's buttons (GUI thread) and the round
// worker. The test and the setting of a call or an anti-call are one locked
// section, so that two claims can never both win: the loser changes nothing.
// Lock order wherever both are held: the table state, then the round state.
#include <optional>

#include "rules_engine/rules_engine.h"

namespace tessaro {

// Claims the round's call for seat `host` with `suit` (♠ ♥ ♣ ♦) while nobody
// has called: sets called_suit, trump_suit, host_player, deal_wait_time (when
// given) and, last, is_called. Returns whether this claim made the call.
bool claim_call(int host, rules_engine::Suit suit, std::optional<double> deal_wait_time = std::nullopt);

// Opens and closes the human's anti-call prompt.
void open_anti_call_window();
// Closes the prompt; returns whether an anti-call was claimed while it was open.
bool close_anti_call_window();

// The human's anti-call press with `name`: taken only while the prompt is
// open, for one of the names it offers, with the bottom complete on the
// table and no anti-call claimed yet in this prompt. Sets anti_called_trump and trump_suit, then the human seat's
// has_anti_called. Returns whether the press counts.
bool claim_anti_call(rules_engine::Suit name);

}  // namespace tessaro
