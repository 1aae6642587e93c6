/*
 * Finds the pairs in a set of cards and the tractors those pairs form. The work is done by
 * analyse, which fills a fixed-size Analysis: it counts copies per card id, insertion-sorts the
 * pair cards into hand order, and lets find_tractors scan neighbouring pairs for runs. It takes a
 * table-driven path when the trump context has a card table and the list is short enough, and a
 * path through the context otherwise. Both paths must fill the same fields with the same meaning.
 * The public functions copy the used part of the Analysis into vectors.
 */
#include "rules_engine/pairs_tractors.h"

#include <algorithm>

#include "rules_engine/rules_internal.h"

namespace rules_engine {

namespace detail {

namespace {

// Distinct cards in first-met order with their counts.
struct Counts {
    int n_distinct = 0;
    // Only the first n_distinct entries are filled, while count_by_id is indexed by card_id, so
    // the two arrays do not run in parallel.
    std::array<Card, 54> distinct;
    std::array<int, 54> count_by_id{};
};

void count_cards(std::span<const Card> cards, Counts& out) {
    for (Card c : cards) {
        // The check comes before the id is used as an array index.
        check_card_fast(c);
        const int id = card_id(c);
        // The test reads the count before the increment, so a card is listed only when it is first
        // met.
        if (out.count_by_id[static_cast<std::size_t>(id)]++ == 0) {
            out.distinct[static_cast<std::size_t>(out.n_distinct++)] = c;
        }
    }
}

// Pair cards of `counts` in hand order (first-met order, stably sorted by
// card_sort_key) with their values.
int collect_pairs(const Counts& counts, const TrumpContext& ctx, Analysis& out) {
    std::array<int, 54> order;
    int n = 0;
    for (int i = 0; i < counts.n_distinct; ++i) {
        const Card c = counts.distinct[static_cast<std::size_t>(i)];
        // Three or more copies still give one pair entry.
        if (counts.count_by_id[static_cast<std::size_t>(card_id(c))] > 1) {
            // Insertion sort: stable, and the lists are short.
            const int key = ctx.order(c);
            const int value = ctx.value(c);
            int j = n;
            // The strict comparison stops at an equal key, which keeps first-met order. Keys 5, 2,
            // 2 end as 2, 2, 5 with the two 2s in the order they came.
            for (; j > 0 && key < order[static_cast<std::size_t>(j - 1)]; --j) {
                const auto u = static_cast<std::size_t>(j);
                order[u] = order[u - 1];
                out.pairs[u] = out.pairs[u - 1];
                out.pair_value[u] = out.pair_value[u - 1];
            }
            const auto u = static_cast<std::size_t>(j);
            order[u] = key;
            out.pairs[u] = c;
            out.pair_value[u] = value;
            ++n;
        }
    }
    return n;
}

}  // namespace

// Needs the pairs in hand order, with values and suits aligned by index. The scan is greedy from
// the front and caps a run at three pairs: values 9 8 7 6 give one tractor of 3 and leave 6 alone,
// while 9 8 7 6 5 give a 3 and a 2. The callers pass out.pair_value as values, which works because
// only the tractor fields are written here.
void find_tractors(const std::array<int, 54>& values, const std::array<std::uint8_t, 54>& suits,
                   int n_pairs, Analysis& out) {
    out.n_tractors = 0;
    out.tractor_pairs = 0;
    int i = 0;
    while (i < n_pairs) {
        const auto u = static_cast<std::size_t>(i);
        int len = 0;
        // The value must drop by exactly 1, so equal neighbours break a run: with 12 12 11 in one
        // suit, the tractor starts at the second 12.
        if (i + 1 < n_pairs && values[u + 1] == values[u] - 1 && suits[u + 1] == suits[u]) {
            len = 2;
            if (i + 2 < n_pairs && suits[u + 2] == suits[u] && values[u + 2] == values[u + 1] - 1) {
                len = 3;
            }
        }
        if (len) {
            const auto t = static_cast<std::size_t>(out.n_tractors++);
            out.tractor_start[t] = static_cast<std::uint8_t>(i);
            out.tractor_len[t] = static_cast<std::uint8_t>(len);
            out.tractor_pairs += len;
            // Skipping the whole run keeps a pair from belonging to two tractors.
            i += len;
        } else {
            ++i;
        }
    }
}

void analyse(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank, Analysis& out) {
    analyse(cards, TrumpContext(trump_suit, trump_rank), out);
}

namespace {

// analyse with the card table: one look-up per card.
void analyse_with_table(std::span<const Card> cards, const CardTable& table, Analysis& out) {
    out.n_cards = static_cast<int>(cards.size());
    out.one_suit = true;
    out.first_suit = {};
    out.has_single = false;
    std::array<std::uint8_t, 54> count_by_id{};  // lists of up to 255 cards
    std::array<Card, 54> distinct;
    // Keeps each card's table entry so that the pair pass needs no second look-up.
    std::array<const CardInfo*, 54> distinct_info;
    int n_distinct = 0;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const CardInfo& info = table[cards[i]];
        if (i == 0) {
            out.first_suit = info.suit;
        } else if (info.suit != out.first_suit) {
            out.one_suit = false;
        }
        if (count_by_id[info.id]++ == 0) {
            const auto d = static_cast<std::size_t>(n_distinct++);
            distinct[d] = cards[i];
            distinct_info[d] = &info;
        }
    }
    // Pair cards in hand order (first-met order, stably sorted by hand order).
    std::array<int, 54> order;
    std::array<std::uint8_t, 54> suits;
    int n = 0;
    for (std::size_t d = 0; d < static_cast<std::size_t>(n_distinct); ++d) {
        const CardInfo& info = *distinct_info[d];
        const int copies = count_by_id[info.id];
        if (copies == 1) {
            out.has_single = true;
            continue;
        }
        int j = n;
        for (; j > 0 && info.order < order[static_cast<std::size_t>(j - 1)]; --j) {
            const auto u = static_cast<std::size_t>(j);
            order[u] = order[u - 1];
            // Suits shift together with order, pairs and values, because find_tractors reads them
            // by the same index.
            suits[u] = suits[u - 1];
            out.pairs[u] = out.pairs[u - 1];
            out.pair_value[u] = out.pair_value[u - 1];
        }
        const auto u = static_cast<std::size_t>(j);
        order[u] = info.order;
        suits[u] = static_cast<std::uint8_t>(info.suit);
        out.pairs[u] = distinct[d];
        out.pair_value[u] = info.value;
        ++n;
    }
    out.n_pairs = n;
    find_tractors(out.pair_value, suits, out.n_pairs, out);
}

}  // namespace

// Every field a reader relies on is set again on each call, so an Analysis may be reused. Array
// entries past n_pairs and n_tractors are leftovers and must not be read.
void analyse(std::span<const Card> cards, const TrumpContext& ctx, Analysis& out) {
    if (const CardTable* table = ctx.table(); table && cards.size() <= 255) {
        analyse_with_table(cards, *table, out);
        return;
    }
    out.n_cards = static_cast<int>(cards.size());
    out.one_suit = true;
    out.first_suit = {};
    out.has_single = false;
    Counts counts;
    count_cards(cards, counts);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const LogicalSuit s = ctx.suit(cards[i]);
        if (i == 0) {
            out.first_suit = s;
        } else if (s != out.first_suit) {
            out.one_suit = false;
        }
    }
    for (int i = 0; i < counts.n_distinct; ++i) {
        if (counts.count_by_id[static_cast<std::size_t>(card_id(counts.distinct[static_cast<std::size_t>(i)]))] == 1) {
            out.has_single = true;
            break;
        }
    }
    // Must come before the suit loop and find_tractors, which read the sorted pairs and their
    // values.
    out.n_pairs = collect_pairs(counts, ctx, out);
    std::array<std::uint8_t, 54> suits;
    for (int i = 0; i < out.n_pairs; ++i) {
        const auto u = static_cast<std::size_t>(i);
        suits[u] = static_cast<std::uint8_t>(ctx.suit(out.pairs[u]));
    }
    find_tractors(out.pair_value, suits, out.n_pairs, out);
}

}  // namespace detail

std::vector<Card> get_pairs(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank) {
    detail::Analysis a;
    detail::analyse(cards, trump_suit, trump_rank, a);
    return {a.pairs.begin(), a.pairs.begin() + a.n_pairs};
}

// Both copies of a pair stand next to each other: pairs A and K give A A K K.
std::vector<Card> get_pairs_duplicated(std::span<const Card> cards, TrumpSuit trump_suit,
                                       Rank trump_rank) {
    detail::Analysis a;
    detail::analyse(cards, trump_suit, trump_rank, a);
    std::vector<Card> out;
    out.reserve(static_cast<std::size_t>(a.n_pairs) * 2);
    for (int i = 0; i < a.n_pairs; ++i) {
        out.push_back(a.pairs[static_cast<std::size_t>(i)]);
        out.push_back(a.pairs[static_cast<std::size_t>(i)]);
    }
    return out;
}

PairsTractors get_pairs_tractors(std::span<const Card> cards, TrumpSuit trump_suit,
                                 Rank trump_rank) {
    detail::Analysis a;
    detail::analyse(cards, trump_suit, trump_rank, a);
    PairsTractors out;
    out.pairs.assign(a.pairs.begin(), a.pairs.begin() + a.n_pairs);
    out.tractors.reserve(static_cast<std::size_t>(a.n_tractors));
    for (int t = 0; t < a.n_tractors; ++t) {
        // tractor_start is an index into pairs, so each tractor is a slice of that list, and its
        // cards stay in out.pairs as well.
        const auto start = a.pairs.begin() + a.tractor_start[static_cast<std::size_t>(t)];
        out.tractors.emplace_back(start, start + a.tractor_len[static_cast<std::size_t>(t)]);
    }
    return out;
}

}  // namespace rules_engine
