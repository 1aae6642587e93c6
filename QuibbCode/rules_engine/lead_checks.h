#pragma once
// Whether a lead is valid, and the flush check against the other hands.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/patterns.h"

namespace rules_engine {

enum class FlushVerdict : std::uint8_t { Success, FailSingle, FailPair, FailTractor };
std::string_view text(FlushVerdict verdict);  // "success", "fail_single", "fail_pair", "fail_tractor"

struct FlushLeadResult {
    std::vector<Card> candidate;  // lead_cards on success, else the cards to play instead
    FlushVerdict message{FlushVerdict::Success};
};

bool is_valid_lead(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank);
// hands: the four hands by player id. Throws std::invalid_argument for an empty
// lead, fewer than four hands, or a flush_pattern naming a part the lead lacks.
FlushLeadResult is_valid_flush_lead(Pattern flush_pattern, std::span<const Card> lead_cards,
                                    int player_id, std::span<const std::vector<Card>> hands,
                                    TrumpSuit trump_suit, Rank trump_rank);

}  // namespace rules_engine
