#pragma once
// The one clock of the program. Every pause, poll, time-out and timer reads
// time here, so that tests can run a 60 s time-out in a fraction of a second
// by raising the speed, or stop the clock and move it themselves (manual
// mode), so that what happens between two events never depends on how fast
// the machine runs. The running program keeps speed 1 (real time).
//
// Time is steady (never jumps with the wall clock) and never goes back:
// `now()` is continuous across speed changes and changes of mode. A wait
// keeps its deadline in game time, so a change of speed or mode while it
// waits applies to the rest of it. All functions are safe to call from any
// thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace game_clock {

using Seconds = std::chrono::duration<double>;
using TimePoint = std::chrono::steady_clock::time_point;

// Current time on the game clock.
TimePoint now();

// How much faster than real time the game clock runs (1 = real time).
// Throws std::invalid_argument for a factor that is not finite and positive.
// In manual mode the speed is kept for real_duration() and for the time
// after manual mode ends.
void set_speed(double factor);
double speed();

// The real duration that `d` of game time takes at the current speed (zero
// for a duration that is not positive, at most about a century). Manual mode
// does not change it: it is for real-time timers such as animations, which
// have no game-time deadline to wait for.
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

// Manual mode (tests). On entry the clock stands still at its current time;
// from then on only advance() moves it, and every wait on the clock ends
// exactly when an advance reaches its deadline. On exit the clock runs again
// at speed() from the time it stood at. Turning it on or off twice is harmless.
void set_manual(bool on);
bool manual();

// Moves the manual clock forward by `d` and ends, before returning, the
// count of every wait whose deadline it reaches (see sleepers()); the woken
// threads run on by themselves. Throws std::logic_error outside manual mode
// and std::invalid_argument for a `d` that is negative or not finite.
void advance(Seconds d);
// Moves the manual clock forward to `t`; a `t` not later than now() leaves
// it where it is. Throws std::logic_error outside manual mode.
void advance_to(TimePoint t);

// Threads blocked now in a timed wait on the clock (pause() and
// EventFlag::wait_for() while neither their deadline, a stop nor their flag
// has ended them), and the earliest of their deadlines. With these a test
// sees that a worker has reached its next pause before it advances the clock.
// A wait stops counting as soon as the advance or the set() of its flag that
// ends it returns; one ended by a stop, once its thread runs.
std::size_t sleepers();
std::optional<TimePoint> next_wake();
// Whether `thread` is one of them.
bool sleeping(std::thread::id thread);

// Calls `fn` after each advance and each change of speed or mode, on the
// thread that made it and outside the clock's lock: for timers that wait in
// real time for a game-time deadline and must look again. `fn` must not
// block and may read the clock (now(), manual()) but not change it or call
// subscribe() or unsubscribe(). Returns an id for unsubscribe(), which
// returns once no call of `fn` is running any more.
std::uint64_t subscribe(std::function<void()> fn);
void unsubscribe(std::uint64_t id);

// Manual mode for the lifetime of the object, restoring the mode before (tests).
class ScopedManual {
public:
    ScopedManual() : old_(manual()) { set_manual(true); }
    ~ScopedManual() { set_manual(old_); }
    ScopedManual(const ScopedManual&) = delete;
    ScopedManual& operator=(const ScopedManual&) = delete;

private:
    bool old_;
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
    friend bool pause(Seconds, std::stop_token, const EventFlag*);
    bool set_ = false;  // guarded by the clock's lock
};

// A stop-aware pause of `d` game time. It ends early when `stop` is requested
// or `abort` (when given) is set. Returns true when the whole pause elapsed,
// false when it was cut short.
bool pause(Seconds d, std::stop_token stop = {}, const EventFlag* abort = nullptr);

}  // namespace game_clock
