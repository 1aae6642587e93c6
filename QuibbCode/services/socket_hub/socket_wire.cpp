/*
 * Builds socket addresses and query text for connecting, and turns received messages into typed
 * events. http_base_to_ws_base makes the ws or wss base from a web address, and split_ws_url takes
 * a socket address apart into TLS flag, host, port and request target. map_message passes a
 * message through decoding, trimming, a depth check and a parse that does not throw, and falls
 * back to the type "message" when the JSON names none it can use. The functions share no changing
 * state, so calls do not depend on one another.
 */
#include "services/socket_hub/socket_wire.h"

#include "tessaro_storage/json_depth.h"
#include "tessaro_storage/utf8_text.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace socket_hub {

namespace {

// Space, tab to carriage return, and the control separators 0x1C to 0x1F. Bytes from 0x80 up do
// not match, so trim cannot cut into a UTF-8 sequence.
bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); }

bool scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// Changes ASCII letters alone, whatever the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string strip_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::string http_base_to_ws_base(std::string_view http_base) {
    std::string_view rest = http_base;
    std::string scheme;
    const auto colon = rest.find(':');
    // A colon past position 0 also proves that rest is not empty, which makes reading rest[0]
    // valid.
    if (colon != std::string_view::npos && colon > 0 &&
        ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
        bool valid = true;
        for (std::size_t i = 0; i < colon; ++i) valid = valid && scheme_char(rest[i]);
        if (valid) {
            scheme = lower(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
    }
    std::string_view authority;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    // Parameters of the last segment (";...") are dropped too.
    const auto last_slash = path.rfind('/');
    // The search starts at the last slash, so a semicolon in an earlier segment stays: "/a;x/b;y"
    // becomes "/a;x/b".
    const auto semicolon = path.find(';', last_slash == std::string_view::npos ? 0 : last_slash);
    if (semicolon != std::string_view::npos) path = path.substr(0, semicolon);

    std::string p = strip_trailing_slashes(std::string(path));
    // Slashes are stripped before this test so that "/api/" matches, and again after it so that
    // "/v1//api" ends as "/v1". One "/api" is removed at most, and "/myapi" is kept because the
    // slash is part of the match.
    if (p.size() >= 4 && p.compare(p.size() - 4, 4, "/api") == 0) p.resize(p.size() - 4);
    p = strip_trailing_slashes(std::move(p));
    return std::string(scheme == "https" ? "wss" : "ws") + "://" + std::string(authority) + p;
}

// Pairs keep their order and duplicates. The pair "q", "a b&c" gives "q=a+b%26c"; a character
// outside ASCII is escaped byte by byte.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto encode = [](std::string& out, std::string_view text) {
        for (const char ch : text) {
            // Made unsigned so that c >> 4 stays within 0 to 15; a negative char would index
            // before kHex.
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '.' || c == '-' || c == '~') {
                out += ch;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
    };
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Each pair adds at least "=", so out is non-empty after the first one even when its name
        // and value are empty.
        if (!out.empty()) out += '&';
        encode(out, name);
        out += '=';
        encode(out, value);
    }
    return out;
}

namespace detail {

UrlParts split_ws_url(const std::string& url) {
    UrlParts parts;
    std::string_view rest = url;
    if (rest.substr(0, 6) == "wss://") {
        parts.tls = true;
        rest.remove_prefix(6);
    } else if (rest.substr(0, 5) == "ws://") {
        rest.remove_prefix(5);
    } else {
        throw std::invalid_argument("not a socket address");
    }
    const auto end = rest.find_first_of("/?#");
    parts.authority = std::string(rest.substr(0, end));
    std::string target = end == std::string_view::npos ? std::string("/") : std::string(rest.substr(end));
    if (target.empty() || target[0] != '/') target.insert(0, "/");
    if (const auto hash = target.find('#'); hash != std::string::npos) target.resize(hash);
    parts.target = target;

    std::string_view hostport = parts.authority;
    // User information goes first, or the colon in "user:pw@h" would be taken for the one before
    // the port.
    if (const auto at = hostport.rfind('@'); at != std::string_view::npos) hostport.remove_prefix(at + 1);
    // The brackets keep the colons of an IPv6 address apart from the port: "[::1]:9000" gives host
    // "::1" and port "9000".
    if (!hostport.empty() && hostport[0] == '[') {
        const auto close = hostport.find(']');
        if (close == std::string_view::npos) throw std::invalid_argument("bad host in socket address");
        parts.host = std::string(hostport.substr(1, close - 1));
        hostport.remove_prefix(close + 1);
        if (!hostport.empty() && hostport[0] == ':') parts.port = std::string(hostport.substr(1));
    } else {
        const auto colon = hostport.rfind(':');
        parts.host = std::string(hostport.substr(0, colon));
        if (colon != std::string_view::npos) parts.port = std::string(hostport.substr(colon + 1));
    }
    if (parts.host.empty()) throw std::invalid_argument("no host in socket address");
    // Covers both a missing port and a bare colon, as in "h:".
    if (parts.port.empty()) parts.port = parts.tls ? "443" : "80";
    return parts;
}

std::string trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_space(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && is_space(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', true); }

namespace {

// Deeper than `limit` levels of arrays and objects (strings skipped).
bool nested_deeper_than(std::string_view text, int limit) {
    return tessaro_storage::json_text_nested_deeper_than(text, limit);
}

// Null, false, zero and empty text, arrays or objects count as no value, so map_message treats
// {"type": ""} like an object without a type.
bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<std::int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

Json raw(Json value) {
    Json data = Json::object();
    data["raw"] = std::move(value);
    return data;
}

}  // namespace

// An object with a non-empty text type becomes an event of that type, with the whole object as
// data. {"a": 1} comes as "message" with the object itself, [1,2] as {"raw": [1,2]}, and text that
// is not JSON as {"raw": text}, already trimmed.
std::optional<MappedMessage> map_message(std::string text, bool binary) {
    if (binary) text = tessaro_utf8::lossy(text);
    std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    // Tested on the text, before the parse, so that no deeply nested value is ever built.
    if (nested_deeper_than(trimmed, 128)) return MappedMessage{"message", raw(trimmed)};
    // The false turns parse exceptions off; bad JSON gives a discarded value, which the next line
    // tests.
    Json value = Json::parse(trimmed, nullptr, false);
    if (value.is_discarded()) return MappedMessage{"message", raw(trimmed)};
    if (!value.is_object()) return MappedMessage{"message", raw(std::move(value))};
    const auto type = value.find("type");
    if (type == value.end() || !truthy(*type)) return MappedMessage{"message", std::move(value)};
    if (type->is_string()) {
        // type points into value, so the name has to be copied out before value is moved.
        std::string name = type->get<std::string>();
        return MappedMessage{std::move(name), std::move(value)};
    }
    // Reached by a type that is set but is not text, such as 5 or ["x"]; the event then carries
    // the text, not the parsed object.
    return MappedMessage{"message", raw(trimmed)};
}

std::string unix_seconds_text() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace detail
}  // namespace socket_hub
