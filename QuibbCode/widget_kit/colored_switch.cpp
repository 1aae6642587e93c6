/*
 * Paints a two-state switch from its own active flag, not from the button's checked state. Setters
 * store a value and ask for a repaint; the geometry is worked out from the current widget size at
 * each paint, so nothing needs updating on a resize.
 */
#include "widget_kit/colored_switch.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace widget_kit {

ColoredSwitch::ColoredSwitch(ColoredSwitchOptions options, QWidget* parent)
    : QAbstractButton(parent),
      active_(options.active),
      background_color_(options.background_color),
      active_color_(options.active_color),
      knob_color_(options.knob_color) {
    set_hints(this, options.hints);
    if (options.disabled) setEnabled(false);
}

void ColoredSwitch::set_active(bool active) {
    // Setting the same state again neither repaints nor signals, so a handler of active_changed
    // may safely write the value back.
    if (active_ == active) return;
    active_ = active;
    update();
    emit active_changed(active);
}

void ColoredSwitch::set_background_color(const Rgba& c) {
    background_color_ = c;
    update();
}

void ColoredSwitch::set_active_color(const Rgba& c) {
    active_color_ = c;
    update();
}

void ColoredSwitch::set_knob_color(const Rgba& c) {
    knob_color_ = c;
    update();
}

double ColoredSwitch::pill_radius() const { return height() / 2.0; }

QRectF ColoredSwitch::knob_rect() const {
    const double w = width(), h = height();
    // At 60 by 30 the knob is 27 across: x is 0 when off and 33 when on, with 1.5 above and below.
    const double d = 0.9 * std::min(h, w);
    const double x = active_ ? w - d : 0.0;
    return QRectF(x, (h - d) / 2, d, d);
}

void ColoredSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(kDisabledShare);
    painter.setRenderHint(QPainter::Antialiasing);
    // A switch higher than wide gets the roundest pill that fits: a stadium standing up.
    const double r = std::min(pill_radius(), width() / 2.0);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), r, r);
    painter.fillPath(pill, to_qcolor(active_ ? active_color_ : background_color_));
    painter.setPen(Qt::NoPen);
    painter.setBrush(to_qcolor(knob_color_));
    painter.drawEllipse(knob_rect());
}

}  // namespace widget_kit
