/*
 * Ties a worker's waits and GUI callbacks to its round: waits report whether they ran to their
 * end, and callbacks check the round number again when they come due.
 */
#include "tessaro/round/worker_context.h"

#include <utility>

#include "tessaro/round/live_round.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

// The null test must stay ahead of the gate, which is reached through `live`.
bool WorkerContext::stopped() const {
    return stop.stop_requested() || (shutdown && shutdown->is_set()) || !live || live->gate().live() != round;
}

bool WorkerContext::pause(double seconds) const {
    if (stopped()) return false;
    const bool whole = game_clock::pause(game_clock::Seconds(seconds), stop, shutdown);
    // Tested again because the round may have been replaced during a pause that ran its full
    // length.
    return whole && !stopped();
}

bool WorkerContext::wait_flag(const game_clock::EventFlag& flag, double seconds) const {
    if (stopped()) return flag.is_set();
    if (flag.wait_for(game_clock::Seconds(seconds), stop)) return true;
    return flag.is_set();
}

void WorkerContext::gui(double seconds, std::function<void()> fn) const {
    const std::uint64_t mine = round;
    // The callback shares the gate, not the store, so it can run after the store is gone.
    std::shared_ptr<RoundGate> gate = live ? live->shared_gate() : std::make_shared<RoundGate>();
    auto guarded = [mine, gate = std::move(gate), fn = std::move(fn)] {
        auto& counts = gate->counts;
        if (gate->live() != mine) {
            counts.dropped.fetch_add(1);
            return;
        }
        counts.ran.fetch_add(1);
        if (mine < counts.latest_round.load()) counts.out_of_round.fetch_add(1);
        if (mine > counts.latest_round.load()) counts.latest_round.store(mine);
        fn();
    };
    if (seconds <= 0)
        widget_kit::post(std::move(guarded));
    else
        widget_kit::schedule_once(seconds, std::move(guarded));
}

}  // namespace tessaro
