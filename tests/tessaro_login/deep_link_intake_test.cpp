// The deep-link intake on the manual clock: the entry with its repeat rule
// and the completions 0.1 s later, the iOS store and file drop, the Android
// receiver with its allow-lists, the set-up and the resume paths.
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/android_deep_link.h"
#include "tessaro/signin/login_actions_workers.h"
#include "tessaro/signin/mobile_signin.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"
#include "widget_kit/gui_dispatcher.h"

using namespace tessaro::signin;
using nlohmann::ordered_json;

namespace deep_link_intake_test {

// Its dot-separated parts in reverse order give the URL scheme below:
// "123-abc.apps.googleusercontent.com" becomes "com.googleusercontent.apps.123-abc". Change the
// two together, or the redirects built here no longer belong to the client id the sign-in was
// started with.
constexpr const char* kIntakeClientId = "123-abc.apps.googleusercontent.com";
constexpr const char* kIntakeScheme = "com.googleusercontent.apps.123-abc";

// Stands in for the sign-in table. Shown texts are kept in order under a mutex, and messages()
// hands back a copy, so a test can compare the list after the lock is released.
class IntakeTable final : public SignInTable {
public:
    QWidget* window() const override { return nullptr; }
    void show_message(const QString& text) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(text.toStdString());
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// The sign-ins of one platform against the fake service; the table and the
// completion record.
struct IntakeRig {
    tessaro_test::FakeGameService service;
    std::shared_ptr<IntakeTable> table = std::make_shared<IntakeTable>();
    std::vector<std::string> opened;
    std::vector<std::string> steps;  // marks and completions, GUI thread
    std::shared_ptr<ScriptedAndroidActivity> activity = std::make_shared<ScriptedAndroidActivity>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<LocalUrlDrop> drop = std::make_shared<LocalUrlDrop>();
    std::shared_ptr<MobileSignIn> flows;
    // Last: its jobs end before the rest of the rig goes.
    SignInWorkers workers;

    // The callbacks below capture `this` and the workers are passed by address, so a rig must stay
    // where it was built. Android and iOS layers are both supplied whatever the platform, and the
    // platform string decides which of them the flows use.
    explicit IntakeRig(const std::string& platform) {
        SignInDeps deps;
        deps.workers = &workers;
        deps.api = std::make_shared<api_link::SecureAPIClient>(service.api_url(),
                                                               std::make_shared<tessaro_test::ScriptedTokenSource>());
        deps.table = table;
        deps.platform = platform;
        deps.install_id = "install-1";
        deps.site_base_url = service.site_url();
        deps.google_auth_endpoint = "https://accounts.example.test/o/oauth2/auth";
        deps.open_urls = [this](const std::string& url) { opened.push_back(url); };
        // Marks and successful logins share one list, so a test can check their order as well as
        // their presence.
        deps.mark_oauth = [this] { steps.push_back("oauth"); };
        deps.on_login_success = [this](const ordered_json& reply) { steps.push_back("signed in " + reply.value("access_token", "")); };
        MobileSignInLayers layers;
        layers.android = activity;
        layers.ios_defaults = defaults;
        layers.ios_drop = drop;
        flows = std::make_shared<MobileSignIn>(deps, layers, service.site_url() + "/account/apple/start/", true);
    }
    MobileOAuth& oauth() { return *flows->mobile_oauth(); }
    // Call only after a sign-in has been started: pending() is dereferenced without a check. A
    // pending record that lacks the field gives an empty string.
    std::string state() { return oauth().pending()->value("state", ""); }
    // Goes straight to the entry, past the Android receiver's allow-lists and the iOS store, so a
    // test can feed it URLs that those would hold back.
    void deliver(const std::string& url) { on_deep_link_url(flows->intake(), flows->platform(), url); }
};

// Pumps the GUI thread (the manual clock standing) until `done` or 60 s (a hang).
template <class Done>
bool pump_until(Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        widget_kit::run_due_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace deep_link_intake_test

using namespace deep_link_intake_test;

TEST(DeepLinkIntake, EntryDropsRepeatsAndCompletesLater) {
    // Declared before the rig, so the rig is both built and destroyed while the manual clock is in
    // force.
    game_clock::ScopedManual manual;
    IntakeRig rig("android");
    rig.service.script("POST", "/auth/google/callback/",
                       tessaro_test::ScriptedReply::json(200, {{"access_token", "AT-G"}, {"refresh_token", "RT-G"}}));
    rig.service.script("POST", "/auth/apple/mobile/",
                       tessaro_test::ScriptedReply::json(200, {{"access_token", "AT-A"}, {"refresh_token", "RT-A"}}));
    rig.oauth().start_google_login_mobile("android", kIntakeClientId);
    // Read once and reused in the URLs below. The later exchange succeeds with this same state, so
    // the redirect without a code must leave the flow pending.
    const std::string state = rig.state();
    const std::string google = std::string(kIntakeScheme) + ":/oauth2redirect?";

    // A redirect without code: its error shows 0.1 s later, not before.
    rig.deliver(google + "state=" + state);
    widget_kit::advance_clock(0.09);
    EXPECT_TRUE(rig.table->messages().empty());
    // 0.09 + 0.01 reaches the 0.1 s delay exactly. The check before this step proves the error is
    // not shown early.
    widget_kit::advance_clock(0.01);
    EXPECT_EQ(rig.table->messages(), (std::vector<std::string>{"missing_code_or_state"}));

    // The same URL again does nothing.
    rig.deliver(google + "state=" + state);
    // Five times the completion delay, so a second completion, had one been scheduled, would have
    // shown by now.
    widget_kit::advance_clock(0.5);
    EXPECT_EQ(rig.table->messages().size(), 1u);

    // Capital scheme, two codes, "+" as a blank: the first code, decoded, is exchanged.
    std::string capital = std::string(kIntakeScheme);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : capital) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "4%2F0A+b" decodes to "4/0A b": %2F gives the slash and "+" the blank. The second code must
    // be ignored, and the upper-case scheme must still be taken as the Google redirect.
    rig.deliver(capital + ":/oauth2redirect?code=4%2F0A+b&code=second&state=" + state);
    widget_kit::advance_clock(0.1);
    // The clock step only starts the completion. The exchange with the fake service then takes
    // real time, so the test pumps until both the mark and the login are recorded.
    ASSERT_TRUE(pump_until([&] { return rig.steps.size() >= 2; }));
    EXPECT_EQ(rig.table->messages().back(), "Login successful.");
    EXPECT_EQ(rig.steps, (std::vector<std::string>{"oauth", "signed in AT-G"}));
    const auto exchanges = rig.service.requests_to("/auth/google/callback/");
    ASSERT_EQ(exchanges.size(), 1u);
    const ordered_json sent = ordered_json::parse(exchanges[0].body);
    EXPECT_EQ(sent["code"], "4/0A b");

    // Silent ones: no flow pending, the path with a final "/", two slashes after "tessaro:".
    const std::size_t shown = rig.table->messages().size();
    // Each URL differs from the one before, so the repeat rule is not what silences them. In the
    // last one "appleauth" stands after two slashes, which makes it the authority and not the
    // path, so ticket T0 is never exchanged.
    for (const std::string& url : {google + "code=x&state=" + state, std::string(kIntakeScheme) + ":/oauth2redirect/?code=y",
                                   std::string("tessaro://appleauth?apple_login_ticket=T0")}) {
        rig.deliver(url);
        // Even a URL that leads to nothing is remembered as the last one seen, at once and without
        // waiting for the 0.1 s.
        EXPECT_EQ(rig.oauth().last_deeplink(), url);
    }
    widget_kit::advance_clock(0.5);
    EXPECT_EQ(rig.table->messages().size(), shown);
    EXPECT_EQ(rig.service.requests_to("/auth/apple/mobile/").size(), 0u);

    // An Apple ticket with an empty state: exchanged with the state null, platform "android".
    rig.deliver("tessaro:/appleauth?apple_login_ticket=T9&state=");
    widget_kit::advance_clock(0.1);
    // Two steps remain from the Google sign-in, so a count of four means that the Apple one has
    // added its own two.
    ASSERT_TRUE(pump_until([&] { return rig.steps.size() >= 4; }));
    const auto apple = rig.service.requests_to("/auth/apple/mobile/");
    ASSERT_EQ(apple.size(), 1u);
    // Compared as raw text, which also pins the order of the keys and the explicit null where the
    // URL had an empty state.
    EXPECT_EQ(apple[0].body,
              R"({"apple_login_ticket":"T9","state":null,"install_id":"install-1","platform":"android","language":"en"})");
    EXPECT_EQ(rig.steps.back(), "signed in AT-A");
}

TEST(DeepLinkIntake, IosStoreTakesOnlyGoogleRedirectsInOrder) {
    game_clock::ScopedManual manual;
    IntakeRig rig("ios");
    // Records what the intake had seen when the store was flushed.
    const std::string apple = "tessaro:/appleauth?apple_login_ticket=T1&state=s";
    // An Apple link is valid for the entry but not for this store: it is read, left in place and
    // not dispatched.
    rig.defaults->set(kPendingSignInUrlKey, apple);
    rig.flows->intake().ios_consume_pending_deeplink("ios");
    rig.flows->intake().ios_consume_pending_deeplink("ios");
    // The call log below holds two reads for three calls, which shows that the platform is checked
    // before the store is touched.
    rig.flows->intake().ios_consume_pending_deeplink("android");  // not iOS: not even read
    EXPECT_TRUE(rig.defaults->contains(kPendingSignInUrlKey));
    EXPECT_EQ(rig.defaults->calls(), (std::vector<std::string>{"read", "read"}));
    EXPECT_FALSE(rig.oauth().last_deeplink());

    rig.oauth().start_google_login_mobile("ios", kIntakeClientId);
    const std::string google = std::string(kIntakeScheme) + ":/oauth2redirect?error=access_denied&state=" + rig.state();
    // Stored as bytes this time, where the Apple link above was a string. The remove in the log
    // below shows that the byte form is recognised as a Google redirect too.
    rig.defaults->set(kPendingSignInUrlKey, ByteString{google});
    // Makes the flush throw. The order is read, remove, synchronize, dispatch, so a failed flush
    // reaches the caller and the URL is not passed on.
    rig.defaults->fail("synchronize");
    EXPECT_THROW(rig.flows->intake().ios_consume_pending_deeplink("ios"), std::runtime_error);
    EXPECT_FALSE(rig.oauth().last_deeplink()) << "nothing dispatched before the store was flushed";
    EXPECT_EQ(rig.defaults->calls(), (std::vector<std::string>{"read", "read", "read", "remove", "synchronize"}));

    // The same redirect by the file drop: dispatched, then a repeat.
    rig.flows->intake().ios_bind_deeplink_listener();
    // The failed attempt above never reached the entry, so the first drop counts as new and only
    // the second is a repeat.
    rig.drop->drop(ByteString{google});
    rig.drop->drop(ByteString{google});
    EXPECT_FALSE(rig.oauth().last_deeplink()) << "the drop reaches the intake on a later turn";
    // Runs what is already due without moving time. The entry sees the URL now, while its
    // completion still waits for the full 0.1 s.
    widget_kit::advance_clock(0.0);
    EXPECT_EQ(rig.oauth().last_deeplink(), google);
    widget_kit::advance_clock(0.1);
    // A single message for two drops: the second was recognised as a repeat and scheduled no
    // completion.
    EXPECT_EQ(rig.table->messages(), (std::vector<std::string>{"access_denied"}));
}

TEST(DeepLinkIntake, IosSetUpAndResume) {
    game_clock::ScopedManual manual;
    IntakeRig rig("ios");
    rig.flows->set_up();
    EXPECT_EQ(rig.drop->bindings(), 1u);
    // A second set-up must neither bind the drop again nor schedule another read of the store,
    // which is why the log further down holds exactly one "read".
    rig.flows->set_up();
    EXPECT_EQ(rig.drop->bindings(), 1u) << "the set-up runs once";
    widget_kit::advance_clock(0.49);
    EXPECT_TRUE(rig.defaults->calls().empty());
    // Completes the 0.5 s (0.49 + 0.01) after which the set-up reads the store for a URL left
    // there.
    widget_kit::advance_clock(0.01);
    EXPECT_EQ(rig.defaults->calls(), (std::vector<std::string>{"read"}));

    rig.flows->on_resume();  // no sign-in in progress: the store is left alone
    EXPECT_EQ(rig.defaults->calls().size(), 1u);
    rig.oauth().start_google_login_mobile("ios", kIntakeClientId);
    rig.defaults->set(kPendingSignInUrlKey, std::string(kIntakeScheme) + ":/oauth2redirect?code=c&state=" + rig.state());
    // The redirect is recognised and read, then its removal throws. Unlike a direct call to
    // ios_consume_pending_deeplink, on_resume catches the error and logs it.
    rig.defaults->fail("remove");
    tessaro_test::LogCapture log("root");
    rig.flows->on_resume();
    // The flag is cleared although the store failed, so a broken store does not leave the sign-in
    // marked as running.
    EXPECT_FALSE(rig.oauth().oauth_in_progress());
    bool logged = false;
    for (const auto& line : log.lines())
        logged = logged || line.find("iOS on_resume deep link fallback error: user defaults remove failed") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(AndroidReceiver, AllowLists) {
    // One case for the receiver's filter. An empty set sets no limit of its kind, so a row with
    // hosts alone accepts every scheme.
    struct Row {
        const char* name;
        std::set<std::string> schemes;
        std::set<std::string> hosts;
        const char* url;
        bool passes;
    };
    const std::set<std::string> configured = {"tessaro", kIntakeScheme};
    // The URL's scheme is lowered before the lookup but the list entries are not. "TESSARO:"
    // therefore matches the entry "tessaro", while the entry "Tessaro" cannot match even its own
    // spelling. Hosts are compared with the whole authority, so "host.example:8" is not
    // "host.example".
    const std::vector<Row> rows = {
        {"tessaro redirect", configured, {}, "tessaro:/appleauth?apple_login_ticket=T", true},
        {"capital scheme", configured, {}, "TESSARO:/appleauth", true},
        {"google redirect", configured, {}, "com.googleusercontent.apps.123-abc:/oauth2redirect?code=c", true},
        {"web address", configured, {}, "https://site.example/", false},
        {"capital entry never matches", {"Tessaro"}, {}, "Tessaro:/appleauth", false},
        {"host list: scheme not tested", {}, {"host.example"}, "ftp://host.example/x", true},
        {"host list: no // means no authority", {}, {"host.example"}, "tessaro:/host.example", false},
        {"host list: other host", {}, {"host.example"}, "tessaro://other.example/x", false},
        {"host list: port is part of it", {}, {"host.example"}, "https://host.example:8/x", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Neither a callback nor an activity is given: passes_allowlist works on the two sets
        // alone and needs no bind.
        auto receiver = AndroidDeepLinkIntent::create({{}, row.schemes, row.hosts, false, {}, "android"});
        EXPECT_EQ(receiver->passes_allowlist(row.url), row.passes);
    }
}

TEST(AndroidReceiver, BindReadsTheLaunchIntentOnceAndDeliversLater) {
    game_clock::ScopedManual manual;
    tessaro_test::LogCapture log("root");
    auto activity = std::make_shared<ScriptedAndroidActivity>();
    // The ticket is named SECRET so that the log check below can show that the query is cut off
    // before a URL is logged.
    activity->set_current(ScriptedAndroidActivity::make_intent("tessaro:/appleauth?apple_login_ticket=SECRET"));
    std::vector<std::string> urls;
    std::vector<std::thread::id> threads;
    auto on_url = [&](const std::string& url) {
        urls.push_back(url);
        threads.push_back(std::this_thread::get_id());
    };

    // Not Android: nothing is registered.
    auto elsewhere = AndroidDeepLinkIntent::create({on_url, {"tessaro"}, {}, true, activity, "ios"});
    elsewhere->bind();
    EXPECT_FALSE(elsewhere->bound());
    EXPECT_TRUE(activity->calls().empty());

    auto receiver = AndroidDeepLinkIntent::create({on_url, {"tessaro"}, {}, true, activity, "android"});
    receiver->bind();
    EXPECT_TRUE(receiver->bound());
    EXPECT_TRUE(urls.empty()) << "never from inside bind";
    // The launch URL was queued by bind and is delivered on this turn, with no time passing.
    widget_kit::advance_clock(0.0);
    EXPECT_EQ(urls, (std::vector<std::string>{"tessaro:/appleauth?apple_login_ticket=SECRET"}));
    receiver->bind();
    // Still the calls of the first bind alone, so the second touched nothing on the activity. The
    // listener is registered before the launch intent is read.
    EXPECT_EQ(activity->calls(), (std::vector<std::string>{"attach", "addNewIntentListener", "getIntent", "getData"}));
    EXPECT_EQ(activity->listeners(), 1u);

    // New intents from another thread reach on_url on the GUI thread, a turn later.
    std::thread platform([&] {
        activity->fire_new_intent(ScriptedAndroidActivity::make_intent("tessaro:/appleauth?apple_login_ticket=T2"));
        activity->fire_new_intent(ScriptedAndroidActivity::make_intent("https://site.example/x?y"));
        activity->fire_new_intent(ScriptedAndroidActivity::make_intent(std::nullopt));
        activity->fire_new_intent(ScriptedAndroidActivity::make_intent(""));
        auto broken = ScriptedAndroidActivity::make_intent("tessaro:/x");
        broken->throws = true;
        activity->fire_new_intent(broken);
    });
    platform.join();
    // The other thread has finished, yet nothing new has arrived: it may only queue the URL, and
    // the GUI thread's next turn delivers it.
    EXPECT_EQ(urls.size(), 1u);
    widget_kit::advance_clock(0.0);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[1], "tessaro:/appleauth?apple_login_ticket=T2");
    // This thread advances the clock and so runs the queued callbacks. A differing id would mean
    // on_url was called directly from the platform's thread.
    for (const auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());

    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        if (line.find("[AndroidDeepLinkIntent]") != std::string::npos) lines.push_back(line.substr(line.find("[Android")));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[AndroidDeepLinkIntent] Not android; bind() no-op.",
                         "[AndroidDeepLinkIntent] Dispatch URL: tessaro:/appleauth",
                         "[AndroidDeepLinkIntent] Bound successfully.",
                         "[AndroidDeepLinkIntent] Already bound; skipping.",
                         "[AndroidDeepLinkIntent] Dispatch URL: tessaro:/appleauth",
                         "[AndroidDeepLinkIntent] URL rejected by allowlist: https://site.example/x",
                         "[AndroidDeepLinkIntent] Failed to extract URL: intent data unreadable",
                     }));

    // A missing bridge fails the bind, which stays unbound.
    auto missing = AndroidDeepLinkIntent::create(
        {on_url, {}, {}, false, std::make_shared<ScriptedAndroidActivity>(true), "android"});
    EXPECT_THROW(missing->bind(), std::runtime_error);
    EXPECT_FALSE(missing->bound());
}

TEST(AndroidReceiver, SetUpBindsWithTheClientIdAndResumeTakesTheRedirect) {
    game_clock::ScopedManual manual;
    IntakeRig rig("android");
    rig.service.script("GET", "/auth/gclientid/android/",
                       tessaro_test::ScriptedReply::json(200, {{"google_client_id", kIntakeClientId}}));
    rig.flows->set_up();
    // The receiver exists only after the client id has come back from the service, because its
    // scheme list depends on that id. Hence the null check before bound().
    ASSERT_TRUE(pump_until([&] { return rig.flows->dl_intent() && rig.flows->dl_intent()->bound(); }));
    EXPECT_TRUE(rig.flows->dl_intent()->passes_allowlist(std::string(kIntakeScheme) + ":/oauth2redirect"));
    EXPECT_TRUE(rig.flows->dl_intent()->passes_allowlist("tessaro:/appleauth"));
    // Only the scheme made from the fetched client id is admitted, not every scheme with the same
    // Google prefix.
    EXPECT_FALSE(rig.flows->dl_intent()->passes_allowlist("com.googleusercontent.apps.999:/oauth2redirect"));

    // Resume while a sign-in runs: an intent that is no Google redirect leaves the flag.
    rig.oauth().start_google_login_mobile("android", kIntakeClientId);
    const std::string redirect = std::string(kIntakeScheme) + ":/oauth2redirect?error=denied&state=" + rig.state();
    auto other = ScriptedAndroidActivity::make_intent("tessaro:/appleauth?apple_login_ticket=T");
    rig.activity->set_current(other);
    rig.flows->on_resume();
    EXPECT_TRUE(rig.oauth().oauth_in_progress());
    // An intent that is not taken keeps its data, so resuming does not swallow an Apple link.
    EXPECT_EQ(other->data, "tessaro:/appleauth?apple_login_ticket=T");

    auto google = ScriptedAndroidActivity::make_intent(redirect);
    rig.activity->set_current(google);
    // Earlier steps have already logged calls on this activity. Remembering the count lets the
    // check below look at this resume alone.
    const std::size_t before = rig.activity->calls().size();
    rig.flows->on_resume();
    EXPECT_FALSE(rig.oauth().oauth_in_progress());
    EXPECT_FALSE(google->data) << "the intent's data is cleared";
    const auto calls = rig.activity->calls();
    // The data is cleared and the emptied intent put back as the current one, so a later resume
    // does not find the same redirect again.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
              (std::vector<std::string>{"getIntent", "getData", "setData(null)", "setIntent"}));
    EXPECT_FALSE(rig.oauth().last_deeplink()) << "the entry runs on a later turn";
    widget_kit::advance_clock(0.0);
    EXPECT_EQ(rig.oauth().last_deeplink(), redirect);
    widget_kit::advance_clock(0.1);
    EXPECT_EQ(rig.table->messages(), (std::vector<std::string>{"denied"}));

    // The same redirect by a new intent afterwards is a repeat.
    rig.activity->fire_new_intent(ScriptedAndroidActivity::make_intent(redirect));
    // Long enough for both the queued turn and the 0.1 s completion, so a second "denied" would
    // have shown.
    widget_kit::advance_clock(0.2);
    EXPECT_EQ(rig.table->messages().size(), 1u);
}

TEST(AndroidReceiver, GoogleButtonOnAPhoneOpensTheBrowser) {
    IntakeRig rig("android");
    SignInDeps deps;
    // Fills the start callbacks into an otherwise empty SignInDeps, the form in which the buttons
    // would call them.
    rig.flows->connect(deps);
    ASSERT_TRUE(deps.start_google_login && deps.start_apple_login);
    deps.start_google_login("android", kIntakeClientId, {});
    ASSERT_EQ(rig.opened.size(), 1u);
    // rfind with position 0 can only match at the start, which makes this a prefix test. The rest
    // of the address is left open because it holds values made anew for each sign-in.
    EXPECT_EQ(rig.opened[0].rfind("https://accounts.example.test/o/oauth2/auth?client_id=", 0), 0u);
    deps.start_apple_login("android", {});
    ASSERT_EQ(rig.opened.size(), 2u);
    EXPECT_EQ(rig.opened[1].rfind(rig.service.site_url() + "/account/apple/start/?platform=android&mobile_state=", 0), 0u);
    // There is one pending slot: starting the Apple sign-in has replaced the Google one that was
    // still open.
    EXPECT_EQ(rig.oauth().pending()->value("provider", ""), "apple");
}
