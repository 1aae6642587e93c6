#pragma once
// The GUI-thread clock. Callable from any thread; every callback runs on the
// GUI thread, in order of due time and, for equal due times, in the order of
// the calls. A callback with a context object is dropped when that object is
// destroyed before it runs. Exceptions thrown by a callback are logged and
// swallowed. Zero delay means "at the next pass of the event loop" (the next
// frame), never inside the caller.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

namespace widget_kit {

void schedule_once(double seconds, std::function<void()> fn, QObject* context = nullptr);
void post(std::function<void()> fn, QObject* context = nullptr);

// Runs `fn`, logging and swallowing any exception it throws (for slots and handlers).
void run_guarded(const std::function<void()>& fn);

// Runs every callback that is due now (GUI thread only). For tests and tools
// that need "one frame later" without spinning the event loop.
int run_due_callbacks();

class GuiDispatcher : public QObject {
    Q_OBJECT
public:
    static GuiDispatcher& instance();

    void schedule(double seconds, std::function<void()> fn, QObject* context);
    int run_due();
    std::size_t pending() const;

private:
    GuiDispatcher();
    Q_INVOKABLE void rearm();

    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point due;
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
    QTimer* timer_;
};

}  // namespace widget_kit
