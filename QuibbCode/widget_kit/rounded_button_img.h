#pragma once
// RoundedButtonImg: the main push button. A rounded body in the base colour,
// a soft shadow to the lower right, a translucent band over the top third,
// the text and an optional square icon left of it, centred together.
// Pressed: the shadow moves in under the body and the body darkens.
// Disabled (from the next frame on): the body dims; the text keeps its colour.
// A text too long for the body is drawn smaller (on one line where it can,
// else wrapped, unless kept to one line) so that it stays inside the body.
//
// The widget is the body plus a 5 px strip right and below for the shadow (its
// layout overhang); the body is the box the layout gives it.
#include <QAbstractButton>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

#include "widget_kit/kit_types.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/text_fit.h"
#include "widget_kit/units.h"

namespace widget_kit {

struct RoundedButtonImgOptions {
    QString text{};
    QString image_source{};
    std::optional<Rgba> color{};  // text colour; white when absent
    bool bold = false;
    bool one_line = false;  // a text too long is only drawn smaller, never wrapped
    double font_size = dp(10);
    // The smallest size a text is fitted down to; none: half of font_size
    // (at least 6 px).
    std::optional<double> min_font_size{};
    bool disabled = false;
    Rgba bg_color_value{0.3, 0.6, 0.9, 1};
    double corner_radius = 20;
    double scale = 1.0;
    double image_text_spacing = dp(8);
    double image_size_factor = 0.55;
    std::optional<double> size_hint_x{};  // none: the button keeps its own size
    std::optional<double> size_hint_y{};
    QSizeF size{dp(160), dp(55)};
    PosHint pos_hint{.center_x = 0.5, .center_y = 0.5};
    std::function<void()> on_release{};  // runs on every completed click
};

class RoundedButtonImg : public QAbstractButton, public ThemeColors {
    Q_OBJECT
public:
    static constexpr double disabled_bg_factor = 0.5;
    // The text's opacity in the disabled look.
    static constexpr double disabled_text_opacity = kDisabledShare;
    static constexpr double press_factor = 0.85;
    static constexpr double kShadowOffset = 5;
    static constexpr double kPressedShadowOffset = 1;

    explicit RoundedButtonImg(RoundedButtonImgOptions options = {}, QWidget* parent = nullptr);

    // The label's text; the content is laid out again at the next frame.
    QString text() const { return text_; }
    void set_text(const QString& text);
    // The label's current text colour; writing it leaves text_color alone.
    Rgba color() const { return label_color_; }
    void set_color(const Rgba& color);

    void set_bg_color(const Rgba& rgba) override;
    void set_text_color(const Rgba& rgba) override;
    Rgba bg_color_value() const { return bg_color_value_; }
    Rgba text_color() const { return text_color_; }

    void set_corner_radius(double radius);
    double corner_radius() const { return corner_radius_; }
    void set_scale(double scale);
    double scale() const { return scale_; }
    void set_font_size(double px);
    void set_min_font_size(std::optional<double> px);
    std::optional<double> min_font_size() const { return min_font_size_; }
    double font_size() const { return font_size_; }
    void set_image_source(const QString& source);
    QString image_source() const { return image_source_; }
    void set_image_text_spacing(double px);
    void set_image_size_factor(double factor);
    bool bold() const { return bold_; }

    // What is drawn, in the widget's coordinates (y down).
    Rgba body_color() const { return body_color_; }
    QPointF shadow_offset() const { return shadow_offset_; }
    int radius_px() const { return radius_; }
    QRectF body_rect() const;
    bool has_icon() const;
    bool icon_visible() const { return icon_visible_; }
    QRectF icon_rect() const { return icon_rect_; }
    QRectF label_rect() const { return label_rect_; }
    // The size the text is drawn at (font_size() unless it had to shrink) and
    // the box the drawn text takes.
    double shown_font_size() const { return shown_px_; }
    bool text_wrapped() const { return wrapped_; }
    QRectF text_rect() const;
    const QImage& icon_image() const { return icon_; }

    // The handlers of the drawing, public so that owners can force them.
    void update_shape();
    void apply_bg_color();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layout_content();
    double smallest_px() const;
    void on_press();
    void on_release();
    void apply_update();
    QFont label_font() const;
    int text_flags() const;

    QString text_;
    QString image_source_;
    Rgba text_color_;
    Rgba label_color_;
    bool disabled_look_ = false;  // follows the disabled flag with the body colour
    Rgba bg_color_value_;
    Rgba body_color_;
    bool bold_;
    bool one_line_;
    double font_size_;
    std::optional<double> min_font_size_;
    double corner_radius_;
    double scale_;
    double image_text_spacing_;
    double image_size_factor_;
    double shown_px_;
    FitMemo fit_;
    bool wrapped_ = false;
    int radius_ = 0;
    QPointF shadow_offset_{kShadowOffset, kShadowOffset};
    bool pressed_look_ = false;
    bool icon_visible_ = false;
    QRectF icon_rect_;
    QRectF label_rect_;
    QImage icon_;
};

}  // namespace widget_kit
