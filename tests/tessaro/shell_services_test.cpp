// The service checks of the start-up and of on_start against the loopback
// fake service: the reachability probe, the version notice, the install ping,
// and the connections' offline branch.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session_fixture.h"
#include "tessaro/session/deployment.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"

using namespace tessaro;
using tessaro_test::FakeGameService;
using tessaro_test::ScriptedReply;

namespace {

// Compares whole lines, level and logger name included, so a line that merely contains the text
// does not count.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace

// The probe needs a 200 status, a JSON object and the text "ok" under "status", all at once. The
// 500 row carries the right body and still fails, and the plain text row has the right words but
// is not JSON.
TEST(ServiceChecks, ProbeIsTrueOnlyForStatusOkFromTheHealthPage) {
    FakeGameService service;
    struct Case {
        const char* what;
        ScriptedReply reply;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"ok", ScriptedReply::json(200, {{"status", "ok"}}), true},
        {"other status text", ScriptedReply::json(200, {{"status", "down"}}), false},
        {"no status", ScriptedReply::json(200, {{"state", "ok"}}), false},
        {"server error", ScriptedReply::json(500, {{"status", "ok"}}), false},
        {"not JSON", ScriptedReply::text(200, "status: ok"), false},
        {"a list", ScriptedReply::json_list(200), false},
    };
    for (const Case& c : cases) {
        service.script("GET", "/health/", c.reply);
        EXPECT_EQ(is_connected(service.site_url()), c.expected) << c.what;
    }
    // The health page sits directly under the site address, without the /api prefix that the ping
    // uses.
    const auto seen = service.requests_to("/health/");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().target, "/health/");
    EXPECT_EQ(seen.front().method, "GET");
}

// Three ways of getting no answer must all read as false instead of throwing: a refused
// connection, a name that does not resolve, and a service that stays silent.
TEST(ServiceChecks, ProbeFailsOnRefusedUnresolvedAndSilentServices) {
    EXPECT_FALSE(is_connected(tessaro_test::closed_port_url()));
    // The .invalid top-level domain is reserved and never resolves, so this exercises the name
    // lookup failure.
    EXPECT_FALSE(is_connected("http://no-such-host.invalid"));
    // The time limit holds against a service that accepts and never answers
    // (which would keep the probe for good).
    tessaro_test::SilentListener silent(false);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(is_connected(silent.url(), std::chrono::milliseconds(300)));
    // The probe is given 300 ms; the 60 s bound is wide so that a loaded machine does not fail the
    // test, and only tells a probe that ended from one that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

TEST(ServiceChecks, VersionNoticeComparesTheFirstThreeParts) {
    struct Case {
        const char* server;
        const char* app;
        bool chinese;
        const char* notice;  // empty: up to date
    };
    const Case cases[] = {
        {"1.1", "1.1", false, ""},
        {"1.2.3.9", "1.2.3.1", false, ""},
        {"1.2", "1.1", false, "Current version 1.1. A new version 1.2 is available, download at the website."},
        {"1.2", "1.1", true, "当前版本1.1，有新版本 1.2 可用，请访问网站下载。"},
        {"1.1.0", "1.1", false, "Current version 1.1. A new version 1.1.0 is available, download at the website."},
    };
    for (const Case& c : cases) {
        ServiceConnections out;
        tessaro_test::LogCapture log;
        version_message(c.server, c.app, c.chinese, out);
        EXPECT_EQ(out.app_version_msg(), c.notice) << c.server << " vs " << c.app;
        // An empty notice starts with the terminating zero, so *c.notice is false and the separate
        // "up to date" line is expected. The log therefore gets a line even when the stored
        // message stays empty.
        const std::string line = *c.notice ? std::string("INFO | tessaro | ") + c.notice : "INFO | tessaro | App is up to date.";
        EXPECT_TRUE(has_line(log.lines(), line)) << line;
    }
}

// A failed fetch gives nullopt, not an empty string, whether the service answers 404 or refuses
// the connection.
TEST(ServiceChecks, ServerVersionIsTrimmedAndAFailureIsLogged) {
    FakeGameService service;
    service.script("GET", "/version/", ScriptedReply::text(200, "  1.4.2\n"));
    EXPECT_EQ(fetch_server_version(service.site_url() + "/version/"), "1.4.2");
    service.script("GET", "/version/", ScriptedReply::text(404, "missing"));
    // Capturing starts after the successful fetch, so the exact comparison below sees just the two
    // failures, one warning for each.
    tessaro_test::LogCapture log;
    EXPECT_EQ(fetch_server_version(service.site_url() + "/version/"), std::nullopt);
    EXPECT_EQ(fetch_server_version(tessaro_test::closed_port_url() + "/version/"), std::nullopt);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARNING | tessaro | Version check failed.",
                                                     "WARNING | tessaro | Version check failed."}));
}

TEST(ServiceChecks, InstallPingPostsTheRecordOnceAndLogsEachOutcome) {
    // ordered_json keeps the keys in insertion order, which the comparison of the body's text
    // below depends on; plain nlohmann::json would sort them.
    nlohmann::ordered_json meta;
    meta["install_id"] = "4f1c";
    meta["first_seen"] = "2026-12-15";
    meta["app_version"] = "1.1";
    meta["platform"] = "linux";
    FakeGameService service;

    service.script("POST", "/ping/", ScriptedReply::json(200, {{"ok", true}}));
    {
        tessaro_test::LogCapture log;
        ping_install_meta(service.api_url(), meta);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO | tessaro | Install meta Pinged successfully."});
    }
    // The fake finds the request under /ping/, though the target it received is /api/ping/, since
    // the ping is sent to the API address.
    const auto sent = service.requests_to("/ping/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/ping/");
    // The body is compared as text, with a space after each comma and colon, which the default
    // dump() would leave out.
    EXPECT_EQ(sent[0].body,
              R"({"install_id": "4f1c", "first_seen": "2026-12-15", "app_version": "1.1", "platform": "linux"})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // The ping carries no login, so it does not depend on a token being there.
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);

    service.script("POST", "/ping/", ScriptedReply::text(500, "broken"));
    {
        tessaro_test::LogCapture log;
        ping_install_meta(service.api_url(), meta);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING | tessaro | Failed to Ping install meta: 500 broken"});
    }
    // One request from the successful ping and one from the failed one; a retry after the 500
    // would make it three.
    EXPECT_EQ(service.requests_to("/ping/").size(), 2u);  // no retry
    {
        tessaro_test::LogCapture log;
        ping_install_meta(tessaro_test::closed_port_url() + "/api", meta);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // Only the start of the line is compared, because the rest is the error's own text.
        EXPECT_EQ(lines[0].rfind("ERROR | tessaro | Error: ", 0), 0u) << lines[0];
    }
}

// With the service refusing connections, the start-up must still build the token manager, API
// client and presence socket, so that later code finds them set. What the offline branch changes
// is the notice and the avatars.
TEST(ServiceConnectionsStep, OfflineBranchKeepsEveryObjectAndShowsDefaultAvatars) {
    session_test::AssetTree tree;
    Session& s = session();
    init_session(s, tree.startup());
    for (const char* language : {"CHN", "ENG"}) {
        s.write([&](SharedState& st) {
            st.language = language;
            // Starts from names that differ from the defaults, so that the reset by the offline
            // branch can be seen.
            st.avatar_files = {"mine.png", "a.png", "b.png", "c.png"};
        });
        ServiceConnections out;
        ServiceOptions options;
        // The slash is added on purpose: if it were kept, the joined addresses would contain
        // "//api" and "//version/".
        options.site_base_url = tessaro_test::closed_port_url() + "/";
        // Supplies a scripted token source in place of the one the connections would otherwise
        // make.
        options.make_token_manager = [](const std::string&) {
            return std::make_shared<tessaro_test::ScriptedTokenSource>();
        };
        tessaro_test::LogCapture log;
        connect_services(s, out, std::string("id-1"), options);
        // Waits for the probe's answer and returns it. The notice, log line and avatars checked
        // below come from that answer, so they must not be read before it.
        EXPECT_FALSE(out.wait_for_probe()) << "the probe answers on its own thread";

        EXPECT_EQ(out.SITE_BASE_URL + "/", options.site_base_url) << "the trailing slash is dropped";
        EXPECT_EQ(out.API_BASE_URL, out.SITE_BASE_URL + "/api");
        EXPECT_EQ(out.APP_VERSION_URL, out.SITE_BASE_URL + "/version/");
        EXPECT_FALSE(out.isConnected);
        EXPECT_TRUE(has_line(log.lines(), "INFO | tessaro | Cannot connect to server."));
        EXPECT_EQ(out.app_version_msg(), std::string(language) == "CHN" ? "没法连接到服务器。" : "Cannot connect to server.");
        EXPECT_EQ(out.exp_award_msg(), "");
        EXPECT_EQ(s.read([](const SharedState& st) { return st.avatar_files; }), avatar_files_default_list());
        ASSERT_TRUE(out.token_manager);
        ASSERT_TRUE(out.api_client);
        EXPECT_EQ(out.api_client->base_url(), out.API_BASE_URL);
        ASSERT_TRUE(out.ws_mgr);
        EXPECT_FALSE(out.ws_mgr->thread_alive());
        EXPECT_FALSE(out.ws_mgr->is_connected());
        // The cast shows which kind of presence socket was made: it holds its device id and path,
        // but was never started while offline.
        auto* idle = dynamic_cast<IdlePresenceSocket*>(out.ws_mgr.get());
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->args().device_id, "id-1");
        EXPECT_EQ(idle->args().ws_path, "/ws/presence/");
        EXPECT_EQ(idle->starts(), 0);
        EXPECT_EQ(out.table_ws(), nullptr);
        EXPECT_EQ(out.mobile_oauth, nullptr);
        EXPECT_EQ(out.apple_oauth, nullptr);
    }
}

// The offline notice is given while the start-up runs; the first run's
// language (or any later switch) may change before the table shows it.
TEST(ServiceConnectionsStep, OfflineNoticeReadsTheLanguageInForceWhenRead) {
    // The offline notice is kept in both languages and chosen at each read. Probing in one
    // language and reading in the other would expose a text fixed at probe time.
    session_test::AssetTree tree;
    Session& s = session();
    init_session(s, tree.startup());
    const auto set_language = [&s](const char* language) {
        s.write([&](SharedState& st) { st.language = language; });
    };
    for (const char* at_probe : {"ENG", "CHN"}) {
        set_language(at_probe);
        ServiceConnections out;
        ServiceOptions options;
        options.site_base_url = tessaro_test::closed_port_url();
        options.make_token_manager = [](const std::string&) {
            return std::make_shared<tessaro_test::ScriptedTokenSource>();
        };
        // Without an install id the connections are still made and the probe still answers.
        connect_services(s, out, std::nullopt, options);
        EXPECT_FALSE(out.wait_for_probe());
        struct Read {
            const char* language;
            const char* notice;
        };
        // CHN is read again after ENG to show that a read does not fix the choice; FRA, which has
        // no text of its own here, gets the English one.
        for (const Read& r : {Read{"CHN", "没法连接到服务器。"}, Read{"ENG", "Cannot connect to server."},
                              Read{"CHN", "没法连接到服务器。"}, Read{"FRA", "Cannot connect to server."}}) {
            set_language(r.language);
            EXPECT_EQ(out.app_version_msg(), r.notice) << "probed in " << at_probe << ", read in " << r.language;
        }
        // A notice of one text replaces both forms.
        out.set_app_version_msg("Current version 1.0.");
        // Switching to CHN would bring back the Chinese offline text if setting the new notice had
        // replaced only one form.
        set_language("CHN");
        EXPECT_EQ(out.app_version_msg(), "Current version 1.0.");
        out.set_app_version_msg("");
        EXPECT_EQ(out.app_version_msg(), "");
    }
    // The session is shared with other tests in the process, so the language is put back.
    set_language("ENG");
}

// A service that accepts and never answers keeps the probe waiting, which shows that
// connect_services returns without it and that stop_probe can end it early.
TEST(ServiceConnectionsStep, TheProbeHoldsNothingUpAndEndsOnTheStop) {
    session_test::AssetTree tree;
    Session& s = session();
    init_session(s, tree.startup());
    // Declared before the connections, so it is destroyed after them and the probe's peer outlives
    // the probe.
    tessaro_test::SilentListener silent(false);
    ServiceConnections out;
    ServiceOptions options;
    options.site_base_url = silent.url();
    options.make_token_manager = [](const std::string&) { return std::make_shared<tessaro_test::ScriptedTokenSource>(); };
    tessaro_test::LogCapture log;
    connect_services(s, out, std::string("id-1"), options);

    // The service objects exist while the probe still waits for its answer.
    EXPECT_FALSE(out.probed.is_set());
    EXPECT_FALSE(out.isConnected);
    EXPECT_TRUE(out.token_manager && out.api_client && out.ws_mgr);
    int answers = 0;
    // Registered while the answer is pending, so the count must stay 0 now, and also after the
    // stop, since a stop is not reported as "not connected".
    out.when_probed([&answers](bool) { ++answers; });
    EXPECT_EQ(answers, 0);

    // The stop must succeed within 2 s although the service itself never lets go of the request.
    EXPECT_TRUE(out.stop_probe(std::chrono::milliseconds(2000)));
    EXPECT_FALSE(out.probed.is_set()) << "a stopped probe gives no answer";
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(has_line(log.lines(), "INFO | tessaro | Cannot connect to server."));
}

// The start-up holds its probe until the first window is drawn: nothing is
// sent before the flag opens, and a stop while it waits gives no answer.
TEST(ServiceConnectionsStep, AHeldProbeSendsNothingUntilItsFlagOpens) {
    // Two turns share one fake service: in the first the flag opens and the probe runs, in the
    // second the probe is stopped while still held.
    session_test::AssetTree tree;
    Session& s = session();
    init_session(s, tree.startup());
    FakeGameService service;
    service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
    for (const bool open : {true, false}) {
        // The options hold only a pointer to this flag, so it is declared before the connections
        // in order to outlive them.
        WaitFlag drawn;
        ServiceConnections out;
        ServiceOptions options;
        options.site_base_url = service.site_url();
        options.make_token_manager = [](const std::string&) {
            return std::make_shared<tessaro_test::ScriptedTokenSource>();
        };
        options.probe_after = &drawn;
        tessaro_test::LogCapture log;
        // The fake keeps its requests across both turns, so each turn compares with its own
        // starting count: the second begins with the one request of the first.
        const std::size_t before = service.requests_to("/health/").size();
        connect_services(s, out, std::string("id-1"), options);
        // The objects do not wait for the flag; holding the probe delays the request alone.
        EXPECT_TRUE(out.token_manager && out.api_client && out.ws_mgr);
        EXPECT_EQ(service.requests_to("/health/").size(), before) << "sent before the flag opened";
        if (open) {
            drawn.set();
            EXPECT_TRUE(out.wait_for_probe()) << "the probe goes on once the flag is set";
            EXPECT_EQ(service.requests_to("/health/").size(), before + 1);
        } else {
            // The stop has to wake a probe that waits on the flag, not just one that waits on the
            // network.
            EXPECT_TRUE(out.stop_probe(std::chrono::milliseconds(2000)));
            EXPECT_FALSE(out.probed.is_set()) << "a probe stopped while held gives no answer";
            EXPECT_EQ(service.requests_to("/health/").size(), before);
            EXPECT_FALSE(has_line(log.lines(), "INFO | tessaro | Cannot connect to server."));
        }
    }
}

// The answer is remembered, so a waiter gets it once whether it registers before the start-up or
// after the probe has ended.
TEST(ServiceConnectionsStep, AWaiterRegisteredAfterTheAnswerRunsAtOnce) {
    session_test::AssetTree tree;
    Session& s = session();
    init_session(s, tree.startup());
    ServiceConnections out;
    ServiceOptions options;
    options.site_base_url = tessaro_test::closed_port_url();
    options.make_token_manager = [](const std::string&) { return std::make_shared<tessaro_test::ScriptedTokenSource>(); };
    std::vector<bool> early;
    // Registered before connect_services has started any probe, so it has to be stored until the
    // answer comes.
    out.when_probed([&early](bool connected) { early.push_back(connected); });
    connect_services(s, out, std::string("id-1"), options);
    EXPECT_FALSE(out.wait_for_probe());
    EXPECT_EQ(early, std::vector<bool>{false}) << "a waiter from before the start-up is kept for its answer";
    std::vector<bool> late;
    out.when_probed([&late](bool connected) { late.push_back(connected); });
    // Nothing is waited for between registering and this check, so the call must happen inside
    // when_probed itself.
    EXPECT_EQ(late, std::vector<bool>{false});
}

// The value is compared as it stands, without trimming or reading it as a number: " 1", "1\n" and
// "11" all leave the switch off, as does an unset variable.
TEST(DevelopmentSwitch, OnlyTheValueOneTurnsItOn) {
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    for (const Case& c : {Case{"1", true}, Case{std::nullopt, false}, Case{"", false}, Case{"0", false},
                          Case{"true", false}, Case{" 1", false}, Case{"1\n", false}, Case{"11", false}})
        EXPECT_EQ(development_switch(c.value), c.on) << (c.value ? "\"" + *c.value + "\"" : "unset");
}

// The switch picks the local development service (plain HTTP, loopback, port
// 8000) and says so once; off, the built-in address and no warning.
TEST(DevelopmentSwitch, PointsTheConnectionsAtTheLocalServiceAndSaysSo) {
    for (const bool debug : {true, false}) {
        session_test::AssetTree tree;
        SessionStartup startup = tree.startup();
        startup.platform = "linux";
        // Set before init_session, because the connections take the switch from the session and
        // not from their options.
        startup.debug = debug;
        Session& s = session();
        init_session(s, startup);
        ServiceConnections out;
        // site_base_url is left alone here, unlike in the tests above, so the address comes from
        // the switch or the built-in one.
        ServiceOptions options;
        options.make_token_manager = [](const std::string&) {
            return std::make_shared<tessaro_test::ScriptedTokenSource>();
        };
        tessaro_test::LogCapture log;
        connect_services(s, out, std::string("id-1"), options);
        // The addresses are settled by connect_services, so the probe can be stopped before they
        // are checked; its result is ignored.
        out.stop_probe(std::chrono::milliseconds(2000));  // whatever listens there does not matter

        const std::string site = debug ? "http://127.0.0.1:8000" : std::string(deployment::web_base);
        EXPECT_EQ(out.SITE_BASE_URL, site) << "debug " << debug;
        EXPECT_EQ(out.API_BASE_URL, site + "/api");
        EXPECT_EQ(out.APP_VERSION_URL, site + "/version/");
        EXPECT_EQ(out.api_client->base_url(), site + "/api");
        // Expected to be the same in both turns, so the switch must not move this one address
        // along with the others.
        EXPECT_EQ(out.APPLE_WEB_START_ENDPOINT, std::string(deployment::web_base) + "/account/apple/start/")
            << "the Apple start page stays on the built-in site";
        int warnings = 0;
        for (const auto& line : log.lines())
            if (line.rfind("WARNING | tessaro | Development switch on", 0) == 0) {
                ++warnings;
                // The warning has to name the address in use, so that a log shows where the
                // connections went.
                EXPECT_NE(line.find("http://127.0.0.1:8000"), std::string::npos) << line;
            }
        EXPECT_EQ(warnings, debug ? 1 : 0);
    }
}
