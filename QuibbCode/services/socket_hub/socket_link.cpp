#include "services/socket_hub/socket_link.h"

#include <pthread.h>

#include <cstdio>
#include <exception>

#include "game_clock/game_clock.h"

namespace socket_hub::detail {

bool Link::wait(double seconds) {
    if (stop_requested()) return false;
    game_clock::pause(game_clock::Seconds(seconds * timing_.time_scale), {}, &stop_flag_);
    return !stop_requested();
}

std::chrono::steady_clock::duration Link::scaled(double seconds) const {
    return game_clock::real_duration(game_clock::Seconds(seconds * timing_.time_scale));
}

bool Link::take(std::string& text, bool flushing) {
    std::lock_guard lock(queue_mutex_);
    if (queue_.empty()) return false;
    if (flushing) {
        if (flush_count_ == 0) return false;
        --flush_count_;
    } else if (flush_count_ > 0) {
        --flush_count_;
    }
    text = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// --- RunHost -------------------------------------------------------------

RunHost::RunHost(std::string thread_name, Timing timing, Deliver deliver)
    : thread_name_(std::move(thread_name)), timing_(timing), deliver_(std::move(deliver)) {}

void RunHost::hand_over(const std::shared_ptr<Link>& link, std::function<void()> fn) const {
    if (link->user_stopped()) return;
    if (!deliver_) {
        fn();
        return;
    }
    deliver_([link, fn = std::move(fn)] {
        if (!link->user_stopped()) fn();
    });
}

RunHost::~RunHost() {
    if (thread_.joinable()) thread_.detach();
}

void RunHost::start() {
    std::unique_lock lock(mutex_);
    if (running_) {
        if (current_ && current_->stop_requested() && !pending_) pending_ = std::make_shared<Link>(timing_);
        return;
    }
    if (thread_.joinable()) thread_.join();  // it has finished its last run
    current_ = std::make_shared<Link>(timing_);
    pending_.reset();
    running_ = true;
    thread_ = std::thread([self = shared_from_this()] { self->thread_main(); });
}

void RunHost::stop(bool flush) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
        if (running_) link = current_;
    }
    if (link) link->request_stop(flush);
}

bool RunHost::shutdown(std::chrono::steady_clock::duration deadline) {
    stop();
    std::unique_lock lock(mutex_);
    if (!finished_cv_.wait_for(lock, deadline, [this] { return !running_; })) return false;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    return true;
}

bool RunHost::push(std::string text) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        link = pending_ ? pending_ : (running_ ? current_ : nullptr);
    }
    return link && link->push(std::move(text));
}

bool RunHost::thread_alive() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void RunHost::release() {
    stop();
    std::lock_guard lock(mutex_);
    if (!running_ && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RunHost::thread_main() {
    pthread_setname_np(pthread_self(), thread_name_.substr(0, 15).c_str());
    for (;;) {
        std::shared_ptr<Link> link;
        {
            std::lock_guard lock(mutex_);
            link = current_;
        }
        try {
            run_cycle(link);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: the connection cycle ended: %s\n", thread_name_.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "%s: the connection cycle ended\n", thread_name_.c_str());
        }
        link->finish();
        std::lock_guard lock(mutex_);
        if (pending_) {
            current_ = std::move(pending_);
            continue;
        }
        running_ = false;
        finished_cv_.notify_all();
        return;
    }
}

}  // namespace socket_hub::detail
