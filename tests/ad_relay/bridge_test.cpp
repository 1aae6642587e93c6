/*
 * Drives the static TessaroAdMobBridge against a ScriptedHost that plays the native side and
 * records the calls reaching it. A typical test loads a platform, starts the consent flow, scripts
 * the consent answers and lets game ticks run until the bridge's polls have seen them, then checks
 * the record for order, arguments and thread. The bridge's state is shared by the whole process,
 * so a test loads a platform before relying on it. The last tests add worker threads that preload
 * while the queue is being delivered.
 */
#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ad_relay/ad_relay.h"
#include "game_clock/game_clock.h"
#include "scripted_native.h"

using ad_relay::BindError;
using ad_relay::TessaroAdMobBridge;
using ad_relay::Value;
using namespace ad_test;

namespace {

using Bridge = TessaroAdMobBridge;

// The host is new for each test while the bridge is static, so load() has to bind the bridge to
// this host first. gui is the thread running the test body, on which the polls are expected to
// run.
class BridgeTest : public ::testing::Test {
protected:
    // 0.25 s of game time is 2.5 ms.
    game_clock::ScopedSpeed fast{100};
    ScriptedHost host;
    std::thread::id gui = std::this_thread::get_id();

    void load(const std::string& platform) { Bridge::load(platform, &host); }

    // Starts the consent flow on a phone and lets the Android request run.
    void start_flow(std::function<void(bool)> on_ready = {}, std::string hash = {}) {
        // debug_eea is fixed to true here; a test that needs other settings calls
        // Bridge::initialize itself.
        Bridge::initialize({.on_ready = std::move(on_ready), .debug_eea = true, .test_device_hash = std::move(hash)});
        // On iOS the request has already been made on the calling thread, so there is nothing to
        // drain.
        host.runner->drain();
    }
    // Ends it with `allowed` and waits for the consent poll to see the end.
    void end_flow(bool allowed) {
        // The answer is set before completion, because the bridge acts on it once a poll sees the
        // flow completed.
        host.consent->can_request.set(allowed);
        host.consent->completed.set(true);
        // A failed ASSERT in a helper leaves only the helper; the calling test records the failure
        // and goes on.
        ASSERT_TRUE(spin_until([] { return Bridge::isUMPCompleted(); }));
    }
    // Waits for the ready poll's delivery (at most one more tick).
    void settle() { ASSERT_TRUE(spin_until([] { return !Bridge::wait_polling(); })); }
};

// Runs each test body for both phone platforms, with the platform already loaded in SetUp.
// Differences between the two are expressed through android() and expected_activity().
class PhoneBridgeTest : public BridgeTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { load(GetParam()); }
    bool android() const { return std::string(GetParam()) == "android"; }
    // Native calls carry the activity on Android and a null one on iOS.
    ad_relay::Activity expected_activity() const { return android() ? host.activity_handle() : nullptr; }
};

}  // namespace

// Each row removes one thing the platform needs, or nothing, and says whether loading should
// succeed. A failed load has to leave the previous bridge fully in place.
TEST_F(BridgeTest, LoadingBindsPerPlatformAndAMissingClassLeavesNoPartialBridge) {
    struct Case {
        const char* platform;
        std::vector<std::string> missing;
        bool no_runner, no_activity;
        bool loads;
    };
    const Case cases[] = {
        {"android", {}, false, false, true},
        {"ios", {}, true, true, true},  // iOS asks for neither
        {"android", {"TessaroUMP"}, false, false, false},
        {"android", {"TessaroAdMob"}, false, false, false},
        {"android", {}, true, false, false},
        {"android", {}, false, true, false},
        {"ios", {"TessaroUMP"}, false, false, false},
        {"ios", {"TessaroAdMobIOS"}, false, false, false},
        {"Android", {}, false, false, true},  // not a phone name: nothing bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.missing.empty() ? "" : " without " + c.missing[0]));
        // Returns to the desktop bridge before each row, so that after a failed load the desktop
        // answers prove which bridge is still active.
        Bridge::load("linux");
        ScriptedHost h;
        h.missing = c.missing;
        h.no_runner = c.no_runner;
        h.no_activity = c.no_activity;
        if (!c.loads) {
            EXPECT_THROW(Bridge::load(c.platform, &h), BindError);
            // Still the bridge of the last load: desktop answers, no native reached.
            EXPECT_TRUE(Bridge::canRequestAds());
            // With a phone bridge half bound, either of these calls could reach h; the empty
            // record shows that neither did.
            Bridge::preloadInterstitial("unit");
            Bridge::initialize();
            EXPECT_EQ(h.rec.size(), 0u);
            continue;
        }
        Bridge::load(c.platform, &h);
        EXPECT_FALSE(Bridge::isInitialized());
        EXPECT_FALSE(Bridge::isUMPCompleted());
        EXPECT_EQ(Bridge::waiting_callbacks(), 0u);
        EXPECT_FALSE(Bridge::wait_polling());
        const std::string p = c.platform;
        // The exact list also fixes the order of the lookups and shows that iOS asks for no runner
        // or activity.
        if (p == "android")
            EXPECT_EQ(h.lookups, (std::vector<std::string>{"runner", "activity", "TessaroAdMob", "TessaroUMP"}));
        else if (p == "ios")
            EXPECT_EQ(h.lookups, (std::vector<std::string>{"TessaroAdMobIOS", "TessaroUMP"}));
        else
            EXPECT_TRUE(h.lookups.empty());
        EXPECT_EQ(h.rec.size(), 0u);
    }
    // A phone platform needs a host, whereas the desktop loads above pass none.
    EXPECT_THROW(Bridge::load("ios", nullptr), BindError);
}

TEST_F(BridgeTest, OnTheDesktopEveryAnswerIsFixedAndNoNativeIsReached) {
    load("linux");
    bool ready_seen = false;
    std::optional<bool> outcome;
    Bridge::initialize({.on_ready = [&](bool ok) { outcome = ok; }});
    // Read straight after initialize, with no tick run in between, so a callback that came later
    // would fail the check.
    ready_seen = outcome.has_value();
    EXPECT_TRUE(ready_seen) << "on_ready runs before initialize returns";
    EXPECT_EQ(outcome, true);
    EXPECT_TRUE(Bridge::isInitialized());
    EXPECT_TRUE(Bridge::isUMPCompleted());
    EXPECT_TRUE(Bridge::canRequestAds());
    EXPECT_FALSE(Bridge::isPrivacyOptionsRequired());
    EXPECT_FALSE(Bridge::showPrivacyOptionsForm());
    EXPECT_FALSE(Bridge::isInterstitialReady());
    EXPECT_FALSE(Bridge::isInterstitialShowing());
    EXPECT_FALSE(Bridge::isRewardedReady());
    EXPECT_FALSE(Bridge::isRewardedShowing());
    EXPECT_FALSE(Bridge::wasRewardEarned());
    EXPECT_FALSE(Bridge::isAnyAdShowing());
    EXPECT_EQ(Bridge::getRewardAmount(), 0);
    EXPECT_EQ(Bridge::getRewardType(), "");
    Bridge::showInterstitial();
    Bridge::showRewarded();
    Bridge::clearInterstitial();
    Bridge::clearRewarded();
    Bridge::resetRewardState();
    Bridge::clearAll();
    Bridge::preloadInterstitial("unit");
    Bridge::preloadRewarded("unit");
    // A waiter on the settled state is served at once on the caller's thread.
    std::thread::id served_on;
    std::thread worker([&] { Bridge::wait_until_ready([&](bool) { served_on = std::this_thread::get_id(); }); });
    // The id is taken before join(), because a joined std::thread reports an empty id.
    const std::thread::id worker_id = worker.get_id();
    worker.join();
    EXPECT_EQ(served_on, worker_id);
    EXPECT_FALSE(Bridge::wait_polling());
    // Reset unsettles the desktop too, and the next initialize settles it again without any
    // polling.
    Bridge::resetUMPForTesting();
    EXPECT_FALSE(Bridge::isInitialized());
    EXPECT_FALSE(Bridge::isUMPCompleted());
    // The start-up's request: the consent settings go nowhere here.
    Bridge::initialize({.debug_eea = true, .test_device_hash = std::string("device")});
    EXPECT_TRUE(Bridge::isUMPCompleted());
    EXPECT_TRUE(host.lookups.empty());
    EXPECT_EQ(host.rec.size(), 0u);
    EXPECT_EQ(host.runner->pending(), 0u);
}

TEST_F(BridgeTest, WithoutConsentTheSdkStartsAtOnceOnAPhone) {
    load("android");
    std::optional<bool> outcome;
    Bridge::initialize({.on_ready = [&](bool ok) { outcome = ok; }, .use_ump = false});
    // No runner is drained and no tick is run before this check: with use_ump off, the callback
    // and the SDK start both happen inside initialize.
    EXPECT_EQ(outcome, true);
    EXPECT_EQ(host.rec.count("requestConsent"), 0u);
    ASSERT_EQ(host.rec.count("initialize"), 1u);
    EXPECT_EQ(host.rec.calls("initialize")[0].activity, host.activity_handle());
    EXPECT_TRUE(Bridge::isInitialized());
}

TEST_P(PhoneBridgeTest, TheConsentFlowEndsEitherWayAndOnReadyRunsOnce) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        // Loading again gives the second round a fresh bridge state, since the first round left it
        // settled.
        load(GetParam());
        host.rec.clear();
        // The host is shared by both rounds, so its completion flag from the first must be taken
        // back, or the second flow would look finished from the start.
        host.consent->completed.set(false);
        std::vector<std::pair<bool, std::thread::id>> ready;
        Bridge::initialize({.on_ready = [&](bool ok) { ready.emplace_back(ok, std::this_thread::get_id()); },
                            .debug_eea = true});
        EXPECT_FALSE(Bridge::isUMPCompleted());
        // Android hands the request to its UI thread; iOS asks on the caller's.
        EXPECT_EQ(host.runner->pending(), android() ? 1u : 0u);
        // drain() returns the id of the thread that ran the queued work, which the Android request
        // is compared with below.
        const std::thread::id ui = host.runner->drain();
        const auto requests = host.rec.calls("requestConsent");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].activity, expected_activity());
        EXPECT_EQ(requests[0].args[0], true);
        // No hash was given, and the platforms pass that on differently: an empty string on
        // Android, null on iOS.
        EXPECT_EQ(requests[0].args[1], android() ? Value("") : Value(nullptr)) << "the empty hash";
        EXPECT_EQ(requests[0].thread, android() ? ui : gui);

        // The poll asks every 0.25 s, without a limit, until the flow ends.
        ASSERT_TRUE(spin_until([&] { return host.rec.count("isCompleted") >= 5; }));
        // Five polls have gone by without an end to the flow, and on_ready still has not been
        // called.
        EXPECT_TRUE(ready.empty());
        Bridge::preloadInterstitial("before-1");
        Bridge::preloadInterstitial("before-2");
        // Preloads made before consent are held in the bridge, so the native side has seen none
        // yet.
        EXPECT_EQ(host.rec.count("preloadInterstitial"), 0u);

        end_flow(allowed);
        ASSERT_EQ(ready.size(), 1u);
        EXPECT_EQ(ready[0].first, allowed);
        EXPECT_EQ(ready[0].second, gui);
        for (const Call& c : host.rec.calls())
            if (c.op == "isCompleted" || c.op == "canRequestAds") {
                // Both questions of the consent poll must be asked on the GUI thread, even where
                // the request itself ran on the UI thread.
                EXPECT_EQ(c.thread, gui);
            }
        EXPECT_EQ(Bridge::isInitialized(), allowed);
        EXPECT_EQ(host.rec.count("initialize"), allowed ? 1u : 0u);
        if (allowed) {
            EXPECT_EQ(host.rec.calls("initialize")[0].activity, expected_activity());
        }

        // The queue has to be delivered before the next preload; otherwise that one could join the
        // queue instead of running directly.
        settle();
        Bridge::preloadInterstitial("after");
        const auto preloads = host.rec.calls("preloadInterstitial");
        if (allowed) {
            // Three are expected: the two held back, in the order they were made, then the direct
            // one.
            ASSERT_EQ(preloads.size(), 3u);
            EXPECT_EQ(preloads[0].args[0], "before-1");
            EXPECT_EQ(preloads[1].args[0], "before-2");
            EXPECT_EQ(preloads[0].thread, gui);
            EXPECT_EQ(preloads[1].thread, gui);
            EXPECT_EQ(preloads[2].args[0], "after");
            EXPECT_EQ(preloads[0].activity, expected_activity());
        } else {
            EXPECT_TRUE(preloads.empty()) << "nothing is loaded after a refusal";
        }
        // At one poll per 0.25 s, 3.0 s makes twelve. A callback or preload delivered a second
        // time would show up in the counts below.
        run_ticks_for(3.0);  // twelve more polls
        EXPECT_EQ(ready.size(), 1u);
        EXPECT_EQ(host.rec.calls("preloadInterstitial").size(), preloads.size());
    }
}

TEST_P(PhoneBridgeTest, ASecondInitializeReplacesTheFirstCallbackAndTheSdkStartsOnce) {
    int first = 0, second = 0;
    start_flow([&](bool) { ++first; });
    start_flow([&](bool) { ++second; }, "hash-1");
    // Both initialize calls send a native request; index 1 is the second, which carries the hash.
    EXPECT_EQ(host.rec.calls("requestConsent")[1].args[1], "hash-1");
    host.consent->can_request.set(true);
    host.consent->completed.set(true);
    // Both consent polls end; only the second callback runs, once.
    ASSERT_TRUE(spin_until([&] { return host.rec.count("canRequestAds") >= 2; }));
    // Eight more ticks give a late first callback or a repeated second one the time to appear.
    run_ticks_for(2.0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(host.rec.count("initialize"), 1u);
}

TEST_P(PhoneBridgeTest, WaitersAreServedInOrderAndOneThatThrowsStopsNoOther) {
    start_flow();
    std::vector<std::string> got;
    Bridge::wait_until_ready([&](bool ok) { got.push_back(std::string("a") + (ok ? "+" : "-")); });
    Bridge::wait_until_ready([&](bool) {
        got.push_back("b");
        // The exception must stay inside the delivery, or the third waiter would not be served.
        throw std::runtime_error("waiter failed");
    });
    Bridge::wait_until_ready([&](bool ok) {
        got.push_back(std::string("c") + (ok ? "+" : "-"));
        // Queued behind the waiters still being delivered; the same delivery
        // serves it.
        Bridge::wait_until_ready([&](bool) { got.push_back("inner"); });
    });
    // Three, because the inner waiter is not registered until the third one runs.
    EXPECT_EQ(Bridge::waiting_callbacks(), 3u);
    EXPECT_TRUE(Bridge::wait_polling());
    // Four ticks pass while the flow is still open, and nobody may be served.
    run_ticks_for(1.0);
    EXPECT_TRUE(got.empty());
    end_flow(true);
    settle();
    // The inner waiter comes last: it joined the end of the queue during the delivery that serves
    // it.
    EXPECT_EQ(got, (std::vector<std::string>{"a+", "b", "c+", "inner"}));
    EXPECT_EQ(Bridge::waiting_callbacks(), 0u);
}

TEST_P(PhoneBridgeTest, ResetClearsTheConsentAndLaterActionsWaitForANewFlow) {
    start_flow();
    end_flow(true);
    // Cleared before the reset, so the single "initialize" expected at the end is the SDK start of
    // the second flow.
    host.rec.clear();
    Bridge::resetUMPForTesting();
    EXPECT_FALSE(Bridge::isUMPCompleted());
    EXPECT_FALSE(Bridge::isInitialized());
    if (android()) {
        // Android passes the reset to its UI thread, so nothing is recorded until the runner is
        // drained. On iOS the call is already there for the shared check below.
        EXPECT_EQ(host.rec.count("resetForTesting"), 0u);
        const std::thread::id ui = host.runner->drain();
        ASSERT_EQ(host.rec.count("resetForTesting"), 1u);
        EXPECT_EQ(host.rec.calls("resetForTesting")[0].thread, ui);
    }
    ASSERT_EQ(host.rec.count("resetForTesting"), 1u);
    EXPECT_EQ(host.rec.calls("resetForTesting")[0].activity, expected_activity());

    int ran = 0;
    Bridge::run_when_ready([&] { ++ran; });
    // The native side still reports the first flow as completed, yet the action must wait, because
    // no new flow has been started since the reset.
    run_ticks_for(2.0);
    EXPECT_EQ(ran, 0);
    // end_flow() left this true, so it is taken back to let the second flow start as unfinished.
    host.consent->completed.set(false);
    start_flow();
    end_flow(true);
    settle();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(host.rec.count("initialize"), 1u) << "the SDK starts again after a reset";
}

TEST_P(PhoneBridgeTest, ShowsAskTheConsentComponentAtTheMomentOfTheShow) {
    host.consent->can_request.set(true);
    Bridge::showInterstitial();  // before any flow: the native answer decides
    EXPECT_EQ(host.rec.count("showInterstitial"), 1u);
    start_flow();
    end_flow(true);
    host.rec.clear();
    // The finished flow had allowed ads, but a show asks again, so this later refusal blocks both
    // shows.
    host.consent->can_request.set(false);
    Bridge::showInterstitial();
    Bridge::showRewarded();
    // One question for each of the two shows, which means the answer is not reused between them.
    EXPECT_EQ(host.rec.count("canRequestAds"), 2u);
    EXPECT_EQ(host.rec.count("showInterstitial") + host.rec.count("showRewarded"), 0u);
    // A number instead of a bool: 1 counts as permission.
    host.consent->can_request.set(1);
    Bridge::showInterstitial();  // nothing loaded: shown all the same
    Bridge::showRewarded();
    ASSERT_EQ(host.rec.count("showInterstitial"), 1u);
    ASSERT_EQ(host.rec.count("showRewarded"), 1u);
    EXPECT_EQ(host.rec.calls("showInterstitial")[0].activity, expected_activity());
    EXPECT_EQ(host.rec.calls("showRewarded")[0].activity, expected_activity());
}

TEST_P(PhoneBridgeTest, PreloadsAfterConsentRunAtOnceOnTheCallersThread) {
    start_flow();
    Bridge::preloadRewarded("r1");
    end_flow(true);
    // Direct preloading starts once the queue is empty, so the worker must not begin before this
    // returns.
    settle();
    std::thread::id worker_id;
    std::thread worker([&] {
        worker_id = std::this_thread::get_id();
        Bridge::preloadInterstitial("i1");
        Bridge::preloadRewarded("r2");
    });
    worker.join();
    const auto rewarded = host.rec.calls("preloadRewarded");
    ASSERT_EQ(rewarded.size(), 2u);
    EXPECT_EQ(rewarded[0].args[0], "r1");
    // A preload queued before consent is delivered by the poll on the GUI thread, while r2 below
    // stays on the worker that made it.
    EXPECT_EQ(rewarded[0].thread, gui);
    EXPECT_EQ(rewarded[1].args[0], "r2");
    EXPECT_EQ(rewarded[1].thread, worker_id);
    EXPECT_EQ(rewarded[1].activity, expected_activity());
    ASSERT_EQ(host.rec.count("preloadInterstitial"), 1u);
    EXPECT_EQ(host.rec.calls("preloadInterstitial")[0].thread, worker_id);
}

TEST_P(PhoneBridgeTest, QueriesTakeTheTruthAndNumberOfTheNativeAnswer) {
    // Zero, the empty string, null and false count as false, the other values as true; the string
    // "no" is therefore true.
    const std::pair<Value, bool> truths[] = {{true, true}, {false, false}, {1, true}, {0, false}, {0.5, true},
                                             {"", false},  {"no", true},  {nullptr, false}};
    for (const auto& [native, expected] : truths) {
        SCOPED_TRACE(native.dump());
        host.ads->interstitial_ready.set(native);
        host.ads->any_showing.set(native);
        host.consent->privacy_required.set(native);
        host.consent->can_request.set(native);
        EXPECT_EQ(Bridge::isInterstitialReady(), expected);
        EXPECT_EQ(Bridge::isRewardedReady(), expected);
        EXPECT_EQ(Bridge::wasRewardEarned(), expected);
        EXPECT_EQ(Bridge::isInterstitialShowing(), expected);
        EXPECT_EQ(Bridge::isRewardedShowing(), expected);
        EXPECT_EQ(Bridge::isAnyAdShowing(), expected);
        EXPECT_EQ(Bridge::isPrivacyOptionsRequired(), expected);
        EXPECT_EQ(Bridge::canRequestAds(), expected);
    }
    // Fractions are cut towards zero, so 7.9 gives 7 and -7.9 gives -7. A string is accepted if it
    // holds a whole number, with spaces around it allowed, and true counts as 1.
    const std::pair<Value, long long> amounts[] = {{5, 5}, {-3, -3}, {7.9, 7}, {-7.9, -7}, {" 12 ", 12}, {true, 1}};
    for (const auto& [native, expected] : amounts) {
        host.ads->reward_amount.set(native);
        EXPECT_EQ(Bridge::getRewardAmount(), expected) << native.dump();
    }
    // The string "1.5" is rejected although the number 7.9 is truncated: text must be a whole
    // number.
    for (const Value& bad : {Value("1.5"), Value("coins"), Value(nullptr), Value::array()}) {
        host.ads->reward_amount.set(bad);
        EXPECT_THROW(Bridge::getRewardAmount(), ad_relay::ConversionError) << bad.dump();
    }
    // Values that are not strings are turned into text, and null becomes "None".
    const std::pair<Value, std::string> types[] = {{"coins", "coins"}, {5, "5"}, {2.5, "2.5"}, {nullptr, "None"}};
    for (const auto& [native, expected] : types) {
        host.ads->reward_type.set(native);
        EXPECT_EQ(Bridge::getRewardType(), expected);
    }
    // The queries above filled the record, so it is emptied to leave exactly the four clearing
    // calls, one native call for each.
    host.rec.clear();
    Bridge::clearInterstitial();
    Bridge::clearRewarded();
    Bridge::resetRewardState();
    Bridge::clearAll();
    std::vector<std::string> ops;
    for (const Call& c : host.rec.calls()) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"clearInterstitial", "clearRewarded", "resetRewardState", "clearAll"}));
}

TEST_P(PhoneBridgeTest, ThePrivacyFormIsRequestedOrAFailureAnswersFalse) {
    EXPECT_TRUE(Bridge::showPrivacyOptionsForm());
    if (android()) {
        EXPECT_EQ(host.rec.count("showPrivacyOptionsForm"), 0u) << "true before the form is shown";
        host.runner->drain();
    }
    ASSERT_EQ(host.rec.count("showPrivacyOptionsForm"), 1u);
    EXPECT_EQ(host.rec.calls("showPrivacyOptionsForm")[0].activity, expected_activity());
    // The two switches let one body cover both platforms: the immediate step is the hand-over to
    // the runner on Android and the form call itself on iOS.
    host.runner->fail = true;
    host.consent->fail_privacy_form = true;
    EXPECT_FALSE(Bridge::showPrivacyOptionsForm());
}

INSTANTIATE_TEST_SUITE_P(Phones, PhoneBridgeTest, ::testing::Values("android", "ios"));

// Many preloads from a worker while the GUI thread's ready poll delivers the
// queue: every one reaches the native component exactly once.
TEST_F(BridgeTest, PreloadsFromAWorkerDuringTheReadyPollAreNeitherLostNorDoubled) {
    constexpr int kPreloads = 10000;
    load("android");
    start_flow();
    std::atomic<int> issued{0};
    std::thread worker([&] {
        for (int i = 0; i < kPreloads; ++i) {
            Bridge::preloadInterstitial(std::to_string(i));
            issued.fetch_add(1);
        }
    });
    // Consent is held back until 2000 of the 10000 preloads are issued, so the delivery starts
    // with a filled queue while the worker may still be adding to it.
    ASSERT_TRUE(spin_until([&] { return issued.load() >= kPreloads / 5; }));
    host.consent->can_request.set(true);
    host.consent->completed.set(true);
    // Waiting on the GUI thread lets the ready poll deliver. Both conditions are needed: the
    // worker has issued its last preload and the queue has been worked off.
    ASSERT_TRUE(spin_until([&] { return issued.load() == kPreloads && !Bridge::wait_polling(); }, 60000));
    worker.join();
    settle();
    std::vector<int> seen(kPreloads, 0);
    // Each unit id is its own index, so a count of 0 marks a lost preload and a count above 1 a
    // doubled one.
    for (const Call& c : host.rec.calls("preloadInterstitial")) ++seen[std::size_t(std::stoi(c.args[0].get<std::string>()))];
    int lost = 0, doubled = 0;
    for (int n : seen) {
        lost += n == 0;
        doubled += n > 1;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(Bridge::waiting_callbacks(), 0u);
}

// A worker's preload made while the ready poll delivers queues behind the
// worker's earlier one instead of reaching the native component first.
TEST_F(BridgeTest, APreloadDuringTheDeliveryWaitsForTheCallersEarlierOne) {
    load("android");
    start_flow();
    // The two promises fix the interleaving: go lets the worker continue once delivery has begun,
    // and second_made holds the delivery until the second call has returned.
    std::promise<void> go, second_made;
    // Runs first in the delivery: lets the worker make its second preload and
    // waits until that call has returned.
    Bridge::wait_until_ready([&](bool) {
        go.set_value();
        // This blocks the delivering thread, so the worker's preload must return without waiting
        // for the delivery to end; otherwise both would hang.
        second_made.get_future().wait();
    });
    std::thread worker([&] {
        Bridge::preloadInterstitial("first");
        go.get_future().wait();
        Bridge::preloadInterstitial("second");
        second_made.set_value();
    });
    // Two entries means that the callback above and "first" are both queued, so the flow cannot
    // end before the worker has made its first preload.
    ASSERT_TRUE(spin_until([] { return Bridge::waiting_callbacks() == 2; }));
    end_flow(true);
    settle();
    worker.join();
    const auto preloads = host.rec.calls("preloadInterstitial");
    ASSERT_EQ(preloads.size(), 2u);
    // If "second" had gone straight to the native side during the delivery, it would stand before
    // "first" here.
    EXPECT_EQ(preloads[0].args[0], "first");
    EXPECT_EQ(preloads[1].args[0], "second");
    // Once the queue is empty, a preload runs at once on its caller's thread.
    std::thread late([] { Bridge::preloadInterstitial("late"); });
    const std::thread::id late_id = late.get_id();
    late.join();
    ASSERT_EQ(host.rec.count("preloadInterstitial"), 3u);
    EXPECT_EQ(host.rec.calls("preloadInterstitial")[2].thread, late_id);
}

// Eight threads preload while consent completes and the queue is delivered:
// each preload arrives once, and each thread's arrive in the order it made
// them.
TEST_F(BridgeTest, RacingThreadsPreloadsArriveOnceEachInTheirThreadsOrder) {
    // 8 threads with 2500 preloads each make 20000; consent is given once 2000 of them are issued.
    constexpr int kThreads = 8, kEach = 2500;
    load("android");
    int ready_calls = 0;
    start_flow([&](bool) { ++ready_calls; });
    std::atomic<int> issued{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The id carries thread and sequence number, as in "3:17", so the order can be
                // checked for each thread separately.
                Bridge::preloadInterstitial(std::to_string(t) + ":" + std::to_string(i));
                issued.fetch_add(1);
            }
        });
    ASSERT_TRUE(spin_until([&] { return issued.load() >= kThreads * kEach / 10; }));
    host.consent->can_request.set(true);
    host.consent->completed.set(true);
    ASSERT_TRUE(spin_until([&] { return issued.load() == kThreads * kEach && !Bridge::wait_polling(); }, 120000));
    for (auto& w : workers) w.join();
    settle();
    EXPECT_EQ(ready_calls, 1);

    // Starting at -1 makes sequence number 0 count as in order.
    std::vector<int> last(kThreads, -1);
    std::vector<int> arrived(kThreads, 0);
    int inversions = 0, doubled = 0;
    for (const Call& c : host.rec.calls("preloadInterstitial")) {
        const std::string id = c.args[0].get<std::string>();
        const auto colon = id.find(':');
        const auto t = std::size_t(std::stoi(id.substr(0, colon)));
        const int i = std::stoi(id.substr(colon + 1));
        // With arrivals 4, 6, 5 the 5 is below the last value 6 and counts as an inversion, and
        // max() keeps 6 for the next comparison. A second 6 would count as doubled.
        if (i == last[t]) ++doubled;
        else if (i < last[t]) ++inversions;
        last[t] = std::max(last[t], i);
        ++arrived[t];
    }
    EXPECT_EQ(inversions, 0);
    EXPECT_EQ(doubled, 0);
    // With no inversion and no repeat, a thread's numbers rise strictly; 2500 arrivals out of 0 to
    // 2499 then mean that each one came exactly once. Order between different threads is not
    // checked.
    EXPECT_EQ(arrived, std::vector<int>(kThreads, kEach));
    EXPECT_EQ(Bridge::waiting_callbacks(), 0u);
}
