#pragma once
// RoundedLabel: bold text on a background whose corners may be rounded; the
// background starts transparent with square corners and follows the label.
// HyperlinkLabel: a rich-text label whose links open in the system browser,
// presses within 0.15 s opening once.
//
// Texts are plain unless `markup` is on; texts that come from outside must be
// shown plain or escaped before they are put into markup. A plain text too
// large for the label is shown smaller, down to half its size, and shortened
// only when even that does not fit; the padding gives way on a narrow label.
#include <QLabel>
#include <QMarginsF>
#include <QString>

#include <optional>
#include <vector>

#include "widget_kit/kit_types.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/text_fit.h"
#include "widget_kit/units.h"

namespace widget_kit {

struct RoundedLabelOptions {
    QString text{};
    bool markup = false;
    Rgba color{1, 1, 1, 1};
    double font_size = dp(20);
    std::optional<double> size_hint_x{};  // none: fixed size
    std::optional<double> size_hint_y{};
    QSizeF size{dp(100), dp(50)};
    // The text box: the text wraps at its width (or is shortened to one line
    // when `shorten` is on). None: laid out without a limit.
    std::optional<double> text_width{};
    bool text_box_follows_size = false;  // the text box is the label's inner size
    PosHint pos_hint{.center_x = 0.5, .center_y = 0.5};
    QMarginsF padding{dp(10), dp(10), dp(10), dp(10)};
    Qt::Alignment halign = Qt::AlignHCenter;
    Qt::Alignment valign = Qt::AlignVCenter;
    bool shorten = true;  // from the right
    std::vector<double> corner_radius{0};  // one value, or top-left, top-right, bottom-right, bottom-left
};

class RoundedLabel : public QLabel, public ThemeColors {
    Q_OBJECT
public:
    explicit RoundedLabel(RoundedLabelOptions options = {}, QWidget* parent = nullptr);

    void set_bg_color(const Rgba& rgba) override;
    void set_text_color(const Rgba& rgba) override;
    Rgba bg_color_value() const { return bg_color_value_; }
    Rgba text_color() const { return text_color_; }

    void set_corner_radius(std::vector<double> radius);
    const std::vector<double>& corner_radius() const { return corner_radius_; }

    // The full text; the label may show it shortened.
    void set_text(const QString& text);
    QString full_text() const { return full_text_; }
    void set_font_size(double px);
    double font_size() const { return font_size_; }
    // The size the text is shown at: font_size() unless it had to shrink.
    double shown_font_size() const { return shown_px_; }
    void set_text_width(std::optional<double> width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh_text();
    void apply_padding();
    void apply_font(double px);
    std::optional<double> text_box_width() const;

    QString full_text_;
    bool markup_;
    bool shorten_;
    bool follows_size_;
    std::optional<double> text_width_;
    double font_size_;
    double shown_px_;
    FitMemo fit_;
    QFont requested_font_;
    QMarginsF padding_;
    bool applying_font_ = false;
    Rgba text_color_;
    Rgba bg_color_value_{0, 0, 0, 0};
    std::vector<double> corner_radius_;
};

struct HyperlinkLabelOptions {
    QString text{};  // markup: links as <a href="address">…</a>
    Rgba color{1, 1, 1, 1};
    double font_size = sp(15);
    Hints hints{};
    Qt::Alignment alignment = Qt::AlignCenter;
};

class HyperlinkLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr double kOpenInterval = 0.15;

    explicit HyperlinkLabel(HyperlinkLabelOptions options = {}, QWidget* parent = nullptr);

    // Opens `ref` in the system browser (through open_url).
    void open_link(const QString& ref);
};

}  // namespace widget_kit
