/*
 * Turns a platform name, the platform queries and the dp/sp units into the sizes the table is laid
 * out with. classify_device settles the device class and SIZE_SCALE first, then layout_sizes
 * multiplies its base sizes by that scale. No state is kept between calls.
 */
#include "tessaro/session/device_layout.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tessaro {

WindowSizes window_sizes(const Units& units) {
    return {{units.dp(1600), units.dp(1200)}, {units.dp(800), units.dp(600)}, {800, 600}};
}

DeviceInfo classify_device(std::string_view platform, const DeviceQueries& queries, const Units& units) {
    const WindowSizes sizes = window_sizes(units);
    DeviceInfo d;
    // Density cancels out: 800 dp / 1600 dp gives 0.5 at any positive finite density.
    d.SIZE_SCALE = sizes.INITIAL_WINDOW_SIZE.first / sizes.DESIRED_WINDOW_SIZE.first;
    d.DEVICE_TYPE = "desktop";
    d.IS_MOBILE = platform == "android" || platform == "ios";
    d.IS_ANDROID = platform == "android";
    d.IS_IOS = platform == "ios";
    if (d.IS_ANDROID) {
        if (!queries.android_smallest_screen_width_dp)
            throw std::runtime_error("Android configuration is not available");
        d.DEVICE_TYPE = queries.android_smallest_screen_width_dp() >= 500 ? "tablet" : "phone";
    } else if (d.IS_IOS) {
        if (!queries.ios_user_interface_idiom) throw std::runtime_error("UIDevice is not available");
        const long idiom = queries.ios_user_interface_idiom().value_or(0);
        d.DEVICE_TYPE = idiom == 1 ? "tablet" : "phone";
    }
    // Must follow the classification above; phones and desktops keep the 0.5 ratio.
    if (d.DEVICE_TYPE == "tablet") d.SIZE_SCALE = 0.9;
    return d;
}

std::string float_text(double value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating null, so res.ptr marks the end of the text.
    std::string out(buf, res.ptr);
    // 1 becomes "1.0", while "0.5", "1e+20", "inf" and "nan" stay as they are.
    if (std::isfinite(value) && out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

std::string device_log_line(const DeviceInfo& device) {
    return "==== Device type: " + device.DEVICE_TYPE + ", Mobile: " + (device.IS_MOBILE ? "True" : "False") +
           ", Scale factor: " + float_text(device.SIZE_SCALE) + " ====";
}

LayoutSizes layout_sizes(const DeviceInfo& device, const Units& units) {
    const double s = device.SIZE_SCALE;
    LayoutSizes l;
    l.CARD_DISPLAY_SCALE = 0.8;
    l.SPACING_SIZE = 20 * s;
    l.FONT_SIZE = units.sp(25 * s);
    l.CARD_WIDTH = units.dp(130 * s);
    l.CARD_HEIGHT = units.dp(200 * s);
    // Only the height shrinks: at scale 0.5 and density 1, a phone card is 65 by 80 instead of 65
    // by 100.
    if (device.DEVICE_TYPE == "phone") l.CARD_HEIGHT *= 0.8;
    l.overlap_step_width = units.dp(30 * s);
    l.overlap_step_height = units.dp(30 * s);
    return l;
}

}  // namespace tessaro
