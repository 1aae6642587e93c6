#include "tessaro/shell/tessaro_app.h"

#include <exception>
#include <string>

#include <QApplication>
#include <QWidget>

#include "asset_finder/asset_finder.h"
#include "launcher/startup_entry.h"
#include "layout_loader/layout_loader.h"
#include "tessaro_storage/tessaro_storage.h"

namespace tessaro {

namespace {

int startup_argc = 0;
char** startup_argv = nullptr;
char no_name[] = "tessaro";
char* no_args[] = {no_name, nullptr};

std::string last_error;

}  // namespace

RavelinApp::RavelinApp() = default;
RavelinApp::~RavelinApp() = default;

void RavelinApp::run() {
    if (!QApplication::instance()) {
        if (!startup_argv) {
            startup_argc = 1;
            startup_argv = no_args;
        }
        owned_app_ = std::make_unique<QApplication>(startup_argc, startup_argv);
    }
    build();
    on_start();
    QApplication::exec();
    on_stop();
}

void RavelinApp::build() {
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle("Tessaro");
    window_->resize(800, 600);
    window_->show();
}

void initialize(int argc, char** argv) {
    startup_argc = argc;
    startup_argv = argv;
    layout_loader::apply();
    asset_finder::init_toolkit_resources();
    tessaro_storage::ensure_dir();
    tessaro_storage::setup_file_logging();
    // The log holds this run only, beginning with one line of its own.
    tessaro_storage::start_log_afresh(tessaro_storage::log_file_path(), "--- Starting the game GUI ---\n");
}

}  // namespace tessaro

extern "C" const char* tessaro_start(int argc, char** argv) {
    try {
        tessaro::initialize(argc, argv);
        return nullptr;
    } catch (const std::exception& e) {
        tessaro::last_error = e.what();
    } catch (...) {
        tessaro::last_error = "unknown error during start-up";
    }
    return tessaro::last_error.c_str();
}

extern "C" const char* tessaro_run_app() {
    try {
        tessaro::RavelinApp().run();
        return nullptr;
    } catch (const std::exception& e) {
        tessaro::last_error = e.what();
    } catch (...) {
        tessaro::last_error = "unknown error in the application";
    }
    return tessaro::last_error.c_str();
}
