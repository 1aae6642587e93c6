/*
 * Connects the sign-in flows to the platform they run on. Redirects arrive through the Android
 * receiver, the Android resume, the iOS drop listener or the iOS user defaults, and all of them
 * meet in DeepLinkIntake::on_deep_link_url(). There a repeat is dropped, MobileOAuth turns the
 * address into a result, and a delayed completion shows its error or starts the exchange on a
 * worker. MobileSignIn builds these parts in its constructor and shares FlowEnvs with the
 * closures. It has to be owned by a shared_ptr before connect() and set_up(), because their
 * closures hold weak references and do nothing once these are empty.
 */
#include "tessaro/signin/mobile_signin.h"

#include <utility>

#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/deep_link_text.h"
#include "tessaro/signin/login_actions.h"
#include "tessaro/signin/login_actions_text.h"
#include "tessaro/signin/login_actions_workers.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro::signin {
namespace {

// The delay between a redirect and its completion.
constexpr double kCompletionDelay = 0.1;

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void DeepLinkIntake::on_deep_link_url(const std::string& platform, const DeepLinkValue& incoming_url) {
    const std::optional<std::string> url = deeplink_to_text(incoming_url);
    if (!url || !oauth_) return;
    // The address is remembered before it is handled, so a repeat is dropped even when the first
    // attempt failed. This matters on Android, where the receiver and on_resume() can both deliver
    // the same redirect.
    if (!oauth_->remember_deeplink(*url)) return;  // a repeat of the last one
    ordered_json callback_result = oauth_->handle_redirect_url(*url);
    if (callback_result.empty()) return;
    // Results without a provider, such as {"error": "unexpected_redirect"}, give null here, match
    // neither name and end at the empty completion below.
    const ordered_json provider = callback_result.value("provider", ordered_json(nullptr));
    // The last branch is a temporary, so the whole conditional yields a copy rather than a
    // reference to a member. Binding it to a const reference keeps that copy alive to the end of
    // the function.
    const auto& completion = provider == "google"  ? completions_.google
                             : provider == "apple" ? completions_.apple
                                                   : Completions{}.google;
    if (!completion) return;  // no provider: ends here without a message
    // Everything is captured by value, because the intake may be gone when the delay is over.
    widget_kit::schedule_once(kCompletionDelay, [completion, platform, callback_result] {
        completion(platform, callback_result);
    });
}

void DeepLinkIntake::ios_consume_pending_deeplink(const std::string& platform) {
    if (platform != "ios" || !defaults_) return;
    const std::optional<DeepLinkValue> stored = defaults_->string_for_key(kPendingSignInUrlKey);
    const std::optional<std::string> url = stored ? deeplink_to_text(*stored) : std::nullopt;
    if (!url) return;
    // An address with another prefix is left in the store, since nothing has been removed at this
    // point.
    if (!starts_with(*url, kReversedClientIdPrefix)) return;  // only Google redirects are taken
    // Removal and flush come before the dispatch, so the same redirect is not read again at the
    // next start or resume. If either of them throws, the address is not dispatched.
    defaults_->remove_object_for_key(kPendingSignInUrlKey);
    defaults_->synchronize();
    on_deep_link_url("ios", *url);
}

void DeepLinkIntake::ios_bind_deeplink_listener() {
    if (listener_bound_ || !drop_) return;
    // The intake owns the drop and the drop keeps the listener, so a strong reference here would
    // form a cycle and neither would be freed.
    std::weak_ptr<DeepLinkIntake> weak = weak_from_this();
    drop_->bind([weak](const DeepLinkValue& value) {
        auto self = weak.lock();
        if (!self) return;
        if (const auto url = deeplink_to_text(value)) self->on_deep_link_url("ios", *url);
    });
    listener_bound_ = true;
}

void on_deep_link_url(DeepLinkIntake& intake, const std::string& platform, const DeepLinkValue& incoming_url) {
    intake.on_deep_link_url(platform, incoming_url);
}

// Works on a copy, so the shared login environment is not altered. "CHN" gives "zh-hans"; another
// value, or no language function at all, gives "en".
LoginEnv MobileSignIn::FlowEnvs::login_now() const {
    LoginEnv env = login;
    env.preferred_language = language && language() == "CHN" ? "zh-hans" : "en";
    return env;
}

MobileSignIn::MobileSignIn(const SignInDeps& deps, MobileSignInLayers layers, std::string apple_web_start_endpoint,
                           bool debug)
    : deps_(deps), envs_(std::make_shared<FlowEnvs>()), layers_(std::move(layers)), debug_(debug) {
    // A platform given in the layers wins over the one in deps. It is lower-cased because later
    // comparisons are exact: "iOS" becomes "ios".
    platform_ = lower_text(layers_.platform.empty() ? deps_.platform : layers_.platform);
    // Empty layers are filled in here, which is why on_resume() can use layers_.android without a
    // null check.
    if (!layers_.android) layers_.android = std::make_shared<ScriptedAndroidActivity>(true);
    if (!layers_.ios_defaults) layers_.ios_defaults = std::make_shared<MemoryUserDefaults>();
    if (!layers_.ios_drop) layers_.ios_drop = std::make_shared<LocalUrlDrop>();
    if (!layers_.apple) layers_.apple = std::make_shared<UnavailableAppleSignIn>();

    FlowEnvs& e = *envs_;
    e.language = deps_.language;
    // Without a language function this stays an empty std::function instead of a wrapper that
    // would throw std::bad_function_call when run.
    const auto chinese = deps_.language ? std::function<bool()>([language = deps_.language] { return language() == "CHN"; })
                                        : std::function<bool()>();
    e.desktop.auth_endpoint = std::move(apple_web_start_endpoint);
    e.desktop.open_urls = deps_.open_urls;
    e.desktop.chinese = chinese;
    e.login.api = deps_.api;
    e.login.install_id = deps_.install_id;
    e.login.chinese = chinese;
    const auto show = [table = deps_.table](const std::string& text) {
        if (table) table->show_message(QString::fromStdString(text));
    };
    e.login.show_message = show;
    e.login.mark_oauth = deps_.mark_oauth;
    // The closure holds its own copy of deps, so later changes to deps_ do not reach it and it
    // does not depend on this object's lifetime.
    e.login.on_login_success = [deps = deps_](const ordered_json& reply) { complete_sign_in(deps, reply); };
    e.result.chinese = chinese;
    e.result.show_message = show;
    // These are copies: replacing a callback in envs().login afterwards does not change the one in
    // envs().result.
    e.result.mark_oauth = e.login.mark_oauth;
    e.result.on_login_success = e.login.on_login_success;

    const bool is_ios = platform_ == "ios";
    // On other platforms oauth_ stays null. The start methods then answer "unsupported_platform"
    // for the mobile flows, and the intake ignores addresses.
    if (platform_ == "android" || is_ios) {
        MobileOAuthEnv env;
        env.backend_base = deps_.site_base_url;
        env.google_auth_endpoint = deps_.google_auth_endpoint;
        env.open_urls = deps_.open_urls;
        oauth_ = std::make_shared<MobileOAuth>(std::move(env));
    }
    if (is_ios) {
        IOSMobileOAuthEnv env;
        env.api_client = deps_.api;
        env.language = e.login_now().preferred_language;
        env.install_id = deps_.install_id;
        env.native = layers_.apple;
        // The work takes no stop token, so a stop request is not passed on to it.
        env.run = [workers = deps_.workers](std::function<void()> work) {
            start_on(workers, [work = std::move(work)](std::stop_token) { work(); });
        };
        apple_oauth_ = IOSMobileOAuth::create(std::move(env));
    }

    // The completions of the redirects, on the GUI thread 0.1 s after them:
    // an error result is shown there, the exchange runs on a sign-in worker.
    DeepLinkIntake::Completions completions;
    // One factory serves both providers; the bool picks the exchange. envs is read when the
    // completion runs, so changes made through envs() before then take effect.
    const auto complete = [envs = envs_, workers = deps_.workers](bool google) {
        return [envs, workers, google](const std::string& platform, const ordered_json& result) {
            if (result.contains("error")) {
                if (envs->login.show_message) envs->login.show_message(display_text(result["error"]));
                return;
            }
            // The environment is made before the worker starts, so the language is read on the GUI
            // thread and the worker gets its own copy.
            LoginEnv env = envs->login_now();
            start_on(workers, [env, platform, result, google](std::stop_token stop) {
                if (google) login_with_google(platform, result, env, stop);
                else login_with_apple(platform, result, env, stop);
            });
        };
    };
    completions.google = complete(true);
    completions.apple = complete(false);
    intake_ = std::make_shared<DeepLinkIntake>(oauth_, std::move(completions), layers_.ios_defaults, layers_.ios_drop);
}

void MobileSignIn::connect(SignInDeps& deps) {
    std::weak_ptr<MobileSignIn> weak = weak_from_this();
    // A weak reference lets deps outlive this object; a button pressed after that does nothing.
    // The returned result is discarded here.
    deps.start_google_login = [weak](const std::string& platform, const std::string& client_id, std::stop_token stop) {
        if (auto self = weak.lock()) self->start_google_login(platform, client_id, stop);
    };
    deps.start_apple_login = [weak](const std::string& platform, std::stop_token stop) {
        if (auto self = weak.lock()) self->start_apple_login(platform, stop);
    };
}

std::optional<ordered_json> MobileSignIn::start_google_login(const std::string& platform, const std::string& client_id,
                                                             std::stop_token stop) {
    // The platform argument decides, not platform_. Asking for "android" on a desktop system
    // therefore ends at the oauth_ check below.
    if (platform == "desktop") {
        run_google_login(deps_, platform, client_id, stop);
        return std::nullopt;
    }
    if (!oauth_) return ordered_json{{"error", "unsupported_platform"}};
    ordered_json result = oauth_->start_google_login_mobile(platform, client_id);
    // The button closure from connect() drops the result, so the log is where a failed start can
    // be seen.
    if (result.contains("error"))
        tessaro_log::root()->warn("Google sign-in not started: {}", display_text(result["error"]));
    return result;
}

std::optional<ordered_json> MobileSignIn::start_apple_login(const std::string& platform, std::stop_token stop) {
    auto log = tessaro_log::root();
    if (platform == "desktop") {
        log->info("start apple login desktop");
        const ordered_json result = start_apple_login_desktop(platform, envs_->desktop, stop);
        log->info("callback_result obtained: {}", key_names(result));
        // The desktop sign-in may have been cancelled while it ran; its result is then discarded
        // before any exchange.
        if (stop.stop_requested()) return std::nullopt;
        login_with_apple(platform, result, envs_->login_now(), stop);
        return std::nullopt;
    }
    if (platform == "android") {
        if (!oauth_) return ordered_json{{"error", "unsupported_platform"}};
        return oauth_->start_apple_login_mobile(platform);
    }
    if (platform == "ios") {
        // apple_oauth_ exists just when platform_ is "ios"; otherwise the request ends here
        // without a result.
        if (apple_oauth_) {
            apple_oauth_->start_apple_login_ios([envs = envs_](bool success, const ordered_json& data) {
                on_apple_login_result(success, data, envs->result);
            });
        }
        return std::nullopt;
    }
    log->info("[Apple Sign In] invalide platform: {}", platform);
    return std::nullopt;
}

void MobileSignIn::set_up() {
    if (set_up_done_) return;
    set_up_done_ = true;
    std::weak_ptr<MobileSignIn> weak = weak_from_this();
    if (platform_ == "android") {
        // The client id is a REST call: asked on a worker, the receiver bound after.
        start_on(deps_.workers, [weak, api = deps_.api, platform = platform_](std::stop_token stop) {
            std::optional<std::string> client_id;
            if (api) client_id = api->get_google_client_id(platform);
            // Without an api, or without an id, the receiver is still bound; a stop request is
            // what prevents it.
            if (stop.stop_requested()) return;
            widget_kit::post([weak, client_id] {
                if (auto self = weak.lock()) self->bind_android(client_id);
            });
        });
    } else if (platform_ == "ios") {
        intake_->ios_bind_deeplink_listener();
        widget_kit::schedule_once(0.5, [weak] {
            if (auto self = weak.lock()) self->intake_->ios_consume_pending_deeplink("ios");
        });
    }
}

void MobileSignIn::bind_android(const std::optional<std::string>& client_id) {
    AndroidDeepLinkIntent::Options options;
    options.allowed_schemes = {"tessaro"};
    // The Google scheme is derived from the client id. Without one, "tessaro" remains the single
    // allowed scheme.
    if (client_id && !client_id->empty()) options.allowed_schemes.insert(google_redirect_scheme(*client_id));
    std::weak_ptr<DeepLinkIntake> intake = intake_;
    options.on_url = [intake](const std::string& url) {
        if (auto target = intake.lock()) signin::on_deep_link_url(*target, "android", url);
    };
    options.debug = debug_;
    options.activity = layers_.android;
    options.platform = platform_;
    dl_intent_ = AndroidDeepLinkIntent::create(std::move(options));
    dl_intent_->bind();
}

void MobileSignIn::on_resume() {
    if (!oauth_) return;
    if (platform_ == "android") {
        // The flag is read but not cleared yet, so a resume that finds no Google redirect leaves
        // it set and the next resume looks again.
        if (!oauth_->oauth_in_progress()) return;
        try {
            const IntentRef intent = layers_.android->intent();
            if (!intent) return;
            const std::optional<std::string> url = layers_.android->data_text(intent);
            if (!url || !starts_with(*url, kReversedClientIdPrefix)) return;  // the flag stays set
            // The data is cleared and the intent put back before the dispatch, so a later resume
            // does not read the same redirect. An exception up to here leaves the flag set.
            layers_.android->clear_data(intent);
            layers_.android->set_intent(intent);
            oauth_->reset_in_progress();
            std::weak_ptr<DeepLinkIntake> weak = intake_;
            widget_kit::post([weak, url = *url] {
                if (auto intake = weak.lock()) intake->on_deep_link_url("android", url);
            });
        } catch (const std::exception&) {
            // the resume goes on without the redirect
        }
    } else if (platform_ == "ios") {
        // Unlike on Android, the flag is cleared whatever the store holds, so each start allows
        // one look at it on resume.
        if (!oauth_->take_in_progress()) return;
        try {
            intake_->ios_consume_pending_deeplink(platform_);
        } catch (const std::exception& e) {
            tessaro_log::root()->error("iOS on_resume deep link fallback error: {}", e.what());
        }
    }
}

}  // namespace tessaro::signin
