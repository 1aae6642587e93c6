/*
 * Paints a progress bar in layers, the track first, then the fill, then the caption, so the text
 * stays on top. The setters store a value and queue a repaint. The sizes of fill and caption are
 * worked out afresh at each paint, so a resize leaves nothing stale.
 */
#include "widget_kit/labeled_progress_bar.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "widget_kit/units.h"

namespace widget_kit {

LabeledProgressBar::LabeledProgressBar(LabeledProgressBarOptions options, QWidget* parent)
    : QWidget(parent),
      value_(options.value),
      max_(options.max),
      bar_color_(options.bar_color),
      bg_color_(options.bg_color),
      label_color_(options.label_color) {
    set_hints(this, options.hints);
}

void LabeledProgressBar::set_value(Number value) {
    value_ = value;
    update();
}

void LabeledProgressBar::set_max(Number max) {
    max_ = max;
    update();
}

void LabeledProgressBar::set_bar_color(const Rgba& c) {
    bar_color_ = c;
    update();
}

void LabeledProgressBar::set_bg_color(const Rgba& c) {
    bg_color_ = c;
    update();
}

void LabeledProgressBar::set_label_color(const Rgba& c) {
    label_color_ = c;
    update();
}

QString LabeledProgressBar::caption() const { return number_text(value_) + "/" + number_text(max_); }

// There is no upper limit: 150 of 100 on a bar 200 wide gives 300, and the widget's edge cuts off
// the rest.
double LabeledProgressBar::fill_width() const {
    const double m = max_.as_double();
    if (m == 0) return 0;
    const double w = value_.as_double() / m * width();
    return w > 0 ? w : 0;
}

LabeledProgressBar::CaptionFit LabeledProgressBar::caption_fit() const {
    double px = caption_font_size();
    if (px <= 0) return {px, 0};
    const QString text = caption();
    const auto advance = [&](double size) {
        return QFontMetricsF(font_with_px(size, false, font())).horizontalAdvance(text);
    };
    // Half the font size clear on each side; a smaller font where that does not fit.
    const double room = width() - px;
    const double wide = advance(px);
    if (wide > room && wide > 0) {
        // Scaling assumes the text's width shrinks with the font size; the loop corrects what is
        // still too wide. At width 60 and height 40, px is 16 and room 44; a caption 88 wide
        // brings px to 8. At 1 px the shrinking stops, fitting or not.
        px = std::max(1.0, px * std::max(room, 0.0) / wide);
        while (px > 1 && advance(px) > width() - px) px -= 0.5;
    }
    return {px, std::clamp((width() - advance(px)) / 2, 0.0, 0.5 * px)};
}

void LabeledProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto rounded = [](const QRectF& r) {
        QPainterPath path;
        // Half of each side limits the radius, so a fill 6 wide gets rounded ends of 3, not 10.
        const double radius = std::min({kCornerRadius, r.width() / 2, r.height() / 2});
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    painter.fillPath(rounded(QRectF(rect())), to_qcolor(bg_color_));
    const double fill = fill_width();
    if (fill > 0) painter.fillPath(rounded(QRectF(0, 0, fill, height())), to_qcolor(bar_color_));
    const CaptionFit fit = caption_fit();
    painter.setFont(font_with_px(fit.px, false, font()));
    painter.setPen(to_qcolor(label_color_));
    painter.drawText(QRectF(rect()).adjusted(0, 0, -fit.inset, 0), Qt::AlignRight | Qt::AlignVCenter, caption());
}

}  // namespace widget_kit
