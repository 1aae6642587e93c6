/*
 * Calls the link's hooks when they are filled. Without them callers still get a real overlay,
 * owned by `parent` and letting mouse events through, so neither function needs the tour to be
 * installed first.
 */
#include "tessaro/app_services/tour_link.h"

namespace tessaro {

QWidget* make_tour_overlay(const TourLink& link, QWidget* parent, const std::string& language) {
    if (const auto& make = link.make_overlay) return make(parent, language);
    auto* overlay = new QWidget(parent);
    overlay->setObjectName(QStringLiteral("tour_overlay"));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->hide();
    return overlay;
}

void start_single_player_tour(const TourLink& link, QWidget* overlay, SinglePlayerScreen* screen,
                              const std::string& language) {
    if (const auto& start = link.start_single_player_tour) start(overlay, screen, language);
}

}  // namespace tessaro
