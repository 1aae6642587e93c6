// The service checks against the loopback fake service, the first-run
// language from injected sources, the CA bundle variables and the deep-link
// hooks. Limits are short here; the times they take are measured in bench/.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "services/http_fetch/http_fetch.h"
#include "signin_fixture.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/service_checks.h"
#include "tests/support/log_capture.h"

using namespace tessaro;
using tessaro_test::FakeGameService;
using tessaro_test::ScriptedReply;
using namespace std::chrono_literals;

namespace service_checks_test {

// Each row changes one thing about the reply to /health/, and the probe counts only a final 200
// whose JSON status is exactly "ok". Letter case matters, a good body does not rescue a 503, and a
// bare text "ok" is not JSON.
TEST(HealthProbe, AnswersByStatusAndBody) {
    FakeGameService service;
    // Scripted once outside the loop because only the 301 row leads here; the loop replaces the
    // /health/ reply alone.
    service.script("GET", "/health-moved/", ScriptedReply::json(200, {{"status", "ok"}}));
    struct Case {
        const char* what;
        ScriptedReply reply;
        bool expected;
    };
    // The last row sends 200u << 10 = 204800 bytes, well over the 65536 of the limit it names. The
    // ftp row must fail on the scheme of the redirect target, while the 301 row is followed to a
    // page that answers ok.
    const std::vector<Case> cases = {
        {"200 ok", ScriptedReply::json(200, {{"status", "ok"}}), true},
        {"200 OK in capitals", ScriptedReply::json(200, {{"status", "OK"}}), false},
        {"503 with ok", ScriptedReply::json(503, {{"status", "ok"}}), false},
        {"plain text", ScriptedReply::text(200, "ok"), false},
        {"301 to an ok page", ScriptedReply::redirect(service.site_url() + "/health-moved/", 301), true},
        {"redirect to another scheme", ScriptedReply::redirect("ftp://127.0.0.1/health/", 302), false},
        {"a body over 64 KiB", ScriptedReply::huge(200u << 10), false},
    };
    for (const Case& c : cases) {
        // Scripting a route again takes the place of its former reply, so one service can serve
        // the whole table.
        service.script("GET", "/health/", c.reply);
        EXPECT_EQ(is_connected(service.site_url(), 2s), c.expected) << c.what;
    }
}

// A service whose port takes no connection is answered without the HTTP
// module; one that does, through it. ctest runs the suite in a process of
// its own.
TEST(HealthProbeModule, LoadsTheHttpModuleOnlyForAServiceThatAnswers) {
    // transfer_loaded() tells about the whole process, and nothing here can reset it. After an
    // earlier transfer the check below could not hold, so the test skips instead of failing.
    if (http_fetch::transfer_loaded()) GTEST_SKIP() << "a transfer ran before in this process";
    std::string closed_site;
    {
        // The inner block ends the service's life, so the copied URL names a port on which nobody
        // listens any more.
        FakeGameService gone;
        closed_site = gone.site_url();
    }
    // The closed port has to be probed first: once a probe gets an answer, transfer_loaded() stays
    // true and the next check would prove nothing.
    EXPECT_FALSE(is_connected(closed_site, 2s));
    EXPECT_FALSE(http_fetch::transfer_loaded()) << "the probe of a closed port loaded the HTTP module";
    FakeGameService service;
    service.script("GET", "/health/", ScriptedReply::json(200, {{"status", "ok"}}));
    EXPECT_TRUE(is_connected(service.site_url(), 2s));
    // Shows that the flag does change in this process, so the false seen above was not just a flag
    // that never moves.
    EXPECT_TRUE(http_fetch::transfer_loaded());
}

// The redirect from /health/ itself counts as a hop. By way of /r2/ the hops are r2, r3, r4, r5
// and r6, which makes five; by way of /r1/ there is one more, and the probe gives up although the
// page at the end is good.
TEST(HealthProbe, FollowsAtMostFiveRedirects) {
    FakeGameService service;
    // Builds a chain in which /r0/ to /r5/ each point to the next number, so the entry point
    // chosen for /health/ sets the number of hops.
    for (int i = 0; i < 6; ++i)
        service.script("GET", "/r" + std::to_string(i) + "/",
                       ScriptedReply::redirect(service.site_url() + "/r" + std::to_string(i + 1) + "/"));
    service.script("GET", "/r6/", ScriptedReply::json(200, {{"status", "ok"}}));
    // Five hops reach the page, six do not.
    service.script("GET", "/health/", ScriptedReply::redirect(service.site_url() + "/r2/"));
    EXPECT_TRUE(is_connected(service.site_url(), 2s));
    service.script("GET", "/health/", ScriptedReply::redirect(service.site_url() + "/r1/"));
    EXPECT_FALSE(is_connected(service.site_url(), 2s));
}

// A trickling reply keeps sending, so a limit on the silence between two bytes would not end it.
// The 300 ms must bound the whole probe.
TEST(HealthProbe, StallAndTrickleEndAtTheirLimits) {
    FakeGameService service;
    for (const ScriptedReply& reply : {ScriptedReply::stall(), ScriptedReply::trickle()}) {
        service.script("GET", "/health/", reply);
        const auto t0 = std::chrono::steady_clock::now();
        // The time bound checked below is loose on purpose: a busy machine may overrun 300 ms by a
        // lot, yet 60 s is still half of the shorter served reply.
        EXPECT_FALSE(is_connected(service.site_url(), 300ms));
        // The served reply would last two minutes (stall) or for ever (trickle).
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s);
    }
}

// The stop is requested before the probe begins, so the test needs neither a second thread nor a
// guess at timing.
TEST(HealthProbe, StopEndsItEarly) {
    FakeGameService service;
    service.script("GET", "/health/", ScriptedReply::stall());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(is_connected(service.site_url(), 60s, stop.get_token()));
}

TEST(VersionCheck, NoticeByVersionsAndLanguage) {
    struct Case {
        const char* server;
        const char* app;
        bool chinese;
        const char* notice;  // empty: up to date
    };
    const Case cases[] = {
        {"1.1", "1.1", false, ""},
        {"1.1.0", "1.1", false, "Current version 1.1. A new version 1.1.0 is available, download at the website."},
        {"1.0", "1.1", false, "Current version 1.1. A new version 1.0 is available, download at the website."},
        {"1.1.0.7", "1.1.0", false, ""},
        {"1.2", "1.1", true, "当前版本1.1，有新版本 1.2 可用，请访问网站下载。"},
    };
    for (const Case& c : cases) {
        ServiceConnections out;
        // A marker text: when the app is up to date the former message must stay as it was, not be
        // cleared.
        out.set_app_version_msg("earlier");
        tessaro_test::LogCapture log;
        version_message(c.server, c.app, c.chinese, out);
        EXPECT_EQ(out.app_version_msg(), *c.notice ? c.notice : "earlier") << c.server << " vs " << c.app;
        // One INFO line is expected in either case, holding the notice itself or the up-to-date
        // text. The capture is made anew for each row, so no line of an earlier row is counted.
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("INFO | tessaro | ") +
                                                        (*c.notice ? c.notice : "App is up to date.")});
    }
}

TEST(VersionCheck, FetchedTextAndItsFailures) {
    FakeGameService service;
    const std::string url = service.site_url() + "/version/";
    service.script("GET", "/version/", ScriptedReply::text(200, "1.2\n"));
    const auto v = fetch_server_version(url);
    // Must be an ASSERT, as the loop below dereferences v, which is undefined for an empty
    // optional. It also shows that the newline of the reply is trimmed; otherwise it would break
    // the notice in two.
    ASSERT_EQ(v, "1.2");
    for (bool chinese : {false, true}) {
        ServiceConnections out;
        version_message(*v, "1.1", chinese, out);
        EXPECT_EQ(out.app_version_msg(),
                  chinese ? "当前版本1.1，有新版本 1.2 可用，请访问网站下载。"
                          : "Current version 1.1. A new version 1.2 is available, download at the website.");
    }
    // Blank text is a present but empty result, kept apart from nullopt, which stands for a failed
    // fetch.
    service.script("GET", "/version/", ScriptedReply::text(200, " \n\t "));
    EXPECT_EQ(fetch_server_version(url), "");  // the caller then skips the notice
    // A 203 at the end of a redirect is accepted as well as a 200.
    service.script("GET", "/version-new/", ScriptedReply::text(203, "1.3"));
    service.script("GET", "/version/", ScriptedReply::redirect(service.site_url() + "/version-new/"));
    EXPECT_EQ(fetch_server_version(url), "1.3");

    // The 404 fails although its body looks like a version. The byte ff cannot occur in UTF-8, and
    // c0 ae is an overlong form of the full stop, which a strict decoder must refuse. The last
    // body has 100u << 10 = 102400 bytes.
    const std::vector<ScriptedReply> failures = {ScriptedReply::text(404, "1.1"), ScriptedReply::text(200, "1.\xff"),
                                                 ScriptedReply::text(200, "\xc0\xae"), ScriptedReply::huge(100u << 10)};
    for (const ScriptedReply& reply : failures) {
        service.script("GET", "/version/", reply);
        tessaro_test::LogCapture log;
        EXPECT_EQ(fetch_server_version(url), std::nullopt);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING | tessaro | Version check failed."});
    }
    service.script("GET", "/version/", ScriptedReply::trickle());
    EXPECT_EQ(fetch_server_version(url, {}, 300ms), std::nullopt);
}

// On Android and iOS the device's own answer decides, even against a Chinese environment.
// Otherwise one Chinese source among the variables and the system locale is enough for CHN.
TEST(FirstRunLanguage, BySourcesInTheirOrder) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        std::string platform;
        std::string system_locale;
        Env env;
        std::string expected;
        // Rows that name no device source leave both functions empty, so most of the table can
        // stop after the expected value.
        std::function<std::string()> android{};
        std::function<std::optional<std::vector<std::string>>()> ios{};
    };
    // A source that throws must count as giving no answer: the row that uses it goes on to
    // LANG=zh_CN and ends at CHN.
    const auto throws = []() -> std::string { throw std::runtime_error("no JVM"); };
    // LC_ALL=en_US with LANG=zh_CN gives CHN, unlike the usual locale rule in which LC_ALL
    // overrides LANG. On iOS only the first entry counts, so en-GB before zh-Hans gives ENG, and a
    // missing list gives ENG too, even with a zh_CN system locale. Upper case ZH matches as well.
    const std::vector<Case> cases = {
        {"English locale, LANG Chinese", "linux", "en_US", {{"LANG", "zh_CN.UTF-8"}}, "CHN"},
        {"LC_ALL Chinese, LANG English", "linux", "en_US", {{"LC_ALL", "ZH_tw"}, {"LANG", "en_GB.UTF-8"}}, "CHN"},
        {"LC_ALL English does not hide LANG", "linux", "C", {{"LC_ALL", "en_US"}, {"LANG", "zh_CN"}}, "CHN"},
        {"Chinese system locale", "linux", "zh_CN", {}, "CHN"},
        {"nothing Chinese", "linux", "en_US", {{"LC_ALL", ""}, {"LANG", "de_DE"}}, "ENG"},
        {"Android English beats the environment", "android", "zh_CN", {{"LANG", "zh_CN"}}, "ENG",
         [] { return std::string("en"); }},
        {"Android Chinese", "android", "en_US", {}, "CHN", [] { return std::string("ZH"); }},
        {"Android failing goes on", "android", "en_US", {{"LANG", "zh_CN"}}, "CHN", throws},
        {"iOS first entry", "ios", "en_US", {{"LANG", "zh_CN"}}, "ENG", {},
         [] { return std::optional<std::vector<std::string>>({"en-GB", "zh-Hans"}); }},
        {"iOS Chinese", "ios", "en_US", {}, "CHN", {},
         [] { return std::optional<std::vector<std::string>>({"zh-Hans-CN"}); }},
        {"iOS without the key", "ios", "zh_CN", {}, "ENG", {},
         [] { return std::optional<std::vector<std::string>>(); }},
    };
    for (const Case& c : cases) {
        LanguageSources s;
        s.platform = c.platform;
        s.system_locale = [locale = c.system_locale] { return locale; };
        s.getenv = [env = c.env](const std::string& name) -> std::optional<std::string> {
            const auto it = env.find(name);
            // An unset variable is nullopt, while the row with LC_ALL="" returns an empty string;
            // the detection has to get past both.
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
        s.android_locale_language = c.android;
        s.ios_apple_languages = c.ios;
        EXPECT_EQ(detect_default_language(s), c.expected) << c.what;
    }
}

// The tests change the environment of the whole process, so the fixture puts both variables back
// for whatever runs next.
class CaBundle : public ::testing::Test {
protected:
    void SetUp() override {
        // Only variables that are set get an entry; one set to an empty string is saved too, as
        // getenv then returns a non-null pointer.
        for (const char* n : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE"})
            if (const char* v = std::getenv(n)) saved[n] = v;
    }
    void TearDown() override {
        for (const char* n : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE"}) {
            // A variable without an entry is removed, not set to "", because the code under test
            // treats an empty value as set.
            if (saved.count(n)) setenv(n, saved[n].c_str(), 1);
            else unsetenv(n);
        }
    }
    std::map<std::string, std::string> saved;
};

TEST_F(CaBundle, EachVariableIsSetOnlyWhenUnset) {
    // Without a system bundle the comparisons below would have nothing to compare with, so the
    // test stops here.
    ASSERT_FALSE(system_ca_bundle().empty());
    // An empty value counts as set and must survive, while the unset variable beside it is filled
    // in.
    setenv("SSL_CERT_FILE", "", 1);
    unsetenv("REQUESTS_CA_BUNDLE");
    ensure_ca_bundle();
    EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "");
    // Guards the next line: building a std::string from a null pointer is undefined.
    ASSERT_NE(std::getenv("REQUESTS_CA_BUNDLE"), nullptr);
    EXPECT_EQ(std::string(std::getenv("REQUESTS_CA_BUNDLE")), system_ca_bundle());
    EXPECT_EQ(announced_ca_bundle(), system_ca_bundle());

    setenv("SSL_CERT_FILE", "/etc/my.pem", 1);
    setenv("REQUESTS_CA_BUNDLE", "/etc/other.pem", 1);
    ensure_ca_bundle();
    EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), "/etc/my.pem");
    EXPECT_STREQ(std::getenv("REQUESTS_CA_BUNDLE"), "/etc/other.pem");
    // With two different paths set, the announced one is that of REQUESTS_CA_BUNDLE.
    EXPECT_EQ(announced_ca_bundle(), "/etc/other.pem");
}

TEST(DeepLinkHooks, CallTheSeamWhenFilled) {
    DeepLinkSeam seam;
    // Calling an empty std::function throws, so the hooks have to look before they call.
    android_deep_link_hook(seam, "tessaro://auth?x=1");  // empty seam: nothing
    ios_pending_link_hook(seam, 0.5);
    std::vector<std::string> calls;
    seam.on_deep_link_url = [&](const std::string& p, const std::string& u) { calls.push_back(p + " " + u); };
    seam.ios_consume_pending_deeplink = [&](const std::string& p) { calls.push_back("consume " + p); };
    android_deep_link_hook(seam, "tessaro://auth?x=1");
    ios_pending_link_hook(seam, 0.5);
    // Each hook adds its own platform name to the call. Two entries also show that the first pair
    // of calls, on the empty seam, left no trace.
    EXPECT_EQ(calls, (std::vector<std::string>{"android tessaro://auth?x=1", "consume ios"}));
}

}  // namespace service_checks_test
