// Game parameters, data profile, profile settings, progress and the saved game.
#include "services/api_link/api_link.h"
#include "services/api_link/rest_util.h"

namespace api_link {
namespace {

using detail::as_object;
using detail::log_text;

// An empty text is treated like a missing one: the key is left out of the body, so these updates
// cannot send an empty value to the service.
void put_text(Json& body, const char* key, const std::optional<std::string>& value) {
    if (value && !value->empty()) body[key] = *value;
}

// Unlike an empty text, zero is a real value and is sent.
void put_number(Json& body, const char* key, const std::optional<std::int64_t>& value) {
    if (value) body[key] = *value;
}

// The member of a 200 reply's object: {} when absent, nullopt when null.
std::optional<Json> member_of(const Json& data, const char* member) {
    // Throws when the body is not an object; read_member and update_profile catch that and log it
    // under their exception prefix.
    const Json& object = as_object(data);
    const auto it = object.find(member);
    if (it == object.end()) return Json::object();
    if (it->is_null()) return std::nullopt;
    return *it;
}

}  // namespace

// Fetches one member of a reply. Nullopt stands for a failed call as well as for a member that is
// null, while a missing member gives an empty object, so callers can tell "absent" from "failed"
// but not "null" from "failed".
std::optional<Json> SecureAPIClient::read_member(const char* endpoint, const char* member, const char* failed_prefix,
                                                 const char* exception_prefix) {
    try {
        const Reply reply = request("GET", endpoint);
        if (reply.status_code() == 200) return member_of(reply.json(), member);
        // Offline replies have status 0 and pass through here too, logged as their "error" map. A
        // cancelled call logs nothing.
        detail::log_error("{}{}", failed_prefix, detail::reply_log_text(reply));
    } catch (const std::exception& e) {
        detail::log_error("{}{}", exception_prefix, e.what());
    }
    return std::nullopt;
}

// Sends a change and keeps the "profile" member of the answer as the client's cached copy, in
// dataprofile_ or profile_ as the flag says. A failed call leaves both copies as they were.
std::optional<Json> SecureAPIClient::update_profile(const char* endpoint, Json body, bool into_dataprofile,
                                                    const char* failed_prefix, const char* exception_prefix) {
    try {
        const Reply reply = request("PATCH", endpoint, true, {.json = std::move(body)});
        if (reply.status_code() == 200) {
            // The reply is parsed before the lock is taken, so a bad body throws with the cache
            // untouched. The request must also stay outside the lock, since build_headers takes
            // the same mutex.
            std::optional<Json> profile = member_of(reply.json(), "profile");
            std::lock_guard lock(mutex_);
            (into_dataprofile ? dataprofile_ : profile_) = profile;
            return profile;
        }
        detail::log_error("{}{}", failed_prefix, detail::reply_log_text(reply));
    } catch (const std::exception& e) {
        detail::log_error("{}{}", exception_prefix, e.what());
    }
    return std::nullopt;
}

std::optional<Json> SecureAPIClient::get_game_params() {
    return read_member("/gameparams/", "payload", "Failed to load game parameters: ",
                       "Exception during get_game_parameters: ");
}

std::optional<Json> SecureAPIClient::get_data_profile() {
    return read_member("/dataprofile/", "user", "Failed to load profile: ", "Exception during get_profile: ");
}

// With no setting filled in, an empty object is still sent. The answer replaces profile_.
std::optional<Json> SecureAPIClient::update_profile_settings(const ProfileSettings& settings) {
    Json body = Json::object();
    put_text(body, "language", settings.language);
    put_text(body, "avatar", settings.avatar);
    put_text(body, "nickname", settings.nickname);
    put_text(body, "last_login_date", settings.last_login_date);
    put_number(body, "consecutive_login_days", settings.consecutive_login_days);
    // A body that is not a JSON object gets the same line as a refusal.
    return update_profile("/profile/update/", std::move(body), false, "Failed to update profile settings: ",
                          "Failed to update profile settings: ");
}

std::optional<Json> SecureAPIClient::update_game_progress(const std::optional<Json>& records_data,
                                                          const Json& bonus_exp) {
    const bool no_records = !records_data || records_data->is_null();
    // Only the literal false counts as "no bonus". With no records, a bonus_exp of 0 or null still
    // goes to the service.
    if (no_records && bonus_exp.is_boolean() && !bonus_exp.get<bool>()) {
        logger()->warn("update_game_progress called with no data to update");
        return std::nullopt;
    }
    try {
        Json body = Json::object();
        // Empty records such as {} or [] add nothing, leaving a body of bonus_exp alone. A
        // non-empty value that is not an object, such as [1], is refused before sending.
        if (!no_records && detail::truthy(*records_data)) {
            if (!records_data->is_object()) throw std::runtime_error("records_data is not a map: " + log_text(*records_data));
            body = *records_data;
        }
        // Set after the records are copied, so the argument wins over a "bonus_exp" key among
        // them.
        body["bonus_exp"] = bonus_exp;
        return update_profile("/profile/progress/", std::move(body), true, "Failed to update game progress: ",
                              "Exception during update_game_progress: ");
    } catch (const std::exception& e) {
        // Logged directly, not through log_error: no request has run yet, so this thread's cancel
        // flag may still belong to an earlier call.
        logger()->error("Exception during update_game_progress: {}", e.what());
        return std::nullopt;
    }
}

std::optional<Json> SecureAPIClient::get_game_state() {
    return read_member("/profile/gamestate/", "user", "Failed to load game state: ",
                       "Exception during get_game_state: ");
}

// The answer is cached in profile_, the same copy update_profile_settings replaces, not in
// dataprofile_.
std::optional<Json> SecureAPIClient::update_game_state(const GameStateUpdate& update) {
    Json body = Json::object();
    put_text(body, "game_state_id", update.game_state_id);
    put_number(body, "game_state_load_count", update.load_count);
    put_number(body, "game_state_total_score", update.game_state_total_score);
    return update_profile("/profile/gamestate/", std::move(body), false, "Failed to update game state: ",
                          "Failed to update game state: ");
}

}  // namespace api_link
