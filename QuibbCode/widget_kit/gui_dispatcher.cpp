#include "widget_kit/gui_dispatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

#include "game_clock/game_clock.h"
#include "tessaro_storage/named_logger.h"

namespace widget_kit {

void schedule_once(double seconds, std::function<void()> fn, QObject* context) {
    GuiDispatcher::instance().schedule(seconds, std::move(fn), context);
}

void post(std::function<void()> fn, QObject* context) {
    GuiDispatcher::instance().schedule(0.0, std::move(fn), context);
}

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
        run_due();
        rearm();
    });
}

void GuiDispatcher::schedule(double seconds, std::function<void()> fn, QObject* context) {
    if (!fn) return;
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        game_clock::Seconds(seconds > 0 ? seconds : 0.0));
    {
        std::lock_guard lock(mutex_);
        queue_.push(Entry{game_clock::now() + delay, next_seq_++, std::move(fn), QPointer<QObject>(context),
                          context != nullptr});
    }
    QMetaObject::invokeMethod(this, "rearm", Qt::QueuedConnection);
}

void GuiDispatcher::rearm() {
    Clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            timer_->stop();
            return;
        }
        due = queue_.top().due;
    }
    // Due times are on the game clock; the timer waits in real time.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        game_clock::real_duration(due - game_clock::now()));
    const int ms = wait.count() > 0 ? int(std::min<long long>(wait.count() + 1, 1 << 30)) : 0;
    if (!timer_->isActive() || timer_->remainingTime() > ms) timer_->start(ms);
}

int GuiDispatcher::run_due() {
    int ran = 0;
    const auto now = game_clock::now();
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || queue_.top().due > now) break;
            entry = queue_.top();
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

}  // namespace widget_kit
