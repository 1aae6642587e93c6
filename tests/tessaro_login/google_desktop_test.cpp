/*
 * Runs the desktop Google sign-in from the authorization address to the reported outcome. The flow
 * hands its address to FakeBrowser, whose Answer turns the address's parameters into a callback
 * query that is sent to the port named in redirect_uri. What the flow yields, a code or an error,
 * goes through login_with_google to the fake game service, and PostedSteps records the resulting
 * calls in order. One flow may be active at a time in the process, so tests check that the
 * reservation is released, and those that need a waiting flow run it on a thread of their own.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "login_test_util.h"
#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/google_desktop.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"

using namespace tessaro::signin;
using nlohmann::ordered_json;

namespace google_desktop_test {

// Stands in for the browser: remembers the address and answers the callback
// the way the test says, on a thread of its own.
class FakeBrowser {
public:
    // Given the authorization parameters, the callback query to send; empty: none.
    using Answer = std::function<std::string(const FormPairs& query)>;

    explicit FakeBrowser(Answer answer) : answer_(std::move(answer)) {}
    // Joins the callback threads that wait_replies() has not already taken. They use this object,
    // so it can't go before they end.
    ~FakeBrowser() {
        for (auto& t : threads_) t.join();
    }

    // The returned function keeps a pointer to this browser, so the browser must outlive every
    // environment that holds a copy.
    std::function<void(const std::string&)> opener() {
        return [this](const std::string& url) {
            // The lock stays held while answer_ runs, so an Answer must not call urls() or
            // replies() on the same browser: the mutex is not recursive.
            std::lock_guard lock(mutex_);
            urls_.push_back(url);
            const FormPairs query = parse_form(url.substr(url.find('?') + 1));
            const std::string callback = answer_(query);
            // With an empty answer the address is still recorded, but no request is sent and the
            // flow is left waiting.
            if (callback.empty()) return;
            const std::string redirect = *first_value(query, "redirect_uri");
            const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
            threads_.emplace_back([this, port, callback] {
                // A request that is not the callback goes first, so the flow has to serve it and
                // keep waiting. Its reply is dropped, which is why replies_ holds one entry for
                // each callback.
                login_test::get(port, "/favicon.ico");
                const auto reply = login_test::get(port, "/callback?" + callback);
                // Taken only once both requests are over, so a slow reply does not block urls() or
                // the opener.
                std::lock_guard inner(mutex_);
                replies_.push_back(reply);
            });
        };
    }
    std::vector<std::string> urls() const {
        std::lock_guard lock(mutex_);
        return urls_;
    }
    void wait_replies() {
        std::vector<std::thread> running;
        {
            std::lock_guard lock(mutex_);
            // The threads are moved out under the lock and joined without it. Each one needs
            // mutex_ to store its reply, so joining with the lock held would deadlock.
            running.swap(threads_);
        }
        for (auto& t : running) t.join();
    }
    std::vector<login_test::RawReply> replies() const {
        std::lock_guard lock(mutex_);
        return replies_;
    }

private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
    std::vector<std::thread> threads_;
    std::vector<login_test::RawReply> replies_;
};

// The code is percent-encoded here, so the service should receive "4/0Abc". The state is echoed
// from the address, as the flow accepts no other.
std::string code_answer(const FormPairs& query) {
    return "code=4%2F0Abc&state=" + *first_value(query, "state") + "&scope=email";
}

GoogleDesktopEnv desktop_env(FakeBrowser& browser) {
    GoogleDesktopEnv env;
    // Nothing connects to this address: the fake browser only takes its query apart.
    env.auth_endpoint = "https://accounts.example.test/o/oauth2/auth";
    env.open_urls = browser.opener();
    env.chinese = [] { return false; };
    return env;
}

// What login_with_google posted, run in order as the GUI thread would.
struct PostedSteps {
    std::vector<std::string> steps;
    GuiPoster poster() {
        // Runs each function at once on the posting thread, so all steps are recorded by the time
        // the login call returns, and tests can read them without a lock after that or after a
        // join.
        return [this](std::function<void()> fn) { fn(); };
    }
};

// The callbacks refer to `posted`, which must outlive the environment.
GoogleLoginEnv login_env(const std::shared_ptr<api_link::SecureAPIClient>& api, PostedSteps& posted) {
    GoogleLoginEnv env;
    env.api = api;
    env.preferred_language = "en";
    env.install_id = "install-1";
    env.chinese = [] { return false; };
    env.show_message = [&posted](const std::string& text) { posted.steps.push_back("message:" + text); };
    env.mark_oauth = [&posted] { posted.steps.push_back("oauth"); };
    env.on_login_success = [&posted](const ordered_json& reply) {
        posted.steps.push_back("success:" + reply.value("message", ""));
    };
    env.post = posted.poster();
    return env;
}

}  // namespace google_desktop_test

using namespace google_desktop_test;

// The whole text is compared, which pins the parameter order and the form encoding: a space
// becomes "+", while the colons and slashes of the redirect address become %3A and %2F.
TEST(GoogleDesktop, AuthorizationAddressInOrderAndRaw) {
    EXPECT_EQ(authorization_url("https://a.test/o/oauth2/auth", "id 1.apps", "http://localhost:5123/callback", "st", "ch"),
              "https://a.test/o/oauth2/auth?client_id=id+1.apps&redirect_uri=http%3A%2F%2Flocalhost%3A5123%2Fcallback"
              "&response_type=code&scope=openid+email+profile&state=st&code_challenge=ch"
              "&code_challenge_method=S256&prompt=select_account");
}

TEST(GoogleDesktop, WholeFlowAgainstTheFakeService) {
    tessaro_test::FakeGameService service;
    service.script("POST", "/auth/google/callback/",
                   tessaro_test::ScriptedReply::json(200, {{"access_token", "AT"}, {"refresh_token", "RT"},
                                                          {"message", "welcome"}}));
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>();
    auto api = std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens);
    FakeBrowser browser(code_answer);
    PostedSteps posted;
    // Both captures start before the flow, so that the search for secrets at the end covers its
    // whole run.
    tessaro_test::LogCapture root("root"), named("tessaro");

    start_google_login("desktop", "client-1", desktop_env(browser), login_env(api, posted), {});
    // The flow can finish before the browser's thread has stored its reply; without this wait the
    // count of replies below would be a race.
    browser.wait_replies();

    ASSERT_EQ(browser.urls().size(), 1u);
    const std::string url = browser.urls()[0];
    const FormPairs query = parse_form(url.substr(url.find('?') + 1));
    std::vector<std::string> names;
    for (const auto& [name, value] : query) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "state",
                                               "code_challenge", "code_challenge_method", "prompt"}));
    EXPECT_NE(url.find("&scope=openid+email+profile&"), std::string::npos);
    EXPECT_NE(url.find("redirect_uri=http%3A%2F%2Flocalhost%3A"), std::string::npos);
    EXPECT_EQ(first_value(query, "state")->size(), 22u);

    const auto exchanges = service.requests_to("/auth/google/callback/");
    ASSERT_EQ(exchanges.size(), 1u);
    const ordered_json body = ordered_json::parse(exchanges[0].body);
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "code_verifier", "redirect_uri", "install_id", "platform",
                                              "language"}));
    EXPECT_EQ(body["code"], "4/0Abc");
    // The verifier sent to the service must hash to the challenge sent in the address, or the code
    // could not be redeemed under PKCE.
    EXPECT_EQ(s256_challenge(body["code_verifier"].get<std::string>()), *first_value(query, "code_challenge"));
    // OAuth requires the exchange to repeat the redirect address of the authorization request,
    // port included.
    EXPECT_EQ(body["redirect_uri"], *first_value(query, "redirect_uri"));
    EXPECT_EQ(body["platform"], "desktop");
    EXPECT_EQ(body["install_id"], "install-1");
    EXPECT_FALSE(exchanges[0].header("Authorization"));

    // The order matters as well as the content: the message is shown first, then the sign-in is
    // marked, then the service's reply is handed on.
    EXPECT_EQ(posted.steps, (std::vector<std::string>{"message:Login successful.", "oauth", "success:welcome"}));
    ASSERT_EQ(browser.replies().size(), 1u);
    EXPECT_EQ(browser.replies()[0].status, 200);
    EXPECT_EQ(browser.replies()[0].body().size(), 203u);
    EXPECT_FALSE(FlowReservation::flow_active());

    // Nothing secret in any log line.
    const std::string verifier = body["code_verifier"];
    const std::string state = *first_value(query, "state");
    // The code is looked for both decoded and encoded, so a logged raw query is caught too. "AT"
    // and "RT" match anywhere in a line, so a new log text such as "START" would fail here as
    // well.
    for (const auto* capture : {&root, &named})
        for (const std::string& line : capture->lines())
            for (const std::string& secret : {std::string("4/0Abc"), std::string("4%2F0Abc"), verifier, state,
                                              std::string("AT"), std::string("RT")})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(GoogleDesktop, OutcomesTable) {
    struct Case {
        const char* name;
        FakeBrowser::Answer answer;
        std::string error;
    };
    // "wrong state" carries a code and is still refused, so a code alone is not enough. "no code"
    // echoes the right state, so it gets past that check and fails on the code.
    const std::vector<Case> cases = {
        {"refused", [](const FormPairs&) { return std::string("error=access_denied"); }, "access_denied"},
        {"wrong state", [](const FormPairs&) { return std::string("code=c&state=nope"); }, "state_mismatch"},
        {"no code",
         [](const FormPairs& q) { return "state=" + *first_value(q, "state"); }, "missing_code"},
    };
    for (const Case& c : cases) {
        FakeBrowser browser(c.answer);
        const ordered_json result = start_google_login_desktop("client-1", desktop_env(browser));
        EXPECT_EQ(result, (ordered_json{{"error", c.error}})) << c.name;
        // An error must release the reservation too; otherwise the next case would get
        // login_flow_already_active instead of its own error.
        EXPECT_FALSE(FlowReservation::flow_active()) << c.name;
    }
}

TEST(GoogleDesktop, NoCallbackEndsWithNoCodeReceived) {
    game_clock::ScopedManual manual;  // only the test moves the clock
    FakeBrowser browser([](const FormPairs&) { return std::string(); });
    std::atomic<int> port{0};
    GoogleDesktopEnv env = desktop_env(browser);
    // Called from the flow's thread, hence the atomic port.
    env.on_listening = [&port](int p) { port = p; };
    std::atomic<bool> done{false};
    ordered_json result;
    // The flow blocks until it has a result, so it runs on a worker while this thread moves the
    // clock.
    std::thread worker([&] {
        result = start_google_login_desktop("client-1", env);
        done = true;
    });
    while (browser.urls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above waits for the address to be opened, because time advanced before the flow
    // began would not count towards its deadline. These 299 s and the 1 s below make up the 300 s
    // of serving.
    game_clock::advance(game_clock::Seconds(299.0));
    // Two requests answered after the advance: the server looked at its
    // deadline at each accept and after each reply, and served on.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(login_test::get(port, "/favicon.ico").status, 204) << "still serving before its 300 s";
    EXPECT_FALSE(done) << "still serving before its 300 s";
    // The serving time ends the flow; the worker's 305 s wait is never reached.
    game_clock::advance(game_clock::Seconds(1.0));
    // `result` is a plain object written by the worker, so it may be read only after the join.
    worker.join();
    EXPECT_EQ(result, (ordered_json{{"error", "no_code_received"}}));
    EXPECT_FALSE(login_test::port_open(port));
}

TEST(GoogleDesktop, SecondFlowRefusedAtOnceFirstCompletes) {
    std::atomic<int> port{0};
    FakeBrowser browser([](const FormPairs&) { return std::string(); });
    GoogleDesktopEnv env = desktop_env(browser);
    std::string state;
    std::mutex mutex;
    // Replaces the browser's opener: the state is kept and no callback is sent, so the first flow
    // stays active until the test answers it by hand.
    env.open_urls = [&](const std::string& url) {
        std::lock_guard lock(mutex);
        state = *first_value(parse_form(url.substr(url.find('?') + 1)), "state");
    };
    env.on_listening = [&port](int p) { port = p; };
    ordered_json first;
    std::thread worker([&] { first = start_google_login_desktop("client-1", env); });
    // The callback needs both values, and they arrive through separate hooks, so the loop waits
    // until each is set.
    while (port == 0 || [&] { std::lock_guard lock(mutex); return state.empty(); }())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    FakeBrowser second_browser(code_answer);
    // Runs on this thread and has to return without waiting, since the first flow is not answered
    // until later.
    EXPECT_EQ(start_google_login_desktop("client-1", desktop_env(second_browser)),
              (ordered_json{{"error", "login_flow_already_active"}}));
    // The refusal comes before any page is opened.
    EXPECT_TRUE(second_browser.urls().empty());

    std::string callback;
    {
        std::lock_guard lock(mutex);
        callback = "/callback?code=first&state=" + state;
    }
    // The first flow still accepts its own state after the second was refused.
    EXPECT_EQ(login_test::get(port, callback).status, 200);
    worker.join();
    EXPECT_EQ(first["code"], "first");
}

TEST(GoogleDesktop, StopMidFlowEndsAtOnceAndPostsNothing) {
    tessaro_test::FakeGameService service;
    auto api = std::make_shared<api_link::SecureAPIClient>(service.api_url(),
                                                           std::make_shared<tessaro_test::ScriptedTokenSource>());
    FakeBrowser browser([](const FormPairs&) { return std::string(); });
    PostedSteps posted;
    std::atomic<int> port{0};
    GoogleDesktopEnv env = desktop_env(browser);
    env.on_listening = [&port](int p) { port = p; };
    // The jthread passes its stop token to the lambda, which hands it to the flow; request_stop()
    // below reaches the flow that way.
    std::jthread worker([&](std::stop_token stop) {
        start_google_login("desktop", "client-1", env, login_env(api, posted), {}, stop);
    });
    while (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    worker.request_stop();
    worker.join();
    // A stop is silent, unlike a flow error such as no_code_received, which is put on the message
    // line.
    EXPECT_TRUE(posted.steps.empty());
    EXPECT_FALSE(login_test::port_open(port));
    EXPECT_FALSE(FlowReservation::flow_active());
    EXPECT_EQ(service.requests_to("/auth/google/callback/").size(), 0u);
}

// Calls login_with_google with ready-made flow results, so no browser or loopback server takes
// part.
TEST(GoogleDesktop, ExchangeOutcomesOnTheMessageLine) {
    tessaro_test::FakeGameService service;
    auto api = std::make_shared<api_link::SecureAPIClient>(service.api_url(),
                                                           std::make_shared<tessaro_test::ScriptedTokenSource>());
    // Stands for a successful flow: a code with the verifier and redirect address that the
    // exchange sends along.
    const ordered_json code = {{"code", "c"}, {"code_verifier", "v"}, {"redirect_uri", "http://localhost:1/callback"}};
    struct Case {
        const char* name;
        std::optional<tessaro_test::ScriptedReply> reply;
        ordered_json callback_result;
        bool chinese;
        std::vector<std::string> steps;
    };
    using tessaro_test::ScriptedReply;
    // The service's "error" text is shown as it came, but a 200 without tokens counts as a failure
    // and its "hm" is not shown: the general text appears instead, in the chosen language.
    const std::vector<Case> cases = {
        {"flow error shown as it is", {}, {{"error", "no_code_received"}}, false, {"message:no_code_received"}},
        {"service error", ScriptedReply::json(400, {{"error", "bad code"}}), code, false, {"message:bad code"}},
        {"no token", ScriptedReply::json(200, {{"message", "hm"}}), code, false, {"message:Login failed."}},
        {"no token, Chinese", ScriptedReply::json(200, {{"message", "hm"}}), code, true, {"message:登录失败。"}},
        {"signed in, Chinese", ScriptedReply::json(200, {{"access_token", "A"}, {"refresh_token", "R"}, {"message", "m"}}),
         code, true, {"message:登录成功。", "oauth", "success:m"}},
        // The service's refusal itself, whose body reads as {}.
        {"not JSON", ScriptedReply::html(502), code, false, {"message:Login failed."}},
    };
    for (const Case& c : cases) {
        // The service is shared by all cases, so each one scripts its reply just before the
        // request that uses it. The flow error scripts none, as there is no code to exchange.
        if (c.reply) service.script("POST", "/auth/google/callback/", *c.reply);
        PostedSteps posted;
        GoogleLoginEnv env = login_env(api, posted);
        env.chinese = [chinese = c.chinese] { return chinese; };
        login_with_google("desktop", c.callback_result, env);
        EXPECT_EQ(posted.steps, c.steps) << c.name;
    }
}
