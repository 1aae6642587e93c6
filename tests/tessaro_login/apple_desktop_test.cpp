// Sign in with Apple on a desktop system: headless chromium opens the start
// page of a fake service site, which sends it on to the loopback callback;
// the ticket is exchanged with the fake game service. Also the loopback's
// answers to other requests, the one-flow rule, the serving time and a quit.
#include <fcntl.h>
#include <unistd.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "headless_chromium.h"
#include "login_test_util.h"
#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/login_actions_workers.h"
#include "tessaro/signin/mobile_signin.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"
#include "widget_kit/gui_dispatcher.h"

using namespace tessaro::signin;
using nlohmann::ordered_json;

namespace apple_desktop_test {

// Runs the desktop Apple flow end to end: a worker starts it, it listens on a loopback port and
// opens the start page, and the callback's ticket is exchanged for tokens at a fake game service.
// DesktopRig wires the flow to two fake services and to this table, which records each message
// with the thread that showed it. The flow blocks its worker, so the test's main thread has to
// keep running the GUI callbacks, through which messages and sign-in steps arrive. Some tests use
// a real headless browser; the others play the browser themselves with plain requests to the port.
class DesktopTable final : public SignInTable {
public:
    QWidget* window() const override { return nullptr; }
    void show_message(const QString& text) override {
        // Text and thread id are added under one lock, so the two lists stay the same length and
        // in the same order.
        std::lock_guard lock(mutex_);
        messages_.push_back(text.toStdString());
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can compare it after the lock is released.
        return messages_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::thread::id> threads_;
};

// Standard error into a file while alive.
class StderrCapture {
public:
    // The process id in the name keeps test processes running side by side from sharing a file.
    // Two captures alive in one process would share it.
    StderrCapture() : path_(std::filesystem::temp_directory_path() / ("apple-stderr-" + std::to_string(::getpid()))) {
        // Text buffered before the capture has to go out to the real standard error first, or it
        // would land in the file.
        std::fflush(stderr);
        // Keeps a second descriptor for the real standard error; it is the only way back once
        // descriptor 2 is redirected.
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        restore();
        std::error_code ec;
        // The error_code form does not throw when the removal fails, which matters in a
        // destructor.
        std::filesystem::remove(path_, ec);
    }
    std::string text() {
        // Reading ends the capture: the flush inside restore() puts the last buffered text into
        // the file before it is opened. Later output to standard error is not recorded.
        restore();
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    void restore() {
        // Makes a second call harmless: text() may already have restored the descriptor when the
        // destructor runs.
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path path_;
    int saved_ = -1;
};

// The fake site's start page: sends the browser on to the loopback address
// with `query`, where STATE stands for the flow's own state.
std::string start_page(const std::string& query) {
    // The page takes the callback address and the state from its own query, as the flow sent them.
    // For "error=x" the browser goes on to the callback address followed by "?error=x". The query
    // is pasted into a single-quoted script string, so it must not contain a quote, and only the
    // first STATE is replaced.
    return "<!doctype html><html><body><script>\n"
           "const q = new URLSearchParams(location.search);\n"
           "location.replace(q.get('local_redirect_uri') + '?' + '" + query +
           "'.replace('STATE', encodeURIComponent(q.get('desktop_state'))));\n"
           "</script></body></html>";
}

struct DesktopRig {
    tessaro_test::FakeGameService service;
    // The empty prefix lets this service answer website paths such as /account/apple/start/
    // directly.
    tessaro_test::FakeGameService site{{.api_prefix = ""}};
    std::shared_ptr<DesktopTable> table = std::make_shared<DesktopTable>();
    // Guards steps, step_threads and opened, which are touched by the flow's worker as well as by
    // the test.
    std::mutex mutex;
    std::vector<std::string> steps;
    std::vector<std::thread::id> step_threads;
    std::vector<std::string> opened;
    // Stays 0 until the flow reports that it is listening; wait_listening() relies on that.
    std::atomic<int> port{0};
    std::string language = "ENG";
    // May stay empty: the address is then only recorded, and the test sends the callback request
    // itself.
    std::function<void(const std::string&)> browser{};
    std::shared_ptr<MobileSignIn> flows;
    // Last: its flows end before the rest of the rig goes.
    SignInWorkers workers;

    DesktopRig() {
        // The marked token values can be searched for in the logs after the sign-in.
        service.script("POST", "/auth/apple/mobile/",
                       tessaro_test::ScriptedReply::json(201, {{"access_token", "AT-SECRET"},
                                                              {"refresh_token", "RT-SECRET"}}));
        SignInDeps deps;
        deps.api = std::make_shared<api_link::SecureAPIClient>(service.api_url(),
                                                               std::make_shared<tessaro_test::ScriptedTokenSource>());
        deps.workers = &workers;
        deps.table = table;
        deps.platform = "linux";
        deps.install_id = "install-1";
        // Read at call time, so a test can still change rig.language after the rig has been built.
        deps.language = [this] { return language; };
        deps.open_urls = [this](const std::string& url) {
            {
                std::lock_guard lock(mutex);
                opened.push_back(url);
            }
            // Called after the lock is released, so a slow browser start does not hold up
            // last_opened() or steps_now(). The address is already recorded by then.
            if (browser) browser(url);
        };
        deps.mark_oauth = [this] { step("oauth"); };
        deps.on_login_success = [this](const ordered_json&) { step("signed in"); };
        flows = std::make_shared<MobileSignIn>(deps, MobileSignInLayers{}, site.site_url() + "/account/apple/start/",
                                               false);
        flows->envs().desktop.on_listening = [this](int p) { port = p; };
        flows->envs().desktop.timing.serve_seconds = 60;  // a browser that never comes back fails in a minute
        // Longer than the serving time, so the server's own limit is reached first.
        flows->envs().desktop.timing.wait_seconds = 65;
    }
    void step(const std::string& name) {
        std::lock_guard lock(mutex);
        steps.push_back(name);
        step_threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> steps_now() {
        std::lock_guard lock(mutex);
        return steps;
    }
    std::string last_opened() {
        std::lock_guard lock(mutex);
        return opened.empty() ? std::string() : opened.back();
    }
    // Runs the Apple button's flow on a worker while the GUI thread turns,
    // until the worker ended and `messages` texts were shown.
    void run_desktop(std::size_t messages, std::size_t step_count = 0) {
        // The worker's end alone is not enough: messages and steps reach the table through GUI
        // callbacks that may still be queued. The loop therefore turns until the flow has ended
        // and the expected numbers of messages and steps have arrived.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            flows->start_apple_login("desktop", {});
            done = true;
        });
        // Real time, and beyond the 65 s the flow may wait, so a flow that runs into its own limit
        // is still seen to end.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while ((!done || table->messages().size() < messages || steps_now().size() < step_count) &&
               std::chrono::steady_clock::now() < limit) {
            widget_kit::run_due_callbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        // One more turn delivers what was queued last, so a surplus message shows up when a test
        // compares the whole list.
        widget_kit::run_due_callbacks();
    }
    // Both are needed: the port for sending requests, and the opened address because state() reads
    // the flow's state from it.
    void wait_listening() {
        while (port == 0 || last_opened().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Call after wait_listening(): the result is dereferenced unchecked, so an address carrying
    // desktop_state must have been opened.
    std::string state() {
        const std::string url = last_opened();
        return *first_value(parse_form(url.substr(url.find('?') + 1)), "desktop_state");
    }
};

}  // namespace apple_desktop_test

using namespace apple_desktop_test;

TEST(AppleDesktop, ChromiumTicketSignsInInBothLanguages) {
    // Without the browser the test is skipped, not failed.
    if (::access(login_test::kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    // Lines are gathered from both loggers and, separately, from standard error, so the search for
    // secrets covers the three places.
    tessaro_test::LogCapture root("root");
    tessaro_test::LogCapture tessaro_lines("tessaro");
    StderrCapture stderr_capture;
    std::vector<std::string> states;
    for (const auto& [language, success, sent_language] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"ENG", "Login successful.", "en"},
                                                                          {"CHN", "登录成功。", "zh-hans"}}) {
        SCOPED_TRACE(language);
        DesktopRig rig;
        rig.language = language;
        rig.site.script("GET", "/account/apple/start/",
                        tessaro_test::ScriptedReply::text(
                            200, start_page("apple_login_ticket=TICKET-SECRET&state=STATE&platform=desktop"),
                            "text/html"));
        // Declared after the rig and so destroyed before it. The lambda's reference stays good
        // because run_desktop() joins the flow's worker before returning.
        login_test::HeadlessChromium browser;
        rig.browser = [&browser](const std::string& url) { browser.open(url); };
        // One message and two steps: marking the account as oauth, then the completed sign-in.
        rig.run_desktop(1, 2);

        const auto pages = rig.site.requests_to("/account/apple/start/");
        ASSERT_FALSE(pages.empty());
        const std::string target = pages[0].target;
        const FormPairs query = parse_form(target.substr(target.find('?') + 1));
        ASSERT_EQ(query.size(), 3u);
        EXPECT_EQ(query[0], (std::pair<std::string, std::string>{"platform", "desktop"}));
        EXPECT_EQ(query[1].first, "local_redirect_uri");
        EXPECT_EQ(query[1].second, "http://localhost:" + std::to_string(rig.port.load()) + "/callback");
        // Looks at the raw target, because parse_form() has already decoded the pairs above: the
        // callback address must travel percent-encoded.
        EXPECT_NE(target.find("local_redirect_uri=http%3A%2F%2Flocalhost%3A"), std::string::npos) << target;
        EXPECT_EQ(query[2].first, "desktop_state");
        EXPECT_EQ(query[2].second.size(), 22u);
        states.push_back(query[2].second);

        const auto exchanges = rig.service.requests_to("/auth/apple/mobile/");
        ASSERT_EQ(exchanges.size(), 1u);
        // An exact text comparison, so key order counts too. The platform sent is "desktop", the
        // flow's argument, not the "linux" given in the rig's settings. ENG is sent as "en" and
        // CHN as "zh-hans".
        EXPECT_EQ(exchanges[0].body, R"({"apple_login_ticket":"TICKET-SECRET","state":")" + query[2].second +
                                         R"(","install_id":"install-1","platform":"desktop","language":")" +
                                         sent_language + R"("})");
        EXPECT_EQ(rig.table->messages(), (std::vector<std::string>{success}));
        EXPECT_EQ(rig.steps_now(), (std::vector<std::string>{"oauth", "signed in"}));
        // The flow ran on a worker, yet messages and steps must arrive on this thread, the one
        // that turns the GUI callbacks.
        for (const auto id : rig.table->threads()) EXPECT_EQ(id, std::this_thread::get_id());
        for (const auto id : rig.step_threads) EXPECT_EQ(id, std::this_thread::get_id());
        EXPECT_FALSE(FlowReservation::flow_active());
    }
    // Each flow must make a state of its own.
    EXPECT_NE(states[0], states[1]);

    std::vector<std::string> lines = root.lines();
    for (const auto& line : tessaro_lines.lines()) lines.push_back(line);
    // These two lines must be found. They prove that the capture worked, so the absence of secrets
    // is not just an empty log, and that the callback is logged by its key names only.
    bool address_logged = false, keys_logged = false;
    for (const auto& line : lines) {
        for (const std::string& secret : {std::string("TICKET-SECRET"), std::string("AT-SECRET"), std::string("RT-SECRET"),
                                          states[0], states[1]})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        address_logged = address_logged || line.find("start_apple_login_desktop: auth_url is http://127.0.0.1:") !=
                                               std::string::npos;
        keys_logged = keys_logged ||
                      line.find("callback_result obtained: [provider, platform, apple_login_ticket, state]") !=
                          std::string::npos;
    }
    EXPECT_TRUE(address_logged);
    EXPECT_TRUE(keys_logged);
    const std::string err = stderr_capture.text();
    for (const std::string& secret : {std::string("TICKET-SECRET"), std::string("AT-SECRET"), states[0], states[1]})
        EXPECT_EQ(err.find(secret), std::string::npos);
}

TEST(AppleDesktop, ChromiumRedirectsThatSendNothing) {
    if (::access(login_test::kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    struct Row {
        const char* name;
        const char* query;
        const char* message;
    };
    // Access and refresh tokens or an identity token in the callback are not accepted in place of
    // a ticket, and tokens next to a ticket spoil it. The provider's error is shown as it came,
    // even though that callback carries no state.
    const std::vector<Row> rows = {
        {"tokens form", "access_token=AT-X&refresh_token=RT-X&state=STATE", "Missing Apple login ticket."},
        {"tokens beat a ticket", "access_token=AT-X&apple_login_ticket=T-X&state=STATE", "Missing Apple login ticket."},
        {"identity form", "id_token=ID-X&state=STATE", "Missing Apple login ticket."},
        {"wrong state", "apple_login_ticket=T-X&state=not-the-state", "state_mismatch"},
        {"provider error", "error=user_cancelled_authorize", "user_cancelled_authorize"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DesktopRig rig;
        rig.site.script("GET", "/account/apple/start/",
                        tessaro_test::ScriptedReply::text(200, start_page(row.query), "text/html"));
        login_test::HeadlessChromium browser;
        rig.browser = [&browser](const std::string& url) { browser.open(url); };
        rig.run_desktop(1);
        EXPECT_EQ(rig.table->messages(), (std::vector<std::string>{row.message}));
        // No step at all: the account is not marked as oauth and no sign-in is reported.
        EXPECT_TRUE(rig.steps_now().empty());
        EXPECT_EQ(rig.service.requests_to("/auth/apple/mobile/").size(), 0u);
    }
}

TEST(AppleDesktop, OtherPathsAnswer204AndAWrongStateGetsTheErrorPage) {
    DesktopRig rig;
    // Plays the browser from a second thread, since this thread is busy turning GUI callbacks in
    // run_desktop().
    std::thread worker([&] {
        rig.wait_listening();
        // A request for another path does not use up the flow: the callback sent after it is still
        // answered.
        EXPECT_EQ(login_test::get(rig.port, "/favicon.ico").status, 204);
        // A wrong state ends the flow, and nothing is sent to the game service; the browser gets a
        // page and the table gets the short error.
        const auto page = login_test::get(rig.port, "/callback?apple_login_ticket=T&state=wrong");
        EXPECT_EQ(page.status, 400);
        EXPECT_NE(page.body().find("<h3>State mismatch. Please close this window and try again.</h3>"),
                  std::string::npos);
    });
    rig.run_desktop(1);
    worker.join();
    EXPECT_EQ(rig.table->messages(), (std::vector<std::string>{"state_mismatch"}));
    EXPECT_EQ(rig.service.requests_to("/auth/apple/mobile/").size(), 0u);
}

TEST(AppleDesktop, SecondStartRefusedWhileTheFirstWaits) {
    DesktopRig rig;
    std::thread first([&] {
        rig.wait_listening();
        AppleDesktopEnv env = rig.flows->envs().desktop;
        std::atomic<bool> opened{false};
        // The copied settings still point at the rig. Replacing both callbacks keeps the second
        // start from overwriting the port and address that the first flow's callback needs.
        env.open_urls = [&opened](const std::string&) { opened = true; };
        env.on_listening = {};
        // The refusal comes back directly as the return value, before any browser is opened.
        EXPECT_EQ(start_apple_login_desktop("desktop", env), (ordered_json{{"error", "login_flow_already_active"}}));
        EXPECT_FALSE(opened);
        // The first flow must still finish normally after the refusal, with its own state and
        // ticket T1.
        EXPECT_EQ(login_test::get(rig.port, "/callback?apple_login_ticket=T1&state=" + rig.state()).status, 200);
    });
    rig.run_desktop(1, 2);
    first.join();
    EXPECT_EQ(rig.table->messages(), (std::vector<std::string>{"Login successful."}));
    const auto exchanges = rig.service.requests_to("/auth/apple/mobile/");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(ordered_json::parse(exchanges[0].body)["apple_login_ticket"], "T1");
}

TEST(AppleDesktop, ServingTimeEndsWithNoResultReceived) {
    // From here the game clock moves only by advance(), so the deadline can be approached exactly.
    // It has to be in place before the flow starts.
    game_clock::ScopedManual manual;
    DesktopRig rig;
    rig.flows->envs().desktop.timing.serve_seconds = 2;
    rig.flows->envs().desktop.timing.wait_seconds = 7;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        rig.flows->start_apple_login("desktop", {});
        done = true;
    });
    rig.wait_listening();
    game_clock::advance(game_clock::Seconds(1.9));
    // Two requests answered after the advance: the server looked at its
    // deadline at each accept and after each reply, and served on.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(login_test::get(rig.port, "/favicon.ico").status, 204) << "still serving before its 2 s";
    EXPECT_FALSE(done) << "still serving before its 2 s";
    // 1.9 + 0.1 reaches the 2 s serving time, well short of the 7 s wait.
    game_clock::advance(game_clock::Seconds(0.1));
    while (!done) {
        widget_kit::run_due_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    widget_kit::advance_clock(0.0);
    EXPECT_EQ(rig.table->messages(), (std::vector<std::string>{"no_result_received"}));
    // The end of the serving time also closes the listening port.
    EXPECT_FALSE(login_test::port_open(rig.port));
}

TEST(AppleDesktop, QuitDuringTheFlowEndsWithinASecond) {
    DesktopRig rig;
    SignInWorkers workers;
    // The token from these workers goes into the flow, which is how stop_all() reaches it.
    workers.start([&rig](std::stop_token stop) { rig.flows->start_apple_login("desktop", stop); });
    rig.wait_listening();
    // The rig's serving and waiting times are 60 and 65 s, so an end within one second can only
    // come from the stop request.
    EXPECT_TRUE(workers.stop_all(std::chrono::milliseconds(1000)));
    EXPECT_EQ(workers.running(), 0u);
    EXPECT_FALSE(login_test::port_open(rig.port));
    EXPECT_FALSE(FlowReservation::flow_active());
    // Delivers whatever might still be queued before checking that a stopped flow shows no
    // message.
    widget_kit::run_due_callbacks();
    EXPECT_TRUE(rig.table->messages().empty());
    EXPECT_EQ(rig.service.requests_to("/auth/apple/mobile/").size(), 0u);
}
