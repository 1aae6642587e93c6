/*
 * Builds the rig the dashboard's tests run on and the helpers that drive it. SetUp ties a window,
 * a REST client and a sign-in session to a fake service, and deps() hands them to the dashboard as
 * callbacks. Requests are answered in real time while delays run on a manual clock, so a test
 * waits for answers with pump_until or settle and passes time with advance. TearDown stops the
 * workers before it destroys the widgets that their posts may touch.
 */
#include "dashboard_fixture.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <filesystem>
#include <thread>

#include "friends_backend/friends_backend.h"

#include "game_clock/game_clock.h"
#include "tessaro/dashboard/dashboard_adapter.h"
#include "tessaro/session/session.h"
#include "tessaro/signin/profile_copy.h"
#include "tessaro/app_services/service_checks.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro/signin/signin_worker.h"
#include "widget_kit/gui_dispatcher.h"

namespace dashboard_test {

using namespace tessaro;
using namespace tessaro::dashboard;

TestTable::TestTable(QWidget* window) : window_(window), root_(new QWidget(window)), message_(new QLabel(root_)) {
    // The resize comes first because the root copies the window's rectangle once, 1280 by 800;
    // nothing here keeps the two in step afterwards.
    window_->resize(1280, 800);
    root_->setGeometry(window_->rect());
    message_->setTextFormat(Qt::PlainText);
    message_->setObjectName(QStringLiteral("message_label"));
    window_->show();
}

void DashboardTest::SetUp() {
    signin_test::reset_session();
    game_clock::set_manual(true);
    // Read after the switch to the manual clock, so that elapsed() subtracts two times of the same
    // clock.
    start_ = game_clock::now();
    tokens = std::make_shared<tessaro_test::ScriptedTokenSource>("", "");
    api_link::ClientOptions options;
    // Short limits let a request without an answer fail well inside the 60 seconds that pump_until
    // waits by default.
    options.time_limit = std::chrono::seconds(1);
    options.cancel_time_limit = std::chrono::seconds(1);
    client = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens, "en", options);
    window = std::make_unique<QWidget>();
    table = std::make_shared<TestTable>(window.get());
    SignInServices s;
    s.api_client = client;
    s.token_manager = tokens;
    s.table = table;
    s.is_mobile = false;
    s.player_record_path = std::filesystem::temp_directory_path() / "tessaro-dashboard-no-guest-file.dat";
    sign_in_session.services = s;
    service.script("POST", "/logout/", ScriptedReply::empty(205));
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    service.script("PATCH", "/profile/progress/", ScriptedReply::json(200, {{"profile", Json::object()}}));
}

void DashboardTest::TearDown() {
    // Threads stop first; settle then runs what they had posted while the window and the table
    // still exist.
    workers.stop_all(std::chrono::seconds(5));
    sign_in_session.worker.stop_and_join(std::chrono::seconds(5));
    settle(std::chrono::milliseconds(500));
    game_clock::set_manual(false);
    // Gives up the session's share of the table, so that it does not keep the table alive after
    // its window is gone.
    sign_in_session.services = SignInServices{};
    table.reset();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Also writes the session's language, so a call undoes a change that an earlier profile made. The
// callbacks read the session when they run, but they reach the fixture and its workers through
// plain pointers and must not outlive the test.
DashboardDeps DashboardTest::deps(bool chinese) {
    Session& s = session();
    s.write([chinese](SharedState& st) {
        st.language = chinese ? "CHN" : "ENG";
        st.preferred_language = chinese ? "zh-hans" : "en";
    });
    DashboardDeps d;
    d.api = client;
    d.workers = &workers;
    d.table = table;
    d.language = [&s] { return s.language(); };
    d.preferred_language = [&s] { return s.preferred_language(); };
    d.is_logged_in = [&s] { return s.IS_LOGGED_IN.load(); };
    // Copied now, so a test that wants another size sets font_size before it calls deps().
    const double font = font_size;
    d.look = [font] {
        PopupLook look;
        look.font_size = font;
        return look;
    };
    const std::string site = service.site_url();
    d.is_connected = [site](std::stop_token stop) { return is_connected(site, std::chrono::seconds(3), stop); };
    auto api = client;
    d.update_local_params = [&s, api](const Json& profile) { update_local_params(profile, *api, s); };
    d.set_logged_in_method = [&s](const std::string& m) { s.write([&](SharedState& st) { st.LOGGED_IN_METHOD = m; }); };
    d.first_avatar = [&s] {
        return s.read([](const SharedState& st) {
            // No list and an empty list both give an empty string; front() is reached only when
            // there is an element.
            const auto files = st.params.avatar_files();
            return files && !files->empty() ? files->front() : std::string();
        });
    };
    d.nickname = [&s] { return s.read([](const SharedState& st) { return st.params.nickname().value_or(""); }); };
    d.player_records = [&s] { return s.player_records(); };
    d.player_level_titles = [&s] { return s.texts()->player_level_titles; };
    d.game_params = [&s] { return s.game_params(); };
    d.avatar_folder = [&s] { return QString::fromStdString(s.must_find(s.paths().avatar_path.string())); };
    d.platform = "linux";
    d.app_version = "1.2.3";
    d.site_base_url = site;
    d.open_login_popup = [this](QWidget*) { ++login_popups; };
    d.open_warning_popup = [this](const QString& title, const QString& message) {
        warnings.push_back({title, message, elapsed()});
    };
    d.on_logout_success = [this](bool account_deleted, std::function<void()> then) {
        sign_out_then(sign_in_session, account_deleted, std::move(then));
    };
    d.make_friends_service = [api]() -> std::shared_ptr<friends_backend::FriendsApi> {
        return std::make_shared<friends_backend::FriendsService>(api);
    };
    d.password_reset_limit = std::chrono::milliseconds(800);
    return d;
}

void DashboardTest::script_online(const Json& profile) {
    service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
    service.script("GET", "/dataprofile/", ScriptedReply::json(200, {{"user", profile}}));
}

void DashboardTest::sign_in() {
    session().IS_LOGGED_IN = true;
    tokens->set_tokens("acc", "r");
}

StatePtr DashboardTest::open(bool chinese, const Json& profile) {
    // Popups closed before are gone, so that names find this opening's widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    script_online(profile);
    sign_in();
    StatePtr opened;
    bool done = false;
    open_dashboard_popup(chinese ? "CHN" : "ENG", deps(chinese), [&](StatePtr s) {
        opened = std::move(s);
        done = true;
    });
    EXPECT_TRUE(pump_until([&] { return done; }));
    // Requests logged while opening are dropped, so that a later look at routes() or seen() starts
    // from the open popup.
    service.clear_log();
    return opened;
}

// The deadline is in real time, since the manual clock stands still here and would never reach it.
// The condition is tested after a round of events and before the deadline, so even a limit of zero
// gives it one chance.
bool DashboardTest::pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool DashboardTest::settle(std::chrono::milliseconds limit) {
    int idle = 0;
    return pump_until(
        [&] {
            // One idle look is not enough: a worker may finish just after a round of events, with
            // its post still queued. The next rounds run that post, and if it starts a new job the
            // count falls back to 0, so idle, idle, busy needs three more idle rounds.
            idle = workers.running() == 0 && sign_in_session.worker.idle() ? idle + 1 : 0;
            return idle >= 3;
        },
        limit);
}

void DashboardTest::advance(double seconds) {
    widget_kit::advance_clock(seconds, [] { QCoreApplication::processEvents(); });
}

double DashboardTest::elapsed() const {
    return std::chrono::duration<double>(game_clock::now() - start_).count();
}

std::vector<std::string> DashboardTest::routes() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
        const std::string route = r.route();
        if (route == "/token/refresh/") continue;
        out.push_back(r.method + " " + route);
    }
    return out;
}

std::vector<signin_test::Seen> DashboardTest::seen(const std::string& route) const {
    std::vector<signin_test::Seen> out;
    for (const auto& r : service.requests_to(route)) {
        // The last argument turns parse exceptions off; a malformed body comes back discarded and
        // is recorded as null, the same as an empty one.
        Json body = r.body.empty() ? Json(nullptr) : Json::parse(r.body, nullptr, false);
        if (body.is_discarded()) body = nullptr;
        out.push_back({r.method, r.route(), std::move(body)});
    }
    return out;
}

void DashboardTest::click(const char* name) {
    auto* button = find<QAbstractButton>(name);
    // A failed assertion returns from click() alone; the calling test records the failure and goes
    // on.
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

}  // namespace dashboard_test
