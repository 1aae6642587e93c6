/*
 * Holds one run's send queue and stop state (Link) and the thread that executes runs one after
 * another (RunHost). Callers push texts or request a stop from their own threads; the link records
 * this under its locks and wakes the transport, which the socket thread drives in connect_and_run.
 * Each run has a fresh Link, so a stopped run's flags and leftover texts do not reach the next
 * one. RunHost's mutex_ guards which link is current, which is pending and whether the thread is
 * running.
 */
#include "services/socket_hub/socket_link.h"

#include <pthread.h>

#include <cstdio>
#include <exception>

#include "game_clock/game_clock.h"
#include "host_env/sibling_module.h"
#include "services/socket_hub/ssl_context.h"

namespace socket_hub::detail {

namespace {

constexpr const char* kTransportModule = "libsocket_hub_beast.so";

AttemptResult failed_attempt(std::string what) {
    AttemptResult r;
    r.kind = AttemptResult::Kind::failed;
    r.what = std::move(what);
    return r;
}

// Boost.Beast and OpenSSL come with the transport module, loaded by the
// first attempt of the process (on its socket thread), not with the library.
struct TransportModule {
    Transport* (*make)() = nullptr;
    std::string error{};
};

// The static is initialised once, and a failed load is kept as well: later attempts in the process
// get the same error without trying again.
const TransportModule& transport_module() {
    static const TransportModule module = [] {
        TransportModule m;
        const host_env::LoadedModule loaded =
            host_env::open_sibling_module(reinterpret_cast<const void*>(&transport_module), kTransportModule);
        m.make = reinterpret_cast<Transport* (*)()>(host_env::module_symbol(loaded, "tessaro_socket_transport_new"));
        if (!m.make)
            m.error = "cannot load the socket transport: " +
                      (loaded.error.empty() ? std::string(kTransportModule) + " has no transport entry" : loaded.error);
        return m;
    }();
    return module;
}

}  // namespace

Link::Link(Timing timing) : timing_(timing) {}

Link::~Link() = default;

// The text is queued before the transport is woken, so the woken side finds it. The two locks are
// taken one after the other, never nested. The second look at ended() covers a finish() that ran
// in between: the text will not be sent, so the result is false.
bool Link::push(std::string text) {
    if (ended()) return false;
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(text));
    }
    std::lock_guard lock(impl_mutex_);
    // Before the first attempt the text waits in the queue.
    if (!impl_) return !ended();
    impl_->wake_for_push();
    return true;
}

// With flush, the texts queued at this moment are counted: with 3 waiting, a flushing take() hands
// out at most those 3 and nothing pushed later. The count is set before the flags, so a thread
// that sees the stop also sees the count. Setting stop_flag_ ends a back-off wait.
void Link::request_stop(bool flush) {
    {
        std::lock_guard lock(queue_mutex_);
        // A later stop without flush (the owner going away) keeps an earlier one's.
        if (flush) flush_count_ = queue_.size();
    }
    user_stopped_.store(true, std::memory_order_release);
    hard_stop_.store(true, std::memory_order_release);
    stop_flag_.set();
    std::lock_guard lock(impl_mutex_);
    if (impl_) impl_->wake_for_stop();
}

void Link::finish() {
    ended_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(queue_mutex_);
        queue_.clear();
    }
    // Declared outside the lock's scope so that the transport is destroyed after impl_mutex_ is
    // released.
    std::unique_ptr<Transport> impl;
    {
        std::lock_guard lock(impl_mutex_);
        impl = std::move(impl_);
    }
}

// The transport is made on the first attempt and kept for later ones of this link. The raw pointer
// can be used without the lock because only finish() drops the transport, on this same thread
// after the cycle. Holding the lock during the connection would block push() and request_stop().
AttemptResult Link::connect_and_run(const ConnectSpec& spec, ConnectionHooks& hooks) {
    UrlParts url;
    try {
        url = split_ws_url(spec.url);
    } catch (const std::exception& e) {
        return failed_attempt(e.what());
    }
    const TransportModule& module = transport_module();
    if (!module.make) return failed_attempt(module.error);
    Transport* transport = nullptr;
    {
        std::lock_guard lock(impl_mutex_);
        if (!impl_ && !ended()) impl_.reset(module.make());
        transport = impl_.get();
    }
    if (!transport) return failed_attempt("cannot make the socket transport");
    // A stop before the transport was there woke nothing.
    if (stop_requested()) return failed_attempt("stopped");
    return transport->connect_and_run(*this, spec, url, spec.ca_bundle.empty() ? default_ca_bundle() : spec.ca_bundle,
                                      hooks);
}

// Returns false when a stop came before or during the wait. With a time_scale of 0.01, a wait of 2
// seconds takes 0.02 on the game clock.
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
        // An ordinary take after the stop was counted uses up one of the counted texts. With 3
        // counted and one taken here, 2 remain to flush, so a later push does not slip into the
        // flush.
        --flush_count_;
    }
    text = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// --- RunHost -------------------------------------------------------------

RunHost::RunHost(std::string thread_name, Timing timing, Deliver deliver)
    : thread_name_(std::move(thread_name)), timing_(timing), deliver_(std::move(deliver)) {}

// The stop is checked twice: when the call is handed over, and again when it runs, since a stop
// may come while it is queued. The captured link keeps that flag alive until then.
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
    // The thread holds a reference to its host, so the last one may be dropped on that thread,
    // where a join would wait for itself. Destroying a joinable std::thread would terminate the
    // process.
    if (thread_.joinable()) thread_.detach();
}

// Does nothing while a run is active and not stopped. If the run is stopping, one pending link is
// prepared, which the same thread takes over.
void RunHost::start() {
    std::unique_lock lock(mutex_);
    if (running_) {
        if (current_ && current_->stop_requested() && !pending_) pending_ = std::make_shared<Link>(timing_);
        return;
    }
    // Joining under mutex_ cannot deadlock: running_ is false, so the old thread has made its last
    // use of the lock.
    if (thread_.joinable()) thread_.join();  // it has finished its last run
    current_ = std::make_shared<Link>(timing_);
    pending_.reset();
    running_ = true;
    // The captured shared pointer keeps the host alive while the thread runs, so the host must be
    // owned by a shared_ptr.
    thread_ = std::thread([self = shared_from_this()] { self->thread_main(); });
}

void RunHost::stop(bool flush) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard lock(mutex_);
        // A stop also cancels a restart that has not begun.
        pending_.reset();
        if (running_) link = current_;
    }
    if (link) link->request_stop(flush);
}

// On a timeout it returns false and leaves the thread to end by itself. The id check avoids a
// thread joining itself.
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
        // After a restart, texts go to the pending run, not to the one still ending.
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
    // Joins only a thread that has finished its runs, so the owner is not held up by one still
    // ending.
    if (!running_ && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RunHost::thread_main() {
    // Linux limits a thread name to 15 characters plus the terminator and refuses longer ones.
    pthread_setname_np(pthread_self(), thread_name_.substr(0, 15).c_str());
    for (;;) {
        std::shared_ptr<Link> link;
        {
            std::lock_guard lock(mutex_);
            link = current_;
        }
        // An exception leaving a thread's function would terminate the process, so it is logged
        // and counts as the end of this run.
        try {
            run_cycle(link);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: the connection cycle ended: %s\n", thread_name_.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "%s: the connection cycle ended\n", thread_name_.c_str());
        }
        link->finish();
        std::lock_guard lock(mutex_);
        // Checking pending_ and clearing running_ under one lock leaves no gap for start(): it
        // either leaves a link that is found here, or sees running_ false and makes a new thread.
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
