/*
 * Measures contrast from linear light and falls back to black or white when a preferred colour is
 * too faint.
 */
#include "widget_kit/legibility.h"

#include <algorithm>
#include <cmath>

namespace widget_kit {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(const QColor& color) {
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// White on pure yellow gives about 1.07, so black is returned. The fallback reaches the threshold
// on any opaque background: the two ratios multiply to 21, so the larger is at least 4.58.
QColor readable_on(const QColor& background, const QColor& preferred) {
    if (contrast_ratio(background, preferred) >= kReadableContrast) return preferred;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast_ratio(background, black) >= contrast_ratio(background, white) ? black : white;
}

}  // namespace widget_kit
