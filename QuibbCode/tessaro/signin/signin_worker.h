#pragma once
// The sign-in worker: one thread that runs the sign-in session's jobs (the
// restore after a sign-in, the sign-out's uploads and logout) one after
// another, in the order they were posted, each inside a REST cancellation
// scope of the worker's stop token. A job hands its widget changes to the
// GUI thread through the dispatcher. An exception of a job is logged at
// ERROR and the next job runs.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace tessaro {

class SignInWorker {
public:
    explicit SignInWorker(std::string name);
    ~SignInWorker();
    SignInWorker(const SignInWorker&) = delete;
    SignInWorker& operator=(const SignInWorker&) = delete;

    // Queues a job; starts the thread when none runs. post, stop_and_join and
    // idle are called from one thread (the GUI thread).
    void post(std::function<void(std::stop_token)> job);
    // Stops the running job's REST calls, drops the queued ones and joins
    // within `bound` (real time); the thread is left to end on its own
    // (logged) when it does not. Returns whether it ended in time. A later
    // post starts a new thread.
    bool stop_and_join(std::chrono::milliseconds bound);
    // No job is queued or running.
    bool idle() const;

    struct State;  // this file's own

private:
    std::string name_;
    std::shared_ptr<State> state_;
};

}  // namespace tessaro
