// Account and session calls: login, logout, registration, e-mail codes,
// account deletion, password change, session activation.
#include <algorithm>
#include <cctype>

#include "services/api_link/api_link.h"
#include "services/api_link/rest_util.h"

namespace api_link {
namespace {

using detail::as_object;
using detail::log_text;
using detail::optional_text;
using detail::token_text;
using detail::value_or;

// Strips whitespace at both ends: " ab " becomes "ab " and then "ab". Text of spaces only is
// already empty after the first erase, which leaves the second an empty range.
std::string trim(std::string text) {
    // std::isspace is undefined for negative char values, hence the unsigned char parameter.
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), space));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), space).base(), text.end());
    return text;
}

// A string is taken as it is, because dump() would put quotes around it; this also keeps leading
// zeros, as in "012345". The number 123456 becomes "123456".
std::string code_text(const Json& code) {
    if (code.is_string()) return code.get<std::string>();
    if (code.is_number_integer()) return std::to_string(code.get<std::int64_t>());
    if (code.is_number_unsigned()) return std::to_string(code.get<std::uint64_t>());
    return code.dump();
}

Json code_failure(Json error) { return Json::object({{"ok", false}, {"error", std::move(error)}}); }

}  // namespace

// Signs in without authorization and stores both tokens on status 200. Other statuses and
// exceptions do not reach the caller as such: they come back as an offline reply carrying the
// service's message or a localized one.
Reply SecureAPIClient::login(const std::string& email, const std::string& password, const std::string& language,
                             const std::optional<std::string>& install_id) {
    try {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = password;
        body["language"] = language;
        body["install_id"] = optional_text(install_id);
        Reply reply = request("POST", "/login/", false, {.json = std::move(body)});
        const Json& data = as_object(reply.json());
        if (reply.status_code() == 200) {
            // Both at() calls run before save_tokens, so a 200 reply lacking either token throws
            // and stores nothing; the handler below then answers with the unexpected-error text.
            token_manager_->save_tokens(token_text(data.at("access_token")), token_text(data.at("refresh_token")));
            return reply;
        }
        detail::log_error(" Login failed: {}", log_text(data));
        return mock_offline_response(value_or(data, "message", "Login failed"));
    } catch (const std::exception& e) {
        detail::log_error("Exception during login: {}", e.what());
        return mock_offline_response(get_localized_message(MessageKey::unexpected_error));
    }
}

// Ends the sign-in on the service and then locally, whatever the service answered. The result is
// empty both after status 205 and after an exception, and holds an offline reply for any other
// status.
std::optional<Reply> SecureAPIClient::logout() {
    std::optional<Reply> result;
    try {
        {
            // The inner scope releases mutex_ before the network call.
            std::lock_guard lock(mutex_);
            session_id_.clear();
        }
        // The refresh token has to be read here, before clear_tokens() below drops it.
        Json body = Json::object({{"refresh", token_manager_->get_refresh_token()}});
        Reply reply = request("POST", "/logout/", true, {.json = std::move(body)});
        if (reply.status_code() != 205) {
            const Json& data = as_object(reply.json());
            // 401: the service holds no sign-in for these tokens any more (the
            // account was just deleted, the sign-in ended elsewhere), so the
            // sign-out has nothing left to end there: no fault.
            if (reply.status_code() == 401)
                logger()->info("Server logout failed: {}", log_text(data));
            else
                detail::log_error("Server logout failed: {}", log_text(data));
            result = mock_offline_response(value_or(data, "message", "Logout failed"));
        }
    } catch (const std::exception& e) {
        detail::log_error("Server logout failed: {}", e.what());
        result.reset();
    }
    // Placed after the handler so that a refused or failed request still clears the local tokens.
    token_manager_->clear_tokens();
    logger()->info("Local tokens cleared. User logged out.");
    return result;
}

// Unlike login, a refusal is handed back as the service's own reply; only an exception yields an
// offline one. No tokens are stored here.
Reply SecureAPIClient::register_(const std::string& email, const std::string& password,
                                 const std::optional<std::string>& nickname, const std::string& language) {
    try {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = password;
        body["nickname"] = optional_text(nickname);
        body["language"] = language;
        Reply reply = request("POST", "/register/", false, {.json = std::move(body)});
        if (reply.status_code() == 200 || reply.status_code() == 201) {
            logger()->info("Registration successful");
        } else {
            detail::log_error("Registration failed: {}", detail::reply_log_text(reply));
        }
        return reply;
    } catch (const std::exception& e) {
        detail::log_error(" Exception during register: {}", e.what());
        return mock_offline_response(get_localized_message(MessageKey::unexpected_error));
    }
}

// Returns the service's JSON on success, else an object with ok false and an error. The address is
// trimmed and lowercased before sending, so " Ann@X " goes out as "ann@x".
Json SecureAPIClient::verify_email_code(const std::string& email, const Json& code, const std::string& language,
                                        const std::optional<std::string>& install_id) {
    try {
        std::string address = trim(email);
        std::transform(address.begin(), address.end(), address.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        Json body = Json::object();
        body["email"] = address;
        body["code"] = trim(code_text(code));
        body["language"] = language;
        body["install_id"] = optional_text(install_id);
        Reply reply = request("POST", "/auth/verify-code/", false, {.json = std::move(body)});
        const Json& data = as_object(reply.json());
        if (reply.status_code() == 200 || reply.status_code() == 201) {
            // A success without an access token is still returned, with the stored tokens
            // untouched. If the access token is there but the refresh token is not, at() throws
            // and the caller gets the connection error.
            if (data.contains("access_token"))
                token_manager_->save_tokens(token_text(data.at("access_token")), token_text(data.at("refresh_token")));
            return data;
        }
        return code_failure(value_or(data, "error", get_localized_message(MessageKey::verification_failed)));
    } catch (const std::exception& e) {
        detail::log_error("verify_email_code failed: {}", e.what());
        return code_failure(get_localized_message(MessageKey::connection_error));
    }
}

// Sends the address exactly as given, without the trimming done in verify_email_code.
Json SecureAPIClient::resend_email_code(const std::string& email) {
    try {
        Reply reply = request("POST", "/auth/resend-email-code/", false, {.json = Json::object({{"email", email}})});
        const Json* data = nullptr;
        try {
            // A parse failure is caught here rather than by the outer handler, so a body that is
            // not JSON gets the same fixed message as JSON that is not an object, whatever the
            // status. The pointer refers to JSON reached through the reply, which stays in scope
            // until the end of the outer block.
            data = &reply.json();
        } catch (const Json::exception&) {
        }
        if (!data || !data->is_object()) {
            detail::log_error("[resend_email_code] Invalid JSON response: {}", reply.text());
            return code_failure("Invalid server response.");
        }
        if (reply.status_code() == 200 || reply.status_code() == 201) return *data;
        detail::log_error("[resend_email_code] Failed: {}", log_text(*data));
        return code_failure(value_or(*data, "error", "Failed to resend verification code."));
    } catch (const std::exception& e) {
        detail::log_error("[resend_email_code] Exception\n{}", e.what());
        return code_failure(e.what());
    }
}

// Returns its result as text, also kept in status_: exactly "Account deleted." for a 2xx status,
// else a text starting with "Error cancel". It builds and performs the transfer itself instead of
// calling request(), which lets it set its own time limit and cancel test. Stored tokens are not
// cleared here.
std::string SecureAPIClient::cancel_account(const std::string& reason, const std::string& platform,
                                            const std::string& app_version, const std::string& language) {
    std::string outcome;
    // Resets the flag so that a cancellation from an earlier call is not taken for this one.
    detail::set_call_cancelled(false);
    std::function<bool()> cancelled = cancel_test();
    try {
        Json body = Json::object();
        body["reason"] = reason;
        body["platform"] = platform;
        body["app_version"] = app_version;
        body["locale"] = language;
        token_manager_->refresh_if_needed();  // a stale access token would fail the deletion
        // Headers are built only after the refresh above, so that they can carry the renewed
        // token.
        const HeaderList headers = build_headers(true, {});
        http_fetch::Request transfer = make_transfer("POST", base_url_ + "/account/cancel/", headers,
                                                     {.json = std::move(body)}, options_.cancel_time_limit);
        transfer.cancelled = std::move(cancelled);
        const http_fetch::Response response = http_fetch::perform(transfer);
        if (response.failure == http_fetch::Failure::cancelled) detail::set_call_cancelled(true);
        // Transport failures are sorted out first; the status is judged only when a response
        // arrived in full.
        if (response.failure != http_fetch::Failure::none) {
            outcome = "Error cancel: " + (response.failure == http_fetch::Failure::too_large
                                              ? "reply larger than " + std::to_string(options_.max_reply_bytes) + " bytes"
                                              : response.error);
        } else if (response.status >= 200 && response.status < 300) {
            outcome = "Account deleted.";
        } else {
            outcome = "Error cancel failed: " + response.body;
        }
    } catch (const std::exception& e) {
        outcome = std::string("Error cancel: ") + e.what();
    }
    // This compares with the exact success text set above, so both literals must change together.
    if (outcome != "Account deleted.") detail::log_error("{}", outcome);
    // The lock is taken only now, so mutex_ is not held by this function during the transfer.
    std::lock_guard lock(mutex_);
    status_ = outcome;
    return outcome;
}

// The request stands outside the try block, so an exception from it reaches the caller; only
// trouble reading the reply becomes an offline reply. The two new-password values are sent on
// without being compared here.
Reply SecureAPIClient::change_password(const std::string& current_password, const std::string& new_password,
                                       const std::string& confirm_password) {
    Json body = Json::object();
    body["current_password"] = current_password;
    body["new_password"] = new_password;
    body["confirm_password"] = confirm_password;
    Reply reply = request("POST", "/auth/change_password_app/", true, {.json = std::move(body)});
    try {
        const Json& data = as_object(reply.json());
        // The "ok" field, not the HTTP status, decides what is logged; a refused change still
        // returns the service's reply.
        if (detail::equals_true(value_or(data, "ok", nullptr))) {
            logger()->info("Password changed successfully.");
        } else {
            detail::log_error("Password change failed.");
        }
        return reply;
    } catch (const std::exception&) {
        detail::log_error("Password change failed.");
        return mock_offline_response(get_localized_message(MessageKey::unexpected_error));
    }
}

// Returns the reply only when the service confirms the activation; a bad reply body or a refusal
// throws ActivationError. Exceptions from request() pass through unchanged.
Reply SecureAPIClient::activate_session(const std::optional<std::string>& device_id) {
    {
        std::lock_guard lock(mutex_);
        // Stored before the request is made; a missing id replaces any earlier one with an empty
        // string.
        device_id_ = device_id.value_or(std::string());
    }
    Reply reply = request("POST", "/session/activate/");
    const Json* data = nullptr;
    try {
        data = &as_object(reply.json());
    } catch (const std::exception& e) {
        throw ActivationError(e.what());
    }
    // Only a JSON boolean true counts, so 1 or "true" is treated as a refusal. The HTTP status is
    // not consulted.
    if (const auto ok = data->find("ok"); ok != data->end() && ok->is_boolean() && ok->get<bool>()) {
        logger()->info("Session activated successfully.");
        return reply;
    }
    const Json error = value_or(*data, "error", nullptr);
    if (!detail::truthy(error)) throw ActivationError("Activation failed.");
    // A string error is used as it is; any other kind goes through log_text to become a message.
    throw ActivationError(error.is_string() ? error.get<std::string>() : log_text(error));
}

}  // namespace api_link
