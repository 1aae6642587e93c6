#pragma once
// The desktop Google sign-in: the authorization-code flow with PKCE and a
// loopback callback, run on a sign-in worker, then the exchange of the code
// with the game service. Widget writes and the completion go to the GUI
// thread through the poster, in the order of the steps; once the worker's
// stop is requested nothing more is posted.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/signin/loopback_server.h"
#include "tessaro/signin/pkce.h"

namespace api_link {
class SecureAPIClient;
}

namespace tessaro::signin {

using nlohmann::ordered_json;

// The waits of one flow, in game-clock seconds.
struct DesktopFlowTiming {
    double serve_seconds = 300;      // the server's serving time
    double wait_seconds = 305;       // the worker's wait for the server thread
    double poll_seconds = 0.5;       // the server's wait per pass
    double connection_seconds = 5;   // a connection's life from its accept
};

struct GoogleDesktopEnv {
    std::string auth_endpoint;  // the provider's authorization address
    // Opens an address in the browser; returns at once.
    std::function<void(const std::string& url)> open_urls;
    // Whether the reply pages are Chinese; asked when a page is written.
    std::function<bool()> chinese{};
    ByteSource random{};
    DesktopFlowTiming timing{};
    std::string bind_address = "127.0.0.1";
    std::function<void(int port)> on_listening{};
};

// The browser part both desktop sign-ins share: the loopback callback server
// for `flow` serves while `open`, given the server's redirect address, sends
// the browser; returns once the flow has an outcome, the wait is over or
// `stop` was requested, with the server closed and its thread joined. Throws
// when the server cannot be made.
void serve_desktop_callback(const std::shared_ptr<FlowState>& flow, const GoogleDesktopEnv& env,
                            const std::function<void(const std::string& redirect_uri)>& open,
                            const std::stop_token& stop);

// The authorization address: endpoint, "?" and the eight parameters
// form-encoded in their fixed order.
std::string authorization_url(const std::string& endpoint, const std::string& client_id,
                              const std::string& redirect_uri, const std::string& state,
                              const std::string& challenge);

// The browser part; blocks until the flow has an outcome (at most the wait).
// {"code", "code_verifier", "redirect_uri"} or {"error": ...}; a stop request
// ends it within a moment with {"error": "no_code_received"}. Throws when the
// server cannot be made (after releasing the flow).
ordered_json start_google_login_desktop(const std::string& client_id, const GoogleDesktopEnv& env,
                                        std::stop_token stop = {});

// Runs `fn` on the GUI thread (the dispatcher's post by default).
using GuiPoster = std::function<void(std::function<void()> fn)>;

struct GoogleLoginEnv {
    std::shared_ptr<api_link::SecureAPIClient> api;
    std::string preferred_language = "en";
    std::optional<std::string> install_id{};
    std::function<bool()> chinese{};  // the interface language is Chinese
    // GUI thread: the table's message line.
    std::function<void(const std::string& text)> show_message{};
    // GUI thread: the sign-in method becomes "oauth".
    std::function<void()> mark_oauth{};
    // GUI thread: the end of every successful sign-in.
    std::function<void(const ordered_json& reply)> on_login_success{};
    GuiPoster post{};
};

// Finishes a Google sign-in with the service on the calling thread (never
// the GUI thread); its writes are posted. Nothing is posted once `stop` is
// requested.
void login_with_google(const std::string& platform, const ordered_json& callback_result, const GoogleLoginEnv& env,
                       std::stop_token stop = {});

// The steps both provider sign-ins end with, posted to the GUI thread and
// dropped once `stop` is requested: a text on the message line; and, for the
// service's reply, its "error" as text, or "Login successful." followed by
// mark_oauth and on_login_success, else "Login failed.".
void show_login_message(const std::string& text, const GoogleLoginEnv& env, std::stop_token stop);
void finish_provider_login(const ordered_json& reply, const GoogleLoginEnv& env, std::stop_token stop);

// The platform switch of the Google sign-in, as the sign-in worker runs it:
// "desktop" runs the two steps above; any other platform goes to `mobile`.
void start_google_login(const std::string& platform, const std::string& client_id, const GoogleDesktopEnv& desktop,
                        const GoogleLoginEnv& login,
                        const std::function<void(const std::string& platform, const std::string& client_id)>& mobile,
                        std::stop_token stop = {});

}  // namespace tessaro::signin
