#pragma once
// Whether the values of a loaded record are a position that a round reaches
// at the start of a trick: the two decks whole across hands, bottom and
// history, hands of one size, a history of whole tricks in seat order led by
// the previous winner, scores that the won tricks give, and teams and partner
// lists that the holders of the called card give. A pure function of the
// values; the form of each value is checked by the reader before.
#include <optional>
#include <string>

#include "tessaro/round/saved_round.h"

namespace tessaro {

// The first rule the values break, in a few words for a log line; nullopt
// when the position is reachable.
std::optional<std::string> saved_round_fault(const SavedRoundValues& values);

}  // namespace tessaro
