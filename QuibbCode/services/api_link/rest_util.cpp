/*
 * Turns JSON values into truth tests, tokens and log text, and ids into URL text. Log text is made
 * from a copy whose secret members are masked, after a depth check that bounds the recursion. A
 * flag kept per thread lets request() tell the logging helpers that its call was cancelled, so the
 * caller's failure path stays quiet.
 */
#include "services/api_link/rest_util.h"

#include <array>
#include <stdexcept>

namespace api_link::detail {
namespace {

constexpr std::array<std::string_view, 5> kSecretKeys = {"access_token", "refresh_token", "access", "refresh",
                                                          "password"};

bool is_secret(std::string_view key) {
    for (auto secret : kSecretKeys)
        if (key == secret) return true;
    return false;
}

void redact(Json& value) {
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            // An object or array under one of these keys is not replaced as a whole but searched
            // for further secrets.
            if (is_secret(key) && member.is_string()) {
                member = "***";
            } else {
                redact(member);
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) redact(item);
    }
}

// Per thread, so cancelling a call on one thread does not silence the error lines of another. It
// describes the latest request() and is reset when the next one starts.
thread_local bool last_call_cancelled = false;

}  // namespace

bool call_cancelled() { return last_call_cancelled; }
void set_call_cancelled(bool cancelled) { last_call_cancelled = cancelled; }

bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !value.empty();
        default: return true;
    }
}

// Stricter than truthy: 2 and "true" are truthy but do not equal true, while 1 and 1.0 do.
bool equals_true(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return value.get<std::int64_t>() == 1;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() == 1;
    if (value.is_number_float()) return value.get<double>() == 1.0;
    return false;
}

std::string log_text(const Json& value) {
    // Copying, redacting and writing out recurse: a deeper value is not shown.
    if (value_nested_deeper_than(value)) return "<a value nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels>";
    Json copy = value;
    redact(copy);
    // Bytes that are not valid UTF-8 are replaced instead of throwing, so writing a log line does
    // not turn into a second failure.
    return copy.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A body that is not JSON or nests too deep makes json() throw, and its raw text is used below. A
// local reply never gets that far, which matters because text() would throw for it.
std::string reply_log_text(const Reply& reply) {
    try {
        return log_text(reply.json());
    } catch (const Json::exception&) {
    }
    const std::string& body = reply.text();
    if (body.empty()) return "(empty body)";
    // A body of 200 bytes is logged whole; one of 201 gives its first 200 bytes followed by "...
    // (201 bytes)".
    if (body.size() <= REPLY_LOG_BYTES) return body;
    return body.substr(0, REPLY_LOG_BYTES) + "... (" + std::to_string(body.size()) + " bytes)";
}

const Json& as_object(const Json& value) {
    if (!value.is_object()) throw std::runtime_error("reply is not a JSON object: " + log_text(value));
    return value;
}

// On a value that is not an object, find() returns end(), so the fallback is returned there too. A
// member that is present but null is returned as null.
Json value_or(const Json& object, std::string_view key, Json fallback) {
    const auto it = object.find(std::string(key));
    return it == object.end() ? std::move(fallback) : *it;
}

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

std::string token_text(const Json& value) {
    if (value.is_null()) return {};
    if (!value.is_string()) throw std::runtime_error("token is not a text: " + log_text(value));
    return value.get<std::string>();
}

// Works byte by byte: "a/b" becomes "a%2Fb" and a dot becomes "%2E", so an id cannot add or climb
// path segments.
std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // A plain char may be signed; without the cast, bytes from 0x80 up could give a negative
        // index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '~' ||
            c == '-') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace api_link::detail
