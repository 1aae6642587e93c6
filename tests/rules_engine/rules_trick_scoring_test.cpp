/*
 * Checks get_winner and the score functions in two ways. A random test shapes a lead and three
 * answers out of one shuffled hand and compares get_winner with winner_by_the_rule, which uses the
 * library's pattern detection and matching but ranks the plays itself. Tables of written cases
 * then pin single outcomes, among them the inputs that must throw. The trump rank is R7 wherever a
 * winner is asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;
using rules_test::cards;

namespace {

using rules_test::R7;

// Seats the plays in turn from first_player and wraps after seat 3, so a first_player of 2 gives
// seats 2, 3, 0, 1.
Trick trick(std::initializer_list<const char*> plays, int first_player = 0) {
    Trick t;
    int p = first_player;
    for (const char* play : plays) {
        t.push_back({p, cards(play)});
        p = (p + 1) % 4;
    }
    return t;
}

// The winner by the rule itself: the highest play value among the lead and the
// answers that match it exactly, the first of equal values keeping the trick.
int winner_by_the_rule(const Trick& t, TrumpSuit trump) {
    const Pattern lead_pattern = detect_pattern(t[0].cards, trump, R7);
    const auto play_value = [&](const std::vector<Card>& play) {
        std::vector<Card> counted = play;
        // A flush counts by one kind of part, chosen by the lead's pattern: its tractors, else its
        // pairs, else its single cards. A♠ Q♠ Q♠ is therefore worth Q♠, not the ace.
        if (is_flush(lead_pattern)) {
            const PairsTractors pt = get_pairs_tractors(play, trump, R7);
            if (names_tractor(lead_pattern)) {
                counted.clear();
                for (const Group& g : pt.tractors) counted.insert(counted.end(), g.begin(), g.end());
            } else if (names_pairs(lead_pattern)) {
                counted = pt.pairs;
            }
        }
        // A play with nothing to count is worth 0, and the strict comparison below then keeps it
        // from winning.
        int best = 0;
        for (Card c : counted) best = std::max(best, card_value(c, trump, R7));
        return best;
    };
    int winner = t[0].player;
    int best = play_value(t[0].cards);
    for (std::size_t i = 1; i < t.size(); ++i) {
        // An empty entry is skipped before the matcher sees it. A play that does not match the
        // lead exactly cannot win, however high its cards are.
        if (t[i].cards.empty() || !is_exact_pattern_match(lead_pattern, t[0].cards, t[i].cards, trump, R7))
            continue;
        if (const int v = play_value(t[i].cards); v > best) {
            best = v;
            winner = t[i].player;
        }
    }
    return winner;
}

}  // namespace

// Random tricks from three packs (so three equal cards occur): singles, pairs,
// three of a kind, tractors and flushes, answered by plays of the led suit,
// of trumps and of anything.
TEST(RulesTrickScoring, WinnerEqualsTheRuleOnRandomTricks) {
    std::mt19937_64 rng(77);
    // round % 4 walks through these, so each trump choice gets 1000 of the 4000 rounds.
    const TrumpSuit trumps[] = {Suit::Heart, Suit::Spade, Suit::BJ, std::nullopt};
    std::vector<Card> pack = create_deck(3);
    int led_by_shape[4] = {};
    for (int round = 0; round < 4000; ++round) {
        const TrumpSuit trump = trumps[round % 4];
        std::shuffle(pack.begin(), pack.end(), rng);
        // Lead and answers are all drawn from these 40 cards and nothing is removed after a play,
        // so the same card can turn up in several plays of one trick.
        std::vector<Card> hand(pack.begin(), pack.begin() + 40);
        // Takes its source by value, so the shuffle leaves the caller's cards in order. It returns
        // fewer than n cards when the source is short, and none from an empty one.
        const auto pick_of = [&](std::vector<Card> from, std::size_t n) {
            std::shuffle(from.begin(), from.end(), rng);
            from.resize(std::min(n, from.size()));
            return from;
        };
        // One of four shapes by chance: a single, two or three equal cards, a tractor, or n loose
        // cards. Without a pair or tractor to use it falls back to one or two loose cards, so the
        // size can differ from n.
        const auto shaped = [&](const std::vector<Card>& from, std::size_t n) {
            // Equal cards side by side, as a seat plays them.
            std::vector<Card> play;
            const auto pt = get_pairs_tractors(from, trump, R7);
            switch (rng() % 4) {
                case 0: return pick_of(from, 1);
                case 1:
                    if (!pt.pairs.empty()) {
                        const Card c = pt.pairs[rng() % pt.pairs.size()];
                        // One time in five three copies are asked for; the next line goes back to
                        // two when the source holds fewer than three.
                        play.assign(rng() % 5 == 0 ? 3 : 2, c);
                        if (std::count(from.begin(), from.end(), c) < static_cast<long>(play.size())) play.pop_back();
                        return play;
                    }
                    return pick_of(from, 1);
                case 2:
                    if (!pt.tractors.empty()) {
                        // Each card of the group is laid twice, so a group of K and Q is played as
                        // K K Q Q.
                        for (Card c : pt.tractors[rng() % pt.tractors.size()]) play.insert(play.end(), {c, c});
                        return play;
                    }
                    return pick_of(from, 2);
                default: return pick_of(from, n);
            }
        };
        // Leading the suit of the hand's first card guarantees at least one card to lead, which
        // get_winner needs: it throws on an empty lead.
        const LogicalSuit suit = get_card_suit(hand[0], trump, R7);
        const std::vector<Card> led_suit = get_cards_of_suit(hand, suit, trump, R7);
        const std::vector<Card> lead = shaped(led_suit, 2 + rng() % 5);
        // Leads of 1, 2 and 3 cards have a slot each, and longer ones share the last: six cards
        // give min(6, 4) - 1 = 3.
        ++led_by_shape[std::min<std::size_t>(lead.size(), 4) - 1];
        Trick t{{0, lead}};
        const std::vector<Card> trump_cards = get_cards_of_suit(hand, LogicalSuit::Trump, trump, R7);
        for (int p = 1; p < 4; ++p) {
            const auto roll = rng() % 4;
            std::vector<Card> from = roll == 0 ? led_suit : roll == 1 ? trump_cards : hand;
            std::vector<Card> play = roll == 3 ? pick_of(from, lead.size()) : shaped(from, lead.size());
            // Two times in three a short play is filled up to the lead's size. The rest stay
            // short, and a shaped play may be too long, such as a pair on a single, so plays of
            // the wrong size are tried as well.
            if (rng() % 3 != 0 && play.size() < lead.size()) {
                const auto more = pick_of(hand, lead.size() - play.size());
                play.insert(play.end(), more.begin(), more.end());
            }
            t.push_back({p, play});
        }
        ASSERT_EQ(get_winner(t, trump, R7), winner_by_the_rule(t, trump)) << to_log_text(t);
    }
    // Guards the test itself: if leads of some size became rare, the comparison above would pass
    // without having tried them.
    for (int n : led_by_shape) EXPECT_GT(n, 150);
}

TEST(RulesTrickScoring, WinnerTable) {
    struct Case {
        std::vector<const char*> plays;  // players 1, 2, 3, 0
        TrumpSuit trump;
        int winner;
    };
    const Case cases[] = {
        {{"2♠"}, Suit::Heart, 1},
        {{"K♠", "A♣"}, Suit::Diamond, 1},              // another plain suit never wins
        {{"K♠", "A♠", "3♥"}, Suit::Heart, 3},          // trump over plain
        {{"K♠", "3♥", "5♥", "2♠"}, Suit::Heart, 3},    // higher trump over trump
        {{"K♠", "3♥", "3♥"}, Suit::Heart, 2},          // equal copy: the first keeps it
        {{"K♠", "7♣", "7♦"}, Suit::Heart, 2},          // equal trump-rank values
        {{"K♠", "7♣", "7♥"}, Suit::Heart, 3},
        {{"9♠ 9♠", "3♥ 4♥"}, Suit::Heart, 1},          // two different trumps are no pair
        {{"9♠ 9♠", "3♥ 3♥", "A♠ A♠"}, Suit::Heart, 2},
        {{"A♠ Q♠ Q♠", "K♠ K♠ 2♠"}, Suit::Heart, 2},    // flush value: the pair, not the ace
        {{"A♠ Q♠ Q♠", "K♠ 3♠ 2♠"}, Suit::Heart, 1},    // not accepted
        // Tractor flush: only the tractors count; extra pairs and singles never do.
        {{"9♠ 9♠ 8♠ 8♠ A♠", "J♠ J♠ 10♠ 10♠ 2♠"}, Suit::Heart, 2},
        {{"J♠ J♠ 10♠ 10♠ A♠", "9♠ 9♠ 8♠ 8♠ K♠"}, Suit::Heart, 1},
        {{"5♠ 5♠ 4♠ 4♠", "", "6♥ 6♥ 5♥ 5♥"}, Suit::Heart, 3},  // an empty entry is skipped
        {{"RJ", "BJ"}, Suit::BJ, 1},
        {{"A♦", "7♠"}, Suit::RJ, 2},
    };
    for (const auto& c : cases) {
        Trick t;
        // Starting at player 1 keeps player numbers apart from positions in the trick, so a
        // returned position would show up as a wrong winner.
        int p = 1;
        for (const char* play : c.plays) {
            t.push_back({p, cards(play)});
            p = (p + 1) % 4;
        }
        EXPECT_EQ(get_winner(t, c.trump, R7), c.winner) << c.plays[0] << " / " << c.plays.size();
    }
    EXPECT_THROW(get_winner(Trick{}, Suit::Heart, R7), std::invalid_argument);
    EXPECT_THROW(get_winner(Trick{{0, {}}, {1, cards("A♠")}}, Suit::Heart, R7), std::invalid_argument);
}

TEST(RulesTrickScoring, Scores) {
    // K and 10 give 10 points each and 5 gives 5, so this is 10 + 10 + 5 = 25; the 7 adds nothing.
    EXPECT_EQ(calculate_score(trick({"K♠", "10♥", "5♦", "7♣"})), 25);
    EXPECT_EQ(calculate_score(Trick{}), 0);
    EXPECT_EQ(calculate_score(Trick{{0, cards("5♠ 5♠ K♦ 10♣ 2♥ BJ RJ A♠")}}), 30);
    // The second number is doubled as often as the third says and added to the first: 60 + 15 × 4
    // = 120.
    EXPECT_EQ(calculate_total_score(60, 15, 2), 120);
    EXPECT_EQ(calculate_total_score(60, 0, 25), 60);
    EXPECT_EQ(calculate_total_score(60, 20, 1), 100);
    EXPECT_EQ(calculate_total_score(60, 20, 0), 80);
    // 80 × 2^25 is 2684354560, above the largest signed 32-bit value, so the expected value is
    // shifted as a 64-bit number too.
    EXPECT_EQ(calculate_total_score(0, 80, 25), std::int64_t{80} << 25);  // beyond 32 bits
    EXPECT_THROW(calculate_total_score(0, 80, -1), std::invalid_argument);
    // 80 × 2^63 no longer fits in 64 bits, and this must be reported instead of wrapping round.
    EXPECT_THROW(calculate_total_score(0, 80, 63), std::overflow_error);
}
