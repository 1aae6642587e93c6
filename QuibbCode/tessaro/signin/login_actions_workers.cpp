/*
 * Runs sign-in jobs on their own threads and keeps a popup alive while work still needs it.
 * start() pairs a thread with a shared done flag, by which the other methods judge it without
 * blocking. PopupKeeper deletes a popup only when it is both dismissed and no longer held.
 */
#include "tessaro/signin/login_actions_workers.h"

#include <atomic>
#include <exception>

#include "services/api_link/secure_api_client.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro::signin {

SignInWorkers::~SignInWorkers() { stop_all(std::chrono::milliseconds(2000)); }

// The caller must hold mutex_. The flag is set last in a thread, so the join is brief.
void SignInWorkers::reap_locked() {
    std::erase_if(workers_, [](Worker& w) {
        if (!w.done->load()) return false;
        w.thread.join();
        return true;
    });
}

void SignInWorkers::start(std::function<void(std::stop_token)> body) {
    // Shared ownership lets a detached worker set the flag after this object is gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    reap_locked();
    workers_.push_back({std::jthread([body = std::move(body), done](std::stop_token stop) {
                            try {
                                api_link::CancelScope scope(stop);
                                body(stop);
                            } catch (const std::exception& e) {
                                tessaro_log::root()->error("Sign-in worker failed: {}", e.what());
                            } catch (...) {
                                tessaro_log::root()->error("Sign-in worker failed");
                            }
                            // Set after a failure too; otherwise the worker would never be reaped.
                            done->store(true);
                        }),
                        done});
}

bool SignInWorkers::stop_all(std::chrono::milliseconds bound) {
    std::vector<Worker> workers;
    {
        // The list is taken out under the lock, so the waiting below does not block start() or
        // running().
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (Worker& w : workers) w.thread.request_stop();
    // One deadline serves all workers: three slow ones share 2000 ms.
    const auto end = std::chrono::steady_clock::now() + bound;
    bool all = true;
    for (Worker& w : workers) {
        while (!w.done->load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (w.done->load()) {
            w.thread.join();
        } else {
            all = false;
            tessaro_log::root()->error("A sign-in worker did not end in time; left running");
            // Without detaching, the jthread's destructor would join and block.
            w.thread.detach();
        }
    }
    return all;
}

std::size_t SignInWorkers::running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Worker& w : workers_)
        if (!w.done->load()) ++n;
    return n;
}

bool start_on(SignInWorkers* workers, std::function<void(std::stop_token)> body) {
    if (!workers) {
        tessaro_log::root()->error("Sign-in job dropped: no sign-in workers are connected");
        return false;
    }
    workers->start(std::move(body));
    return true;
}

}  // namespace tessaro::signin

namespace tessaro::signin {

std::shared_ptr<PopupKeeper> PopupKeeper::attach(widget_kit::Popup* popup) {
    auto keeper = std::shared_ptr<PopupKeeper>(new PopupKeeper());
    keeper->popup_ = popup;
    // The weak pointer keeps the connection from prolonging the keeper's life.
    std::weak_ptr<PopupKeeper> weak = keeper;
    QObject::connect(popup, &widget_kit::Popup::dismissed, popup, [weak] {
        if (auto k = weak.lock()) k->closed();
    });
    return keeper;
}

void PopupKeeper::closed() {
    closed_ = true;
    // deleteLater is needed because the popup is still emitting its signal.
    if (held_ == 0 && popup_) popup_->deleteLater();
}

void PopupKeeper::release() {
    if (held_ > 0) --held_;
    if (closed_ && held_ == 0 && popup_) popup_->deleteLater();
}

}  // namespace tessaro::signin
