/*
 * Makes the small widgets that the table screens are put together from, and holds the two labels
 * that shrink their text to the space they have. Containers are created with a proportional layout
 * and no parent; add() then hangs children into them by size fractions. Both labels work out what
 * to draw from their current size at each paint and leave their own font alone, and both hand rich
 * text to QLabel.
 */
#include "tessaro/screens/screen_build.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "debounce_util/debounce_util.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/text_fit.h"

namespace tessaro::screen_build {
namespace wk = widget_kit;

wk::Hints hints(std::optional<double> sx, std::optional<double> sy, wk::PosHint pos) {
    wk::Hints h;
    h.size_hint_x = sx;
    h.size_hint_y = sy;
    h.pos_hint = pos;
    // An axis without a fraction gets a fixed size instead: hints(1, nullopt) is as wide as the
    // parent and 100 pixels high.
    if (!sx) h.width = kDefaultWidgetSize;
    if (!sy) h.height = kDefaultWidgetSize;
    return h;
}

void add(QWidget* parent, QWidget* child, const wk::Hints& h) {
    child->setParent(parent);
    // The cast is unchecked, so `parent` must come from make_box, make_grid or make_float, or
    // carry another HintLayout.
    static_cast<wk::HintLayout*>(parent->layout())->add_widget(child, h);
    // setParent() hides a widget, so it has to be shown again.
    child->show();
}

QWidget* make_box(wk::BoxLayout::Orientation o, double spacing) {
    auto* w = new QWidget;
    auto* l = new wk::BoxLayout(o, w);
    l->set_spacing(spacing);
    return w;
}

QWidget* make_grid(std::optional<int> cols, std::optional<int> rows, double padding, double spacing) {
    auto* w = new QWidget;
    auto* l = new wk::GridLayout(w);
    l->set_cols(cols);
    l->set_rows(rows);
    l->set_padding(padding);
    l->set_spacing(spacing);
    return w;
}

QWidget* make_float() {
    auto* w = new QWidget;
    new wk::FloatLayout(w);
    return w;
}

void set_font_px(QWidget* w, double px) {
    QFont f = w->font();
    // Rounded to whole pixels and kept at 1 or more, since QFont refuses a pixel size of zero or
    // less: 0.3 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(px))));
    w->setFont(f);
}

void set_text_colour(QLabel* l, const Colour& c) {
    QPalette pal = l->palette();
    // WindowText is a label's default foreground role, which the paint code below passes on, so
    // the colour also holds for text drawn there.
    pal.setColor(QPalette::WindowText, wk::to_qcolor(c));
    l->setPalette(pal);
}

QLabel* make_label(const QString& text, double font_px) {
    auto* l = new QLabel(text);
    if (font_px > 0) set_font_px(l, font_px);
    return l;
}

SeatLabel::SeatLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(false); }

bool SeatLabel::plain() const {
    // A text marked plain counts as plain even if it contains tags; without an explicit plain or
    // rich format, Qt's own guess from the content decides.
    return textFormat() == Qt::PlainText || (textFormat() != Qt::RichText && !Qt::mightBeRichText(text()));
}

QFont SeatLabel::shown_font() const {
    QFont f = font();
    const QRectF box = contentsRect();
    const QFontMetricsF metrics(f);
    const double natural_w = metrics.horizontalAdvance(text());
    const double natural_h = metrics.height();
    if (!plain() || box.isEmpty() || natural_w <= 0 || (natural_w <= box.width() && natural_h <= box.height()))
        return f;
    // pixelSize() is -1 for a font set in points; QFontInfo then gives the size really used.
    const double px = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    const double fit = std::min(box.width() / natural_w, box.height() / natural_h);
    // Takes the tighter of the two ratios and rounds down so the text does not outgrow the box. At
    // 20 px, a text 150 wide in a box of 100 gets 13 px; one 300 wide stops at the 0.6 floor, 12
    // px, and shown_text() shortens it.
    f.setPixelSize(std::max(1, int(std::floor(px * std::max(kMinFit, fit)))));
    return f;
}

QString SeatLabel::shown_text() const {
    if (!plain()) return text();
    // Measured in the reduced font, so an ellipsis appears only where shrinking was not enough.
    return QFontMetricsF(shown_font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void SeatLabel::paintEvent(QPaintEvent* event) {
    if (!plain()) return QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setFont(shown_font());
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shown_text(), foregroundRole());
}

MessageLabel::MessageLabel(const QString& text, QWidget* parent) : LineLabel(text, parent) {}

bool MessageLabel::plain() const {
    return textFormat() == Qt::PlainText || (textFormat() != Qt::RichText && !Qt::mightBeRichText(text()));
}

// Decides font, flags and box together. Returning the whole contents rectangle tells paintEvent()
// to let QLabel draw; a box from the fitting steps is at least one pixel narrower at each side, so
// the two cases cannot be confused.
MessageLabel::Shown MessageLabel::shown() const {
    const int align = int(alignment());
    const QFont own = font();
    const QRect cr = contentsRect();
    if (!plain() || text().isEmpty() || cr.isEmpty()) return {own, align, cr};
    const double px = own.pixelSize() > 0 ? own.pixelSize() : QFontInfo(own).pixelSize();
    // Room kept free at either side for glyphs that reach past their advance.
    const int side = std::max(1, int(std::ceil(0.15 * px)));
    QRect box = cr.adjusted(side, 0, -side, 0);
    if (above_ && above_->isVisible() && above_->window() == window()) {
        // The two widgets may have different parents, so the position is mapped through their
        // common window.
        const QRect over(mapFrom(window(), above_->mapTo(window(), QPoint(0, 0))), above_->size());
        // Cut only when the widget begins below the middle of the box. QRect's bottom is
        // inclusive: in a label 100 high, a row starting at 70 leaves 0 to 69.
        if (over.intersects(box) && over.top() > box.center().y()) box.setBottom(over.top() - 1);
    }
    // As a plain label draws it: centred in the whole box, at the label's font.
    const QSizeF natural = QFontMetricsF(own).size(0, text());  // the text's own line breaks kept
    // The last condition keeps centred text clear of the cut. With that row at 70, a text 30 high
    // ends at 65 and passes; one 50 high ends at 75 and is fitted anew.
    if (natural.width() <= box.width() && natural.height() <= cr.height() &&
        QRectF(cr).center().y() + natural.height() / 2 <= box.bottom() + 1)
        return {own, align, cr};
    if (box.isEmpty()) return {own, align, cr};
    const double least = wk::min_fit_px(px);
    const wk::TextFit fit = wk::fit_text(text(), own, own.bold(), QSizeF(box.size()), px, least, true);
    QFont f = own;
    f.setPixelSize(std::max(1, int(std::floor(fit.px))));
    if (fit.fits) return {f, align | (fit.wrapped ? int(Qt::TextWordWrap) : 0), box};
    // A word longer than the line (a chat line typed without blanks) is
    // broken where the line ends rather than cut.
    const int anywhere = align | int(Qt::TextWrapAnywhere);
    // Starts again from the full size, because breaking inside words may fit at a larger size than
    // breaking between them. The smallest size allowed is kept even if the text is still too large
    // there.
    for (int size = int(std::floor(px)); size >= 1; --size) {
        f.setPixelSize(size);
        const QSizeF taken = QFontMetricsF(f).boundingRect(QRectF(box), anywhere, text()).size();
        if ((taken.width() <= box.width() && taken.height() <= box.height()) || size <= int(std::ceil(least)))
            break;
    }
    return {f, anywhere, box};
}

// These three recompute the layout on each call, so they follow changes of size, text or covering
// widget.
QFont MessageLabel::shown_font() const { return shown().font; }
int MessageLabel::shown_flags() const { return shown().flags; }
QRect MessageLabel::shown_box() const { return shown().box; }

void MessageLabel::paintEvent(QPaintEvent* event) {
    const Shown s = shown();
    if (!plain() || s.box == contentsRect()) return QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setFont(s.font);
    style()->drawItemText(&painter, s.box, s.flags, palette(), isEnabled(), text(), foregroundRole());
}

QLabel* make_seat_label(const QString& text, double font_px, const Colour& colour, Qt::Alignment align) {
    auto* l = new SeatLabel(text);
    if (font_px > 0) set_font_px(l, font_px);
    set_text_colour(l, colour);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

wk::RoundedLabel* make_caption(const QString& text, double font_px, const Colour& text_colour,
                               const Colour& bg_colour) {
    wk::RoundedLabelOptions o;
    o.text = text;
    o.font_size = font_px;
    o.color = text_colour;
    o.padding = {};
    auto* l = new wk::RoundedLabel(o);
    l->set_bg_color(bg_colour);
    return l;
}

wk::RoundedButtonImg* make_button(const QString& text, double font_px, const ButtonHandler& handler,
                                  double interval, const ThemeColours& colours, bool colour_late) {
    wk::RoundedButtonImgOptions o;
    o.text = text;
    o.font_size = font_px;
    o.one_line = true;  // the table's buttons are one line high
    // Legible at the table's size: the boxes are wide enough for the
    // captions at 0.8 of it.
    o.min_font_size = kLegibleShare * font_px;
    if (!colour_late) o.color = colours.bn_text_color;
    auto* b = new wk::RoundedButtonImg(o);
    if (colour_late) b->set_text_color(colours.bn_text_color);
    b->set_bg_color(colours.button_color);
    // The handler is captured by value and tested at the click, so a button made with an empty one
    // stays clickable but does nothing.
    debounce_util::bind_debounced_once(
        static_cast<QAbstractButton*>(b), &QAbstractButton::clicked,
        [b, handler] {
            if (handler) handler(b);
        },
        interval);
    return b;
}

}  // namespace tessaro::screen_build
