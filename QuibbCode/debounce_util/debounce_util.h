#pragma once
// bind_debounced_once: connects a signal so that its handler runs on the
// leading edge of a burst. The first firing runs; every firing within
// `min_interval` seconds of the last run is dropped. Each binding keeps its own
// time, read on the game clock.
#include <QObject>

#include <chrono>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "game_clock/game_clock.h"

namespace debounce_util {

class Throttle {
public:
    // The clock whose time points game_clock::now() gives.
    using Clock = std::chrono::steady_clock;
    static_assert(std::is_same_v<Clock::time_point, game_clock::TimePoint>);

    explicit Throttle(double min_interval_seconds);

    // True when a firing at `now` may run; it then becomes the last run.
    bool try_accept(Clock::time_point now);
    bool try_accept() { return try_accept(game_clock::now()); }
    double min_interval() const { return min_interval_; }

private:
    double min_interval_;
    bool ran_ = false;
    Clock::time_point last_run_{};
};

// Logs a handler's exception at ERROR; the firing is abandoned.
void report_handler_failure(const char* what);

// The handler receives the signal's arguments when it accepts them, else none.
// `context` (default: the sender) ends the binding when it is destroyed. An
// exception thrown by the handler is logged and goes no further.
template <typename Sender, typename Owner, typename... Args, typename Fn>
QMetaObject::Connection bind_debounced_once(Sender* sender, void (Owner::*signal)(Args...), Fn fn,
                                            double min_interval, const QObject* context = nullptr) {
    auto gate = std::make_shared<Throttle>(min_interval);
    return QObject::connect(sender, signal, context ? context : sender,
                            [gate, fn = std::move(fn)](Args... args) mutable {
                                if (!gate->try_accept()) return;
                                try {
                                    if constexpr (std::is_invocable_v<Fn&, Args...>)
                                        fn(std::forward<Args>(args)...);
                                    else
                                        fn();
                                } catch (const std::exception& e) {
                                    report_handler_failure(e.what());
                                } catch (...) {
                                    report_handler_failure("unknown exception");
                                }
                            });
}

}  // namespace debounce_util
