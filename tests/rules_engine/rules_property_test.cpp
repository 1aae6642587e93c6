/*
 * Plays complete random deals through the engine and checks that its answers fit together. Each
 * round deals four hands and a bottom; choose_lead picks a lead, choose_follow turns what
 * find_matching_pattern offers into a play for the other three, and get_winner names the next
 * leader. Played cards leave the hands after each trick, and the points of the bottom and the
 * tricks must add up to the whole pack.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;

namespace {

using rules_test::R7;

// Copies count: two A♠ in the part need two in the whole. std::includes requires sorted ranges,
// and taking both arguments by value leaves the caller's hand order alone.
bool is_sub_multiset(std::vector<Card> part, std::vector<Card> whole) {
    std::sort(part.begin(), part.end());
    std::sort(whole.begin(), whole.end());
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// Erases one copy per played card, so a twin stays in the hand. The function returns void because
// ASSERT_NE needs that; a missing card ends it before end() could reach erase.
void remove_each_once(std::vector<Card>& hand, const std::vector<Card>& played) {
    for (Card c : played) {
        const auto it = std::find(hand.begin(), hand.end(), c);
        ASSERT_NE(it, hand.end());
        hand.erase(it);
    }
}

// Needs a non-empty hand. Rolls 0 to 2 want a tractor or a pair: 0 without a tractor falls through
// to a pair, and without pairs to the single at the end. Roll 3 gives a flush, and the other six
// give a single.
std::vector<Card> choose_lead(const std::vector<Card>& hand, TrumpSuit trump, std::mt19937_64& rng) {
    const auto pt = get_pairs_tractors(hand, trump, R7);
    const auto roll = rng() % 10;
    if (roll == 0 && !pt.tractors.empty()) {
        std::vector<Card> lead;
        // A tractor lists one card per pair, so each card is played twice.
        for (Card c : pt.tractors[rng() % pt.tractors.size()]) lead.insert(lead.end(), {c, c});
        return lead;
    }
    if (roll <= 2 && !pt.pairs.empty()) {
        const Card c = pt.pairs[rng() % pt.pairs.size()];
        return {c, c};
    }
    if (roll == 3) {
        // A flush: a few cards of the logical suit of a random card.
        const Card pick = hand[rng() % hand.size()];
        auto same = get_cards_of_suit(hand, get_card_suit(pick, trump, R7), trump, R7);
        // Wants 2 to 6 cards but takes no more than the suit has, so resize only ever shrinks. The
        // result can also be a single, a pair or a tractor.
        same.resize(std::min<std::size_t>(same.size(), 2 + rng() % 5));
        return same;
    }
    return {hand[rng() % hand.size()]};
}

// Builds a play of the lead's size from the three kinds of answer find_matching_pattern can give:
// complete matching groups to choose from, too few cards of the lead's suit, or enough of them
// without a match. Missing cards are filled from the rest of the hand.
std::vector<Card> choose_follow(const std::vector<Card>& hand, const std::vector<Card>& lead,
                                TrumpSuit trump, std::mt19937_64& rng) {
    const std::size_t k = lead.size();
    const Pattern lead_pattern = detect_pattern(lead, trump, R7);
    const auto m = find_matching_pattern(hand, lead, trump, R7);
    std::vector<Card> play;
    const bool searched = (m.matched_suit == MatchedSuit::Enough || !m.matched_suit) && m.matched_pattern;
    if (searched) {
        // The offered groups are the front of the candidate, k cards each.
        std::size_t groups = 0;
        // Counts how many leading blocks of k cards match. With k = 2 and 7 candidates, blocks
        // start at 0, 2 and 4, and the seventh card is never read as a block.
        while ((groups + 1) * k <= m.candidate.size()) {
            std::vector<Card> g(m.candidate.begin() + static_cast<long>(groups * k),
                                m.candidate.begin() + static_cast<long>((groups + 1) * k));
            if (!is_exact_pattern_match(lead_pattern, lead, g, trump, R7)) break;
            ++groups;
        }
        EXPECT_GE(groups, 1u);
        const std::size_t pick = rng() % groups;
        play.assign(m.candidate.begin() + static_cast<long>(pick * k),
                    m.candidate.begin() + static_cast<long>((pick + 1) * k));
        // What the play confirmation checks: an exact match, cards held, cards on offer.
        EXPECT_TRUE(is_exact_pattern_match(lead_pattern, lead, play, trump, R7))
            << to_log_text(hand) << " / " << to_log_text(lead);
        EXPECT_TRUE(is_sub_multiset(play, hand)) << to_log_text(hand) << " / " << to_log_text(lead);
        for (Card c : play) {
            EXPECT_NE(std::find(m.candidate.begin(), m.candidate.end(), c), m.candidate.end());
        }
    } else if (m.matched_suit == MatchedSuit::Shorter) {
        // In this case matched_pattern is a count: that many cards at the end of the candidate
        // belong to the lead's suit, and all of them must be played.
        play.assign(m.candidate.end() - m.matched_pattern, m.candidate.end());
        EXPECT_EQ(get_cards_of_suit(play, get_card_suit(lead[0], trump, R7), trump, R7).size(),
                  static_cast<std::size_t>(m.matched_pattern));
    } else if (m.matched_suit == MatchedSuit::Enough) {
        // The candidate must hold nothing but the lead's suit, so its first k cards are a legal
        // follow.
        for (Card c : m.candidate) {
            EXPECT_EQ(get_card_suit(c, trump, R7), get_card_suit(lead[0], trump, R7));
        }
        play.assign(m.candidate.begin(), m.candidate.begin() + static_cast<long>(k));
    }
    // Fill up from the rest of the hand.
    std::vector<Card> rest = hand;
    // Chosen cards leave the copy first, so the fill cannot use the same physical card twice.
    remove_each_once(rest, play);
    for (std::size_t i = 0; play.size() < k && i < rest.size(); ++i) play.push_back(rest[i]);
    return play;
}

}  // namespace

TEST(RulesProperty, RandomDealsKeepTheInvariants) {
    // A fixed seed makes the generator give the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937_64 rng(77);
    const TrumpSuit trumps[] = {Suit::Spade, Suit::Heart, Suit::Club, Suit::Diamond, Suit::BJ, Suit::RJ};
    int tricks_played = 0;
    for (int round = 0; round < 120; ++round) {
        auto deck = create_deck();
        ASSERT_EQ(deck.size(), 108u);
        std::int64_t pack_points = 0;
        for (Card c : deck) pack_points += point_value(c);
        ASSERT_EQ(pack_points, 200);
        std::shuffle(deck.begin(), deck.end(), rng);
        const TrumpSuit trump = trumps[round % 6];
        std::array<std::vector<Card>, 4> hands;
        for (int p = 0; p < 4; ++p) {
            // Four hands of 25 use cards 0 to 99, which leaves the last 8 for the bottom.
            hands[static_cast<std::size_t>(p)] = rules_test::sorted_hand(
                std::vector<Card>(deck.begin() + p * 25, deck.begin() + (p + 1) * 25), trump);
        }
        const std::vector<Card> bottom(deck.begin() + 100, deck.end());
        // The bottom is scored as a trick with a single entry. Without its points the total below
        // could fall short of 200.
        std::int64_t points = calculate_score(Trick{{0, bottom}});
        int leader = static_cast<int>(rng() % 4);
        // Every player gives as many cards as the lead in each trick, so the hands run out
        // together and checking one is enough.
        while (!hands[0].empty()) {
            Trick trick;
            const auto lead = choose_lead(hands[static_cast<std::size_t>(leader)], trump, rng);
            ASSERT_TRUE(is_valid_lead(lead, trump, R7));
            trick.push_back({leader, lead});
            for (int i = 1; i < 4; ++i) {
                const int p = (leader + i) % 4;
                auto play = choose_follow(hands[static_cast<std::size_t>(p)], lead, trump, rng);
                ASSERT_EQ(play.size(), lead.size());
                trick.push_back({p, play});
            }
            for (const auto& e : trick) remove_each_once(hands[static_cast<std::size_t>(e.player)], e.cards);
            const int winner = get_winner(trick, trump, R7);
            ASSERT_TRUE(winner >= 0 && winner < 4);
            // The winner is a player of the trick; a winner other than the leader matched the lead.
            if (winner != leader) {
                const auto& e = *std::find_if(trick.begin(), trick.end(),
                                              [&](const TrickEntry& t) { return t.player == winner; });
                EXPECT_TRUE(is_exact_pattern_match(detect_pattern(lead, trump, R7), lead, e.cards, trump, R7));
            }
            points += calculate_score(trick);
            leader = winner;
            ++tricks_played;
        }
        for (const auto& h : hands) EXPECT_TRUE(h.empty());
        EXPECT_EQ(points, 200);
    }
    // Guards against a loop that passes because hardly anything was played. With 120 rounds of at
    // most 25 tricks, 3000 is the ceiling.
    EXPECT_GT(tricks_played, 1000);
}
