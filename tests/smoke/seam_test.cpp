// The application module as the launcher sees it: its two C entries, the
// start-up they run and RavelinApp's run().
#include <dlfcn.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "startup_entry.h"
#include "tessaro_app.h"

namespace fs = std::filesystem;

namespace {

// A zero timer fires once the event loop runs, so this can be called before the loop starts. By
// default Qt ends the loop when the last window closes.
void close_windows_soon() {
    QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
}

// Notes the order in which run() calls the hooks. build() runs the base version first and then
// records whether its window is already visible; on_start() queues the closing, so that run() can
// return.
class RecordingApp : public tessaro::RavelinApp {
public:
    std::vector<std::string> calls;

protected:
    void build() override {
        calls.push_back("build");
        RavelinApp::build();
        calls.push_back(window() && window()->isVisible() ? "window shown" : "no window");
    }
    void on_start() override {
        calls.push_back("on_start");
        close_windows_soon();
    }
    void on_stop() override { calls.push_back("on_stop"); }
};

}  // namespace

TEST(ApplicationSeam, StartUpThenRunThroughTheCEntries) {
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    std::string home = (fs::temp_directory_path() / "tessaro-seam-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(home.data()));
    // Must come before start(), which sets up the log file under this home folder.
    setenv("HOME", home.c_str(), 1);

    void* handle = dlopen((fs::path(TESSARO_PACKAGE_DIR) / "libtessaro.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    auto start = reinterpret_cast<tessaro::StartFn>(dlsym(handle, tessaro::START_SYMBOL));
    auto run_app = reinterpret_cast<tessaro::RunAppFn>(dlsym(handle, tessaro::RUN_APP_SYMBOL));
    ASSERT_TRUE(start);
    ASSERT_TRUE(run_app);

    // Static storage keeps the arguments valid after the call, since a QApplication goes on using
    // the argv it was given.
    static char name[] = "launcher";
    static char* argv[] = {name, nullptr};
    EXPECT_EQ(start(1, argv), nullptr);

    // The asset folders are registered and the log file is set up in the data directory.
    const QStringList folders = QDir::searchPaths("tessaro");
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(fs::path(folders.front().toStdString()), fs::canonical(TESSARO_PACKAGE_DIR));
    std::ifstream log(fs::path(home) / ".tessaro" / "tessaro.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Tessaro: logging initialized -> "), std::string::npos) << text;

    // Queued beforehand, because run_app() does not return until its loop ends.
    close_windows_soon();
    EXPECT_EQ(run_app(), nullptr);
    fs::remove_all(home);
}

TEST(ApplicationSeam, RunBuildsStartsLoopsAndStops) {
    RecordingApp app;
    app.run();
    EXPECT_EQ(app.calls, (std::vector<std::string>{"build", "window shown", "on_start", "on_stop"}));
}
