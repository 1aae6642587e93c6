/*
 * Applies the sign-in rules to typed text and to values from service replies. truthy decides
 * whether a reply value counts as present, and display_text turns it into a line for the user;
 * reply_line combines the two. The functions keep no state between calls.
 */
#include "tessaro/signin/login_actions_text.h"

#include <cstddef>

namespace tessaro::signin {
namespace {

// Covers the six ASCII white-space characters whatever the locale; a full-width space is not
// removed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Calls itself for nested values and, unlike display_text, quotes strings: {"a":[1,"b"]} becomes
// {"a": [1, "b"]}.
void write_display(std::string& out, const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ", ";
            first = false;
            // Wrapping the key as a JSON value lets dump quote and escape it; the replace handler
            // keeps invalid UTF-8 from throwing.
            out += nlohmann::ordered_json(key).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            out += ": ";
            write_display(out, member);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& member : value) {
            if (!first) out += ", ";
            first = false;
            write_display(out, member);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

}  // namespace

bool valid_email(std::string_view email) {
    const std::size_t at = email.rfind('@');
    return at != std::string_view::npos && email.substr(at + 1).find('.') != std::string_view::npos;
}

bool valid_password(std::string_view password) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the six bytes of "密码"
    // count as 2.
    std::size_t points = 0;
    for (const char c : password)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++points;
    return points >= 6;
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string registration_nickname(const std::string& local_nickname, const std::string& email) {
    if (!local_nickname.empty() && local_nickname != "Player") return local_nickname;
    // Without an "@", find returns npos and the whole text is used.
    return email.substr(0, email.find('@'));
}

// Text is judged by emptiness alone, so "0" and "false" are true.
bool truthy(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null: return false;
        case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
        case nlohmann::ordered_json::value_t::number_float: return value.get<double>() != 0.0;
        case nlohmann::ordered_json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case nlohmann::ordered_json::value_t::array:
        case nlohmann::ordered_json::value_t::object: return !value.empty();
        default: return true;
    }
}

std::string display_text(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    std::string out;
    write_display(out, value);
    return out;
}

std::string reply_line(const nlohmann::ordered_json& reply) {
    if (!reply.is_object()) return {};
    // A falsy "error" does not hide the message: {"error": "", "message": "Sent"} gives "Sent".
    if (auto it = reply.find("error"); it != reply.end() && truthy(*it)) return display_text(*it);
    if (auto it = reply.find("message"); it != reply.end() && !it->is_null()) return display_text(*it);
    return {};
}

}  // namespace tessaro::signin
