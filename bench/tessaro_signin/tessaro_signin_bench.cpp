// tessaro_signin_bench [runs]: for a sign-in against the loopback fake
// service, the time on_login_success holds the GUI thread, the longest single
// pass of the GUI thread until the sign-in has finished, and the time until
// it has; once with a normal service and once with one that stalls the
// profile request at L = 1 s. Then the probe's and the version check's times
// against a stall and a trickle (limit 1 s: ceiling 2 s). Milliseconds.
#include <QApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asset_finder/asset_finder.h"
#include "tessaro/session/session.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/app_services/service_checks.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro/signin/signin_worker.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"
#include "widget_kit/gui_dispatcher.h"

using namespace tessaro;
using Json = nlohmann::ordered_json;
using tessaro_test::ScriptedReply;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps fractions, so 1500 microseconds become 1.5.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Milliseconds of one sign-in. call and until_done count from the same start, so until_done
// includes call; longest_pass covers only the event passes after the call has returned.
struct Figures {
    double call = 0, longest_pass = 0, until_done = 0;
};

// A table that only counts.
class NullTable final : public SignInTable {
public:
    // Reports a table on screen, so the sign-in has one to address. The setters drop what they are
    // given, which keeps widget work out of the figures.
    bool shown() const override { return true; }
    void set_login_text(const std::string&) override {}
    void set_enabled(TableButton, bool) override {}
    bool enabled(TableButton) const override { return false; }
    void set_message(const std::string&) override { ++messages; }
    void refresh_local_seat() override {}
    void enable_warning_ok() override {}
    int messages = 0;
};

// Runs one complete sign-in with its own fake service, tokens, client and worker, so runs share
// only the process-wide session.
Figures one_sign_in(QApplication& app, bool stall_profile) {
    tessaro_test::FakeGameService service;
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>();
    api_link::ClientOptions options;
    // This is the L of the printed rows. It bounds the stalled profile request, without which the
    // wait below would have nothing to end it.
    options.time_limit = std::chrono::seconds(1);
    auto client = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens, "en", options);
    // Replies are scripted before the sign-in starts, so each request already finds its answer.
    service.script("POST", "/session/activate/", ScriptedReply::json(200, {{"ok", true}, {"session_id", "S-1"}}));
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    service.script("PATCH", "/profile/progress/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    service.script("GET", "/gameparams/",
                   ScriptedReply::json(200, {{"payload", {{"game", {{"exp_bonus", 200}}}, {"ad", Json::object()}}}}));
    // The only reply that differs between the two kinds of run, so the gap between their rows
    // comes from the profile request.
    service.script("GET", "/dataprofile/",
                   stall_profile ? ScriptedReply::stall()
                                 : ScriptedReply::json(200, {{"user",
                                                              {{"avatar", "avatar_1.png"},
                                                               {"last_login_date", "2025-03-09"},
                                                               {"consecutive_login_days", 3}}}}));
    SignInServices deps;
    deps.api_client = client;
    deps.token_manager = tokens;
    deps.table = std::make_shared<NullTable>();
    // A fixed date, one day after the scripted last login of 2025-03-09, so the login-day handling
    // gets the same input on whatever day the program runs.
    deps.today = [] { return std::chrono::sys_days{std::chrono::year{2025} / 3 / 10}; };
    deps.is_mobile = false;
    deps.player_record_path = std::filesystem::temp_directory_path() / "tessaro-signin-bench-no-guest.dat";
    SignInSession sign_in;
    sign_in.services = deps;
    // The session outlives each run, so the flag a previous sign-in may have left is cleared
    // first.
    session().IS_LOGGED_IN = false;

    Figures f;
    const auto t0 = Clock::now();
    // Only the time until this returns goes into call; the requests may go on in the worker while
    // the loop below serves the GUI thread.
    on_login_success(sign_in, {{"access_token", "A"}, {"refresh_token", "R"}});
    f.call = ms(Clock::now() - t0);
    int idle = 0;
    // Demands three idle passes in a row. The worker can be idle while a callback it queued still
    // waits for this thread, and that callback may start new work, which sets the count back to 0.
    while (idle < 3) {
        const auto p0 = Clock::now();
        app.processEvents();
        // Dispatcher callbacks are run explicitly in addition to Qt's events, and both count
        // toward the length of the pass.
        widget_kit::run_due_callbacks();
        f.longest_pass = std::max(f.longest_pass, ms(Clock::now() - p0));
        idle = sign_in.worker.idle() ? idle + 1 : 0;
        // Keeps the loop from spinning. The sleep lies outside longest_pass but inside until_done,
        // where the three closing idle passes add at least 0.6 ms.
        QThread::usleep(200);
    }
    f.until_done = ms(Clock::now() - t0);
    return f;
}

// Measures wall time and ignores what the call returns, so a check that gives up is timed like one
// that succeeds.
double timed(const std::function<void()>& fn) {
    const auto t0 = Clock::now();
    fn();
    return ms(Clock::now() - t0);
}

void print(const char* what, std::vector<Figures> runs) {
    // Each figure is sorted on its own, so the three medians in a row may come from different
    // runs.
    const auto median = [&](double Figures::*m) {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.*m);
        std::sort(v.begin(), v.end());
        // With 5 runs this is the third smallest value; with 4 it is also the third, the upper of
        // the middle two. It needs at least one run, which main ensures.
        return v[v.size() / 2];
    };
    std::printf("%-28s call %7.3f   longest GUI pass %7.3f   until done %8.1f   (median of %zu)\n", what,
                median(&Figures::call), median(&Figures::longest_pass), median(&Figures::until_done), runs.size());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto home = std::filesystem::temp_directory_path() / "tessaro-signin-bench";
    std::filesystem::create_directories(home);
    // Set before the application and session start, so that paths taken from HOME point into the
    // temporary directory.
    setenv("HOME", home.c_str(), 1);
    QApplication app(argc, argv);
    // Text that is not a number makes atoi return 0, which max raises to 1, so there is always a
    // run to take a median of.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Lives until main returns, because the session is handed a pointer to it.
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    SessionStartup startup;
    startup.assets = &finder;
    init_session(startup);

    std::vector<Figures> normal, stalled;
    for (int i = 0; i < runs; ++i) normal.push_back(one_sign_in(app, false));
    for (int i = 0; i < runs; ++i) stalled.push_back(one_sign_in(app, true));
    std::printf("on_login_success, milliseconds\n");
    print("normal service", normal);
    print("profile stalls, L = 1 s", stalled);

    // A service apart from those of the sign-in runs, so none of their scripted replies can answer
    // the checks.
    tessaro_test::FakeGameService service;
    const std::string site = service.site_url();
    std::printf("service checks, limit 1 s (ceiling 2 s), milliseconds\n");
    // Each reply is scripted right before the check that is to meet it, since stall and trickle
    // use the same path.
    service.script("GET", "/health/", ScriptedReply::stall());
    std::printf("  is_connected, stall        %8.1f\n", timed([&] { is_connected(site, std::chrono::seconds(1)); }));
    service.script("GET", "/health/", ScriptedReply::trickle());
    std::printf("  is_connected, trickle      %8.1f\n", timed([&] { is_connected(site, std::chrono::seconds(1)); }));
    // is_connected gets the site address alone, while fetch_server_version takes the whole URL, so
    // the path added in the call must match the one scripted here.
    service.script("GET", "/version/", ScriptedReply::stall());
    std::printf("  fetch_server_version, stall   %8.1f\n",
                timed([&] { fetch_server_version(site + "/version/", {}, std::chrono::seconds(1)); }));
    service.script("GET", "/version/", ScriptedReply::trickle());
    std::printf("  fetch_server_version, trickle %8.1f\n",
                timed([&] { fetch_server_version(site + "/version/", {}, std::chrono::seconds(1)); }));
    return 0;
}
