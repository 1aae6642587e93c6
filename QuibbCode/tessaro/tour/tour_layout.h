#pragma once
// The geometry of a tour step, without any widget: where the text panel, its
// message and its two buttons go for a target rectangle in a window of a given
// size, and the arrow from the panel to the target. Every rectangle here is in
// window coordinates, origin at the bottom-left corner, y upwards; the overlay
// converts once when it paints.
#include <array>
#include <functional>
#include <string>

namespace tessaro {

// x, y (the lower-left corner), width, height.
struct TourRect {
    double x = 0, y = 0, w = 0, h = 0;
    double right() const { return x + w; }
    double top() const { return y + h; }
    double center_x() const { return x + w / 2; }
    double center_y() const { return y + h / 2; }
    friend bool operator==(const TourRect&, const TourRect&) = default;
};

struct TourPoint {
    double x = 0, y = 0;
    friend bool operator==(const TourPoint&, const TourPoint&) = default;
};

enum class PanelLocation { Bottom, Top };

// "top" is Top; every other text is Bottom.
PanelLocation panel_location_from(const std::string& location);

struct PanelInputs {
    TourRect overlay;    // the overlay's own rectangle
    TourRect target;     // the framed rectangle
    PanelLocation location = PanelLocation::Bottom;
    double fs = 15;      // the table's font size, px
    double pad = 12;     // margin to the overlay's edges, px
    double dp = 1;       // px per density-independent pixel
    // The height of the step text wrapped at `width` px (the message label's width).
    std::function<double(double width)> text_height;
};

struct PanelLayout {
    double avail_w = 0, panel_w = 0, inner_w = 0, label_h = 0;
    double btn_h = 0, btn_w = 0, spacing = 0, panel_h = 0;
    double bottom_y = 0, top_y = 0;  // the two candidates before clamping
    bool above_target = false;       // the panel went over the target
    TourRect panel, msg, skip, next;
};

PanelLayout layout_tour_panel(const PanelInputs& in);

struct TourArrow {
    TourPoint start, dir, tip, shaft_end, left, right;
};

// The arrow from the panel's edge that faces the target towards the target's
// centre: it starts on the panel's bottom edge when the panel lies over the
// target, else on its top edge, and its tip stops 2 dp outside the target's
// edge, so the head covers nothing inside the frame.
TourArrow tour_arrow(const PanelLayout& panel, const TourRect& target, double dp);

// The overlay's button texts: "next", "done", "skip" for "ENG" and "CHN";
// another language gives the English text, another key the key itself.
std::string tour_button_text(const std::string& language, const std::string& key);

}  // namespace tessaro
