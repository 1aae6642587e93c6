#pragma once
// RoundedButtonSimple: a push button drawn as a rounded face (radius 12 px) in
// its normal or active colour, with the text over it. Pressing, releasing and
// disabling leave the face colour alone; only set_active switches it.
// CustomDivider: a horizontal rule of fixed height filled with one colour.
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "widget_kit/kit_types.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/units.h"

namespace widget_kit {

struct RoundedButtonSimpleOptions {
    QString text{};
    double font_size = sp(15);
    Rgba color{1, 1, 1, 1};  // text colour
    Rgba normal_color{0.3, 0.6, 0.9, 1};
    Rgba active_color{1, 0.5, 0, 1};
    Hints hints{};
};

class RoundedButtonSimple : public QPushButton {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 12;

    explicit RoundedButtonSimple(RoundedButtonSimpleOptions options = {}, QWidget* parent = nullptr);

    void set_active(bool active);
    bool is_active() const { return active_; }
    Rgba face_color() const { return active_ ? normal_active_.second : normal_active_.first; }
    Rgba normal_color() const { return normal_active_.first; }
    Rgba active_color() const { return normal_active_.second; }

    void set_font_size(double px);
    double font_size() const { return font_size_; }
    void set_text_color(const Rgba& color);
    Rgba text_color() const { return text_color_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::pair<Rgba, Rgba> normal_active_;
    Rgba text_color_;
    double font_size_;
    bool active_ = false;
};

class CustomDivider : public QWidget {
    Q_OBJECT
public:
    explicit CustomDivider(Rgba color = {0.9, 0.1, 0.1, 1}, double height = 2, QWidget* parent = nullptr);

    Rgba color() const { return color_; }
    double line_height() const { return height_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Rgba color_;
    double height_;
};

}  // namespace widget_kit
