/*
 * Runs the Google sign-in on a desktop: it opens the browser at the authorization address, catches
 * the redirect on a loopback server, passes the resulting code to the game service and shows the
 * outcome. start_google_login drives these steps in order on the calling thread, which blocks
 * while the browser part runs; only the loopback server has a thread of its own. Messages and the
 * success step are posted to the GUI thread. A reserved flow carries the outcome from the server's
 * handler to the waiting caller, and a stop token can end the work between steps.
 */
#include "tessaro/signin/google_desktop.h"

#include <thread>
#include <utility>

#include "game_clock/game_clock.h"
#include "services/api_link/secure_api_client.h"
#include "services/socket_hub/socket_hub.h"
#include "tessaro/signin/login_actions_text.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro::signin {
namespace {

ordered_json google_error(std::string error) {
    ordered_json result = ordered_json::object();
    result["error"] = std::move(error);
    return result;
}

std::chrono::steady_clock::duration game_seconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(game_clock::Seconds(seconds));
}

// Releases the flow however the browser part ends.
struct GoogleFlowRelease {
    // Created only after begin_flow has succeeded, so a refused second start does not end the flow
    // that is already running.
    ~GoogleFlowRelease() { FlowReservation::end_flow(); }
};

}  // namespace

// Only the PKCE challenge goes into the address; the verifier stays with the caller until the code
// is exchanged. The state is the one the flow was reserved with.
std::string authorization_url(const std::string& endpoint, const std::string& client_id,
                              const std::string& redirect_uri, const std::string& state,
                              const std::string& challenge) {
    return endpoint + "?" +
           socket_hub::form_encode({{"client_id", client_id},
                                    {"redirect_uri", redirect_uri},
                                    {"response_type", "code"},
                                    {"scope", "openid email profile"},
                                    {"state", state},
                                    {"code_challenge", challenge},
                                    {"code_challenge_method", "S256"},
                                    {"prompt", "select_account"}});
}

void serve_desktop_callback(const std::shared_ptr<FlowState>& flow, const GoogleDesktopEnv& env,
                            const std::function<void(const std::string& redirect_uri)>& open,
                            const std::stop_token& stop) {
    // Copied out so that the request handler holds its own function instead of a reference to env.
    const auto chinese = env.chinese;
    LoopbackOptions options;
    options.bind_address = env.bind_address;
    options.poll_seconds = env.timing.poll_seconds;
    options.connection_seconds = env.timing.connection_seconds;
    options.on_listening = env.on_listening;
    auto server = std::make_shared<LoopbackServer>(
        std::move(options), [flow, chinese](std::string_view, std::string_view target) {
            return handle_callback(*flow, target, chinese && chinese());
        });
    // The port is known only once the server exists, so the redirect address cannot be built
    // earlier.
    const std::string redirect_uri = "http://localhost:" + std::to_string(server->port()) + "/callback";

    auto finished = std::make_shared<game_clock::EventFlag>();
    const auto serve_deadline = game_clock::now() + game_seconds(env.timing.serve_seconds);
    std::jthread server_thread([server, flow, finished, serve_deadline](std::stop_token server_stop) {
        try {
            // Serving ends at the deadline, once the flow has an outcome, or on a stop request
            // from the joining side.
            server->serve_until(serve_deadline, [&flow] { return flow->has_outcome(); }, server_stop);
        } catch (const std::exception& e) {
            // An exception leaving the thread function would terminate the program. After the
            // catch the flag is still set, so the caller does not sit out its full wait.
            tessaro_log::tessaro()->error("Sign-in callback server failed: {}", e.what());
        }
        finished->set();
    });

    // Comes after the server thread is started, so the browser's redirect has something to answer
    // it. Should this call throw, the jthread's destructor requests a stop and joins.
    open(redirect_uri);

    // Returns when serving has ended, when the wait time is over or when the caller's token is
    // stopped; the steps below are the same for all three.
    finished->wait_for(game_clock::Seconds(env.timing.wait_seconds), stop);
    server->close();
    server_thread.request_stop();
    // Once joined, the thread no longer touches the flow, and the caller can read the outcome.
    server_thread.join();
}

ordered_json start_google_login_desktop(const std::string& client_id, const GoogleDesktopEnv& env,
                                        std::stop_token stop) {
    const Pkce pkce = make_pkce(env.random);
    const std::string state = random_state(env.random);
    std::shared_ptr<FlowState> flow = FlowReservation::begin_flow(CallbackMode::code, state);
    if (!flow) return google_error("login_flow_already_active");
    GoogleFlowRelease release;

    std::string redirect_uri;
    serve_desktop_callback(
        flow, env,
        [&](const std::string& redirect) {
            // Kept for the result, because OAuth requires the code exchange to name the same
            // redirect address as the authorization request.
            redirect_uri = redirect;
            if (env.open_urls)
                env.open_urls(authorization_url(env.auth_endpoint, client_id, redirect_uri, state, pkce.challenge));
        },
        stop);

    // A stop wins even over a code that has already arrived. Below it, an error from the callback
    // wins over a code.
    if (stop.stop_requested()) return google_error("no_code_received");
    const CallbackOutcome outcome = flow->outcome();
    if (outcome.auth_error) return google_error(*outcome.auth_error);
    if (!outcome.auth_code) return google_error("no_code_received");
    ordered_json result = ordered_json::object();
    result["code"] = *outcome.auth_code;
    result["code_verifier"] = pkce.verifier;
    result["redirect_uri"] = redirect_uri;
    return result;
}

namespace {

// Runs `fn` on the GUI thread unless `stop` is requested, at the hand-over
// or when it comes to run.
void post_unless_stopped(const GoogleLoginEnv& env, std::stop_token stop, std::function<void()> fn) {
    // The first check saves a pointless hand-over; the second, inside the posted step, catches a
    // stop made while the step was waiting in the queue.
    if (stop.stop_requested()) return;
    auto guarded = [fn = std::move(fn), stop] {
        if (!stop.stop_requested()) fn();
    };
    if (env.post)
        env.post(std::move(guarded));
    else
        widget_kit::post(std::move(guarded));
}

}  // namespace

void show_login_message(const std::string& text, const GoogleLoginEnv& env, std::stop_token stop) {
    // The function and the text are captured by value, since the step may run after this call has
    // returned.
    post_unless_stopped(env, stop, [show_message = env.show_message, text] {
        if (show_message) show_message(text);
    });
}

// An "error" in the reply is shown first, even beside a token; a truthy access_token counts as
// success; whatever remains, {} included, gives the general failure message.
void finish_provider_login(const ordered_json& reply, const GoogleLoginEnv& env, std::stop_token stop) {
    if (stop.stop_requested()) return;
    const bool chinese = env.chinese && env.chinese();
    if (reply.contains("error")) {
        show_login_message(display_text(reply["error"]), env, stop);
        return;
    }
    if (reply.contains("access_token") && truthy(reply["access_token"])) {
        show_login_message(chinese ? "登录成功。" : "Login successful.", env, stop);
        // Posted after the message as a step with its own stop check. Within it, mark_oauth runs
        // before on_login_success.
        post_unless_stopped(env, stop, [mark = env.mark_oauth, done = env.on_login_success, reply] {
            if (mark) mark();
            if (done) done(reply);
        });
        return;
    }
    show_login_message(chinese ? "登录失败。" : "Login failed.", env, stop);
}

void login_with_google(const std::string& platform, const ordered_json& callback_result, const GoogleLoginEnv& env,
                       std::stop_token stop) {
    // An error from the browser part is shown directly, and the service is not called.
    if (callback_result.is_object() && callback_result.contains("error")) {
        show_login_message(display_text(callback_result["error"]), env, stop);
        return;
    }
    ordered_json reply = ordered_json::object();
    {
        api_link::CancelScope scope(stop);
        const api_link::Reply response =
            env.api->login_with_google_backend(platform, callback_result, env.preferred_language, env.install_id);
        try {
            // JSON that is not an object, such as an array, also leaves the reply as {}, which
            // ends in the general failure message.
            if (response.json().is_object()) reply = response.json();
        } catch (const std::exception&) {
            // a body that is not JSON reads as {}
        }
    }
    finish_provider_login(reply, env, stop);
}

void start_google_login(const std::string& platform, const std::string& client_id, const GoogleDesktopEnv& desktop,
                        const GoogleLoginEnv& login,
                        const std::function<void(const std::string&, const std::string&)>& mobile,
                        std::stop_token stop) {
    if (platform != "desktop") {
        if (mobile) mobile(platform, client_id);
        return;
    }
    const ordered_json result = start_google_login_desktop(client_id, desktop, stop);
    // A stop that arrives after the code was read ends here, before the code is sent to the
    // service.
    if (stop.stop_requested()) return;
    login_with_google("desktop", result, login, stop);
}

}  // namespace tessaro::signin
