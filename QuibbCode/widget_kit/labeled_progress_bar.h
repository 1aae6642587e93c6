#pragma once
// LabeledProgressBar: a rounded track, a rounded fill of value/max of the
// track's width from the left edge, and the caption "value/max" at the right.
#include <QWidget>

#include "widget_kit/kit_types.h"
#include "widget_kit/number_text.h"
#include "widget_kit/proportional_layout.h"

namespace widget_kit {

struct LabeledProgressBarOptions {
    Number value = 0;
    Number max = 100;
    Rgba bar_color{0.1, 0.7, 0.1, 1};
    Rgba bg_color{0.2, 0.2, 0.2, 1};
    Rgba label_color{1, 1, 1, 1};
    Hints hints{};
};

class LabeledProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 10;

    explicit LabeledProgressBar(LabeledProgressBarOptions options = {}, QWidget* parent = nullptr);

    void set_value(Number value);
    void set_max(Number max);
    Number value() const { return value_; }
    Number max() const { return max_; }
    void set_bar_color(const Rgba& c);
    void set_bg_color(const Rgba& c);
    void set_label_color(const Rgba& c);

    QString caption() const;
    double caption_font_size() const { return 0.4 * height(); }
    // The caption's font size and its room on the right as drawn: half the
    // font size clear of the right end; in a bar too narrow for that at
    // caption_font_size() the caption is made smaller, clear of both ends.
    struct CaptionFit {
        double px, inset;
    };
    CaptionFit caption_fit() const;
    // Width of the fill: value/max of the width, never below 0; 0 when max is 0.
    double fill_width() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Number value_;
    Number max_;
    Rgba bar_color_, bg_color_, label_color_;
};

}  // namespace widget_kit
