#pragma once
// The friends service: friends, friend requests and the tables with free
// seats of the signed-in player, over the game service's REST client.
//
// Calls of the game service (paths below the API base; ids percent-encoded):
//
//   list_friends         GET  /friends/                       200 {"friends": [...], "tables": {id: {...}}}
//   list_inbox           GET  /friends/requests/incoming/     200 {"requests": [...]}
//   list_outbox          GET  /friends/requests/outgoing/     200 {"requests": [...]}
//   send_friend_request  POST /friends/requests/ {"email"}    200/201 {"message", "exists"}
//   accept_request       POST /friends/requests/<id>/accept/  200 {"message"}
//   decline_request      POST /friends/requests/<id>/decline/ 200 {"message"}
//   cancel_request       POST /friends/requests/<id>/cancel/  200 {"message"}
//   unfriend             POST /friends/<user_id>/unfriend/    200 {"message"}
//
// A call succeeds on status 200 or 201 with a JSON object of that shape
// ("friends" and "requests" arrays; a "tables" that is not an object counts
// as {}). Otherwise ok is false and the "message" of err / res is never
// empty: the service's "message", else its "error" text, else the client's
// failure text, else "Friends service request failed (HTTP <n>)." in the
// client's language.
//
// Records: friend and request records that are not objects or have no
// integer "id" are dropped (a WARNING line each); a request's user record
// ("from_user", "to_user") that is missing or not an object becomes {}; a
// table record that is not an object becomes {}. Every other value is passed
// on as the service sent it, ids included (JSON values, never converted).
//
// Every call is synchronous on the caller's thread, goes through the
// client's request() (auth gate, renewal, time limit) and never throws. A
// call whose stop token is already stopped sends nothing and fails; a stop
// during a call ends its transfer (the client's cancellation) and fails it.
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace api_link {
class SecureAPIClient;
}

namespace friends_backend {

using Json = nlohmann::ordered_json;

struct ListFriendsResult {
    bool ok = false;
    Json err = Json::object();      // {"message": text} when ok is false
    std::vector<Json> friends{};    // objects with an integer "id"
    Json tables = Json::object();   // table id -> table record (an object)
};

struct ListRequestsResult {
    bool ok = false;
    Json err = Json::object();
    std::vector<Json> requests{};  // objects with an integer "id" and an object user record
};

struct ActionResult {
    bool ok = false;
    Json res = Json::object();  // the service's object; "message" set when ok is false
};

// What the friends panel holds: the service, or a fake in tests.
class FriendsApi {
public:
    FriendsApi() = default;
    FriendsApi(const FriendsApi&) = delete;
    FriendsApi& operator=(const FriendsApi&) = delete;
    virtual ~FriendsApi() = default;

    virtual ListFriendsResult list_friends(std::stop_token stop = {}) = 0;
    virtual ListRequestsResult list_inbox(std::stop_token stop = {}) = 0;
    virtual ListRequestsResult list_outbox(std::stop_token stop = {}) = 0;
    virtual ActionResult accept_request(const Json& request_id, std::stop_token stop = {}) = 0;
    virtual ActionResult decline_request(const Json& request_id, std::stop_token stop = {}) = 0;
    virtual ActionResult cancel_request(const Json& request_id, std::stop_token stop = {}) = 0;
    virtual ActionResult unfriend(const Json& user_id, std::stop_token stop = {}) = 0;
    virtual ActionResult send_friend_request(const std::string& email, std::stop_token stop = {}) = 0;
};

class FriendsService : public FriendsApi {
public:
    // `api_client` must not be null (std::invalid_argument).
    explicit FriendsService(std::shared_ptr<api_link::SecureAPIClient> api_client);

    const std::shared_ptr<api_link::SecureAPIClient>& api_client() const { return api_client_; }

    ListFriendsResult list_friends(std::stop_token stop = {}) override;
    ListRequestsResult list_inbox(std::stop_token stop = {}) override;
    ListRequestsResult list_outbox(std::stop_token stop = {}) override;
    ActionResult accept_request(const Json& request_id, std::stop_token stop = {}) override;
    ActionResult decline_request(const Json& request_id, std::stop_token stop = {}) override;
    ActionResult cancel_request(const Json& request_id, std::stop_token stop = {}) override;
    ActionResult unfriend(const Json& user_id, std::stop_token stop = {}) override;
    ActionResult send_friend_request(const std::string& email, std::stop_token stop = {}) override;

private:
    struct Outcome;
    Outcome call(const char* method, const std::string& endpoint, const Json* body, const std::stop_token& stop);
    // A GET whose reply must hold the array `key`.
    Outcome list_call(const char* endpoint, const char* key, const std::stop_token& stop);
    ListRequestsResult list_requests(const char* endpoint, const char* user_key, const std::stop_token& stop);
    ActionResult action(const std::string& endpoint, const Json* body, const std::stop_token& stop);

    std::shared_ptr<api_link::SecureAPIClient> api_client_;
};

}  // namespace friends_backend
