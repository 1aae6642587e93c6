#pragma once
// What a REST call hands back: the service's HTTP reply, or a reply made on
// the device (FakeResponse) for a call that was not sent or did not complete.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace api_link {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects the client reads or writes out.
inline constexpr int MAX_JSON_DEPTH = 128;

// Whether a JSON text nests arrays and objects deeper than `limit` (text in
// strings skipped). Linear, no recursion; meant to be asked before parsing.
bool text_nested_deeper_than(std::string_view text, int limit = MAX_JSON_DEPTH);

// Whether a value nests deeper than `limit`. No recursion.
bool value_nested_deeper_than(const Json& value, int limit = MAX_JSON_DEPTH);

// A value type; copies share one reply. Safe to read from several threads.
class Reply {
public:
    // The service's reply, whatever its status code.
    Reply(long status_code, std::string body_text);

    // A reply made on the device from `map`: status 0, no body text,
    // json() is `map`.
    static Reply local(Json map);

    long status_code() const;
    // True for a reply made on the device (FakeResponse and local()).
    bool is_local() const;

    bool has_text() const { return !is_local(); }
    // The body text; throws std::logic_error for a reply made on the device.
    const std::string& text() const;

    // The body parsed as JSON (key order kept), parsed once and then the same
    // value each time. Throws nlohmann::json::parse_error when the body is not
    // JSON (the empty body included) or nests arrays and objects deeper than
    // MAX_JSON_DEPTH; never throws for a reply made on the device.
    const Json& json() const;

private:
    struct State;
    explicit Reply(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// The offline reply: status 0 and the map {"error": message}.
class FakeResponse : public Reply {
public:
    explicit FakeResponse(Json message = "Offline");
};

}  // namespace api_link
