#pragma once
// Taking up and burying the bottom.
#include <optional>
#include <span>
#include <vector>

#include "rules_engine/card_model.h"

namespace rules_engine {

struct BottomResult {
    std::vector<Card> hand;       // the new hand, in hand order
    std::vector<Card> discarded;  // buried cards (always empty for pickup_bottom)
};

// Without a trump_rank only jokers can be ordered: anything else throws
// std::invalid_argument, as card_value does for a rank outside RANKS.
BottomResult pickup_bottom(std::span<const Card> current_hand, std::span<const Card> bottom_cards,
                           TrumpSuit trump_suit = std::nullopt,
                           std::optional<Rank> trump_rank = std::nullopt);
// Throws std::invalid_argument("called_suit must be provided when is_baguo is True").
BottomResult discard_bottom(std::span<const Card> hand, TrumpSuit trump_suit = std::nullopt,
                            std::optional<Rank> trump_rank = std::nullopt, bool is_baguo = false,
                            std::optional<Suit> called_suit = std::nullopt);

}  // namespace rules_engine
