#include "widget_kit/gui_dispatcher.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "tessaro_storage/named_logger.h"

namespace widget_kit {

void schedule_once(double seconds, std::function<void()> fn, QObject* context) {
    GuiDispatcher::instance().schedule(seconds, std::move(fn), context);
}

void post(std::function<void()> fn, QObject* context) {
    GuiDispatcher::instance().schedule(0.0, std::move(fn), context);
}

void stop_callbacks() { GuiDispatcher::instance().set_stopped(true); }
void resume_callbacks() { GuiDispatcher::instance().set_stopped(false); }

void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        SPDLOG_LOGGER_ERROR(tessaro_log::tessaro(), "Handler failed: {}", e.what());
    } catch (...) {
        SPDLOG_LOGGER_ERROR(tessaro_log::tessaro(), "Handler failed");
    }
}

int run_due_callbacks() { return GuiDispatcher::instance().run_due(); }

int advance_clock(double seconds, const std::function<void()>& each_stop) {
    if (!game_clock::manual()) throw std::logic_error("advance_clock needs the manual clock");
    const auto until = game_clock::now() + std::chrono::duration_cast<game_clock::TimePoint::duration>(
                                               game_clock::Seconds(seconds > 0 ? seconds : 0.0));
    GuiDispatcher& d = GuiDispatcher::instance();
    int ran = 0;
    // A callback that keeps posting itself would hold the clock at one time for ever.
    constexpr int kPassesAtOneTime = 10000;
    int passes = 0;
    auto at = game_clock::now();
    for (;;) {
        ran += d.run_due();
        if (each_stop) each_stop();
        auto next = d.next_due();
        if (const auto wake = game_clock::next_wake(); wake && (!next || *wake < *next)) next = wake;
        if (!next || *next > until) break;
        game_clock::advance_to(*next);
        const auto now = game_clock::now();
        passes = now == at ? passes + 1 : 0;
        at = now;
        if (passes > kPassesAtOneTime) break;
    }
    if (game_clock::now() < until) {
        game_clock::advance_to(until);
        ran += d.run_due();
        if (each_stop) each_stop();
    }
    return ran;
}

struct RepeatingTimer::State {
    game_clock::TimePoint::duration interval;
    std::function<void()> fn;
    QPointer<QObject> context;
    bool has_context;
    std::atomic<bool> cancelled{false};

    bool alive() const { return !cancelled.load() && (!has_context || context); }
};

namespace {

// Runs one tick and books the next one interval after this tick's due time,
// or one interval from now when the GUI thread fell behind.
void book_tick(const std::shared_ptr<RepeatingTimer::State>& state, game_clock::TimePoint due) {
    GuiDispatcher::instance().schedule_at(due, [state, due] {
        if (!state->alive()) return;
        run_guarded(state->fn);
        if (!state->alive()) return;
        auto next = due + state->interval;
        if (const auto now = game_clock::now(); next <= now) next = now + state->interval;
        book_tick(state, next);
    }, state->context);
}

}  // namespace

void RepeatingTimer::cancel() {
    if (state_) state_->cancelled = true;
}

bool RepeatingTimer::active() const { return state_ && state_->alive(); }

RepeatingTimer schedule_interval(double seconds, std::function<void()> fn, QObject* context) {
    if (!fn) return {};
    auto state = std::make_shared<RepeatingTimer::State>();
    const double interval = seconds > 0.001 ? seconds : 0.001;
    state->interval = std::chrono::duration_cast<game_clock::TimePoint::duration>(game_clock::Seconds(interval));
    state->fn = std::move(fn);
    state->context = context;
    state->has_context = context != nullptr;
    book_tick(state, game_clock::now() + state->interval);
    return RepeatingTimer(std::move(state));
}

GuiDispatcher& GuiDispatcher::instance() {
    static GuiDispatcher* dispatcher = [] {
        auto* d = new GuiDispatcher();
        if (auto* app = QCoreApplication::instance(); app && d->thread() != app->thread())
            d->moveToThread(app->thread());
        return d;
    }();
    return *dispatcher;
}

GuiDispatcher::GuiDispatcher() : timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] {
        // A pass gives the event loop back after a frame's time; what is left
        // is still due, so the timer fires again at the next pass.
        run_due(std::chrono::milliseconds(16));
        rearm();
    });
    // A move of the manual clock, or a new speed, changes when the next callback comes due.
    game_clock::subscribe([this] { QMetaObject::invokeMethod(this, "rearm", Qt::QueuedConnection); });
}

void GuiDispatcher::schedule(double seconds, std::function<void()> fn, QObject* context) {
    const auto delay = std::chrono::duration_cast<game_clock::TimePoint::duration>(
        game_clock::Seconds(seconds > 0 ? seconds : 0.0));
    schedule_at(game_clock::now() + delay, std::move(fn), context);
}

void GuiDispatcher::set_stopped(bool stopped) {
    std::priority_queue<Entry, std::vector<Entry>, Later> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = stopped;
        if (stopped) std::swap(dropped, queue_);
    }
    // The dropped callbacks (and what they hold) go outside the lock.
}

void GuiDispatcher::schedule_at(game_clock::TimePoint due, std::function<void()> fn, QObject* context) {
    if (!fn || stopped_.load()) return;
    {
        std::lock_guard lock(mutex_);
        if (stopped_.load()) return;
        queue_.push(Entry{due, next_seq_++, std::move(fn), QPointer<QObject>(context), context != nullptr});
    }
    // On the GUI thread the timer is set at once: a posted rearm would wake
    // the event loop for another pass on every tick of a repeating timer.
    if (QThread::currentThread() == thread() && QCoreApplication::instance() && QAbstractEventDispatcher::instance())
        rearm();
    else QMetaObject::invokeMethod(this, "rearm", Qt::QueuedConnection);
}

void GuiDispatcher::rearm() {
    game_clock::TimePoint due;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            timer_->stop();
            return;
        }
        due = queue_.top().due;
    }
    // A timer left running by an application that is gone still reads as
    // active, but its registration went with that application's event loop.
    if (timer_app_ != QCoreApplication::instance()) {
        timer_->stop();
        timer_app_ = QCoreApplication::instance();
    }
    const auto ahead = due - game_clock::now();
    // The manual clock reaches a due time only by an advance, which rearms.
    if (game_clock::manual() && ahead.count() > 0) {
        timer_->stop();
        return;
    }
    // Due times are on the game clock; the timer waits in real time.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(game_clock::real_duration(ahead));
    const int ms = wait.count() > 0 ? int(std::min<long long>(wait.count() + 1, 1 << 30)) : 0;
    if (!timer_->isActive() || timer_->remainingTime() > ms) timer_->start(ms);
}

int GuiDispatcher::run_due(std::optional<std::chrono::steady_clock::duration> slice) {
    int ran = 0;
    const auto now = game_clock::now();
    const auto began = std::chrono::steady_clock::now();
    std::uint64_t first_later;
    {
        std::lock_guard lock(mutex_);
        first_later = next_seq_;
    }
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            // Callbacks scheduled during this pass wait for the next one, also
            // where the clock stands still.
            if (stopped_.load() || queue_.empty() || queue_.top().due > now || queue_.top().seq >= first_later) break;
            if (slice && ran > 0 && std::chrono::steady_clock::now() - began >= *slice) break;
            // Moved out, not copied: a callback may hold a large value (a
            // worker's result), which a copy would duplicate on this thread.
            // The order fields stay as they were for the pop.
            entry = std::move(const_cast<Entry&>(queue_.top()));
            queue_.pop();
        }
        if (entry.has_context && !entry.context) continue;
        run_guarded(entry.fn);
        ++ran;
    }
    return ran;
}

std::size_t GuiDispatcher::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::optional<game_clock::TimePoint> GuiDispatcher::next_due() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    return queue_.top().due;
}

}  // namespace widget_kit

namespace widget_kit {

namespace {

void repeat_after(double seconds, std::shared_ptr<std::function<bool()>> fn, QObject* context) {
    // The dispatcher drops the run once the context is gone, so the pointer
    // handed on is only ever used while it is alive.
    schedule_once(seconds, [seconds, fn, context] {
        bool again = false;
        try {
            again = (*fn)();
        } catch (const std::exception& e) {
            SPDLOG_LOGGER_ERROR(tessaro_log::tessaro(), "Repeated callback failed: {}", e.what());
        } catch (...) {
            SPDLOG_LOGGER_ERROR(tessaro_log::tessaro(), "Repeated callback failed");
        }
        if (again) repeat_after(seconds, fn, context);
    }, context);
}

}  // namespace

void schedule_repeating(double seconds, std::function<bool()> fn, QObject* context) {
    if (!fn) return;
    repeat_after(seconds > 0.001 ? seconds : 0.001, std::make_shared<std::function<bool()>>(std::move(fn)), context);
}

}  // namespace widget_kit
