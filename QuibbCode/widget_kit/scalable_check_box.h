#pragma once
// A check box drawn with vector shapes so that it looks the same at any size.
// Check boxes that share a non-empty group and a parent act as radio buttons.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

#include "widget_kit/kit_types.h"

namespace widget_kit {

struct ScalableCheckBoxOptions {
    bool active = false;
    Rgba box_color{0.9, 0.9, 0.1, 1};
    Rgba fill_color{0.9, 0.9, 0.1, 0.5};
    Rgba check_color{0.2, 0.8, 0.2, 1};
    Rgba disabled_color{0.6, 0.6, 0.6, 1};
    double border_width_dp = 2.0;
    double padding_ratio = 0.18;
    QString group = {};
};

class ScalableCheckBox : public QWidget {
    Q_OBJECT

public:
    explicit ScalableCheckBox(const ScalableCheckBoxOptions& options = {}, QWidget* parent = nullptr);

    bool active() const { return active_; }
    void set_active(bool active);

    Rgba box_color() const { return box_color_; }
    void set_box_color(const Rgba& rgba);
    Rgba fill_color() const { return fill_color_; }
    void set_fill_color(const Rgba& rgba);
    Rgba check_color() const { return check_color_; }
    void set_check_color(const Rgba& rgba);
    Rgba disabled_color() const { return disabled_color_; }
    void set_disabled_color(const Rgba& rgba);
    double border_width_dp() const { return border_width_dp_; }
    void set_border_width_dp(double width);
    double padding_ratio() const { return padding_ratio_; }
    void set_padding_ratio(double ratio);
    QString group() const { return group_; }
    void set_group(const QString& group) { group_ = group; }

    // Recomputes the picture from the current properties and repaints.
    void redraw();

    // A touch at `pos` (widget coordinates). True when the touch was used.
    bool on_touch_down(const QPointF& pos);

    void deactivate_others();

    // The picture as last computed, in widget coordinates (y down).
    struct Picture {
        Rgba fill;
        Rgba border;
        Rgba check;
        QRectF fill_rect;
        QRectF border_rect;
        double border_width = 1;
        std::vector<QPointF> check_points;  // empty: no tick
        double check_width = 1;
    };
    const Picture& picture() const { return picture_; }

signals:
    void active_changed(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool active_;
    Rgba box_color_;
    Rgba fill_color_;
    Rgba check_color_;
    Rgba disabled_color_;
    double border_width_dp_;
    double padding_ratio_;
    QString group_;
    Picture picture_;
};

}  // namespace widget_kit
