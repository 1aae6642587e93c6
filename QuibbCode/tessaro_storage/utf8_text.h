#pragma once
// Strict UTF-8 decoding: overlong forms, surrogates, values above U+10FFFF
// and cut sequences are invalid. Header-only, so the launcher can use it
// without linking the storage module.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tessaro_utf8 {

// Decodes the sequence starting at s[i] and advances i past it; nullopt, with
// i unchanged, when it is invalid. i must be below s.size().
inline std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + len > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += len;
    return cp;
}

inline bool valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (!decode(s, i)) return false;
    return true;
}

}  // namespace tessaro_utf8
