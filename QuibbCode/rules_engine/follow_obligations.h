#pragma once
// What a hand must follow with: the cards of the led suit and the combinations
// that match the lead.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rules_engine/card_model.h"

namespace rules_engine {

enum class MatchedSuit : std::uint8_t { Enough, Shorter };
std::string_view text(MatchedSuit matched_suit);  // "enough", "shorter"

struct MatchingPattern {
    std::optional<MatchedSuit> matched_suit;  // none: void in the led suit
    // A truth value (1 / 0) in every row but "shorter", where it is the number
    // of cards of the led suit held.
    int matched_pattern{};
    std::vector<Card> candidate;
};

// Throws std::invalid_argument for an empty lead.
MatchingPattern find_matching_pattern(std::span<const Card> hand, std::span<const Card> lead_cards,
                                      TrumpSuit trump_suit, Rank trump_rank);

}  // namespace rules_engine
