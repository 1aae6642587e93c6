/*
 * Ties the round's seat value to its input mailbox, and gives callers one way to read and write a
 * hand wherever it is kept.
 */
#include "tessaro/round/human_seat.h"

#include <stdexcept>
#include <utility>

namespace tessaro {

using rules_engine::Card;

HumanSeat::HumanSeat(int player_id_, rules_engine::TrumpSuit trump_suit_, rules_engine::Rank trump_rank_)
    : input(std::make_shared<HumanInput>(player_id_)) {
    player_id = player_id_;
    trump_suit = trump_suit_;
    trump_rank = trump_rank_;
}

std::vector<Card> HumanSeat::play(std::span<const rules_engine::TrickEntry> trick) {
    // An empty std::function would throw bad_function_call; this gives a clearer error.
    if (!turn) throw std::logic_error("HumanSeat: no turn handler installed");
    return turn(*this, trick);
}

std::vector<Card> hand_of(const rules_engine::SeatPlayer& seat, const HumanSeat* human) {
    // The human is recognised by address, not by player id, so `human` must point to the very
    // object in the seat list.
    if (human && &seat == human) return human->input->hand_snapshot();
    return seat.hand;
}

void set_hand_of(rules_engine::SeatPlayer& seat, const HumanSeat* human, std::vector<Card> cards) {
    if (human && &seat == human)
        human->input->set_hand(std::move(cards));
    else
        seat.hand = std::move(cards);
}

}  // namespace tessaro
