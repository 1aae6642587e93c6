// signin_screenshots [out_dir]: the single-player table after a sign-in
// (the login bonus on the message line, the account's title at the own seat)
// and after the sign-out, in English and Chinese, at 1280x800, 800x600 and
// 1600x1200, against the loopback fake service.
#include <QApplication>
#include <QDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "asset_finder/asset_finder.h"
#include "shot_support/shot_support.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro/signin/signin_worker.h"
#include "tessaro/table/session_environment.h"
#include "tessaro/table/shown_table.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"
#include "widget_kit/gui_dispatcher.h"

using namespace tessaro;
using Json = nlohmann::ordered_json;
using tessaro_test::ScriptedReply;

namespace {

// Waits in two stages, the first bounded by a pass count and the second of fixed length, since
// nothing here reports when the avatars are done.
void settle(QApplication& app, const SignInWorker& worker) {
    // The sign-in worker's jobs, then what they handed to the GUI thread.
    for (int idle = 0, i = 0; idle < 5 && i < 5000; ++i) {
        app.processEvents();
        widget_kit::run_due_callbacks();
        // Five idle passes in a row are needed, because a callback run on this thread may give the
        // worker another job. The 5000-pass limit, at 2 ms of sleep each, ends the wait after
        // roughly ten seconds or more.
        idle = worker.idle() ? idle + 1 : 0;
        QThread::msleep(2);
    }
    // The avatars load on their own threads.
    for (int i = 0; i < 150; ++i) {
        // 150 passes with 4 ms of sleep give the loads at least 600 ms.
        app.processEvents();
        QThread::msleep(4);
    }
}

bool shoot(QApplication& app, const SignInWorker& worker, QWidget& window, const QString& file) {
    // The worker goes first: shot_support::settle() looks only at kit loads and animations, and
    // the worker's results may start some of both.
    settle(app, worker);
    shot_support::settle();
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is built, which picks its platform then. A platform already
    // chosen in the environment is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Settings go to a home of this run's own.
    const auto home = std::filesystem::temp_directory_path() / "tessaro-signin-screenshots";
    std::filesystem::create_directories(home);
    // Set ahead of QApplication and init_session(), so that whatever they look up under HOME lands
    // in this folder. The folder is reused, not emptied, between runs.
    setenv("HOME", home.c_str(), 1);
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("signin_screenshots");
    QDir().mkpath(out);
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    SessionStartup startup;
    // The session gets a pointer to `finder`, a local of main() that lives until the program's
    // end.
    startup.assets = &finder;
    init_session(startup);
    Session& s = session();
    TableEnvironment env = table_environment_from(s);
    TableViewHooks table_hooks;
    TableContext tables;
    ShownTable shown{tables, table_hooks};
    tables.init(env);

    tessaro_test::FakeGameService service;
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>();
    auto client = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens);
    // These replies are the same for every picture and are scripted once; the profile reply
    // depends on the language and is scripted again inside the loop.
    service.script("POST", "/session/activate/", ScriptedReply::json(200, {{"ok", true}, {"session_id", "S-1"}}));
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    service.script("PATCH", "/profile/progress/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    service.script("POST", "/logout/", ScriptedReply::empty(205));
    // The bonus line's keeper and the warnings the sign-in enables.
    ServiceConnections connections;
    WarningPopup warnings{tables.state(), &table_hooks};

    bool ok = true;
    for (const char* lang : {"ENG", "CHN"}) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600), QSize(1600, 1200)}) {
            const bool chinese = std::string(lang) == "CHN";
            // The language is set in both the shared state and the GUI before the screen is built,
            // so its texts start out in that language.
            s.write([&](SharedState& st) { st.language = lang; });
            s.set_gui_language(lang, true);
            // The last login is dated 9 March 2025, the day before the date that `today` returns
            // below.
            service.script("GET", "/dataprofile/",
                           ScriptedReply::json(200, {{"user",
                                                      {{"language", chinese ? "zh-hans" : "en"},
                                                       {"avatar", "avatar_12.png"},
                                                       {"nickname", chinese ? "小明" : "Ann"},
                                                       {"last_login_date", "2025-03-09"},
                                                       {"consecutive_login_days", 6},
                                                       {"current_level", 14},
                                                       {"current_title_level", 3}}}}));
            // A new window, screen and sign-in session for each language and size, so nothing
            // signed in carries over. `sign_in` is declared after `window` and is therefore
            // destroyed before it.
            QWidget window;
            window.resize(size);
            table_hooks.app_window = &window;
            auto* screen = new SinglePlayerScreen(tables, {}, size, {}, &window);
            screen->setGeometry(QRect(QPoint(0, 0), size));
            shown.set(screen->root);
            SignInServices deps;
            deps.api_client = client;
            deps.token_manager = tokens;
            deps.table = game_screen_table(warnings, shown);
            deps.connections = &connections;
            // A fixed date keeps the pictures the same whatever day the program runs.
            deps.today = [] { return std::chrono::sys_days{std::chrono::year{2025} / 3 / 10}; };
            deps.is_mobile = false;
            deps.player_record_path = home / "no-guest-file.dat";
            SignInSession sign_in;
            sign_in.services = deps;
            window.show();
            // Lets the signed-out table finish its own loading before the login changes it.
            settle(app, sign_in.worker);

            on_login_success(sign_in, {{"access_token", "A"}, {"refresh_token", "R"}});
            QString tag = QString::fromLatin1(lang).toLower();
            // The 1280x800 pictures carry the language alone: "eng" gives table_signed_in_eng.png,
            // while Chinese at 800x600 gives table_signed_in_chn_800x600.png.
            if (size != QSize(1280, 800)) tag += QString("_%1x%2").arg(size.width()).arg(size.height());
            // With &= the call is made even when `ok` is already false, so one failed write does
            // not stop the remaining pictures.
            ok &= shoot(app, sign_in.worker, window, out + QString("/table_signed_in_%1.png").arg(tag));
            // Continues from the signed-in table of the same session, so it has to come after the
            // first picture.
            on_logout_success(sign_in);
            ok &= shoot(app, sign_in.worker, window, out + QString("/table_signed_out_%1.png").arg(tag));
            // `shown` and `table_hooks` outlive this pass of the loop, so both let go of the
            // screen and window before `window` is destroyed at the closing brace.
            shown.set(nullptr);
            table_hooks.app_window = nullptr;
        }
    }
    return ok ? 0 : 1;
}
