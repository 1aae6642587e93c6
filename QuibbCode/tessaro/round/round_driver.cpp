/*
 * Runs rounds on a worker thread, one at a time: a start or a clearing first closes the gate and
 * joins the previous worker. A new game goes from the press through a short pause, the reset of
 * the round state and one second of raised shutdown flag to a fresh worker. The async variants
 * pace these steps with GUI timers, and the counter `clearing_` tells a timer whether a later
 * request has replaced it.
 */
#include "tessaro/round/round_driver.h"

#include <QCoreApplication>

#include <chrono>
#include <exception>

#include <spdlog/spdlog.h>

#include "tessaro/round/round_worker.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

RoundDriver::RoundDriver() {
    // The dispatcher lives on the GUI thread: make it there, before any worker posts.
    if (QCoreApplication::instance()) (void)widget_kit::GuiDispatcher::instance();
}

RoundDriver::~RoundDriver() { stop(); }

bool RoundDriver::running() const { return workers_.load() > 0; }

std::optional<RoundOutcome> RoundDriver::last_outcome() const {
    std::lock_guard lock(outcome_mutex_);
    return outcome_;
}

// The gate closes before the join, so callbacks still queued from this worker are dropped. Without
// a joinable thread only the gate is touched, so a repeated stop does no harm. Must not run on the
// worker, which cannot join itself.
void RoundDriver::stop_and_join() {
    live.gate().set_live(0);
    if (!worker_.joinable()) return;
    const auto t0 = std::chrono::steady_clock::now();
    worker_.request_stop();
    worker_.join();
    last_stop_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void RoundDriver::stop() { stop_and_join(); }

void RoundDriver::start_worker() {
    stop_and_join();
    const std::uint64_t round = live.gate().next_round_number();
    round_ = round;
    worker_ended.clear();
    // Opened before the thread exists, or the worker's first steps could find the gate closed to
    // them.
    live.gate().set_live(round);
    worker_ = std::jthread([this, round, b = buttons, h = hooks](std::stop_token token) mutable {
        const int now_running = ++workers_;
        int seen = max_workers_.load();
        // Keeps the maximum: a failed exchange reloads `seen`, and the loop ends once the stored
        // value is no smaller than ours.
        while (now_running > seen && !max_workers_.compare_exchange_weak(seen, now_running)) {
        }
        RoundOutcome outcome;
        outcome.round = round;
        try {
            RoundWorker worker(WorkerContext{token, &session().shutdown_flag, round, &live}, std::move(b),
                               std::move(h), &saved_round, &anticall_popup);
            outcome = worker.run();
        } catch (const std::exception& e) {
            // The outcome keeps its default end, `Stopped`, with the round number set.
            SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Round worker failed: {}", e.what());
        }
        {
            std::lock_guard lock(outcome_mutex_);
            outcome_ = std::move(outcome);
        }
        --workers_;
        // Set last, so whoever waits on it finds the outcome stored and the worker count lowered.
        worker_ended.set();
    });
}

void RoundDriver::clear_game_state() {
    // The running worker ends first, so nothing of it outlives the resets.
    stop_and_join();
    reset_round_state();
    auto& flag = session().shutdown_flag;
    flag.set();
    game_clock::pause(game_clock::Seconds(1.0));
    flag.clear();
}

void RoundDriver::reset_round_state() {
    const double deal_wait =
        hooks.tables ? hooks.tables->environment().deal_wait_time : TableEnvironment{}.deal_wait_time;
    const auto human = live.with([&](LiveRound& r) {
        r.reset();
        r.deal_wait_time = deal_wait;
        return r.human_input;
    });
    saved_round.clear();
    if (human) human->set_hand({});
}

void RoundDriver::start_new_game() {
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "==== Starting a new game ... ====");
    game_clock::pause(game_clock::Seconds(0.3));
    clear_game_state();
    if (GameScreen* table = buttons.table) table->clear_host_label();
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "Cleared previous game state.");
    start_worker();
}

void RoundDriver::hold_stop_flag(std::uint64_t serial, double seconds, std::function<void()> then) {
    session().shutdown_flag.set();
    const std::weak_ptr<int> alive = alive_;
    widget_kit::schedule_once(seconds, [this, serial, alive, then = std::move(then)] {
        // `alive` is tested first because `clearing_` belongs to the driver, which may be gone.
        // Example: clearing 4 raises the flag and clearing 5 starts half a second later; the timer
        // of 4 sees 5 and leaves the flag up, and the timer of 5 lowers it.
        if (alive.expired() || serial != clearing_) return;
        session().shutdown_flag.clear();
        if (then) then();
    });
}

void RoundDriver::clear_game_state_async(std::function<void()> then) {
    const std::uint64_t serial = ++clearing_;
    // The worker's waits end on its stop at once, so the join is short.
    stop_and_join();
    reset_round_state();
    hold_stop_flag(serial, 1.0, std::move(then));
}

// Neither joins the worker nor closes the gate; apart from the trick history the round's values
// stay.
void RoundDriver::stop_window_async(std::function<void()> then) {
    const std::uint64_t serial = ++clearing_;
    session().shutdown_flag.set();
    live.with([](LiveRound& r) { r.trick_history.clear(); });
    hold_stop_flag(serial, 1.0, std::move(then));
}

void RoundDriver::start_new_game_async() {
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "==== Starting a new game ... ====");
    const std::uint64_t press = ++clearing_;
    const std::weak_ptr<int> alive = alive_;
    widget_kit::schedule_once(0.3, [this, press, alive] {
        if (alive.expired() || press != clearing_) return;
        // The clearing takes a serial of its own: press 7 becomes clearing 8 here, and the
        // remaining steps are compared with 8.
        clear_game_state_async([this] {
            if (GameScreen* table = buttons.table) table->clear_host_label();
            SPDLOG_LOGGER_INFO(tessaro_log::root(), "Cleared previous game state.");
            start_worker();
        });
    });
}

}  // namespace tessaro
