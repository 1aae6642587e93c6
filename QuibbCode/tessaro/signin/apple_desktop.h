#pragma once
// Sign in with Apple on desktop systems: the service's Apple start page in
// the browser and the redirect to the loopback callback server in mode
// "tokens"; and the Apple completion shared with the Android redirects,
// which exchanges the ticket with the game service. Both run on a sign-in
// worker; the completion's texts and on_login_success are posted to the GUI
// thread in order, the sign-in method marked before on_login_success.
#include <stop_token>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tessaro/signin/google_desktop.h"

namespace tessaro::signin {

using nlohmann::ordered_json;

// The desktop flow's surroundings: `auth_endpoint` is APPLE_WEB_START_ENDPOINT.
using AppleDesktopEnv = GoogleDesktopEnv;
// The completion's surroundings (REST client, languages, GUI-thread steps).
using LoginEnv = GoogleLoginEnv;

// The start page address: endpoint, "?", platform, local_redirect_uri and
// desktop_state form-encoded in this order.
std::string apple_start_url(const std::string& endpoint, const std::string& platform,
                            const std::string& redirect_uri, const std::string& state);

// Blocks until the callback came, the serving time ended or `stop` was
// requested. A callback result: tokens, ticket or identity form, or
// {"error": ...} ("login_flow_already_active", "no_result_received", the
// handler's error). Throws when the server cannot be made (the flow released).
ordered_json start_apple_login_desktop(const std::string& platform, const AppleDesktopEnv& env,
                                       std::stop_token stop = {});

// The Apple completion on the calling worker: an "error" entry shown as it
// is; otherwise the exchange, then its "error", "Login successful." (and
// the sign-in) or "Login failed.". Nothing is posted once `stop` is requested.
void login_with_apple(const std::string& platform, const ordered_json& callback_result, const LoginEnv& env,
                      std::stop_token stop = {});

// The key names of a record, for log lines (never its values).
std::string key_names(const ordered_json& record);

}  // namespace tessaro::signin
