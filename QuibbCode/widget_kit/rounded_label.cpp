/*
 * Shows text fitted to its label, and rich-text links that open through a debounced handler. In
 * the fitted label, changes to the text, font, text width or size end in refresh_text, which
 * settles the padding first, then the font size, then wrapping or shortening, since each step
 * measures with the result of the one before. The wanted text and font are kept apart from what is
 * shown, so a label that grows again can get back its full size and text. Colour and corner
 * changes skip that work and only repaint.
 */
#include "widget_kit/rounded_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "debounce_util/debounce_util.h"
#include "widget_kit/text_fit.h"
#include "widget_kit/url_opener.h"

namespace widget_kit {

namespace {

// Sets the text colour for active and inactive windows only; the disabled group keeps its own
// colour, so a disabled label does not take on this one.
void set_pen_color(QWidget* w, const Rgba& c) {
    QPalette pal = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) pal.setColor(group, QPalette::WindowText, to_qcolor(c));
    w->setPalette(pal);
}

// Corners in the order top-left, top-right, bottom-right, bottom-left.
QPainterPath rounded_path(const QRectF& r, const std::vector<double>& radius) {
    double rad[4] = {0, 0, 0, 0};
    // A list that is too short repeats its last value: {8, 4} gives 8, 4, 4, 4. An empty list
    // gives square corners.
    for (std::size_t i = 0; i < 4; ++i)
        rad[i] = radius.empty() ? 0.0 : (radius.size() == 1 ? radius[0] : radius[std::min(i, radius.size() - 1)]);
    // Half the shorter side is the most two neighbouring corners can share: on a 100 by 30 label a
    // radius of 20 becomes 15.
    const double limit = std::min(r.width(), r.height()) / 2;
    for (double& v : rad) v = std::clamp(v, 0.0, limit);
    QPainterPath path;
    // The outline runs clockwise from the top edge. Qt counts angles anticlockwise, hence the
    // sweeps of -90, and each arc starts where the line before it ended.
    path.moveTo(r.left() + rad[0], r.top());
    path.lineTo(r.right() - rad[1], r.top());
    if (rad[1] > 0) path.arcTo(r.right() - 2 * rad[1], r.top(), 2 * rad[1], 2 * rad[1], 90, -90);
    path.lineTo(r.right(), r.bottom() - rad[2]);
    if (rad[2] > 0) path.arcTo(r.right() - 2 * rad[2], r.bottom() - 2 * rad[2], 2 * rad[2], 2 * rad[2], 0, -90);
    path.lineTo(r.left() + rad[3], r.bottom());
    if (rad[3] > 0) path.arcTo(r.left(), r.bottom() - 2 * rad[3], 2 * rad[3], 2 * rad[3], 270, -90);
    path.lineTo(r.left(), r.top() + rad[0]);
    if (rad[0] > 0) path.arcTo(r.left(), r.top(), 2 * rad[0], 2 * rad[0], 180, -90);
    path.closeSubpath();
    return path;
}

}  // namespace

RoundedLabel::RoundedLabel(RoundedLabelOptions options, QWidget* parent)
    : QLabel(parent),
      full_text_(options.text),
      markup_(options.markup),
      shorten_(options.shorten),
      follows_size_(options.text_box_follows_size),
      text_width_(options.text_width),
      font_size_(options.font_size),
      shown_px_(options.font_size),
      padding_(options.padding),
      text_color_(options.color),
      corner_radius_(options.corner_radius) {
    // Set explicitly because QLabel otherwise guesses the format, and a plain text that looks like
    // tags would be rendered as markup.
    setTextFormat(markup_ ? Qt::RichText : Qt::PlainText);
    // Must come before apply_font, which uses this font as it is when the size asked for equals
    // font_size_.
    requested_font_ = font_with_px(font_size_, true, font());
    apply_font(font_size_);
    set_pen_color(this, text_color_);
    set_hints_and_size(this, Hints{.size_hint_x = options.size_hint_x,
                                   .size_hint_y = options.size_hint_y,
                                   .width = options.size.width(),
                                   .height = options.size.height(),
                                   .pos_hint = options.pos_hint});
    apply_padding();
    setAlignment(options.halign | options.valign);
    refresh_text();
}

void RoundedLabel::set_bg_color(const Rgba& rgba) {
    bg_color_value_ = rgba;
    update();
}

void RoundedLabel::set_text_color(const Rgba& rgba) {
    text_color_ = rgba;
    set_pen_color(this, rgba);
}

void RoundedLabel::set_corner_radius(std::vector<double> radius) {
    corner_radius_ = std::move(radius);
    update();
}

void RoundedLabel::set_text(const QString& text) {
    full_text_ = text;
    refresh_text();
}

void RoundedLabel::set_font_size(double px) {
    font_size_ = px;
    requested_font_ = font_with_px(px, true, requested_font_);
    refresh_text();
}

void RoundedLabel::set_text_width(std::optional<double> width) {
    text_width_ = width;
    refresh_text();
}

std::optional<double> RoundedLabel::text_box_width() const {
    // The contents rectangle excludes the margins, so this is right only after apply_padding has
    // run for the current size.
    if (follows_size_) return double(contentsRect().width());
    return text_width_;
}

// The padding gives way on a small label: each side keeps at most a tenth of
// the width, or a fifth of the height.
void RoundedLabel::apply_padding() {
    const double w = width(), h = height();
    const auto side = [](double pad, double extent) {
        // A padding of 10 on a label 60 wide and 30 high becomes 6 on every side, as the height is
        // passed in doubled. With no extent yet, the full padding stays.
        return int(std::lround(extent > 0 ? std::min(pad, 0.1 * extent) : pad));
    };
    const QMargins m(side(padding_.left(), w), side(padding_.top(), 2 * h), side(padding_.right(), w),
                     side(padding_.bottom(), 2 * h));
    if (contentsMargins() != m) setContentsMargins(m);
}

void RoundedLabel::apply_font(double px) {
    shown_px_ = px;
    const QFont wanted = px == font_size_ ? requested_font_ : font_with_px(px, requested_font_.bold(), requested_font_);
    // Font equality ignores which attributes were set explicitly, so the resolve masks are
    // compared as well before the call is skipped.
    if (font() == wanted && font().resolveMask() == wanted.resolveMask()) return;
    // setFont delivers its FontChange event at once. Without the flag changeEvent would take a
    // shrunken font for the requested one, and the text could never grow back.
    applying_font_ = true;
    setFont(wanted);
    applying_font_ = false;
}

void RoundedLabel::refresh_text() {
    apply_padding();
    const auto box = text_box_width();
    const QSizeF inner = contentsRect().size();
    // Markup is never fitted, and neither is a label without inner room; both show the text at the
    // requested size.
    const bool sized = !markup_ && inner.width() > 0 && inner.height() > 0;
    // Wrapping needs a text box with shortening off; otherwise the fit is made for a single line.
    const bool one_line = !box || shorten_;
    if (!sized || full_text_.isEmpty()) {
        apply_font(font_size_);
    } else {
        QSizeF room = inner;
        if (box) room.setWidth(std::min(room.width(), *box));
        // Each fit starts from the requested font and size, not from those on display, so earlier
        // shrinking does not add up.
        apply_font(fit_(full_text_, requested_font_, requested_font_.bold(), room, font_size_,
                            min_fit_px(font_size_), !one_line)
                       .px);
    }
    // Shortening needs a text box to measure against. Without one, the whole text is set below on
    // an unwrapped line, even when shorten_ is on.
    if (box && shorten_ && !markup_) {
        const double limit = sized ? std::min(*box, inner.width()) : *box;
        setWordWrap(false);
        // Measured with the font applied above, so the order matters. The half pixel absorbs
        // rounding: a text 100.4 wide stays whole at a limit of 100. Only the shown text is cut;
        // full_text_ keeps the rest.
        QLabel::setText(QFontMetricsF(font()).horizontalAdvance(full_text_) <= limit + 0.5
                            ? full_text_
                            : QFontMetricsF(font()).elidedText(full_text_, Qt::ElideRight, limit));
        return;
    }
    setWordWrap(box.has_value());
    QLabel::setText(full_text_);
}

void RoundedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh_text();
}

// A font set from outside (a screen's refresh after a resize) is the wanted one.
void RoundedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Skips the label's own font changes, and those that arrive while it has no font set on
    // itself.
    if (event->type() != QEvent::FontChange || applying_font_ || !testAttribute(Qt::WA_SetFont)) return;
    requested_font_ = font();
    // A font sized in points reports a pixel size of -1; the previous font_size_ then stays in
    // force.
    if (requested_font_.pixelSize() > 0) font_size_ = requested_font_.pixelSize();
    refresh_text();
}

void RoundedLabel::paintEvent(QPaintEvent* event) {
    // The inner block ends the painter before QLabel opens its own, as a widget can have only one
    // active painter at a time. A fully transparent background is not painted at all.
    if (bg_color_value_[3] > 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(rounded_path(QRectF(rect()), corner_radius_), to_qcolor(bg_color_value_));
    }
    QLabel::paintEvent(event);
}

HyperlinkLabel::HyperlinkLabel(HyperlinkLabelOptions options, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    // If QLabel opened links itself it would not emit linkActivated, and the debounced handler
    // below would never run.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFont(font_with_px(options.font_size, false, font()));
    set_pen_color(this, options.color);
    setAlignment(options.alignment);
    set_hints(this, options.hints);
    setText(options.text);
    debounce_util::bind_debounced_once(this, &QLabel::linkActivated,
                                       [this](const QString& ref) { open_link(ref); }, kOpenInterval);
}

void HyperlinkLabel::open_link(const QString& ref) { open_url(ref); }

}  // namespace widget_kit
