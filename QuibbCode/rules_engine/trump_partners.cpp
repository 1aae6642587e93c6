/*
 * Picks the trump suit, splits the seats into defenders and attackers, and decides which
 * anti-calls a seat may make. The trump choice takes the first hand holding a LEAD_RANK card and
 * rates its suits by length, drawing from the shared random generator only when no hand has one.
 * The team split writes partner lists straight into the seats it is given, while the other
 * functions only read their input.
 */
#include "rules_engine/trump_partners.h"

#include <algorithm>

#include "rules_engine/rules_internal.h"
#include "rules_engine/shared_random.h"

namespace rules_engine {

// Counts a suit only if the hand holds its trump-rank card; other suits stay at 0. With trump-rank
// cards in two suits, one having 4 cards and the other 2, the 4-card suit wins. With no such card
// the result is SUITS[0].
Suit evaluate_hand_strength(std::span<const Card> hand, Rank trump_rank) {
    std::array<int, 4> suit_counts{};
    for (Card c : hand) {
        detail::check_card(c);
        // Skipping jokers keeps the suit index inside the four counters even if trump_rank is
        // itself a joker rank.
        if (c.rank != trump_rank || c.rank == Rank::BJ || c.rank == Rank::RJ) continue;
        // A second copy of the same trump-rank card writes the same count again, so duplicates do
        // no harm.
        suit_counts[static_cast<std::size_t>(c.suit)] = static_cast<int>(
            std::count_if(hand.begin(), hand.end(), [&](Card o) {
                return o.suit == c.suit && o.rank != Rank::BJ && o.rank != Rank::RJ;
            }));
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < suit_counts.size(); ++i) {
        // The strict comparison leaves a tie with the earlier suit.
        if (suit_counts[i] > suit_counts[best]) best = i;
    }
    return SUITS[best];
}

TrumpChoice choose_trump(std::span<const std::vector<Card>> bots_hands) {
    for (std::size_t i = 0; i < bots_hands.size(); ++i) {
        const auto& hand = bots_hands[i];
        if (std::any_of(hand.begin(), hand.end(), [](Card c) { return c.rank == LEAD_RANK; })) {
            // Hands are not compared: the first seat with a LEAD_RANK card decides.
            return {static_cast<int>(i), evaluate_hand_strength(hand, LEAD_RANK), LEAD_RANK};
        }
    }
    return {0, SUITS[random_index(SUITS.size())], LEAD_RANK};
}

Teams find_partners(std::span<SeatPlayer* const> bots, Card called_card) {
    for (const SeatPlayer* bot : bots) {
        // All seats are checked before any is written, so a throw leaves every partner_id as it
        // was.
        if (!bot) throw std::invalid_argument("find_partners: a seat is missing");
    }
    Teams teams;
    std::vector<SeatPlayer*> defenders;
    for (SeatPlayer* bot : bots) {
        if (std::find(bot->hand.begin(), bot->hand.end(), called_card) != bot->hand.end()) {
            teams.defense_team.push_back(bot->player_id);
            defenders.push_back(bot);
            // At most two seats defend. One seat holding both copies counts once and becomes its
            // own partner below.
            if (defenders.size() == 2) break;
        }
    }
    const auto defends = [&](int id) {
        return std::find(teams.defense_team.begin(), teams.defense_team.end(), id) !=
               teams.defense_team.end();
    };
    for (const SeatPlayer* bot : bots) {
        if (!defends(bot->player_id)) teams.attack_team.push_back(bot->player_id);
    }
    for (SeatPlayer* bot : bots) {
        if (defends(bot->player_id)) continue;
        bot->partner_id.clear();
        for (int id : teams.attack_team) {
            if (id != bot->player_id) bot->partner_id.push_back(id);
        }
    }
    if (defenders.size() == 1) {
        defenders[0]->partner_id = {defenders[0]->player_id};
    } else if (defenders.size() == 2) {
        defenders[0]->partner_id = {defenders[1]->player_id};
        defenders[1]->partner_id = {defenders[0]->player_id};
    }
    return teams;
}

AntiCall check_anti_call(std::span<const Suit> anti_suits, std::span<const Card> hand,
                         std::optional<Suit> anti_called_trump, bool is_user) {
    std::vector<Suit> ordered(anti_suits.begin(), anti_suits.end());
    for (Suit s : ordered) anti_call_suit_value(s);  // rejects anything that is no key
    if (ordered.size() >= 2) {
        std::stable_sort(ordered.begin(), ordered.end(), [](Suit a, Suit b) {
            return anti_call_suit_value(a) < anti_call_suit_value(b);
        });
    }
    AntiCall out;
    if (ordered.empty()) return out;
    // The call in force is looked up only when an entry is compared with it,
    // so an unknown call fails only then.
    const int current = anti_called_trump ? anti_call_suit_value(*anti_called_trump) : 0;
    for (Suit suit : ordered) {
        // Only entries strictly above the call in force count; without a call the bar is 0.
        if (anti_call_suit_value(suit) <= current) continue;
        if (is_user) {
            out.able_anti_call = true;
            out.anti_call_suits.push_back(suit);
            continue;
        }
        const bool joker = suit == Suit::BJ || suit == Suit::RJ;
        // A joker anti-call leads to a round without trump suit: jokers and sevens.
        const TrumpSuit potential_suit = joker ? TrumpSuit{} : TrumpSuit{suit};
        const auto potential_trump_cards =
            get_cards_of_suit(hand, LogicalSuit::Trump, potential_suit, LEAD_RANK);
        const std::size_t n = potential_trump_cards.size();
        // A computer seat anti-calls with more than 3 trumps for a joker call, more than 6 else.
        constexpr std::size_t JOKER_CALL_TRUMPS = 3;
        constexpr std::size_t SUIT_CALL_TRUMPS = 6;
        // A joker call passes with 4 trumps, a suit call needs 7.
        if ((joker && n > JOKER_CALL_TRUMPS) || n > SUIT_CALL_TRUMPS) {
            out.able_anti_call = true;
            out.anti_call_suits.push_back(suit);
            // The list is sorted upwards, so a computer seat stops at the lowest call it can
            // support, while a user gets every higher one.
            break;
        }
    }
    return out;
}

}  // namespace rules_engine
