#pragma once
// Tricks: the winner and the points.
#include <cstdint>
#include <span>
#include <vector>

#include "rules_engine/card_model.h"

namespace rules_engine {

struct TrickEntry {
    int player{};
    std::vector<Card> cards;
    friend bool operator==(const TrickEntry&, const TrickEntry&) = default;
};
using Trick = std::vector<TrickEntry>;  // play order; entry 0 is the lead

// Throws std::invalid_argument for an empty trick or a lead without cards.
int get_winner(std::span<const TrickEntry> trick, TrumpSuit trump_suit, Rank trump_rank);
std::int64_t calculate_score(std::span<const TrickEntry> trick);
// table_score + bottom_score * 2^last_trick_length. Throws std::invalid_argument
// for a negative length and std::overflow_error when the result does not fit.
std::int64_t calculate_total_score(std::int64_t table_score, std::int64_t bottom_score,
                                   int last_trick_length);

}  // namespace rules_engine
