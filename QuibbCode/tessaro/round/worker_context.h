#pragma once
// What a round worker hands to the blocking table operations it calls: its
// own stop token, the process-wide stop flag and the round number that its
// GUI callbacks carry. Every wait of a worker goes through here, on the game
// clock, and ends as soon as either stop is raised.
#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "game_clock/game_clock.h"

namespace tessaro {

// The round whose worker may drive the table; 0 while none may. GUI
// callbacks of any other round are dropped when they come due.
std::atomic<std::uint64_t>& live_round();
// A round number never given out before in this process (from 1 up).
std::uint64_t next_round_number();

// Counts of GUI callbacks of round workers (tests): those that ran, and
// those dropped because their round was no longer live.
struct WorkerCallbackCounts {
    std::atomic<std::uint64_t> ran{0};
    std::atomic<std::uint64_t> dropped{0};
    // Callbacks that ran after one of a later round had run (never expected).
    std::atomic<std::uint64_t> out_of_round{0};
    std::atomic<std::uint64_t> latest_round{0};
};
WorkerCallbackCounts& worker_callback_counts();

struct WorkerContext {
    std::stop_token stop;
    game_clock::EventFlag* shutdown = nullptr;
    std::uint64_t round = 0;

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
