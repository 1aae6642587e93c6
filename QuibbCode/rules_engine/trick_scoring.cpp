#include "rules_engine/trick_scoring.h"

#include <array>
#include <limits>

#include "rules_engine/patterns.h"
#include "rules_engine/rules_internal.h"

namespace rules_engine {

namespace {

// The highest card value of `cards`.
int highest_value(std::span<const Card> cards, const detail::TrumpContext& ctx) {
    int best = 0;
    for (Card c : cards) best = std::max(best, ctx.value(c));
    return best;
}

// The play value of analysed cards under a flush lead: the highest pair of a
// tractor when the lead names tractors, the highest pair when it names pairs,
// else the highest card.
int flush_play_value(std::span<const Card> cards, const detail::Analysis& a, Pattern lead_pattern,
                     const detail::TrumpContext& ctx) {
    int best = 0;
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
    return highest_value(cards, ctx);
}

bool suit_may_answer(LogicalSuit suit, LogicalSuit lead_suit) {
    return suit == lead_suit || suit == LogicalSuit::Trump;
}

// The winner of a trick led by a single or a pair of two cards: the highest
// card among the answers of the led suit or trump of the lead's shape (one
// card, or two equal cards).
int single_or_pair_winner(std::span<const TrickEntry> trick, Pattern lead_pattern,
                          const detail::TrumpContext& ctx) {
    const TrickEntry& lead = trick.front();
    const LogicalSuit lead_suit = ctx.suit(lead.cards[0]);
    const std::size_t size = lead.cards.size();
    int best_player = lead.player;
    // One card, or two equal ones: the first card's value is the highest.
    int best_value = ctx.value(lead.cards[0]);
    for (std::size_t i = 1; i < trick.size(); ++i) {
        const std::span<const Card> cards = trick[i].cards;
        if (cards.size() != size) continue;
        const LogicalSuit suit = ctx.suit(cards[0]);
        if (lead_pattern == Pattern::Pairs) {
            ctx.suit(cards[1]);  // checks the card
            if (cards[1] != cards[0]) continue;
        }
        // Without a branch on the answer: whether it answers is hard to foretell.
        const int value = ctx.value(cards[0]);
        const bool wins = suit_may_answer(suit, lead_suit) & (value > best_value);
        best_value = wins ? value : best_value;
        best_player = wins ? trick[i].player : best_player;
    }
    return best_player;
}

}  // namespace

int get_winner(std::span<const TrickEntry> trick, TrumpSuit trump_suit, Rank trump_rank) {
    if (trick.empty()) throw std::invalid_argument("get_winner: the trick has no entries");
    const TrickEntry& lead = trick.front();
    if (lead.cards.empty()) throw std::invalid_argument("get_winner: the lead has no cards");
    const Pattern lead_pattern = detect_pattern(lead.cards, trump_suit, trump_rank);
    return detail::trick_winner(trick, detail::TrumpContext(trump_suit, trump_rank), lead_pattern);
}

namespace detail {

int trick_winner(std::span<const TrickEntry> trick, const TrumpContext& ctx, Pattern lead_pattern) {
    const TrickEntry& lead = trick.front();
    if (trick.size() == 1) return lead.player;
    // (Three or more equal cards are a pair's pattern too, when the pack holds them.)
    if (lead_pattern == Pattern::Single || (lead_pattern == Pattern::Pairs && lead.cards.size() == 2))
        return single_or_pair_winner(trick, lead_pattern, ctx);

    // Any other lead: analysed once, each answer once.
    const bool flush = is_flush(lead_pattern);
    const LogicalSuit lead_suit = ctx.suit(lead.cards[0]);
    detail::Analysis lead_analysis;
    detail::analyse(lead.cards, ctx, lead_analysis);
    int best_player = lead.player;
    int best_value = flush ? flush_play_value(lead.cards, lead_analysis, lead_pattern, ctx)
                           : highest_value(lead.cards, ctx);
    detail::Analysis response;
    for (std::size_t i = 1; i < trick.size(); ++i) {
        const TrickEntry& entry = trick[i];
        if (entry.cards.size() != lead.cards.size()) continue;
        detail::analyse(entry.cards, ctx, response);
        if (!response.one_suit || !suit_may_answer(response.first_suit, lead_suit)) continue;
        if (lead_pattern != Pattern::FlushSinglesOnly &&
            !detail::shapes_match(lead_pattern, lead_analysis, response)) {
            continue;
        }
        const int value = flush ? flush_play_value(entry.cards, response, lead_pattern, ctx)
                                : highest_value(entry.cards, ctx);
        if (value > best_value) {
            best_value = value;
            best_player = entry.player;
        }
    }
    return best_player;
}

}  // namespace detail

std::int64_t calculate_score(std::span<const TrickEntry> trick) {
    // point_value by rank, in line.
    static constexpr std::array<std::uint8_t, 256> POINTS = [] {
        std::array<std::uint8_t, 256> p{};
        p[static_cast<std::size_t>(Rank::R5)] = 5;
        p[static_cast<std::size_t>(Rank::R10)] = 10;
        p[static_cast<std::size_t>(Rank::K)] = 10;
        return p;
    }();
    std::int64_t total = 0;
    for (const TrickEntry& entry : trick) {
        for (Card c : entry.cards) total += POINTS[static_cast<std::size_t>(c.rank)];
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
