#pragma once
// The one serial queue of the online table: socket events, the kick, Leave
// and Start run one at a time in arrival order. A task may suspend itself (a
// wait on the GUI clock, a REST call on a worker); the queue is held until it
// resumes and ends, while painting, input and other clock callbacks go on.
// Nothing here nests an event loop. GUI thread only, except the worker calls.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

#include <nlohmann/json.hpp>

namespace tessaro::online {

class SerialQueue;

// The running task's handle, given to each of its steps.
class Task {
public:
    using Step = std::function<void(Task&)>;

    // Suspends the task for `seconds` of game time, then runs `next`.
    void wait(double seconds, Step next);
    // Runs `work` on a worker thread and `next` with its result on the GUI
    // thread; the queue is held in between.
    void off_thread(std::function<nlohmann::ordered_json()> work,
                    std::function<void(Task&, const nlohmann::ordered_json&)> next);
    const std::string& name() const { return name_; }

private:
    friend class SerialQueue;
    Task(SerialQueue& queue, std::string name) : queue_(queue), name_(std::move(name)) {}
    SerialQueue& queue_;
    std::string name_;
    Step next_;            // set by a suspension
    bool suspended_ = false;
};

class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues a task; it starts at the next pass of the event loop at the
    // earliest, never inside the caller. `large`: the first step holds a
    // large value (a table frame), which is freed on a thread of the queue's
    // own once the step has run, not on the GUI thread.
    void push(std::string name, Task::Step first, bool large = false);
    bool busy() const { return running_ != nullptr; }
    std::size_t waiting() const { return items_.size(); }
    // The running task waits on the clock (no REST reply outstanding).
    bool waits_on_clock() const { return running_ && in_flight_ == 0; }
    // Workers still running (for a clean shutdown in tests).
    void join_workers();

private:
    friend class Task;
    void kick();
    void run_next();
    void run_step(Task::Step& step);
    void release(Task::Step step);
    void resume(Task::Step step);

    struct Item {
        std::string name;
        Task::Step first;
        bool large = false;
    };
    std::deque<Item> items_;
    std::unique_ptr<Task> running_;
    bool kicked_ = false;
    int in_flight_ = 0;  // REST calls of the running task not yet answered
    std::unique_ptr<QObject> context_;  // drops the clock callbacks with the queue
    std::vector<std::jthread> workers_;
    // The steps to free, and the thread that frees them (started at the first).
    std::mutex release_mutex_;
    std::condition_variable_any release_wake_;
    std::deque<Task::Step> to_release_;
    std::jthread releaser_;
};

}  // namespace tessaro::online
