/*
 * Checks fit_text, which picks a font size for a text in a box, against a slow reference that
 * tries sizes downwards in half pixel steps. The same 840 combinations of text, box, size and
 * wrapping also go through one FitMemo, whose remembered answers must equal the fresh ones.
 * Counters make sure the table really contains shrunk, wrapped and unfitting cases.
 */
#include <QFontMetricsF>

#include <optional>

#include <gtest/gtest.h>

#include "widget_kit/text_fit.h"
#include "widget_kit/units.h"

using namespace widget_kit;

namespace fit_walk {

// Every size from the wanted one down in half pixels, the largest that fits
// kept: what the search must find with far fewer measurements.
TextFit walk(const QString& text, const QFont& base, bool bold, const QSizeF& box, double wanted, double min_px,
             bool allow_wrap) {
    // Nothing can be measured here, so the wanted size comes back unchanged and counts as fitting.
    if (text.isEmpty() || box.isEmpty() || wanted <= 0) return {wanted, false, true};
    // A minimum above the wanted size must not enlarge the text.
    const double floor_px = std::min(min_px, wanted);
    const auto largest = [&](bool wrap) -> std::optional<double> {
        // From 20 down to 10 this tries 21 sizes. The small tolerance keeps rounding from skipping
        // the floor itself.
        for (double px = wanted; px >= floor_px - 1e-9; px -= 0.5) {
            const QFontMetricsF m(font_with_px(px, bold, base));
            // Wrapping breaks between words, so a single long word can still be too wide and is
            // rejected below. The unwrapped branch still honours line breaks in the text itself.
            const QSizeF size = wrap ? m.boundingRect(QRectF(QPointF(0, 0), box), Qt::AlignCenter | Qt::TextWordWrap, text).size()
                                     : m.size(0, text);
            if (size.width() <= box.width() + 0.5 && size.height() <= box.height() + 0.5) return px;
        }
        return std::nullopt;
    };
    const std::optional<double> one_line = largest(false);
    // At the full wanted size wrapping has nothing to gain.
    if (one_line && (*one_line == wanted || !allow_wrap)) return {*one_line, false, true};
    const std::optional<double> wrapped = allow_wrap ? largest(true) : std::nullopt;
    // Wrapping must gain at least 15 percent: with 10 px on one line, 12 px wrapped is taken, but
    // 11 px is not and the text stays unwrapped at 10.
    if (wrapped && (!one_line || *wrapped >= 1.15 * *one_line)) return {*wrapped, true, true};
    if (one_line) return {*one_line, false, true};
    return {floor_px, allow_wrap, false};
}

}  // namespace fit_walk

TEST(TextFit, TheSearchFindsTheSizeAWalkDownEverySizeFindsAndTheMemoFollowsEveryChange) {
    const QString texts[] = {
        QStringLiteral("OK"),
        QStringLiteral("Join Table"),
        QStringLiteral("Ann is inviting you to play together! \nDo you want to join?"),
        QStringLiteral("请选择你要屏蔽的玩家。"),
        QStringLiteral("Supercalifragilistic"),
    };
    const double widths[] = {18, 47.5, 59.8, 96, 150, 256, 420};
    const double heights[] = {11, 29, 55, 120};
    const double wanted[] = {13, 20, 31.5};
    // Shared by all cases, so an answer kept from the previous inputs would show as a mismatch.
    FitMemo memo;
    int cases = 0, shrunk = 0, wrapped = 0, unfit = 0;
    for (const QString& text : texts)
        for (double w : widths)
            for (double h : heights)
                for (double px : wanted)
                    for (bool wrap : {false, true}) {
                        // Six cases share a box, so bold falls on size 13 unwrapped and size 20
                        // wrapped.
                        const bool bold = (cases % 3) == 0;
                        const QFont base;
                        const QSizeF box(w, h);
                        const TextFit expected = fit_walk::walk(text, base, bold, box, px, min_fit_px(px), wrap);
                        const TextFit got = fit_text(text, base, bold, box, px, min_fit_px(px), wrap);
                        const auto where = [&] {
                            return text.toStdString() + " in " + std::to_string(w) + "x" + std::to_string(h) + " at " +
                                   std::to_string(px) + (wrap ? " wrapping" : "");
                        };
                        // Compared exactly: both results must lie on the same half pixel grid.
                        EXPECT_EQ(got.px, expected.px) << where();
                        EXPECT_EQ(got.wrapped, expected.wrapped) << where();
                        EXPECT_EQ(got.fits, expected.fits) << where();
                        // Asked twice, then after the inputs changed: always the fresh answer.
                        for (int again = 0; again < 2; ++again) {
                            const TextFit remembered = memo(text, base, bold, box, px, min_fit_px(px), wrap);
                            EXPECT_EQ(remembered.px, expected.px) << where();
                            EXPECT_EQ(remembered.wrapped, expected.wrapped) << where();
                        }
                        ++cases;
                        shrunk += expected.px < px;
                        wrapped += expected.wrapped && expected.fits;
                        unfit += !expected.fits;
                    }
    // The table reaches every outcome.
    EXPECT_GT(shrunk, 50);
    EXPECT_GT(wrapped, 10);
    EXPECT_GT(unfit, 10);
    // At least one case must keep its wanted size.
    EXPECT_LT(shrunk, cases);

    // Another font with the same inputs is measured afresh.
    QFont wide;
    // Ten characters with 6 px extra each add about 60 px in a box 96 wide, so an answer
    // remembered for the plain font would be clearly too large.
    wide.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    const QSizeF box(96, 29);
    const TextFit plain = memo(texts[1], QFont(), false, box, 20, 10, false);
    const TextFit spaced = memo(texts[1], wide, false, box, 20, 10, false);
    EXPECT_EQ(spaced.px, fit_text(texts[1], wide, false, box, 20, 10, false).px);
    EXPECT_LT(spaced.px, plain.px);
}
