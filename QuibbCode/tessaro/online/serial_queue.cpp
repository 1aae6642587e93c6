/*
 * Runs named tasks one after another on the GUI thread. push queues an item, kick posts one pass
 * to the event loop, and run_next makes the front item the running task. A step that calls wait or
 * off_thread leaves the task suspended, so the queue stays held until resume runs the follow-up; a
 * step that returns unsuspended ends the task, joins its workers and kicks for the next item.
 * Callbacks are bound to context_, which the destructor resets before it joins the workers.
 */
#include "tessaro/online/serial_queue.h"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro::online {

void Task::wait(double seconds, Step next) {
    suspended_ = true;
    SerialQueue* q = &queue_;
    widget_kit::schedule_once(seconds, [q, next = std::move(next)] { q->resume(next); }, queue_.context_.get());
}

void Task::off_thread(std::function<nlohmann::ordered_json()> work,
                      std::function<void(Task&, const nlohmann::ordered_json&)> next) {
    suspended_ = true;
    SerialQueue* q = &queue_;
    QObject* context = queue_.context_.get();
    ++queue_.in_flight_;
    queue_.workers_.emplace_back([q, context, work = std::move(work), next = std::move(next)] {
        nlohmann::ordered_json result;
        try {
            result = work();
        } catch (const std::exception& e) {
            result = {{"ok", false}, {"error", e.what()}};
        }
        widget_kit::post(
            [q, next, result = std::move(result)] {
                // Counted down on the GUI thread, like the increment, so in_flight_ needs no lock.
                --q->in_flight_;
                q->resume([next, result](Task& t) { next(t, result); });
            },
            context);
    });
}

SerialQueue::SerialQueue() : context_(std::make_unique<QObject>()) {}

SerialQueue::~SerialQueue() {
    context_.reset();  // no callback of the queue runs after this
    join_workers();
}

void SerialQueue::join_workers() {
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    workers_.clear();
}

void SerialQueue::push(std::string name, Task::Step first, bool large) {
    items_.push_back({std::move(name), std::move(first), large});
    kick();
}

void SerialQueue::release(Task::Step step) {
    {
        std::lock_guard lock(release_mutex_);
        to_release_.push_back(std::move(step));
    }
    release_wake_.notify_one();
    if (releaser_.joinable()) return;
    releaser_ = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(release_mutex_);
        for (;;) {
            release_wake_.wait(lock, stop, [this] { return !to_release_.empty(); });
            if (to_release_.empty()) return;  // stopped with nothing left
            Task::Step done = std::move(to_release_.front());
            to_release_.pop_front();
            lock.unlock();
            // The captures are destroyed here with the mutex free, so a slow destruction does not
            // hold up release on the GUI thread.
            done = nullptr;
            lock.lock();
        }
    });
}

void SerialQueue::kick() {
    // One posted pass is enough, and while a task runs none is needed: run_step kicks again when
    // the task ends.
    if (kicked_ || running_) return;
    kicked_ = true;
    widget_kit::post(
        [this] {
            kicked_ = false;
            run_next();
        },
        context_.get());
}

void SerialQueue::run_next() {
    if (running_ || items_.empty()) return;
    Item item = std::move(items_.front());
    items_.pop_front();
    running_.reset(new Task(*this, std::move(item.name)));
    run_step(item.first);
    if (item.large) release(std::move(item.first));
}

void SerialQueue::run_step(Task::Step& step) {
    Task& task = *running_;
    // Cleared before each step, so only a suspension made by this very step keeps the task alive.
    task.suspended_ = false;
    try {
        step(task);
    } catch (const std::exception& e) {
        SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Online event {} failed: {}", task.name(), e.what());
        task.suspended_ = false;
    }
    if (task.suspended_) return;
    running_.reset();
    // The task's workers have handed their results over and are ending.
    join_workers();
    if (!items_.empty()) kick();
}

void SerialQueue::resume(Task::Step step) {
    if (!running_) return;
    run_step(step);
}

}  // namespace tessaro::online
