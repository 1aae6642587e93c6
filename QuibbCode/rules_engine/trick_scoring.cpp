#include "trick_scoring.h"

#include <limits>

#include "patterns.h"
#include "rules_internal.h"

namespace rules_engine {

namespace {

// The play value of `cards`, chosen by the lead's pattern.
int play_value(std::span<const Card> cards, Pattern lead_pattern, TrumpSuit trump_suit,
               Rank trump_rank) {
    int best = 0;
    if (is_flush(lead_pattern)) {
        detail::Analysis a;
        detail::analyse(cards, trump_suit, trump_rank, a);
        if (names_tractor(lead_pattern)) {
            for (int t = 0; t < a.n_tractors; ++t) {
                const auto start = a.tractor_start[static_cast<std::size_t>(t)];
                for (int j = 0; j < a.tractor_len[static_cast<std::size_t>(t)]; ++j) {
                    best = std::max(best, a.pair_value[static_cast<std::size_t>(start + j)]);
                }
            }
            return best;
        }
        if (names_pairs(lead_pattern)) {
            for (int i = 0; i < a.n_pairs; ++i) best = std::max(best, a.pair_value[static_cast<std::size_t>(i)]);
            return best;
        }
    }
    for (Card c : cards) best = std::max(best, card_value(c, trump_suit, trump_rank));
    return best;
}

}  // namespace

int get_winner(std::span<const TrickEntry> trick, TrumpSuit trump_suit, Rank trump_rank) {
    if (trick.empty()) throw std::invalid_argument("get_winner: the trick has no entries");
    const TrickEntry& lead = trick.front();
    if (lead.cards.empty()) throw std::invalid_argument("get_winner: the lead has no cards");
    const Pattern lead_pattern = detect_pattern(lead.cards, trump_suit, trump_rank);
    int best_player = lead.player;
    int best_value = play_value(lead.cards, lead_pattern, trump_suit, trump_rank);
    for (std::size_t i = 1; i < trick.size(); ++i) {
        const TrickEntry& entry = trick[i];
        if (entry.cards.empty() ||
            !is_exact_pattern_match(lead_pattern, lead.cards, entry.cards, trump_suit, trump_rank)) {
            continue;
        }
        const int value = play_value(entry.cards, lead_pattern, trump_suit, trump_rank);
        if (value > best_value) {
            best_value = value;
            best_player = entry.player;
        }
    }
    return best_player;
}

std::int64_t calculate_score(std::span<const TrickEntry> trick) {
    std::int64_t total = 0;
    for (const TrickEntry& entry : trick) {
        for (Card c : entry.cards) total += point_value(c);
    }
    return total;
}

std::int64_t calculate_total_score(std::int64_t table_score, std::int64_t bottom_score,
                                   int last_trick_length) {
    if (last_trick_length < 0) {
        throw std::invalid_argument("calculate_total_score: last_trick_length must be 0 or more");
    }
    std::int64_t bottom = 0;
    if (bottom_score != 0) {
        if (last_trick_length > 62) throw std::overflow_error("calculate_total_score: result too large");
        const std::int64_t multiplier = std::int64_t{1} << last_trick_length;
        if (__builtin_mul_overflow(bottom_score, multiplier, &bottom)) {
            throw std::overflow_error("calculate_total_score: result too large");
        }
    }
    std::int64_t total = 0;
    if (__builtin_add_overflow(table_score, bottom, &total)) {
        throw std::overflow_error("calculate_total_score: result too large");
    }
    return total;
}

}  // namespace rules_engine
