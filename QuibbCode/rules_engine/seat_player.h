#pragma once
// The state of a seat for the round and the decision every seat makes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/trick_scoring.h"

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

// A seat's state for the round, as a plain value: what save, load, replay and
// the computer stand-in for a human seat copy. The round driver keeps it
// current between two decisions.
struct SeatState {
    int player_id{};
    std::vector<Card> hand;
    std::vector<int> partner_id;
    TrumpSuit trump_suit;
    Rank trump_rank{LEAD_RANK};
    std::int64_t score{};
    std::array<int, 6> calling_card_counts{};  // by Suit: ♠, ♥, ♣, ♦, BJ, RJ
    SuitEmptyPlayers suit_empty_players;
    bool is_flush_failed{};
    std::vector<Card> flush_failed_cards;
    bool is_anti_called{};
    bool in_attack_team{};
    std::int64_t total_attack_score{};

    friend bool operator==(const SeatState&, const SeatState&) = default;
};

// A seat (a computer player or the human seat): its state, and the one
// decision every seat makes, the cards it puts into the trick. Derived seats
// add the decision policy and no round state of their own.
class SeatPlayer : public SeatState {
public:
    SeatPlayer() = default;
    explicit SeatPlayer(SeatState state) : SeatState(std::move(state)) {}
    SeatPlayer(const SeatPlayer&) = default;
    SeatPlayer& operator=(const SeatPlayer&) = default;
    virtual ~SeatPlayer() = default;

    virtual std::vector<Card> play(std::span<const TrickEntry> trick) = 0;

    SeatState& state() { return *this; }
    const SeatState& state() const { return *this; }
};

}  // namespace rules_engine
