#pragma once
// Self-play: four computer players play whole rounds against each other and
// report them on the logger "tessaro".
#include <cstdint>
#include <span>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/rule_based_bot.h"
#include "rules_engine/trump_partners.h"

namespace rules_engine {

// What a round decides, in order: told to a listener for checksums and
// replays. Every call has a default that does nothing.
class RoundListener {
public:
    virtual ~RoundListener() = default;
    virtual void on_trump(const TrumpChoice& choice) { (void)choice; }
    virtual void on_discard(int player, std::span<const Card> discarded) {
        (void)player;
        (void)discarded;
    }
    virtual void on_play(int player, std::span<const Card> cards) {
        (void)player;
        (void)cards;
    }
    virtual void on_trick(int winner, std::int64_t score) {
        (void)winner;
        (void)score;
    }
    virtual void on_round_end(std::int64_t attack_score) { (void)attack_score; }
};

// A 64-bit FNV-1a checksum over everything a listener is told: the trump
// choice, the buried cards, every play, every trick's winner and score and
// each round's result. Two runs with equal checksums played the same games.
class PlaySignature final : public RoundListener {
public:
    void on_trump(const TrumpChoice& choice) override;
    void on_discard(int player, std::span<const Card> discarded) override;
    void on_play(int player, std::span<const Card> cards) override;
    void on_trick(int winner, std::int64_t score) override;
    void on_round_end(std::int64_t attack_score) override;
    std::uint64_t value() const { return hash_; }

private:
    void add(std::uint64_t word);
    void add(std::span<const Card> cards);
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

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
                            int bottom_owner, RoundListener* listener = nullptr);

// Plays that many rounds, each with a fresh pack, trump choice and players.
void play_game(int rounds = 1, RoundListener* listener = nullptr);

// The PlaySignature of that many rounds played from the given seed (the
// logger's level is left as it is).
std::uint64_t play_signature(int rounds, std::uint64_t seed);

}  // namespace rules_engine
