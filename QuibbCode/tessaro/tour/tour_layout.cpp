#include "tessaro/tour/tour_layout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <map>

namespace tessaro {

PanelLocation panel_location_from(const std::string& location) {
    return location == "top" ? PanelLocation::Top : PanelLocation::Bottom;
}

PanelLayout layout_tour_panel(const PanelInputs& in) {
    const TourRect& o = in.overlay;
    const TourRect& t = in.target;
    const double dp = in.dp, fs = in.fs, pad = in.pad;
    PanelLayout p;
    p.avail_w = std::max(40 * dp, 0.6 * o.w - 2 * pad);
    p.panel_w = std::min(std::max(0.82 * p.avail_w, 100 * dp), p.avail_w);
    p.inner_w = std::max(2 * dp, p.panel_w - 4 * dp);
    const double measured = in.text_height ? in.text_height(p.inner_w) : 0.0;
    p.label_h = std::max(2 * fs, measured);
    // Tall enough for a caption line at the table's font size.
    p.btn_h = std::min(std::max(1.6 * fs, 0.06 * o.h), 2.0 * fs);
    p.btn_w = std::min(std::max(2 * fs, 0.26 * p.panel_w), 4 * fs);
    p.spacing = std::min(std::max(2 * dp, 0.012 * o.h), 4 * dp);
    const double top_pad = 4 * dp, bottom_pad = 8 * dp;
    p.panel_h = top_pad + p.label_h + p.spacing + p.btn_h + bottom_pad;

    // Centred under or over the target, kept inside the margins (the left
    // and lower margins win when the panel is too large for both).
    double px = t.center_x() - p.panel_w / 2;
    px = std::max(std::min(px, o.right() - p.panel_w - pad), o.x + pad);
    const double gap = pad + 10 * dp;
    p.bottom_y = t.y - p.panel_h - gap;
    p.top_y = t.top() + gap;
    const auto clamp_y = [&](double y) { return std::max(std::min(y, o.top() - p.panel_h - pad), o.y + pad); };
    const double bottom_clamped = clamp_y(p.bottom_y), top_clamped = clamp_y(p.top_y);
    if (in.location == PanelLocation::Top)
        p.above_target = !(p.top_y > o.top() - p.panel_h - pad);
    else
        p.above_target = p.bottom_y < o.y + pad;
    const double py = p.above_target ? top_clamped : bottom_clamped;
    p.panel = {px, py, p.panel_w, p.panel_h};

    // The button row 6 dp over the panel's bottom edge: Skip at its left
    // end, 30 px between the buttons; the message 2 dp over the row.
    const double row_y = py + 6 * dp;
    p.skip = {px + 4 * dp, row_y, p.btn_w, p.btn_h};
    p.next = {p.skip.right() + 30, row_y, p.btn_w, p.btn_h};
    p.msg = {px + 4 * dp, row_y + p.btn_h + 2 * dp, p.inner_w, p.label_h};
    return p;
}

TourArrow tour_arrow(const PanelLayout& panel, const TourRect& target, double dp) {
    TourArrow a;
    a.start = {panel.panel.center_x(), panel.above_target ? panel.panel.y : panel.panel.top()};
    const double tx = target.center_x(), ty = target.center_y();
    const double dx = tx - a.start.x, dy = ty - a.start.y;
    const double len = std::hypot(dx, dy);
    a.dir = len < 0.0001 ? TourPoint{0, 1} : TourPoint{dx / len, dy / len};
    const double head_len = 16 * dp, tip_backoff = 6 * dp, head_half_w = 8 * dp, tip_gap = 2 * dp;
    // The tip stops just outside the frame, where the arrow's line enters the
    // target, so the head covers nothing of what is framed; from inside the
    // target it stops short of the centre.
    const auto enter = [&]() -> std::optional<double> {
        const bool inside = a.start.x >= target.x && a.start.x <= target.right() && a.start.y >= target.y &&
                            a.start.y <= target.top();
        if (inside || len < 0.0001) return std::nullopt;
        double t = 0;
        const double from[2] = {a.start.x, a.start.y}, d[2] = {a.dir.x, a.dir.y};
        const double lo[2] = {target.x, target.y}, hi[2] = {target.right(), target.top()};
        for (int i = 0; i < 2; ++i) {
            if (std::abs(d[i]) < 1e-12) continue;
            const double t1 = (lo[i] - from[i]) / d[i], t2 = (hi[i] - from[i]) / d[i];
            t = std::max(t, std::min(t1, t2));
        }
        return t;
    }();
    if (enter) {
        const double t = std::max(0.0, *enter - tip_gap);
        a.tip = {a.start.x + a.dir.x * t, a.start.y + a.dir.y * t};
    } else {
        a.tip = {tx - a.dir.x * tip_backoff, ty - a.dir.y * tip_backoff};
    }
    a.shaft_end = {a.tip.x - a.dir.x * head_len, a.tip.y - a.dir.y * head_len};
    a.left = {a.shaft_end.x - a.dir.y * head_half_w, a.shaft_end.y + a.dir.x * head_half_w};
    a.right = {a.shaft_end.x + a.dir.y * head_half_w, a.shaft_end.y - a.dir.x * head_half_w};
    return a;
}

std::string tour_button_text(const std::string& language, const std::string& key) {
    static const std::map<std::string, std::map<std::string, std::string>> strings{
        {"ENG", {{"next", "Next"}, {"done", "Done"}, {"skip", "Skip"}}},
        {"CHN", {{"next", "下一步"}, {"done", "完成"}, {"skip", "跳过"}}},
    };
    auto lang = strings.find(language);
    if (lang == strings.end()) lang = strings.find("ENG");
    const auto text = lang->second.find(key);
    return text == lang->second.end() ? key : text->second;
}

}  // namespace tessaro
