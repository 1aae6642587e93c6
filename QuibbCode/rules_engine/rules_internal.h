#pragma once
// Internal helpers of the card rules: card checks, value order and an
// allocation-free analysis of a play (pairs, tractors, pattern).
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "card_model.h"
#include "patterns.h"

namespace rules_engine::detail {

void check_card(Card card);  // throws std::invalid_argument for a malformed card
int rank_index(Rank rank);   // index in RANKS; throws for a joker or a malformed rank

// 0 .. 51 for the printed cards, 52 BJ, 53 RJ (the card must be checked).
inline int card_id(Card c) {
    if (c.rank == Rank::BJ) return 52;
    if (c.rank == Rank::RJ) return 53;
    return static_cast<int>(c.suit) * 13 + static_cast<int>(c.rank);
}

inline bool sort_key_less(const SortKey& a, const SortKey& b) { return a < b; }

// Pairs and tractors of a play, without allocation.
struct Analysis {
    int n_cards = 0;
    bool one_suit = true;           // all cards of one logical suit
    LogicalSuit first_suit{};       // logical suit of the first card
    bool has_single = false;        // a card held once
    int n_pairs = 0;
    std::array<Card, 54> pairs{};   // pair cards in hand order
    std::array<int, 54> pair_value{};
    int n_tractors = 0;
    std::array<std::uint8_t, 27> tractor_start{};  // index into pairs
    std::array<std::uint8_t, 27> tractor_len{};
    int tractor_pairs = 0;          // pairs inside tractors
};

void analyse(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank, Analysis& out);
// Tractors over pair cards already in hand order (values and logical suits given).
void find_tractors(const std::array<int, 54>& values, const std::array<std::uint8_t, 54>& suits,
                   int n_pairs, Analysis& out);
Pattern pattern_of(const Analysis& a);

// Whether the groups with lengths group_lengths can serve every length of
// lengths (split_tractor_by_lengths would yield a solution).
bool split_exists(std::span<const int> group_lengths, std::span<const int> lengths);

// is_exact_pattern_match from step 4 on, for a response already known to have
// as many cards as the lead and a permitted logical suit.
bool shapes_match(Pattern lead_pattern, const Analysis& lead, const Analysis& response);

}  // namespace rules_engine::detail
