#pragma once
// The connection engine both socket managers run on (internal to socket_hub).
//
// A Link is one run: made by start(), with its own io_context and send queue,
// shared between the manager and the run's thread. The manager's cycle runs
// on that thread as plain sequential code (renewal, activation, one
// connect_and_run per attempt, back-off waits); only the connected phase is
// asynchronous. Other threads reach a Link only through push() and
// request_stop(), both safe from any thread.
//
// RunHost owns the thread of a manager: start() while a stopping run's thread
// is still alive queues a new run that the same thread begins as soon as the
// old one has ended.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "game_clock/game_clock.h"
#include "services/socket_hub/socket_hub.h"
#include "services/socket_hub/socket_wire.h"

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub::detail {

// How one connection attempt ended.
struct AttemptResult {
    enum class Kind {
        normal,   // the connected phase ended without failure
        closed,   // the connection closed with a code other than 1000/1001/none (1006: lost)
        refused,  // the upgrade was answered with an HTTP status
        failed,   // anything else (time-out, network, TLS, protocol, a build failure)
    };
    Kind kind = Kind::normal;
    int close_code = 0;
    std::string reason{};
    int http_status = 0;
    std::string what{};
};

struct ConnectSpec {
    std::string url;
    HeaderList headers;
    std::string ca_bundle;  // empty: default_ca_bundle()
    double ping_interval = 30.0;  // seconds, before the time scale
    bool pong_watchdog = false;   // close after a ping sent 2.2 intervals after the last pong
    const char* name = "WS";      // thread name, for traces
};

// What a connected phase tells its manager, on the socket thread.
class ConnectionHooks {
public:
    virtual ~ConnectionHooks() = default;
    // The connection is open (before the tasks start).
    virtual void opened() = 0;
    // One received message; true when it was a pong. Must not throw.
    virtual bool message(std::string text, bool binary) = 0;
};

// What a connection uses of its run (socket thread): the transport module
// reaches the run only through this, with no link to the library.
class LinkSide {
public:
    virtual bool stop_requested() const = 0;
    virtual const Timing& timing() const = 0;
    virtual std::chrono::steady_clock::duration scaled(double seconds) const = 0;
    virtual bool take(std::string& text, bool flushing) = 0;

protected:
    ~LinkSide() = default;
};

// The connection side of a run, made by the transport module
// (libsocket_hub_beast.so, socket_transport.cpp) at the run's first attempt.
class Transport {
public:
    virtual ~Transport() = default;
    // Any thread: wakes the connected phase for a queued text, or to close.
    virtual void wake_for_push() = 0;
    virtual void wake_for_stop() = 0;
    // Socket thread: one attempt, to `url` verified against `ca_bundle`.
    virtual AttemptResult connect_and_run(LinkSide& link, const ConnectSpec& spec, const UrlParts& url,
                                          const std::string& ca_bundle, ConnectionHooks& hooks) = 0;
};

class Link final : public LinkSide {
public:
    explicit Link(Timing timing);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Any thread. Appends to the send queue (sent in order while connected;
    // kept between connections of the run). False once the run has ended.
    bool push(std::string text);
    // Any thread. Sets the stop flags, wakes every wait and closes the
    // connection. `flush`: texts queued before this call still go out first,
    // also when a later call without it follows (the owner going away).
    void request_stop(bool flush = false);
    // Any thread: a stop was requested (request_stop or set_hard_stop).
    bool stop_requested() const override { return hard_stop_.load(std::memory_order_acquire); }
    // Any thread: request_stop was called.
    bool user_stopped() const { return user_stopped_.load(std::memory_order_acquire); }
    bool ended() const { return ended_.load(std::memory_order_acquire); }

    // Socket thread.
    void set_hard_stop() { hard_stop_.store(true, std::memory_order_release); }
    // Waits `seconds` (scaled) on the game clock, so a manual clock ends it
    // only when advanced to its end; false when a stop ended or preceded it.
    bool wait(double seconds);
    // Loads the transport module at the first attempt of the process.
    AttemptResult connect_and_run(const ConnectSpec& spec, ConnectionHooks& hooks);
    // The oldest queued text (when `flushing`, only one queued before the
    // stop that asked for a flush). False when there is none.
    bool take(std::string& text, bool flushing) override;
    // The run is over: later pushes are refused, queued texts dropped.
    void finish();

    const Timing& timing() const override { return timing_; }
    // The real duration of `seconds` of socket time.
    std::chrono::steady_clock::duration scaled(double seconds) const override;

private:
    const Timing timing_;
    std::atomic<bool> hard_stop_{false};
    std::atomic<bool> user_stopped_{false};
    std::atomic<bool> ended_{false};
    game_clock::EventFlag stop_flag_;  // set with hard_stop_ by request_stop; ends wait()

    std::mutex queue_mutex_;
    std::deque<std::string> queue_;
    std::size_t flush_count_ = 0;  // texts to send before closing on a stop

    // Guards impl_ for the other threads; made by the first attempt, released
    // by finish() (the loop's resolver thread and descriptors go with it).
    std::mutex impl_mutex_;
    std::unique_ptr<Transport> impl_;
};

class RunHost : public std::enable_shared_from_this<RunHost> {
public:
    RunHost(std::string thread_name, Timing timing, Deliver deliver);
    virtual ~RunHost();
    RunHost(const RunHost&) = delete;
    RunHost& operator=(const RunHost&) = delete;

    // Starts a run unless one is alive; a run that is stopping is followed by
    // a new one once its thread has finished it.
    void start();
    // Stops the current run (and drops a queued one). Returns at once.
    void stop(bool flush = false);
    // stop(), then waits up to `deadline` for the thread and joins it.
    // True when no thread runs any more.
    bool shutdown(std::chrono::steady_clock::duration deadline);
    // Queues a text on the newest run; false (dropped) without a live run.
    bool push(std::string text);
    bool thread_alive() const;
    // Called by the owning handle's destructor: stop, and never join a
    // thread that still runs (it keeps this object alive itself).
    void release();

protected:
    // The cycle of one run, on the run's thread. Exceptions are swallowed.
    virtual void run_cycle(const std::shared_ptr<Link>& link) = 0;
    // Hands `fn` to the delivery function; it is dropped, there or here, once
    // the run was stopped by request_stop (no callback follows a stop()).
    void hand_over(const std::shared_ptr<Link>& link, std::function<void()> fn) const;

private:
    void thread_main();

    const std::string thread_name_;
    const Timing timing_;
    const Deliver deliver_;
    mutable std::mutex mutex_;
    std::condition_variable finished_cv_;
    std::shared_ptr<Link> current_;
    std::shared_ptr<Link> pending_;
    std::thread thread_;
    bool running_ = false;
};

}  // namespace socket_hub::detail

#pragma GCC visibility pop
