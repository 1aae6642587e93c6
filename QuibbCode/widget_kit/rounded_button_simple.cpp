/*
 * Draws a flat push button and a one-colour rule by hand instead of leaving them to the style. The
 * button's setters store a value and ask for a repaint, and paintEvent then reads the colours and
 * font afresh. The rule's colour and height are settled in its constructor.
 */
#include "widget_kit/rounded_button_simple.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace widget_kit {

RoundedButtonSimple::RoundedButtonSimple(RoundedButtonSimpleOptions options, QWidget* parent)
    : QPushButton(options.text, parent),
      normal_active_(options.normal_color, options.active_color),
      text_color_(options.color),
      font_size_(options.font_size) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);  // a click leaves the keyboard focus where it was
    setFont(font_with_px(font_size_, false, font()));
    set_hints(this, options.hints);
}

void RoundedButtonSimple::set_active(bool active) {
    if (active_ == active) return;
    active_ = active;
    update();
}

void RoundedButtonSimple::set_font_size(double px) {
    font_size_ = px;
    setFont(font_with_px(px, false, font()));
    update();
}

void RoundedButtonSimple::set_text_color(const Rgba& color) {
    text_color_ = color;
    update();
}

QSize RoundedButtonSimple::sizeHint() const {
    const QSize label = fontMetrics().size(Qt::TextSingleLine, text());
    // Room of 12 px at each side and 6 px above and below the centred text: a label of 60 by 18
    // asks for 84 by 30.
    return QSize(label.width() + 24, label.height() + 12);
}

void RoundedButtonSimple::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(face, to_qcolor(face_color()));
    // A copy, so that fading it leaves text_color_ alone: an alpha of 1 is drawn as 0.3 while
    // disabled and returns in full afterwards.
    Rgba pen = text_color_;
    if (!isEnabled()) pen[3] *= 0.3;  // the base button's disabled text
    painter.setPen(to_qcolor(pen));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
}

CustomDivider::CustomDivider(Rgba color, double height, QWidget* parent)
    : QWidget(parent), color_(color), height_(height) {
    // Widgets have whole pixel heights, so 2.5 becomes 3 here while line_height() still reports
    // 2.5.
    setFixedHeight(int(std::lround(height)));
    set_hints(this, Hints{.size_hint_x = 1.0, .size_hint_y = std::nullopt, .height = height});
}

void CustomDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), to_qcolor(color_));
}

}  // namespace widget_kit
