#include "widget_kit/text_fit.h"

#include <QFontMetricsF>

#include <algorithm>
#include <optional>

#include "widget_kit/units.h"

namespace widget_kit {

namespace {

constexpr double kStep = 0.5;  // px between two sizes tried
// Rounding in the text engine: a box this much too small still fits.
constexpr double kSlack = 0.5;
// How much larger a wrapped text must be to be preferred to one line.
constexpr double kWrapGain = 1.15;

bool within(const QSizeF& size, const QSizeF& box) {
    return size.width() <= box.width() + kSlack && size.height() <= box.height() + kSlack;
}

QSizeF extent(const QString& text, const QFont& font, const QSizeF& box, bool wrap) {
    const QFontMetricsF metrics(font);
    if (!wrap) return metrics.size(0, text);
    return metrics.boundingRect(QRectF(QPointF(0, 0), box), Qt::AlignCenter | Qt::TextWordWrap, text).size();
}

}  // namespace

TextFit fit_text(const QString& text, const QFont& base, bool bold, const QSizeF& box, double wanted_px,
                 double min_px, bool allow_wrap) {
    if (text.isEmpty() || box.isEmpty() || wanted_px <= 0) return {wanted_px, false, true};
    const double floor_px = std::min(min_px, wanted_px);
    const auto largest = [&](bool wrap) -> std::optional<double> {
        for (double px = wanted_px; px >= floor_px - 1e-9; px -= kStep)
            if (within(extent(text, font_with_px(px, bold, base), box, wrap), box)) return px;
        return std::nullopt;
    };
    const std::optional<double> one_line = largest(false);
    if (one_line && (*one_line == wanted_px || !allow_wrap)) return {*one_line, false, true};
    // Broken at word breaks only where that shows the text clearly larger.
    const std::optional<double> wrapped = allow_wrap ? largest(true) : std::nullopt;
    if (wrapped && (!one_line || *wrapped >= kWrapGain * *one_line)) return {*wrapped, true, true};
    if (one_line) return {*one_line, false, true};
    return {floor_px, allow_wrap, false};
}

QRectF text_bounds(const QString& text, const QFont& font, const QRectF& box, int flags) {
    if (text.isEmpty()) return QRectF(box.center(), QSizeF(0, 0));
    return QFontMetricsF(font).boundingRect(box, flags, text);
}

}  // namespace widget_kit
