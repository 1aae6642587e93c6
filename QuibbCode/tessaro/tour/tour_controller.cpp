/*
 * Keeps a position in a list of steps and has the overlay draw the step at that position. next()
 * moves the position and books a display on the GUI clock; show_step() then measures the target
 * and either draws the step or books another try. A booked display remembers its run and index and
 * is checked against run_ and i_ when it fires, so changing either one cancels it.
 */
#include "tessaro/tour/tour_controller.h"

#include "tessaro/tour/tour_overlay.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

TourController::TourController(TourOverlay* overlay) : QObject(overlay), overlay_(overlay) {
    QPointer<TourController> self(this);
    // The overlay can keep these callbacks after this controller is gone; the QPointer then makes
    // them do nothing.
    overlay->set_callbacks([self] { if (self) self->next(); }, [self] { if (self) self->skip(); });
}

TourOverlay* TourController::overlay() const { return overlay_.data(); }

void TourController::start(std::vector<TourStep> steps) {
    ++run_;
    steps_ = std::move(steps);
    // From -1, next() lands on step 0; with an empty list it hides the overlay at once.
    i_ = -1;
    next();
}

void TourController::next() {
    ++i_;
    if (std::size_t(i_) >= steps_.size()) {
        if (overlay_) overlay_->hide();
        return;
    }
    schedule_show(std::size_t(i_), 0, false);
}

void TourController::skip() {
    ++run_;
    if (overlay_) overlay_->hide();
    steps_.clear();
    i_ = -1;
}

void TourController::end_quietly() {
    ++run_;
    steps_.clear();
    i_ = -1;
}

void TourController::refresh() {
    if (showing()) show_step(std::size_t(i_));
}

void TourController::schedule_show(std::size_t index, double delay, bool retry) {
    const std::uint64_t run = run_;
    if (retry) {
        // One retry chain per step: a refresh while it waits adds none.
        if (retry_pending_ && retry_run_ == run && retry_index_ == index) return;
        retry_pending_ = true;
        retry_run_ = run;
        retry_index_ = index;
    }
    widget_kit::schedule_once(
        delay,
        [this, run, index, retry] {
            // Cleared before show_step() runs, so a target that is still not ready can book the
            // next retry; otherwise the chain would end after one try.
            if (retry && retry_run_ == run && retry_index_ == index) retry_pending_ = false;
            // Only while this step of this run is still the current one.
            if (run != run_ || !showing() || std::size_t(i_) != index) return;
            show_step(index);
        },
        this);
}

void TourController::show_step(std::size_t index) {
    if (!overlay_) return;
    const TourStep& step = steps_[index];
    TourRect rect;
    if (step.get_rect) {
        const std::optional<TourRect> r = step.get_rect();
        if (!r) return schedule_show(index, kMissingRetry, true);
        if (r->w < 1 || r->h < 1) return schedule_show(index, kEmptyRetry, true);
        rect = *r;
    } else {
        QWidget* w = step.get_widget ? step.get_widget() : nullptr;
        if (!w) return schedule_show(index, kMissingRetry, true);
        // A widget that is not on screen has not been laid out where it shows.
        if (w->width() < 1 || w->height() < 1 || !w->isVisible()) return schedule_show(index, kEmptyRetry, true);
        rect = widget_window_rect(w);
    }
    const bool is_last = index + 1 == steps_.size();
    overlay_->show_step(rect, step.text, is_last, step.location);
}

}  // namespace tessaro
