#pragma once
// Removes leading and trailing white space from UTF-8 text: the ASCII white
// space and separators (\t \n \v \f \r, 0x1c-0x1f, space) and the Unicode
// spaces (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
#include <cstddef>
#include <string_view>

namespace asset_finder {

namespace text_strip_detail {

// Length of the white-space sequence starting at s[i], or 0.
inline std::size_t space_at(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned c0 = b(0);
    if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0D) || (c0 >= 0x1C && c0 <= 0x1F)) return 1;
    if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
    if (c0 == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;
    if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
    if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    return 0;
}

}  // namespace text_strip_detail

inline std::string_view strip_space(std::string_view s) {
    using text_strip_detail::space_at;
    std::size_t n;
    while (!s.empty() && (n = space_at(s, 0)) > 0) s.remove_prefix(n);
    for (;;) {
        bool cut = false;
        for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
            if (space_at(s, s.size() - len) == len) {
                s.remove_suffix(len);
                cut = true;
                break;
            }
        }
        if (!cut) return s;
    }
}

}  // namespace asset_finder
