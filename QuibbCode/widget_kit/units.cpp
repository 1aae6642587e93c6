/*
 * Holds both scale factors at 1 and builds fonts by turning pixels into points at the primary
 * screen's vertical logical DPI.
 */
#include "widget_kit/units.h"

#include <QGuiApplication>
#include <QScreen>

namespace widget_kit {

double density() {
    static const double value = 1.0;
    return value;
}

double font_scale() {
    static const double value = 1.0;
    return value;
}

QFont font_with_px(double px, bool bold, const QFont& base) {
    QFont font(base);
    double dpi = 96.0;
    if (auto* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
    // At 96 DPI, 24 px becomes 18 pt; zero or less keeps the base font's size.
    if (px > 0) font.setPointSizeF(px * 72.0 / dpi);
    font.setBold(bold);
    return font;
}

}  // namespace widget_kit
