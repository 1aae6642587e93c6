#pragma once
// The trump choice, the partners of a round and anti-calls.
#include <optional>
#include <span>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/seat_player.h"

namespace rules_engine {

struct TrumpChoice {
    int player_index{};
    Suit suit{};
    Rank trump_rank{LEAD_RANK};
};

struct Teams {
    std::vector<int> defense_team;
    std::vector<int> attack_team;
};

struct AntiCall {
    bool able_anti_call{};
    std::vector<Suit> anti_call_suits;
};

Suit evaluate_hand_strength(std::span<const Card> hand, Rank trump_rank);
TrumpChoice choose_trump(std::span<const std::vector<Card>> bots_hands);
// Writes every seat's partner_id. When nobody holds the called card, every
// player attacks with the three others as partners and nobody defends.
// Throws std::invalid_argument for a null seat.
Teams find_partners(std::span<SeatPlayer* const> bots, Card called_card);
// anti_called_trump: the call in force, none before any. Throws
// std::invalid_argument for an entry that is no key of ANTI_CALL_SUIT_VALUE, and
// for an anti_called_trump that is no key once an entry is compared with it.
AntiCall check_anti_call(std::span<const Suit> anti_suits, std::span<const Card> hand,
                         std::optional<Suit> anti_called_trump = std::nullopt,
                         bool is_user = false);

}  // namespace rules_engine
