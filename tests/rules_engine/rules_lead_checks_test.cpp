#include <gtest/gtest.h>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"
#include "support_log.h"

using namespace rules_engine;
using rules_test::cards;

namespace {

using rules_test::R7;

// Leader 0 leads spades, ♥ trump; `other` is player 2's hand, 1 and 3 hold no spade.
FlushLeadResult check(const char* lead, const char* other) {
    const auto lead_cards = cards(lead);
    const std::vector<std::vector<Card>> hands{cards("A♠ A♠ K♠"), cards("2♦ 3♣"), cards(other),
                                               cards("4♥ 5♦")};
    return is_valid_flush_lead(detect_pattern(lead_cards, Suit::Heart, R7), lead_cards, 0, hands,
                               Suit::Heart, R7);
}

}  // namespace

TEST(RulesLeadChecks, ValidLead) {
    EXPECT_FALSE(is_valid_lead({}, Suit::Heart, R7));
    EXPECT_FALSE(is_valid_lead(cards("A♠ 3♥"), Suit::Heart, R7));
    for (const char* ok : {"A♠", "A♠ A♠", "A♠ A♠ K♠ K♠", "A♠ K♠", "A♠ A♠ 9♠ 9♠", "7♣ 3♥ BJ"}) {
        EXPECT_TRUE(is_valid_lead(cards(ok), Suit::Heart, R7)) << ok;
    }
}

TEST(RulesLeadChecks, FlushChecksTable) {
    struct Case {
        const char* lead;
        const char* other;
        const char* verdict;
        const char* candidate;  // nullptr: the lead itself
    };
    const Case cases[] = {
        {"A♠ 5♠", "K♠ 2♦", "fail_single", "5♠"},
        {"9♠ 9♠ 5♠", "Q♠ Q♠", "fail_single", "5♠"},
        {"A♠ A♠ 9♠ 9♠", "10♠ 10♠", "fail_pair", "9♠ 9♠"},
        {"A♠ A♠ 9♠ 9♠", "K♠ 10♠", "success", nullptr},
        {"A♠ A♠ 8♠ 8♠ 6♠ 6♠ 5♠ 5♠", "10♠ 10♠ 9♠ 9♠", "fail_tractor", "8♠ 6♠ 5♠ 8♠ 6♠ 5♠"},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ 9♠ 9♠ 8♠ 8♠", "J♠ J♠ 10♠ 10♠", "fail_tractor", "9♠ 8♠ 9♠ 8♠"},
        // Pairs inside tractors take no part in the pairs test.
        {"A♠ A♠ K♠ K♠ 9♠ 9♠", "Q♠ Q♠", "fail_pair", "9♠ 9♠"},
        {"A♠ A♠ K♠ K♠ 9♠ 9♠", "8♠ 8♠ 6♠ 6♠", "success", nullptr},
        // Equal values never beat.
        {"A♠ 5♠", "5♠", "success", nullptr},
        // A trump in another hand is no spade.
        {"A♠ 5♠", "K♥ 7♠", "success", nullptr},
    };
    for (const auto& c : cases) {
        const auto result = check(c.lead, c.other);
        EXPECT_EQ(text(result.message), c.verdict) << c.lead;
        EXPECT_EQ(result.candidate, cards(c.candidate ? c.candidate : c.lead)) << c.lead;
    }
}

TEST(RulesLeadChecks, TrumpFlushAgainstAllTrumpsAndTheDebugLine) {
    rules_test::LogCapture log;
    const auto lead = cards("A♥ 5♥");
    const std::vector<std::vector<Card>> hands{cards("K♠"), cards("7♣ 2♦"), lead, cards("BJ 3♥")};
    const auto result = is_valid_flush_lead(Pattern::FlushSinglesOnly, lead, 2, hands, Suit::Heart, R7);
    EXPECT_EQ(result.message, FlushVerdict::FailSingle);
    EXPECT_EQ(result.candidate, cards("5♥"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "D | tessaro | Other players' cards of the same suit: [[('7', '♣')], [('BJ', 'BJ'), ('3', '♥')]]");
}

TEST(RulesLeadChecks, MisuseThrows) {
    const std::vector<std::vector<Card>> hands(4);
    EXPECT_THROW(is_valid_flush_lead(Pattern::FlushSinglesOnly, {}, 0, hands, Suit::Heart, R7),
                 std::invalid_argument);
    // A pattern naming singles for a lead without singles.
    EXPECT_THROW(is_valid_flush_lead(Pattern::FlushSinglesPairs, cards("A♠ A♠ 9♠ 9♠"), 0, hands,
                                     Suit::Heart, R7),
                 std::invalid_argument);
    const std::vector<std::vector<Card>> three(3);
    EXPECT_THROW(is_valid_flush_lead(Pattern::FlushSinglesOnly, cards("A♠ 9♠"), 0, three,
                                     Suit::Heart, R7),
                 std::invalid_argument);
}

// Which tests run follows from the text of flush_pattern: "singles", "pairs",
// "tractors". The text "tractor" contains no "tractors", so a pattern of one
// tractor runs no test at all, even against a higher tractor elsewhere.
TEST(RulesLeadChecks, TestsRunByThePatternText) {
    const auto lead = cards("5♠ 5♠ 4♠ 4♠");
    const std::vector<std::vector<Card>> hands{lead, cards("A♠ A♠ K♠ K♠"), {}, cards("Q♠")};
    const auto tractor = is_valid_flush_lead(Pattern::Tractor, lead, 0, hands, Suit::Heart, R7);
    EXPECT_EQ(tractor.message, FlushVerdict::Success);
    EXPECT_EQ(tractor.candidate, lead);
    // "pairs" names pairs: the pairs test runs.
    const auto pair = cards("5♠ 5♠");
    const auto pairs = is_valid_flush_lead(Pattern::Pairs, pair, 0, hands, Suit::Heart, R7);
    EXPECT_EQ(pairs.message, FlushVerdict::FailPair);
    EXPECT_EQ(pairs.candidate, pair);
    // "single" names no singles.
    const auto single = cards("5♠");
    EXPECT_EQ(is_valid_flush_lead(Pattern::Single, single, 0, hands, Suit::Heart, R7).message,
              FlushVerdict::Success);
    // A flush kind naming tractors runs the tractors test.
    const auto flush = cards("5♠ 5♠ 4♠ 4♠ 2♠ 2♠");  // a tractor and a lone pair
    ASSERT_EQ(detect_pattern(flush, Suit::Heart, R7), Pattern::FlushPairsTractors);
    const std::vector<std::vector<Card>> no_pairs{flush, cards("A♠ K♠ Q♠"), {}, cards("9♠ 8♠ 6♠")};
    const std::vector<std::vector<Card>> higher{flush, cards("A♠ A♠ K♠ K♠"), {}, {}};
    EXPECT_EQ(is_valid_flush_lead(Pattern::FlushPairsTractors, flush, 0, no_pairs, Suit::Heart, R7).message,
              FlushVerdict::Success);
    // A♠ A♠ beats the lone pair 2♠ 2♠ first.
    EXPECT_EQ(is_valid_flush_lead(Pattern::FlushPairsTractors, flush, 0, higher, Suit::Heart, R7).message,
              FlushVerdict::FailPair);
    const auto tractors_only = cards("5♠ 5♠ 4♠ 4♠ 10♠ 10♠ 9♠ 9♠");
    ASSERT_EQ(detect_pattern(tractors_only, Suit::Heart, R7), Pattern::FlushTractorsOnly);
    const auto r = is_valid_flush_lead(Pattern::FlushTractorsOnly, tractors_only, 0,
                                       std::vector<std::vector<Card>>{tractors_only, cards("A♠ A♠ K♠ K♠"), {}, {}},
                                       Suit::Heart, R7);
    EXPECT_EQ(r.message, FlushVerdict::FailTractor);
    EXPECT_EQ(r.candidate, cards("5♠ 4♠ 5♠ 4♠"));
}
