/*
 * Turns each friends operation into one blocking REST request and folds the reply into a result
 * struct. Requests go through call(), which maps stops, exceptions, bad statuses and unusable
 * bodies onto one Outcome. The list operations reach it through list_call(), which also insists on
 * the expected array, and then move out the records that have an integer id. The POST operations
 * reach it through action(), which hands the reply object on, with a message added on failure. The
 * only state kept between calls is the shared client.
 */
#include "friends_backend/friends_backend.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "services/api_link/api_link.h"
#include "tessaro_storage/named_logger.h"

namespace friends_backend {
namespace {

bool chinese(const api_link::SecureAPIClient& client) { return client.language() == "zh-hans"; }

std::string http_failure_text(const api_link::SecureAPIClient& client, long status) {
    const std::string n = std::to_string(status);
    return chinese(client) ? "好友服务请求失败（HTTP " + n + "）。" : "Friends service request failed (HTTP " + n + ").";
}

std::string stopped_text(const api_link::SecureAPIClient& client) {
    return chinese(client) ? "好友服务请求已取消。" : "Friends service request cancelled.";
}

// A non-empty text member of an object, else empty.
std::string text_member(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// JSON may carry an id as 7 or as 7.0, and both count as integral; 7.5, infinities and texts such
// as "7" do not.
bool integral_number(const Json& value) {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double d = value.get<double>();
    return std::isfinite(d) && std::floor(d) == d;
}

bool has_integer_id(const Json& record) {
    if (!record.is_object()) return false;
    const auto it = record.find("id");
    return it != record.end() && integral_number(*it);
}

// An id as it goes into a path: integral numbers in decimal, texts as they are.
api_link::PathId path_id(const Json& id) {
    // A float id is cast first so that 7.0 goes into the path as 7, without a fraction.
    if (id.is_number_float() && integral_number(id)) return api_link::PathId(static_cast<long long>(id.get<double>()));
    return api_link::PathId(id);
}

void warn_dropped(const char* what, std::size_t index) {
    tessaro_log::tessaro()->warn("Friends service: dropped {} record {} without an integer id", what, index);
}

// Hands `keep` each record of `records` that has an integer id; the others
// are dropped with a warning that names them `what` and their place.
template <class Keep>
void keep_with_id(Json& records, const char* what, Keep keep) {
    // Counts dropped records too, so the number in the warning is the zero-based place in the
    // array the service sent.
    std::size_t index = 0;
    for (Json& record : records) {
        if (has_integer_id(record)) keep(record);
        else warn_dropped(what, index);
        ++index;
    }
}

}  // namespace

// What one call brought back: the reply's JSON object when the call succeeded,
// else the failure text.
struct FriendsService::Outcome {
    bool ok = false;
    // Starts as an object and is only ever replaced by another object, so keyed access on it is
    // valid even after a failure.
    Json data = Json::object();
    std::string message{};
};

FriendsService::FriendsService(std::shared_ptr<api_link::SecureAPIClient> api_client)
    : api_client_(std::move(api_client)) {
    // Checked once here, because the other methods dereference the client without a test.
    if (!api_client_) throw std::invalid_argument("FriendsService needs a REST client");
}

FriendsService::Outcome FriendsService::call(const char* method, const std::string& endpoint, const Json* body,
                                             const std::stop_token& stop) {
    Outcome out;
    if (stop.stop_requested()) {
        out.message = stopped_text(*api_client_);
        return out;
    }
    try {
        api_link::RequestOptions options;
        if (body) options.json = *body;
        // Has to stay alive until request() returns, so it is declared before the request in the
        // same block.
        const api_link::CancelScope scope(stop);  // a stop ends the transfer in flight
        const api_link::Reply reply = api_client_->request(method, endpoint, true, std::move(options));
        const long status = reply.status_code();
        Json data;
        bool parsed = false;
        // A body that is not JSON gets its own handler so that the status survives: an HTML page
        // sent with 502 is reported as HTTP 502, not as the 0 of the outer handler.
        try {
            data = reply.json();
            parsed = true;
        } catch (const std::exception&) {
        }
        // Stored before the status is judged, since the error texts below are read from it and
        // action() passes a failed reply's object on to its caller.
        if (parsed && data.is_object()) out.data = data;
        // The status alone is not enough: a 200 whose body is an array falls through and fails
        // with the HTTP 200 text.
        if ((status == 200 || status == 201) && parsed && data.is_object()) {
            out.ok = true;
            return out;
        }
        out.message = text_member(out.data, "message");
        if (out.message.empty()) out.message = text_member(out.data, "error");
        if (out.message.empty()) out.message = http_failure_text(*api_client_, status);
    } catch (const std::exception& e) {
        tessaro_log::tessaro()->error("Friends service: request failed: {}", e.what());
        out.ok = false;
        // No status is at hand in this handler, so the text says HTTP 0.
        out.message = http_failure_text(*api_client_, 0);
    }
    return out;
}

FriendsService::Outcome FriendsService::list_call(const char* endpoint, const char* key, const std::stop_token& stop) {
    Outcome out = call("GET", endpoint, nullptr, stop);
    if (out.ok) {
        const auto list = out.data.find(key);
        // Demotes a successful reply without the array to a failure, so callers that see ok may
        // index out.data[key] and iterate it as an array.
        if (list == out.data.end() || !list->is_array()) {
            out.ok = false;
            out.message = http_failure_text(*api_client_, 200);
        }
    }
    return out;
}

ListFriendsResult FriendsService::list_friends(std::stop_token stop) {
    ListFriendsResult result;
    Outcome out = list_call("/friends/", "friends", stop);
    if (!out.ok) {
        result.err = Json::object({{"message", out.message}});
        return result;
    }
    result.ok = true;
    // Records are moved rather than copied; out is local and its array is not read again.
    keep_with_id(out.data["friends"], "friend", [&](Json& record) { result.friends.push_back(std::move(record)); });
    if (const auto tables = out.data.find("tables"); tables != out.data.end() && tables->is_object()) {
        for (auto& [id, record] : tables->items()) result.tables[id] = record.is_object() ? record : Json::object();
    }
    return result;
}

ListRequestsResult FriendsService::list_requests(const char* endpoint, const char* user_key,
                                                 const std::stop_token& stop) {
    ListRequestsResult result;
    Outcome out = list_call(endpoint, "requests", stop);
    if (!out.ok) {
        result.err = Json::object({{"message", out.message}});
        return result;
    }
    result.ok = true;
    keep_with_id(out.data["requests"], "request", [&](Json& record) {
        // Puts an empty object in place of an unusable user record, so the request is kept and
        // readers can look up members without checking the type.
        if (const auto user = record.find(user_key); user == record.end() || !user->is_object())
            record[user_key] = Json::object();
        result.requests.push_back(std::move(record));
    });
    return result;
}

ListRequestsResult FriendsService::list_inbox(std::stop_token stop) {
    return list_requests("/friends/requests/incoming/", "from_user", stop);
}

ListRequestsResult FriendsService::list_outbox(std::stop_token stop) {
    return list_requests("/friends/requests/outgoing/", "to_user", stop);
}

// A null body is for the operations whose path says everything. On success the service's "message"
// is left as it came; on failure it is overwritten with the text call() settled on, which is still
// intact because only out.data was moved.
ActionResult FriendsService::action(const std::string& endpoint, const Json* body, const std::stop_token& stop) {
    Outcome out = call("POST", endpoint, body, stop);
    ActionResult result;
    result.ok = out.ok;
    result.res = std::move(out.data);
    if (!out.ok) result.res["message"] = out.message;
    return result;
}

ActionResult FriendsService::accept_request(const Json& request_id, std::stop_token stop) {
    return action("/friends/requests/" + path_id(request_id).encoded() + "/accept/", nullptr, stop);
}

ActionResult FriendsService::decline_request(const Json& request_id, std::stop_token stop) {
    return action("/friends/requests/" + path_id(request_id).encoded() + "/decline/", nullptr, stop);
}

ActionResult FriendsService::cancel_request(const Json& request_id, std::stop_token stop) {
    return action("/friends/requests/" + path_id(request_id).encoded() + "/cancel/", nullptr, stop);
}

ActionResult FriendsService::unfriend(const Json& user_id, std::stop_token stop) {
    return action("/friends/" + path_id(user_id).encoded() + "/unfriend/", nullptr, stop);
}

ActionResult FriendsService::send_friend_request(const std::string& email, std::stop_token stop) {
    const Json body = Json::object({{"email", email}});
    // Passing the address of a local is enough: call() copies the body into the request options
    // and returns only when the request is over.
    return action("/friends/requests/", &body, stop);
}

}  // namespace friends_backend
