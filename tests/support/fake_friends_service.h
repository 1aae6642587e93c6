#pragma once
// A scripted stand-in for the friends service, for the panel's tests, benches
// and screenshots: each operation answers with the result set for it (by
// default a success with nothing listed) and every call is logged with its
// argument and thread. hold() makes calls wait, as a stalled service would,
// until release() or their stop token.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "friends_backend/friends_backend.h"

namespace tessaro_test {

class FakeFriendsService : public friends_backend::FriendsApi {
public:
    using Json = friends_backend::Json;
    using ListFriendsResult = friends_backend::ListFriendsResult;
    using ListRequestsResult = friends_backend::ListRequestsResult;
    using ActionResult = friends_backend::ActionResult;

    struct Call {
        std::string op;  // "list_friends", "accept_request", ...
        Json arg;        // the id or address; null for the lists
        std::thread::id thread;
        bool stopped;    // its stop token was stopped when it answered
    };

    // Results.
    static ListFriendsResult friends_ok(std::vector<Json> friends, Json tables = Json::object());
    static ListRequestsResult requests_ok(std::vector<Json> requests);
    static ListFriendsResult friends_failed(Json err);  // err as given, e.g. {} or {"message": ...}
    static ListRequestsResult requests_failed(Json err);

    void set_friends(ListFriendsResult result);
    void set_inbox(ListRequestsResult result);
    void set_outbox(ListRequestsResult result);
    void set_action_result(ActionResult result);  // accept, decline, cancel, unfriend
    void set_send_result(ActionResult result);

    std::vector<Call> calls() const;
    std::vector<std::string> ops() const;
    std::size_t call_count() const;
    void clear_calls();
    // Waits (real time) until at least `n` calls were made.
    bool wait_for_calls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    void hold();
    void release();

    ListFriendsResult list_friends(std::stop_token stop = {}) override;
    ListRequestsResult list_inbox(std::stop_token stop = {}) override;
    ListRequestsResult list_outbox(std::stop_token stop = {}) override;
    ActionResult accept_request(const Json& request_id, std::stop_token stop = {}) override;
    ActionResult decline_request(const Json& request_id, std::stop_token stop = {}) override;
    ActionResult cancel_request(const Json& request_id, std::stop_token stop = {}) override;
    ActionResult unfriend(const Json& user_id, std::stop_token stop = {}) override;
    ActionResult send_friend_request(const std::string& email, std::stop_token stop = {}) override;

private:
    // Logs the call, waits while held, and tells whether the token was stopped.
    bool enter(const char* op, Json arg, const std::stop_token& stop);

    mutable std::mutex mutex_;
    mutable std::condition_variable_any cv_;
    bool held_ = false;
    std::vector<Call> calls_;
    ListFriendsResult friends_ = friends_ok({});
    ListRequestsResult inbox_ = requests_ok({});
    ListRequestsResult outbox_ = requests_ok({});
    ActionResult action_{true, Json::object({{"message", "Done."}})};
    ActionResult send_{true, Json::object({{"message", "Friend request sent."}, {"exists", true}})};
};

}  // namespace tessaro_test
