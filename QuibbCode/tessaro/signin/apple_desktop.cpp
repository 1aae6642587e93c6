/*
 * Runs the browser part of an Apple sign-in on a desktop and, separately, turns a callback record
 * into a finished login. The first half reserves the one sign-in flow, serves the local callback
 * while the browser is open and reads the outcome from the shared FlowState. The second half takes
 * such a record, exchanges it through the API client and leaves the closing steps to
 * finish_provider_login(). Failures of the flow travel between the halves as a record with an
 * "error" key.
 */
#include "tessaro/signin/apple_desktop.h"

#include <utility>

#include "services/api_link/secure_api_client.h"
#include "services/socket_hub/socket_hub.h"
#include "tessaro/signin/deep_link_text.h"
#include "tessaro/signin/login_actions_text.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro::signin {
namespace {

ordered_json error_result(std::string error) { return ordered_json{{"error", std::move(error)}}; }

// Ends the reservation on every way out, a throw from the server included. It must be created only
// after begin_flow() succeeded; otherwise a refused second start would end the flow of the first.
struct FlowRelease {
    ~FlowRelease() { FlowReservation::end_flow(); }
};

}  // namespace

// A record {"a": 1, "b": 2} gives "[a, b]" and an empty object "[]", while anything that is not an
// object gives an empty string.
std::string key_names(const ordered_json& record) {
    std::string names;
    if (!record.is_object()) return names;
    for (const auto& [key, value] : record.items()) {
        if (!names.empty()) names += ", ";
        names += key;
    }
    return "[" + names + "]";
}

std::string apple_start_url(const std::string& endpoint, const std::string& platform,
                            const std::string& redirect_uri, const std::string& state) {
    return endpoint + "?" +
           socket_hub::form_encode({{"platform", platform}, {"local_redirect_uri", redirect_uri}, {"desktop_state", state}});
}

ordered_json start_apple_login_desktop(const std::string& platform, const AppleDesktopEnv& env, std::stop_token stop) {
    auto log = tessaro_log::root();
    log->info("start_apple_login_desktop: platform is {}", platform);
    // The same value goes into the reservation and into the start page address, so the two must
    // not be generated separately.
    const std::string state = random_state(env.random);
    std::shared_ptr<FlowState> flow = FlowReservation::begin_flow(CallbackMode::tokens, state);
    if (!flow) return error_result("login_flow_already_active");
    FlowRelease release;
    log->info("start_apple_login_desktop: trying");

    serve_desktop_callback(
        flow, env,
        [&](const std::string& redirect_uri) {
            log->info("start_apple_login_desktop: redirect_uri is {}", redirect_uri);
            const std::string auth_url = apple_start_url(env.auth_endpoint, platform, redirect_uri, state);
            // The query carries the state: the line shows the address without it.
            log->info("start_apple_login_desktop: auth_url is {}", without_query(auth_url));
            if (env.open_urls) env.open_urls(auth_url);
        },
        stop);

    // Checked before the outcome is read: once a stop is requested, even a result that has already
    // arrived is dropped. After that an error takes precedence over a result.
    if (stop.stop_requested()) return error_result("no_result_received");
    const CallbackOutcome outcome = flow->outcome();
    if (outcome.auth_error && !outcome.auth_error->empty()) return error_result(*outcome.auth_error);
    if (!outcome.result || outcome.result->empty()) return error_result("no_result_received");
    return *outcome.result;
}

void login_with_apple(const std::string& platform, const ordered_json& callback_result, const LoginEnv& env,
                      std::stop_token stop) {
    // The presence of the key decides, whatever its value, and such a record never reaches the
    // service.
    if (callback_result.is_object() && callback_result.contains("error")) {
        show_login_message(display_text(callback_result["error"]), env, stop);
        return;
    }
    ordered_json reply = ordered_json::object();
    if (env.api) {
        // Ties the stop token to the request made in this block, so the scope has to be opened
        // before the call.
        api_link::CancelScope scope(stop);
        reply = env.api->login_with_apple_backend(platform, callback_result, env.preferred_language, env.install_id);
        // A reply that is no object becomes {}, the same as with no client set, so the completion
        // is handed an object in every case.
        if (!reply.is_object()) reply = ordered_json::object();
    }
    finish_provider_login(reply, env, stop);
}

}  // namespace tessaro::signin
