// Leaderboard and table calls. Only status 200 counts as success.
#include "services/api_link/api_link.h"
#include "services/api_link/rest_util.h"

namespace api_link {
namespace {

using detail::as_object;
using detail::log_text;
using detail::value_or;

// `error` is a Json, not a text, so that send_table_message can pass on the service's own value
// whatever its type.
Json rest_failure_result(Json error) {
    return Json::object({{"ok", false}, {"message", ""}, {"error", std::move(error)}});
}

// The reply's object, or nullopt for a body that is not a JSON object.
std::optional<Json> object_of(const Reply& reply) {
    // The object is copied out, so the result stays valid after the reply is gone. Only JSON
    // errors are turned into nullopt; other exceptions pass through.
    try {
        if (const Json& data = reply.json(); data.is_object()) return data;
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

// The reply's object; {} for a body that is not a JSON object.
Json object_or_empty(const Reply& reply) { return object_of(reply).value_or(Json::object()); }

// `head` and `tail` bring the slashes, and only the id is encoded: "/table/", 7 and
// "/human_players/" give "/table/7/human_players/".
std::string in_path(const char* head, const PathId& id, const char* tail) { return head + id.encoded() + tail; }

}  // namespace

// Common path of the calls whose failure carries a fixed text. The service's own error goes to the
// log only; the caller sees `failure_text` whether the status was not 200, the body was unreadable
// or the request never completed.
Json SecureAPIClient::table_call(std::string_view method, const std::string& endpoint, std::optional<Json> body,
                                 const char* failure_text, const char* log_prefix, bool gone_expected) {
    const Reply reply = request(method, endpoint, true, {.json = std::move(body)});
    const int status = reply.status_code();
    // A table the caller knows the service may have dropped: not found or gone is its expected answer.
    const bool expected = gone_expected && (status == 404 || status == 410);
    const auto log = [&](const std::string& what) {
        // A null prefix turns logging off for the call, as join_game_table does.
        if (!log_prefix) return;
        if (expected) {
            detail::log_warning("{}{}", log_prefix, what);
        } else {
            detail::log_error("{}{}", log_prefix, what);
        }
    };
    try {
        // as_object throws for a 200 body that is no object, which is then logged and returned as
        // a failure like any other.
        if (status == 200) return as_object(reply.json());
        // The body of an error reply may not be JSON either; json() then throws and the catch logs
        // the parse error in its place.
        log(log_text(reply.json()));
    } catch (const std::exception& e) {
        log(e.what());
    }
    return rest_failure_result(failure_text);
}

// Differs from table_call in that the caller gets the service's "error" value, and in that the
// failure map has a member of the call's own under `second_key`.
Json SecureAPIClient::player_call(std::string_view method, const std::string& endpoint, std::optional<Json> body,
                                  const char* second_key, Json second_value, const char* log_prefix) {
    const Reply reply = request(method, endpoint, true, {.json = std::move(body)});
    std::optional<Json> object = object_of(reply);
    // An unreadable reply is a failure whatever its status, read as {}.
    if (reply.status_code() == 200 && object) return std::move(*object);
    const Json data = object ? std::move(*object) : Json::object();
    detail::log_error("{}{}", log_prefix, log_text(data));
    Json failure = Json::object();
    failure["ok"] = false;
    // The failure map keeps the member a caller reads on success, with a neutral value. A 500
    // reply {"error": "x"} to get_table_human_players becomes {"ok": false, "players": [],
    // "error": "x"}, so a loop over "players" simply finds nobody.
    failure[second_key] = std::move(second_value);
    failure["error"] = value_or(data, "error", nullptr);
    return failure;
}

namespace {
// The flag picks the path and the number is appended unchecked: (20, false) gives
// "/leaderboard/?num_to_show=20", (5, true) gives "/leaderboard/aroundme/?num_to_show=5".
std::string leaderboard_endpoint(int num_to_show, bool is_around_me) {
    return std::string(is_around_me ? "/leaderboard/aroundme/?num_to_show=" : "/leaderboard/?num_to_show=") +
           std::to_string(num_to_show);
}
}  // namespace

Json SecureAPIClient::get_leaderboard(int num_to_show, bool is_around_me) {
    return table_call("GET", leaderboard_endpoint(num_to_show, is_around_me), std::nullopt,
                      "Failed to fetch leaderboard.", "Failed to fetch leaderboard: ");
}

// Does not go through table_call, because that parses the body itself. `read` runs at most once,
// on this thread and only for a 200 reply. It must not keep the view it is given, since the reply
// ends with this call. An empty `read` throws std::bad_function_call when called and ends as a
// failure too.
Json SecureAPIClient::get_leaderboard(int num_to_show, bool is_around_me,
                                      const std::function<Json(std::string_view body)>& read) {
    const Reply reply = request("GET", leaderboard_endpoint(num_to_show, is_around_me), true, {});
    try {
        if (reply.status_code() == 200) {
            // Must come before `read`: the depth limit of reply.json() does not apply to a
            // caller's own parser, which could otherwise recurse as deep as the body says.
            if (text_nested_deeper_than(reply.text())) throw std::runtime_error("reply nested too deep");
            Json data = read(reply.text());
            // Called only for its exception, which sends a result that is no object to the catch
            // below.
            as_object(data);
            return data;
        }
        detail::log_error("Failed to fetch leaderboard: {}", log_text(reply.json()));
    } catch (const std::exception& e) {
        detail::log_error("Failed to fetch leaderboard: {}", e.what());
    }
    return rest_failure_result("Failed to fetch leaderboard.");
}

Json SecureAPIClient::create_game_table(const std::optional<Json>& together_list) {
    Json body = Json::object();
    // A list that is absent or not truthy is left out, and the body is then an empty object, not a
    // missing one.
    if (together_list && detail::truthy(*together_list)) body["together_list"] = *together_list;
    return table_call("POST", "/table/create/", std::move(body), "Failed to create game table.",
                      "Failed to create game table: ");
}

Json SecureAPIClient::join_game_table(const PathId& table_id) {
    // The null prefix means a failed join is not logged here; the returned map is the only sign of
    // it.
    return table_call("POST", in_path("/table/join/", table_id, "/"), std::nullopt, "Failed to join game table.",
                      nullptr);
}

Json SecureAPIClient::leave_game_table(const PathId& table_id, bool table_may_be_gone) {
    // The flag changes only the log level for 404 and 410; the result is the failure map in either
    // case.
    return table_call("POST", in_path("/table/leave/", table_id, "/"), std::nullopt, "Failed to leave game table.",
                      "Failed to leave game table: ", table_may_be_gone);
}

Json SecureAPIClient::decline_game_table(const PathId& table_id, const Json& host_id,
                                         const std::string& user_nickname) {
    Json body = Json::object();
    // The member is sent even when the caller gave no host, as null.
    body["host_id"] = host_id;
    body["user_nickname"] = user_nickname;
    return table_call("POST", in_path("/table/decline/", table_id, "/"), std::move(body),
                      "Failed to decline game table.", "Failed to decline game table: ");
}

Json SecureAPIClient::request_join_game_table(const PathId& table_id, const std::string& nickname) {
    return table_call("POST", in_path("/table/request-join/", table_id, "/"), Json::object({{"nickname", nickname}}),
                      "Failed to request join game table.", "Failed to request join game table: ");
}

// The id in this path is that of the join request, not of a table. `decision` is sent as given,
// with no check of its value here.
Json SecureAPIClient::respond_join_request(const PathId& request_id, const std::string& decision) {
    return table_call("POST", in_path("/table/respond-join/", request_id, "/"), Json::object({{"decision", decision}}),
                      "Failed to respond to join request.", "Failed to respond to join request: ");
}

Json SecureAPIClient::send_table_message(const PathId& table_id, const std::string& sender_nickname,
                                         const std::string& message) {
    Json body = Json::object();
    body["sender_nickname"] = sender_nickname;
    body["message"] = message;
    const Reply reply = request("POST", in_path("/table/chat/", table_id, "/"), true, {.json = std::move(body)});
    // An unreadable body is read as {} before the status is looked at, so a 200 reply without an
    // object returns {} here, where table_call would return its failure map.
    const Json data = object_or_empty(reply);
    if (reply.status_code() == 200) return data;
    detail::log_error("Failed to send table message: {}", log_text(data));
    Json error = value_or(data, "error", nullptr);
    // The service's reason wins when it has one: {"error": "x"} gives "x", while a missing or
    // empty "error" gives the fixed text.
    return rest_failure_result(detail::truthy(error) ? std::move(error) : Json("Failed to send table message."));
}

Json SecureAPIClient::get_table_human_players(const PathId& table_id) {
    // The empty array is the "players" value of the failure map only; on success the service's
    // object is returned untouched.
    return player_call("GET", in_path("/table/", table_id, "/human_players/"), std::nullopt, "players",
                       Json::array(), "Failed to get table human players: ");
}

Json SecureAPIClient::mute_table_player(const PathId& table_id, const Json& muted_id, const std::string& muted_name) {
    Json body = Json::object();
    body["muted_id"] = muted_id;
    body["muted_name"] = muted_name;
    // On failure "muted" is false, so a caller that tests only this member does not take the
    // player for muted.
    return player_call("POST", in_path("/table/", table_id, "/mute_player/"), std::move(body), "muted", false,
                       "Failed to mute table player: ");
}

}  // namespace api_link
