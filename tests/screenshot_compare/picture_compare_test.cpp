/*
 * Tests the comparison of pictures, first on images in memory and then on PNG files in two
 * temporary folders. The images start from plain(), a 20x10 block of one colour, and change chosen
 * pixels, so the expected counts, boxes and channel differences can be worked out by hand. The
 * folder test also checks the wording that describe() gives for each outcome.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "screenshot_compare/picture_compare.h"

using namespace picture_compare;

namespace {

QImage plain(QSize size = QSize(20, 10), QColor colour = QColor(18, 92, 60)) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace

TEST(PictureCompare, CountsTheDifferingPixelsAndBoxesThem) {
    // box is the smallest rectangle round the changed pixels, and max_channel is the largest
    // change in a single channel. Filling with a blue of 61 instead of 60 changes all 20 × 10 =
    // 200 pixels by 1.
    const struct {
        const char* name;
        std::function<void(QImage&)> change;
        Verdict verdict;
        qint64 pixels;
        QRect box;
        int max_channel;
    } cases[] = {
        {"unchanged", [](QImage&) {}, Verdict::same_pixels, 0, {}, 0},
        {"one pixel", [](QImage& i) { i.setPixel(3, 4, qRgb(18, 93, 60)); }, Verdict::differ, 1, QRect(3, 4, 1, 1), 1},
        {"two far apart",
         [](QImage& i) {
             // Black is at most 92 away from the base colour, but red rises from 18 to 255, which
             // gives the 237. QRect takes both corner points as inside, so the box covers x 1 to
             // 17 and y 2 to 8.
             i.setPixel(1, 8, qRgb(0, 0, 0));
             i.setPixel(17, 2, qRgb(255, 92, 60));
         },
         Verdict::differ, 2, QRect(QPoint(1, 2), QPoint(17, 8)), 237},
        {"only the alpha", [](QImage& i) { i.setPixel(0, 0, qRgba(18, 92, 60, 254)); }, Verdict::differ, 1,
         QRect(0, 0, 1, 1), 1},
        {"every pixel", [](QImage& i) { i.fill(QColor(18, 92, 61)); }, Verdict::differ, 200, QRect(0, 0, 20, 10), 1},
    };
    for (const auto& c : cases) {
        QImage after = plain();
        c.change(after);
        const Difference d = compare_pictures(plain(), after);
        EXPECT_EQ(d.verdict, c.verdict) << c.name;
        EXPECT_EQ(d.pixels, c.pixels) << c.name;
        EXPECT_EQ(d.box, c.box) << c.name;
        EXPECT_EQ(d.max_channel, c.max_channel) << c.name;
    }
}

TEST(PictureCompare, OtherFormatsOfTheSamePixelsAreTheSameAndOtherSizesAreNot) {
    // RGB32 has no alpha of its own and counts as opaque. The plain picture is opaque too, so the
    // conversion loses nothing.
    EXPECT_EQ(compare_pictures(plain(), plain().convertToFormat(QImage::Format_RGB32)).verdict, Verdict::same_pixels);
    const Difference d = compare_pictures(plain(), plain(QSize(20, 11)));
    EXPECT_EQ(d.verdict, Verdict::size_differs);
    EXPECT_EQ(describe(d), "size differs: 20x10 before, 20x11 after");
    // A null image is what QImage gives for a file it cannot load, and it must not be reported as
    // a mere difference in size.
    EXPECT_EQ(compare_pictures(plain(), QImage()).verdict, Verdict::unreadable);
}

TEST(PictureCompare, FoldersAreComparedByRelativePathInEverySubFolder) {
    QTemporaryDir before, after;
    const auto put = [](const QTemporaryDir& dir, const QString& path, const QImage& image, int quality = -1) {
        // QImage::save does not create folders, so the sub-folders have to exist first.
        QDir().mkpath(QFileInfo(dir.filePath(path)).absolutePath());
        // A failed ASSERT leaves this lambda, not the test; the failure is recorded and the test
        // runs on.
        ASSERT_TRUE(image.save(dir.filePath(path), "PNG", quality)) << qPrintable(path);
    };
    QImage changed = plain();
    changed.setPixel(5, 5, qRgb(255, 255, 255));
    put(before, "kit/same.png", plain());
    put(after, "kit/same.png", plain());
    // For PNG the quality changes only the compression, so the two files hold the same pixels in
    // different bytes.
    put(before, "kit/recompressed.png", plain(), 0);
    put(after, "kit/recompressed.png", plain(), 100);
    put(before, "table/deep/changed.png", plain());
    put(after, "table/deep/changed.png", changed);
    put(before, "gone.png", plain());
    put(after, "new.png", plain());
    QFile notes(after.filePath("notes.txt"));  // not a picture: left out
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));

    // The map is keyed by path, so the expected result does not depend on the order in which
    // compare_folders lists the files.
    const auto compared = [](const QString& a, const QString& b) {
        std::map<QString, QString> seen;
        for (const FileDifference& f : compare_folders(a, b)) seen[f.path] = describe(f.difference);
        return seen;
    };
    const std::map<QString, QString> expected = {
        {"gone.png", "missing after"},
        {"kit/recompressed.png", "same pixels (the files differ)"},
        {"kit/same.png", "identical"},
        {"new.png", "missing before"},
        {"table/deep/changed.png", "differ: 1 pixel in 1x1+5+5 (up to 237)"},
    };
    EXPECT_EQ(compared(before.path(), after.path()), expected);

    // Folders named relative to the working folder give the same paths.
    const QString was = QDir::currentPath();
    // Both folders are named below by their last part alone, which works only if they share the
    // parent that becomes the working folder.
    ASSERT_EQ(QFileInfo(before.path()).absolutePath(), QFileInfo(after.path()).absolutePath());
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(before.path()).absolutePath()));
    const auto relative = compared(QFileInfo(before.path()).fileName(), QFileInfo(after.path()).fileName());
    // The working folder belongs to the whole process, so it is put back before other tests run.
    QDir::setCurrent(was);
    EXPECT_EQ(relative, expected);
}

TEST(PictureCompare, TheDifferencePictureMarksExactlyTheDifferingPixels) {
    QImage changed = plain();
    changed.setPixel(2, 3, qRgb(0, 0, 0));
    const QImage marked = difference_picture(plain(), changed);
    ASSERT_EQ(marked.size(), changed.size());
    int magenta = 0;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (marked.pixel(x, y) == qRgb(255, 0, 255)) ++magenta;
    // One magenta pixel in total, found at the changed position, means that no other pixel is
    // marked.
    EXPECT_EQ(magenta, 1);
    EXPECT_EQ(marked.pixel(2, 3), qRgb(255, 0, 255));
}
