#include <filesystem>

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// The build lays out a runnable tree: the launcher beside the package folder.
TEST(RunnableTree, LauncherSitsBesidePackage) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(TESSARO_STAGE_DIR) / "launcher"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(TESSARO_PACKAGE_DIR) / "libtessaro.so"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(TESSARO_PACKAGE_DIR) / "data" / "VERSION"));
}

// The eye pictures drawn at build time: square, transparent round the edge, inked in the middle.
TEST(RunnableTree, EyePicturesAreDrawn) {
    for (const char* name : {"eye_open.png", "eye_closed.png"}) {
        SCOPED_TRACE(name);
        const fs::path path = fs::path(TESSARO_PACKAGE_DIR) / "images" / name;
        QImage img(QString::fromStdString(path.string()));
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), img.height());
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) inked += qAlpha(img.pixel(x, y)) > 128;
        EXPECT_GT(inked, img.width() * img.height() / 20);
    }
}
