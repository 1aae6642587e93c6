#pragma once
// Density-independent (dp) and scale-independent (sp) pixels in Qt logical pixels.
// Qt already applies the device pixel ratio, so the density is 1 on desktop
// systems; the font scale is the user's text scale, 1 here. Both are fixed once.
#include <QFont>

namespace widget_kit {

double density();
double font_scale();

inline double dp(double value) { return value * density(); }
inline double sp(double value) { return value * density() * font_scale(); }

// A font whose pixel size is `px` (fractions kept through the point size).
QFont font_with_px(double px, bool bold = false, const QFont& base = QFont());

}  // namespace widget_kit
