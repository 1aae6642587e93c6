#pragma once
// The single-player round driver: one worker thread per round, owned here
// and joined before the next round starts and at program stop. The worker
// plays a round from the deal to the first trick's leader. Every wait of the
// worker is on the game clock and ends at once on its own stop token or the
// process-wide shutdown_flag; its GUI work goes through the dispatcher
// carrying its round number, so a stopped worker's callbacks are dropped.
//
// The round's shared values live in the session's round state and the table
// state; the worker's own values (seats, deck, bottom, teams) live in the
// worker and are published as a RoundOutcome when it reaches the first trick.
#include <QAbstractButton>
#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "game_clock/game_clock.h"
#include "rules_engine/rules_engine.h"
#include "tessaro/table/table_environment.h"
#include "tessaro/table/worker_context.h"

namespace tessaro {

// The buttons of the single-player screen that are not table widgets.
struct RoundButtons {
    QPointer<QAbstractButton> new_button;
    QPointer<QAbstractButton> login_button;
    QPointer<QAbstractButton> help_button;
    QPointer<QAbstractButton> reselect_button;
    QPointer<QAbstractButton> load_button;
};

struct RoundOutcome;

// What the driver asks of the rest of the program; every hook may be empty.
struct RoundHooks {
    std::function<bool()> is_connected;      // empty: online
    std::function<bool()> is_logged_in;      // empty: signed out
    std::function<int()> num_tricks_to_show;  // empty: 0
    // Orders the deck before the deal; empty: a uniform random shuffle.
    std::function<void(std::vector<rules_engine::Card>&)> shuffle;
    // Where the round goes from the first trick on; empty: the worker ends there.
    std::function<void(RoundOutcome&, const WorkerContext&)> play_tricks;
};

// How a worker ended.
enum class RoundEnd {
    Stopped,      // stop requested or shutdown_flag raised
    NoCall,       // nobody could call
    EarlyEnd,     // the host buried a called card and nobody anti-called
    FirstTrick,   // teams formed, the first trick's leader known
};

struct RoundOutcome {
    RoundEnd end = RoundEnd::Stopped;
    std::uint64_t round = 0;
    std::array<std::vector<rules_engine::Card>, 4> hands;
    std::vector<rules_engine::Card> bottom;
    int host = -1;
    std::optional<rules_engine::Suit> called_suit;
    rules_engine::TrumpSuit trump_suit;
    bool is_baguo = false;
    bool is_anti_called = false;
    std::vector<int> defense_team;
    std::vector<int> attack_team;
    std::array<std::vector<int>, 4> partners;
    int trick_leader = -1;
    bool is_1v3 = false;
    bool is_in_attack_team = false;
};

class RoundDriver {
public:
    RoundDriver();
    ~RoundDriver();  // stops and joins the worker
    RoundDriver(const RoundDriver&) = delete;
    RoundDriver& operator=(const RoundDriver&) = delete;

    // The process's driver.
    static RoundDriver& instance();

    RoundButtons buttons;
    RoundHooks hooks;

    // The new-game button (GUI thread): pauses 0.3 s, clears the game state,
    // resets the table and starts a worker.
    void start_new_game();
    // Stops and joins the running worker, resets the round state, then holds
    // shutdown_flag raised for 1 s. Blocks its caller for about 1 s.
    void clear_game_state();
    // Starts a worker for a new round (after a clearing).
    void start_worker();
    // Stops and joins the running worker (program stop); the flag is not touched.
    void stop();

    bool running() const;
    std::uint64_t round_number() const { return round_.load(); }
    // The outcome of the last worker that ended (none before the first).
    std::optional<RoundOutcome> last_outcome() const;
    // Set when a worker ends; cleared when the next one starts.
    game_clock::EventFlag worker_ended;
    // The largest number of workers seen running at once (tests).
    int max_concurrent_workers() const { return max_workers_.load(); }
    // Real time the last stop took from the request to the join, in seconds.
    double last_stop_seconds() const { return last_stop_seconds_.load(); }

private:
    void run(std::stop_token stop, std::uint64_t round);
    void stop_and_join();

    std::jthread worker_;
    std::atomic<std::uint64_t> round_{0};
    std::atomic<int> workers_{0};
    std::atomic<int> max_workers_{0};
    std::atomic<double> last_stop_seconds_{0};
    mutable std::mutex outcome_mutex_;
    std::optional<RoundOutcome> outcome_;
};

// Points the table's round hooks (called suit, auto-play switch, saved
// hands) at the session's round state.
void install_round_environment(TableEnvironment& env);

}  // namespace tessaro
