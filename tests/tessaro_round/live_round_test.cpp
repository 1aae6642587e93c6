/*
 * Fills a LiveRound with mid-round values, calls reset(), and checks which fields return to their
 * empty state and which carry over.
 */
#include <vector>

#include <gtest/gtest.h>

#include "tessaro/round/live_round.h"

using namespace tessaro;
using rules_engine::Suit;

// Each field checked after reset() is first given a value, so one that reset() forgets shows up:
// anti_called_trump_value, for example, goes from 6 back to 0. The teams {0, 2} and {1, 3} and the
// auto-play flag must survive, so code running after a reset still sees the previous round's teams
// until new ones are assigned.
TEST(LiveRound, RoundResetKeepsTeamsAndAutoPlay) {
    LiveRound r;
    EXPECT_EQ(r.suit_empty_players, rules_engine::SuitEmptyPlayers{});
    r.called_suit = Suit::Heart;
    r.is_anti_called = true;
    r.last_anti_called_player = 2;
    r.anti_called_trump = Suit::RJ;
    r.anti_called_trump_value = 6;
    r.anti_player_able_list[1] = {Suit::BJ};
    r.defense_team = {0, 2};
    r.attack_team = {1, 3};
    r.is_partner_revealed = true;
    r.trick_history.push_back({{0, {{rules_engine::Rank::A, Suit::Spade}}}});
    r.suit_empty_players[rules_engine::LogicalSuit::Trump] = {3};
    r.saved_hands.emplace();
    r.is_game_over = true;
    r.is_auto_play = true;
    r.reset();
    EXPECT_FALSE(r.called_suit);
    EXPECT_FALSE(r.is_anti_called);
    EXPECT_FALSE(r.last_anti_called_player);
    EXPECT_FALSE(r.anti_called_trump);
    EXPECT_EQ(r.anti_called_trump_value, 0);
    EXPECT_TRUE(r.anti_player_able_list.empty());
    EXPECT_FALSE(r.is_partner_revealed);
    EXPECT_TRUE(r.trick_history.empty());
    EXPECT_EQ(r.suit_empty_players, rules_engine::SuitEmptyPlayers{});
    EXPECT_FALSE(r.saved_hands);
    EXPECT_FALSE(r.is_game_over);
    EXPECT_EQ(r.defense_team, (std::vector<int>{0, 2}));
    EXPECT_EQ(r.attack_team, (std::vector<int>{1, 3}));
    EXPECT_TRUE(r.is_auto_play);
}
