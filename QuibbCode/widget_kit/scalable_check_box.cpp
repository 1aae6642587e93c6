/*
 * Draws a check box from a precomputed picture and handles presses on it, alone or as one of a
 * radio group. Setters for the look, resizing and enabling or disabling go through redraw, which
 * rebuilds the picture; paintEvent only draws it. A press goes through on_touch_down, which
 * toggles a lone box, or switches the other boxes of the group off before this one on. A new
 * property that affects the look must therefore call redraw, not just update.
 */
#include "widget_kit/scalable_check_box.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "widget_kit/coords.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/units.h"

namespace widget_kit {

ScalableCheckBox::ScalableCheckBox(const ScalableCheckBoxOptions& options, QWidget* parent)
    : QWidget(parent),
      active_(options.active),
      box_color_(options.box_color),
      fill_color_(options.fill_color),
      check_color_(options.check_color),
      disabled_color_(options.disabled_color),
      border_width_dp_(options.border_width_dp),
      padding_ratio_(options.padding_ratio),
      group_(options.group) {
    redraw();
    // The first picture uses the size the widget has during construction; this later one uses the
    // size it has by then.
    schedule_once(0, [this] { redraw(); }, this);
}

void ScalableCheckBox::set_active(bool active) {
    // Setting the same state again emits nothing. On a real change the picture is rebuilt before
    // the signal, so listeners find both in step.
    if (active == active_) return;
    active_ = active;
    redraw();
    emit active_changed(active_);
}

void ScalableCheckBox::set_box_color(const Rgba& rgba) {
    box_color_ = rgba;
    redraw();
}

void ScalableCheckBox::set_fill_color(const Rgba& rgba) {
    fill_color_ = rgba;
    redraw();
}

void ScalableCheckBox::set_check_color(const Rgba& rgba) {
    check_color_ = rgba;
    redraw();
}

void ScalableCheckBox::set_disabled_color(const Rgba& rgba) {
    disabled_color_ = rgba;
    redraw();
}

void ScalableCheckBox::set_border_width_dp(double width) {
    border_width_dp_ = width;
    redraw();
}

void ScalableCheckBox::set_padding_ratio(double ratio) {
    padding_ratio_ = ratio;
    redraw();
}

void ScalableCheckBox::redraw() {
    const double w = width();
    const double h = height();
    const double s = std::max(1.0, std::min(w, h));
    // The border grows with the shorter side: at one pixel per dp, a width of 2 is 2 px on a 32 px
    // box and 4 px on a 64 px one, but never below 1 px.
    const double bw = std::max(1.0, dp(border_width_dp_) * s / dp(32));
    const double pad = padding_ratio_ * s;
    // Tick area measured from the lower-left corner, y up.
    const double left = pad;
    const double right = w - pad;
    const double bottom = pad;
    const double top = h - pad;

    Picture p;
    if (!isEnabled()) {
        // The disabled fill takes the grey but keeps the fill's own alpha, so a half-transparent
        // box stays half transparent.
        p.fill = {disabled_color_[0], disabled_color_[1], disabled_color_[2], fill_color_[3]};
        p.border = disabled_color_;
        p.check = disabled_color_;
    } else {
        p.fill = fill_color_;
        p.border = box_color_;
        p.check = check_color_;
    }
    p.fill_rect = QRectF(0, 0, w, h);
    p.border_rect = QRectF(0, 0, w, h);
    p.border_width = bw;
    p.check_width = picture_.check_width;
    if (active_) {
        const double dx = right - left;
        const double dy = top - bottom;
        // Maps fractions of the tick area to widget coordinates. On a 100 px box with padding 0.18
        // the area spans 18 to 82, so (0.38, 0.20) lies at x 42.32 and 30.8 above the bottom,
        // which is y 69.2 from the top.
        auto at = [&](double fx, double fy) {
            return bottom_left_to_top_left(QPointF(left + fx * dx, bottom + fy * dy), h);
        };
        p.check_points = {at(0.10, 0.45), at(0.38, 0.20), at(0.90, 0.80)};
        p.check_width = bw * 1.2;
    }
    picture_ = p;
    update();
}

void ScalableCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(picture_.fill_rect, to_qcolor(picture_.fill));

    // The outline lies inside the widget so that its whole width shows.
    const double half = picture_.border_width / 2;
    // A pen is centred on its line, so a 4 px border is inset by 2 px on each side. The miter join
    // keeps the corners square.
    QPen border(to_qcolor(picture_.border), picture_.border_width);
    border.setJoinStyle(Qt::MiterJoin);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(picture_.border_rect.adjusted(half, half, -half, -half));

    if (!picture_.check_points.empty()) {
        QPen tick(to_qcolor(picture_.check), picture_.check_width, Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin);
        painter.setPen(tick);
        painter.drawPolyline(picture_.check_points.data(), int(picture_.check_points.size()));
    }
}

bool ScalableCheckBox::on_touch_down(const QPointF& pos) {
    if (!isEnabled()) return false;
    if (!QRectF(rect()).contains(pos)) return false;
    if (!group_.isEmpty()) {
        // A press on the active box of a group is used up but changes nothing, so clicking cannot
        // leave the group without a choice.
        if (!active_) {
            // Only a press clears the others; set_active(true) called from code leaves them as
            // they are.
            deactivate_others();
            set_active(true);
        }
    } else {
        set_active(!active_);
    }
    return true;
}

void ScalableCheckBox::deactivate_others() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    // Looks at direct children of the same parent only, so equal group names under different
    // parents do not affect each other.
    for (QObject* child : parent->children()) {
        auto* other = qobject_cast<ScalableCheckBox*>(child);
        if (!other || other == this) continue;
        if (other->group() == group_) other->set_active(false);
    }
}

void ScalableCheckBox::mousePressEvent(QMouseEvent* event) {
    if (on_touch_down(event->position()))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void ScalableCheckBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw();
}

void ScalableCheckBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The picture holds colours already chosen for the enabled or disabled state, so a plain
    // repaint would show the old ones.
    if (event->type() == QEvent::EnabledChange) redraw();
}

}  // namespace widget_kit
