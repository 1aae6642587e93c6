#pragma once
// Saving the running round to its file (and its identity to the service) and
// loading it back: the save button's handler, the load button's handler and
// the checks and restore that follow it. GUI thread; everything they touch
// outside the file and the service comes in through SaveLoadEnv.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rules_engine/card_model.h"
#include "tessaro/round/round_service.h"
#include "tessaro/round/saved_round.h"

namespace tessaro {

struct SaveLoadEnv {
    RoundService* service = nullptr;
    std::filesystem::path file;  // the data directory's "game_state_save.dat"
    std::function<bool()> is_chinese;
    std::function<bool()> is_logged_in;
    std::function<std::int64_t()> max_load_count;
    // The warning popup with a title and a message, opened 0.1 s later on the GUI clock.
    std::function<void(const std::string& title, const std::string& message)> warn;
    std::function<void(const std::string& text)> set_message;
    // A one-shot callback on the GUI clock.
    std::function<void(double seconds, std::function<void()> fn)> schedule;
    // Ends a running round worker and resets the round state, then runs its
    // argument once the stop flag's second is over (on the GUI clock, or at
    // once); empty: the load goes on at once.
    std::function<void(std::function<void()> then)> clear_game_state;
    // Raises the stop flag, empties the trick history, lowers the flag 1 s
    // later and then runs its argument, as clear_game_state.
    std::function<void(std::function<void()> then)> stop_window;
    // Writes the loaded values into the round state, with the attack total.
    std::function<void(const LoadedRound& loaded, std::int64_t total_attack_score)> restore;
    // Starts a round worker (which resumes the restored round).
    std::function<void()> start_worker;
    // Readies, off the GUI thread, what the table will draw of a loaded round
    // that the checks accepted, while the service's copy is updated and the
    // stop window runs; empty: nothing is readied.
    std::function<void(const LoadedRound& loaded)> prepare;
    // Runs `work` (the file's read, a call of the service) off the GUI thread,
    // with the client's cancellation, and then `then` on it, the results in
    // their order; empty: both at once, here.
    std::function<void(std::function<void()> work, std::function<void()> then)> off_gui;
    // The Load button taken out of use while its file is read or a call of
    // the service runs (false) and given back (true).
    std::function<void(bool enabled)> set_load_enabled;
};

enum class SaveOutcome { NoRecord, NoHand, AlmostDone, Offline, WriteFailed, Saved };

// The save button's handler: `record` is the round's current record, `hand`
// the human seat's hand (no value without a seat). A refusal opens the
// "Save Game" warning; a write that fails is logged at ERROR, tells the
// service nothing and opens the warning "Unable to save game state.".
SaveOutcome save_game_state_local(const std::shared_ptr<const SavedRound>& record,
                                  const std::optional<std::vector<rules_engine::Card>>& hand,
                                  const SaveLoadEnv& env);

enum class LoadOutcome {
    Clearing,       // the running round is being cleared; the rest follows on the GUI clock
    Reading,        // the file is read and checked off the GUI thread; the rest follows on it
    NoRecord,       // no file, or one that fails the checks
    NotLoggedIn,
    Verifying,      // the checks and restore are scheduled
    Retrieving,     // the service's copy is fetched off the GUI thread; the rest follows on it
    NoServiceCopy,
    Mismatch,
    LimitReached,
    Loaded,         // restored (once the stop window is over); the worker starts 0.5 s later
};

// The load button's handler: clears the running round first, then reads and
// checks the file and schedules start_load_game 0.1 s later. The clearing's
// second passes on the clock: while it lasts the outcome is Clearing. With
// `off_gui` the read and the check run there, the Load button is out of use
// meanwhile, and the outcome is Reading.
LoadOutcome load_game(const SaveLoadEnv& env);

// The checks against the service's copy, the load count and the restore.
// With `off_gui` the two calls of the service (the copy's fetch and the load
// count's update) run there, each with the Load button out of use, and the
// outcome is Retrieving.
LoadOutcome start_load_game(const LoadedRound& saved_state, const SaveLoadEnv& env);

// The score the service's copy gives the resumed round: "game_state_total_scores",
// else "game_state_total_score", else 0.
std::int64_t service_total_score(const nlohmann::ordered_json& copy);

// The load-limit message for a service load count.
std::string load_limit_message(std::int64_t load_count, bool chinese);

class WarningPopup;

// `warnings` opened 0.1 s later on the GUI clock (not once it is gone).
void schedule_warning_popup(WarningPopup& warnings, const std::string& title, const std::string& message);

}  // namespace tessaro
