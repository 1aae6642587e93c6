/*
 * Names flush verdicts, decides whether a set of cards forms a lead, and tests a flush against the
 * other players' hands. The flush test splits the lead into singles, lone pairs and tractors, then
 * gathers what each other player holds of the led suit. It tries the parts in that order, as far
 * as flush_pattern names them, and returns at the first part another player can beat. Nothing is
 * kept between calls.
 */
#include "rules_engine/lead_checks.h"

#include <algorithm>

#include "rules_engine/log_text.h"
#include "rules_engine/pairs_tractors.h"
#include "rules_engine/rules_internal.h"

namespace rules_engine {

using detail::contains;

namespace {

constexpr std::array<std::string_view, 4> kFlushVerdictText{"success", "fail_single", "fail_pair",
                                                       "fail_tractor"};

// Gives 0 for an empty list, so callers must keep empty lists out of a comparison. The flag lets
// the first card set best whatever its value.
int highest_value(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank) {
    int best = 0;
    bool first = true;
    for (Card c : cards) {
        const int v = card_value(c, trump_suit, trump_rank);
        if (first || v > best) best = v;
        first = false;
    }
    return best;
}

}  // namespace

std::string_view text(FlushVerdict verdict) {
    const auto i = static_cast<std::size_t>(verdict);
    if (i >= kFlushVerdictText.size()) throw std::invalid_argument("malformed flush verdict");
    return kFlushVerdictText[i];
}

// Mixed suits come back from detect_pattern as Junk and an empty list as Invalid, so a lead needs
// at least one card and a single logical suit.
bool is_valid_lead(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank) {
    const Pattern p = detect_pattern(cards, trump_suit, trump_rank);
    return p != Pattern::Invalid && p != Pattern::Junk;
}

FlushLeadResult is_valid_flush_lead(Pattern flush_pattern, std::span<const Card> lead_cards,
                                    int player_id, std::span<const std::vector<Card>> hands,
                                    TrumpSuit trump_suit, Rank trump_rank) {
    if (lead_cards.empty()) throw std::invalid_argument("is_valid_flush_lead: the lead has no cards");
    if (hands.size() < 4) throw std::invalid_argument("is_valid_flush_lead: needs the four hands");

    const PairsTractors pt = get_pairs_tractors(lead_cards, trump_suit, trump_rank);
    std::vector<Card> singles;
    for (Card c : lead_cards) {
        if (!contains(pt.pairs, c)) singles.push_back(c);
    }
    // pt.pairs also lists the pairs inside tractors, so those are taken out here. With pairs A, K
    // and 9 and the tractor A K, only 9 stays a lone pair.
    std::vector<Card> lone_pairs = pt.pairs;
    for (const Group& tractor : pt.tractors) {
        for (Card c : tractor) {
            const auto it = std::find(lone_pairs.begin(), lone_pairs.end(), c);
            if (it != lone_pairs.end()) lone_pairs.erase(it);
        }
    }
    // The first card stands for the whole lead, which must therefore be of one logical suit.
    const LogicalSuit lead_suit = get_card_suit(lead_cards[0], trump_suit, trump_rank);

    std::vector<std::vector<Card>> other_players_cards;
    for (int id = 0; id < 4; ++id) {
        if (id == player_id) continue;
        std::vector<Card> same;
        for (Card c : hands[static_cast<std::size_t>(id)]) {
            if (get_card_suit(c, trump_suit, trump_rank) == lead_suit) same.push_back(c);
        }
        // A player void in the led suit is dropped, so highest_value below never gets an empty
        // holding.
        if (!same.empty()) other_players_cards.push_back(std::move(same));
    }
    RULES_DEBUG("Other players' cards of the same suit: {}",
                        to_log_text(other_players_cards));

    if (names_singles(flush_pattern)) {
        if (singles.empty()) throw std::invalid_argument("flush_pattern names singles the lead lacks");
        detail::sort_by_value(singles, detail::ValueDirection::LowFirst, trump_suit, trump_rank);
        // Testing the lowest single is enough: if nobody beats it, nobody beats a higher one. The
        // comparison is strict, so an equal value does not stop the flush.
        const Card card_0 = singles.front();
        const int min_value = card_value(card_0, trump_suit, trump_rank);
        for (const auto& other : other_players_cards) {
            if (highest_value(other, trump_suit, trump_rank) > min_value) {
                return {{card_0}, FlushVerdict::FailSingle};
            }
        }
    }
    if (names_pairs(flush_pattern)) {
        if (lone_pairs.empty()) throw std::invalid_argument("flush_pattern names pairs the lead lacks");
        detail::sort_by_value(lone_pairs, detail::ValueDirection::LowFirst, trump_suit, trump_rank);
        const Card card_0 = lone_pairs.front();
        const int min_value = card_value(card_0, trump_suit, trump_rank);
        for (const auto& other : other_players_cards) {
            const auto other_pairs = get_pairs(other, trump_suit, trump_rank);
            // other_pairs includes pairs inside the other player's tractors. The empty test keeps
            // highest_value's 0 for no cards out of the comparison.
            if (!other_pairs.empty() && highest_value(other_pairs, trump_suit, trump_rank) > min_value) {
                return {{card_0, card_0}, FlushVerdict::FailPair};
            }
        }
    }
    // Only the flushes with tractors run this test, not a lone tractor.
    if (names_tractors(flush_pattern)) {
        if (pt.tractors.empty()) {
            throw std::invalid_argument("flush_pattern names tractors the lead lacks");
        }
        std::vector<Group> tractors = pt.tractors;
        // Shortest tractor first, then the one with the lowest top card; front() is the highest
        // card because the pairs of a run fall in value.
        std::stable_sort(tractors.begin(), tractors.end(), [&](const Group& a, const Group& b) {
            if (a.size() != b.size()) return a.size() < b.size();
            return card_value(a.front(), trump_suit, trump_rank) <
                   card_value(b.front(), trump_suit, trump_rank);
        });
        const Group& first = tractors.front();
        const int min_value = card_value(first.front(), trump_suit, trump_rank);
        for (const auto& other : other_players_cards) {
            const auto other_tractors = get_pairs_tractors(other, trump_suit, trump_rank).tractors;
            for (const Group& t : other_tractors) {
                if (card_value(t.front(), trump_suit, trump_rank) > min_value) {
                    std::vector<Card> candidate = first;
                    // A tractor holds one card per pair, so it is appended a second time to give
                    // both copies: K Q becomes K Q K Q.
                    candidate.insert(candidate.end(), first.begin(), first.end());
                    return {std::move(candidate), FlushVerdict::FailTractor};
                }
            }
        }
    }
    return {{lead_cards.begin(), lead_cards.end()}, FlushVerdict::Success};
}

}  // namespace rules_engine
