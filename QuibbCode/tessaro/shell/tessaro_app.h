#pragma once
// RavelinApp: the application object the launcher runs after the module's
// start-up. build() makes the window with the screen manager, the splash and
// the hidden tour overlay and starts the start-up worker; on_start() checks
// the version and pings the install record off the GUI thread; the worker
// has the sounds loaded, restores a stored session when the service answered
// and has the single-player table shown, once the version text is known;
// on_stop() ends the round, the sockets and the table, releases the sounds
// and joins every worker within a bound.
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "tessaro/screens/single_player_screen.h"
#include "tessaro/screens/splash_screen.h"
#include "tessaro/app_services/bounded_worker.h"
#include "widget_kit/screen_manager.h"

namespace tessaro {

class RavelinApp;
struct AppRoot;

// What other subsystems hand the application object.
struct AppHooks {
    // The single-player table's button handlers (the round driver's); the help
    // button is the shell's own.
    std::function<SinglePlayerHandlers()> single_player_handlers;
    // Stops the round and replay workers and joins them within the bound.
    std::vector<std::function<void(std::chrono::milliseconds bound)>> stop_workers;
    // Runs on the GUI thread once the single-player table is shown.
    std::function<void(RavelinApp&)> table_shown;
};
AppHooks& app_hooks();


class RavelinApp {
public:
    // On the process's root (app_root.h) unless given another.
    RavelinApp();
    explicit RavelinApp(AppRoot& root);
    virtual ~RavelinApp();
    RavelinApp(const RavelinApp&) = delete;
    RavelinApp& operator=(const RavelinApp&) = delete;

    // On the calling thread, which becomes the GUI thread: build(),
    // on_start(), the event loop until the window is closed or the
    // application quits, on_stop().
    void run();

    // Set on the GUI thread; never replaced.
    QPointer<widget_kit::ScreenManager> sm;
    QPointer<SplashScreen> splash_screen;
    QPointer<QWidget> root_layout;  // the window
    QPointer<QWidget> tour_overlay;
    QPointer<SinglePlayerScreen> single_player_screen;
    QPointer<QWidget> multi_player_screen;

    virtual void build();
    // The start-up worker's body.
    void initialize_game_screen(std::stop_token stop);
    // Creates (once) and shows the single-player table. GUI thread.
    void load_gui_single();
    virtual void on_start();
    virtual bool on_pause();
    virtual bool on_resume();
    virtual void on_stop();
    // The stop's first steps, at once (GUI thread, once): the shutdown flag,
    // the GUI thread's queued callbacks dropped, the sockets stopped, the
    // table's leave sent on a worker. on_stop runs them when nothing did.
    void begin_stop();
    struct StopLeave;

    QWidget* window() const { return root_layout.data(); }
    // The parts the application was handed: its hooks, the tour link.
    AppRoot& root() const { return root_; }

    // Workers are joined within this bound at stop (all of them together).
    static constexpr std::chrono::milliseconds STOP_BOUND{800};
    // The leave of the table the player sits at, sent as the stop begins, is
    // cancelled so as to have ended (or been given up) this long after it.
    static constexpr std::chrono::milliseconds STOP_LEAVE_BOUND{2000};

private:
    void table_due();
    void version_known();
    void show_table_when_ready();

    AppRoot& root_;
    std::unique_ptr<QWidget> window_;
    // Ends the program when the window's native window is destroyed (X11).
    std::unique_ptr<QAbstractNativeEventFilter> window_loss_;
    // Ends the program on SIGINT or SIGTERM as a close of the window does.
    std::unique_ptr<QObject> stop_signals_;
    BoundedWorker startup_worker_{"Start-up worker"};
    BoundedWorker start_checks_{"Version check"};
    bool table_due_ = false;
    bool version_known_ = false;
    bool stop_begun_ = false;
    std::chrono::steady_clock::time_point stop_began_{};
    std::unique_ptr<StopLeave> leave_;
};

// The start-up of the module (startup_sequence.h).
void initialize(AppRoot& root, int argc, char** argv);

}  // namespace tessaro
