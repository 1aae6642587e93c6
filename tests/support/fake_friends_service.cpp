/*
 * Answers the friends operations from results that a test has set, and logs each call. An
 * operation passes through enter(), which logs it and waits while the service is held, and then
 * takes the mutex again to copy out its result; a result set during the hold is therefore the one
 * returned. One mutex guards the results, the log and the hold flag. One condition variable serves
 * both tests waiting for calls and calls waiting for release, so each wait checks its own
 * condition. To catch a call midway, use hold() before it starts, then wait_for_calls(), then
 * release().
 */
#include "tests/support/fake_friends_service.h"

#include <utility>

namespace tessaro_test {

using friends_backend::ActionResult;
using friends_backend::ListFriendsResult;
using friends_backend::ListRequestsResult;

ListFriendsResult FakeFriendsService::friends_ok(std::vector<Json> friends, Json tables) {
    ListFriendsResult r;
    r.ok = true;
    r.friends = std::move(friends);
    r.tables = std::move(tables);
    return r;
}

ListRequestsResult FakeFriendsService::requests_ok(std::vector<Json> requests) {
    ListRequestsResult r;
    r.ok = true;
    r.requests = std::move(requests);
    return r;
}

ListFriendsResult FakeFriendsService::friends_failed(Json err) {
    ListFriendsResult r;
    r.err = std::move(err);
    return r;
}

ListRequestsResult FakeFriendsService::requests_failed(Json err) {
    ListRequestsResult r;
    r.err = std::move(err);
    return r;
}

void FakeFriendsService::set_friends(ListFriendsResult result) {
    std::lock_guard lock(mutex_);
    friends_ = std::move(result);
}
void FakeFriendsService::set_inbox(ListRequestsResult result) {
    std::lock_guard lock(mutex_);
    inbox_ = std::move(result);
}
void FakeFriendsService::set_outbox(ListRequestsResult result) {
    std::lock_guard lock(mutex_);
    outbox_ = std::move(result);
}
void FakeFriendsService::set_action_result(ActionResult result) {
    std::lock_guard lock(mutex_);
    action_ = std::move(result);
}
void FakeFriendsService::set_send_result(ActionResult result) {
    std::lock_guard lock(mutex_);
    send_ = std::move(result);
}

std::vector<FakeFriendsService::Call> FakeFriendsService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeFriendsService::ops() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Call& c : calls_) out.push_back(c.op);
    return out;
}

std::size_t FakeFriendsService::call_count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

void FakeFriendsService::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Counts calls from the moment they are logged, so a held call counts before it has answered.
// Returns false when the time runs out first.
bool FakeFriendsService::wait_for_calls(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
}

void FakeFriendsService::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeFriendsService::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    cv_.notify_all();
}

bool FakeFriendsService::enter(const char* op, Json arg, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    calls_.push_back(Call{op, std::move(arg), std::this_thread::get_id(), false});
    // An index, not a reference: other calls may be logged during the wait, and the vector may
    // then move its entries.
    const std::size_t index = calls_.size() - 1;
    // Must come before the wait below, or a test in wait_for_calls() might not notice a held call
    // until its timeout.
    cv_.notify_all();
    // Returns at once when nothing is held; otherwise release() or a stop request on the token
    // ends it.
    cv_.wait(lock, stop, [this] { return !held_; });
    calls_[index].stopped = stop.stop_requested();
    return calls_[index].stopped;
}

ListFriendsResult FakeFriendsService::list_friends(std::stop_token stop) {
    // The result of enter() is not used: a stopped call still returns the list set for it, and
    // only the stopped flag in the log tells the difference.
    enter("list_friends", nullptr, stop);
    std::lock_guard lock(mutex_);
    return friends_;
}

ListRequestsResult FakeFriendsService::list_inbox(std::stop_token stop) {
    enter("list_inbox", nullptr, stop);
    std::lock_guard lock(mutex_);
    return inbox_;
}

ListRequestsResult FakeFriendsService::list_outbox(std::stop_token stop) {
    enter("list_outbox", nullptr, stop);
    std::lock_guard lock(mutex_);
    return outbox_;
}

ActionResult FakeFriendsService::accept_request(const Json& request_id, std::stop_token stop) {
    enter("accept_request", request_id, stop);
    std::lock_guard lock(mutex_);
    return action_;
}

ActionResult FakeFriendsService::decline_request(const Json& request_id, std::stop_token stop) {
    enter("decline_request", request_id, stop);
    std::lock_guard lock(mutex_);
    return action_;
}

ActionResult FakeFriendsService::cancel_request(const Json& request_id, std::stop_token stop) {
    enter("cancel_request", request_id, stop);
    std::lock_guard lock(mutex_);
    return action_;
}

ActionResult FakeFriendsService::unfriend(const Json& user_id, std::stop_token stop) {
    enter("unfriend", user_id, stop);
    std::lock_guard lock(mutex_);
    return action_;
}

ActionResult FakeFriendsService::send_friend_request(const std::string& email, std::stop_token stop) {
    enter("send_friend_request", email, stop);
    std::lock_guard lock(mutex_);
    return send_;
}

}  // namespace tessaro_test
