#pragma once
// Pairs and tractors of a set of cards.
#include <span>
#include <vector>

#include "rules_engine/card_model.h"

namespace rules_engine {

using Group = std::vector<Card>;  // pair cards of a tractor (highest first) or a cut of one

struct PairsTractors {
    std::vector<Card> pairs;      // one pair card per pair, hand order
    std::vector<Group> tractors;  // runs of 2 or 3 pair cards, highest first
};

std::vector<Card> get_pairs(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank);
std::vector<Card> get_pairs_duplicated(std::span<const Card> cards, TrumpSuit trump_suit,
                                       Rank trump_rank);
PairsTractors get_pairs_tractors(std::span<const Card> cards, TrumpSuit trump_suit,
                                 Rank trump_rank);

}  // namespace rules_engine
