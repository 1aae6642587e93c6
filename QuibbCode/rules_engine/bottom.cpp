/*
 * Merges the bottom into a hand, then splits the larger hand into cards kept and cards buried.
 * Both functions are free of shared state: they read spans owned by the caller and return fresh
 * vectors, with the kept hand passed through the same sort as the last step. Burying depends on
 * position, because the first ten cards as passed in are left out of the scoring, so the order
 * made by pickup_bottom decides which cards those are. The rest are scored and ordered, and both
 * ways of burying draw on that order.
 */
#include "rules_engine/bottom.h"

#include <algorithm>
#include <array>

#include "rules_engine/pairs_tractors.h"
#include "rules_engine/rules_internal.h"

namespace rules_engine {

using detail::contains;

namespace {

// What a card of the buried part is worth keeping, above its card value: the
// lowest scores go to the bottom.
constexpr int TRACTOR_KEEP = 200;
// Above the pair bonus: at equal card value a lone king (+150) outlasts a paired queen (+110).
constexpr int ACE_KING_KEEP = 150;
constexpr int PAIR_KEEP = 110;

// Without a trump rank no card but a joker can be valued: the stand-in BJ is
// outside RANKS, so card_value rejects every other card.
Rank rank_or_none(std::optional<Rank> trump_rank) { return trump_rank.value_or(Rank::BJ); }

}  // namespace

BottomResult pickup_bottom(std::span<const Card> current_hand, std::span<const Card> bottom_cards,
                           TrumpSuit trump_suit, std::optional<Rank> trump_rank) {
    BottomResult out;
    out.hand.assign(current_hand.begin(), current_hand.end());
    out.hand.insert(out.hand.end(), bottom_cards.begin(), bottom_cards.end());
    detail::sort_hand_order(out.hand, trump_suit, rank_or_none(trump_rank));
    return out;
}

// A hand of 33 leaves 23 candidates; the plain way buries 8 of them and returns 25.
BottomResult discard_bottom(std::span<const Card> hand, TrumpSuit trump_suit,
                            std::optional<Rank> trump_rank_arg, bool is_baguo,
                            std::optional<Suit> called_suit) {
    const Rank trump_rank = rank_or_none(trump_rank_arg);
    // Capped by the hand's size, since first and subspan need a count within the span.
    const std::size_t protected_count = std::min<std::size_t>(10, hand.size());
    const std::span<const Card> saved_hand = hand.first(protected_count);
    const std::span<const Card> candidates = hand.subspan(protected_count);

    const detail::TrumpContext ctx(trump_suit, trump_rank);
    detail::Analysis pt;
    // Only the candidates are analysed, so a card whose twin sits among the first ten does not
    // count as a pair here.
    detail::analyse(candidates, ctx, pt);
    const std::span<const Card> pairs(pt.pairs.data(), static_cast<std::size_t>(pt.n_pairs));
    const auto in_tractor = [&](Card c) {
        for (int t = 0; t < pt.n_tractors; ++t) {
            const auto u = static_cast<std::size_t>(t);
            // Each tractor is a run inside pairs, given by its start and length.
            if (contains(pairs.subspan(pt.tractor_start[u], pt.tractor_len[u]), c)) return true;
        }
        return false;
    };
    const auto discard_score = [&](Card c) {
        int score = ctx.value(c);
        // Only the first matching bonus is added: a paired ace outside a tractor gets 110, not
        // 260.
        if (in_tractor(c)) {
            score += TRACTOR_KEEP;
        } else if (contains(pairs, c)) {
            score += PAIR_KEEP;
        } else if (c.rank == Rank::A || c.rank == Rank::K) {
            score += ACE_KING_KEEP;
        }
        return score;
    };
    // Stable by score, lowest first.
    std::vector<Card> sorted_candidates(candidates.begin(), candidates.end());
    constexpr std::size_t IN_PLACE = 64;
    // Insertion sort in a fixed array. The strict comparison keeps equal scores in hand order: for
    // 12, 7, 7 the second card moves ahead of the 12 and the third stops behind the first 7. Cards
    // are read from candidates because sorted_candidates is overwritten on the way.
    if (candidates.size() <= IN_PLACE) {
        std::array<int, IN_PLACE> scores;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const Card card = candidates[i];
            const int score = discard_score(card);
            std::size_t j = i;
            for (; j > 0 && score < scores[j - 1]; --j) {
                scores[j] = scores[j - 1];
                sorted_candidates[j] = sorted_candidates[j - 1];
            }
            scores[j] = score;
            sorted_candidates[j] = card;
        }
    } else {
        std::vector<std::pair<int, Card>> scored;
        scored.reserve(candidates.size());
        for (Card c : candidates) scored.emplace_back(discard_score(c), c);
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < scored.size(); ++i) sorted_candidates[i] = scored[i].second;
    }

    BottomResult out;
    if (!is_baguo) {
        // With 12 cards only two are candidates, so just those two are buried.
        const std::size_t n = std::min<std::size_t>(8, sorted_candidates.size());
        out.discarded.assign(sorted_candidates.begin(), sorted_candidates.begin() + static_cast<long>(n));
        out.hand.assign(saved_hand.begin(), saved_hand.end());
        out.hand.insert(out.hand.end(), sorted_candidates.begin() + static_cast<long>(n),
                        sorted_candidates.end());
    } else {
        if (!called_suit) throw std::invalid_argument("called_suit must be provided when is_baguo is True");
        const Card called_card{trump_rank, *called_suit};
        // Gathered from the whole hand, so the first ten cards are not spared here.
        std::vector<Card> same_suit_cards;
        for (Card c : hand) {
            const bool joker = c.rank == Rank::BJ || c.rank == Rank::RJ;
            if (!joker && c.suit == *called_suit && c.rank != trump_rank) same_suit_cards.push_back(c);
        }
        // Up to seven cards are chosen before the called card: four of the suit, for example, are
        // joined by the three lowest-scored others.
        if (same_suit_cards.size() <= 6) {
            out.discarded = same_suit_cards;
            for (Card c : sorted_candidates) {
                if (out.discarded.size() >= 7) break;
                if (!contains(same_suit_cards, c)) out.discarded.push_back(c);
            }
        } else {
            const auto pair_cards = get_pairs_duplicated(same_suit_cards, trump_suit, trump_rank);
            if (pair_cards.size() >= 7) {
                out.discarded.assign(pair_cards.begin(), pair_cards.begin() + 7);
            } else {
                out.discarded = pair_cards;
                // Pairs go first, then the remaining suit cards in hand order until seven are
                // reached.
                for (Card c : same_suit_cards) {
                    if (out.discarded.size() >= 7) break;
                    if (!contains(pair_cards, c)) out.discarded.push_back(c);
                }
            }
        }
        out.discarded.push_back(called_card);
        out.hand.assign(hand.begin(), hand.end());
        // Removes one copy per buried card, so an unburied twin stays in the hand.
        for (Card c : out.discarded) {
            const auto it = std::find(out.hand.begin(), out.hand.end(), c);
            if (it == out.hand.end()) {
                throw std::invalid_argument("discard_bottom: the hand does not hold the called card");
            }
            out.hand.erase(it);
        }
    }
    detail::sort_hand_order(out.hand, trump_suit, trump_rank);
    return out;
}

}  // namespace rules_engine
