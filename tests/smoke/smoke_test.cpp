#include <filesystem>

#include <gtest/gtest.h>

// The build lays out a runnable tree: the launcher beside the package folder.
TEST(RunnableTree, LauncherSitsBesidePackage) {
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::is_regular_file(fs::path(TESSARO_STAGE_DIR) / "launcher"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(TESSARO_PACKAGE_DIR) / "libtessaro.so"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(TESSARO_PACKAGE_DIR) / "data" / "VERSION"));
}
