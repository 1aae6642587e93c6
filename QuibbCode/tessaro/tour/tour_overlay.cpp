/*
 * Displays one tour step over the parent widget. show_step() stores the target, text and side,
 * then redraw() lays out the panel, derives the arrow from that layout and switches on the
 * foreground layer, which reads both back from the overlay when it paints. Resizes and moves run
 * through the same redraw(). The overlay's own flag visible_, not Qt's visibility, decides whether
 * anything is laid out, dimmed or intercepted, so it is set before the calls that depend on it.
 */
#include "tessaro/tour/tour_overlay.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

#include "debounce_util/debounce_util.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/tour/tour_controller.h"
#include "widget_kit/coords.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/units.h"

namespace tessaro {

namespace {

// The smallest share of the table's font size the buttons' captions are drawn at.
constexpr double kButtonLegibleShare = 0.8;

using widget_kit::dp;
using widget_kit::to_qcolor;

// Used both to measure the text in layout_panel() and to paint it; with different flags the lines
// could wrap differently from the height reserved for them.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr double kTextPadding = 1;  // px round the message text

QFont message_font(double fs) { return widget_kit::font_with_px(fs); }

// The panel: a dark rounded fill with a faint outline.
class PanelBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        const double radius = dp(2);
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        p.fillPath(path, to_qcolor(TourOverlay::bg_color));
        QPen pen(to_qcolor(TourOverlay::border_color));
        pen.setWidthF(1);
        p.setPen(pen);
        // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole outline
        // inside the widget.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

// The step text, white, wrapped at its width, from its top-left corner.
class MessageBox : public QWidget {
public:
    using QWidget::QWidget;
    void set_content(const QString& text, double fs) {
        text_ = text;
        fs_ = fs;
        update();
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(message_font(fs_));
        p.setPen(Qt::white);
        p.drawText(QRectF(rect()).adjusted(kTextPadding, kTextPadding, -kTextPadding, -kTextPadding), kTextFlags,
                   text_);
    }

private:
    QString text_;
    double fs_ = 15;
};

// Above the panel and its buttons: the dim layer, the frame and the arrow.
// Takes no input.
class ForegroundLayer : public QWidget {
public:
    explicit ForegroundLayer(TourOverlay* overlay) : QWidget(overlay), overlay_(overlay) {
        // This layer is raised above the panel, so without the attribute it would take the clicks
        // meant for Skip and Next.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set_drawing(bool on) {
        on_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!on_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), to_qcolor(TourOverlay::dim_color));
        const double h = overlay_->overlay_rect().h;
        const TourRect o = overlay_->overlay_rect();
        // Window coordinates to this layer's (which covers the overlay).
        const auto local = [&](TourPoint pt) {
            // Subtracting the overlay's origin comes first, then the y axis is flipped: in an
            // overlay 600 px high, a point 100 px above its bottom edge is painted 500 px below
            // its top.
            return widget_kit::bottom_left_to_top_left(QPointF(pt.x - o.x, pt.y - o.y), h);
        };
        const QColor mark = to_qcolor(TourOverlay::mark_color);
        const TourRect t = overlay_->target_rect();
        QPen frame(mark);
        frame.setWidthF(dp(2));
        frame.setJoinStyle(Qt::MiterJoin);
        p.setPen(frame);
        p.setBrush(Qt::NoBrush);
        p.drawRect(widget_kit::bottom_left_to_top_left(QRectF(t.x - o.x, t.y - o.y, t.w, t.h), h));

        const TourArrow& a = overlay_->arrow();
        QPen shaft(mark);
        shaft.setWidthF(dp(1.6));
        shaft.setCapStyle(Qt::RoundCap);
        p.setPen(shaft);
        // The shaft stops at the base of the head, not at the tip, so its round cap does not blunt
        // the point.
        p.drawLine(local(a.start), local(a.shaft_end));
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        const QPointF head[3] = {local(a.tip), local(a.left), local(a.right)};
        p.drawPolygon(head, 3);
    }

private:
    TourOverlay* overlay_;
    bool on_ = false;
};

}  // namespace

// Turns Qt's top-left origin into the bottom-left one used by the layout code. In a window 600 px
// high, a widget 50 px high whose top is at 100 gets y = 600 - 100 - 50 = 450.
TourRect widget_window_rect(const QWidget* widget) {
    const QWidget* window = widget->window();
    const QPoint top_left = widget->mapTo(window, QPoint(0, 0));
    const QRectF qt(QPointF(top_left), QSizeF(widget->size()));
    const QRectF r = widget_kit::top_left_to_bottom_left(qt, window->height());
    return {r.x(), r.y(), r.width(), r.height()};
}

double default_group_pad() { return dp(6); }

// Grows a bounding box from infinite limits, so the first widget sets all four edges. Widgets
// spanning x 10 to 50 and 70 to 100 with a pad of 6 give x = 4 and w = 102. Hidden widgets count
// too, with the geometry they have.
std::optional<TourRect> group_window_rect(const std::vector<const QWidget*>& widgets, std::optional<double> pad) {
    const double p = pad.value_or(default_group_pad());
    constexpr double inf = std::numeric_limits<double>::infinity();
    double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
    bool any = false;
    for (const QWidget* w : widgets) {
        if (!w) continue;
        any = true;
        const TourRect r = widget_window_rect(w);
        min_x = std::min(min_x, r.x);
        min_y = std::min(min_y, r.y);
        max_x = std::max(max_x, r.right());
        max_y = std::max(max_y, r.top());
    }
    // Without a widget the limits are still infinite and must not reach the subtraction below.
    if (!any) return std::nullopt;
    min_x -= p;
    min_y -= p;
    max_x += p;
    max_y += p;
    return TourRect{min_x, min_y, max_x - min_x, max_y - min_y};
}

TourOverlay::TourOverlay(const TableState& metrics, QWidget* parent, const std::string& language)
    : QWidget(parent), metrics_(metrics), language_(language) {
    setObjectName(QStringLiteral("tour_overlay"));
    panel_ = new PanelBox(this);
    panel_->setObjectName(QStringLiteral("tour_panel"));
    msg_ = new MessageBox(panel_);
    msg_->setObjectName(QStringLiteral("tour_msg"));
    const auto make_button = [this](const std::string& key, const char* name) {
        widget_kit::RoundedButtonImgOptions o;
        o.text = QString::fromStdString(tr_key(key));
        o.size = QSizeF(120, 44);
        o.font_size = font_size();
        o.min_font_size = kButtonLegibleShare * o.font_size;
        auto* b = new widget_kit::RoundedButtonImg(o, panel_);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btn_skip_ = make_button("skip", "tour_skip");
    btn_next_ = make_button("next", "tour_next");
    foreground_ = new ForegroundLayer(this);
    foreground_->setObjectName(QStringLiteral("tour_foreground"));
    // The handlers look up the callbacks at the moment they run, so set_callbacks() may come later
    // or replace earlier ones.
    debounce_util::bind_debounced_once(btn_skip_, &QAbstractButton::clicked, [this] { handle_skip(); }, 0.3, this);
    debounce_util::bind_debounced_once(btn_next_, &QAbstractButton::clicked, [this] { handle_next(); }, 0.3, this);
    // Must stay after the children are created: hide() ends in redraw(), which uses foreground_.
    hide();
}

// Replaces both callbacks together; constructing a TourController on this overlay does so, which
// hands the buttons to the newest controller.
void TourOverlay::set_callbacks(std::function<void()> on_next, std::function<void()> on_skip) {
    on_next_ = std::move(on_next);
    on_skip_ = std::move(on_skip);
}

void TourOverlay::handle_next() {
    if (on_next_) on_next_();
}

void TourOverlay::handle_skip() {
    if (on_skip_) on_skip_();
}

// Also null once the controller has been destroyed, because tour_ is a QPointer.
TourController* TourOverlay::tour() const { return tour_.data(); }

void TourOverlay::set_tour(TourController* tour) { tour_ = tour; }

void TourOverlay::set_language(const std::string& language) {
    language_ = language;
    btn_skip_->set_text(QString::fromStdString(tr_key("skip")));
    btn_next_->set_text(QString::fromStdString(tr_key("next")));
}

void TourOverlay::set_intercept_touches(bool on) {
    intercept_touches_ = on;
    // Depends on visible_, so callers update that flag first. Asking for interception while hidden
    // leaves the overlay transparent to the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents, !(visible_ && intercept_touches_));
}

void TourOverlay::show_step(const TourRect& rect, const QString& text, bool is_last, const std::string& location) {
    // The parent's size is taken anew at each step, so the overlay covers it even if it changed
    // while the overlay was hidden.
    if (QWidget* p = parentWidget()) setGeometry(p->rect());
    target_rect_ = rect;
    text_ = text;
    panel_location_ = panel_location_from(location);
    btn_next_->set_text(QString::fromStdString(tr_key(is_last ? "done" : "next")));
    visible_ = true;
    set_intercept_touches(true);
    setEnabled(true);
    // Showing can deliver a pending resize event, which runs redraw(); the target, text and
    // visible_ are therefore already set here.
    QWidget::setVisible(true);
    redraw();
}

// Not virtual in QWidget, so this version runs for calls through TourOverlay; calls through a base
// pointer arrive by way of setVisible(). The qualified QWidget::setVisible() below avoids going
// back through that override.
void TourOverlay::hide() {
    if (hiding_) return;
    hiding_ = true;
    visible_ = false;
    set_intercept_touches(false);
    setEnabled(false);
    QWidget::setVisible(false);
    redraw();
    hiding_ = false;
}

// QWidget::hide() calls this virtual method, and a step on display is then taken down by the full
// hide(). Passing true does not set visible_, so it starts no step; show_step() does that.
void TourOverlay::setVisible(bool visible) {
    if (!visible && visible_ && !hiding_) {
        hide();
        return;
    }
    QWidget::setVisible(visible);
}

TourRect TourOverlay::overlay_rect() const {
    const QWidget* w = window();
    // Without a parent the overlay is its own window, so its rectangle starts at 0, 0.
    if (w == this) return {0, 0, double(width()), double(height())};
    return widget_window_rect(this);
}

QRectF TourOverlay::to_local(const TourRect& r) const {
    const TourRect o = overlay_rect();
    return widget_kit::bottom_left_to_top_left(QRectF(r.x - o.x, r.y - o.y, r.w, r.h), o.h);
}

double TourOverlay::font_size() const {
    return metrics_.with([](const TableMetrics& f) { return f.font_size; });
}

void TourOverlay::layout_panel() {
    const double fs = font_size();
    PanelInputs in;
    in.overlay = overlay_rect();
    in.target = target_rect_;
    in.location = panel_location_;
    in.fs = fs;
    in.pad = pad_;
    in.dp = widget_kit::density();
    const QFont font = message_font(fs);
    const QString text = text_;
    // Captures locals by reference, which is sound because `in` is used and dropped within this
    // call.
    in.text_height = [&font, &text](double width) {
        const QFontMetricsF metrics(font);
        // Mirrors the padding in MessageBox::paintEvent(): a label 200 px wide wraps its text at
        // 198, and 2 px are added back to the height. The floor of 1 keeps the wrap width
        // positive, and the 1e6 height leaves room for long text.
        const double inner = std::max(1.0, width - 2 * kTextPadding);
        return metrics.boundingRect(QRectF(0, 0, inner, 1e6), kTextFlags, text).height() + 2 * kTextPadding;
    };
    layout_ = layout_tour_panel(in);

    const QRectF panel = to_local(layout_.panel);
    panel_->setGeometry(panel.toAlignedRect());
    // The message and buttons are children of the panel, so their positions are relative to it.
    // The origin is read back after rounding: a panel at x 10.4 sits at 10, and a message at 14.4
    // is offset by 4.4 from there.
    const QPointF origin = panel_->geometry().topLeft();
    static_cast<MessageBox*>(msg_)->set_content(text_, fs);
    msg_->setGeometry(to_local(layout_.msg).translated(-origin).toAlignedRect());
    for (auto [button, box] : {std::pair{btn_skip_, layout_.skip}, std::pair{btn_next_, layout_.next}}) {
        // Both sizes follow the table's font together: at 20 px the captions may shrink to 16.
        if (button->font_size() != fs) {
            button->set_font_size(fs);
            button->set_min_font_size(kButtonLegibleShare * fs);
        }
        widget_kit::update_hints(button, [&](widget_kit::Hints& h) {
            h.width = box.w;
            h.height = box.h;
        });
        widget_kit::place_box(button, to_local(box).translated(-origin));
    }
}

void TourOverlay::redraw() {
    auto* fg = static_cast<ForegroundLayer*>(foreground_);
    // While hidden, the last layout, arrow and redraw count stay as they were, and resizes cost no
    // layout work.
    if (!visible_) {
        fg->set_drawing(false);
        return;
    }
    ++redraw_count_;
    layout_panel();
    // Needs the fresh layout_, since the arrow starts at the panel's edge and its side depends on
    // above_target.
    arrow_ = tour_arrow(layout_, target_rect_, widget_kit::density());
    fg->setGeometry(rect());
    fg->raise();
    fg->set_drawing(true);
}

// Lays the step out again for the new size with the stored target rectangle; the target itself is
// measured again when TourController::refresh() or a new step runs.
void TourOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    redraw();
}

// The overlay's position in its window enters every conversion to local coordinates, so a move
// needs a new layout even at the same size.
void TourOverlay::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    redraw();
}

// Presses on the two buttons reach them first (they lie above); every other
// press on the visible overlay ends here and does nothing.
void TourOverlay::mousePressEvent(QMouseEvent* event) { event->setAccepted(visible_ && intercept_touches_); }
void TourOverlay::mouseReleaseEvent(QMouseEvent* event) { event->setAccepted(visible_ && intercept_touches_); }
void TourOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->setAccepted(visible_ && intercept_touches_); }
// Accepting the wheel event keeps it from passing on to the parent, so the table does not scroll
// beneath a step.
void TourOverlay::wheelEvent(QWheelEvent* event) { event->setAccepted(visible_ && intercept_touches_); }

}  // namespace tessaro
