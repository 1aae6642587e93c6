#pragma once
// TourController: runs one tour, a list of steps, on a TourOverlay. Next (or
// Done) moves on, Skip ends the tour, passing the last step ends it; a target
// that is not laid out yet is tried again on the GUI clock (0.08 s while it
// does not exist, 0.05 s while it has no size). Every display that runs from
// the clock shows its step only while that very step is still the current
// one, so a late retry never draws over a later step or an ended tour.
// GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessaro/tour/tour_layout.h"

namespace tessaro {

class TourOverlay;

struct TourStep {
    // The target rectangle in window coordinates, none while it cannot be
    // measured. When set, get_widget is not used.
    std::function<std::optional<TourRect>()> get_rect{};
    // The target widget, null while it does not exist.
    std::function<QWidget*()> get_widget{};
    QString text{};
    std::string location = "bottom";
};

class TourController : public QObject {
    Q_OBJECT
public:
    static constexpr double kMissingRetry = 0.08;  // s, no target yet
    static constexpr double kEmptyRetry = 0.05;    // s, target without size

    // Hands next() and skip() to the overlay's buttons. The controller is
    // a child of the overlay.
    explicit TourController(TourOverlay* overlay);

    void start(std::vector<TourStep> steps);
    void next();
    // Ends the tour and hides the overlay.
    void skip();
    // Ends the tour without touching the overlay (a newer tour uses it):
    // pending displays are dropped.
    void end_quietly();
    // Shows the current step again at once; nothing when none is current.
    void refresh();

    // -1 before the first step and after a skip; the number of steps once
    // the last one is passed.
    int index() const { return i_; }
    std::size_t step_count() const { return steps_.size(); }
    bool showing() const { return i_ >= 0 && std::size_t(i_) < steps_.size(); }
    TourOverlay* overlay() const;

private:
    void show_step(std::size_t index);
    void schedule_show(std::size_t index, double delay, bool retry);

    QPointer<TourOverlay> overlay_;
    std::vector<TourStep> steps_;
    int i_ = -1;
    // Told apart per start: a display scheduled for an earlier run never shows.
    std::uint64_t run_ = 0;
    bool retry_pending_ = false;
    std::uint64_t retry_run_ = 0;
    std::size_t retry_index_ = 0;
};

}  // namespace tessaro
