#pragma once
// The browser-based half of the sign-ins on phones and tablets: the Google
// start (authorization code with PKCE), the Apple start through the
// service's web start page, the one flow started last, and the redirect
// that comes back turned into a callback result.
//
// The starts run on a sign-in worker, the redirects and the resume on the
// GUI thread; the pending flow, the in-progress flag and the last deep link
// are kept behind one mutex. A start stores the pending flow, then the
// flag, and only then opens the browser (outside the lock).
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/signin/pkce.h"

namespace tessaro::signin {

using nlohmann::ordered_json;

struct MobileOAuthEnv {
    std::string backend_base;          // SITE_BASE_URL; trailing "/" removed
    std::string google_auth_endpoint;  // GOOGLE_AUTH_ENDPOINT
    // Opens an address in the system browser; returns at once, never throws.
    std::function<void(const std::string& url)> open_urls{};
    ByteSource random{};
};

class MobileOAuth {
public:
    explicit MobileOAuth(MobileOAuthEnv env);

    const std::string& backend_base() const { return env_.backend_base; }

    // {"ok": true} once the page is asked for, or {"error": "unsupported_platform"}
    // for a platform other than "android" and "ios" (any case); then nothing changes.
    ordered_json start_google_login_mobile(const std::string& platform, const std::string& client_id);
    ordered_json start_apple_login_mobile(const std::string& platform);

    // The callback result of a redirect; never empty.
    ordered_json handle_redirect_url(const std::string& url);

    std::optional<ordered_json> pending() const;
    bool oauth_in_progress() const;
    void reset_in_progress();
    // Resets the flag and answers whether it was set.
    bool take_in_progress();

    // Remembers `url` as the last deep link; false when it is the last one already.
    bool remember_deeplink(const std::string& url);
    std::optional<std::string> last_deeplink() const;

private:
    ordered_json google_redirect(const std::string& scheme, const std::string& path, const FormPairs& query);
    ordered_json apple_redirect(const FormPairs& query);
    // Stores the flow and the flag, then opens `url` outside the lock.
    ordered_json start(ordered_json flow, const std::string& url);

    MobileOAuthEnv env_;
    mutable std::mutex mutex_;
    std::optional<ordered_json> pending_;
    bool in_progress_ = false;
    std::optional<std::string> last_deeplink_;
};

// The platform text lower-cased.
std::string lower_text(std::string text);

}  // namespace tessaro::signin
