// The avatar conversion with ImageMagick: a module of its own that
// libapi_link loads on the first conversion (see avatar_image.cpp).
#include "services/api_link/avatar_image.h"

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace api_link {
namespace {

void init_magick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::width(AVATAR_MAX_SIDE);
        Magick::ResourceLimits::height(AVATAR_MAX_SIDE);
    });
}

AvatarImage convert(std::string_view bytes, const char* format, bool shrink) {
    init_magick();
    try {
        Magick::Image image;
        image.quiet(true);  // warnings (e.g. a short final scan line) do not throw
        image.magick(format);
        image.subRange(1);  // the first frame only
        if (shrink && std::string_view(format) == "JPEG") {
            // Decode at the smallest DCT scale still twice the box: the same picture, far less work.
            const std::string at_least = std::to_string(2 * AVATAR_BOX) + "x" + std::to_string(2 * AVATAR_BOX);
            image.defineValue("jpeg", "size", at_least);
        }
        image.read(Magick::Blob(bytes.data(), bytes.size()));
        if (image.columns() == 0 || image.rows() == 0) throw std::runtime_error("empty picture");

        image.colorSpace(Magick::sRGBColorspace);
        image.alphaChannel(Magick::SetAlphaChannel);
        image.type(Magick::TrueColorMatteType);
        image.depth(8);

        const std::size_t w = image.columns(), h = image.rows();
        if (shrink && (w > AVATAR_BOX || h > AVATAR_BOX)) {
            const double scale = std::min(double(AVATAR_BOX) / double(w), double(AVATAR_BOX) / double(h));
            const auto side = [scale](std::size_t n) {
                return std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(double(n) * scale)), 1, AVATAR_BOX);
            };
            Magick::Geometry box(side(w), side(h));
            box.aspect(true);  // exactly these sides: the ratio is kept by the rounding above
            image.filterType(Magick::LanczosFilter);
            image.resize(box);
        }

        image.strip();
        image.defineValue("png", "exclude-chunks", "date,time");
        image.magick("PNG32");
        image.quality(95);  // zlib level 9, adaptive filtering
        Magick::Blob out;
        image.write(&out);
        return AvatarImage{std::string(static_cast<const char*>(out.data()), out.length()), image.columns(),
                           image.rows()};
    } catch (const Magick::Exception& e) {
        throw std::runtime_error(e.what());
    }
}

}  // namespace
}  // namespace api_link

// Fills `out`, or `error` with the reason the picture cannot be converted.
extern "C" void tessaro_avatar_convert(std::string_view bytes, const char* format, bool shrink,
                                       api_link::AvatarImage& out, std::string& error) {
    try {
        out = api_link::convert(bytes, format, shrink);
    } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "cannot convert the picture";
    }
}
