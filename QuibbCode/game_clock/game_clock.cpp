#include "game_clock/game_clock.h"

#include <cmath>
#include <stdexcept>

namespace game_clock {
namespace {

using Real = std::chrono::steady_clock;

// The game clock is a line through (anchor_real, anchor_game) with slope `speed`.
struct State {
    std::mutex mutex;
    Real::time_point anchor_real = Real::now();
    Real::time_point anchor_game = anchor_real;
    double speed = 1.0;
};

State& state() {
    static State s;
    return s;
}

TimePoint game_at(const State& s, Real::time_point real) {
    const auto elapsed = std::chrono::duration<double>(real - s.anchor_real) * s.speed;
    return s.anchor_game + std::chrono::duration_cast<Real::duration>(elapsed);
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
    std::lock_guard lock(s.mutex);
    const auto real = Real::now();
    s.anchor_game = game_at(s, real);
    s.anchor_real = real;
    s.speed = factor;
}

double speed() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.speed;
}

Real::duration real_duration(Seconds d) {
    if (!(d.count() > 0)) return Real::duration::zero();
    const double real = d.count() / speed();
    // Caps absurd waits at about a century instead of overflowing.
    if (real > 3.0e9) return std::chrono::duration_cast<Real::duration>(std::chrono::duration<double>(3.0e9));
    return std::chrono::duration_cast<Real::duration>(std::chrono::duration<double>(real));
}

void EventFlag::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void EventFlag::clear() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool EventFlag::is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool EventFlag::wait_for(Seconds timeout, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    const auto deadline = Real::now() + real_duration(timeout);
    cv_.wait_until(lock, stop, deadline, [this] { return set_; });
    return set_;
}

bool EventFlag::wait(std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, stop, [this] { return set_; });
    return set_;
}

bool pause(Seconds d, std::stop_token stop, const EventFlag* abort) {
    if (stop.stop_requested() || (abort && abort->is_set())) return false;
    if (abort) return !abort->wait_for(d, stop) && !stop.stop_requested();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    const auto deadline = Real::now() + real_duration(d);
    cv.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace game_clock
