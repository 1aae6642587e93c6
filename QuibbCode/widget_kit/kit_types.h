#pragma once
// Shared value types of the kit: RGBA colours as four numbers from 0 to 1.
#include <QColor>

#include <algorithm>
#include <array>

namespace widget_kit {

using Rgba = std::array<double, 4>;

// The share of a disabled control's text (and of a drawn control's whole
// face) that shows: a disabled control never looks like an enabled one.
inline constexpr double kDisabledShare = 0.5;

inline QColor to_qcolor(const Rgba& c) {
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(float(clamp01(c[0])), float(clamp01(c[1])), float(clamp01(c[2])),
                            float(clamp01(c[3])));
}

inline Rgba scaled_rgb(const Rgba& c, double factor) {
    return {c[0] * factor, c[1] * factor, c[2] * factor, 1.0};
}

// A widget that takes the theme's button colour and button text colour; the
// theme change finds them among a screen's widgets with dynamic_cast.
class ThemeColors {
public:
    virtual ~ThemeColors() = default;
    virtual void set_bg_color(const Rgba& rgba) = 0;
    virtual void set_text_color(const Rgba& rgba) = 0;
};

}  // namespace widget_kit
