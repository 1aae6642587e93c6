#pragma once
// The fourteen-step tour of the single-player table, and the registration
// that lets the shell build the overlay and start the tour. GUI thread only.
//
// An overlay runs one tour at a time (TourOverlay::tour): a start ends the
// overlay's tour before it quietly (its pending displays dropped, its resize
// binding released) and leaves the overlay to the new one.
#include <QPointer>
#include <QString>

#include <string>
#include <vector>

#include "tessaro/app_services/table_state.h"
#include "tessaro/tour/tour_controller.h"

namespace tessaro {

class SinglePlayerScreen;
struct TourLink;
class TourOverlay;

struct SinglePlayerTourArgs {
    TourOverlay* overlay = nullptr;        // required
    SinglePlayerScreen* screen = nullptr;  // required
    std::string language = "ENG";          // "CHN" for Chinese, else English
};

// Schedules the tour to begin 0.5 s later and returns at once; nothing
// happens when the overlay or the screen is missing, or gone by then.
void start_single_player_tour(const SinglePlayerTourArgs& args);

// The fourteen steps over `screen`'s table, in `language`. Each getter finds
// its widget on the table when its step is shown.
std::vector<TourStep> single_player_tour_steps(SinglePlayerScreen* screen, const std::string& language);

// Fills the application's TourLink: the overlay is a TourOverlay at the
// font size of `metrics` (which outlives the link), the start is
// start_single_player_tour. Called once at start-up.
void install_tour_link(TourLink& link, const TableState& metrics);

}  // namespace tessaro
