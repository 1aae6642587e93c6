/*
 * Lays a child widget over a whole window and paints a backdrop, a panel, a title and a separator
 * on it, with an optional content widget inside the panel. The geometry is not stored:
 * panel_rect() and content_rect() compute it from the options and the current size, so painting,
 * hit testing and content placement agree. open() attaches the popup to a window and watches its
 * resizes through an event filter; each resize leads to relayout(). Clicks and Escape end in
 * dismiss(), which acts only while the popup is open.
 */
#include "widget_kit/popup.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace widget_kit {

Popup::Popup(PopupOptions options, QWidget* content) : options_(std::move(options)) {
    // Mouse events the popup leaves unaccepted, such as moves, would otherwise climb to the window
    // it covers.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    if (content) set_content(content);
}

void Popup::set_content(QWidget* content) {
    // The popup owns its content: a replaced widget is deleted once control is back in the event
    // loop, so a slot of that widget may make the swap. Passing the same widget again keeps it,
    // and null just removes the old one.
    if (content_ && content_ != content) content_->deleteLater();
    content_ = content;
    if (content_) {
        content_->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        content_->show();
    }
    relayout();
}

void Popup::set_title(const QString& title) {
    options_.title = title;
    relayout();
    update();
}

void Popup::set_title_color(const Rgba& color) {
    options_.title_color = color;
    update();
}

void Popup::set_background_color(const Rgba& color) {
    options_.background_color = color;
    update();
}

void Popup::set_size_hint(std::optional<double> x, std::optional<double> y) {
    options_.size_hint_x = x;
    options_.size_hint_y = y;
    relayout();
    update();
}

void Popup::set_fixed_size(double width, double height) {
    options_.width = width;
    options_.height = height;
    relayout();
    update();
}

void Popup::open(QWidget* anchor) {
    if (!anchor) return;
    QWidget* window = anchor->window();
    // The filter must sit on one window at a time; opening over another window takes it off the
    // old one first.
    if (window_ != window) {
        if (window_) window_->removeEventFilter(this);
        window_ = window;
        window_->installEventFilter(this);
    }
    setParent(window);
    setGeometry(window->rect());
    // Set before show() and opened(), so that the event filter follows resizes and slots already
    // see the popup as open.
    open_ = true;
    relayout();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
    emit opened();
}

void Popup::dismiss() {
    if (!open_) return;
    // Cleared before the signal, so a slot that calls dismiss() returns at once and one that calls
    // open() starts a new opening.
    open_ = false;
    hide();
    emit dismissed();
}

QFont Popup::title_font() const {
    const QFont base = options_.title_font.value_or(font());
    return font_with_px(options_.title_size, base.bold(), base);
}

double Popup::title_height() const {
    if (options_.title.isEmpty()) return 0;
    QFontMetricsF fm(title_font());
    // The padding below the text is part of this height. content_rect() and paintEvent() both rely
    // on that to put the separator right under it.
    return fm.height() + options_.padding;
}

QRect Popup::panel_rect() const {
    const QRectF area = rect();
    const double w = options_.size_hint_x ? *options_.size_hint_x * area.width() : options_.width;
    const double h = options_.size_hint_y ? *options_.size_hint_y * area.height() : options_.height;
    // center_y counts from the bottom and is flipped here. In an 800 x 600 window with both size
    // hints 0.5 and the centre at (0.5, 0.75), the panel is 400 x 300 with its left at 400 - 200 =
    // 200 and its top at 0.25 * 600 - 150 = 0.
    const QRectF panel(options_.center_x * area.width() - w / 2,
                       (1 - options_.center_y) * area.height() - h / 2, w, h);
    return panel.toRect();
}

QRect Popup::content_rect() const {
    const QRectF panel = panel_rect();
    const double p = options_.padding;
    double top = panel.top() + p;
    if (!options_.title.isEmpty()) top += title_height() + options_.separator_height;
    // For a 300 px high panel at top 0 with padding 12, a font 20 px high and a 2 px separator,
    // the content starts at 12 + 32 + 2 = 46 and is 300 - 12 - 46 = 242 high.
    const QRectF r(panel.left() + p, top, panel.width() - 2 * p, panel.bottom() - p - top);
    return r.toRect().normalized();
}

void Popup::relayout() {
    if (content_) content_->setGeometry(content_rect());
}

void Popup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

bool Popup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize && open_) setGeometry(window_->rect());
    return QWidget::eventFilter(watched, event);
}

namespace {

// The raster engine shares a translucent fill taller than about 96 rows out
// among the toolkit's worker threads. For the small areas repainted under an
// open popup (an animated picture's frame) waking those threads costs more
// than the fill, so the backdrop is filled in bands short enough to stay on
// this thread.
constexpr int kBandPixelRows = 64;

void fill_in_bands(QPainter& painter, const QRegion& region, const QColor& color) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Painting uses logical rows, so the limit is divided by the pixel ratio: at ratio 2 a band is
    // 32 logical rows, which is 64 device rows. The outer max keeps the step at 1 or more, or the
    // loop below would not advance.
    const int band = std::max(1, int(kBandPixelRows / std::max<qreal>(ratio, 1.0)));
    // QRect::bottom() is the last row inside, hence the + 1. A rectangle 150 rows high at ratio 1
    // is filled as 64, 64 and 22 rows.
    for (const QRect& r : region)
        for (int top = r.top(); top <= r.bottom(); top += band)
            painter.fillRect(QRect(r.left(), top, r.width(), std::min(band, r.bottom() + 1 - top)), color);
}

}  // namespace

// Only what lies in the repainted region is drawn: a frame of an animated
// picture under the backdrop repaints that picture's rectangle alone.
void Popup::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect panel = panel_rect();
    fill_in_bands(painter, event->region(), to_qcolor(options_.overlay_color));
    if (!event->region().intersects(panel)) return;
    fill_in_bands(painter, event->region() & panel, to_qcolor(options_.background_color));
    if (options_.title.isEmpty()) return;
    const double p = options_.padding;
    const QRectF title_box(panel.left() + p, panel.top() + p, panel.width() - 2 * p, title_height());
    const QRectF separator(panel.left() + p, title_box.bottom(), panel.width() - 2 * p, options_.separator_height);
    // toAlignedRect() rounds outwards, so a pixel the title or separator covers only in part still
    // counts as touched.
    if (!event->region().intersects(title_box.united(separator).toAlignedRect())) return;
    painter.setFont(title_font());
    painter.setPen(to_qcolor(options_.title_color));
    painter.drawText(title_box, int(options_.title_align | Qt::AlignVCenter), options_.title);
    painter.fillRect(separator, to_qcolor(options_.separator_color));
}

void Popup::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (options_.auto_dismiss && !panel_rect().contains(event->position().toPoint())) dismiss();
}

void Popup::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void Popup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape is consumed even when auto_dismiss is off, so it does not travel on to the parent
        // widgets.
        event->accept();
        if (options_.auto_dismiss) dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace widget_kit
