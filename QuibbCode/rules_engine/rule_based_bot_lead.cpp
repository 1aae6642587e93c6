// The computer player's lead and its combination search.
#include "rules_engine/rule_based_bot.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "rules_engine/card_list.h"
#include "rules_engine/log_text.h"
#include "rules_engine/rules_internal.h"

namespace rules_engine {

namespace {

using Cards = std::vector<Card>;
using detail::CardList;

CardList sorted_by_value(std::span<const Card> cards, detail::ValueDirection direction,
                         const detail::TrumpContext& ctx) {
    CardList out(cards);
    detail::sort_by_value(out, direction, ctx);
    return out;
}

bool holds_red_joker(std::span<const Card> cards) {
    return std::find(cards.begin(), cards.end(), RED_JOKER) != cards.end();
}

// Combinations of up to this many cards are tried.
constexpr std::size_t MAX_COMBINATION = 6;
// From these list lengths on, the red joker is kept out of a tractor and out of a pair.
constexpr std::size_t KEEP_RED_JOKER_FROM_TRACTOR = 6;
constexpr std::size_t KEEP_RED_JOKER_FROM_PAIR = 4;

// Plain enumeration of the combinations of `size` positions in lexicographic
// order; the first one that qualifies is returned.
template <class Accept>
bool first_combination(std::span<const Card> candidates, std::size_t size, Accept accept,
                       CardList& out) {
    const std::size_t n = candidates.size();
    if (size == 0 || size > n) return false;
    std::array<std::size_t, MAX_COMBINATION> idx{};
    std::array<Card, MAX_COMBINATION> combo{};
    for (std::size_t i = 0; i < size; ++i) idx[i] = i;
    while (true) {
        for (std::size_t i = 0; i < size; ++i) combo[i] = candidates[idx[i]];
        if (accept(std::span<const Card>(combo.data(), size))) {
            out = CardList(combo.data(), combo.data() + size);
            return true;
        }
        std::size_t k = size;
        while (k > 0 && idx[k - 1] == n - size + k - 1) --k;
        if (k == 0) return false;
        ++idx[k - 1];
        for (std::size_t j = k; j < size; ++j) idx[j] = idx[j - 1] + 1;
    }
}

template <class Accept>
bool first_of_any_size(std::span<const Card> candidates, Accept accept, CardList& out) {
    for (std::size_t size : {6u, 4u, 2u})
        if (first_combination(candidates, size, accept, out)) return true;
    return false;
}

}  // namespace

std::optional<std::vector<Card>> RuleBasedBot::try_play_pattern(std::span<const Card> candidates,
                                                                Pattern pattern_type) const {
    CardList found;
    if (!find_pattern(candidates, pattern_type, found)) return std::nullopt;
    return found.to_vector();
}

bool RuleBasedBot::find_pattern(std::span<const Card> candidates, Pattern pattern_type,
                                CardList& out) const {
    const std::size_t n = candidates.size();
    const detail::TrumpContext ctx(trump_suit, trump_rank);
    detail::Analysis analysis;
    // The pattern, the red joker passed over in long lists, one logical suit
    // (the combinations hold two cards or more).
    const auto accept = [&](std::span<const Card> combo) {
        detail::analyse(combo, ctx, analysis);
        if (detail::pattern_of(analysis) != pattern_type) return false;
        if (pattern_type == Pattern::Tractor && n >= KEEP_RED_JOKER_FROM_TRACTOR && holds_red_joker(combo))
            return false;
        if (pattern_type == Pattern::Pairs && n >= KEEP_RED_JOKER_FROM_PAIR && holds_red_joker(combo))
            return false;
        return analysis.one_suit;
    };

    // Positions of every distinct card, in the order of first occurrence.
    constexpr std::size_t MAX_SHORTCUT = 64;
    if (n > MAX_SHORTCUT) return first_of_any_size(candidates, accept, out);
    std::array<Card, MAX_SHORTCUT> distinct;
    std::array<std::array<std::uint8_t, 2>, MAX_SHORTCUT> positions;
    std::array<std::uint8_t, MAX_SHORTCUT> copies;
    std::size_t n_distinct = 0;
    const bool all_valid = std::all_of(candidates.begin(), candidates.end(), detail::is_valid_card);
    // Well-formed cards are found by their id, others by a search.
    constexpr std::uint8_t UNSEEN = 0xff;
    std::array<std::uint8_t, 54> distinct_of_id;
    distinct_of_id.fill(UNSEEN);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t d = 0;
        if (all_valid) {
            std::uint8_t& known = distinct_of_id[static_cast<std::size_t>(detail::card_id(candidates[i]))];
            if (known == UNSEEN) known = static_cast<std::uint8_t>(n_distinct);
            d = known;
        } else {
            while (d < n_distinct && distinct[d] != candidates[i]) ++d;
        }
        if (d == n_distinct) {
            distinct[n_distinct++] = candidates[i];
            copies[d] = 0;
        }
        // Three or more copies of one card: no shortcut, walk every combination.
        if (copies[d] == 2) return first_of_any_size(candidates, accept, out);
        positions[d][copies[d]++] = static_cast<std::uint8_t>(i);
    }

    // With at most two copies of each card, a pair or a tractor takes both
    // copies of each of its cards, and with no single among its cards nothing
    // else qualifies at sizes 6 and 4 for "pairs". So only unions of whole
    // pairs need testing; the first in position order is the one the plain
    // enumeration would meet first.
    std::array<std::array<std::uint8_t, 2>, MAX_SHORTCUT / 2> pairs;  // positions of both copies
    std::size_t m = 0;
    for (std::size_t d = 0; d < n_distinct; ++d)
        if (copies[d] == 2) pairs[m++] = positions[d];

    // A tractor's pairs are of one logical suit with values in a run: with a
    // card table, other unions of pairs are passed over unexamined.
    const bool screen_runs = pattern_type == Pattern::Tractor && ctx.table() && all_valid;
    std::array<int, MAX_SHORTCUT / 2> run_value;
    std::array<LogicalSuit, MAX_SHORTCUT / 2> run_suit;
    if (screen_runs) {
        for (std::size_t p = 0; p < m; ++p) {
            const Card c = candidates[pairs[p][0]];
            run_value[p] = ctx.value(c);
            run_suit[p] = ctx.suit(c);
        }
    }
    const auto may_be_run = [&](const auto& pick, std::size_t pair_count) {
        const LogicalSuit suit = run_suit[pick[0]];
        int low = run_value[pick[0]];
        int high = low;
        int sum = 0;
        for (std::size_t i = 0; i < pair_count; ++i) {
            if (run_suit[pick[i]] != suit) return false;
            const int v = run_value[pick[i]];
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
        }
        const auto span = static_cast<int>(pair_count) - 1;
        // Within [low, low + span] with both ends taken, the sum tells a run.
        return high - low == span && sum == static_cast<int>(pair_count) * low + span * (span + 1) / 2;
    };

    const auto best_of = [&](std::size_t pair_count) -> bool {
        constexpr std::size_t MAX_PAIRS = MAX_COMBINATION / 2;
        if (pair_count == 0 || pair_count > m || pair_count > MAX_PAIRS) return false;
        const std::size_t size = 2 * pair_count;
        std::array<std::size_t, MAX_COMBINATION> best;
        bool found = false;
        std::array<std::size_t, MAX_PAIRS> pick;
        for (std::size_t i = 0; i < pair_count; ++i) pick[i] = i;
        std::array<std::size_t, MAX_COMBINATION> pos;
        std::array<Card, MAX_COMBINATION> combo;
        while (true) {
            if (screen_runs && !may_be_run(pick, pair_count)) goto next;
            for (std::size_t i = 0; i < pair_count; ++i) {
                pos[2 * i] = pairs[pick[i]][0];
                pos[2 * i + 1] = pairs[pick[i]][1];
            }
            std::sort(pos.begin(), pos.begin() + static_cast<std::ptrdiff_t>(size));
            if (!found || std::lexicographical_compare(pos.begin(), pos.begin() + static_cast<std::ptrdiff_t>(size),
                                                       best.begin(), best.begin() + static_cast<std::ptrdiff_t>(size))) {
                for (std::size_t i = 0; i < size; ++i) combo[i] = candidates[pos[i]];
                if (accept(std::span<const Card>(combo.data(), size))) {
                    best = pos;
                    found = true;
                }
            }
        next:
            std::size_t k = pair_count;
            while (k > 0 && pick[k - 1] == m - pair_count + k - 1) --k;
            if (k == 0) break;
            ++pick[k - 1];
            for (std::size_t j = k; j < pair_count; ++j) pick[j] = pick[j - 1] + 1;
        }
        if (!found) return false;
        out.clear();
        for (std::size_t i = 0; i < size; ++i) out.push_back(candidates[best[i]]);
        return true;
    };

    if (pattern_type == Pattern::Pairs) return best_of(1);
    if (pattern_type == Pattern::Tractor) return best_of(3) || best_of(2);
    return first_of_any_size(candidates, accept, out);
}

void RuleBasedBot::lead(CardList& out) const {
    const detail::TrumpContext ctx(trump_suit, trump_rank);
    CardList non_trumps;
    CardList trumps;
    for (Card c : hand) (ctx.trump(c) ? trumps : non_trumps).push_back(c);

    // 1. The first non-trump ace, with its kings and queens.
    for (Card ace : non_trumps) {
        if (ace.rank != Rank::A) continue;
        const auto copies = std::count(hand.begin(), hand.end(), ace);
        CardList kings;
        CardList queens;
        for (Card c : non_trumps) {
            if (c.suit != ace.suit) continue;
            if (c.rank == Rank::K) kings.push_back(c);
            if (c.rank == Rank::Q) queens.push_back(c);
        }
        if (copies < 2) {
            out = kings.size() == 2 ? CardList{ace, kings[0], kings[1]} : CardList{ace};
            return;
        }
        out = CardList{ace, ace};
        out.insert(out.end(), kings.begin(), kings.end());
        if ((kings.size() == 1 && queens.size() >= 2) || (kings.size() == 2 && !queens.empty()))
            out.insert(out.end(), queens.begin(), queens.end());
        return;
    }

    // 2, 3. The highest non-trump tractor, else pair.
    const CardList non_trumps_high = sorted_by_value(non_trumps, detail::ValueDirection::HighFirst, ctx);
    if (find_pattern(non_trumps_high, Pattern::Tractor, out)) return;
    if (find_pattern(non_trumps_high, Pattern::Pairs, out)) return;

    // 4. A non-trump king or ace.
    for (Card c : non_trumps)
        if (ctx.value(c) >= detail::KING_VALUE) {
            out = CardList{c};
            return;
        }

    // 5. A trump tractor or pair without jokers.
    if (!trumps.empty()) {
        CardList non_jokers;
        for (Card c : trumps)
            if (c.rank != Rank::BJ && c.rank != Rank::RJ) non_jokers.push_back(c);
        if (!non_jokers.empty()) {
            const CardList high = sorted_by_value(non_jokers, detail::ValueDirection::HighFirst, ctx);
            if (find_pattern(high, Pattern::Tractor, out)) return;
            if (find_pattern(high, Pattern::Pairs, out)) return;
        }
    }

    // 6. A whole suit that the three others lack.
    for (std::size_t s = 0; s < suit_empty_players.players.size(); ++s) {
        const std::vector<int>& players = suit_empty_players.players[s];
        if (players.size() != 3 ||
            std::find(players.begin(), players.end(), player_id) != players.end())
            continue;
        RULES_DEBUG("Player {} has suit_empty_players: {}", player_id, to_log_text(suit_empty_players));
        const auto suit = static_cast<LogicalSuit>(s);
        const Cards flush_cards = get_cards_of_suit(hand, suit, trump_suit, trump_rank);
        if ((suit == LogicalSuit::Trump && flush_cards.size() == hand.size()) ||
            (suit != LogicalSuit::Trump && flush_cards.size() >= 3)) {
            out = CardList(flush_cards);
            return;
        }
    }

    // 7. The lowest tractor, pair or card of the whole hand.
    const CardList full_sorted = sorted_by_value(hand, detail::ValueDirection::LowFirst, ctx);
    if (find_pattern(full_sorted, Pattern::Tractor, out)) return;
    if (find_pattern(full_sorted, Pattern::Pairs, out)) return;
    out.clear();
    if (!full_sorted.empty()) out.push_back(full_sorted.front());
}

}  // namespace rules_engine
