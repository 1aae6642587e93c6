/*
 * Pins down how a set of cards is classified and how a follow is matched against a lead. The first
 * tests fix the pattern texts and the classification made by detect_pattern. The next covers
 * cutting tractor groups into wanted lengths, and the last feeds detected lead patterns into
 * is_exact_pattern_match to see which responses have the same shape.
 */
#include <gtest/gtest.h>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;
using rules_test::cards;
using rules_test::groups;

namespace {

using rules_test::R7;

}  // namespace

TEST(RulesPatterns, TextsAndTextTests) {
    // The position in this array is the numeric value of the Pattern, because the loop casts the
    // index. Reordering the enumerators or adding one in the middle means changing this list too.
    const char* texts[] = {"invalid",
                           "single",
                           "pairs",
                           "tractor",
                           "junk",
                           "flush_singles_only",
                           "flush_singles_pairs",
                           "flush_singles_tractors",
                           "flush_singles_pairs_tractors",
                           "flush_pairs_only",
                           "flush_pairs_tractors",
                           "flush_tractors_only"};
    for (int i = 0; i < 12; ++i) {
        const auto p = static_cast<Pattern>(i);
        const std::string t = texts[i];
        EXPECT_EQ(text(p), t);
        EXPECT_EQ(pattern_from_text(t), p);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test: "flush_pairs_only" passes and "pairs" does not.
        EXPECT_EQ(is_flush(p), t.rfind("flush", 0) == 0) << t;
        EXPECT_EQ(names_singles(p), t.find("singles") != std::string::npos) << t;
        EXPECT_EQ(names_pairs(p), t.find("pairs") != std::string::npos) << t;
        // "tractors" contains "tractor", so names_tractor holds for both forms, while
        // names_tractors is false for the plain "tractor" pattern.
        EXPECT_EQ(names_tractor(p), t.find("tractor") != std::string::npos) << t;
        EXPECT_EQ(names_tractors(p), t.find("tractors") != std::string::npos) << t;
    }
    // A bare prefix of several texts is not a pattern: the whole text has to match.
    EXPECT_FALSE(pattern_from_text("flush"));
}

// Suits are logical here. With ♥ trump, 7♠ and 3♥ are both trumps and form a flush, while A♦ 7♦
// with BJ as trump is junk, because the seven has left diamonds. The cut at three pairs shows as
// well: A K Q J in pairs is a tractor of three plus a lone pair, hence flush_pairs_tractors, and a
// fifth pair turns the rest into a second tractor, hence flush_tractors_only.
TEST(RulesPatterns, DetectPatternTable) {
    struct Case {
        const char* cards;
        TrumpSuit trump;
        const char* pattern;
    };
    const Case cases[] = {
        {"", Suit::Heart, "invalid"},
        {"RJ", Suit::Heart, "single"},
        {"A♠ A♠", Suit::Heart, "pairs"},
        {"A♠ K♠", Suit::Heart, "flush_singles_only"},
        {"A♠ 3♥", Suit::Heart, "junk"},
        {"7♠ 3♥", Suit::Heart, "flush_singles_only"},
        {"A♠ A♠ K♠ K♠", Suit::Heart, "tractor"},
        {"8♠ 8♠ 6♠ 6♠", Suit::Heart, "tractor"},
        {"A♠ A♠ 5♠", Suit::Heart, "flush_singles_pairs"},
        {"A♠ A♠ K♠ K♠ 5♠", Suit::Heart, "flush_singles_tractors"},
        {"A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠", Suit::Heart, "flush_singles_pairs_tractors"},
        {"A♠ A♠ 9♠ 9♠", Suit::Heart, "flush_pairs_only"},
        {"A♠ A♠ K♠ K♠ 9♠ 9♠", Suit::Heart, "flush_pairs_tractors"},
        {"A♠ A♠ K♠ K♠ 10♠ 10♠ 9♠ 9♠", Suit::Heart, "flush_tractors_only"},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠", Suit::Heart, "flush_pairs_tractors"},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠", Suit::Heart, "flush_tractors_only"},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠ 9♠ 9♠", Suit::Heart, "flush_tractors_only"},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠", Suit::Heart, "tractor"},
        {"7♠ 7♠ 7♣ 7♣", Suit::Heart, "flush_pairs_only"},
        {"7♥ 7♥ 7♠ 7♠", Suit::Heart, "tractor"},
        {"BJ 7♦", std::nullopt, "flush_singles_only"},
        {"A♦ 7♦", Suit::BJ, "junk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(detect_pattern(cards(c.cards), c.trump, R7)), c.pattern) << c.cards;
    }
}

TEST(RulesPatterns, SplitTractorByLengths) {
    // A length of 2 fits a run of three at two offsets, and each offset is a solution of its own.
    // Cards left uncut do not appear in the solution.
    EXPECT_EQ(split_tractor_by_lengths(groups({"A♠ K♠ Q♠"}), std::vector<int>{2}),
              (std::vector<std::vector<Group>>{groups({"A♠ K♠"}), groups({"K♠ Q♠"})}));
    // Groups are assigned to lengths by position, so two groups serving two equal lengths give
    // both orders.
    EXPECT_EQ(split_tractor_by_lengths(groups({"A♠ K♠", "Q♠ J♠"}), std::vector<int>{2, 2}),
              (std::vector<std::vector<Group>>{groups({"A♠ K♠", "Q♠ J♠"}),
                                               groups({"Q♠ J♠", "A♠ K♠"})}));
    // A length has to fit inside one group. The two groups are never joined, although A K Q J
    // would be consecutive.
    EXPECT_TRUE(split_tractor_by_lengths(groups({"A♠ K♠", "Q♠ J♠"}), std::vector<int>{3}).empty());
    // With no lengths to serve there is exactly one solution, and it is empty. That differs from
    // the case above, where no solution exists and the outer list is empty.
    EXPECT_EQ(split_tractor_by_lengths(groups({"A♠ K♠"}), std::vector<int>{}),
              (std::vector<std::vector<Group>>{{}}));
    // A cut's remainder takes the group's place: one three-pair group cut by 2 then 1.
    EXPECT_EQ(split_tractor_by_lengths(groups({"A♠ K♠ Q♠"}), std::vector<int>{2, 1}),
              (std::vector<std::vector<Group>>{groups({"A♠ K♠", "Q♠"}), groups({"K♠ Q♠", "A♠"})}));
    // Equal groups give repeated solutions.
    EXPECT_EQ(split_tractor_by_lengths(groups({"A♠ K♠", "A♠ K♠"}), std::vector<int>{2}).size(), 2u);

    // The earliest offset wins, so A♠ K♠ is taken and not K♠ Q♠.
    EXPECT_EQ(find_tractor_follow_response(groups({"5♠ 4♠"}), groups({"A♠ K♠ Q♠"})),
              groups({"A♠ K♠"}));
    EXPECT_TRUE(find_tractor_follow_response(groups({"5♠ 4♠ 3♠"}), groups({"A♠ K♠", "Q♠ J♠"})).empty());
    // No lead tractors also gives an empty result, the same as when nothing fits, so a caller
    // cannot tell the two apart by the result alone.
    EXPECT_TRUE(find_tractor_follow_response({}, groups({"A♠ K♠"})).empty());
    // The first lead tractor takes the earliest group that lets the rest be served.
    EXPECT_EQ(find_tractor_follow_response(groups({"5♠ 4♠", "9♠ 8♠ 6♠"}),
                                           groups({"A♠ K♠ Q♠", "J♠ 10♠"})),
              groups({"J♠ 10♠", "A♠ K♠ Q♠"}));
}

// A match needs the same number of cards, one logical suit (the lead's or trump) and a shape that
// can serve the lead's. Runs in the response are regrouped as detection does it: against A K Q J
// in pairs, which is three plus one, the pairs 9 8 6 4 match as run 9 8 6 and lone 4, but 9 8 5 4
// fail because they hold only two runs of two. Strength plays no part, so 3♠ matches A♠.
TEST(RulesPatterns, ExactMatchTable) {
    struct Case {
        const char* lead;
        const char* response;
        bool match;
    };
    // ♥ trump, 7 trump rank.
    const Case cases[] = {
        {"A♠", "3♠", true},
        {"A♠", "3♣", false},
        {"A♠", "3♥", true},
        {"A♠", "A♠ K♠", false},
        {"A♠ A♠", "3♥ 3♥", true},
        {"A♠ A♠", "3♣ 3♣", false},
        {"A♠ A♠", "3♠ 4♠", false},
        {"A♠ A♠", "3♥ 4♥", false},
        {"A♠ K♠ Q♠ J♠", "K♠ K♠ 3♥ 3♥", false},
        {"A♠ 9♠", "K♠ K♠", true},
        {"A♠ A♠ 9♠ 9♠", "K♠ K♠ Q♠ Q♠", true},
        {"A♠ A♠ 5♠ 3♠", "K♠ K♠ Q♠ Q♠", false},
        {"A♠ A♠ 5♠ 3♠", "K♠ K♠ 9♠ 9♠", true},
        {"A♠ A♠ 5♠ 3♠", "K♠ K♠ 9♠ 8♠", true},
        {"A♠ A♠ 5♠ 3♠", "K♠ Q♠ 9♠ 8♠", false},
        {"A♠ A♠ K♠ K♠", "4♠ 4♠ 3♠ 3♠", true},
        {"A♠ A♠ K♠ K♠", "4♠ 4♠ 2♠ 2♠", false},
        {"A♠ A♠ K♠ K♠", "5♥ 5♥ 4♥ 4♥", true},
        // flush_singles_tractors only answers flush_singles_tractors with a follow.
        {"A♠ A♠ K♠ K♠ 5♠", "Q♠ Q♠ J♠ J♠ 2♠", true},
        {"A♠ A♠ K♠ K♠ 5♠", "Q♠ Q♠ J♠ J♠ J♠", false},
        {"A♠ A♠ K♠ K♠ 5♠", "Q♠ Q♠ 9♠ 9♠ 2♠", false},
        // flush_singles_pairs_tractors.
        {"A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠", "Q♠ Q♠ J♠ J♠ 4♠ 4♠ 2♠", true},
        {"A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠", "Q♠ Q♠ J♠ J♠ 10♠ 10♠ 2♠", true},
        {"A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠", "Q♠ Q♠ J♠ 9♠ 9♠ 4♠ 2♠", false},
        // flush_pairs_only accepts tractors in place of pairs.
        {"A♠ A♠ 9♠ 9♠ 5♠ 5♠", "Q♠ Q♠ J♠ J♠ 3♠ 3♠", true},
        {"A♠ A♠ 9♠ 9♠ 5♠ 5♠", "Q♠ Q♠ J♠ J♠ 10♠ 10♠", true},
        {"A♠ A♠ 9♠ 9♠ 5♠ 5♠", "Q♠ Q♠ J♠ J♠ 10♠ 3♠", false},
        // flush_pairs_tractors.
        {"A♠ A♠ K♠ K♠ 9♠ 9♠", "Q♠ Q♠ J♠ J♠ 3♠ 3♠", true},
        {"A♠ A♠ K♠ K♠ 9♠ 9♠", "Q♠ Q♠ J♠ J♠ 10♠ 10♠", false},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠", "9♠ 9♠ 8♠ 8♠ 5♠ 5♠ 4♠ 4♠", false},
        {"A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠ 5♠ 4♠ 4♠", "Q♠ Q♠ J♠ J♠ 10♠ 10♠ 3♠ 3♠ 2♠ 2♠", true},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠", "9♠ 9♠ 8♠ 8♠ 6♠ 6♠ 4♠ 4♠", true},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ 9♠ 9♠", "J♠ J♠ 10♠ 10♠ 5♠ 5♠ 4♠ 4♠", false},
        // flush_tractors_only.
        {"A♠ A♠ K♠ K♠ 10♠ 10♠ 9♠ 9♠", "6♠ 6♠ 5♠ 5♠ 3♠ 3♠ 2♠ 2♠", true},
        {"A♠ A♠ K♠ K♠ 10♠ 10♠ 9♠ 9♠", "6♠ 6♠ 5♠ 5♠ 4♠ 4♠ 2♠ 2♠", false},
        // Junk never matches.
        {"A♠ 3♥", "K♠ Q♠", false},
    };
    for (const auto& c : cases) {
        const auto lead = cards(c.lead);
        const auto response = cards(c.response);
        // The pattern is derived from the lead, so a wrong detect_pattern result shows up here
        // too; the failure message prints it for that reason.
        const Pattern p = detect_pattern(lead, Suit::Heart, R7);
        EXPECT_EQ(is_exact_pattern_match(p, lead, response, Suit::Heart, R7), c.match)
            << c.lead << " / " << c.response << " (" << text(p) << ")";
    }
    // An invalid pattern throws when both sides are empty, but a response of a different size is
    // answered with false, as the next check shows.
    EXPECT_THROW(is_exact_pattern_match(Pattern::Invalid, {}, {}, Suit::Heart, R7),
                 std::invalid_argument);
    EXPECT_FALSE(is_exact_pattern_match(Pattern::Invalid, {}, cards("A♠"), Suit::Heart, R7));
}
