/*
 * Runs posted jobs one after another on a thread that is started on demand and ends once it finds
 * the queue empty. The queue, the flags and the stop source sit in a shared State that the thread
 * holds too, so either side may be the last to let it go. post appends a job and starts a thread
 * when none is running, run_jobs takes jobs out under the mutex and runs them without it, and
 * stop_and_join waits on the condition variable for the loop's end.
 */
#include "tessaro/signin/signin_worker.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "services/api_link/secure_api_client.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

struct SignInWorker::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void(std::stop_token)>> jobs;
    std::stop_source stop;
    bool running = false;  // the thread has not finished its loop
    bool busy = false;     // a job is running
    std::thread thread;
};

namespace {

void run_jobs(const std::shared_ptr<SignInWorker::State>& st, std::stop_token stop, const std::string& name) {
    const api_link::CancelScope calls(stop);
    for (;;) {
        std::function<void(std::stop_token)> job;
        {
            std::unique_lock lock(st->mutex);
            // The empty check and running = false happen under one lock. A post at the same moment
            // therefore either gets its job seen here or finds running false and starts a new
            // thread; no job stays behind unserved.
            if (st->jobs.empty() || stop.stop_requested()) {
                st->running = false;
                st->busy = false;
                st->jobs.clear();
                st->cv.notify_all();
                return;
            }
            job = std::move(st->jobs.front());
            st->jobs.pop_front();
            st->busy = true;
        }
        try {
            job(stop);
        } catch (const std::exception& e) {
            tessaro_log::root()->error("{}: a job failed: {}", name, e.what());
        } catch (...) {
            tessaro_log::root()->error("{}: a job failed", name);
        }
        std::lock_guard lock(st->mutex);
        st->busy = false;
    }
}

}  // namespace

SignInWorker::SignInWorker(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {}

SignInWorker::~SignInWorker() { stop_and_join(std::chrono::milliseconds(1000)); }

void SignInWorker::post(std::function<void(std::stop_token)> job) {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    if (state_->running) return;
    // Joining with the mutex held cannot deadlock: once the loop has set running to false and
    // released the mutex, it does not take it again.
    if (state_->thread.joinable()) state_->thread.join();  // ended its loop already
    state_->running = true;
    // A stop source stays stopped once a stop was requested, so a new thread needs a new one.
    state_->stop = std::stop_source();
    // The thread holds the state, so it may outlive a stop that timed out.
    state_->thread =
        std::thread([st = state_, stop = state_->stop.get_token(), name = name_] { run_jobs(st, stop, name); });
}

bool SignInWorker::stop_and_join(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_->mutex);
    state_->jobs.clear();
    state_->stop.request_stop();
    const bool ended = state_->cv.wait_for(lock, bound, [this] { return !state_->running; });
    if (ended) {
        if (state_->thread.joinable()) state_->thread.join();
        return true;
    }
    tessaro_log::root()->warn("{} did not end within {} ms; left to end on its own.", name_, bound.count());
    // A later post starts afresh; the old thread keeps its own state.
    if (state_->thread.joinable()) state_->thread.detach();
    // The lock refers to the old state's mutex, so it is released before state_ gives up what may
    // be the last reference to that state.
    lock.unlock();
    state_ = std::make_shared<State>();
    return false;
}

bool SignInWorker::idle() const {
    std::lock_guard lock(state_->mutex);
    return state_->jobs.empty() && !state_->busy;
}

}  // namespace tessaro
