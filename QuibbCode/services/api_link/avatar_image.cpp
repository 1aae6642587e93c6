/*
 * Recognizes a picture by its leading bytes and has it converted by a function looked up in a
 * separately loaded library. The format is checked first, so unsupported data is refused without
 * loading that library. The converter reports failure through a text, which is turned into an
 * exception here.
 */
#include "services/api_link/avatar_image.h"

#include <stdexcept>
#include <string>

#include "host_env/sibling_module.h"

namespace api_link {
namespace {

constexpr const char* kConverterModule = "libavatar_magick.so";

using ConvertFn = void (*)(std::string_view, const char*, bool, AvatarImage&, std::string&);

bool starts_with(std::string_view bytes, std::string_view head) { return bytes.substr(0, head.size()) == head; }

// ImageMagick and what it links come with the converter module, loaded by the
// first avatar upload rather than with the program.
ConvertFn converter() {
    // The lookup runs once when it succeeds. If it throws, the static stays uninitialized and the
    // next upload tries again.
    static const ConvertFn fn = [] {
        const host_env::LoadedModule loaded =
            host_env::open_sibling_module(reinterpret_cast<const void*>(&starts_with), kConverterModule);
        auto found = reinterpret_cast<ConvertFn>(host_env::module_symbol(loaded, "tessaro_avatar_convert"));
        if (!found)
            throw std::runtime_error("cannot load the picture converter: " +
                                     (loaded.error.empty() ? std::string(kConverterModule) + " has no converter"
                                                           : loaded.error));
        return found;
    }();
    return fn;
}

}  // namespace

const char* avatar_format(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return "PNG";
    if (starts_with(bytes, "\xff\xd8\xff"sv)) return "JPEG";
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return "GIF";
    // Two letters are a weak sign, so a minimum length is asked for too.
    if (starts_with(bytes, "BM"sv) && bytes.size() >= 26) return "BMP";
    // RIFF also wraps other kinds of media; bytes 8 to 11 name the content. The length test comes
    // first because substr throws when its start lies past the end.
    if (starts_with(bytes, "RIFF"sv) && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP"sv) return "WEBP";
    return nullptr;
}

AvatarImage prepare_avatar(std::string_view bytes, bool shrink) {
    const char* format = avatar_format(bytes);
    if (!format) throw std::runtime_error("not a PNG, JPEG, GIF, BMP or WebP picture");
    AvatarImage out;
    std::string error;
    converter()(bytes, format, shrink, out, error);
    if (!error.empty()) throw std::runtime_error(error);
    return out;
}

}  // namespace api_link
