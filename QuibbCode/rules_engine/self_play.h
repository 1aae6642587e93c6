#pragma once
// Self-play: four computer players play whole rounds against each other and
// report them on the logger "tessaro".
#include "rule_based_bot.h"

#include <cstdint>
#include <span>
#include <vector>

namespace rules_engine {

struct Deal {
    std::vector<std::vector<Card>> hands;  // players 0 to 3
    std::vector<Card> bottom;
};

// Shuffles the deck in place with the shared random generator and deals it:
// cards 0-24, 25-49, 50-74 and 75-99 to players 0 to 3, the rest to the bottom.
Deal deal_cards(std::vector<Card>& deck);

// Plays one dealt round (bots[i] has player id i) from the bottom exchange to
// the verdict and returns the attack team's points. Throws
// std::invalid_argument unless bots holds four players and both seat numbers
// are 0 to 3.
std::int64_t simulate_round(std::span<RuleBasedBot> bots, TrumpSuit trump_suit, Rank trump_rank,
                            int starting_player, std::span<const Card> bottom_cards,
                            int bottom_owner);

// Plays that many rounds, each with a fresh pack, trump choice and players.
void play_game(int rounds = 1);

}  // namespace rules_engine
