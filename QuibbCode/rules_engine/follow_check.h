#pragma once
// Whether a selection may follow a lead: the follow obligations decided from
// the shape of the selection and counts of the hand's pairs and tractors,
// without listing the combinations that would match.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rules_engine/card_model.h"
#include "rules_engine/follow_obligations.h"

namespace rules_engine {

enum class FollowVerdict : std::uint8_t {
    Accepted,
    WrongCount,     // another number of cards than the lead
    BreaksPattern,  // a matching tractor answer, the hand's pairs, the exact pattern, pair cards for a tractor lead
    BreaksSuit,     // led-suit cards held but not played, cards outside the led suit or outside what is on offer
};
std::string_view text(FollowVerdict verdict);  // "accepted", "wrong_count", "breaks_pattern", "breaks_suit"

struct FollowCheck {
    FollowVerdict verdict{FollowVerdict::Accepted};
    // The first two results of find_matching_pattern for the hand and the lead,
    // when the check got that far (not after a wrong count, a card not held or
    // a broken flush obligation).
    bool matched = false;
    std::optional<MatchedSuit> matched_suit;
    int matched_pattern{};
};

// The follow obligations of `selected` (cards taken from `hand`, in selection
// order) against `lead_cards`, as a follow to that lead: first the number of
// cards, then for a flush lead the flush obligations (every held card of the
// led suit up to the lead's length, the answering tractors, the hand's pairs),
// then the obligations of find_matching_pattern's result. A selection that
// holds a card more often than the hand does breaks the suit obligation, and
// so does one that leaves held cards of the led suit unplayed for a card of
// another suit, whatever its shape. A hand that holds no more of the led suit
// than the lead has cards plays all of it, both copies of a card held twice,
// before any card of another suit.
// Throws std::invalid_argument for an empty lead, a malformed card, or a card
// held more than twice in the hand or the lead.
FollowCheck check_follow(std::span<const Card> hand, std::span<const Card> lead_cards,
                         std::span<const Card> selected, TrumpSuit trump_suit, Rank trump_rank);

namespace detail {

// Whether some lead_cards.size() cards of `cards` (all of the led logical suit,
// or all trumps) match the lead exactly: find_matching_pattern's search has a
// result. Exposed for the tests.
bool matching_play_exists(std::span<const Card> cards, std::span<const Card> lead_cards,
                          TrumpSuit trump_suit, Rank trump_rank);

}  // namespace detail

}  // namespace rules_engine
