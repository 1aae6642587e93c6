/*
 * Takes the program from its start-up to its last log line. tessaro_start() prepares the process,
 * then tessaro_run_app() leads one application object through build(), on_start(), the event loop
 * and on_stop(). Two workers run beside the GUI thread, one restoring the sign-in and one checking
 * the server's version; both report back through scheduled callbacks, and the table replaces the
 * splash once both have reported. A closed window, a stop signal or a window destroyed from
 * outside leads to begin_stop(), which silences queued callbacks and fixes the moment from which
 * on_stop() counts its time limits.
 */
#include "tessaro/round/live_round.h"
#include "tessaro/shell/tessaro_app.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "launcher/startup_entry.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/app_root.h"
#include "tessaro/shell/app_wiring.h"
#include "tessaro/shell/help_popup.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/shell/startup_sequence.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/tour_link.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/signin/mobile_signin.h"
#include "tessaro/app_services/service_checks.h"
#include "tessaro/table/game_screen.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/image_frames.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/line_label.h"

namespace tessaro {

namespace {

// The entry points below return a pointer into this string, so it must outlive their return; the
// pointer holds until the next failure is written here.
std::string last_error;

}  // namespace

// The table's leave at stop, on a worker under the client's cancellation.
struct RavelinApp::StopLeave {
    // Fulfilled as the worker's last step. It allows a wait with a deadline, which joining the
    // thread does not.
    std::future<void> finished;
    // The jthread's destructor asks for a stop and joins, so destroying this struct during a call
    // blocks until the call ends, unless the thread was detached first.
    std::jthread worker;
};

namespace {

std::unique_ptr<RavelinApp::StopLeave> start_leave_at_stop(const std::shared_ptr<api_link::SecureAPIClient>& api,
                                                           const std::string& table_id) {
    auto leave = std::make_unique<RavelinApp::StopLeave>();
    // The thread's closure shares the promise and holds its own copies of the client pointer and
    // the table id, so a detached thread can still finish after the StopLeave and the application
    // object are gone.
    auto done = std::make_shared<std::promise<void>>();
    leave->finished = done->get_future();
    leave->worker = std::jthread([api, table_id, done](std::stop_token stop) {
        {
            // Ties the call to the thread's stop token: request_stop() in finish_leave_at_stop()
            // ends it. The inner block closes this scope before the promise is fulfilled.
            api_link::CancelScope scope(stop);
            try {
                api->leave_game_table(api_link::PathId(table_id));
            } catch (const std::exception& e) {
                // Nothing may be thrown out of the thread function, as that would terminate the
                // process; a failed leave is logged and counts as finished.
                tessaro_log::tessaro()->error("Leaving the table at stop failed: {}", e.what());
            } catch (...) {
                tessaro_log::tessaro()->error("Leaving the table at stop failed");
            }
        }
        done->set_value();
    });
    return leave;
}

// Cancelling a call ends it within this (the client's own bound is 0.2 s).
constexpr std::chrono::milliseconds LEAVE_CANCEL_TIME{250};

// Waits for the leave until `deadline` (its cancellation included), then
// cancels it; one that still does not end is left to end on its own.
void finish_leave_at_stop(RavelinApp::StopLeave& leave, std::chrono::steady_clock::time_point deadline,
                          std::chrono::milliseconds bound) {
    // The last 250 ms before the deadline are kept for the cancellation. With a bound of 1000 ms
    // the plain wait ends 750 ms after the stop began. If that moment has passed already, the wait
    // returns at once with the present state.
    if (leave.finished.wait_until(deadline - LEAVE_CANCEL_TIME) == std::future_status::ready) return;
    tessaro_log::tessaro()->warn("Leaving the table at stop: no answer within {} ms, cancelled", bound.count());
    leave.worker.request_stop();
    // Detached because the destructor would otherwise join and hold the stop up for as long as the
    // call lasts.
    if (leave.finished.wait_until(deadline) != std::future_status::ready) leave.worker.detach();
}

// The window icon, decoded as the kit decodes its pictures: a PNG without the
// image-format plugins, whose loading would hold the window back.
QIcon window_icon(const QString& file) {
    const widget_kit::DecodedPicture picture = widget_kit::decode_picture_file(file);
    if (picture.ok()) return QIcon(QPixmap::fromImage(picture.frames.front()));
    // A picture the kit cannot decode is left to Qt's own loading, plugins included.
    return QIcon(file);
}

// The window: the screen manager and the tour overlay above it, both filling it.
class AppWindow : public QWidget {
public:
    AppWindow() { setObjectName(QStringLiteral("root_layout")); }

    // Called once, as the window is first on screen.
    std::function<void()> on_first_exposure;
    // Called at the close request, before the window closes.
    std::function<void()> on_close;

protected:
    void closeEvent(QCloseEvent* event) override {
        // The callback is emptied before it runs, so a second close event does not begin the stop
        // again.
        if (on_close) std::exchange(on_close, {})();
        QWidget::closeEvent(event);
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // The native window exists by now, so its expose events can be watched. Showing the window
        // again before the first exposure does no harm: Qt moves a filter that is installed twice
        // instead of running it twice.
        if (QWindow* handle = windowHandle(); handle && on_first_exposure) handle->installEventFilter(this);
    }
    // An expose event also comes when a window becomes hidden, hence the isExposed() test. The
    // filter then removes itself, and the event still goes on to the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && on_first_exposure && watched == windowHandle() &&
            windowHandle()->isExposed()) {
            windowHandle()->removeEventFilter(this);
            std::exchange(on_first_exposure, {})();
        }
        return QWidget::eventFilter(watched, event);
    }
    // Finds the two layers by object name, so the names given in build() must match these. There
    // is no layout that would resize them otherwise.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w && (w->objectName() == QLatin1String("sm") || w->objectName() == QLatin1String("tour_overlay")))
                w->setGeometry(rect());
        }
    }
};

// The window's X window destroyed from outside (a window manager's or a
// tool's destroy, not a close request): the program ends as a close ends it.
class WindowLossFilter final : public QAbstractNativeEventFilter {
public:
    WindowLossFilter(QWidget* window, std::function<void()> on_loss) : window_(window), on_loss_(std::move(on_loss)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // A cleared window_ means the loss was handled already or the widget is gone.
        if (type != "xcb_generic_event_t" || !message || !window_) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks an event sent by another client and is masked off:
        // 0x91 and 0x11 both give 17, the destroy notice.
        if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        // The attribute is tested first because winId() would create a native window for a widget
        // that has none.
        if (!window_->testAttribute(Qt::WA_WState_Created) || destroyed->window != xcb_window_t(window_->winId()))
            return false;
        tessaro_log::tessaro()->info("The window was destroyed; closing the application.");
        // Cleared before the callback, so another destroy notice cannot start the stop a second
        // time.
        window_ = nullptr;
        if (on_loss_) on_loss_();
        QCoreApplication::quit();
        // The event is only observed; Qt still handles it as usual.
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> on_loss_;
};

// SIGINT and SIGTERM (a terminal's interrupt, a kill, a desktop's log-out)
// reach the GUI thread through a pipe and end the program as a close of its
// window does. A second one while the first is handled ends it at once, as
// the signal's default would.
int stop_signal_pipe[2] = {-1, -1};
// Written inside the signal handler, hence the type. Both signals share it, so a SIGTERM after a
// SIGINT counts as the second one.
volatile std::sig_atomic_t stop_signals_seen = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM};

extern "C" void on_stop_signal(int sig) {
    // The handler may interrupt code between a failed call and its look at errno, so the value is
    // put back at the end. Only calls that are allowed in a signal handler may be used here: no
    // logging, no allocation, no Qt.
    const int saved_errno = errno;
    const bool again = stop_signals_seen != 0;
    stop_signals_seen = 1;
    // The signal is blocked while its own handler runs, so the raised one takes effect, with the
    // default action, when this function returns.
    if (again) {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(sig, &plain, nullptr);
        ::raise(sig);
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    // The pipe does not block: were it full, the byte would be dropped and the interrupted thread
    // would not hang.
    [[maybe_unused]] const ssize_t n = ::write(stop_signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

// Installs the handlers for its lifetime and calls on_signal at most once, from the event loop,
// where the limits of a signal handler no longer apply.
class StopSignals final : public QObject {
public:
    explicit StopSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
        // One pipe for the process; each application object watches it.
        if (stop_signal_pipe[0] < 0 && ::pipe2(stop_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            tessaro_log::tessaro()->error("The stop signals cannot be watched: {}", std::strerror(errno));
            // Without a pipe no handler is installed, and the signals keep the action they had.
            return;
        }
        // Bytes left over from an earlier application object would stop this one at once. The loop
        // ends when the empty pipe makes read() return -1.
        unsigned char drop[16];
        while (::read(stop_signal_pipe[0], drop, sizeof drop) > 0) {
        }
        // Reset before the handlers go in, so the first signal for this object is not taken for a
        // second one.
        stop_signals_seen = 0;
        notifier_ = new QSocketNotifier(stop_signal_pipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { take(); });
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = on_stop_signal;
            sigemptyset(&action.sa_mask);
            // System calls interrupted by the signal are restarted where the system can do so,
            // instead of failing with EINTR in code that does not expect it.
            action.sa_flags = SA_RESTART;
            installed_[i] = ::sigaction(kStopSignals[i], &action, &previous_[i]) == 0;
        }
    }
    ~StopSignals() override {
        // Puts back the actions found at construction, and only for signals whose handler was
        // really installed.
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            if (installed_[i]) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }

private:
    void take() {
        unsigned char bytes[16];
        const ssize_t n = ::read(stop_signal_pipe[0], bytes, sizeof bytes);
        // Bytes that come after the first are read and dropped, so the notifier does not keep
        // firing for them.
        if (n <= 0 || taken_) return;
        taken_ = true;
        if (on_signal_) on_signal_(bytes[0]);
    }

    std::function<void(int)> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_[std::size(kStopSignals)] {};
    bool installed_[std::size(kStopSignals)] = {};
    bool taken_ = false;
};

// Fills only the hooks that are still empty; one set beforehand stays. The hooks look up the table
// at each call, so they may be set before there is one: has_game_app then answers false, and the
// message and update hooks do nothing.
void fill_table_hooks(RavelinApp& app) {
    TableViewHooks& h = app.root().table_hooks;
    const ShownTable* shown = &app.root().shown_table;
    if (!h.has_game_app) h.has_game_app = [shown] { return shown->get() != nullptr; };
    if (!h.set_message_text)
        h.set_message_text = [shown](const QString& text) {
            if (GameScreen* t = shown->get()) widget_kit::write_line(t->message_label, text);
        };
    if (!h.update_ui)
        h.update_ui = [shown](bool is_multi) {
            if (GameScreen* table = shown->get()) table->update_ui(is_multi);
        };
    if (!h.is_multi_player_shown) {
        // A guarded pointer: once the window has destroyed its screens, the hook answers false and
        // does not touch a dead object.
        QPointer<widget_kit::ScreenManager> sm = app.sm;
        h.is_multi_player_shown = [sm] { return sm && sm->current() == QLatin1String("multi_player"); };
    }
}

}  // namespace

AppHooks& app_hooks() { return app_root().hooks; }


RavelinApp::RavelinApp() : RavelinApp(app_root()) {}
RavelinApp::RavelinApp(AppRoot& root) : root_(root) {}

RavelinApp::~RavelinApp() {
    // on_stop() is not reached when build() or on_start() throws, so the workers, which use this
    // object, are ended here before it is taken apart.
    startup_worker_.stop_and_join(STOP_BOUND);
    start_checks_.stop_and_join(STOP_BOUND);
    unwire_app(*this);
    // A later application of the process (tests) schedules its own callbacks.
    if (stop_begun_) widget_kit::resume_callbacks();
}

void RavelinApp::run() {
    // When tessaro_start() has not run, the start-up happens here with the toolkit's default
    // arguments, as argc 0 leaves those in place.
    if (!started()) initialize(root_, 0, nullptr);
    build();
    on_start();
    QApplication::exec();
    on_stop();
}

void RavelinApp::build() {
    Session& s = session();
    auto log = tessaro_log::tessaro();
    auto window = std::make_unique<AppWindow>();
    // Releases what waits for the first drawn window: the connection probe and the version check
    // in on_start().
    window->on_first_exposure = [this] { root_.first_window_drawn.set(); };
    // The stop begins at the close request itself, and the event loop ends
    // after the pass that carried it.
    window->on_close = [this] {
        tessaro_log::tessaro()->info("The window was closed; stopping the application.");
        begin_stop();
        QCoreApplication::exit(0);
    };
    window_ = std::move(window);
    stop_signals_ = std::make_unique<StopSignals>([this](int sig) {
        tessaro_log::tessaro()->info("{} received; stopping the application.", sig == SIGINT ? "SIGINT" : "SIGTERM");
        begin_stop();
        QCoreApplication::exit(0);
    });
    root_layout = window_.get();
    window_->setWindowTitle(QString::fromStdString(s.texts()->window_title));
    window_->setWindowIcon(window_icon(QString::fromStdString(s.paths().icon_file)));
    if (!s.device().IS_MOBILE) {
        const auto [w, h] = s.window_sizes().RUNNING_WINDOW_SIZE;
        window_->resize(w, h);
    }
    QPalette pal = window_->palette();
    pal.setColor(QPalette::Window, widget_kit::to_qcolor(s.colours().background_color));
    window_->setPalette(pal);
    window_->setAutoFillBackground(true);
    root_.table_hooks.app_window = window_.get();
    bind_window_resize(window_.get(), root_.table_metrics, root_.table_hooks);

    // The saved parameters are marked as no longer a first run, but this block leaves the
    // session's own IS_FIRST_TIME_RUN alone: load_gui_single() reads it later to open the tour.
    if (s.IS_FIRST_TIME_RUN.load()) {
        const std::string detected = detect_default_language();
        s.write([&](SharedState& shared) {
            shared.language = detected;
            shared.params.set_first_time_run(false);
            shared.params.set_language(detected);
        });
        s.save_params();
        log->info("First time run: detected system language as {}. Set game language to {}.", detected, detected);
        s.set_gui_language(detected, true);
        // Holds up the GUI thread before the window is shown, so on a first run the window appears
        // half a second of the game clock later.
        game_clock::pause(game_clock::Seconds(0.5));
    }

    sm = new widget_kit::ScreenManager(window_.get(), widget_kit::ScreenManager::Direction::Up);
    // AppWindow::resizeEvent() looks for this name.
    sm->setObjectName(QStringLiteral("sm"));
    // Logged once a switch has ended: the screen now takes the clicks.
    QObject::connect(sm, &widget_kit::ScreenManager::current_screen_changed, sm, [](const QString& name) {
        tessaro_log::tessaro()->info("Showing the {} screen.", name.toStdString());
    });
    ServiceConnections& c = root_.services;
    SplashInputs splash;
    splash.chinese = s.is_chinese();
    splash.site_base_url = c.SITE_BASE_URL;
    splash.is_connected = c.isConnected;
    splash.spacing_size = s.layout().SPACING_SIZE;
    splash.font_size = s.layout().FONT_SIZE;
    splash.logo_file = s.must_find((s.paths().img_path / "icon.zip").string());
    splash_screen = new SplashScreen(splash);
    sm->add_screen(QStringLiteral("splash"), splash_screen);
    sm->set_current(QStringLiteral("splash"));
    // The status line tells the probe's answer once it came.
    if (!c.probed.is_set()) splash_screen->set_status(QString());
    // The answer may come after load_gui_single() has removed the splash, so splash_screen is
    // tested when the posted step runs and not when it is posted.
    c.when_probed([this, context = static_cast<QObject*>(window_.get()), chinese = splash.chinese](bool connected) {
        widget_kit::post(
            [this, chinese, connected] {
                if (splash_screen) splash_screen->set_status(SplashScreen::internet_message(connected, chinese));
            },
            context);
    });

    // Made after the screen manager, because a later sibling lies above an earlier one. It may be
    // null, in which case there is no overlay to name or hide.
    tour_overlay = make_tour_overlay(root_.tour_link, window_.get(), s.language());
    if (tour_overlay) {
        tour_overlay->setObjectName(QStringLiteral("tour_overlay"));
        tour_overlay->hide();
    }
    fill_table_hooks(*this);
    wire_window(*this);
    sm->setGeometry(window_->rect());
    window_->show();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The filter reads native messages as xcb events, so it is installed on that platform
        // alone, and after show(), when the native window exists.
        window_loss_ = std::make_unique<WindowLossFilter>(window_.get(), [this] { begin_stop(); });
        qApp->installNativeEventFilter(window_loss_.get());
    }

    // Phones and tablets: background and foreground.
    if (s.device().IS_MOBILE) {
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window_.get(),
                         [this, last = Qt::ApplicationActive](Qt::ApplicationState state) mutable {
                             if (state == Qt::ApplicationSuspended) on_pause();
                             else if (state == Qt::ApplicationActive && last == Qt::ApplicationSuspended) on_resume();
                             last = state;
                         });
    }

    // Started last, since the worker reads root_layout and its callbacks use the screens made
    // above.
    startup_worker_.start([this](std::stop_token stop) { initialize_game_screen(stop); });
}

// Runs on the startup worker. Anything that touches widgets is scheduled for the GUI thread with
// the window as its context.
void RavelinApp::initialize_game_screen(std::stop_token stop) {
    Session& s = session();
    QObject* context = root_layout.data();
    // Keeps the splash up for at least this second; false means a stop came meanwhile.
    if (!game_clock::pause(game_clock::Seconds(1.0), stop)) return;
    root_.first_window_drawn.set();  // a window not on screen by now holds the transfers back no longer
    if (!s.NO_AUDIO_DRIVER.load())
        widget_kit::schedule_once(0.1, [&sounds = root_.sounds] { sounds.load_sounds_async(); }, context);
    ServiceConnections& c = root_.services;
    const api_link::CancelScope calls(stop);  // a stop ends the REST calls below at once
    // Any failure here leaves the player signed out; the table is shown all the same.
    try {
        const bool connected = c.wait_for_probe(stop);
        if (stop.stop_requested()) return;
        if (connected) {
            SignInLink& link = c.sign_in_link;
            // The check comes first so that the branch below is chosen on the sign-in state it
            // leaves behind.
            if (link.check_user_info) link.check_user_info(c);
            if (s.IS_LOGGED_IN.load()) {
                if (c.api_client && link.set_game_parameters) link.set_game_parameters(*c.api_client);
            } else if (s.device().IS_MOBILE && root_.phone_ads) {
                // A signed-out player on a phone or tablet: an interstitial for the round ends.
                const ordered_json params = s.read([](const SharedState& st) { return st.game_params; });
                const std::string unit = interstitial_unit_id(params, s.device().IS_ANDROID);
                if (unit.empty()) tessaro_log::tessaro()->warn("No interstitial unit in the game parameters");
                else root_.phone_ads->preload_interstitial(unit);
            }
        }
    } catch (const std::exception& e) {
        s.IS_LOGGED_IN = false;
        tessaro_log::tessaro()->error("Session restore failed: {}", e.what());
    } catch (...) {
        s.IS_LOGGED_IN = false;
        tessaro_log::tessaro()->error("Session restore failed: unknown error");
    }
    // A stop can end the calls above with an exception that was just caught, so it is tested again
    // before the table is scheduled.
    if (stop.stop_requested()) return;
    widget_kit::schedule_once(0.1, [this] { table_due(); }, context);
}

// Runs on the GUI thread, like version_known(), so the two flags need no lock.
void RavelinApp::table_due() {
    table_due_ = true;
    show_table_when_ready();
}

void RavelinApp::version_known() {
    version_known_ = true;
    show_table_when_ready();
}

// Whichever report comes second opens the table. If table_due() runs after 1.1 s and the version
// check takes 3 s, the first call finds version_known_ false and returns, and the second loads the
// table.
void RavelinApp::show_table_when_ready() {
    if (table_due_ && version_known_) load_gui_single();
}

void RavelinApp::load_gui_single() {
    Session& s = session();
    auto log = tessaro_log::tessaro();
    if (!single_player_screen) {
        log->info("load_gui_single: creating SinglePlayerScreen");
        SinglePlayerHandlers handlers;
        if (root_.hooks.single_player_handlers) handlers = root_.hooks.single_player_handlers();
        // Set after the hook's handlers are copied, so this one stands even where the hook
        // supplied its own.
        handlers.open_help_popup = [this](QAbstractButton* b) { open_help_popup(help_links(root_, this), b); };
        single_player_screen = new SinglePlayerScreen(root_.tables, handlers, root_layout ? root_layout->size() : QSize(),
                                                      QString::fromStdString(first_table_message(root_.services)));
        single_player_screen->setObjectName(QStringLiteral("single_player"));
        sm->add_screen(QStringLiteral("single_player"), single_player_screen);
        wire_single_player_table(*this);
    } else {
        log->info("load_gui_single: SinglePlayerScreen already exists; just switching");
    }
    sm->set_current(QStringLiteral("single_player"));
    // Nothing leads back to the splash: it goes once it has slid out.
    sm->remove_screen(QStringLiteral("splash"));
    // From here on the hooks of fill_table_hooks() reach this table.
    root_.shown_table.set(single_player_screen->root);

    // The sound warning further down opens in this same pass, before the half second is over, so
    // the tour waits for that one too.
    if (s.IS_FIRST_TIME_RUN.load()) {
        // The tour opens over the table, not under a warning: it waits until the warnings are closed.
        widget_kit::schedule_once(
            0.5,
            [this] {
                root_.warnings.when_closed(
                    [this] {
                        start_single_player_tour(root_.tour_link, tour_overlay, single_player_screen,
                                                 session().language());
                    },
                    root_layout.data());
            },
            root_layout.data());
    }
    if (s.NO_AUDIO_DRIVER.load()) {
        if (s.language() == "ENG")
            root_.warnings.open(QStringLiteral("Sound Device"),
                                QStringLiteral("No audio device found. Sound effects are disabled."));
        else
            root_.warnings.open(QStringLiteral("声音设备"), QStringLiteral("未找到音频设备。音效已禁用。"));
    }
    if (root_.hooks.table_shown) root_.hooks.table_shown(*this);
}

void RavelinApp::on_start() {
    QObject* context = root_layout.data();
    ServiceConnections& c = root_.services;
    const std::string site = c.SITE_BASE_URL;
    const std::string version_url = c.APP_VERSION_URL;
    const std::string api = c.API_BASE_URL;
    const std::string app_version = root_.startup.APP_VERSION;
    const nlohmann::ordered_json meta = root_.startup.install_meta;
    // The strings and the install record are copied into the worker, which then reads none of the
    // start-up state while the GUI thread may use it; the connections are shared by reference.
    start_checks_.start([=, this, &c](std::stop_token stop) {
        // Each return before the ping must be preceded by this call, with or without an answer
        // from the server; a path that skipped it would leave the splash on screen.
        const auto known = [this, context] { widget_kit::schedule_once(0, [this] { version_known(); }, context); };
        root_.first_window_drawn.wait(stop);  // stopped: the probe below fails at once
        if (!is_connected(site, std::chrono::seconds(3), stop)) {
            known();
            return;
        }
        const std::optional<std::string> server_version = fetch_server_version(version_url, stop);
        // An answer that is missing or empty opens no message, and the table follows all the same.
        if (server_version && !server_version->empty())
            version_message(*server_version, app_version, session().is_chinese(), c);
        // Called before the ping, so a slow ping does not delay the table.
        known();
        if (stop.stop_requested()) return;
        ping_install_meta(api, meta, stop);
    });
}

bool RavelinApp::on_pause() {
    if (auto ws = root_.services.ws_mgr) ws->stop();
    return true;
}

bool RavelinApp::on_resume() {
    if (auto ws = root_.services.ws_mgr) ws->start();
    // Phones and tablets pick up a sign-in redirect here.
    if (auto flows = root_.services.sign_in_flows) flows->on_resume();
    return true;
}

void RavelinApp::begin_stop() {
    // The close request, a signal, the loss of the window and on_stop() all come here, and only
    // the first call acts. Its time is the one the limits count from.
    if (stop_begun_) return;
    stop_begun_ = true;
    stop_began_ = std::chrono::steady_clock::now();
    Session& s = session();
    s.shutdown_flag.set();
    // Nothing queued for the GUI thread runs from here on: not the round's
    // steps, not the table's events, not a worker's reply.
    widget_kit::stop_callbacks();
    // Wakes a round worker that may be waiting for the player's cards; it could otherwise sleep
    // through the stop.
    if (auto human = root_.round_driver.live.human_input()) human->ready_to_play.set();
    ServiceConnections& c = root_.services;
    if (c.api_client) c.api_client->cancel_running_calls();  // the table's leave below is sent anew
    if (c.ws_mgr) c.ws_mgr->stop();
    // The leave goes out now and the rest of the stop runs beside it.
    if (auto table = c.table_ws(); table && c.api_client) leave_ = start_leave_at_stop(c.api_client, table->table_id());
}

void RavelinApp::on_stop() {
    // Does nothing when a close or signal began the stop; it covers an event loop that ended in
    // another way.
    begin_stop();
    ServiceConnections& c = root_.services;
    root_.sounds.stop_sounds();

    // One deadline is shared by all the steps below, so time used by one is missing for the next.
    const auto deadline = stop_began_ + STOP_BOUND;
    const auto left = [&] {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // With a bound of 2000 ms and 1970 ms gone, 30 ms remain and the step gets 50. Past the
        // deadline each step still gets 50 ms, so the whole stop can overrun the bound by a little
        // per step.
        return std::max(rest, std::chrono::milliseconds(50));
    };
    startup_worker_.stop_and_join(left());
    start_checks_.stop_and_join(left());
    for (const auto& stop_worker : root_.hooks.stop_workers) {
        // A worker whose stop fails is logged, and the remaining ones are still stopped.
        try {
            stop_worker(left());
        } catch (const std::exception& e) {
            tessaro_log::tessaro()->error("Stopping a worker failed: {}", e.what());
        }
    }
    c.stop_probe(left());
    if (c.ws_mgr) c.ws_mgr->shutdown(left());
    if (auto table = c.table_ws()) {
        // The leave has been running since begin_stop(), and its bound counts from there: if the
        // steps above took 400 ms, those are already used up. It is settled before the table's
        // connection is dropped.
        if (leave_) finish_leave_at_stop(*leave_, stop_began_ + STOP_LEAVE_BOUND, STOP_LEAVE_BOUND);
        table->disconnect();
        c.set_table_ws(nullptr);
    }
    tessaro_log::tessaro()->info("==== Bye! See you next time! ====");
}

}  // namespace tessaro

// Returns null on success, else the reason as text. No exception may cross this C boundary, so
// both kinds are caught and turned into last_error.
extern "C" const char* tessaro_start(int argc, char** argv) {
    try {
        tessaro::initialize(tessaro::app_root(), argc, argv);
        return nullptr;
    } catch (const std::exception& e) {
        tessaro::last_error = e.what();
    } catch (...) {
        tessaro::last_error = "unknown error during start-up";
    }
    // A refused start-up ends the toolkit here, while every module is loaded,
    // and not among the exit handlers.
    tessaro::end_toolkit();
    return tessaro::last_error.c_str();
}

extern "C" const char* tessaro_run_app() {
    try {
        // The application object is a temporary, destroyed at the end of this statement or while
        // an exception unwinds. Its widgets are therefore gone before end_toolkit() destroys the
        // QApplication, as Qt requires.
        tessaro::RavelinApp().run();
        tessaro::end_toolkit();
        return nullptr;
    } catch (const std::exception& e) {
        tessaro::last_error = e.what();
    } catch (...) {
        tessaro::last_error = "unknown error in the application";
    }
    tessaro::end_toolkit();
    return tessaro::last_error.c_str();
}
