/*
 * Connects the program to a phone's consent and advertising classes and holds preloads back until
 * consent is known. load() publishes an immutable Binding, and operations work on a shared
 * snapshot of it, so a later load cannot pull the natives away in mid-call. initialize() starts
 * the consent flow, and a timer watches for its end; then come the flags, the SDK start and the
 * caller's callback, in that order. Waiters and preloads share one queue, drained by a second
 * timer that reads those flags rather than the natives.
 */
#include "ad_relay/ad_relay.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaro_storage/text_forms.h"
#include "widget_kit/gui_dispatcher.h"

namespace ad_relay {

namespace {

constexpr double kPollSeconds = 0.25;

enum class Platform { Other, Android, Ios };

// What load() bound; replaced as a whole, never changed in place.
struct Binding {
    Platform platform = Platform::Other;
    // The native pointers stay null for Other, so a method must test the platform before it
    // follows one. ui_runner and activity are filled in on Android alone.
    std::shared_ptr<ConsentNative> ump;
    std::shared_ptr<AdsNative> admob;
    std::shared_ptr<UiThreadRunner> ui_runner;
    std::shared_ptr<const void> activity;

    Activity host_activity() const { return activity.get(); }
};

// The mutable data behind the static methods. When both locks are needed, sdk_mutex is taken first
// and mutex second, as initialize_admob does; the reverse order could deadlock against it.
struct BridgeState {
    std::mutex mutex;
    std::shared_ptr<const Binding> binding = std::make_shared<Binding>();
    bool initialized = false;
    bool ump_completed = false;
    bool can_request_ads = false;
    std::function<void(bool)> init_callback;
    std::vector<std::function<void(bool)>> wait_callbacks;
    // True from the first queued waiter until a delivery finds the queue
    // empty: while it holds, new waiters queue behind the others, so that no
    // caller overtakes the ones it queued before.
    bool wait_polling = false;
    // Counts loads; a ready poll of an earlier load ends untouched.
    std::uint64_t wait_generation = 0;
    // Held across the SDK start alone, so that it happens once.
    std::mutex sdk_mutex;
};

BridgeState& state() {
    static BridgeState s;
    return s;
}

// Copies the pointer under the lock and lets the caller use it without one. The copy keeps the
// Binding alive even if load() replaces it meanwhile.
std::shared_ptr<const Binding> binding() {
    std::lock_guard lock(state().mutex);
    return state().binding;
}

// Reads a loosely typed native result as a condition: null, zero and empty values are false, the
// rest true. Text is judged by length alone, so "false" and "0" are both true.
bool truthy(const Value& v) {
    switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return false;
    case Value::value_t::boolean: return v.get<bool>();
    case Value::value_t::number_integer: return v.get<long long>() != 0;
    case Value::value_t::number_unsigned: return v.get<unsigned long long>() != 0;
    case Value::value_t::number_float: return v.get<double>() != 0.0;
    case Value::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Value::value_t::binary: return !v.get_binary().empty();
    case Value::value_t::array:
    case Value::value_t::object: return !v.empty();
    }
    return false;
}

// Converts a native amount or throws ConversionError, without falling back to a default. Booleans
// count as 1 and 0; null, arrays and objects reach the final throw.
long long whole_number(const Value& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            throw ConversionError("reward amount out of range");
        return static_cast<long long>(u);
    }
    if (v.is_number_float()) {
        // The fraction is dropped towards zero, so 2.9 gives 2 and -2.9 gives -2. The limits below
        // lie just inside the long long range of about 9.22e18, since casting a double beyond it
        // is undefined behaviour.
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) throw ConversionError("reward amount is not a whole number");
        return static_cast<long long>(d);
    }
    if (v.is_string()) {
        std::string_view s = v.get_ref<const std::string&>();
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
            s.remove_suffix(1);
        // from_chars accepts a minus sign but not a plus, so a leading plus is removed first: "
        // +12 " becomes "12" and gives 12.
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        long long out = 0;
        const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
        // The whole text must be used up: "12.5" stops at the dot and is refused, as are empty
        // text and a number too large for long long.
        if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
            throw ConversionError("reward amount is not a whole number: " + v.get<std::string>());
        return out;
    }
    throw ConversionError("reward amount is not a whole number: " + v.dump());
}

std::string text_of(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "None";
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
    if (v.is_number_float()) return text_forms::to_text(v.get<double>());
    return v.dump();
}

// ------------------------------------------------------------------ consent

void initialize_admob(const Binding& b) {
    BridgeState& s = state();
    // A second caller waits here until the first has finished, then finds initialized set and
    // returns. The flag is written only after the native call comes back, so a start that throws
    // can be tried again.
    std::lock_guard once(s.sdk_mutex);
    {
        std::lock_guard lock(s.mutex);
        if (s.initialized) return;
    }
    if (b.platform == Platform::Android) b.admob->initialize(b.host_activity());
    else if (b.platform == Platform::Ios) b.admob->initialize(nullptr);
    std::lock_guard lock(s.mutex);
    s.initialized = true;
}

void finish_init(bool ok) {
    BridgeState& s = state();
    std::function<void(bool)> callback;
    {
        std::lock_guard lock(s.mutex);
        s.ump_completed = true;
        s.can_request_ads = ok;
        // Taking the callback out under the lock means two finishing flows cannot both call it. It
        // is called after the lock is released because it may use the bridge again, and the mutex
        // is not recursive.
        callback = std::exchange(s.init_callback, nullptr);
    }
    if (callback) callback(ok);
}

// The SDK is started only with permission, and before finish_init, so that on_ready(true) finds it
// already started.
void on_ump_finished(const Binding& b, bool can_request_ads) {
    {
        std::lock_guard lock(state().mutex);
        state().ump_completed = true;
        state().can_request_ads = can_request_ads;
    }
    if (can_request_ads) initialize_admob(b);
    finish_init(can_request_ads);
}

// Starts a consent flow and the timer that watches for its end. The old outcome is wiped first, or
// a waiter arriving during the new flow would be served with it.
void request_ump(const std::shared_ptr<const Binding>& b, bool debug_eea, const std::string& test_device_hash) {
    {
        std::lock_guard lock(state().mutex);
        state().ump_completed = false;
        state().can_request_ads = false;
    }
    if (b->platform == Platform::Android) {
        auto ump = b->ump;
        auto activity = b->activity;
        // The work may run after this function has returned, so the lambda owns copies of what it
        // needs; captured references could dangle.
        b->ui_runner->run([ump, activity, debug_eea, test_device_hash] {
            ump->requestConsent(activity.get(), debug_eea, Value(test_device_hash));
        });
    } else {
        b->ump->requestConsent(nullptr, debug_eea, test_device_hash.empty() ? Value() : Value(test_device_hash));
    }
    widget_kit::schedule_repeating(kPollSeconds, [b] {
        // Each load() makes a new Binding, so comparing pointers spots a reload even to the same
        // platform, and the old flow then leaves the new flags alone.
        if (binding() != b) return false;  // the bridge was loaded anew
        if (!truthy(b->ump->isCompleted())) return true;
        on_ump_finished(*b, truthy(b->ump->canRequestAds()));
        return false;
    });
}

// One tick of the ready poll. Once consent has settled it delivers the queue
// batch by batch, waiters queued meanwhile included, and clears the polling
// flag only when it finds the queue empty.
bool poll_wait_ready(std::uint64_t generation) {
    BridgeState& s = state();
    for (;;) {
        std::vector<std::function<void(bool)>> ready;
        {
            std::lock_guard lock(s.mutex);
            if (s.wait_generation != generation) return false;
            if (!s.ump_completed) return true;
            if (s.wait_callbacks.empty()) {
                s.wait_polling = false;
                return false;
            }
            // Emptying the queue in one swap lets the callbacks run unlocked and add waiters,
            // which the next round of the loop collects.
            ready.swap(s.wait_callbacks);
        }
        for (auto& callback : ready) {
            bool outcome = false;
            {
                // Looked up again before each callback, since the one before may have changed the
                // state. If the first of three calls load(), the other two are dropped; if it
                // resets consent, they receive false.
                std::lock_guard lock(s.mutex);
                if (s.wait_generation != generation) return false;
                outcome = s.can_request_ads;
            }
            try {
                if (callback) callback(outcome);
            } catch (...) {
                // A waiter's failure is its own; the others still run.
            }
        }
    }
}

}  // namespace

// Gathers the native pieces in a local Binding before it touches the shared state, so a BindError
// halfway leaves the earlier binding and flags in force.
void TessaroAdMobBridge::load(const std::string& platform, NativeHost* host) {
    auto b = std::make_shared<Binding>();
    if (platform == "android") b->platform = Platform::Android;
    else if (platform == "ios") b->platform = Platform::Ios;
    if (b->platform != Platform::Other) {
        if (!host) throw BindError("no native host to bind the advertising classes from");
        const bool android = b->platform == Platform::Android;
        if (android) {
            b->ui_runner = host->ui_thread_runner();
            if (!b->ui_runner) throw BindError("the Android UI-thread runner is missing");
            b->activity = host->current_activity();
            if (!b->activity) throw BindError("the host activity cannot be reached");
        }
        const std::string ads_name = android ? "TessaroAdMob" : "TessaroAdMobIOS";
        b->admob = host->ads_class(ads_name);
        if (!b->admob) throw BindError("native class " + ads_name + " is missing");
        b->ump = host->consent_class("TessaroUMP");
        if (!b->ump) throw BindError("native class TessaroUMP is missing");
    }
    BridgeState& s = state();
    // The binding and its flags change under one lock, so no thread sees the new natives with the
    // old outcome. Queued waiters and a pending on_ready are discarded without being called.
    std::lock_guard lock(s.mutex);
    s.binding = std::move(b);
    s.initialized = false;
    s.ump_completed = false;
    s.can_request_ads = false;
    s.init_callback = nullptr;
    s.wait_callbacks.clear();
    s.wait_polling = false;
    ++s.wait_generation;
}

// When consent is not asked for, the SDK start and on_ready(true) both happen on this thread
// before the call returns. Otherwise the call returns once the flow is requested, and the timer
// finishes the job.
void TessaroAdMobBridge::initialize(InitializeOptions options) {
    const auto b = binding();
    {
        std::lock_guard lock(state().mutex);
        state().init_callback = std::move(options.on_ready);
    }
    if (options.use_ump && b->platform != Platform::Other) {
        request_ump(b, options.debug_eea, options.test_device_hash);
        return;
    }
    initialize_admob(*b);
    finish_init(true);
}

bool TessaroAdMobBridge::isInitialized() {
    std::lock_guard lock(state().mutex);
    return state().initialized;
}

bool TessaroAdMobBridge::isUMPCompleted() {
    std::lock_guard lock(state().mutex);
    return state().ump_completed;
}

// Asks the native component afresh instead of reading the flag, which only the bridge's own steps
// update.
bool TessaroAdMobBridge::canRequestAds() {
    const auto b = binding();
    if (b->platform == Platform::Other) return true;
    return truthy(b->ump->canRequestAds());
}

bool TessaroAdMobBridge::isPrivacyOptionsRequired() {
    const auto b = binding();
    if (b->platform == Platform::Other) return false;
    return truthy(b->ump->isPrivacyOptionsRequired());
}

// True tells that the request was passed on, not that the form appeared: on Android it merely went
// to the UI-thread runner. A std::exception thrown while passing it on gives false.
bool TessaroAdMobBridge::showPrivacyOptionsForm() {
    const auto b = binding();
    try {
        if (b->platform == Platform::Android) {
            auto ump = b->ump;
            auto activity = b->activity;
            b->ui_runner->run([ump, activity] { ump->showPrivacyOptionsForm(activity.get()); });
            return true;
        }
        if (b->platform == Platform::Ios) {
            b->ump->showPrivacyOptionsForm(nullptr);
            return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

void TessaroAdMobBridge::wait_until_ready(std::function<void(bool)> callback) {
    BridgeState& s = state();
    bool settled = false, outcome = false, start_poll = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(s.mutex);
        // Served at once only when nobody waits: a waiter queued earlier (by
        // this thread or another) is served first, by the ready poll.
        if (s.ump_completed && !s.wait_polling) {
            settled = true;
            outcome = s.can_request_ads;
        } else {
            s.wait_callbacks.push_back(std::move(callback));
            // exchange returns the old flag, so only the waiter that turns it on starts a timer:
            // three waiters in a row share one poll.
            start_poll = !std::exchange(s.wait_polling, true);
            generation = s.wait_generation;
        }
    }
    if (settled) {
        if (callback) callback(outcome);
    } else if (start_poll) {
        widget_kit::schedule_repeating(kPollSeconds, [generation] { return poll_wait_ready(generation); });
    }
}

// The queue and its poll are left alone, so waiters stay until a later flow ends. With initialized
// cleared, the next start calls the SDK again.
void TessaroAdMobBridge::resetUMPForTesting() {
    const auto b = binding();
    if (b->platform == Platform::Android) {
        auto ump = b->ump;
        auto activity = b->activity;
        b->ui_runner->run([ump, activity] { ump->resetForTesting(activity.get()); });
    } else if (b->platform == Platform::Ios) {
        b->ump->resetForTesting(nullptr);
    }
    std::lock_guard lock(state().mutex);
    state().ump_completed = false;
    state().can_request_ads = false;
    state().initialized = false;
}

// On refusal the action is dropped, and its caller is not told.
void TessaroAdMobBridge::run_when_ready(std::function<void()> action) {
    wait_until_ready([action = std::move(action)](bool ok) {
        if (ok && action) action();
    });
}

std::size_t TessaroAdMobBridge::waiting_callbacks() {
    std::lock_guard lock(state().mutex);
    return state().wait_callbacks.size();
}

// Can be true with an empty queue while the last batch is being delivered.
bool TessaroAdMobBridge::wait_polling() {
    std::lock_guard lock(state().mutex);
    return state().wait_polling;
}

// ------------------------------------------------------------ advertisements

namespace {

// The query's truth value on a phone; false elsewhere.
template <typename Query>
bool ask(Query query) {
    const auto b = binding();
    if (b->platform == Platform::Other) return false;
    return truthy(query(*b->admob));
}

// The binding is read when the action runs, not when it is queued. The unit id is captured by
// value because the caller's string may be gone by then.
void preload(bool rewarded, const std::string& ad_unit_id) {
    TessaroAdMobBridge::run_when_ready([rewarded, ad_unit_id] {
        const auto b = binding();
        if (b->platform == Platform::Other) return;
        const Activity activity = b->platform == Platform::Android ? b->host_activity() : nullptr;
        if (rewarded) b->admob->preloadRewarded(activity, ad_unit_id);
        else b->admob->preloadInterstitial(activity, ad_unit_id);
    });
}

// Unlike preload, this does not wait: without permission at this moment the request is dropped,
// and nothing is retried later.
void show(bool rewarded) {
    if (!TessaroAdMobBridge::canRequestAds()) return;
    const auto b = binding();
    if (b->platform == Platform::Other) return;
    const Activity activity = b->platform == Platform::Android ? b->host_activity() : nullptr;
    if (rewarded) b->admob->showRewarded(activity);
    else b->admob->showInterstitial(activity);
}

template <typename Action>
void act(Action action) {
    const auto b = binding();
    if (b->platform != Platform::Other) action(*b->admob);
}

}  // namespace

void TessaroAdMobBridge::preloadInterstitial(const std::string& ad_unit_id) { preload(false, ad_unit_id); }
void TessaroAdMobBridge::preloadRewarded(const std::string& ad_unit_id) { preload(true, ad_unit_id); }
void TessaroAdMobBridge::showInterstitial() { show(false); }
void TessaroAdMobBridge::showRewarded() { show(true); }

bool TessaroAdMobBridge::isInterstitialReady() { return ask([](AdsNative& n) { return n.isInterstitialReady(); }); }
bool TessaroAdMobBridge::isInterstitialShowing() {
    return ask([](AdsNative& n) { return n.isInterstitialShowing(); });
}
bool TessaroAdMobBridge::isRewardedReady() { return ask([](AdsNative& n) { return n.isRewardedReady(); }); }
bool TessaroAdMobBridge::isRewardedShowing() { return ask([](AdsNative& n) { return n.isRewardedShowing(); }); }
bool TessaroAdMobBridge::wasRewardEarned() { return ask([](AdsNative& n) { return n.wasRewardEarned(); }); }
bool TessaroAdMobBridge::isAnyAdShowing() { return ask([](AdsNative& n) { return n.isAnyAdShowing(); }); }

// Off the phones the answer is 0 without any conversion. On a phone 10.7 is read as 10, and an
// unreadable amount throws, so callers must be ready for ConversionError.
long long TessaroAdMobBridge::getRewardAmount() {
    const auto b = binding();
    if (b->platform == Platform::Other) return 0;
    return whole_number(b->admob->getRewardAmount());
}

std::string TessaroAdMobBridge::getRewardType() {
    const auto b = binding();
    if (b->platform == Platform::Other) return {};
    return text_of(b->admob->getRewardType());
}

void TessaroAdMobBridge::clearInterstitial() { act([](AdsNative& n) { n.clearInterstitial(); }); }
void TessaroAdMobBridge::clearRewarded() { act([](AdsNative& n) { n.clearRewarded(); }); }
void TessaroAdMobBridge::resetRewardState() { act([](AdsNative& n) { n.resetRewardState(); }); }
void TessaroAdMobBridge::clearAll() { act([](AdsNative& n) { n.clearAll(); }); }

}  // namespace ad_relay
