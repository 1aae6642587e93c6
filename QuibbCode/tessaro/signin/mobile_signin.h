#pragma once
// The sign-ins that leave the application, joined together: the mobile
// browser sign-in, the deep-link intake with its Android receiver and iOS
// listeners, the native Apple sign-in on iOS and the Apple sign-in on
// desktop systems. Every sign-in ends in on_login_success on the GUI thread,
// through the dispatcher.
//
//   auto flows = std::make_shared<MobileSignIn>(deps, MobileSignInLayers{}, endpoint, debug);
//   flows->connect(deps);             // the popup's Google and Apple buttons
//   flows->set_up();                  // the Android or iOS deep-link set-up
//   ...  flows->on_resume();          // the application came to the foreground
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/signin/android_deep_link.h"
#include "tessaro/signin/apple_desktop.h"
#include "tessaro/signin/apple_native.h"
#include "tessaro/signin/login_popup.h"
#include "tessaro/signin/mobile_oauth.h"
#include "tessaro/signin/platform_layers.h"

namespace tessaro::signin {

using nlohmann::ordered_json;

// The entry of every redirect and its completions (GUI thread).
class DeepLinkIntake : public std::enable_shared_from_this<DeepLinkIntake> {
public:
    struct Completions {
        // GUI thread, 0.1 s after the redirect; the defaults show an error
        // result at once and run the exchange on a sign-in worker.
        std::function<void(const std::string& platform, const ordered_json& result)> google{};
        std::function<void(const std::string& platform, const ordered_json& result)> apple{};
    };

    DeepLinkIntake(std::shared_ptr<MobileOAuth> oauth, Completions completions,
                   std::shared_ptr<IosUserDefaults> defaults, std::shared_ptr<IosUrlDrop> drop)
        : oauth_(std::move(oauth)), completions_(std::move(completions)), defaults_(std::move(defaults)),
          drop_(std::move(drop)) {}

    // Null on desktop systems.
    MobileOAuth* oauth() const { return oauth_.get(); }

    void on_deep_link_url(const std::string& platform, const DeepLinkValue& incoming_url);
    // A Google redirect the iOS host left in the user defaults, removed and
    // flushed before it is dispatched; anything else stays there.
    void ios_consume_pending_deeplink(const std::string& platform);
    // Binds the window's file-drop event (once).
    void ios_bind_deeplink_listener();

private:
    std::shared_ptr<MobileOAuth> oauth_;
    Completions completions_;
    std::shared_ptr<IosUserDefaults> defaults_;
    std::shared_ptr<IosUrlDrop> drop_;
    bool listener_bound_ = false;
};

void on_deep_link_url(DeepLinkIntake& intake, const std::string& platform, const DeepLinkValue& incoming_url);

class MobileSignIn : public std::enable_shared_from_this<MobileSignIn> {
public:
    // `deps` is copied. Builds the mobile sign-in object on phones and
    // tablets and the native Apple sign-in on iOS.
    MobileSignIn(const SignInDeps& deps, MobileSignInLayers layers, std::string apple_web_start_endpoint,
                 bool debug);

    // The popup's provider buttons start these flows.
    void connect(SignInDeps& deps);
    // Android: the client id asked for on a worker, then the receiver built
    // and bound on the GUI thread. iOS: the drop listener bound, the pending
    // store read 0.5 s later. Elsewhere nothing. GUI thread; once.
    void set_up();
    // The application came back to the foreground (GUI thread).
    void on_resume();

    DeepLinkIntake& intake() { return *intake_; }
    const std::string& platform() const { return platform_; }
    MobileOAuth* mobile_oauth() const { return oauth_.get(); }
    IOSMobileOAuth* apple_oauth() const { return apple_oauth_.get(); }
    std::shared_ptr<AndroidDeepLinkIntent> dl_intent() const { return dl_intent_; }

    // The platform switches, on a sign-in worker ("desktop", "android", "ios").
    std::optional<ordered_json> start_google_login(const std::string& platform, const std::string& client_id,
                                                   std::stop_token stop);
    std::optional<ordered_json> start_apple_login(const std::string& platform, std::stop_token stop);

    // Where the flows and completions reach; tests may change them before use.
    struct FlowEnvs {
        AppleDesktopEnv desktop;
        LoginEnv login;  // preferred_language is set from `language` at each use
        AppleResultEnv result;
        std::function<std::string()> language;  // "CHN" or another value
        LoginEnv login_now() const;
    };
    FlowEnvs& envs() { return *envs_; }

private:
    void bind_android(const std::optional<std::string>& client_id);

    SignInDeps deps_;
    std::shared_ptr<FlowEnvs> envs_;
    MobileSignInLayers layers_;
    std::string platform_;
    bool debug_;
    bool set_up_done_ = false;
    std::shared_ptr<MobileOAuth> oauth_;
    std::shared_ptr<IOSMobileOAuth> apple_oauth_;
    std::shared_ptr<DeepLinkIntake> intake_;
    std::shared_ptr<AndroidDeepLinkIntent> dl_intent_;
};

}  // namespace tessaro::signin
