#pragma once
// Our own small layers over the platform pieces the mobile sign-ins use:
// the Android host activity and its intents, the iOS user-defaults store,
// the iOS window's file-drop event, and the native Sign in with Apple
// component. Each has the Linux implementation this build runs: scripted
// from tests, and standing in for a missing platform in the product (the
// Android bridge missing, the native Apple component unavailable). The
// platform bindings come with the phone builds.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessaro/signin/deep_link_text.h"

namespace tessaro::signin {

// An Android Intent as the bridge hands it over.
class AndroidIntent {
public:
    virtual ~AndroidIntent() = default;
};
using IntentRef = std::shared_ptr<AndroidIntent>;

// The host activity. attach() takes it from the bridge and throws when
// there is no bridge; the other calls need it attached and may throw what
// the bridge throws.
class AndroidActivity {
public:
    virtual ~AndroidActivity() = default;
    virtual void attach() = 0;
    // getIntent: the launch or current intent; null when none.
    virtual IntentRef intent() = 0;
    // Called with each new intent, on whatever thread the platform uses.
    virtual void add_new_intent_listener(std::function<void(IntentRef)> listener) = 0;
    // getData().toString(); nullopt when the intent has no data or its text is empty.
    virtual std::optional<std::string> data_text(const IntentRef& intent) = 0;
    // setData(null).
    virtual void clear_data(const IntentRef& intent) = 0;
    // setIntent of the activity.
    virtual void set_intent(const IntentRef& intent) = 0;
};

// Linux: intents scripted by the caller, every call logged by name.
class ScriptedAndroidActivity final : public AndroidActivity {
public:
    struct Intent final : AndroidIntent {
        explicit Intent(std::optional<std::string> data_) : data(std::move(data_)) {}
        std::optional<std::string> data;
        bool throws = false;  // reading its data fails
    };
    static std::shared_ptr<Intent> make_intent(std::optional<std::string> data) {
        return std::make_shared<Intent>(std::move(data));
    }

    // Missing bridge: attach() throws (the product on Linux).
    explicit ScriptedAndroidActivity(bool bridge_missing = false) : bridge_missing_(bridge_missing) {}

    void attach() override;
    IntentRef intent() override;
    void add_new_intent_listener(std::function<void(IntentRef)> listener) override;
    std::optional<std::string> data_text(const IntentRef& intent) override;
    void clear_data(const IntentRef& intent) override;
    void set_intent(const IntentRef& intent) override;

    // The activity's intent (the launch intent until set_intent).
    void set_current(std::shared_ptr<Intent> intent);
    // Delivers a new intent to the listeners on the calling thread (any).
    void fire_new_intent(std::shared_ptr<Intent> intent);
    std::vector<std::string> calls() const;
    std::size_t listeners() const;

private:
    void log(std::string call);
    const bool bridge_missing_;
    mutable std::mutex mutex_;
    std::shared_ptr<Intent> current_;
    std::vector<std::function<void(IntentRef)>> listeners_;
    std::vector<std::string> calls_;
};

// NSUserDefaults' standard store, the three calls the intake makes.
class IosUserDefaults {
public:
    virtual ~IosUserDefaults() = default;
    virtual std::optional<DeepLinkValue> string_for_key(const std::string& key) = 0;
    virtual void remove_object_for_key(const std::string& key) = 0;
    virtual void synchronize() = 0;
};

// Linux: in memory, recording the calls in order; each call can be made to fail.
class MemoryUserDefaults final : public IosUserDefaults {
public:
    std::optional<DeepLinkValue> string_for_key(const std::string& key) override;
    void remove_object_for_key(const std::string& key) override;
    void synchronize() override;

    void set(const std::string& key, DeepLinkValue value);
    bool contains(const std::string& key) const;
    // "read", "remove" or "synchronize" throws std::runtime_error.
    void fail(const std::string& call) {
        std::lock_guard lock(mutex_);
        failing_.push_back(call);
    }
    std::vector<std::string> calls() const;

private:
    void record(const std::string& call);
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, DeepLinkValue>> values_;
    std::vector<std::string> calls_;
    std::vector<std::string> failing_;
};

// The window's file-drop event of the iOS host: the dropped value (a byte
// string) to the listener on the GUI thread.
class IosUrlDrop {
public:
    virtual ~IosUrlDrop() = default;
    virtual void bind(std::function<void(const DeepLinkValue&)> listener) = 0;
};

// Linux: drop() hands the value to the listener on the GUI thread (next turn).
class LocalUrlDrop final : public IosUrlDrop {
public:
    void bind(std::function<void(const DeepLinkValue&)> listener) override;
    void drop(DeepLinkValue value);  // any thread
    std::size_t bindings() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void(const DeepLinkValue&)>> listeners_;
};

// A native string whose answers the caller gives.
class ScriptedNativeText final : public NativeText {
public:
    ScriptedNativeText(Utf8Answer answer, std::string printed) : answer_(std::move(answer)), printed_(std::move(printed)) {}
    Utf8Answer utf8_string() const override {
        if (const auto* failure = std::get_if<Failure>(&answer_)) throw std::runtime_error(failure->what);
        return answer_;
    }
    std::string text_form() const override { return printed_; }

private:
    Utf8Answer answer_;
    std::string printed_;
};

// The native Sign in with Apple component of the iOS host. load() loads the
// framework and finds the host's class, throwing when either is missing.
// sign_in() asks for a sign-in and returns without waiting for the user;
// the component answers later through the two entry points of
// IOSMobileOAuth, from any thread.
class AppleNativeSignIn {
public:
    virtual ~AppleNativeSignIn() = default;
    virtual void load() = 0;
    virtual void sign_in() = 0;
};

// The product on systems without the component: load() throws.
class UnavailableAppleSignIn final : public AppleNativeSignIn {
public:
    void load() override;
    void sign_in() override;
};

// The layers the mobile sign-ins use; null members take the Linux ones.
struct MobileSignInLayers {
    std::shared_ptr<AndroidActivity> android{};
    std::shared_ptr<IosUserDefaults> ios_defaults{};
    std::shared_ptr<IosUrlDrop> ios_drop{};
    std::shared_ptr<AppleNativeSignIn> apple{};
    // The platform name; empty: PLAT_FORM of the sign-in dependencies.
    std::string platform{};
};

// The key under which the iOS host leaves a pending sign-in redirect.
inline constexpr const char* kPendingSignInUrlKey = "tessaro_pending_signin_url";

}  // namespace tessaro::signin
