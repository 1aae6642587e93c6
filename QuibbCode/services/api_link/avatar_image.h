#pragma once
// Preparing an avatar picture for upload, in memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace api_link {

// The box a large picture is shrunk into, and the largest side decoded.
inline constexpr std::size_t AVATAR_BOX = 512;
inline constexpr std::size_t AVATAR_MAX_SIDE = 16384;

struct AvatarImage {
    std::string png;  // 8-bit RGBA PNG, no metadata
    std::size_t width = 0;
    std::size_t height = 0;
};

// "PNG", "JPEG", "GIF", "BMP" or "WEBP" told by the first bytes; nullptr for
// anything else.
const char* avatar_format(std::string_view bytes);

// Decodes `bytes` (the first frame of an animation), converts it to 8-bit
// RGBA and, when `shrink`, fits it within AVATAR_BOX x AVATAR_BOX with the
// Lanczos filter keeping the aspect ratio (never enlarging); encodes PNG at
// compression 9. Throws std::runtime_error for another format, a side over
// AVATAR_MAX_SIDE, or data that cannot be decoded or encoded.
AvatarImage prepare_avatar(std::string_view bytes, bool shrink);

}  // namespace api_link
