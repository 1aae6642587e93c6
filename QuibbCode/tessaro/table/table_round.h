#pragma once
// The round as the table view sees it: a copy of the values it draws, and
// the human's presses on the table's buttons, which the round judges and
// applies. round/ implements it over the live round (live_table_round()); the
// table environment hands it to the table view.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rules_engine/card_model.h"
#include "tessaro/table/human_input.h"

namespace tessaro {

class GameScreen;

// The round's values the table view draws, copied in one step.
struct ShownRound {
    std::shared_ptr<HumanInput> human_input;  // null before the first deal
    std::optional<int> host_player;
    std::optional<int> host_partner;
    std::optional<rules_engine::Suit> called_suit;
    rules_engine::TrumpSuit trump_suit;
    rules_engine::Rank trump_rank = rules_engine::LEAD_RANK;
    std::vector<rules_engine::Card> bottom_cards;
    int is_showing_bottom = 0;  // 0 leave alone, 1 one face-down card, 2 face up
    std::int64_t total_attack_score = 0;
};

class TableRound {
public:
    virtual ~TableRound() = default;
    // Any thread.
    virtual ShownRound shown() const = 0;
    // A table set up anew: the round's table part back to its start values.
    virtual void reset_table(double deal_wait_time) = 0;
    // The host labels cleared for a new round: auto-play off.
    virtual void end_auto_play() = 0;

    // The buttons of `table`, GUI thread. The play and assign buttons submit
    // the selection to the round rules' verdict; the suit buttons report a
    // call or an anti-call (single player) or send it to the table socket
    // (multiplayer).
    virtual void confirm_play(GameScreen& table) = 0;
    virtual void confirm_assign(GameScreen& table) = 0;
    virtual void calling_trump(GameScreen& table, int suit_ind) = 0;
    virtual void calling_trump_multi(GameScreen& table, int suit_ind) = 0;
    // The selection on `table` changed or was dropped (Reselect), GUI thread.
    virtual void selection_changed(GameScreen& table) { (void)table; }
};

}  // namespace tessaro
