/*
 * Compares two pictures pixel by pixel, or two folder trees by relative path, and turns each
 * outcome into a line of text or a marked-up picture. compare_folders() lists both trees, settles
 * missing files and byte-equal files itself, and hands the other pairs to compare_pictures(). The
 * resulting Difference then feeds same() and describe(), which read only its fields.
 * difference_picture() works apart from it and compares the pixels again.
 */
#include "screenshot_compare/picture_compare.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace picture_compare {

namespace {

// The largest gap among the four channels, not their sum: 0xFF0A141E against 0xFF0A3219 differs by
// 0, 0, 30 and 5, so the result is 30.
int channel_difference(QRgb a, QRgb b) {
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

std::set<QString> pictures_under(const QString& dir) {
    std::set<QString> out;
    // Paths are made relative to the absolute root, so the same file gives the same key on both
    // sides. The set keeps them sorted.
    const QDir root(QFileInfo(dir).absoluteFilePath());
    QDirIterator it(root.path(), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out.insert(root.relativeFilePath(it.next()));
    return out;
}

// A file that cannot be opened and an empty file both give an empty array, which compare_folders()
// must not take for equal content.
QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

Difference compare_pictures(const QImage& before, const QImage& after) {
    Difference d;
    d.before_size = before.size();
    d.after_size = after.size();
    if (before.isNull() || after.isNull()) {
        d.verdict = Verdict::unreadable;
        return d;
    }
    if (before.size() != after.size()) {
        d.verdict = Verdict::size_differs;
        return d;
    }
    // One shared 32-bit format makes each scan line an array of QRgb, which the casts below depend
    // on, and lets pictures stored in different formats compare equal.
    const QImage a = before.convertToFormat(QImage::Format_ARGB32);
    const QImage b = after.convertToFormat(QImage::Format_ARGB32);
    // The box starts inside out, so the first differing pixel sets all four edges.
    int left = a.width(), top = a.height(), right = -1, bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The whole ARGB word is compared, so a difference in alpha alone counts too.
            if (ra[x] == rb[x]) continue;
            ++d.pixels;
            d.max_channel = std::max(d.max_channel, channel_difference(ra[x], rb[x]));
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (d.pixels == 0) {
        d.verdict = Verdict::same_pixels;
        return d;
    }
    d.verdict = Verdict::differ;
    // Both corners are inclusive: differing pixels at (3,5) and (6,5) give a box 4 wide and 1
    // high.
    d.box = QRect(QPoint(left, top), QPoint(right, bottom));
    return d;
}

std::vector<FileDifference> compare_folders(const QString& before_dir, const QString& after_dir) {
    const std::set<QString> before = pictures_under(before_dir);
    const std::set<QString> after = pictures_under(after_dir);
    std::set<QString> all = before;
    all.insert(after.begin(), after.end());
    std::vector<FileDifference> out;
    for (const QString& path : all) {
        FileDifference f{path, {}};
        if (!after.count(path)) {
            f.difference.verdict = Verdict::only_before;
        } else if (!before.count(path)) {
            f.difference.verdict = Verdict::only_after;
        } else {
            const QByteArray a = bytes_of(QDir(before_dir).filePath(path));
            const QByteArray b = bytes_of(QDir(after_dir).filePath(path));
            const QImage pa = QImage::fromData(a), pb = QImage::fromData(b);
            // Equal bytes leave the default verdict, identical, without a pixel loop. Two empty or
            // undecodable files can be equal as well, so those go on to compare_pictures(), which
            // calls them unreadable.
            if (a == b && !a.isEmpty() && !pa.isNull()) {
                f.difference.before_size = f.difference.after_size = pa.size();
            } else {
                f.difference = compare_pictures(pa, pb);
            }
        }
        out.push_back(f);
    }
    return out;
}

bool same(const Difference& d) { return d.verdict == Verdict::identical || d.verdict == Verdict::same_pixels; }

QString describe(const Difference& d) {
    const auto size = [](QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); };
    switch (d.verdict) {
    case Verdict::identical: return QStringLiteral("identical");
    case Verdict::same_pixels: return QStringLiteral("same pixels (the files differ)");
    case Verdict::differ:
        return QStringLiteral("differ: %1 pixel%2 in %3x%4+%5+%6 (up to %7)")
            .arg(d.pixels)
            .arg(d.pixels == 1 ? "" : "s")
            .arg(d.box.width())
            .arg(d.box.height())
            .arg(d.box.x())
            .arg(d.box.y())
            .arg(d.max_channel);
    case Verdict::size_differs:
        // Both sizes are filled in by a single arg() call, while before_size and after_size were
        // set ahead of the verdict in compare_pictures().
        return QStringLiteral("size differs: %1 before, %2 after").arg(size(d.before_size), size(d.after_size));
    case Verdict::only_before: return QStringLiteral("missing after");
    case Verdict::only_after: return QStringLiteral("missing before");
    case Verdict::unreadable: return QStringLiteral("unreadable");
    }
    return {};
}

QImage difference_picture(const QImage& before, const QImage& after) {
    QImage out = after.convertToFormat(QImage::Format_ARGB32);
    // Without equal sizes the pixels cannot be paired, so the later picture comes back unfaded and
    // unmarked.
    if (before.size() != after.size()) return out;
    const QImage a = before.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        // scanLine() detaches `out` from any data it shares with `after`, so the caller's picture
        // stays as it was.
        auto* ro = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if (ra[x] != ro[x]) {
                ro[x] = qRgb(255, 0, 255);
            } else {
                // Maps grey 0..255 to 128..191: black becomes 128 and white 128 + 63 = 191. The
                // backdrop stays pale and colourless, so magenta stands out.
                const int grey = 128 + qGray(ro[x]) / 4;
                ro[x] = qRgb(grey, grey, grey);
            }
        }
    }
    return out;
}

}  // namespace picture_compare
