#pragma once
// Whether the values of a loaded record are a position that a round reaches
// at the start of a trick: the two decks whole across hands, bottom and
// history, hands of one size, a history of whole tricks in seat order led by
// the previous winner, scores that the won tricks give, teams and partner
// lists that the holders of the called card give, a trump that the call or
// the anti-call gives, and void lists of distinct seats that hold no card of
// their suit. Every list is bounded by what a round holds before anything
// walks it. A pure function of the values; the form of each value is checked
// by the reader before.
#include <optional>
#include <string>

#include "tessaro/round/saved_round.h"

namespace tessaro {

// The first rule the values break, in a few words for a log line; nullopt
// when the position is reachable.
std::optional<std::string> saved_round_fault(const SavedRoundValues& values);

// The same for a whole record: also an identity of at most 1024 bytes
// without control characters, when it has one.
std::optional<std::string> saved_round_fault(const LoadedRound& loaded);

}  // namespace tessaro
