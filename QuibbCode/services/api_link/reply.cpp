/*
 * Keeps each reply in a State that its copies share. A reply from the service starts with text and
 * is parsed on the first json() call; one made on the device starts with the parsed value and has
 * no text. Nesting depth is checked before parsing.
 */
#include "services/api_link/reply.h"

#include "tessaro_storage/json_depth.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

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
    // A local reply gets its value before the State is shared and it never changes, so no lock is
    // needed.
    if (state_->local) return *state_->parsed;
    std::lock_guard lock(state_->parse_mutex);
    if (!state_->parsed) {  // throws again on the next call
        if (text_nested_deeper_than(state_->text))
            throw Json::parse_error::create(101, 0, "the reply nests deeper than " + std::to_string(MAX_JSON_DEPTH) +
                                                        " levels", nullptr);
        state_->parsed = Json::parse(state_->text);
    }
    // The reference outlives the lock: the value is set once and stays in place while a copy of
    // this reply exists.
    return *state_->parsed;
}

bool text_nested_deeper_than(std::string_view text, int limit) {
    return tessaro_storage::json_text_nested_deeper_than(text, limit);
}

// Walks the containers with its own stack, counting the outermost as depth 1. For [[1]] and limit
// 1 the inner array has depth 2, so the answer is true; a plain number or text is never too deep.
bool value_nested_deeper_than(const Json& value, int limit) {
    // Containers still to look into, with their depth.
    std::vector<std::pair<const Json*, int>> pending;
    if (value.is_structured()) pending.emplace_back(&value, 1);
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (depth > limit) return true;
        for (const Json& child : *at)
            if (child.is_structured()) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

// Adds no data of its own, so returning it as a plain Reply loses nothing.
FakeResponse::FakeResponse(Json message) : Reply(Reply::local(Json::object({{"error", std::move(message)}}))) {}

}  // namespace api_link
