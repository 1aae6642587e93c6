#pragma once
// The local human's seat in a round: a seat value (the round worker's only)
// and the input mailbox the table's buttons write. Its hand lives in the
// mailbox, where the table shows it; every other seat value is here.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rules_engine/seat_player.h"
#include "tessaro/table/human_input.h"

namespace tessaro {

class HumanSeat final : public rules_engine::SeatPlayer {
public:
    using Card = rules_engine::Card;

    HumanSeat(int player_id, rules_engine::TrumpSuit trump_suit, rules_engine::Rank trump_rank);
    HumanSeat(const HumanSeat&) = delete;
    HumanSeat& operator=(const HumanSeat&) = delete;

    // The human's turn; the round worker installs it. Throws std::logic_error
    // when none is installed.
    std::vector<Card> play(std::span<const rules_engine::TrickEntry> trick) override;
    std::function<std::vector<Card>(HumanSeat&, std::span<const rules_engine::TrickEntry>)> turn;

    // The mailbox; never null. The inherited `hand` stays empty: the hand is the mailbox's.
    const std::shared_ptr<HumanInput> input;
    std::string nickname;
};

// A seat's hand, read and written the same way for every seat: the human's
// in its mailbox (`human` is the round's human seat), a computer seat's in the seat.
std::vector<rules_engine::Card> hand_of(const rules_engine::SeatPlayer& seat, const HumanSeat* human);
void set_hand_of(rules_engine::SeatPlayer& seat, const HumanSeat* human, std::vector<rules_engine::Card> cards);

}  // namespace tessaro
