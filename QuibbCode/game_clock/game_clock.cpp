#include "game_clock/game_clock.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace game_clock {
namespace {

using Real = std::chrono::steady_clock;

// Caps absurd waits at about a century instead of overflowing.
constexpr double kLongest = 3.0e9;

// A thread in a timed wait, listed until its deadline, a stop or its flag ends it.
struct Sleeper {
    TimePoint deadline;
    const EventFlag* flag = nullptr;  // the flag that also ends the wait
    std::thread::id thread = std::this_thread::get_id();
    bool listed = false;
};

struct Listener {
    std::uint64_t id;
    std::function<void()> fn;
};

// The running game clock is a line through (anchor_real, anchor_game) with
// slope `speed`; the manual one stands at `anchor_game`. Every wait on the
// clock waits on `cv` under `mutex`, and wakes to look again whenever the
// clock moves by hand, changes speed or mode, or a flag is set.
struct State {
    std::mutex mutex;
    std::condition_variable_any cv;
    Real::time_point anchor_real = Real::now();
    Real::time_point anchor_game = anchor_real;
    double speed = 1.0;
    bool manual = false;
    std::uint64_t generation = 0;
    std::vector<Sleeper*> sleepers;

    std::mutex listeners_mutex;  // held while listeners are called
    std::vector<Listener> listeners;
    std::uint64_t next_listener = 1;
};

State& state() {
    static State s;
    return s;
}

Real::duration clamp_duration(Seconds d) {
    if (!(d.count() > 0)) return Real::duration::zero();
    return std::chrono::duration_cast<Real::duration>(Seconds(std::min(d.count(), kLongest)));
}

TimePoint game_at(const State& s, Real::time_point real) {
    if (s.manual) return s.anchor_game;
    const auto elapsed = std::chrono::duration<double>(real - s.anchor_real) * s.speed;
    return s.anchor_game + std::chrono::duration_cast<Real::duration>(elapsed);
}

// The real time at which the running clock reaches `game`.
Real::time_point real_at(const State& s, TimePoint game) {
    const double ahead = std::chrono::duration<double>(game - s.anchor_game).count() / s.speed;
    return s.anchor_real + clamp_duration(Seconds(ahead));
}

// The game time reached becomes the anchor, so that a change of the speed or
// the mode counts from now (lock held).
void reanchor(State& s) {
    const auto real = Real::now();
    s.anchor_game = game_at(s, real);
    s.anchor_real = real;
}

// The clock moved or changed: every wait looks again (lock held).
void changed(State& s) {
    ++s.generation;
    s.cv.notify_all();
}

void notify_listeners() {
    State& s = state();
    std::lock_guard lock(s.listeners_mutex);
    for (const Listener& l : s.listeners) l.fn();
}

// Waits (lock held) until `done()`, the game-time `deadline` or a stop.
// Returns whether the deadline was reached without `done()` or a stop.
template <class Done>
bool wait_on_clock(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> deadline, const EventFlag* flag,
                   const std::stop_token& stop, Done done) {
    State& s = state();
    Sleeper me;
    if (deadline) {
        me.deadline = *deadline;
        me.flag = flag;
        me.listed = true;
        s.sleepers.push_back(&me);
    }
    bool reached = false;
    for (;;) {
        if (done() || stop.stop_requested()) break;
        if (deadline && game_at(s, Real::now()) >= *deadline) {
            reached = true;
            break;
        }
        const std::uint64_t generation = s.generation;
        const auto look_again = [&] { return done() || s.generation != generation; };
        if (!deadline || s.manual)
            s.cv.wait(lock, stop, look_again);
        else
            s.cv.wait_until(lock, stop, real_at(s, *deadline), look_again);
    }
    if (me.listed) std::erase(s.sleepers, &me);
    return reached;
}

}  // namespace

TimePoint now() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return game_at(s, Real::now());
}

void set_speed(double factor) {
    if (!std::isfinite(factor) || factor <= 0) throw std::invalid_argument("clock speed must be finite and positive");
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        reanchor(s);
        s.speed = factor;
        changed(s);
    }
    notify_listeners();
}

double speed() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.speed;
}

Real::duration real_duration(Seconds d) { return clamp_duration(Seconds(d.count() / speed())); }

void set_manual(bool on) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.manual == on) return;
        reanchor(s);
        s.manual = on;
        changed(s);
    }
    notify_listeners();
}

bool manual() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.manual;
}

void advance(Seconds d) {
    if (!std::isfinite(d.count()) || d.count() < 0)
        throw std::invalid_argument("the clock moves forward by a finite duration");
    State& s = state();
    TimePoint to;
    {
        std::lock_guard lock(s.mutex);
        if (!s.manual) throw std::logic_error("only the manual clock can be advanced");
        to = s.anchor_game + clamp_duration(d);
    }
    advance_to(to);
}

void advance_to(TimePoint t) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (!s.manual) throw std::logic_error("only the manual clock can be advanced");
        if (t <= s.anchor_game) return;
        s.anchor_game = t;
        // Reached waits stop counting now, not when their thread next runs.
        std::erase_if(s.sleepers, [t](Sleeper* w) {
            if (w->deadline > t) return false;
            w->listed = false;
            return true;
        });
        changed(s);
    }
    notify_listeners();
}

std::size_t sleepers() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.sleepers.size();
}

bool sleeping(std::thread::id thread) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return std::any_of(s.sleepers.begin(), s.sleepers.end(), [thread](const Sleeper* w) { return w->thread == thread; });
}

std::optional<TimePoint> next_wake() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::optional<TimePoint> first;
    for (const Sleeper* w : s.sleepers)
        if (!first || w->deadline < *first) first = w->deadline;
    return first;
}

std::uint64_t subscribe(std::function<void()> fn) {
    State& s = state();
    std::lock_guard lock(s.listeners_mutex);
    const std::uint64_t id = s.next_listener++;
    if (fn) s.listeners.push_back(Listener{id, std::move(fn)});
    return id;
}

void unsubscribe(std::uint64_t id) {
    State& s = state();
    std::lock_guard lock(s.listeners_mutex);
    std::erase_if(s.listeners, [id](const Listener& l) { return l.id == id; });
}

void EventFlag::set() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    set_ = true;
    // Waits that the flag ends stop counting now, not when their thread next runs.
    std::erase_if(s.sleepers, [this](Sleeper* w) {
        if (w->flag != this) return false;
        w->listed = false;
        return true;
    });
    s.cv.notify_all();
}

void EventFlag::clear() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    set_ = false;
}

bool EventFlag::is_set() const {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return set_;
}

bool EventFlag::wait_for(Seconds timeout, std::stop_token stop) const {
    State& s = state();
    std::unique_lock lock(s.mutex);
    const TimePoint deadline = game_at(s, Real::now()) + clamp_duration(timeout);
    wait_on_clock(lock, deadline, this, stop, [this] { return set_; });
    return set_;
}

bool EventFlag::wait(std::stop_token stop) const {
    State& s = state();
    std::unique_lock lock(s.mutex);
    wait_on_clock(lock, std::nullopt, this, stop, [this] { return set_; });
    return set_;
}

bool pause(Seconds d, std::stop_token stop, const EventFlag* abort) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (stop.stop_requested() || (abort && abort->set_)) return false;
    const TimePoint deadline = game_at(s, Real::now()) + clamp_duration(d);
    return wait_on_clock(lock, deadline, abort, stop, [abort] { return abort && abort->set_; });
}

}  // namespace game_clock
