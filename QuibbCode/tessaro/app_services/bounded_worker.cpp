/*
 * Runs a body on its own thread and limits how long its owner waits for it. The thread sets a flag
 * in a shared Done record as its last step; stop_and_join waits on that flag, since a thread join
 * has no time limit, and then joins or detaches.
 */
#include "tessaro/app_services/bounded_worker.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "tessaro_storage/named_logger.h"

namespace tessaro {

struct BoundedWorker::Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
};

BoundedWorker::~BoundedWorker() { stop_and_join(std::chrono::milliseconds(800)); }

void BoundedWorker::start(std::function<void(std::stop_token)> body) {
    stop_and_join(std::chrono::milliseconds(800));
    // The thread and the worker each hold this record, so a detached body can still signal after
    // the worker is gone. Whatever else the body refers to must outlive such a late end too.
    auto done = std::make_shared<Done>();
    done_ = done;
    thread_ = std::jthread([done, name = name_, body = std::move(body)](std::stop_token stop) {
        try {
            body(stop);
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("{} failed: {}", name, e.what());
        } catch (...) {
            tessaro_log::tessaro()->error("{} failed: unknown error", name);
        }
        std::lock_guard lock(done->mutex);
        done->ended = true;
        done->cv.notify_all();
    });
}

bool BoundedWorker::stop_and_join(std::chrono::milliseconds bound) {
    if (!thread_.joinable()) return true;
    thread_.request_stop();
    bool ended;
    {
        std::unique_lock lock(done_->mutex);
        ended = done_->cv.wait_for(lock, bound, [&] { return done_->ended; });
    }
    if (ended) {
        thread_.join();
    } else {
        tessaro_log::tessaro()->warn("{} did not end within {} ms; left to end on its own", name_, bound.count());
        // Without the detach, the jthread's destructor or reassignment would join with no time
        // limit.
        thread_.detach();
    }
    done_.reset();
    return ended;
}

bool BoundedWorker::running() const {
    if (!thread_.joinable() || !done_) return false;
    std::lock_guard lock(done_->mutex);
    return !done_->ended;
}

}  // namespace tessaro
