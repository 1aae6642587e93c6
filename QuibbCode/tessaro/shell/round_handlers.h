#pragma once
// The single-player table's buttons that belong to the round: new game,
// load, save, trick history, auto-play, the calling buttons, reselect,
// confirm bury and confirm play. The shell merges them with its own
// handlers (help, settings, language, sign-in, friends, dashboard).
#include <filesystem>
#include <functional>

#include "tessaro/screens/single_player_screen.h"

namespace tessaro {

class AdsBridge;
class PostRoundReplays;
class RoundDriver;
class RoundProgress;
class RoundService;
class ShownTable;
class SoundBank;
class TableContext;
struct TrickHistoryPopup;
class WarningPopup;

// What the round's buttons need from the rest of the program; every member
// may be empty (the button then does without the service).
struct RoundWiring {
    RoundService* service = nullptr;     // the game service, when one was built
    std::function<bool()> is_logged_in;  // empty: signed out
    // The saved round's file; empty: "game_state_save.dat" in the data directory.
    std::filesystem::path save_file{};
    // The sign-in popup of the round end's reminder; empty: none is opened.
    std::function<void()> open_login_popup{};
    AdsBridge* ads = nullptr;  // phones and tablets; null: none
    // The replays started after a round (joined by stop_round_workers); null: none are started.
    PostRoundReplays* replays = nullptr;
    // The trick-history popup opened last; null: the button opens none.
    TrickHistoryPopup* trick_history = nullptr;
    // The player's records and the records popup at the round end; null: none.
    RoundProgress* progress = nullptr;
    // The round's sound effects; null: silent.
    SoundBank* sounds = nullptr;
    // The round's warnings (the save and load, the round end); null: none are opened.
    WarningPopup* warnings = nullptr;
    // What the tables draw with (the replays' texts and stop flag, the
    // worker's environment); null: the table's own, none without a table.
    const TableContext* tables = nullptr;
    // The table on display: the buttons the round drives, the message line,
    // the popups' window; null: none.
    const ShownTable* shown = nullptr;
};

// Fills the round's members of `handlers`, which run `driver` (it must outlive
// them), and the driver's hooks from the wiring; the other handlers stay as
// they are.
void fill_round_handlers(SinglePlayerHandlers& handlers, RoundDriver& driver, const RoundWiring& wiring);

// Program stop: ends the round worker of `driver` and the after-round `replays`.
void stop_round_workers(RoundDriver& driver, PostRoundReplays& replays);

}  // namespace tessaro
