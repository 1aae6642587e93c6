#pragma once
// The sign-in workers: every REST call of the sign-in popups and every
// desktop sign-in flow runs on one of these owned threads, never on the GUI
// thread. Results go back through the dispatcher (post), in order.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tessaro::signin {

class SignInWorkers {
public:
    SignInWorkers() = default;
    ~SignInWorkers();
    SignInWorkers(const SignInWorkers&) = delete;
    SignInWorkers& operator=(const SignInWorkers&) = delete;

    // Starts `body` on a new thread; finished threads are joined first. The
    // body's REST calls end when its stop is requested (a CancelScope is
    // open around it). Exceptions are logged. Any thread.
    void start(std::function<void(std::stop_token)> body);
    // Requests every stop and joins the threads that end within `bound`;
    // returns whether all did (the rest are left detached, logged).
    bool stop_all(std::chrono::milliseconds bound);
    std::size_t running() const;

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_locked();

    mutable std::mutex mutex_;
    std::vector<Worker> workers_;
};

}  // namespace tessaro::signin

#include <QPointer>

#include <utility>

#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"

namespace tessaro::signin {

// A popup's lease: closing it hides it; it is deleted once closed and no
// step or request of it is under way, so a late step still runs (and writes
// into widgets that still exist). GUI thread, except that a worker may hold
// a copy of the pointer.
class PopupKeeper {
public:
    static std::shared_ptr<PopupKeeper> attach(widget_kit::Popup* popup);
    void hold() { ++held_; }
    void release();
    widget_kit::Popup* popup() const { return popup_; }

private:
    void closed();
    QPointer<widget_kit::Popup> popup_;
    int held_ = 0;
    bool closed_ = false;
};

// Starts `body` on `workers`; without a registry nothing runs (logged).
// Returns whether it started.
bool start_on(SignInWorkers* workers, std::function<void(std::stop_token)> body);

// Runs `call` on a worker of `workers` (its REST calls cancellable), then
// `apply` with the result on the GUI thread, in the order of the posts. The
// popup of `keeper` lives until `apply` ran. After a stop request nothing is
// posted.
template <class T>
void call_in_background(SignInWorkers* workers, std::shared_ptr<PopupKeeper> keeper, std::function<T()> call,
                        std::function<void(T)> apply) {
    if (keeper) keeper->hold();
    auto body = [keeper, call = std::move(call), apply = std::move(apply)](std::stop_token stop) mutable {
        T result = call();
        if (stop.stop_requested()) return;
        widget_kit::post([keeper, apply = std::move(apply), result = std::move(result)]() mutable {
            widget_kit::run_guarded([&] { apply(std::move(result)); });
            if (keeper) keeper->release();
        });
    };
    const bool started = start_on(workers, std::move(body));
    if (!started && keeper) keeper->release();
}

}  // namespace tessaro::signin
