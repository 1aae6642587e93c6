#pragma once
// Contrast between colours (relative luminance, sRGB), and the choice of a
// colour that stays readable on a given background.
#include <QColor>

namespace widget_kit {

// The least contrast at which text is taken as readable.
inline constexpr double kReadableContrast = 4.5;

// Relative luminance of the colour's RGB, from 0 (black) to 1 (white).
double relative_luminance(const QColor& color);
// (lighter + 0.05) / (darker + 0.05): from 1 (the same) to 21 (black on white).
double contrast_ratio(const QColor& a, const QColor& b);
// `preferred` when it reaches kReadableContrast on `background`, otherwise
// black or white, whichever stands out more.
QColor readable_on(const QColor& background, const QColor& preferred);

}  // namespace widget_kit
