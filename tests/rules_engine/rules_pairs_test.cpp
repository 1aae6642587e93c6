/*
 * Feeds card lists to get_pairs_tractors and compares both parts of its result, the pairs and the
 * tractors built from them, with a table of expected card texts. The same inputs then go through
 * get_pairs and get_pairs_duplicated, which must agree with that result. A second test reverses an
 * input and expects nothing to change.
 */
#include <gtest/gtest.h>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;
using rules_test::cards;
using rules_test::groups;

namespace {

using rules_test::R7;

struct PairCase {
    const char* input;
    TrumpSuit trump;
    // One card stands for each pair, in the exact order expected back. A pair stays in this list
    // even when a tractor also uses it.
    const char* pairs;
    // Each text is one tractor, again with one card per pair. Runs are cut at three pairs, so Q♦
    // J♦ 10♦ 9♦ gives one tractor of three and leaves 9♦ out, while a fifth pair 8♦ makes a second
    // tractor 9♦ 8♦.
    std::vector<const char*> tractors;
};

}  // namespace

TEST(RulesPairs, PairsAndTractorsTable) {
    const PairCase cases[] = {
        {"", Suit::Spade, "", {}},
        {"A♠ K♠ 3♦", Suit::Spade, "", {}},
        {"9♣ 9♣", Suit::Spade, "9♣", {}},
        {"8♥ 8♥ 6♥ 6♥", Suit::Spade, "8♥ 6♥", {"8♥ 6♥"}},
        {"6♠ 8♠ 6♠ 8♠", Suit::Spade, "8♠ 6♠", {"8♠ 6♠"}},
        {"A♠ 7♥ 7♠ A♠ 7♠ 7♥", Suit::Spade, "7♠ 7♥ A♠", {"7♠ 7♥ A♠"}},
        // Trump-rank pairs of equal value: first met decides who joins 7♠.
        {"7♥ 7♥ 7♣ 7♣ 7♠ 7♠ A♠ A♠", Suit::Spade, "7♠ 7♥ 7♣ A♠", {"7♠ 7♥", "7♣ A♠"}},
        {"7♣ 7♣ 7♥ 7♥ 7♠ 7♠ A♠ A♠", Suit::Spade, "7♠ 7♣ 7♥ A♠", {"7♠ 7♣", "7♥ A♠"}},
        {"Q♦ Q♦ J♦ J♦ 10♦ 10♦ 9♦ 9♦", Suit::Spade, "Q♦ J♦ 10♦ 9♦", {"Q♦ J♦ 10♦"}},
        {"Q♦ Q♦ J♦ J♦ 10♦ 10♦ 9♦ 9♦ 8♦ 8♦", Suit::Spade, "Q♦ J♦ 10♦ 9♦ 8♦", {"Q♦ J♦ 10♦", "9♦ 8♦"}},
        {"K♣ K♣ Q♥ Q♥", Suit::Spade, "Q♥ K♣", {}},
        {"RJ RJ BJ BJ", Suit::Spade, "RJ BJ", {"RJ BJ"}},
        {"RJ RJ BJ BJ", Suit::BJ, "RJ BJ", {"RJ BJ"}},
        {"BJ RJ BJ RJ", std::nullopt, "RJ BJ", {"RJ BJ"}},
        {"7♥ 7♥ 7♣ 7♣", Suit::BJ, "7♥ 7♣", {}},
        {"7♥ 7♥ 7♣ 7♣ BJ BJ", Suit::BJ, "BJ 7♥ 7♣", {"BJ 7♥"}},
        {"7♣ 7♣ 7♥ 7♥ BJ BJ", Suit::BJ, "BJ 7♣ 7♥", {"BJ 7♣"}},
        // A plain ace never joins a seven in a round without trump suit.
        {"A♠ A♠ 7♠ 7♠", Suit::RJ, "7♠ A♠", {}},
        // The trump suit's ace joins the other suits' seven.
        {"A♥ A♥ 7♣ 7♣", Suit::Heart, "7♣ A♥", {"7♣ A♥"}},
        // Three copies still make one pair.
        {"5♦ 5♦ 5♦", Suit::Spade, "5♦", {}},
        // Six consecutive pairs: two tractors of three.
        {"A♣ A♣ K♣ K♣ Q♣ Q♣ J♣ J♣ 10♣ 10♣ 9♣ 9♣", Suit::Heart, "A♣ K♣ Q♣ J♣ 10♣ 9♣",
         {"A♣ K♣ Q♣", "J♣ 10♣ 9♣"}},
        // Seven: three, three and a lone pair.
        {"A♣ A♣ K♣ K♣ Q♣ Q♣ J♣ J♣ 10♣ 10♣ 9♣ 9♣ 8♣ 8♣", Suit::Heart, "A♣ K♣ Q♣ J♣ 10♣ 9♣ 8♣",
         {"A♣ K♣ Q♣", "J♣ 10♣ 9♣"}},
    };
    for (const auto& c : cases) {
        const auto input = cards(c.input);
        const auto pt = get_pairs_tractors(input, c.trump, R7);
        EXPECT_EQ(pt.pairs, cards(c.pairs)) << c.input;
        std::vector<Group> expected;
        for (const char* t : c.tractors) expected.push_back(cards(t));
        EXPECT_EQ(pt.tractors, expected) << c.input;
        EXPECT_EQ(get_pairs(input, c.trump, R7), pt.pairs) << c.input;
        // Both copies must sit side by side in pair order: pairs 8♥ 6♥ come back as 8♥ 8♥ 6♥ 6♥.
        std::vector<Card> dup;
        for (Card p : pt.pairs) dup.insert(dup.end(), {p, p});
        EXPECT_EQ(get_pairs_duplicated(input, c.trump, R7), dup) << c.input;
    }
}

TEST(RulesPairs, OrderOfInputOnlyMattersForEqualTrumpRankPairs) {
    // There is no pair of sevens here, so no equal trump-rank pairs whose order could follow the
    // input. The diamonds 9, 8 and 6 form one run because the 7, as trump rank, has left the suit.
    const auto a = cards("K♠ K♠ 9♦ 9♦ 8♦ 8♦ 3♥ 3♥ BJ BJ 6♦ 6♦");
    auto b = a;
    std::reverse(b.begin(), b.end());
    const auto pa = get_pairs_tractors(a, Suit::Heart, R7);
    const auto pb = get_pairs_tractors(b, Suit::Heart, R7);
    EXPECT_EQ(pa.pairs, pb.pairs);
    EXPECT_EQ(pa.tractors, pb.tractors);
    EXPECT_EQ(pa.tractors, groups({"9♦ 8♦ 6♦"}));
}
