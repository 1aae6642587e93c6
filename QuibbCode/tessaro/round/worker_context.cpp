#include "tessaro/round/worker_context.h"

#include <utility>

#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

std::atomic<std::uint64_t>& live_round() {
    static std::atomic<std::uint64_t> round{0};
    return round;
}

std::uint64_t next_round_number() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

WorkerCallbackCounts& worker_callback_counts() {
    static WorkerCallbackCounts counts;
    return counts;
}

bool WorkerContext::stopped() const {
    return stop.stop_requested() || (shutdown && shutdown->is_set()) ||
           live_round().load(std::memory_order_acquire) != round;
}

bool WorkerContext::pause(double seconds) const {
    if (stopped()) return false;
    const bool whole = game_clock::pause(game_clock::Seconds(seconds), stop, shutdown);
    return whole && !stopped();
}

bool WorkerContext::wait_flag(const game_clock::EventFlag& flag, double seconds) const {
    if (stopped()) return flag.is_set();
    if (flag.wait_for(game_clock::Seconds(seconds), stop)) return true;
    return flag.is_set();
}

void WorkerContext::gui(double seconds, std::function<void()> fn) const {
    const std::uint64_t mine = round;
    auto guarded = [mine, fn = std::move(fn)] {
        if (live_round().load(std::memory_order_acquire) != mine) {
            worker_callback_counts().dropped.fetch_add(1);
            return;
        }
        auto& counts = worker_callback_counts();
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
