#pragma once
// The device class, its size scale and the base sizes of the table layout.
// Pure values: the platform queries and the unit conversions come in as
// arguments, so every platform's outcome can be computed anywhere.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaro {

// The platform queries of the phone or tablet test. Each may throw; an error
// is not caught (a device that cannot be classified does not start).
struct DeviceQueries {
    // Android: the resources configuration's smallestScreenWidthDp.
    std::function<int()> android_smallest_screen_width_dp{};
    // iOS: the current device's userInterfaceIdiom; nullopt when the device
    // has no such attribute (counts as 0, a phone).
    std::function<std::optional<long>()> ios_user_interface_idiom{};
};

struct DeviceInfo {
    std::string DEVICE_TYPE = "desktop";  // "desktop", "phone" or "tablet"
    bool IS_MOBILE = false;
    bool IS_ANDROID = false;
    bool IS_IOS = false;
    double SIZE_SCALE = 0.5;
};

// dp and sp of the running toolkit: density-independent and scaled pixels
// into window pixels.
struct Units {
    double density = 1.0;
    double font_scale = 1.0;
    double dp(double x) const { return x * density; }
    double sp(double x) const { return x * density * font_scale; }
};

struct WindowSizes {
    std::pair<double, double> DESIRED_WINDOW_SIZE;  // only its width is used
    std::pair<double, double> INITIAL_WINDOW_SIZE;  // every window scale factor is 1.0 here
    std::pair<int, int> RUNNING_WINDOW_SIZE;        // plain pixels
};

WindowSizes window_sizes(const Units& units);

// `platform` is the identifier ("android", "ios", "linux", ...). Only Android
// and iOS ask their query; every other platform is "desktop" without one.
// Throws std::runtime_error when the platform's query is missing, and what
// the query throws.
DeviceInfo classify_device(std::string_view platform, const DeviceQueries& queries, const Units& units);

// "==== Device type: phone, Mobile: True, Scale factor: 0.5 ===="
std::string device_log_line(const DeviceInfo& device);

struct LayoutSizes {
    double CARD_DISPLAY_SCALE = 0.8;
    double SPACING_SIZE = 10.0;  // plain dp number, converted by its users
    double FONT_SIZE = 12.5;
    double CARD_WIDTH = 65;
    double CARD_HEIGHT = 100;
    double overlap_step_width = 15;
    double overlap_step_height = 15;
};

LayoutSizes layout_sizes(const DeviceInfo& device, const Units& units);

// The shortest text that reads back as `value`, with ".0" when integral.
std::string float_text(double value);

}  // namespace tessaro
