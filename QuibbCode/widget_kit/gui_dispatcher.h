#pragma once
// The GUI-thread clock. Callable from any thread; every callback runs on the
// GUI thread, in order of due time and, for equal due times, in the order of
// the calls. A callback with a context object is dropped when that object is
// destroyed before it runs. Exceptions thrown by a callback are logged and
// swallowed. Zero delay means "at the next pass of the event loop" (the next
// frame), never inside the caller. Due times are on the game clock, so a
// test that speeds the clock up speeds every delay and interval up with it,
// and on the manual clock a callback comes due only when the test advances
// the clock to its time.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <vector>

#include "game_clock/game_clock.h"

namespace widget_kit {

void schedule_once(double seconds, std::function<void()> fn, QObject* context = nullptr);
void post(std::function<void()> fn, QObject* context = nullptr);

// The program's stop: every waiting callback is dropped, and every later one
// as it is scheduled, until resume_callbacks() (a later application in the
// same process). Safe from any thread.
void stop_callbacks();
void resume_callbacks();

// A callback that repeats every `seconds` of game time (at least 1 ms), the
// first run one interval after the call. Ticks missed while the GUI thread
// was busy are dropped, not made up. Ends with cancel() or the context's
// destruction. Copies of a handle share the timer; dropping a handle does not
// end it.
class RepeatingTimer {
public:
    struct State;  // the dispatcher's own

    RepeatingTimer() = default;

    // Safe from any thread; on the GUI thread no run starts after it returns.
    void cancel();
    // Scheduled and neither cancelled nor orphaned by its context.
    bool active() const;

private:
    friend RepeatingTimer schedule_interval(double, std::function<void()>, QObject*);
    explicit RepeatingTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

RepeatingTimer schedule_interval(double seconds, std::function<void()> fn, QObject* context = nullptr);

// Runs `fn`, logging and swallowing any exception it throws (for slots and handlers).
void run_guarded(const std::function<void()>& fn);

// Runs every callback that is due now (GUI thread only). For tests and tools
// that need "one frame later" without spinning the event loop.
int run_due_callbacks();

// Manual clock (tests, GUI thread): moves the game clock forward by
// `seconds`, stopping at each due time of a callback and each deadline of a
// thread waiting on the clock on the way, in order. At every stop it runs
// the callbacks due there, then `each_stop` when given (to handle events,
// or to let a woken worker reach its next wait). Returns how many callbacks
// ran. Throws std::logic_error outside manual mode.
int advance_clock(double seconds, const std::function<void()>& each_stop = {});

class GuiDispatcher : public QObject {
    Q_OBJECT
public:
    static GuiDispatcher& instance();

    void schedule(double seconds, std::function<void()> fn, QObject* context);
    void schedule_at(game_clock::TimePoint due, std::function<void()> fn, QObject* context);
    // Runs the callbacks due now that were scheduled before the pass; with a
    // `slice`, the pass ends once it has run that long (real time) and the
    // rest follow at the next pass, so that a backlog does not hold the
    // event loop (and the window's input) for its whole length.
    int run_due(std::optional<std::chrono::steady_clock::duration> slice = std::nullopt);
    // See stop_callbacks().
    void set_stopped(bool stopped);
    std::size_t pending() const;
    // The earliest due time of a waiting callback.
    std::optional<game_clock::TimePoint> next_due() const;

private:
    GuiDispatcher();
    Q_INVOKABLE void rearm();

    struct Entry {
        game_clock::TimePoint due;
        std::uint64_t seq;
        std::function<void()> fn;
        QPointer<QObject> context;
        bool has_context;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.seq > b.seq;
        }
    };

    mutable std::mutex mutex_;
    std::priority_queue<Entry, std::vector<Entry>, Later> queue_;
    std::uint64_t next_seq_ = 0;
    std::atomic<bool> stopped_{false};
    QTimer* timer_;
    // The application whose event loop the timer was last started in.
    QPointer<QCoreApplication> timer_app_;
};

}  // namespace widget_kit

namespace widget_kit {

// A callback that runs every `seconds` of game time (at least 1 ms), the first
// run one interval after the call, for as long as it answers true. An answer of
// false, an exception (logged) or the context's destruction ends it. Safe from
// any thread; every run is on the GUI thread.
void schedule_repeating(double seconds, std::function<bool()> fn, QObject* context = nullptr);

}  // namespace widget_kit
