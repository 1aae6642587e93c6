// screenshot_compare [--diff OUT_DIR] BEFORE_DIR AFTER_DIR: compares every
// *.png under the two folders (sub-folders too) and prints one line a file:
// identical, same pixels, the pixels that differ with their bounding box, a
// size that differs, or missing on one side; then a summary. With --diff,
// each picture that differs is also written under OUT_DIR with the differing
// pixels in magenta. Exit status: 0 when every picture shows the same, 1
// otherwise, 2 on wrong arguments.
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstdio>
#include <cstring>

#include "screenshot_compare/picture_compare.h"

using namespace picture_compare;

int main(int argc, char** argv) {
    QString diff_dir;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--diff") == 0) {
        diff_dir = QString::fromLocal8Bit(argv[arg + 1]);
        arg += 2;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [--diff OUT_DIR] BEFORE_DIR AFTER_DIR\n", argv[0]);
        return 2;
    }
    const QString before = QString::fromLocal8Bit(argv[arg]);
    const QString after = QString::fromLocal8Bit(argv[arg + 1]);
    for (const QString& dir : {before, after})
        if (!QFileInfo(dir).isDir()) {
            std::fprintf(stderr, "not a folder: %s\n", qPrintable(dir));
            return 2;
        }
    int shown_same = 0, differ = 0, missing = 0;
    for (const FileDifference& f : compare_folders(before, after)) {
        const Difference& d = f.difference;
        std::printf("%s: %s\n", qPrintable(f.path), qPrintable(describe(d)));
        if (same(d)) {
            ++shown_same;
            continue;
        }
        if (d.verdict == Verdict::only_before || d.verdict == Verdict::only_after) {
            ++missing;
            continue;
        }
        ++differ;
        if (!diff_dir.isEmpty() && d.verdict == Verdict::differ) {
            const QString out = QDir(diff_dir).filePath(f.path);
            QDir().mkpath(QFileInfo(out).absolutePath());
            difference_picture(QImage(QDir(before).filePath(f.path)), QImage(QDir(after).filePath(f.path))).save(out);
        }
    }
    std::printf("%d the same, %d differ, %d missing on one side\n", shown_same, differ, missing);
    return differ == 0 && missing == 0 ? 0 : 1;
}
