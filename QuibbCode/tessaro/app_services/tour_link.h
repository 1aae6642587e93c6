#pragma once
// What the shell asks of the tutorial tour: its overlay (built hidden above
// the screens) and the start of the single-player table's tour. The tour
// installs both into the application's link; until then the overlay is an
// empty hidden widget and the start does nothing. GUI thread only.
#include <QWidget>

#include <functional>
#include <string>

namespace tessaro {

class SinglePlayerScreen;

struct TourLink {
    // Builds the overlay as a child of `parent` and hides it.
    std::function<QWidget*(QWidget* parent, const std::string& language)> make_overlay;
    // Starts the fourteen steps on `overlay` over `screen` (0.5 s later).
    std::function<void(QWidget* overlay, SinglePlayerScreen* screen, const std::string& language)>
        start_single_player_tour;
};

QWidget* make_tour_overlay(const TourLink& link, QWidget* parent, const std::string& language);
void start_single_player_tour(const TourLink& link, QWidget* overlay, SinglePlayerScreen* screen,
                              const std::string& language);

}  // namespace tessaro
