#pragma once
// One anti-call pass over the seats that may still anti-call, on the round
// worker: the computer seats decide, the human seat gets its prompt (the
// suit buttons and the popup's skip inside the window of round_state.h).
#include <optional>
#include <span>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/seat_player.h"
#include "tessaro/round/human_seat.h"
#include "tessaro/round/round_table.h"
#include "tessaro/round/worker_context.h"

namespace tessaro {

// `seats` by player id; `human` is the round's human seat among them (null:
// none). The seats' hands change in place. Returns a copy of the bottom at
// the end of the pass, or nothing when nobody called in this round or the
// worker was stopped.
std::optional<std::vector<rules_engine::Card>> anti_calling(std::span<rules_engine::SeatPlayer* const> seats,
                                                            HumanSeat* human, int host_player, int round,
                                                            const WorkerContext& ctx, RoundTable& table);

}  // namespace tessaro
