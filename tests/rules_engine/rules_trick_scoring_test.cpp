#include <gtest/gtest.h>

#include "rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;
using rules_test::cards;

namespace {

constexpr Rank R7 = Rank::R7;

Trick trick(std::initializer_list<const char*> plays, int first_player = 0) {
    Trick t;
    int p = first_player;
    for (const char* play : plays) {
        t.push_back({p, cards(play)});
        p = (p + 1) % 4;
    }
    return t;
}

}  // namespace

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
    EXPECT_EQ(calculate_score(trick({"K♠", "10♥", "5♦", "7♣"})), 25);
    EXPECT_EQ(calculate_score(Trick{}), 0);
    EXPECT_EQ(calculate_score(Trick{{0, cards("5♠ 5♠ K♦ 10♣ 2♥ BJ RJ A♠")}}), 30);
    EXPECT_EQ(calculate_total_score(60, 15, 2), 120);
    EXPECT_EQ(calculate_total_score(60, 0, 25), 60);
    EXPECT_EQ(calculate_total_score(60, 20, 1), 100);
    EXPECT_EQ(calculate_total_score(60, 20, 0), 80);
    EXPECT_EQ(calculate_total_score(0, 80, 25), std::int64_t{80} << 25);  // beyond 32 bits
    EXPECT_THROW(calculate_total_score(0, 80, -1), std::invalid_argument);
    EXPECT_THROW(calculate_total_score(0, 80, 63), std::overflow_error);
}
