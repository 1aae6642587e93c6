/*
 * Builds the browser addresses that begin a Google or Apple sign-in and turns the returning
 * redirect into a JSON result. A start method makes the random values, keeps them in pending_
 * through start(), and opens the browser. handle_redirect_url() later picks the provider from
 * scheme and path; the Google branch needs the stored flow to check the state and to hand back the
 * PKCE verifier. One flow is held at a time, so a new start replaces the previous one. The
 * in-progress flag has its own life: handling a redirect does not clear it, callers do that
 * through reset_in_progress() or take_in_progress().
 */
#include "tessaro/signin/mobile_oauth.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "services/socket_hub/socket_hub.h"
#include "tessaro/signin/deep_link_text.h"

namespace tessaro::signin {
namespace {

ordered_json failure(const char* error) { return ordered_json{{"error", error}}; }

// The provider key is what lets DeepLinkIntake route an error to a completion that shows it.
// Results of failure() carry no provider, so the intake drops them without a message.
ordered_json provider_failure(const char* provider, ordered_json error) {
    ordered_json result = ordered_json::object();
    result["provider"] = provider;
    result["error"] = std::move(error);
    return result;
}

// An absent value becomes JSON null, so the key is still present in the result.
ordered_json text_or_null(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

std::string lower_text(std::string text) {
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char
    // parameter for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The paths appended later begin with "/", so every trailing slash goes: "host//" becomes "host".
// An empty base is left empty.
MobileOAuth::MobileOAuth(MobileOAuthEnv env) : env_(std::move(env)) {
    while (!env_.backend_base.empty() && env_.backend_base.back() == '/') env_.backend_base.pop_back();
}

ordered_json MobileOAuth::start(ordered_json flow, const std::string& url) {
    {
        // The block ends the lock before open_urls runs. The mutex is not recursive, so a callback
        // that reached back into this object while it was held would deadlock. The flow is stored
        // first so that even a very quick redirect finds it.
        std::lock_guard lock(mutex_);
        pending_ = std::move(flow);
        in_progress_ = true;
    }
    if (env_.open_urls) env_.open_urls(url);
    return ordered_json{{"ok", true}};
}

ordered_json MobileOAuth::start_google_login_mobile(const std::string& platform_text, const std::string& client_id) {
    const std::string platform = lower_text(platform_text);
    if (platform != "android" && platform != "ios") return failure("unsupported_platform");
    const Pkce pkce = make_pkce(env_.random);
    const std::string state = random_state(env_.random);
    const std::string redirect_uri = google_redirect_uri(client_id);
    ordered_json flow = ordered_json::object();
    flow["provider"] = "google";
    flow["platform"] = platform;
    flow["client_id"] = client_id;
    flow["state"] = state;
    // The address carries just the challenge; the verifier stays here until google_redirect()
    // returns it with the code. The redirect URI is kept as well, because OAuth expects the same
    // one again in the token exchange.
    flow["code_verifier"] = pkce.verifier;
    flow["redirect_uri"] = redirect_uri;
    const std::string url = env_.google_auth_endpoint + "?" +
                            socket_hub::form_encode({{"client_id", client_id},
                                                     {"redirect_uri", redirect_uri},
                                                     {"response_type", "code"},
                                                     {"scope", "openid email profile"},
                                                     {"state", state},
                                                     {"code_challenge", pkce.challenge},
                                                     {"code_challenge_method", "S256"},
                                                     {"prompt", "select_account"}});
    return start(std::move(flow), url);
}

ordered_json MobileOAuth::start_apple_login_mobile(const std::string& platform_text) {
    const std::string platform = lower_text(platform_text);
    if (platform != "android" && platform != "ios") return failure("unsupported_platform");
    const std::string state = random_state(env_.random);
    ordered_json flow = ordered_json::object();
    flow["provider"] = "apple";
    flow["platform"] = platform;
    flow["state"] = state;
    const std::string url = env_.backend_base + "/account/apple/start/?" +
                            socket_hub::form_encode({{"platform", platform}, {"mobile_state", state}});
    return start(std::move(flow), url);
}

ordered_json MobileOAuth::handle_redirect_url(const std::string& url) {
    const UriParts parts = split_uri(url);
    const FormPairs query = parse_form(parts.query.value_or(""));
    // rfind(..., 0) == 0 is a prefix test, so "/appleauth/done" matches too, while the Google path
    // has to match exactly.
    if (parts.scheme == "tessaro" && parts.path.rfind("/appleauth", 0) == 0) return apple_redirect(query);
    if (parts.path == "/oauth2redirect") return google_redirect(parts.scheme, parts.path, query);
    return failure("unexpected_redirect");
}

// A provider error, a state mismatch and a success each clear pending_, so a further Google
// redirect gets "no_pending_google_login". A wrong scheme or a missing code or state keeps the
// flow, and a later redirect can still complete it.
ordered_json MobileOAuth::google_redirect(const std::string& scheme, const std::string& path, const FormPairs& query) {
    std::lock_guard lock(mutex_);
    // The order matters: value() throws on JSON that is not an object, so is_object() has to come
    // first.
    if (!pending_ || !pending_->is_object() || pending_->empty() || pending_->value("provider", "") != "google")
        return failure("no_pending_google_login");
    const std::string expected = google_redirect_scheme(pending_->value("client_id", ""));
    if (scheme != expected || path != "/oauth2redirect") return failure("unexpected_google_redirect");
    const auto code = first_value(query, "code");
    const auto state = first_value(query, "state");
    const auto error = first_value(query, "error");
    if (error) {
        pending_.reset();
        return provider_failure("google", *error);
    }
    // parse_form() drops empty values, so "code=" counts as missing.
    if (!code || !state) return provider_failure("google", "missing_code_or_state");
    if (*state != pending_->value("state", "")) {
        pending_.reset();
        return provider_failure("google", "state_mismatch");
    }
    ordered_json result = ordered_json::object();
    result["provider"] = "google";
    result["code"] = *code;
    // Both keys were stored by start_google_login_mobile(). They are copied before pending_ is
    // reset below.
    result["code_verifier"] = (*pending_)["code_verifier"];
    result["redirect_uri"] = (*pending_)["redirect_uri"];
    pending_.reset();
    return result;
}

ordered_json MobileOAuth::apple_redirect(const FormPairs& query) {
    const auto ticket = first_value(query, "apple_login_ticket");
    const auto state = first_value(query, "state");
    const auto error = first_value(query, "error");
    std::lock_guard lock(mutex_);
    if (error) {
        pending_.reset();
        return provider_failure("apple", *error);
    }
    if (!ticket) return provider_failure("apple", "missing_apple_login_ticket");
    ordered_json result = ordered_json::object();
    result["provider"] = "apple";
    result["apple_login_ticket"] = *ticket;
    result["state"] = text_or_null(state);
    pending_.reset();
    return result;
}

std::optional<ordered_json> MobileOAuth::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

bool MobileOAuth::oauth_in_progress() const {
    std::lock_guard lock(mutex_);
    return in_progress_;
}

void MobileOAuth::reset_in_progress() {
    std::lock_guard lock(mutex_);
    in_progress_ = false;
}

bool MobileOAuth::take_in_progress() {
    std::lock_guard lock(mutex_);
    // Reading and clearing under one lock means two callers cannot both be told true for the same
    // start.
    return std::exchange(in_progress_, false);
}

bool MobileOAuth::remember_deeplink(const std::string& url) {
    std::lock_guard lock(mutex_);
    // Just the last address is compared: for A, A, B, A the second call returns false and the
    // others true.
    if (last_deeplink_ == url) return false;
    last_deeplink_ = url;
    return true;
}

std::optional<std::string> MobileOAuth::last_deeplink() const {
    std::lock_guard lock(mutex_);
    return last_deeplink_;
}

}  // namespace tessaro::signin
