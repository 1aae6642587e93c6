#pragma once
// What a round worker hands to the blocking table operations it calls: its
// own stop token, the process-wide stop flag, the round number that its GUI
// callbacks carry and the live round it writes. Every wait of a worker goes
// through here, on the game clock, and ends as soon as either stop is raised.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "game_clock/game_clock.h"

namespace tessaro {

class RoundStore;

// Counts of GUI callbacks of round workers (tests): those that ran, and
// those dropped because their round was no longer live.
struct WorkerCallbackCounts {
    std::atomic<std::uint64_t> ran{0};
    std::atomic<std::uint64_t> dropped{0};
    // Callbacks that ran after one of a later round had run (never expected).
    std::atomic<std::uint64_t> out_of_round{0};
    std::atomic<std::uint64_t> latest_round{0};
};

// The round whose worker may drive the table (0 while none may), the round
// numbers given out and the counts of the workers' GUI callbacks, of one
// live round. Shared with the callbacks still queued, which may come due
// after the live round is gone: they then find no round live.
class RoundGate {
public:
    std::uint64_t live() const { return live_.load(std::memory_order_acquire); }
    void set_live(std::uint64_t round) { live_.store(round, std::memory_order_release); }
    bool is_live(std::uint64_t round) const { return round != 0 && live() == round; }
    // A round number this gate never gave out before (from 1 up).
    std::uint64_t next_round_number() { return ++last_; }

    WorkerCallbackCounts counts;

private:
    std::atomic<std::uint64_t> live_{0};
    std::atomic<std::uint64_t> last_{0};
};

struct WorkerContext {
    std::stop_token stop;
    game_clock::EventFlag* shutdown = nullptr;
    std::uint64_t round = 0;
    // The live round the worker writes; null: the worker is stopped.
    RoundStore* live = nullptr;

    RoundStore& store() const { return *live; }
    // A stop was requested, the flag is raised or the round is no longer live.
    bool stopped() const;
    // A stop-aware pause of game time; false when cut short.
    bool pause(double seconds) const;
    // Waits up to `seconds` on `flag`, ending early on a stop; whether the flag is set.
    bool wait_flag(const game_clock::EventFlag& flag, double seconds) const;
    // Runs `fn` on the GUI thread `seconds` of game time later, unless this
    // round is no longer live then. Zero: at the next pass of the event loop,
    // ahead of every later-due callback.
    void gui(double seconds, std::function<void()> fn) const;
};

}  // namespace tessaro
