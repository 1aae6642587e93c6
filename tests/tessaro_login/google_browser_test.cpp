// The desktop Google sign-in with a real browser: headless chromium opens the
// authorization address, a fake authorization page on a fake service sends
// it on to the loopback callback, and the code is exchanged with the fake
// game service.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/api_link/secure_api_client.h"
#include "headless_chromium.h"
#include "tessaro/signin/google_desktop.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"

using namespace tessaro::signin;
using nlohmann::ordered_json;

namespace google_browser_test {

using login_test::HeadlessChromium;
using login_test::kChromium;

// Plays the user's consent: it goes straight back to the redirect_uri it was given, with a fixed
// code. The state is encoded again because URLSearchParams has already decoded it, and the extra
// scope parameter must not disturb the callback.
const char* kAuthorizationPage = R"(<!doctype html><html><body><script>
const q = new URLSearchParams(location.search);
location.replace(q.get('redirect_uri') + '?code=4%2F0Abc&state=' + encodeURIComponent(q.get('state')) + '&scope=email');
</script></body></html>)";

}  // namespace google_browser_test

using namespace google_browser_test;

// Runs the whole sign-in in one blocking call and then checks three things: the order of the
// completions, the address the browser asked for, and the exchange that followed.
TEST(GoogleBrowser, HeadlessChromiumCompletesTheSignIn) {
    if (::access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    tessaro_test::FakeGameService service;
    service.script("POST", "/auth/google/callback/",
                   tessaro_test::ScriptedReply::json(200, {{"access_token", "AT"}, {"refresh_token", "RT"},
                                                          {"message", "welcome"}}));
    // The empty prefix lets this second service answer at the bare path, as an authorization
    // server does, and not below the game API.
    tessaro_test::FakeGameService provider({.api_prefix = ""});
    provider.script("GET", "/o/oauth2/auth", tessaro_test::ScriptedReply::text(200, kAuthorizationPage, "text/html"));
    auto api = std::make_shared<api_link::SecureAPIClient>(service.api_url(),
                                                           std::make_shared<tessaro_test::ScriptedTokenSource>());
    HeadlessChromium browser;
    GoogleDesktopEnv desktop;
    desktop.auth_endpoint = provider.site_url() + "/o/oauth2/auth";
    desktop.open_urls = [&browser](const std::string& url) { browser.open(url); };
    desktop.timing.serve_seconds = 60;  // a browser that never comes back fails the test in a minute
    // Longer than the serving time, so the callback server gives up on its own before the wait for
    // it does.
    desktop.timing.wait_seconds = 65;
    std::vector<std::string> steps;
    GoogleLoginEnv login;
    login.api = api;
    login.install_id = "install-1";
    login.show_message = [&steps](const std::string& text) { steps.push_back(text); };
    login.mark_oauth = [&steps] { steps.push_back("oauth"); };
    login.on_login_success = [&steps](const ordered_json&) { steps.push_back("signed in"); };
    // Runs each posted function at once where it is posted, as no GUI loop turns here. All steps
    // are therefore recorded by the time start_google_login returns.
    login.post = [](std::function<void()> fn) { fn(); };

    start_google_login("desktop", "client-1.apps", desktop, login, {});

    EXPECT_EQ(steps, (std::vector<std::string>{"Login successful.", "oauth", "signed in"}));
    const auto pages = provider.requests_to("/o/oauth2/auth");
    ASSERT_FALSE(pages.empty());
    const std::string target = pages[0].target;
    const FormPairs query = parse_form(target.substr(target.find('?') + 1));
    std::vector<std::string> names;
    for (const auto& [name, value] : query) names.push_back(name);
    // Names are compared in order, so a parameter that is added, dropped or moved fails the test.
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "state",
                                               "code_challenge", "code_challenge_method", "prompt"}));
    EXPECT_NE(target.find("&scope=openid+email+profile&"), std::string::npos) << target;
    // Stops after the encoded colon, because the port that follows is not fixed by the test.
    EXPECT_NE(target.find("redirect_uri=http%3A%2F%2Flocalhost%3A"), std::string::npos) << target;

    const auto exchanges = service.requests_to("/auth/google/callback/");
    ASSERT_EQ(exchanges.size(), 1u);
    const ordered_json body = ordered_json::parse(exchanges[0].body);
    EXPECT_EQ(body["code"], "4/0Abc");
    // Ties the two halves of PKCE together: the verifier sent with the exchange must hash to the
    // challenge the browser carried. For this the same pair has to live through the whole sign-in.
    EXPECT_EQ(s256_challenge(body["code_verifier"].get<std::string>()), *first_value(query, "code_challenge"));
    // OAuth requires the exchange to repeat the redirect address of the authorization request,
    // port included.
    EXPECT_EQ(body["redirect_uri"], *first_value(query, "redirect_uri"));

    // Taken before stop(), so the groups to check are known whatever the stop does to the
    // browser's own list.
    const std::vector<pid_t> started = browser.pids();
    browser.stop();
    for (const pid_t pid : started)
        EXPECT_TRUE(browser.group_ends(pid)) << "chromium's group " << pid << " still lives 60 s after its stop";
}
