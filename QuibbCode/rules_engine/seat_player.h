#pragma once
// The state of a seat for the round and the decision every seat makes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "card_model.h"
#include "trick_scoring.h"

namespace rules_engine {

// Players known to hold no card of a logical suit; keys ♠, ♥, ♣, ♦, TRUMP in
// this order.
struct SuitEmptyPlayers {
    std::array<std::vector<int>, 5> players{};
    std::vector<int>& operator[](LogicalSuit suit) { return players[static_cast<std::size_t>(suit)]; }
    const std::vector<int>& operator[](LogicalSuit suit) const {
        return players[static_cast<std::size_t>(suit)];
    }
    friend bool operator==(const SuitEmptyPlayers&, const SuitEmptyPlayers&) = default;
};

// The state every seat carries (computer players and the human seat alike),
// and the one decision every seat makes: the cards it puts into the trick.
struct SeatPlayer {
    SeatPlayer() = default;
    SeatPlayer(const SeatPlayer&) = default;
    SeatPlayer& operator=(const SeatPlayer&) = default;
    virtual ~SeatPlayer() = default;

    virtual std::vector<Card> play(std::span<const TrickEntry> trick) = 0;

    int player_id{};
    std::vector<int> partner_id;
    std::vector<Card> hand;
    std::array<int, 6> calling_card_counts{};  // by Suit: ♠, ♥, ♣, ♦, BJ, RJ
    TrumpSuit trump_suit;
    Rank trump_rank{LEAD_RANK};
    std::int64_t score{};
    SuitEmptyPlayers suit_empty_players;
    bool is_flush_failed{};
    std::vector<Card> flush_failed_cards;
    bool is_anti_called{};
    bool in_attack_team{};
    std::int64_t total_attack_score{};
};

}  // namespace rules_engine
