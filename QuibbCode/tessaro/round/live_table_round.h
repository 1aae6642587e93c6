#pragma once
// The table view's round (table/table_round.h) over a live round: the values
// it draws, copied under the round's lock, and the human's presses on its
// buttons (play_confirmation.cpp, trump_calling.cpp).
#include <memory>

#include "tessaro/round/live_round.h"
#include "tessaro/session/language_texts.h"
#include "tessaro/table/table_environment.h"
#include "tessaro/table/table_round.h"

namespace tessaro {

class LiveTableRound final : public TableRound {
public:
    explicit LiveTableRound(RoundStore& store) : store_(store) {}

    ShownRound shown() const override;
    void reset_table(double deal_wait_time) override;
    void end_auto_play() override;
    void confirm_play(GameScreen& table) override;
    void confirm_assign(GameScreen& table) override;
    void calling_trump(GameScreen& table, int suit_ind) override;
    void calling_trump_multi(GameScreen& table, int suit_ind) override;
    // A play refusal still on the line gives way to the line it covered
    // (the turn's prompt).
    void selection_changed(GameScreen& table) override;

private:
    RoundStore& store_;
    // GUI thread: the last play refusal written and the line it covered.
    std::string shown_refusal_;
    std::string line_before_refusal_;
};

// The language texts in force at a table view of `env` (empty texts when it
// gives none), read when shown so that a switch of language applies at once.
std::shared_ptr<const Texts> shown_texts(const TableEnvironment& env);

// The table view's round over `store`, which must outlive it.
std::shared_ptr<TableRound> live_table_round(RoundStore& store);

}  // namespace tessaro
