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

#include "launcher/startup_entry.h"
#include "tessaro/shell/app_root.h"
#include "tessaro/shell/tessaro_app.h"
#include "tessaro_storage/named_logger.h"
#include "tessaro/shell/startup_sequence.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The service is not reachable: a refused port answers at once.
void point_services_nowhere() {
    tessaro::StartupOptions options;
    options.services.site_base_url = tessaro_test::closed_port_url();
    tessaro::app_root().startup_options = options;
}

void close_windows_soon() {
    QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
}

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

// The data folder is found once per process, below HOME as the first start
// finds it, and later saves go there: one HOME for the whole process,
// removed as the process ends (after the program's own objects, made
// later), so that no save outlives its folder and makes it again.
namespace {
const test_support::TempDir& process_home() {
    static const test_support::TempDir home("tessaro-seam");
    return home;
}
}  // namespace

TEST(ApplicationSeam, StartUpThenRunThroughTheCEntries) {
    const test_support::TempDir& home_dir = process_home();
    const std::string home = home_dir.path().string();
    setenv("HOME", home.c_str(), 1);
    point_services_nowhere();

    void* handle = dlopen((fs::path(TESSARO_PACKAGE_DIR) / "libtessaro.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    auto start = reinterpret_cast<launcher::StartFn>(dlsym(handle, launcher::START_SYMBOL));
    auto run_app = reinterpret_cast<launcher::RunAppFn>(dlsym(handle, launcher::RUN_APP_SYMBOL));
    ASSERT_TRUE(start);
    ASSERT_TRUE(run_app);

    // A log left by an earlier run.
    const fs::path log_file = fs::path(home) / ".tessaro" / "tessaro.log";
    fs::create_directories(log_file.parent_path());
    std::ofstream(log_file) << "2026-01-01 00:00:00 | INFO | root | old.cpp:1 | earlier run\n";

    static char name[] = "launcher";
    static char* argv[] = {name, nullptr};
    EXPECT_EQ(start(1, argv), nullptr);

    // The asset folders are registered; the log file is set up in the data
    // directory and then emptied down to its first line (the set-up record
    // and the earlier run are gone); the start-up's own lines follow.
    const QStringList folders = QDir::searchPaths("tessaro");
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_EQ(fs::path(folders.front().toStdString()), fs::canonical(TESSARO_PACKAGE_DIR));
    const std::string started = test_support::read_file(log_file);
    EXPECT_EQ(started.rfind("--- Starting the game GUI ---\n", 0), 0u) << started;
    EXPECT_EQ(started.find("earlier run"), std::string::npos) << started;
    EXPECT_NE(started.find(" | INFO | root | "), std::string::npos) << started;

    // Later records follow that line.
    tessaro_log::tessaro()->info("after the start");
    const std::string text = test_support::read_file(log_file);
    EXPECT_EQ(text.rfind("--- Starting the game GUI ---\n", 0), 0u) << text;
    EXPECT_NE(text.find(" | INFO | tessaro | "), std::string::npos) << text;
    // (The start-up probe's worker may log its answer at any moment.)
    EXPECT_EQ(text.rfind(started, 0), 0u) << text;
    EXPECT_NE(text.find(" | after the start\n", started.size()), std::string::npos) << text;

    close_windows_soon();
    EXPECT_EQ(run_app(), nullptr);
}

TEST(ApplicationSeam, RunBuildsStartsLoopsAndStops) {
    const test_support::TempDir& home_dir = process_home();
    setenv("HOME", home_dir.path().c_str(), 1);
    point_services_nowhere();
    RecordingApp app;
    app.run();
    EXPECT_EQ(app.calls, (std::vector<std::string>{"build", "window shown", "on_start", "on_stop"}));
}
