#pragma once
// Pictures compared pixel by pixel, and two folders of them file by file
// (the same relative paths, in all sub-folders).
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace picture_compare {

enum class Verdict {
    identical,     // the same bytes
    same_pixels,   // other bytes, the same pixels
    differ,        // the same size, some pixels differ
    size_differs,
    only_before,
    only_after,
    unreadable,    // one of the two does not decode
};

struct Difference {
    Verdict verdict = Verdict::identical;
    qint64 pixels = 0;   // pixels that differ (Verdict::differ)
    QRect box;           // around them
    int max_channel = 0; // the largest difference of one channel, 0..255
    QSize before_size, after_size;
};

// Pixels compared as 8-bit ARGB; same_pixels when none differs.
Difference compare_pictures(const QImage& before, const QImage& after);

struct FileDifference {
    QString path;  // relative to both folders
    Difference difference;
};

// Every *.png under either folder, in path order.
std::vector<FileDifference> compare_folders(const QString& before_dir, const QString& after_dir);

// Whether the pictures show the same: identical or same_pixels.
bool same(const Difference& d);

// One line, such as "differ: 212 pixels in 40x12+300+8 (up to 96)": count,
// box as WxH+X+Y, and the largest difference of one channel.
QString describe(const Difference& d);

// `after` faded, with the pixels that differ from `before` in magenta.
QImage difference_picture(const QImage& before, const QImage& after);

}  // namespace picture_compare
