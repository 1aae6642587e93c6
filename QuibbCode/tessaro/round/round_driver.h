#pragma once
// The single-player round driver: one worker thread per round, owned here
// and joined before the next round starts and at program stop. The worker
// plays a round from the deal (or a loaded record) through its tricks to the
// round end. Every wait of the
// worker is on the game clock and ends at once on its own stop token or the
// process-wide shutdown_flag; its GUI work goes through the dispatcher
// carrying its round number, so a stopped worker's callbacks are dropped.
//
// The round's values live in the driver's live round (live_round.h), which
// the driver owns; the worker keeps only its seats and deck, and leaves a
// RoundOutcome when it ends.
#include <QAbstractButton>
#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game_clock/game_clock.h"
#include "rules_engine/card_model.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/round_end.h"
#include "tessaro/round/round_progress.h"
#include "tessaro/round/round_table.h"
#include "tessaro/round/saved_round.h"
#include "tessaro/table/table_context.h"
#include "tessaro/table/table_environment.h"
#include "tessaro/round/worker_context.h"

namespace tessaro {

class GameScreen;

// The buttons of the single-player screen that are not table widgets.
struct RoundButtons {
    QPointer<QAbstractButton> new_button;
    QPointer<QAbstractButton> login_button;
    QPointer<QAbstractButton> help_button;
    QPointer<QAbstractButton> reselect_button;
    QPointer<QAbstractButton> load_button;
    // The table the round is played on; null: none is drawn.
    QPointer<GameScreen> table;
};

struct RoundOutcome;

// What the driver asks of the rest of the program; every hook may be empty.
struct RoundHooks {
    // What the tables draw with: the environment the worker reads (texts,
    // pace, language, sounds); null: a default one.
    const TableContext* tables = nullptr;
    std::function<bool()> is_connected;      // empty: online
    std::function<bool()> is_logged_in;      // empty: signed out
    std::function<int()> num_tricks_to_show;  // empty: 0
    // Orders the deck before the deal; empty: a uniform random shuffle.
    std::function<void(std::vector<rules_engine::Card>&)> shuffle;
    // Replaces the trick loop and the round end from the first trick on (tests
    // that stop there); empty: the worker plays the round to its end.
    std::function<void(RoundOutcome&, const WorkerContext&)> play_tricks;

    // The round end's services; each may be empty.
    RoundService* service = nullptr;                   // null: no uploads
    AdsBridge* ads = nullptr;                          // null: no interstitial
    std::function<ProgressFlags(const FinishedRound&)> progress;  // empty: player_progress's update
    // The player's records and their popup (progress/); null: the round
    // leaves the records alone and opens no records popup.
    RoundProgress* player_progress = nullptr;
    // Effects of the round ("play_card", "tractor", "flush", "won", "lost",
    // "level_up", and "deal", which loops until stopped); empty: the table
    // environment's play_sound.
    std::function<void(std::string_view name)> play_sound;
    std::function<void(std::string_view name)> stop_sound;      // "deal", "won", "lost"
    std::function<void()> open_login_popup;
    // The warning popup; empty: none is opened.
    std::function<void(const std::string& title, const std::string& message, bool disable_button)> warning_popup;
    std::function<void(bool is_in_winning_team)> open_records_popup;
    std::function<void(bool is_level_up, bool is_title_level_up)> update_records_popup;
    std::function<int()> num_tricks_chosen;            // empty: num_tricks_to_show
    std::function<int()> register_reminder_rounds;     // empty: 5
    // Told of every record the worker captures, on the worker; empty: nobody.
    std::function<void(const std::shared_ptr<const SavedRound>&)> on_record;
    // The worker's table; empty: the buttons' table view (make_round_table).
    std::function<std::shared_ptr<RoundTable>(const WorkerContext&, const RoundButtons&)> make_table;
};

// How a worker ended.
enum class RoundEnd {
    Stopped,      // stop requested or shutdown_flag raised
    NoCall,       // nobody could call
    EarlyEnd,     // the host buried a called card and nobody anti-called
    FirstTrick,   // teams formed, the first trick's leader known (play_tricks hook)
    Finished,     // every trick played and the round end run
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
    bool resumed = false;  // continued from a loaded record

    // From the trick loop on.
    std::vector<rules_engine::Trick> trick_history;
    std::array<std::int64_t, 4> scores{};  // each seat's points, by player id
    std::int64_t table_score = 0;          // the attack side's points before the bottom
    int last_winner = -1;
    RoundEndResult round_end;
    // Plays whose card count differed from the lead's.
    int miscounted_plays = 0;
};

class RoundDriver {
public:
    RoundDriver();
    ~RoundDriver();  // stops and joins the worker
    RoundDriver(const RoundDriver&) = delete;
    RoundDriver& operator=(const RoundDriver&) = delete;

    RoundButtons buttons;
    RoundHooks hooks;
    // The live round: its worker writes it, everyone else reads copies.
    RoundStore live;
    // The anti-call prompt the worker's table opened last (GUI thread).
    AntiCallPopupSlot anticall_popup;
    // The record of the running round, captured at the start of each trick.
    SavedRoundSlot saved_round;

    // The new-game button (GUI thread): pauses 0.3 s, clears the game state,
    // resets the table and starts a worker.
    void start_new_game();
    // Stops and joins the running worker, resets the round state, then holds
    // shutdown_flag raised for 1 s. Blocks its caller for about 1 s.
    void clear_game_state();
    // The same steps without blocking (GUI thread): the worker stopped and
    // joined and the state reset at once, shutdown_flag raised and lowered
    // 1 s later on the GUI clock, then `then`. A later clearing, stop window
    // or new-game press supersedes one still under way: its `then` is
    // dropped and the later one lowers the flag.
    void clear_game_state_async(std::function<void()> then = {});
    // The load's stop window without blocking (GUI thread): shutdown_flag
    // raised and the trick history emptied at once, the flag lowered 1 s
    // later on the GUI clock, then `then`; superseded as above.
    void stop_window_async(std::function<void()> then = {});
    // Starts a worker (after a clearing): it deals a new round, or resumes
    // the restored one when the round state holds saved hands.
    void start_worker();
    // The new-game button without blocking its thread: the same steps, paced
    // on the GUI clock (0.3 s, the clearing with the flag raised for 1 s,
    // then the table reset and the worker). A later press supersedes one
    // still under way. GUI thread.
    void start_new_game_async();
    // Stops and joins the running worker (program stop); the flag is not touched.
    void stop();

    bool running() const;
    // The last clearing, stop window or new-game press begun (GUI thread):
    // steps waiting for something off the GUI thread compare it to drop
    // themselves once a later one began.
    std::uint64_t clearing_serial() const { return clearing_; }
    std::uint64_t round_number() const { return round_.load(); }
    // The outcome of the last worker that ended (none before the first).
    std::optional<RoundOutcome> last_outcome() const;
    // Set when a worker ends; cleared when the next one starts.
    game_clock::EventFlag worker_ended;
    // The largest number of workers seen running at once (tests).
    int max_concurrent_workers() const { return max_workers_.load(); }
    // Real time the last stop took from the request to the join, in seconds.
    double last_stop_seconds() const { return last_stop_seconds_.load(); }
    // The counts of the workers' GUI callbacks (tests).
    const WorkerCallbackCounts& callback_counts() const { return live.gate().counts; }

private:
    void stop_and_join();
    // The resets of clear_game_state (no worker running).
    void reset_round_state();
    // Raises shutdown_flag and, `seconds` later on the GUI clock, lowers it and
    // runs `then`, unless a later clearing began meanwhile (`serial` no longer
    // the last).
    void hold_stop_flag(std::uint64_t serial, double seconds, std::function<void()> then);

    std::jthread worker_;
    std::atomic<std::uint64_t> round_{0};
    std::atomic<int> workers_{0};
    std::atomic<int> max_workers_{0};
    std::atomic<double> last_stop_seconds_{0};
    std::uint64_t clearing_ = 0;  // the last clearing begun (GUI thread)
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the new game's steps skip a destroyed driver
    mutable std::mutex outcome_mutex_;
    std::optional<RoundOutcome> outcome_;
};

}  // namespace tessaro
