// The computer player's lead and its combination search.
#include "rule_based_bot.h"

#include <algorithm>
#include <array>
#include <utility>

#include "log_text.h"
#include "rules_internal.h"

namespace rules_engine {

namespace {

using Cards = std::vector<Card>;

Cards sorted_by_value(Cards cards, detail::ValueDirection direction, TrumpSuit trump_suit,
                      Rank trump_rank) {
    detail::sort_by_value(cards, direction, trump_suit, trump_rank);
    return cards;
}

bool holds_red_joker(std::span<const Card> cards) {
    return std::find(cards.begin(), cards.end(), RED_JOKER) != cards.end();
}

// Plain enumeration of the combinations of `size` positions in lexicographic
// order; the first one that qualifies is returned.
template <class Accept>
std::optional<Cards> first_combination(std::span<const Card> candidates, std::size_t size,
                                       Accept accept) {
    const std::size_t n = candidates.size();
    if (size == 0 || size > n) return std::nullopt;
    std::vector<std::size_t> idx(size);
    for (std::size_t i = 0; i < size; ++i) idx[i] = i;
    Cards combo(size);
    while (true) {
        for (std::size_t i = 0; i < size; ++i) combo[i] = candidates[idx[i]];
        if (accept(combo)) return combo;
        std::size_t k = size;
        while (k > 0 && idx[k - 1] == n - size + k - 1) --k;
        if (k == 0) return std::nullopt;
        ++idx[k - 1];
        for (std::size_t j = k; j < size; ++j) idx[j] = idx[j - 1] + 1;
    }
}

}  // namespace

std::optional<std::vector<Card>> RuleBasedBot::try_play_pattern(std::span<const Card> candidates,
                                                                Pattern pattern_type) const {
    const std::size_t n = candidates.size();
    const auto accept = [&](const Cards& combo) {
        if (detect_pattern(combo, trump_suit, trump_rank) != pattern_type) return false;
        if (pattern_type == Pattern::Tractor && n > 5 && holds_red_joker(combo)) return false;
        if (pattern_type == Pattern::Pairs && n > 3 && holds_red_joker(combo)) return false;
        const LogicalSuit suit = get_card_suit(combo.front(), trump_suit, trump_rank);
        for (Card c : combo)
            if (get_card_suit(c, trump_suit, trump_rank) != suit) return false;
        return true;
    };

    // Positions of every distinct card, in the order of first occurrence.
    std::vector<std::pair<Card, std::vector<std::size_t>>> positions;
    bool more_than_two = false;
    for (std::size_t i = 0; i < n; ++i) {
        auto it = std::find_if(positions.begin(), positions.end(),
                               [&](const auto& p) { return p.first == candidates[i]; });
        if (it == positions.end()) {
            positions.push_back({candidates[i], {i}});
        } else {
            it->second.push_back(i);
            more_than_two = more_than_two || it->second.size() > 2;
        }
    }
    if (more_than_two) {
        // Three or more copies of one card: no shortcut, walk every combination.
        for (std::size_t size : {6u, 4u, 2u})
            if (auto found = first_combination(candidates, size, accept)) return found;
        return std::nullopt;
    }

    // With at most two copies of each card, a pair or a tractor takes both
    // copies of each of its cards, and with no single among its cards nothing
    // else qualifies at sizes 6 and 4 for "pairs". So only unions of whole
    // pairs need testing; the first in position order is the one the plain
    // enumeration would meet first.
    std::vector<std::array<std::size_t, 2>> pairs;  // positions of both copies
    for (const auto& [card, pos] : positions)
        if (pos.size() == 2) pairs.push_back({pos[0], pos[1]});

    const auto best_of = [&](std::size_t pair_count) -> std::optional<Cards> {
        std::optional<std::vector<std::size_t>> best;
        const std::size_t m = pairs.size();
        if (pair_count == 0 || pair_count > m) return std::nullopt;
        std::vector<std::size_t> pick(pair_count);
        for (std::size_t i = 0; i < pair_count; ++i) pick[i] = i;
        std::vector<std::size_t> pos;
        Cards combo;
        while (true) {
            pos.clear();
            for (std::size_t p : pick) {
                pos.push_back(pairs[p][0]);
                pos.push_back(pairs[p][1]);
            }
            std::sort(pos.begin(), pos.end());
            if (!best || pos < *best) {
                combo.clear();
                for (std::size_t p : pos) combo.push_back(candidates[p]);
                if (accept(combo)) best = pos;
            }
            std::size_t k = pair_count;
            while (k > 0 && pick[k - 1] == m - pair_count + k - 1) --k;
            if (k == 0) break;
            ++pick[k - 1];
            for (std::size_t j = k; j < pair_count; ++j) pick[j] = pick[j - 1] + 1;
        }
        if (!best) return std::nullopt;
        Cards out;
        for (std::size_t p : *best) out.push_back(candidates[p]);
        return out;
    };

    if (pattern_type == Pattern::Pairs) return best_of(1);
    if (pattern_type == Pattern::Tractor) {
        if (auto found = best_of(3)) return found;
        return best_of(2);
    }
    for (std::size_t size : {6u, 4u, 2u})
        if (auto found = first_combination(candidates, size, accept)) return found;
    return std::nullopt;
}

std::vector<Card> RuleBasedBot::lead() const {
    Cards non_trumps;
    Cards trumps;
    for (Card c : hand) (is_trump(c, trump_suit, trump_rank) ? trumps : non_trumps).push_back(c);

    // 1. The first non-trump ace, with its kings and queens.
    for (Card ace : non_trumps) {
        if (ace.rank != Rank::A) continue;
        const auto copies = std::count(hand.begin(), hand.end(), ace);
        Cards kings;
        Cards queens;
        for (Card c : non_trumps) {
            if (c.suit != ace.suit) continue;
            if (c.rank == Rank::K) kings.push_back(c);
            if (c.rank == Rank::Q) queens.push_back(c);
        }
        if (copies < 2) {
            if (kings.size() == 2) return {ace, kings[0], kings[1]};
            return {ace};
        }
        Cards group{ace, ace};
        group.insert(group.end(), kings.begin(), kings.end());
        if ((kings.size() == 1 && queens.size() >= 2) || (kings.size() == 2 && !queens.empty()))
            group.insert(group.end(), queens.begin(), queens.end());
        return group;
    }

    // 2, 3. The highest non-trump tractor, else pair.
    const Cards non_trumps_high = sorted_by_value(non_trumps, detail::ValueDirection::HighFirst, trump_suit, trump_rank);
    if (auto tractor = try_play_pattern(non_trumps_high, Pattern::Tractor)) return *tractor;
    if (auto pair = try_play_pattern(non_trumps_high, Pattern::Pairs)) return *pair;

    // 4. A non-trump king or ace.
    for (Card c : non_trumps)
        if (card_value(c, trump_suit, trump_rank) >= detail::KING_VALUE) return {c};

    // 5. A trump tractor or pair without jokers.
    if (!trumps.empty()) {
        Cards non_jokers;
        for (Card c : trumps)
            if (c.rank != Rank::BJ && c.rank != Rank::RJ) non_jokers.push_back(c);
        if (!non_jokers.empty()) {
            const Cards high = sorted_by_value(non_jokers, detail::ValueDirection::HighFirst, trump_suit, trump_rank);
            if (auto tractor = try_play_pattern(high, Pattern::Tractor)) return *tractor;
            if (auto pair = try_play_pattern(high, Pattern::Pairs)) return *pair;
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
        Cards flush_cards = get_cards_of_suit(hand, suit, trump_suit, trump_rank);
        if (suit == LogicalSuit::Trump && flush_cards.size() == hand.size()) return flush_cards;
        if (suit != LogicalSuit::Trump && flush_cards.size() >= 3) return flush_cards;
    }

    // 7. The lowest tractor, pair or card of the whole hand.
    const Cards full_sorted = sorted_by_value(hand, detail::ValueDirection::LowFirst, trump_suit, trump_rank);
    if (auto tractor = try_play_pattern(full_sorted, Pattern::Tractor)) return *tractor;
    if (auto pair = try_play_pattern(full_sorted, Pattern::Pairs)) return *pair;
    if (!full_sorted.empty()) return {full_sorted.front()};
    return {};
}

}  // namespace rules_engine
