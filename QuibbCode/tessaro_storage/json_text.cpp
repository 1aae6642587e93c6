/*
 * Turns ordered_json values into JSON text and back, with NaN, Infinity and -Infinity allowed in
 * both directions beyond standard JSON. Writing recurses through write_value and appends to one
 * string, with text escaped down to ASCII. Reading checks the whole input as UTF-8 first and then
 * runs a Reader, whose methods share one position that only moves forward and return false at the
 * first fault. Both directions apply the same depth limit, so written text is not refused for its
 * nesting when read back.
 */
#include "tessaro_storage/json_text.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "tessaro_storage/text_forms.h"
#include "tessaro_storage/utf8_text.h"

namespace tessaro_storage {

using nlohmann::ordered_json;

namespace {

void append_u_escape(std::string& out, unsigned unit) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
}

void write_string(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        // decode moves i past the character it returns; nothing else advances this loop.
        auto cp = tessaro_utf8::decode(s, i);
        if (!cp) throw std::invalid_argument("json_text: text is not valid UTF-8");
        switch (*cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        // Printable ASCII is copied. Control characters without a short form, DEL and everything
        // beyond ASCII are escaped below.
        if (*cp >= 0x20 && *cp <= 0x7E) {
            out += static_cast<char>(*cp);
        } else if (*cp > 0xFFFF) {
            // Characters above 0xFFFF need a surrogate pair. For U+1F600 v is 0xF600; its upper
            // bits 0x3D give d83d and its lower ten bits 0x200 give de00.
            const char32_t v = *cp - 0x10000;
            append_u_escape(out, 0xD800 + (v >> 10));
            append_u_escape(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_u_escape(out, *cp);
        }
    }
    out += '"';
}

// NaN, Infinity and -Infinity; every finite value in the shared real-number form.
void write_float(std::string& out, double d) {
    // These words are not standard JSON, but Reader::value accepts the same three.
    if (std::isnan(d)) {
        out += "NaN";
    } else if (std::isinf(d)) {
        out += d < 0 ? "-Infinity" : "Infinity";
    } else {
        text_forms::append_finite_real(out, d);
    }
}

// The reader's limit: containers below this depth cannot be read back.
constexpr int max_depth = 512;

void write_value(std::string& out, const ordered_json& v, int depth) {
    // The outermost value has depth 0, and scalars are counted like containers; Reader::value
    // makes the same test.
    if (depth > max_depth)
        throw std::invalid_argument("json_text: value nested deeper than 512 levels cannot be written");
    switch (v.type()) {
        case ordered_json::value_t::null: out += "null"; return;
        case ordered_json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case ordered_json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        // Kept apart from the signed case so that values above the signed range, up to
        // 18446744073709551615, are written exactly.
        case ordered_json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case ordered_json::value_t::number_float: write_float(out, v.get<double>()); return;
        case ordered_json::value_t::string: write_string(out, v.get_ref<const std::string&>()); return;
        case ordered_json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                // The separators carry a space, so an object comes out as {"a": [1, 2]}.
                if (!first) out += ", ";
                first = false;
                write_value(out, e, depth + 1);
            }
            out += ']';
            return;
        }
        case ordered_json::value_t::object: {
            out += '{';
            bool first = true;
            // ordered_json keeps its members in insertion order, so the text follows that order.
            for (const auto& [key, e] : v.items()) {
                if (!first) out += ", ";
                first = false;
                write_string(out, key);
                out += ": ";
                write_value(out, e, depth + 1);
            }
            out += '}';
            return;
        }
        // Neither kind has a JSON form, so both leave the switch and reach the throw.
        case ordered_json::value_t::binary:
        case ordered_json::value_t::discarded: break;
    }
    throw std::invalid_argument("json_text: value cannot be written as JSON");
}

// Recursive-descent reader; every failure returns false.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool document(ordered_json& out) {
        skip_space();
        if (!value(out, 0)) return false;
        skip_space();
        // Nothing but white space may follow the value: "1 2" stops at the 2 and fails.
        return pos_ == s_.size();
    }

private:
    void skip_space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    bool literal(std::string_view word) {
        // substr cuts the piece at the end of the input, so a shortened word such as "tru" simply
        // does not match.
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool value(ordered_json& out, int depth) {
        // The depth test bounds the recursion whatever the length of the input, and the position
        // test allows s_[pos_] to be read below.
        if (depth > max_depth || pos_ >= s_.size()) return false;
        switch (s_[pos_]) {
            case '{': return object(out, depth);
            case '[': return array(out, depth);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            // out is set before the word is checked. After a mismatch it holds a wrong value,
            // which parse_json_text discards because of the false result.
            case 't': out = true; return literal("true");
            case 'f': out = false; return literal("false");
            case 'n': out = nullptr; return literal("null");
            case 'N': out = std::nan(""); return literal("NaN");
            case 'I': out = HUGE_VAL; return literal("Infinity");
            case '-':
                // The minus sign begins either this word or an ordinary number, so the word is
                // tried first.
                if (s_.substr(pos_, 9) == "-Infinity") {
                    pos_ += 9;
                    out = -HUGE_VAL;
                    return true;
                }
                return number(out);
            default: return number(out);
        }
    }

    bool object(ordered_json& out, int depth) {
        ++pos_;
        out = ordered_json::object();
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        // Members go straight into the ordered storage; the index finds a
        // repeated name, which keeps its first place and takes the last value.
        auto& members = static_cast<ordered_json::object_t::Container&>(out.get_ref<ordered_json::object_t&>());
        // Appending to the storage directly skips any search for an equal name, so this map does
        // it without scanning all earlier members for each new one.
        std::unordered_map<std::string, std::size_t> index;
        for (;;) {
            skip_space();
            std::string key;
            // string() expects the position on the opening quote, hence the tests before it. A
            // comma followed by a closing brace, as in {"a":1,}, also fails here.
            if (pos_ >= s_.size() || s_[pos_] != '"' || !string(key)) return false;
            skip_space();
            if (pos_ >= s_.size() || s_[pos_] != ':') return false;
            ++pos_;
            skip_space();
            ordered_json member;
            if (!value(member, depth + 1)) return false;
            // The size before the append is the slot of the new member. In {"a":1,"b":2,"a":3} the
            // second "a" finds slot 0 and replaces the 1, so the result is a 3, then b 2. The map
            // copies key, which leaves it free to be moved into the storage.
            if (auto [it, fresh] = index.try_emplace(key, members.size()); fresh) {
                members.emplace_back(std::move(key), std::move(member));
            } else {
                members[it->second].second = std::move(member);
            }
            skip_space();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] != '}') return false;
            ++pos_;
            return true;
        }
    }

    bool array(ordered_json& out, int depth) {
        ++pos_;
        out = ordered_json::array();
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_space();
            ordered_json element;
            // After a comma another element is required: in [1,] the bracket is not the start of a
            // value, so the read fails.
            if (!value(element, depth + 1)) return false;
            out.push_back(std::move(element));
            skip_space();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] != ']') return false;
            ++pos_;
            return true;
        }
    }

    bool hex4(unsigned& unit) {
        // Tested once for all four digits, so the loop can read without further checks.
        if (pos_ + 4 > s_.size()) return false;
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[pos_++];
            // Each digit pushes the earlier ones up by four bits: "00e9" goes through 0, 0 and 0xE
            // to 0xE9.
            unit <<= 4;
            if (c >= '0' && c <= '9') unit |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') unit |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') unit |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // The input was validated as UTF-8 as a whole; a lone surrogate escape
    // cannot be held in UTF-8 text and fails the read.
    bool string(std::string& out) {
        ++pos_;
        for (;;) {
            if (pos_ >= s_.size()) return false;
            const char c = s_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Raw control characters, a line break included, are allowed in a string only as
            // escapes.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                // Bytes of a longer UTF-8 sequence are copied one at a time. All of them are 0x80
                // or above, so none can be mistaken for a quote or a backslash.
                out += c;
                ++pos_;
                continue;
            }
            if (++pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned unit;
                    if (!hex4(unit)) return false;
                    char32_t cp = unit;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned low;
                        // An upper surrogate counts only with a lower one escaped directly behind
                        // it.
                        if (s_.substr(pos_, 2) != "\\u") return false;
                        pos_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // The reverse of the split in write_string: d83d and de00 give 0x10000 +
                        // 0xF400 + 0x200, which is U+1F600.
                        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        return false;
                    }
                    tessaro_utf8::append(out, cp);
                    break;
                }
                // Any other letter after a backslash, as in \x41, fails the read.
                default: return false;
            }
        }
    }

    bool number(ordered_json& out) {
        const std::size_t start = pos_;
        bool is_float = false;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        if (pos_ >= s_.size()) return false;
        // A leading zero stands alone. "012" is read as 0 with the position left on the 1, which
        // the caller then refuses.
        if (s_[pos_] == '0') {
            ++pos_;
        } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        } else {
            return false;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            const std::size_t frac = ++pos_;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            // At least one digit must follow the point, so "1." fails; the exponent below has the
            // same rule, so "1e+" fails as well.
            if (pos_ == frac) return false;
            is_float = true;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            const std::size_t exp = pos_;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
            if (pos_ == exp) return false;
            is_float = true;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + pos_;
        if (!is_float) {
            // The signed type is tried first and the unsigned one next: 9223372036854775808 is
            // held unsigned, while 18446744073709551616 fits neither and goes on to the double
            // below. from_chars takes no minus sign for an unsigned type, so a negative number
            // that is too small also ends there.
            std::int64_t i;
            if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) {
                out = i;
                return true;
            }
            std::uint64_t u;
            if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) {
                out = u;
                return true;
            }
        }
        // Integers beyond 64 bits fall back to the nearest double; out-of-range
        // floats become infinities or zeros as a correctly rounded read gives.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        // strtod_l needs a terminated string, hence the copy of the piece. The fixed C locale
        // keeps the point as the decimal sign whatever locale the program has set.
        const double d = strtod_l(std::string(first, last).c_str(), nullptr, c_locale);
        out = d;
        return true;
    }

    // Only a view: the text must outlive the Reader.
    std::string_view s_;
    // Stays at or below s_.size(); substr would throw for a start beyond it.
    std::size_t pos_ = 0;
};

}  // namespace

std::string json_text(const ordered_json& value) {
    std::string out;
    // A value that cannot be written throws from here, so the caller gets the whole text or none.
    write_value(out, value, 0);
    return out;
}

std::optional<ordered_json> parse_json_text(std::string_view bytes) {
    // Has to come before the Reader, whose string() copies bytes without checking them.
    if (!tessaro_utf8::valid(bytes)) return std::nullopt;
    // A byte order mark is valid UTF-8 and passes the check above, so it is refused separately.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    ordered_json out;
    Reader reader(bytes);
    if (!reader.document(out)) return std::nullopt;
    return out;
}

}  // namespace tessaro_storage
