#pragma once
// Layouts that place children by fractions of the space they get.
//
// Every child carries Hints (see hints_of / set_hints): a size hint per axis
// (a fraction, or none for a fixed size), a position hint for float placement,
// and an overhang for widgets that paint outside their laid-out box (a shadow).
// A child that never got hints is treated like a fully hinted one (1, 1).
// Position hints and float positions are measured from the bottom-left corner,
// y upwards; the layouts convert once to Qt's geometry.
#include <QLayout>
#include <QList>
#include <QMarginsF>
#include <QMetaType>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

namespace widget_kit {

struct PosHint {
    std::optional<double> x{}, center_x{}, right{};  // fractions of the parent's width
    std::optional<double> y{}, center_y{}, top{};    // fractions of the parent's height, from the bottom
};

struct Hints {
    std::optional<double> size_hint_x = 1.0;  // none: the width below (or the widget's own)
    std::optional<double> size_hint_y = 1.0;
    std::optional<double> width{};   // own width in pixels, used when size_hint_x is none
    std::optional<double> height{};  // own height in pixels, used when size_hint_y is none
    PosHint pos_hint{};
    std::optional<QPointF> pos{};  // float placement without position hint: lower-left corner
    QMarginsF overhang{};        // extra area around the box that the widget paints into
};

Hints hints_of(const QWidget* widget);
void set_hints(QWidget* widget, const Hints& hints);
void update_hints(QWidget* widget, const std::function<void(Hints&)>& change);
// set_hints, then resizes the widget to the hints' own width and height (with
// the overhang), so that it has its size before any layout places it.
void set_hints_and_size(QWidget* widget, const Hints& hints);

// The widget's own size when a hint is none: the given width/height, else its
// size hint, else its current size.
double own_width(const QWidget* widget, const Hints& hints);
double own_height(const QWidget* widget, const Hints& hints);

// The box the layout gave the widget, in the widget's own coordinates: its
// rectangle without the overhang.
QRectF local_box(const QWidget* widget);

// Places a widget so that its box (without overhang) is `box`, in parent coordinates.
void place_box(QWidget* widget, const QRectF& box);

// Common base: keeps the items and applies the computed boxes.
class HintLayout : public QLayout {
    Q_OBJECT
public:
    explicit HintLayout(QWidget* parent = nullptr);
    ~HintLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // Adds a widget and gives it these hints.
    void add_widget(QWidget* widget, const Hints& hints);
    using QLayout::addWidget;

    void set_padding(const QMarginsF& padding);  // left, top, right, bottom in pixels
    void set_padding(double all) { set_padding(QMarginsF(all, all, all, all)); }
    QMarginsF padding() const { return padding_; }

    // The size that the fixed-size children, padding and spacing need; with
    // `minimum_from_content` it is also the layout's minimum (scrolled lists).
    virtual QSizeF content_extent() const = 0;
    void set_minimum_from_content(bool on);

protected:
    virtual void do_layout(const QRectF& inner) = 0;
    QList<QWidget*> laid_out_widgets() const;  // visible (or slot-keeping) widget children

    QMarginsF padding_;

private:
    QList<QLayoutItem*> items_;
    bool minimum_from_content_ = false;
};

// Children placed by their own position hint and size hint inside the layout.
class FloatLayout : public HintLayout {
    Q_OBJECT
public:
    using HintLayout::HintLayout;
    QSizeF content_extent() const override;

protected:
    void do_layout(const QRectF& inner) override;
};

// Children in a row (left to right) or a column (top to bottom). Hinted children
// share the free space (after padding, spacing and fixed children) by their
// hints; hints summing to more than 1 are normalised, below 1 space stays free.
class BoxLayout : public HintLayout {
    Q_OBJECT
public:
    enum class Orientation { Horizontal, Vertical };
    explicit BoxLayout(Orientation orientation, QWidget* parent = nullptr);

    void set_spacing(double spacing);
    double spacing_px() const { return spacing_; }
    Orientation orientation() const { return orientation_; }
    QSizeF content_extent() const override;

protected:
    void do_layout(const QRectF& inner) override;

private:
    Orientation orientation_;
    double spacing_ = 0;
};

// Children in cells, filled row by row. Column widths and row heights are
// relative: each column is at least as wide as its widest fixed child, and the
// width left over is shared in proportion to the largest hint in each column
// (the whole width is used, whatever the hints add up to). Rows likewise.
// Hinted children fill their cell; fixed ones sit at its lower-left corner.
class GridLayout : public HintLayout {
    Q_OBJECT
public:
    explicit GridLayout(QWidget* parent = nullptr);

    void set_cols(std::optional<int> cols);
    void set_rows(std::optional<int> rows);
    void set_spacing(double horizontal, double vertical);
    void set_spacing(double both) { set_spacing(both, both); }
    void set_row_default_height(double height, bool force);
    QSizeF content_extent() const override;

protected:
    void do_layout(const QRectF& inner) override;

private:
    struct Track {
        double fixed = 0;  // largest fixed child
        double share = 0;  // largest hint
    };
    void grid_shape(int n, int& cols, int& rows) const;
    std::optional<int> cols_, rows_;
    double spacing_x_ = 0, spacing_y_ = 0;
    double row_default_height_ = 0;
    bool row_force_default_ = false;
};

}  // namespace widget_kit

Q_DECLARE_METATYPE(widget_kit::Hints)
