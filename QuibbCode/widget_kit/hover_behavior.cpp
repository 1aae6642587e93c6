/*
 * Turns the application's mouse moves into enter and leave calls on widgets. A filter on the
 * application object catches a move sent to a native window, finds the top-level widget that owns
 * it and passes the position to the registered listeners. A listener tests its own rectangle and
 * reports only a change. Registration lasts from its constructor to its destructor.
 */
#include "widget_kit/hover_behavior.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace widget_kit {

HoverBroadcaster& HoverBroadcaster::instance() {
    static HoverBroadcaster* broadcaster = new HoverBroadcaster();
    return *broadcaster;
}

HoverBroadcaster::HoverBroadcaster() {
    // Done once, on first use, so the application must exist by then for moves to be seen.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void HoverBroadcaster::add(HoverBehavior* listener) {
    listeners_.append(listener);
    live_.insert(listener);
}

void HoverBroadcaster::remove(HoverBehavior* listener) {
    listeners_.removeOne(listener);
    live_.remove(listener);
}

void HoverBroadcaster::broadcast(QWidget* window, const QPointF& pos) {
    const QList<HoverBehavior*> snapshot = listeners_;  // a callback may add or remove listeners
    // A callback may destroy a listener still in the snapshot, so live_ is asked before each
    // pointer is used.
    for (HoverBehavior* listener : snapshot)
        if (live_.contains(listener)) listener->on_mouse_pos(window, pos);
}

bool HoverBroadcaster::eventFilter(QObject* watched, QEvent* event) {
    // True for a QWindow but not for a QWidget, which makes the cast below valid.
    if (event->type() == QEvent::MouseMove && watched->isWindowType() && !listeners_.isEmpty()) {
        auto* qwindow = static_cast<QWindow*>(watched);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() == qwindow) {
                broadcast(top, static_cast<QMouseEvent*>(event)->position());
                break;
            }
        }
    }
    return false;
}

HoverBehavior::HoverBehavior(QWidget* self, bool hover_enabled)
    : self_(self), hover_enabled_(hover_enabled) {
    HoverBroadcaster::instance().add(this);
}

HoverBehavior::~HoverBehavior() { HoverBroadcaster::instance().remove(this); }

void HoverBehavior::set_hover_enabled(bool enabled) {
    if (hover_enabled_ == enabled) return;
    hover_enabled_ = enabled;
    on_hover_enabled_changed(enabled);
}

void HoverBehavior::on_mouse_pos(QWidget* window, const QPointF& pos) {
    if (!hover_enabled_ || !window || self_->window() != window || !self_->isVisible()) return;
    const QPointF local = self_->mapFrom(window, pos);
    // The edges count as inside: at width 50, both x = 0 and x = 50 do.
    const bool inside = QRectF(self_->rect()).contains(local);
    if (hovered_ == inside) return;
    // Set before the callbacks, which may read hovered().
    hovered_ = inside;
    on_hovered_changed(inside);
    if (inside) on_enter();
    else on_leave();
}

}  // namespace widget_kit
