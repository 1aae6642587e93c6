#pragma once
// The human seat's turn in a single-player round, run on the round worker:
// waits for an accepted play, serves trick-history requests meanwhile, and
// plays through a computer stand-in when auto-play is on or the thinking
// time (600 polls of 0.1 s) runs out. Every wait ends on the worker's stop.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/round/human_seat.h"
#include "tessaro/round/round_table.h"
#include "tessaro/round/worker_context.h"

namespace tessaro {

struct HumanTurnServices {
    // Replays finished tricks and then the trick in progress (blocking);
    // empty: the replay is skipped, its pauses still run.
    std::function<void(const std::vector<rules_engine::Trick>&, const rules_engine::Trick&)> replay;
    // How many recent tricks a replay shows.
    std::function<int()> num_tricks_chosen;
    // The table; null: one that draws nothing.
    RoundTable* table = nullptr;
};

inline constexpr int HUMAN_TURN_POLLS = 600;

// The cards the human plays; empty when the worker was stopped. The hand is
// left unchanged.
std::vector<rules_engine::Card> human_turn(HumanSeat& seat, std::span<const rules_engine::TrickEntry> trick,
                                           const WorkerContext& ctx, const HumanTurnServices& services = {},
                                           bool is_multi = false);

// The prompt of the human's turn at an online table (the service plays for a
// player who takes too long).
std::string online_play_prompt(bool chinese);

// The burial's prompt: how many cards are selected, and the button that
// buries them.
std::string burial_prompt(bool chinese, std::size_t selected);
// The burial's line: the language's prompt to select the cards while none
// is selected, else the count of burial_prompt.
std::string burial_line(const Texts& texts, bool chinese, std::size_t selected);

// The human's burial: waits in steps of 0.1 s until an accepted burial sets
// `ready_to_assign_bottom`, showing the count of selected cards, or a refusal
// left by the assign button until the selection changes. The caller has
// cleared the flag and opened the wait. False when the worker was stopped.
bool wait_for_burial(HumanInput& seat, const WorkerContext& ctx, RoundTable& table);

}  // namespace tessaro
