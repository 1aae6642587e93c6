#pragma once
// The pixel size at which a plain text fits a box: the wanted size when it
// fits, else the largest smaller one, on one line first and, where wrapping
// is allowed, on several lines at word breaks.
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace widget_kit {

struct TextFit {
    double px = 0;         // the size to draw at
    bool wrapped = false;  // whether the text is broken into lines to fit
    bool fits = true;      // false: not even at the smallest size
};

// Sizes go down from `wanted_px` to `min_px` (never above `wanted_px`). An
// empty text or box fits at `wanted_px`.
TextFit fit_text(const QString& text, const QFont& base, bool bold, const QSizeF& box, double wanted_px,
                 double min_px, bool allow_wrap);

// The smallest size the kit shrinks a text of `wanted_px` to.
inline double min_fit_px(double wanted_px) { return wanted_px * 0.5 > 6.0 ? wanted_px * 0.5 : 6.0; }

// A widget's last fit, measured again only when an input changed (a move or
// a repeated resize to the same size costs nothing).
class FitMemo {
public:
    TextFit operator()(const QString& text, const QFont& base, bool bold, const QSizeF& box, double wanted_px,
                       double min_px, bool allow_wrap);

private:
    bool valid_ = false;
    QString text_;
    QFont base_;
    bool bold_ = false;
    QSizeF box_;
    double wanted_px_ = 0;
    double min_px_ = 0;
    bool allow_wrap_ = false;
    TextFit fit_;
};

// The box the text takes at `font` inside `box` with the given alignment flags.
QRectF text_bounds(const QString& text, const QFont& font, const QRectF& box, int flags);

}  // namespace widget_kit
