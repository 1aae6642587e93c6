#pragma once
// The process-wide bridge to the advertising and consent components of the
// phone hosts. The bridge is bound to a platform once, at load: on "android"
// and "ios" to the host's native classes, reached through the interfaces
// below; on every other platform to nothing, and then its queries answer
// fixed defaults and its actions do nothing. Before any load it behaves as on
// a platform without natives.
//
// Consent ends are learnt by polling the consent component every 0.25 s on
// the GUI clock. Every operation may be called from any thread; the bridge's
// flags and ready queue are guarded by one mutex, and no callback, action or
// native call runs under it.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ad_relay {

// Native arguments and results: the bridge applies its truth and number
// conversions to them.
using Value = nlohmann::ordered_json;

// The Android host activity, an opaque handle; null on iOS.
using Activity = const void*;

// The consent component ("TessaroUMP"). Every operation is class-level.
class ConsentNative {
public:
    virtual ~ConsentNative() = default;
    // Starts the consent flow and returns without waiting for its end.
    // Android: the activity and the hash as text (empty when there is none);
    // iOS: a null activity and the hash, or null when it is empty.
    virtual void requestConsent(Activity activity, bool debug_eea, const Value& test_device_hash) = 0;
    // Truthy once the flow has ended, whatever its outcome.
    virtual Value isCompleted() = 0;
    virtual Value canRequestAds() = 0;
    virtual Value isPrivacyOptionsRequired() = 0;
    virtual void showPrivacyOptionsForm(Activity activity) = 0;
    virtual void resetForTesting(Activity activity) = 0;
};

// The advertising component ("TessaroAdMob" on Android, "TessaroAdMobIOS" on
// iOS). Calls come from any thread. The activity is null on iOS.
class AdsNative {
public:
    virtual ~AdsNative() = default;
    // Starts the SDK ("initialize" on Android, "initializeAds" on iOS).
    virtual void initialize(Activity activity) = 0;
    virtual void preloadInterstitial(Activity activity, const std::string& ad_unit_id) = 0;
    virtual Value isInterstitialReady() = 0;
    virtual Value isInterstitialShowing() = 0;
    virtual void showInterstitial(Activity activity) = 0;
    virtual void clearInterstitial() = 0;
    virtual void preloadRewarded(Activity activity, const std::string& ad_unit_id) = 0;
    virtual Value isRewardedReady() = 0;
    virtual Value isRewardedShowing() = 0;
    virtual void showRewarded(Activity activity) = 0;
    virtual Value wasRewardEarned() = 0;
    virtual Value getRewardAmount() = 0;
    virtual Value getRewardType() = 0;
    virtual void resetRewardState() = 0;
    virtual void clearRewarded() = 0;
    virtual Value isAnyAdShowing() = 0;
    virtual void clearAll() = 0;
};

// Hands a function to the Android UI thread and returns at once.
class UiThreadRunner {
public:
    virtual ~UiThreadRunner() = default;
    virtual void run(std::function<void()> fn) = 0;
};

// What a phone host offers the bridge at load. Each lookup answers null when
// the host lacks the class.
class NativeHost {
public:
    virtual ~NativeHost() = default;
    virtual std::shared_ptr<ConsentNative> consent_class(const std::string& name) = 0;
    virtual std::shared_ptr<AdsNative> ads_class(const std::string& name) = 0;
    // Android only.
    virtual std::shared_ptr<UiThreadRunner> ui_thread_runner() = 0;
    // Android only: the host activity class's current activity; null when
    // the host activity class cannot be reached.
    virtual std::shared_ptr<const void> current_activity() = 0;
};

// A native class or service that loading on a phone could not bind.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A native result that getRewardAmount cannot read as a whole number.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct InitializeOptions {
    std::function<void(bool)> on_ready{};  // once, with the outcome
    bool use_ump = true;                   // ask for consent first
    bool debug_eea = false;                // consent as inside the EEA (testing)
    std::string test_device_hash{};        // the consent SDK's test device
};

class TessaroAdMobBridge {
public:
    TessaroAdMobBridge() = delete;

    // Binds the bridge to `platform` (the toolkit's platform name) and starts
    // it from its initial state. On "android" and "ios" every native class
    // (and, on Android, the UI-thread runner and the activity) must be found
    // in `host`, else BindError and the bridge stays as it was.
    static void load(const std::string& platform, NativeHost* host = nullptr);

    static void initialize(InitializeOptions options = {});
    static bool isInitialized();
    static bool isUMPCompleted();
    static bool canRequestAds();
    static bool isPrivacyOptionsRequired();
    static bool showPrivacyOptionsForm();
    // Calls `callback` with the consent outcome: at once on this thread when
    // consent has settled and no waiter is queued, else on the GUI thread at
    // the ready poll, after every waiter queued before it. So one thread's
    // waiters (and preloads) run in the order of its calls.
    static void wait_until_ready(std::function<void(bool)> callback);
    static void resetUMPForTesting();

    static void preloadInterstitial(const std::string& ad_unit_id);
    static bool isInterstitialReady();
    static bool isInterstitialShowing();
    static void showInterstitial();
    static void clearInterstitial();
    static void preloadRewarded(const std::string& ad_unit_id);
    static bool isRewardedReady();
    static bool isRewardedShowing();
    static void showRewarded();
    static bool wasRewardEarned();
    static long long getRewardAmount();
    static std::string getRewardType();
    static void resetRewardState();
    static void clearRewarded();
    static bool isAnyAdShowing();
    static void clearAll();

    // Runs `action` once the consent flow has ended with advertisements
    // allowed, in the order of wait_until_ready: at once on this thread when
    // it already has and nobody waits, else on the GUI thread at the ready
    // poll; never when it ended without permission.
    static void run_when_ready(std::function<void()> action);

    // For tests: the ready queue's length and whether a ready poll is due.
    static std::size_t waiting_callbacks();
    static bool wait_polling();
};

}  // namespace ad_relay
