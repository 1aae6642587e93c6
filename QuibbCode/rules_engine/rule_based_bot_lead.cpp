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

bool holds_red_joker(std::span<const Card> cards) { return detail::contains(cards, RED_JOKER); }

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

// try_play_pattern over one candidate list, whose distinct cards and pairs
// are found once for the tractor and the pair search.
class PairSearch {
public:
    PairSearch(std::span<const Card> candidates, const detail::TrumpContext& ctx)
        : candidates_(candidates), ctx_(ctx) {
        const std::size_t n = candidates.size();
        if (n > MAX_SHORTCUT) {
            walk_all_ = true;
            return;
        }
        // Positions of every distinct card, in the order of first occurrence.
        std::array<Card, MAX_SHORTCUT> distinct;
        std::array<std::array<std::uint8_t, 2>, MAX_SHORTCUT> positions;
        std::array<std::uint8_t, MAX_SHORTCUT> copies;
        std::size_t n_distinct = 0;
        all_valid_ = std::all_of(candidates.begin(), candidates.end(), detail::is_valid_card);
        // Well-formed cards are found by their id, others by a search.
        constexpr std::uint8_t UNSEEN = 0xff;
        std::array<std::uint8_t, 54> distinct_of_id;
        distinct_of_id.fill(UNSEEN);
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t d = 0;
            if (all_valid_) {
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
            if (copies[d] == 2) {
                walk_all_ = true;
                return;
            }
            positions[d][copies[d]++] = static_cast<std::uint8_t>(i);
        }
        // With at most two copies of each card, a pair or a tractor takes both
        // copies of each of its cards, and with no single among its cards nothing
        // else qualifies at sizes 6 and 4 for "pairs". So only unions of whole
        // pairs need testing; the first in position order is the one the plain
        // enumeration would meet first.
        for (std::size_t d = 0; d < n_distinct; ++d)
            if (copies[d] == 2) pairs_[m_++] = positions[d];
    }

    bool find(Pattern pattern_type, CardList& out) {
        if (walk_all_) return first_of_any_size(candidates_, accepts(pattern_type), out);
        if (pattern_type == Pattern::Pairs) return best_of(1, pattern_type, out);
        if (pattern_type == Pattern::Tractor) {
            return best_of(3, pattern_type, out) || best_of(2, pattern_type, out);
        }
        return first_of_any_size(candidates_, accepts(pattern_type), out);
    }

private:
    static constexpr std::size_t MAX_SHORTCUT = 64;
    static constexpr std::size_t MAX_PAIRS = MAX_COMBINATION / 2;

    // The pattern, the red joker passed over in long lists, one logical suit
    // (the combinations hold two cards or more).
    struct Accept {
        PairSearch* search;
        Pattern pattern_type;
        bool operator()(std::span<const Card> combo) const {
            const std::size_t n = search->candidates_.size();
            detail::Analysis& analysis = search->analysis_;
            detail::analyse(combo, search->ctx_, analysis);
            if (detail::pattern_of(analysis) != pattern_type) return false;
            if (pattern_type == Pattern::Tractor && n >= KEEP_RED_JOKER_FROM_TRACTOR && holds_red_joker(combo))
                return false;
            if (pattern_type == Pattern::Pairs && n >= KEEP_RED_JOKER_FROM_PAIR && holds_red_joker(combo))
                return false;
            return analysis.one_suit;
        }
    };
    Accept accepts(Pattern pattern_type) { return Accept{this, pattern_type}; }

    // A tractor's pairs are of one logical suit with values in a run: with a
    // card table, other unions of pairs are passed over unexamined.
    bool screens_runs(Pattern pattern_type) {
        if (pattern_type != Pattern::Tractor || !ctx_.table() || !all_valid_) return false;
        if (!runs_known_) {
            for (std::size_t p = 0; p < m_; ++p) {
                const Card c = candidates_[pairs_[p][0]];
                run_value_[p] = ctx_.value(c);
                run_suit_[p] = ctx_.suit(c);
            }
            runs_known_ = true;
        }
        return true;
    }

    bool may_be_run(const std::array<std::size_t, MAX_PAIRS>& pick, std::size_t pair_count) const {
        const LogicalSuit suit = run_suit_[pick[0]];
        int low = run_value_[pick[0]];
        int high = low;
        int sum = 0;
        for (std::size_t i = 0; i < pair_count; ++i) {
            if (run_suit_[pick[i]] != suit) return false;
            const int v = run_value_[pick[i]];
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
        }
        const auto span = static_cast<int>(pair_count) - 1;
        // Within [low, low + span] with both ends taken, the sum tells a run.
        return high - low == span && sum == static_cast<int>(pair_count) * low + span * (span + 1) / 2;
    }

    // The union of pair_count pairs first in position order that qualifies.
    bool best_of(std::size_t pair_count, Pattern pattern_type, CardList& out) {
        if (pair_count == 0 || pair_count > m_ || pair_count > MAX_PAIRS) return false;
        const auto accept = accepts(pattern_type);
        const bool screen = screens_runs(pattern_type);
        const std::size_t size = 2 * pair_count;
        std::array<std::size_t, MAX_COMBINATION> best;
        bool found = false;
        std::array<std::size_t, MAX_PAIRS> pick;
        for (std::size_t i = 0; i < pair_count; ++i) pick[i] = i;
        std::array<std::size_t, MAX_COMBINATION> pos;
        std::array<Card, MAX_COMBINATION> combo;
        while (true) {
            if (!screen || may_be_run(pick, pair_count)) {
                for (std::size_t i = 0; i < pair_count; ++i) {
                    pos[2 * i] = pairs_[pick[i]][0];
                    pos[2 * i + 1] = pairs_[pick[i]][1];
                }
                std::sort(pos.begin(), pos.begin() + static_cast<std::ptrdiff_t>(size));
                if (!found || std::lexicographical_compare(pos.begin(), pos.begin() + static_cast<std::ptrdiff_t>(size),
                                                           best.begin(), best.begin() + static_cast<std::ptrdiff_t>(size))) {
                    for (std::size_t i = 0; i < size; ++i) combo[i] = candidates_[pos[i]];
                    if (accept(std::span<const Card>(combo.data(), size))) {
                        best = pos;
                        found = true;
                    }
                }
            }
            std::size_t k = pair_count;
            while (k > 0 && pick[k - 1] == m_ - pair_count + k - 1) --k;
            if (k == 0) break;
            ++pick[k - 1];
            for (std::size_t j = k; j < pair_count; ++j) pick[j] = pick[j - 1] + 1;
        }
        if (!found) return false;
        out.clear();
        for (std::size_t i = 0; i < size; ++i) out.push_back(candidates_[best[i]]);
        return true;
    }

    std::span<const Card> candidates_;
    const detail::TrumpContext& ctx_;
    detail::Analysis analysis_;
    bool walk_all_ = false;
    bool all_valid_ = false;
    std::array<std::array<std::uint8_t, 2>, MAX_SHORTCUT / 2> pairs_;  // positions of both copies
    std::size_t m_ = 0;
    bool runs_known_ = false;
    std::array<int, MAX_SHORTCUT / 2> run_value_;
    std::array<LogicalSuit, MAX_SHORTCUT / 2> run_suit_;
};

// False only for well-formed cards all distinct, where no pair or tractor
// can be found.
bool may_hold_pair(std::span<const Card> cards) {
    std::uint64_t seen = 0;
    for (Card c : cards) {
        if (!detail::is_valid_card(c)) return true;
        const std::uint64_t bit = std::uint64_t{1} << detail::card_id(c);
        if (seen & bit) return true;
        seen |= bit;
    }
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
    const detail::TrumpContext ctx(trump_suit, trump_rank);
    return PairSearch(candidates, ctx).find(pattern_type, out);
}

void RuleBasedBot::lead(CardList& out) const {
    const detail::TrumpContext ctx(trump_suit, trump_rank);
    CardList non_trumps;
    CardList trumps;
    // The hand split as its logical suits are read, without a branch per card
    // (both lists hold a hand of that size in place).
    std::array<std::uint8_t, CardList::INLINE_CAPACITY> suits;
    bool split = false;
    if (hand.size() <= suits.size()) {
        Card* t = trumps.data();
        Card* o = non_trumps.data();
        constexpr auto TRUMP = static_cast<std::uint8_t>(LogicalSuit::Trump);
        split = ctx.table_suits(hand, suits.data(), [&](std::size_t i, std::uint8_t s) {
            *t = hand[i];
            *o = hand[i];
            t += s == TRUMP ? 1 : 0;
            o += s == TRUMP ? 0 : 1;
        });
        if (split) {
            trumps.set_size(static_cast<std::size_t>(t - trumps.data()));
            non_trumps.set_size(static_cast<std::size_t>(o - non_trumps.data()));
        }
    }
    if (!split) split_cards(hand, [&](Card c) { return ctx.trump(c); }, trumps, non_trumps);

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

    // 2, 3. The highest non-trump tractor, else pair (the sort serves the search alone).
    if (may_hold_pair(non_trumps)) {
        const CardList non_trumps_high = sorted_by_value(non_trumps, detail::ValueDirection::HighFirst, ctx);
        PairSearch search(non_trumps_high, ctx);
        if (search.find(Pattern::Tractor, out) || search.find(Pattern::Pairs, out)) return;
    }

    // 4. A non-trump king or ace.
    for (Card c : non_trumps)
        if (ctx.value(c) >= detail::KING_VALUE) {
            out = CardList{c};
            return;
        }

    // 5. A trump tractor or pair without jokers.
    if (!trumps.empty()) {
        CardList non_jokers;
        non_jokers.append_if(trumps, [](Card c) { return c.rank != Rank::BJ && c.rank != Rank::RJ; });
        if (may_hold_pair(non_jokers)) {
            const CardList high = sorted_by_value(non_jokers, detail::ValueDirection::HighFirst, ctx);
            PairSearch search(high, ctx);
            if (search.find(Pattern::Tractor, out) || search.find(Pattern::Pairs, out)) return;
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

    // 7. The lowest tractor, pair or card of the whole hand; without a pair,
    // the first card of the lowest value (where the stable sort puts it).
    if (!may_hold_pair(hand)) {
        out.clear();
        if (hand.empty()) return;
        Card lowest = hand.front();
        int lowest_value = ctx.value(lowest);
        for (Card c : hand) {
            const int v = ctx.value(c);
            if (v < lowest_value) {
                lowest = c;
                lowest_value = v;
            }
        }
        out.push_back(lowest);
        return;
    }
    const CardList full_sorted = sorted_by_value(hand, detail::ValueDirection::LowFirst, ctx);
    PairSearch search(full_sorted, ctx);
    if (search.find(Pattern::Tractor, out) || search.find(Pattern::Pairs, out)) return;
    out.clear();
    if (!full_sorted.empty()) out.push_back(full_sorted.front());
}

}  // namespace rules_engine
