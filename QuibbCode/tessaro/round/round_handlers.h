#pragma once
// The single-player table's buttons that belong to the round: new game,
// load, save, trick history, auto-play, the calling buttons, reselect,
// confirm bury and confirm play. The shell merges them with its own
// handlers (help, settings, language, sign-in, friends, dashboard).
#include <functional>

#include "tessaro/screens/single_player_screen.h"

namespace tessaro {

class RoundService;

// What the round's buttons need from the rest of the program; every member
// may be empty (the button then does without the service).
struct RoundWiring {
    RoundService* service = nullptr;     // the game service, when one was built
    std::function<bool()> is_logged_in;  // empty: signed out
};

// Fills the round's members of `handlers`; the others stay as they are.
void fill_round_handlers(SinglePlayerHandlers& handlers, const RoundWiring& wiring);

}  // namespace tessaro
