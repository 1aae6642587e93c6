/*
 * Sizes and places widgets by fractions of the space a layout receives, with the wishes of each
 * widget stored on the widget itself as a dynamic property. HintLayout handles Qt's side: it owns
 * the items, subtracts margins and padding, and hands the inner rectangle to do_layout() of the
 * float, box or grid subclass. Each of these reads the hints afresh, computes a box per child in
 * doubles and passes it to place_box(), which adds the overhang and rounds to pixels.
 * content_extent() runs the other way and reports what the fixed-size children need, which feeds
 * sizeHint().
 */
#include "widget_kit/proportional_layout.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#include "widget_kit/coords.h"

namespace widget_kit {

namespace {
constexpr const char* kHintsProperty = "tessaro_hints";

// Rounds the edges, not the size, so boxes that touch still touch in pixels. Three columns of
// 33.33 in 100 px get the edges 0, 33, 67 and 100 and so the widths 33, 34 and 33; rounding each
// width would lose a pixel.
QRect to_pixels(const QRectF& r) {
    const int left = int(std::lround(r.left()));
    const int top = int(std::lround(r.top()));
    const int right = int(std::lround(r.right()));
    const int bottom = int(std::lround(r.bottom()));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}
}  // namespace

Hints hints_of(const QWidget* widget) {
    const QVariant v = widget->property(kHintsProperty);
    if (v.canConvert<Hints>()) return v.value<Hints>();
    return Hints{};
}

void set_hints(QWidget* widget, const Hints& hints) {
    widget->setProperty(kHintsProperty, QVariant::fromValue(hints));
    widget->updateGeometry();
    // updateGeometry() does nothing for an explicitly hidden widget, so the parent's layout is
    // also told directly that its cached sizes are stale.
    if (auto* parent = widget->parentWidget(); parent && parent->layout()) parent->layout()->invalidate();
}

// Reads, changes and writes back the whole set, so hints that `change` does not touch survive.
void update_hints(QWidget* widget, const std::function<void(Hints&)>& change) {
    Hints h = hints_of(widget);
    change(h);
    set_hints(widget, h);
}

void set_hints_and_size(QWidget* widget, const Hints& hints) {
    set_hints(widget, hints);
    const QMarginsF& o = hints.overhang;
    // The given width is that of the box alone, while the widget also covers its overhang: width
    // 100 with 4 px on either side makes it 108 px wide. An axis without a given size keeps its
    // current one.
    const double w = hints.width ? *hints.width + o.left() + o.right() : widget->width();
    const double h = hints.height ? *hints.height + o.top() + o.bottom() : widget->height();
    widget->resize(int(std::lround(w)), int(std::lround(h)));
}

double own_width(const QWidget* widget, const Hints& hints) {
    if (hints.width) return *hints.width;
    const QSize sh = widget->sizeHint();
    // A widget with nothing to report returns -1 here; that and 0 both lead on to the current
    // width.
    if (sh.width() > 0) return sh.width();
    return widget->width();
}

double own_height(const QWidget* widget, const Hints& hints) {
    if (hints.height) return *hints.height;
    const QSize sh = widget->sizeHint();
    if (sh.height() > 0) return sh.height();
    return widget->height();
}

QRectF local_box(const QWidget* widget) {
    const Hints h = hints_of(widget);
    // Undoes the marginsAdded() of place_box(), so painting code gets back the box without the
    // overhang, up to pixel rounding.
    return QRectF(widget->rect()).marginsRemoved(h.overhang);
}

void place_box(QWidget* widget, const QRectF& box) {
    const QMarginsF o = hints_of(widget).overhang;
    QRectF body = box;
    // The parent cuts off whatever lies outside it: an overhang that would
    // stick out is taken from the box instead.
    if (const QWidget* parent = widget->parentWidget(); parent && !o.isNull()) {
        const QRectF room(parent->rect());
        // In a parent 200 px wide, a box from 100 to 200 with an overhang of 6 is cut to end at
        // 194, and the widget then ends exactly at 200. The max and min with the opposite edge
        // keep a box in too little room from turning inside out: it shrinks to zero instead.
        if (body.right() + o.right() > room.right()) body.setRight(std::max(body.left(), room.right() - o.right()));
        if (body.bottom() + o.bottom() > room.bottom())
            body.setBottom(std::max(body.top(), room.bottom() - o.bottom()));
        if (body.left() - o.left() < room.left()) body.setLeft(std::min(body.right(), room.left() + o.left()));
        if (body.top() - o.top() < room.top()) body.setTop(std::min(body.bottom(), room.top() + o.top()));
    }
    widget->setGeometry(to_pixels(body.marginsAdded(o)));
}

// ---------------------------------------------------------------- HintLayout

HintLayout::HintLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// The items belong to the layout and must be deleted here, as the base destructor can no longer
// reach this class's takeAt(). The widgets are not deleted with them; they belong to their parent
// widget.
HintLayout::~HintLayout() {
    while (!items_.isEmpty()) delete items_.takeFirst();
}

void HintLayout::addItem(QLayoutItem* item) { items_.append(item); }
// Qt walks a layout by raising the index until it gets null, so an index past the end must return
// null.
QLayoutItem* HintLayout::itemAt(int index) const { return items_.value(index, nullptr); }
// Hands ownership of the item to the caller.
QLayoutItem* HintLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}
int HintLayout::count() const { return int(items_.size()); }

void HintLayout::add_widget(QWidget* widget, const Hints& hints) {
    // Written before the widget is added, so the hints are in place by the first time the layout
    // measures it.
    widget->setProperty(kHintsProperty, QVariant::fromValue(hints));
    addWidget(widget);
}

void HintLayout::set_padding(const QMarginsF& padding) {
    padding_ = padding;
    invalidate();
}

void HintLayout::set_minimum_from_content(bool on) {
    minimum_from_content_ = on;
    invalidate();
}

QSize HintLayout::sizeHint() const {
    const QSizeF s = content_extent();
    // Rounded up, so that a need of 100.2 px becomes 101 and no content is cut.
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

// By default the layout may be squeezed below what its content needs; a zero minimum puts no limit
// on the parent.
QSize HintLayout::minimumSize() const { return minimum_from_content_ ? sizeHint() : QSize(0, 0); }

void HintLayout::setGeometry(const QRect& rect) {
    // The base call stores the rectangle that contentsRect() reads in the next line, so it has to
    // come first.
    QLayout::setGeometry(rect);
    do_layout(QRectF(contentsRect()).marginsRemoved(padding_));
}

QList<QWidget*> HintLayout::laid_out_widgets() const {
    QList<QWidget*> out;
    for (QLayoutItem* item : items_) {
        QWidget* w = item->widget();
        // Spacers and nested layouts have no widget and are passed over. An item counts as empty
        // while its widget is hidden, unless the size policy keeps its space.
        if (w && !item->isEmpty()) out.append(w);
    }
    return out;
}

// ---------------------------------------------------------------- FloatLayout

QSizeF FloatLayout::content_extent() const {
    // Children may overlap, so the largest one decides and nothing is added up. Hinted axes are
    // left out because their size comes from the layout, and positions do not count.
    double w = 0, h = 0;
    for (QWidget* child : laid_out_widgets()) {
        const Hints hi = hints_of(child);
        if (!hi.size_hint_x) w = std::max(w, own_width(child, hi));
        if (!hi.size_hint_y) h = std::max(h, own_height(child, hi));
    }
    return QSizeF(w + padding_.left() + padding_.right(), h + padding_.top() + padding_.bottom());
}

void FloatLayout::do_layout(const QRectF& inner) {
    for (QWidget* child : laid_out_widgets()) {
        const Hints hi = hints_of(child);
        const double w = hi.size_hint_x ? *hi.size_hint_x * inner.width() : own_width(child, hi);
        const double h = hi.size_hint_y ? *hi.size_hint_y * inner.height() : own_height(child, hi);
        const PosHint& p = hi.pos_hint;
        // The pixel position is only the fallback. On each axis the first hint set wins, in the
        // order near edge, centre, far edge. For a child 100 px wide in 400 px, center_x 0.5 gives
        // 200 - 50 = 150 and right 1.0 gives 300.
        double x = hi.pos ? hi.pos->x() : 0.0;
        if (p.x) x = *p.x * inner.width();
        else if (p.center_x) x = *p.center_x * inner.width() - w / 2;
        else if (p.right) x = *p.right * inner.width() - w;
        double y = hi.pos ? hi.pos->y() : 0.0;  // bottom edge, from the bottom
        if (p.y) y = *p.y * inner.height();
        else if (p.center_y) y = *p.center_y * inner.height() - h / 2;
        else if (p.top) y = *p.top * inner.height() - h;
        const QRectF local = bottom_left_to_top_left(QRectF(x, y, w, h), inner.height());
        // The box is relative to the inner area, so its corner is added to get parent coordinates.
        place_box(child, local.translated(inner.topLeft()));
    }
}

// ---------------------------------------------------------------- BoxLayout

BoxLayout::BoxLayout(Orientation orientation, QWidget* parent)
    : HintLayout(parent), orientation_(orientation) {}

void BoxLayout::set_spacing(double spacing) {
    spacing_ = spacing;
    invalidate();
}

QSizeF BoxLayout::content_extent() const {
    const bool vertical = orientation_ == Orientation::Vertical;
    const auto children = laid_out_widgets();
    double main = 0, cross = 0;
    for (QWidget* child : children) {
        const Hints hi = hints_of(child);
        // Along the main axis sizes add up, across it the largest counts. The two are turned back
        // into width and height only in the return.
        const auto& main_hint = vertical ? hi.size_hint_y : hi.size_hint_x;
        const auto& cross_hint = vertical ? hi.size_hint_x : hi.size_hint_y;
        // A child's own size is asked for only where no hint sizes it (a label measures its text).
        if (!main_hint) main += vertical ? own_height(child, hi) : own_width(child, hi);
        if (!cross_hint) cross = std::max(cross, vertical ? own_width(child, hi) : own_height(child, hi));
    }
    // Three children have two gaps. The test keeps an empty layout from subtracting one.
    if (children.size() > 1) main += spacing_ * double(children.size() - 1);
    const double pad_w = padding_.left() + padding_.right();
    const double pad_h = padding_.top() + padding_.bottom();
    return vertical ? QSizeF(cross + pad_w, main + pad_h) : QSizeF(main + pad_w, cross + pad_h);
}

void BoxLayout::do_layout(const QRectF& inner) {
    const bool vertical = orientation_ == Orientation::Vertical;
    const auto children = laid_out_widgets();
    if (children.isEmpty()) return;
    const double main_total = vertical ? inner.height() : inner.width();
    const double cross_total = vertical ? inner.width() : inner.height();

    double fixed = 0, hint_sum = 0;
    for (QWidget* child : children) {
        const Hints hi = hints_of(child);
        const auto& main_hint = vertical ? hi.size_hint_y : hi.size_hint_x;
        if (main_hint) hint_sum += *main_hint;
        else fixed += vertical ? own_height(child, hi) : own_width(child, hi);
    }
    // When the fixed children alone exceed the room, this is 0: hinted children shrink to nothing,
    // while fixed ones keep their size and run past the end.
    const double free_space =
        std::max(0.0, main_total - fixed - spacing_ * double(children.size() - 1));
    // Dividing by at least 1 makes hints above 1 relative and leaves those below 1 as true
    // fractions. With 230 px free, hints 0.5 and 1.0 get 76.7 and 153.3 px; hints 0.3 and 0.2 get
    // 69 and 46 and leave 115 px empty.
    const double per_hint = free_space / std::max(1.0, hint_sum);

    double cursor = 0;  // along the main axis, from the left or from the top
    for (QWidget* child : children) {
        const Hints hi = hints_of(child);
        const auto& main_hint = vertical ? hi.size_hint_y : hi.size_hint_x;
        const auto& cross_hint = vertical ? hi.size_hint_x : hi.size_hint_y;
        const double main = main_hint ? *main_hint * per_hint
                                      : (vertical ? own_height(child, hi) : own_width(child, hi));
        const double cross = cross_hint ? *cross_hint * cross_total
                                        : (vertical ? own_width(child, hi) : own_height(child, hi));
        QRectF box;
        if (vertical) {
            // Only the position hint across the column is used; the place along it comes from the
            // cursor. Without a hint the child sits at the left.
            double x = 0;
            const PosHint& p = hi.pos_hint;
            if (p.x) x = *p.x * cross_total;
            else if (p.center_x) x = *p.center_x * cross_total - cross / 2;
            else if (p.right) x = *p.right * cross_total - cross;
            box = QRectF(inner.left() + x, inner.top() + cursor, cross, main);
        } else {
            double y = 0;  // from the bottom
            const PosHint& p = hi.pos_hint;
            if (p.y) y = *p.y * cross_total;
            else if (p.center_y) y = *p.center_y * cross_total - cross / 2;
            else if (p.top) y = *p.top * cross_total - cross;
            // Flips y to count from the top: a child 40 px high in a row of 100 with no position
            // hint gets 100 - 0 - 40 = 60 and so rests on the bottom edge.
            box = QRectF(inner.left() + cursor, inner.top() + cross_total - y - cross, main, cross);
        }
        place_box(child, box);
        // Advances by the computed size, even if place_box() cut the box to make room for an
        // overhang.
        cursor += main + spacing_;
    }
}

// ---------------------------------------------------------------- GridLayout

GridLayout::GridLayout(QWidget* parent) : HintLayout(parent) {}

void GridLayout::set_cols(std::optional<int> cols) {
    cols_ = cols;
    invalidate();
}
void GridLayout::set_rows(std::optional<int> rows) {
    rows_ = rows;
    invalidate();
}
void GridLayout::set_spacing(double horizontal, double vertical) {
    spacing_x_ = horizontal;
    spacing_y_ = vertical;
    invalidate();
}
void GridLayout::set_row_default_height(double height, bool force) {
    row_default_height_ = height;
    row_force_default_ = force;
    invalidate();
}

// A column count takes precedence and makes the row count a minimum: 7 children in 3 columns need
// (7 + 2) / 3 = 3 rows, and a larger row setting adds empty ones. With only 2 rows set, 7 children
// give (7 + 1) / 2 = 4 columns. With neither, all go in one column.
void GridLayout::grid_shape(int n, int& cols, int& rows) const {
    if (cols_ && *cols_ > 0) {
        cols = *cols_;
        rows = std::max(rows_.value_or(0), (n + cols - 1) / cols);
    } else if (rows_ && *rows_ > 0) {
        rows = *rows_;
        cols = (n + rows - 1) / rows;
    } else {
        cols = 1;
        rows = n;
    }
}

QSizeF GridLayout::content_extent() const {
    const auto children = laid_out_widgets();
    int cols = 0, rows = 0;
    grid_shape(int(children.size()), cols, rows);
    const auto ncols = static_cast<std::size_t>(std::max(cols, 0));
    const auto nrows = static_cast<std::size_t>(std::max(rows, 0));
    std::vector<double> col_w(ncols, 0.0), row_h(nrows, 0.0);
    for (qsizetype i = 0; i < children.size(); ++i) {
        const Hints hi = hints_of(children[i]);
        // Children run along each row first: in 3 columns, index 4 is column 1 of row 1. ncols can
        // be 0 only when there are no children, and then the loop does not run, so the division is
        // sound.
        const std::size_t c = static_cast<std::size_t>(i) % ncols, r = static_cast<std::size_t>(i) / ncols;
        if (!hi.size_hint_x) col_w[c] = std::max(col_w[c], own_width(children[i], hi));
        // A forced height replaces whatever the children of the row ask for, fixed or hinted.
        if (row_force_default_) row_h[r] = row_default_height_;
        else if (!hi.size_hint_y) row_h[r] = std::max(row_h[r], own_height(children[i], hi));
    }
    double w = padding_.left() + padding_.right() + spacing_x_ * std::max(0, cols - 1);
    double h = padding_.top() + padding_.bottom() + spacing_y_ * std::max(0, rows - 1);
    for (double v : col_w) w += v;
    for (double v : row_h) h += v;
    return QSizeF(w, h);
}

void GridLayout::do_layout(const QRectF& inner) {
    const auto children = laid_out_widgets();
    if (children.isEmpty()) return;
    int cols = 0, rows = 0;
    grid_shape(int(children.size()), cols, rows);
    const auto ncols = static_cast<std::size_t>(std::max(cols, 1));
    const auto nrows = static_cast<std::size_t>(std::max(rows, 0));
    std::vector<Track> col(ncols), row(nrows);
    for (qsizetype i = 0; i < children.size(); ++i) {
        const Hints hi = hints_of(children[i]);
        // A track may hold both kinds of children, so its largest fixed size and its largest hint
        // are gathered separately.
        Track& c = col[static_cast<std::size_t>(i) % ncols];
        Track& r = row[static_cast<std::size_t>(i) / ncols];
        if (hi.size_hint_x) c.share = std::max(c.share, *hi.size_hint_x);
        else c.fixed = std::max(c.fixed, own_width(children[i], hi));
        if (hi.size_hint_y) r.share = std::max(r.share, *hi.size_hint_y);
        else r.fixed = std::max(r.fixed, own_height(children[i], hi));
    }
    if (row_force_default_)
        for (Track& r : row) r = Track{row_default_height_, 0};

    // A track is at least as large as its fixed children; the space left after
    // every track's fixed part goes to the hinted tracks by their largest hint.
    auto sizes = [](std::vector<Track>& tracks, double total, double spacing) {
        double fixed = 0, shares = 0;
        for (const Track& t : tracks) {
            fixed += t.fixed;
            shares += t.share;
        }
        // The count is raised to 1 before the subtraction, because it is unsigned and 0 - 1 would
        // wrap to a huge number of gaps.
        const double free_space =
            std::max(0.0, total - fixed - spacing * double(std::max<size_t>(1, tracks.size()) - 1));
        std::vector<double> out;
        // With 300 px, spacing 10 and three tracks of fixed 60, share 1 and share 3, 220 px are
        // free and the sizes are 60, 55 and 165. Without any share the free space stays unused,
        // and the test avoids dividing by zero.
        for (const Track& t : tracks) out.push_back(t.fixed + (shares > 0 ? free_space * t.share / shares : 0.0));
        return out;
    };
    const std::vector<double> widths = sizes(col, inner.width(), spacing_x_);
    const std::vector<double> heights = sizes(row, inner.height(), spacing_y_);

    std::vector<double> xs(ncols), ys(nrows);
    // Each start is the previous start plus its size and the spacing: widths 60, 55 and 165 with
    // spacing 10 start at 0, 70 and 135.
    for (std::size_t c = 0; c < ncols; ++c) xs[c] = c ? xs[c - 1] + widths[c - 1] + spacing_x_ : 0.0;
    for (std::size_t r = 0; r < nrows; ++r) ys[r] = r ? ys[r - 1] + heights[r - 1] + spacing_y_ : 0.0;

    for (qsizetype i = 0; i < children.size(); ++i) {
        QWidget* child = children[i];
        const Hints hi = hints_of(child);
        const std::size_t c = static_cast<std::size_t>(i) % ncols, r = static_cast<std::size_t>(i) / ncols;
        // A hinted child takes the whole track whatever its hint is; the hint only had a say in
        // how large the track became.
        const double w = hi.size_hint_x ? widths[c] : own_width(child, hi);
        const double h = hi.size_hint_y ? heights[r] : own_height(child, hi);
        const double cell_bottom = inner.top() + ys[r] + heights[r];
        // Measured up from the lower edge of the cell: a fixed child 30 px high in a first row of
        // 80 px starts 50 px down.
        place_box(child, QRectF(inner.left() + xs[c], cell_bottom - h, w, h));
    }
}

}  // namespace widget_kit
