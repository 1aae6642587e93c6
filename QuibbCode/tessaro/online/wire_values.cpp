/*
 * Turns loosely typed JSON into checked seats, cards, suits, counts and texts, and writes cards
 * back as JSON. The free functions report a bad value through their result, while the Fields
 * accessors look up a key in data_, use those functions and call drop(key) when the value doesn't
 * fit. Several accessors dereference their result right after that check, so they rely on drop not
 * returning. Separate helpers bound the size of texts and frames before they are shown, logged or
 * kept.
 */
#include "tessaro/online/wire_values.h"

namespace tessaro::online {

namespace {
const Json& null_value() {
    static const Json null;
    return null;
}
}  // namespace

// Empty strings, arrays and objects count as false, but content isn't interpreted: "0" and [0] are
// true.
bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<long long>() != 0;
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return !v.empty();
}

std::optional<int> seat_number(const Json& v) {
    if (v.is_number_integer()) {
        // An unsigned value too big for long long turns negative here and so fails the range
        // check.
        const long long n = v.get<long long>();
        if (n >= 0 && n <= 3) return static_cast<int>(n);
        return std::nullopt;
    }
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s.size() == 1 && s[0] >= '0' && s[0] <= '3') return s[0] - '0';
    }
    return std::nullopt;
}

// All or nothing: one malformed or unknown card voids the whole list. An empty array is valid and
// gives an empty vector.
std::optional<std::vector<Card>> wire_cards(const Json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<Card> out;
    out.reserve(v.size());
    for (const auto& c : v) {
        if (!c.is_array() || c.size() != 2 || !c[0].is_string() || !c[1].is_string()) return std::nullopt;
        try {
            out.push_back(rules_engine::card_from_text(c[0].get<std::string>(), c[1].get<std::string>()));
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    }
    return out;
}

Json cards_json(const std::vector<Card>& cards) {
    // Starting from an array makes an empty hand write out as [] instead of null.
    Json out = Json::array();
    for (const Card c : cards) out.push_back({std::string(rules_engine::text(c.rank)), std::string(rules_engine::text(c.suit))});
    return out;
}

std::string value_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    // The replace handler keeps dump from throwing on invalid UTF-8.
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string display_text(std::string text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a sequence
        // Only a character's first byte gets here, so the cut never splits one. With max_chars 3,
        // "abcd" becomes "abc…" and "abc" stays whole.
        if (chars++ == max_chars) {
            text.resize(i);
            text += "\u2026";
            break;
        }
    }
    return text;
}

bool cut_frame(Json& frame) {
    std::size_t values = 0, bytes = 0;
    bool cut = false;
    // An explicit stack keeps deep nesting off the call stack. The pointers stay valid because
    // only string contents change, never a container's size.
    std::vector<Json*> open{&frame};
    while (!open.empty()) {
        Json& v = *open.back();
        open.pop_back();
        ++values;
        if (v.is_string()) {
            auto& s = v.get_ref<std::string&>();
            // Counts the length before shortening, so a frame with a huge text still reports as
            // large.
            bytes += s.size();
            if (s.size() > kFrameTextBytes) {
                s = display_text(s.substr(0, kFrameTextBytes));
                cut = true;
            }
        } else if (v.is_array() || v.is_object()) {
            for (Json& child : v) open.push_back(&child);
        }
    }
    return cut || values > kLargeFrameValues || bytes > kLargeFrameBytes;
}

std::string log_text(const Json& v) {
    constexpr std::size_t kLogChars = 120;
    if (v.is_string()) return display_text(v.get<std::string>(), kLogChars);
    // A large value is not written out whole only to be cut.
    if ((v.is_array() || v.is_object()) && v.size() > kLogChars) return v.is_array() ? "[…]" : "{…}";
    return display_text(value_text(v), kLogChars);
}

const Json& Fields::raw(const std::string& key) const {
    // A const Json must not be indexed with an absent key, hence the contains check.
    return data_.contains(key) ? data_[key] : null_value();
}

std::string Fields::text(const std::string& key) const {
    const Json& v = raw(key);
    if (v.is_null()) return {};
    if (v.is_string()) return display_text(v.get<std::string>());
    if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
    return log_text(v);
}

int Fields::seat(const std::string& key) const {
    const Json& v = raw(key);
    // Stricter than seat_number: the text "2" is refused here, the integer 2 accepted.
    if (!v.is_number_integer()) drop(key);
    const auto n = seat_number(v);
    if (!n) drop(key);
    return *n;
}

std::optional<int> Fields::optional_seat(const std::string& key) const {
    if (!has(key)) return std::nullopt;
    return seat(key);
}

std::vector<Card> Fields::cards(const std::string& key, bool required) const {
    if (!data_.contains(key)) {
        if (required) drop(key);
        return {};
    }
    auto c = wire_cards(data_[key]);
    // A key present with null is dropped even when not required; only an absent key gives an empty
    // list.
    if (!c) drop(key);
    return *c;
}

std::vector<Card> Fields::hand(const std::string& key) const {
    auto c = cards(key);
    if (c.size() > kMaxHandCards) drop(key);
    return c;
}

rules_engine::Suit Fields::suit(const std::string& key, bool jokers) const {
    const Json& v = raw(key);
    if (!v.is_string()) drop(key);
    const auto s = rules_engine::suit_from_text(v.get<std::string>());
    if (!s || (!jokers && (*s == rules_engine::Suit::BJ || *s == rules_engine::Suit::RJ))) drop(key);
    return *s;
}

Json Fields::counts(const std::string& key) const {
    if (!data_.contains(key)) return Json::object();
    const Json& v = data_[key];
    if (!v.is_object()) drop(key);
    for (const auto& [name, n] : v.items())
        if (!n.is_number_integer()) drop(key);
    return v;
}

bool Fields::truth(const std::string& key, bool fallback) const {
    // The fallback covers an absent key only: a present null is false even if fallback is true.
    if (!data_.contains(key)) return fallback;
    return truthy(data_[key]);
}

}  // namespace tessaro::online
