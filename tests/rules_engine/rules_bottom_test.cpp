#include <gtest/gtest.h>

#include <algorithm>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;
using rules_test::cards;
using rules_test::sorted_hand;

namespace {

using rules_test::R7;

std::vector<Card> sorted_copy(std::vector<Card> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// new hand + discarded is the hand, as multisets.
void expect_same_cards(const BottomResult& r, std::vector<Card> hand) {
    auto all = r.hand;
    all.insert(all.end(), r.discarded.begin(), r.discarded.end());
    EXPECT_EQ(sorted_copy(all), sorted_copy(hand));
}

}  // namespace

TEST(RulesBottom, Pickup) {
    auto deck = create_deck();
    seed_random(7);
    random_shuffle(deck);
    const std::vector<Card> hand(deck.begin(), deck.begin() + 25);
    const std::vector<Card> bottom(deck.begin() + 100, deck.end());
    const auto before = hand;
    const auto r = pickup_bottom(hand, bottom, Suit::Heart, R7);
    EXPECT_EQ(hand, before);
    EXPECT_TRUE(r.discarded.empty());
    ASSERT_EQ(r.hand.size(), 33u);
    std::vector<Card> joined = hand;
    joined.insert(joined.end(), bottom.begin(), bottom.end());
    EXPECT_EQ(r.hand, sorted_hand(joined, Suit::Heart));
    EXPECT_TRUE(pickup_bottom(cards("RJ"), cards("BJ")).hand == cards("RJ BJ"));
    EXPECT_THROW(pickup_bottom(cards("A♠"), cards("BJ")), std::invalid_argument);
}

TEST(RulesBottom, BurialScoresAndProtectedCards) {
    // ♥ trump: ten protected trumps, then the candidates A♥ 3♥ 10♠ 10♠ 9♠ 9♠ K♣ 4♣ 4♣.
    const auto hand = sorted_hand(cards("RJ RJ BJ BJ 7♥ 7♥ 7♠ 7♠ 7♣ 7♣ A♥ 3♥ 10♠ 10♠ 9♠ 9♠ K♣ 4♣ 4♣"),
                                  Suit::Heart);
    const auto r = discard_bottom(hand, Suit::Heart, R7);
    EXPECT_EQ(r.discarded, cards("3♥ 4♣ 4♣ K♣ 9♠ 9♠ 10♠ 10♠"));
    EXPECT_EQ(r.hand, cards("RJ RJ BJ BJ 7♥ 7♥ 7♠ 7♠ 7♣ 7♣ A♥"));

    // A low card among the first ten stays, a higher candidate goes.
    const auto low_first = cards("A♠ A♠ K♠ Q♠ J♠ 9♠ 8♠ 6♠ 5♠ 2♠ A♣ K♣ Q♣ J♣ 10♣ 9♣ 8♣ 6♣ 5♣ 4♣");
    const auto r2 = discard_bottom(low_first, Suit::Heart, R7);
    EXPECT_EQ(r2.discarded, cards("4♣ 5♣ 6♣ 8♣ 9♣ 10♣ J♣ Q♣"));
    EXPECT_TRUE(std::find(r2.hand.begin(), r2.hand.end(), rules_test::card("2♠")) != r2.hand.end());
    expect_same_cards(r2, low_first);

    // Equal scores keep hand order: 8♥ before 8♣ (♠ trump). Fewer than 18 cards: all candidates go.
    const auto ties = sorted_hand(cards("RJ BJ 7♠ 7♥ A♠ K♠ Q♠ J♠ 10♠ 9♠ 8♥ 8♣"), Suit::Spade);
    const auto r3 = discard_bottom(ties, Suit::Spade, R7);
    EXPECT_EQ(r3.discarded, cards("8♥ 8♣"));
    EXPECT_EQ(r3.hand.size(), 10u);
}

TEST(RulesBottom, CalledCardRule) {
    // ♥ trump and called suit; 33 cards, hand order.
    struct Case {
        const char* hand;
        const char* discarded;
    };
    const Case cases[] = {
        // No heart besides the sevens: seven lowest candidates and one 7♥.
        {"RJ RJ BJ BJ 7♥ 7♥ 7♠ 7♠ 7♣ 7♣ 7♦ 7♦ A♠ A♠ K♠ K♠ Q♠ J♠ 10♠ 9♠ 8♠ 6♠ 5♠ A♣ K♣ Q♣ J♣ 10♣ 9♣ 8♣ 6♣ 5♣ 4♣",
         "4♣ 5♠ 5♣ 6♠ 6♣ 8♠ 8♣ 7♥"},
        // Four heart pairs among nine hearts: three pairs and one card of the fourth.
        {"RJ BJ 7♥ 7♥ 7♠ A♥ A♥ K♥ K♥ Q♥ Q♥ 9♥ 9♥ 3♥ A♠ K♠ Q♠ J♠ 10♠ 9♠ 8♠ 6♠ 5♠ A♣ K♣ Q♣ J♣ 10♣ 9♣ 8♣ 6♣ 5♣ 4♣",
         "A♥ A♥ K♥ K♥ Q♥ Q♥ 9♥ 7♥"},
        // Five hearts: all of them, the two lowest other candidates and the called card.
        {"RJ BJ 7♥ 7♥ 7♠ A♥ K♥ Q♥ 9♥ 3♥ A♠ K♠ Q♠ J♠ 10♠ 9♠ 8♠ 6♠ 5♠ A♣ K♣ Q♣ J♣ 10♣ 9♣ 8♣ 6♣ 5♣ 4♣ A♦ K♦ Q♦ J♦",
         "A♥ K♥ Q♥ 9♥ 3♥ 4♣ 5♠ 7♥"},
        // Seven hearts with one pair: the pair, then the highest singles.
        {"RJ BJ 7♥ 7♥ 7♠ A♥ K♥ Q♥ Q♥ 9♥ 4♥ 3♥ A♠ K♠ Q♠ J♠ 10♠ 9♠ 8♠ 6♠ 5♠ A♣ K♣ Q♣ J♣ 10♣ 9♣ 8♣ 6♣ 5♣ 4♣ A♦ K♦",
         "Q♥ Q♥ A♥ K♥ 9♥ 4♥ 3♥ 7♥"},
    };
    for (const auto& c : cases) {
        const auto hand = sorted_hand(cards(c.hand), Suit::Heart);
        ASSERT_EQ(hand.size(), 33u) << c.hand;
        const auto r = discard_bottom(hand, Suit::Heart, R7, true, Suit::Heart);
        EXPECT_EQ(r.discarded, cards(c.discarded)) << c.hand;
        EXPECT_EQ(r.hand.size(), 25u);
        EXPECT_EQ(std::count(r.hand.begin(), r.hand.end(), rules_test::card("7♥")), 1);
        EXPECT_EQ(r.hand, sorted_hand(r.hand, Suit::Heart));
        expect_same_cards(r, hand);
    }
    try {
        discard_bottom(cards("A♠"), Suit::Heart, R7, true);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "called_suit must be provided when is_baguo is True");
    }
    // Misuse: the called card is not held.
    EXPECT_THROW(discard_bottom(cards("A♠ K♠"), Suit::Heart, R7, true, Suit::Heart), std::invalid_argument);
}
