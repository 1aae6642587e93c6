#pragma once
// How deep a JSON text nests, asked before parsing it. Header-only, so the
// network modules use it without linking the storage module.
#include <cstddef>
#include <string_view>

namespace tessaro_storage {

// Whether `text` nests arrays and objects deeper than `limit` levels (text in
// strings skipped). Linear, no recursion; never throws.
inline bool json_text_nested_deeper_than(std::string_view text, int limit) noexcept {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace tessaro_storage
