#pragma once
// A seat's hand read and written the same way for every seat: the human
// seat's hand goes through its lock (and drops a stale selection), a
// computer seat's hand is a plain field.
#include <utility>
#include <vector>

#include "rules_engine/rules_engine.h"
#include "tessaro/table/human_seat.h"

namespace tessaro {

inline std::vector<rules_engine::Card> hand_of(const rules_engine::SeatPlayer& seat) {
    if (const auto* human = dynamic_cast<const HumanPlayer*>(&seat)) return human->hand_snapshot();
    return seat.hand;
}

inline void set_hand_of(rules_engine::SeatPlayer& seat, std::vector<rules_engine::Card> cards) {
    if (auto* human = dynamic_cast<HumanPlayer*>(&seat))
        human->set_hand(std::move(cards));
    else
        seat.hand = std::move(cards);
}

}  // namespace tessaro
