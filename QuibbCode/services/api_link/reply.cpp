#include "services/api_link/reply.h"

#include <mutex>
#include <optional>
#include <stdexcept>

namespace api_link {

struct Reply::State {
    long status = 0;
    bool local = false;
    std::string text;
    std::mutex parse_mutex;
    std::optional<Json> parsed;
};

Reply::Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

Reply::Reply(long status_code, std::string body_text) : state_(std::make_shared<State>()) {
    state_->status = status_code;
    state_->text = std::move(body_text);
}

Reply Reply::local(Json map) {
    auto state = std::make_shared<State>();
    state->local = true;
    state->parsed = std::move(map);
    return Reply(std::move(state));
}

long Reply::status_code() const { return state_->status; }

bool Reply::is_local() const { return state_->local; }

const std::string& Reply::text() const {
    if (state_->local) throw std::logic_error("a reply made on the device has no body text");
    return state_->text;
}

const Json& Reply::json() const {
    if (state_->local) return *state_->parsed;
    std::lock_guard lock(state_->parse_mutex);
    if (!state_->parsed) state_->parsed = Json::parse(state_->text);  // throws again on the next call
    return *state_->parsed;
}

FakeResponse::FakeResponse(Json message) : Reply(Reply::local(Json::object({{"error", std::move(message)}}))) {}

}  // namespace api_link
