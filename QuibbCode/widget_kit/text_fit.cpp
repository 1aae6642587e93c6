#include "widget_kit/text_fit.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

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

double ratio_of(double room, double taken) { return taken > 0 ? room / taken : 1.0; }

// The first index of `count` where `fits` holds, given that it holds from
// some index on and fails before: bisection after galloping out from `guess`.
// `known_not` is an index already seen to fail.
template <class Fits>
std::optional<std::size_t> first_fitting(std::size_t count, std::optional<std::size_t> known_not, std::size_t guess,
                                         const Fits& fits) {
    // Invariant: every index up to `bad` fails (none when it is -1), `good` fits (none when count).
    long bad = known_not ? static_cast<long>(*known_not) : -1;
    long good = static_cast<long>(count);
    if (bad + 1 >= good) return std::nullopt;
    const long probe = std::clamp(static_cast<long>(guess), bad + 1, good - 1);
    if (fits(static_cast<std::size_t>(probe))) {
        good = probe;
        for (long step = 1; good - bad > 1; step *= 2) {
            const long i = std::max(bad + 1, good - step);
            if (!fits(static_cast<std::size_t>(i))) {
                bad = i;
                break;
            }
            good = i;
        }
    } else {
        bad = probe;
        for (long step = 1; good - bad > 1; step *= 2) {
            const long i = std::min(good - 1, bad + step);
            if (fits(static_cast<std::size_t>(i))) {
                good = i;
                break;
            }
            bad = i;
        }
    }
    while (good - bad > 1) {
        const long mid = bad + (good - bad) / 2;
        (fits(static_cast<std::size_t>(mid)) ? good : bad) = mid;
    }
    if (good == static_cast<long>(count)) return std::nullopt;
    return static_cast<std::size_t>(good);
}

}  // namespace

TextFit fit_text(const QString& text, const QFont& base, bool bold, const QSizeF& box, double wanted_px,
                 double min_px, bool allow_wrap) {
    if (text.isEmpty() || box.isEmpty() || wanted_px <= 0) return {wanted_px, false, true};
    const double floor_px = std::min(min_px, wanted_px);
    // The sizes tried, largest first, in steps of kStep down to the floor.
    std::vector<double> sizes;
    for (double px = wanted_px; px >= floor_px - 1e-9; px -= kStep) sizes.push_back(px);
    const auto measure = [&](std::size_t i, bool wrap) { return extent(text, font_with_px(sizes[i], bold, base), box, wrap); };

    const QSizeF at_wanted = measure(0, false);
    if (within(at_wanted, box)) return {wanted_px, false, true};
    // A larger size never takes less room, so the largest size that fits is
    // searched for, not stepped to: each size measured loads a font of its own.
    // On one line the extent grows about in proportion to the size: the
    // search starts where that puts the text's edge.
    const double ratio = std::min(ratio_of(box.width() + kSlack, at_wanted.width()),
                                  ratio_of(box.height() + kSlack, at_wanted.height()));
    // The index of the first size at or below `px`.
    const auto first_below = [&](double px) {
        return static_cast<std::size_t>(std::clamp(std::ceil((wanted_px - px) / kStep - 1e-9), 0.0, 1e6));
    };
    const auto one_line_at = first_fitting(sizes.size(), 0, first_below(wanted_px * ratio),
                                           [&](std::size_t i) { return within(measure(i, false), box); });
    const bool one_line = one_line_at.has_value();
    const double one_line_px = one_line ? sizes[*one_line_at] : floor_px;
    if (one_line && !allow_wrap) return {one_line_px, false, true};
    if (!allow_wrap) return {floor_px, false, false};
    // Broken at word breaks only where that shows the text clearly larger:
    // beside a one-line fit only the sizes that clear that bar are tried.
    std::size_t wrap_sizes = sizes.size();
    if (one_line)
        while (wrap_sizes > 0 && !(sizes[wrap_sizes - 1] >= kWrapGain * one_line_px)) --wrap_sizes;
    // Wrapped, the text takes about its one-line area.
    const double area_ratio = std::sqrt(ratio_of(box.width() * box.height(), at_wanted.width() * at_wanted.height()));
    const auto wrapped_at = first_fitting(wrap_sizes, std::nullopt, first_below(wanted_px * area_ratio),
                                          [&](std::size_t i) { return within(measure(i, true), box); });
    if (wrapped_at) return {sizes[*wrapped_at], true, true};
    if (one_line) return {one_line_px, false, true};
    return {floor_px, allow_wrap, false};
}

TextFit FitMemo::operator()(const QString& text, const QFont& base, bool bold, const QSizeF& box, double wanted_px,
                            double min_px, bool allow_wrap) {
    if (valid_ && text == text_ && bold == bold_ && box == box_ && wanted_px == wanted_px_ && min_px == min_px_ &&
        allow_wrap == allow_wrap_ && base == base_ && base.resolveMask() == base_.resolveMask())
        return fit_;
    fit_ = fit_text(text, base, bold, box, wanted_px, min_px, allow_wrap);
    text_ = text;
    base_ = base;
    bold_ = bold;
    box_ = box;
    wanted_px_ = wanted_px;
    min_px_ = min_px;
    allow_wrap_ = allow_wrap;
    valid_ = true;
    return fit_;
}

QRectF text_bounds(const QString& text, const QFont& font, const QRectF& box, int flags) {
    if (text.isEmpty()) return QRectF(box.center(), QSizeF(0, 0));
    return QFontMetricsF(font).boundingRect(box, flags, text);
}

}  // namespace widget_kit
