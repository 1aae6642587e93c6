// The panel geometry and the arrow, computed without any widget.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessaro/tour/tour_layout.h"

namespace {

using tessaro::layout_tour_panel;
using tessaro::PanelInputs;
using tessaro::PanelLocation;
using tessaro::TourPoint;
using tessaro::TourRect;

// Slack for values that pass through inexact factors; results expected to be exact use
// EXPECT_DOUBLE_EQ instead.
constexpr double eps = 1e-9;

// Coordinates are y-up: a rectangle's y is its bottom edge and top() is y + h, so the target spans
// y 100 to 140. The text is 40 high at whatever width it is asked for, which keeps the expected
// heights easy to follow.
PanelInputs worked_example() {
    PanelInputs in;
    in.overlay = {0, 0, 800, 600};
    in.target = {350, 100, 100, 40};
    in.location = PanelLocation::Bottom;
    in.fs = 12.5;
    in.pad = 12;
    in.dp = 1;
    in.text_height = [](double) { return 40.0; };
    return in;
}

TEST(TourLayout, WorkedExampleSizesAndFlipsThePanelOverTheTarget) {
    // Records the width handed to text_height, to prove that the text is measured at the inner
    // width and not at the panel's full width.
    double measured_at = 0;
    PanelInputs in = worked_example();
    in.text_height = [&](double width) {
        measured_at = width;
        return 40.0;
    };
    const auto p = layout_tour_panel(in);
    // 0.6 * 800 - 24 = 456.
    EXPECT_DOUBLE_EQ(p.avail_w, 456);
    EXPECT_NEAR(p.panel_w, 373.92, eps);
    // The panel width less 4 dp on each... side by side with the buttons' 4 dp inset, the text is
    // 4 narrower than the panel in all: 373.92 - 4.
    EXPECT_NEAR(p.inner_w, 369.92, eps);
    EXPECT_NEAR(measured_at, 369.92, eps);
    EXPECT_DOUBLE_EQ(p.label_h, 40);
    EXPECT_DOUBLE_EQ(p.btn_h, 25);
    EXPECT_DOUBLE_EQ(p.btn_w, 50);
    EXPECT_DOUBLE_EQ(p.spacing, 4);
    EXPECT_DOUBLE_EQ(p.panel_h, 81);
    EXPECT_DOUBLE_EQ(p.bottom_y, -3);  // under the lower margin of 12
    // Under the target the panel's bottom would lie at 100 - 81 - 22 = -3, below the margin of 12,
    // so the requested Bottom gives way to the upper side.
    EXPECT_TRUE(p.above_target);
    // Centred on the target's centre: 400 - 373.92 / 2 = 213.04.
    EXPECT_NEAR(p.panel.x, 213.04, eps);
    // The target's top plus the gap: 140 + 22 = 162.
    EXPECT_DOUBLE_EQ(p.panel.y, 162);
    EXPECT_NEAR(p.panel.w, 373.92, eps);
    EXPECT_DOUBLE_EQ(p.panel.h, 81);
    // Buttons 6 dp over the panel's bottom, 4 dp in, 30 px apart; the text 2 dp over them.
    EXPECT_NEAR(p.skip.x, 217.04, eps);
    EXPECT_DOUBLE_EQ(p.skip.y, 168);
    EXPECT_NEAR(p.next.x, 217.04 + 50 + 30, eps);
    EXPECT_DOUBLE_EQ(p.next.y, 168);
    EXPECT_NEAR(p.msg.x, 217.04, eps);
    // The button's top and 2 dp more: 168 + 25 + 2 = 195. The text then ends at 235, inside the
    // panel's top at 243.
    EXPECT_DOUBLE_EQ(p.msg.y, 195);
    EXPECT_NEAR(p.msg.w, 369.92, eps);
    EXPECT_DOUBLE_EQ(p.msg.h, 40);
    EXPECT_LE(p.msg.top(), p.panel.top());
}

TEST(TourLayout, WorkedExampleArrowLeavesThePanelEdgeFacingTheTarget) {
    const PanelInputs in = worked_example();
    const auto p = layout_tour_panel(in);
    const auto a = tessaro::tour_arrow(p, in.target, 1);
    // The panel went over the target, so the arrow starts on its bottom edge
    // and never runs across the text.
    EXPECT_EQ(a.start, (TourPoint{400, 162}));
    // Straight down, as the panel and the target share the centre x of 400 and y points up.
    EXPECT_EQ(a.dir, (TourPoint{0, -1}));
    // The tip stops 2 px above the frame's top edge (y 140), not on the text it frames.
    EXPECT_EQ(a.tip, (TourPoint{400, 142}));
    // The shaft ends where the head begins, 16 px back from the tip: 142 + 16 = 158. That leaves
    // just 4 px of shaft here.
    EXPECT_EQ(a.shaft_end, (TourPoint{400, 158}));
    // The head's corners lie 8 px to either side of the shaft's end. Left is meant looking along
    // the arrow, so for one pointing down it has the larger x.
    EXPECT_EQ(a.left, (TourPoint{408, 158}));
    EXPECT_EQ(a.right, (TourPoint{392, 158}));
}

TEST(TourLayout, NarrowOverlayAndDegenerateArrow) {
    PanelInputs in = worked_example();
    in.overlay = {0, 0, 100, 600};
    const auto p = layout_tour_panel(in);
    // 0.6 * 100 - 24 would be 36, so this is the lower limit of 40; the panel's width stops at 40
    // as well.
    EXPECT_DOUBLE_EQ(p.avail_w, 40);
    EXPECT_DOUBLE_EQ(p.panel_w, 40);
    EXPECT_DOUBLE_EQ(p.inner_w, 36);
    // The target's centre at x 400 is far outside this overlay, so the panel is pushed back to the
    // right margin: x 48.
    EXPECT_DOUBLE_EQ(p.panel.x, 100 - 40 - 12);
    in.overlay = {0, 0, 50, 600};
    EXPECT_DOUBLE_EQ(layout_tour_panel(in).panel.x, 12);  // too wide for both margins: the left one wins

    // A target centre on the arrow's start: straight up.
    tessaro::PanelLayout flat;
    flat.panel = {0, 0, 20, 10};
    // The panel's top middle and the target's centre are both (10, 10), so the distance is zero
    // and gives no direction to normalise.
    const auto a = tessaro::tour_arrow(flat, TourRect{5, 5, 10, 10}, 1);
    EXPECT_EQ(a.dir, (TourPoint{0, 1}));
    // The 4 fits a length of 1 in place of zero: 10 + 1, less 5 to the target's edge, less the gap
    // of 2.
    EXPECT_EQ(a.tip, (TourPoint{10, 4}));
}

TEST(TourLayout, TopLocationFallsBackUnderTheTargetWhenItDoesNotFit) {
    PanelInputs in = worked_example();
    in.location = PanelLocation::Top;
    in.target = {350, 500, 100, 40};  // top_y 562 leaves no room above
    auto p = layout_tour_panel(in);
    // Above, the panel would reach 562 + 81 = 643, past the upper limit of 600 - 12 = 588.
    EXPECT_FALSE(p.above_target);
    EXPECT_DOUBLE_EQ(p.panel.y, 500 - 81 - 22);
    // With the panel under the target the arrow leaves from the top edge, here y 397 + 81 = 478.
    EXPECT_EQ(tessaro::tour_arrow(p, in.target, 1).start, (TourPoint{400, p.panel.top()}));
    in.target = {350, 100, 100, 40};
    p = layout_tour_panel(in);
    // Now there is room: 162 + 81 = 243. The location is still Top, so this is the requested side
    // and not a fallback.
    EXPECT_TRUE(p.above_target);
    EXPECT_DOUBLE_EQ(p.panel.y, 162);
}

TEST(TourLayout, LocationTextsAndButtonTexts) {
    EXPECT_EQ(tessaro::panel_location_from("top"), PanelLocation::Top);
    // Only the exact lower-case "top" selects Top; everything else tried here, the empty text
    // included, means Bottom.
    for (const char* other : {"bottom", "left", "", "TOP"})
        EXPECT_EQ(tessaro::panel_location_from(other), PanelLocation::Bottom) << other;
    struct Case {
        const char* language;
        const char* key;
        const char* text;
    };
    // An unknown language gets the English captions, and an unknown key comes back unchanged in
    // either language.
    for (const Case& c : std::vector<Case>{{"ENG", "next", "Next"},
                                           {"ENG", "done", "Done"},
                                           {"ENG", "skip", "Skip"},
                                           {"CHN", "next", "下一步"},
                                           {"CHN", "done", "完成"},
                                           {"CHN", "skip", "跳过"},
                                           {"FRA", "skip", "Skip"},
                                           {"CHN", "back", "back"},
                                           {"ENG", "", ""}})
        EXPECT_EQ(tessaro::tour_button_text(c.language, c.key), c.text) << c.language << " " << c.key;
}

// Targets at every edge and corner, both panel sides, two window sizes: the
// panel stays inside the margins and off the target, its content inside it,
// and the arrow runs from the panel's facing edge to the target's centre.
TEST(TourLayout, PanelStaysInsideAndArrowPointsAtTargetsNearEveryEdge) {
    struct Window {
        double w, h, fs;
    };
    // The second window doubles both sides and the font size while pad and dp stay the same, so an
    // error in mixing scaled and fixed lengths can show.
    for (const Window win : {Window{800, 600, 12.5}, Window{1600, 1200, 25}}) {
        const double tw = win.w / 10, th = win.h / 15;
        // Each point is the target's bottom-left corner. The flush spots lie partly in the 12 px
        // margin, where the panel may not go. At "bottom-left" the target's centre is x 40, so a
        // centred panel would stick out on the left and has to be shifted, which slants the arrow.
        const std::vector<std::pair<std::string, TourPoint>> spots{
            {"bottom-left", {0, 0}},
            {"bottom", {win.w / 2 - tw / 2, 0}},
            {"bottom-right", {win.w - tw, 0}},
            {"right", {win.w - tw, win.h / 2}},
            {"top-right", {win.w - tw, win.h - th}},
            {"top", {win.w / 2 - tw / 2, win.h - th}},
            {"top-left", {0, win.h - th}},
            {"left", {0, win.h / 2}},
            {"centre", {win.w / 2, win.h / 2}},
            {"inset-bottom-left", {20, 15}},
            {"inset-top-right", {win.w - tw - 20, win.h - th - 15}},
        };
        for (const auto& [name, at] : spots) {
            for (const PanelLocation location : {PanelLocation::Bottom, PanelLocation::Top}) {
                SCOPED_TRACE(name + (location == PanelLocation::Top ? " top " : " bottom ") +
                             std::to_string(int(win.w)));
                PanelInputs in;
                in.overlay = {0, 0, win.w, win.h};
                in.target = {at.x, at.y, tw, th};
                in.location = location;
                in.fs = win.fs;
                in.pad = 12;
                in.dp = 1;
                // Copied into a local so that the text_height lambda can hold it by value. At 800
                // wide the text needs 756.25 / 369.92, rounded up to 3 lines, so 3 * 16.25 = 48.75
                // high.
                const double fs = win.fs;
                // About 110 characters wrapped at the width.
                in.text_height = [fs](double width) { return std::ceil(110 * 0.55 * fs / width) * 1.3 * fs; };
                const auto p = layout_tour_panel(in);
                const TourRect& r = p.panel;
                EXPECT_GE(r.x, 12 - eps);
                EXPECT_LE(r.right(), win.w - 12 + eps);
                EXPECT_GE(r.y, 12 - eps);
                EXPECT_LE(r.top(), win.h - 12 + eps);
                // Strict comparisons: a panel that merely touched the target would not count as
                // overlapping.
                const bool overlaps = r.x < in.target.right() && in.target.x < r.right() &&
                                      r.y < in.target.top() && in.target.y < r.top();
                EXPECT_FALSE(overlaps);
                for (const TourRect& part : {p.msg, p.skip, p.next}) {
                    EXPECT_GE(part.x, r.x - eps);
                    EXPECT_LE(part.right(), r.right() + eps);
                    EXPECT_GE(part.y, r.y - eps);
                    EXPECT_LE(part.top(), r.top() + eps);
                }

                const auto a = tessaro::tour_arrow(p, in.target, 1);
                const double cx = in.target.center_x(), cy = in.target.center_y();
                // The start stays at the panel's own middle even where the panel was shifted away
                // from the target's centre.
                EXPECT_DOUBLE_EQ(a.start.x, r.center_x());
                // The start edge faces the target.
                if (cy < r.y) EXPECT_DOUBLE_EQ(a.start.y, r.y);
                else EXPECT_DOUBLE_EQ(a.start.y, r.top());
                // Not zero here, because the target's centre lies outside the panel; the divisions
                // below depend on that.
                const double len = std::hypot(cx - a.start.x, cy - a.start.y);
                EXPECT_NEAR(a.dir.x, (cx - a.start.x) / len, 1e-9);
                EXPECT_NEAR(a.dir.y, (cy - a.start.y) / len, 1e-9);
                EXPECT_NEAR(std::hypot(a.dir.x, a.dir.y), 1, 1e-9);
                // The tip lies outside the target, 2 px before the point where
                // the arrow's line enters it.
                const TourRect& t = in.target;
                // Strict again, so that a tip on the border passes; the exact distance is settled
                // by the next checks.
                EXPECT_FALSE(a.tip.x > t.x && a.tip.x < t.right() && a.tip.y > t.y && a.tip.y < t.top());
                // Walking the 2 px gap forward from the tip must land on the target's border. The
                // four bounds keep the point from lying beside the target, and on_edge rules out
                // its interior.
                const TourPoint edge{a.tip.x + 2 * a.dir.x, a.tip.y + 2 * a.dir.y};
                EXPECT_GE(edge.x, t.x - eps);
                EXPECT_LE(edge.x, t.right() + eps);
                EXPECT_GE(edge.y, t.y - eps);
                EXPECT_LE(edge.y, t.top() + eps);
                const bool on_edge = std::abs(edge.x - t.x) < eps || std::abs(edge.x - t.right()) < eps ||
                                     std::abs(edge.y - t.y) < eps || std::abs(edge.y - t.top()) < eps;
                EXPECT_TRUE(on_edge) << edge.x << ", " << edge.y;
                // The shaft stays outside the panel.
                const TourPoint mid{(a.start.x + a.shaft_end.x) / 2, (a.start.y + a.shaft_end.y) / 2};
                // If the arrow started on the wrong edge, its shaft would cross the panel and the
                // middle of the shaft would fall inside.
                EXPECT_FALSE(mid.x > r.x && mid.x < r.right() && mid.y > r.y && mid.y < r.top());
            }
        }
    }
}

}  // namespace
