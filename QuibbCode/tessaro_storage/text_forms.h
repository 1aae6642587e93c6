#pragma once
// The text forms of values in log lines and captions, in one place:
//   whole numbers   42, -5
//   real numbers    45.0, 0.1, 0.30000000000000004, 1e+16, 1.5e-05, nan, inf
//   truth values    True, False
//   no value        None (std::nullopt, an empty std::optional, nullptr)
//   texts           plain at the top level, quoted inside containers: 'x'
//   pairs, tuples   ('A', '♠'), (1,)
//   maps            {'♠': [], 'TRUMP': [1]}
//   other ranges    [a, b]
// Real numbers use the shortest digits that read back to the same value,
// written plainly when the decimal exponent lies in [-4, 16) (keeping ".0"
// for whole values) and with a signed exponent of at least two digits
// otherwise. The JSON writer builds on the same digits.
//
// A type of another module shows in its own form when its namespace declares
//   void append_text_form(std::string& out, const T& value, bool nested);
// and as a text when it declares `text(value)` returning something that
// converts to std::string_view (enumerations with names).
//
// Header-only, with nothing but the standard library, so that every module
// can use it.
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace text_forms {

// ---------------------------------------------------------------------------
// Real numbers
// ---------------------------------------------------------------------------

// Appends a finite value: the shortest round-trip digits as described above.
inline void append_finite_real(std::string& out, double value) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // [-]d[.ddd]e±XX
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    const char* exp_first = sci.data() + e_pos + 1;
    if (*exp_first == '+') ++exp_first;
    std::from_chars(exp_first, sci.data() + sci.size(), exponent);

    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
            return;
        }
        const auto int_digits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= int_digits) {
            out += digits;
            out.append(int_digits - digits.size(), '0');
            out += ".0";
        } else {
            out.append(digits, 0, int_digits);
            out += '.';
            out.append(digits, int_digits);
        }
        return;
    }
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
}

// Any value; not-a-number and the infinities read nan, inf and -inf.
inline void append_real(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else {
        append_finite_real(out, value);
    }
}

inline std::string real_text(double value) {
    std::string out;
    append_real(out, value);
    return out;
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

// 'text' in single quotes, or in double quotes when the text holds a single
// quote and no double quote. The backslash, the chosen quote and control
// characters are escaped (\\, \', \n, \r, \t, \xNN); other characters stay
// as they are.
inline void append_quoted(std::string& out, std::string_view s) {
    const char quote = (s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos) ? '"' : '\'';
    static constexpr char hex[] = "0123456789abcdef";
    out += quote;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    out += quote;
}

inline constexpr std::string_view truth_text(bool value) { return value ? "True" : "False"; }
inline constexpr std::string_view NONE_TEXT = "None";

// ---------------------------------------------------------------------------
// Any value
// ---------------------------------------------------------------------------

template <class T>
void append(std::string& out, const T& value, bool nested = false);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
concept has_own_form = requires(std::string& out, const T& value) { append_text_form(out, value, true); };

template <class T>
concept has_name = requires(const T& value) {
    { text(value) } -> std::convertible_to<std::string_view>;
};

template <class T>
concept tuple_like = requires { std::tuple_size<T>::value; } && !std::ranges::range<T>;

template <class T>
concept map_like = std::ranges::range<T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

inline void append_text(std::string& out, std::string_view s, bool nested) {
    if (nested) append_quoted(out, s);
    else out += s;
}

template <class Tuple, std::size_t... I>
void append_tuple(std::string& out, const Tuple& value, std::index_sequence<I...>) {
    out += '(';
    ((out += (I == 0 ? "" : ", "), append(out, std::get<I>(value), true)), ...);
    if constexpr (sizeof...(I) == 1) out += ',';
    out += ')';
}

}  // namespace detail

template <class T>
void append(std::string& out, const T& value, bool nested) {
    using V = std::remove_cvref_t<T>;
    if constexpr (detail::has_own_form<V>) {
        append_text_form(out, value, nested);
    } else if constexpr (std::is_same_v<V, bool>) {
        out += truth_text(value);
    } else if constexpr (std::is_integral_v<V>) {
        out += std::to_string(value);
    } else if constexpr (std::is_floating_point_v<V>) {
        append_real(out, static_cast<double>(value));
    } else if constexpr (std::is_same_v<V, std::nullopt_t> || std::is_same_v<V, std::nullptr_t>) {
        out += NONE_TEXT;
    } else if constexpr (detail::is_optional<V>::value) {
        if (value) append(out, *value, nested);
        else out += NONE_TEXT;
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        detail::append_text(out, std::string_view(value), nested);
    } else if constexpr (detail::has_name<V>) {
        detail::append_text(out, std::string_view(text(value)), nested);
    } else if constexpr (detail::tuple_like<V>) {
        detail::append_tuple(out, value, std::make_index_sequence<std::tuple_size_v<V>>{});
    } else if constexpr (detail::map_like<V>) {
        out += '{';
        bool first = true;
        for (const auto& [key, mapped] : value) {
            if (!first) out += ", ";
            first = false;
            append(out, key, true);
            out += ": ";
            append(out, mapped, true);
        }
        out += '}';
    } else if constexpr (std::ranges::range<V>) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ", ";
            first = false;
            append(out, item, true);
        }
        out += ']';
    } else {
        static_assert(sizeof(V) == 0, "text_forms: no text form for this type");
    }
}

// The text form of one value at the top level.
template <class T>
std::string to_text(const T& value) {
    std::string out;
    append(out, value, false);
    return out;
}

}  // namespace text_forms
