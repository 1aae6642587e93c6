// Google and Apple sign-in exchanges and the client id fetches.
#include "services/api_link/api_link.h"
#include "services/api_link/rest_util.h"

namespace api_link {
namespace {

using detail::as_object;
using detail::log_text;
using detail::optional_text;
using detail::token_text;
using detail::value_or;

// "success" is set to false here only; a service reply passed on by login_with_apple_backend is
// not given that member.
Json apple_failure(std::string error) { return Json::object({{"success", false}, {"error", std::move(error)}}); }

}  // namespace

// Both client id getters end here with their own path and key. The request is public, so no
// sign-in is needed. A call that was not sent or did not complete has status 0 and leaves by the
// same status test as an error reply, so nullopt does not tell the caller which it was.
std::optional<std::string> SecureAPIClient::client_id(const std::string& endpoint, const char* key) {
    const Reply reply = request("GET", endpoint, false);
    if (reply.status_code() != 200) return std::nullopt;
    try {
        const Json& data = as_object(reply.json());
        // The type test comes before get, so a null or a number under the key gives nullopt
        // instead of an exception.
        if (const auto it = data.find(key); it != data.end() && it->is_string()) return it->get<std::string>();
    } catch (const std::exception&) {
    }
    return std::nullopt;  // not JSON, not an object, or no text under the key
}

std::optional<std::string> SecureAPIClient::get_google_client_id(const PathId& platform) {
    return client_id("/auth/gclientid/" + platform.encoded() + "/", "google_client_id");
}

Reply SecureAPIClient::login_with_google_backend(const PathId& platform, const Json& callback_result,
                                                 const std::string& language,
                                                 const std::optional<std::string>& install_id) {
    // Nothing is sent or logged on this path, and no token is stored; the caller gets its own
    // value back to inspect.
    if (!callback_result.is_object() || !callback_result.contains("code")) return Reply::local(callback_result);
    try {
        Json body = Json::object();
        body["code"] = callback_result.at("code");
        // at() throws when "code_verifier" or "redirect_uri" is missing, so an incomplete callback
        // goes to the catch below before anything is sent.
        body["code_verifier"] = callback_result.at("code_verifier");
        body["redirect_uri"] = callback_result.at("redirect_uri");
        body["install_id"] = optional_text(install_id);
        body["platform"] = platform.text();
        body["language"] = language;
        Reply reply = request("POST", "/auth/google/callback/", false, {.json = std::move(body)});
        if (reply.status_code() == 200 || reply.status_code() == 201) {
            // A success status with a body that is no object throws here, and the caller then gets
            // the unexpected_error reply instead of this one.
            const Json& data = as_object(reply.json());
            // Tokens are stored only as a pair. A success reply with just one of them is still
            // returned, but the stored tokens stay as they were.
            if (data.contains("access_token") && data.contains("refresh_token"))
                token_manager_->save_tokens(token_text(data.at("access_token")), token_text(data.at("refresh_token")));
            return reply;
        }
        detail::log_error("Google login failed: {}", detail::reply_log_text(reply));
        return reply;
    } catch (const std::exception& e) {
        detail::log_error("Exception during Google login: {}", e.what());
        return mock_offline_response(get_localized_message(MessageKey::unexpected_error));
    }
}

std::optional<std::string> SecureAPIClient::get_apple_client_id(const PathId& platform) {
    return client_id("/auth/aclientid/" + platform.encoded() + "/", "apple_client_id");
}

Json SecureAPIClient::login_with_apple_backend(const PathId& platform, const std::optional<Json>& callback_result,
                                               const std::string& language,
                                               const std::optional<std::string>& install_id) {
    const Json flow = callback_result && callback_result->is_object() ? *callback_result : Json::object();
    const Json ticket = value_or(flow, "apple_login_ticket", nullptr);
    // An absent ticket, or a callback_result that is absent or no object, was read as null above
    // and ends here with nothing sent.
    if (!detail::truthy(ticket)) return apple_failure("Missing Apple login ticket.");
    try {
        Json body = Json::object();
        body["apple_login_ticket"] = ticket;
        // Unlike the ticket, a missing "state" does not stop the call; it is sent as null.
        body["state"] = value_or(flow, "state", nullptr);
        body["install_id"] = optional_text(install_id);
        body["platform"] = platform.text();
        body["language"] = language;
        const Reply reply = request("POST", "/auth/apple/mobile/", false, {.json = std::move(body)});
        if (reply.status_code() == 200 || reply.status_code() == 201) {
            const Json& data = as_object(reply.json());
            // "access_token" alone is enough here, while the Google exchange asks for both; a
            // missing refresh token is handed to token_text as null.
            if (data.contains("access_token"))
                token_manager_->save_tokens(token_text(data.at("access_token")),
                                            token_text(value_or(data, "refresh_token", nullptr)));
            return data;
        }
        // Stays null when the body is not JSON, so a 502 with an HTML page gives "Apple login
        // failed with status 502". An error reply that is an object goes back to the caller as it
        // is.
        const Json* data = nullptr;
        try {
            data = &reply.json();
        } catch (const Json::exception&) {
        }
        if (!data || !data->is_object())
            return apple_failure("Apple login failed with status " + std::to_string(reply.status_code()));
        return *data;
    } catch (const std::exception& e) {
        return apple_failure(e.what());
    }
}

}  // namespace api_link
