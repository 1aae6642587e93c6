#pragma once
// The one clock of the program. Every pause, poll, time-out and timer reads
// time here, so that tests can run a 60 s time-out in a fraction of a second
// by raising the speed. The running program keeps speed 1 (real time).
//
// Time is steady (never jumps with the wall clock). `now()` is continuous
// across speed changes. All functions are safe to call from any thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace game_clock {

using Seconds = std::chrono::duration<double>;
using TimePoint = std::chrono::steady_clock::time_point;

// Current time on the game clock.
TimePoint now();

// How much faster than real time the game clock runs (1 = real time).
// Throws std::invalid_argument for a factor that is not finite and positive.
void set_speed(double factor);
double speed();

// The real duration that `d` of game time takes at the current speed.
std::chrono::steady_clock::duration real_duration(Seconds d);

// Sets the speed for the lifetime of the object and restores the old one (tests).
class ScopedSpeed {
public:
    explicit ScopedSpeed(double factor) : old_(speed()) { set_speed(factor); }
    ~ScopedSpeed() { set_speed(old_); }
    ScopedSpeed(const ScopedSpeed&) = delete;
    ScopedSpeed& operator=(const ScopedSpeed&) = delete;

private:
    double old_;
};

// A manual-reset event: set() wakes every waiter and stays set until clear().
class EventFlag {
public:
    void set();
    void clear();
    bool is_set() const;

    // Waits until the flag is set, `timeout` of game time passed, or `stop`
    // was requested. Returns whether the flag is set.
    bool wait_for(Seconds timeout, std::stop_token stop = {}) const;
    // Waits without a time limit until the flag is set or `stop` was requested.
    bool wait(std::stop_token stop = {}) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any cv_;
    bool set_ = false;
};

// A stop-aware pause of `d` game time. It ends early when `stop` is requested
// or `abort` (when given) is set. Returns true when the whole pause elapsed,
// false when it was cut short.
bool pause(Seconds d, std::stop_token stop = {}, const EventFlag* abort = nullptr);

}  // namespace game_clock
