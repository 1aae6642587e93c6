/*
 * Checks a check box at three levels: the shapes and colours it computes, the pixels it paints,
 * and its answer to touches. Geometry cases read picture() and compare numbers, while look cases
 * render over white so that translucent colours have a known result. Touch cases send clicks to
 * the box and, where it matters, count the presses that arrive at its parent. Group cases tell
 * siblings from boxes under other parents.
 */
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/scalable_check_box.h"

using widget_kit::ScalableCheckBox;
using widget_kit::ScalableCheckBoxOptions;

namespace {

// Renders the widget over a white ground, as it shows on a white panel.
QImage render_on_white(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren alone leaves out DrawWindowBackground, which is in the default flags and could
    // paint the palette's ground over the white.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Blends a colour of opacity a onto white: c * a + (1 - a) for each channel. For the yellow fill
// at 0.5, 0.9 becomes 0.95 and 0.1 becomes 0.55.
QColor over_white(double r, double g, double b, double a) {
    return QColor::fromRgbF(float(r * a + (1 - a)), float(g * a + (1 - a)), float(b * a + (1 - a)));
}

ScalableCheckBoxOptions active_options() {
    ScalableCheckBoxOptions options;
    options.active = true;
    return options;
}

// Records presses that reach it, to see which touches a child passed on.
class PressRecorder : public QWidget {
public:
    int presses = 0;

protected:
    // Qt offers a mouse press to the parent only when the child leaves it unaccepted, so with
    // clicks aimed at the box each count is a press the box did not use.
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

TEST(ScalableCheckBox, DefaultLookIsYellowFillAndBorderWithoutTick) {
    QWidget window;
    auto* box = new ScalableCheckBox({}, &window);
    box->setGeometry(0, 0, 64, 64);
    window.show();
    kit_test::next_frame();
    const QImage image = render_on_white(*box);
    EXPECT_TRUE(kit_test::near(image.pixelColor(32, 32), over_white(0.9, 0.9, 0.1, 0.5), 3));
    EXPECT_TRUE(kit_test::near(image.pixelColor(10, 40), over_white(0.9, 0.9, 0.1, 0.5), 3));
    // Edge pixels show the border at full opacity, unlike the half-transparent fill; (63, 63)
    // shows that the corner is square.
    EXPECT_TRUE(kit_test::near(image.pixelColor(0, 32), QColor::fromRgbF(0.9f, 0.9f, 0.1f), 3));
    EXPECT_TRUE(kit_test::near(image.pixelColor(63, 63), QColor::fromRgbF(0.9f, 0.9f, 0.1f), 3));
    EXPECT_TRUE(box->picture().check_points.empty());

    // Ticked: the tick shows in green through the middle of its area.
    box->set_active(true);
    const QImage ticked = render_on_white(*box);
    // Points 1 and 2 end the tick's long stroke. In a 64 px box they are about (27.1, 44.3) and
    // (48.4, 19.7), so the midpoint near (37.7, 32) lies on the painted line.
    const QPointF mid = (box->picture().check_points[1] + box->picture().check_points[2]) / 2;
    EXPECT_TRUE(kit_test::near(ticked.pixelColor(mid.toPoint()), QColor::fromRgbF(0.2f, 0.8f, 0.2f), 8));
}

TEST(ScalableCheckBox, GeometryScalesWithTheSmallerSide) {
    struct Case {
        QSize size;
        double border;
    };
    // The border is a sixteenth of the smaller side, at least 1: 32 gives 2 and 96 gives 6. The
    // 64x32 case matches 32x32, so the longer side has no effect.
    const Case cases[] = {
        {{32, 32}, 2.0},
        {{64, 32}, 2.0},
        {{96, 128}, 6.0},
        {{8, 8}, 1.0},   // scaled width 0.5 is raised to 1 pixel
        {{0, 0}, 1.0},   // smaller side under 1 counts as 1
    };
    for (const Case& c : cases) {
        ScalableCheckBox box(active_options());
        box.resize(c.size);
        // Qt holds back the resize event of a widget that has not been shown, so the picture is
        // rebuilt by hand for the new size.
        box.redraw();
        const auto& p = box.picture();
        const double w = c.size.width(), h = c.size.height();
        const double s = std::max(1.0, std::min(w, h));
        EXPECT_DOUBLE_EQ(p.border_width, c.border) << w << "x" << h;
        EXPECT_DOUBLE_EQ(p.check_width, c.border * 1.2) << w << "x" << h;
        EXPECT_EQ(p.fill_rect, QRectF(0, 0, w, h));
        EXPECT_EQ(p.border_rect, QRectF(0, 0, w, h));
        // The tick spans the inset area; y measured down from the top.
        const double pad = 0.18 * s, dx = w - 2 * pad, dy = h - 2 * pad;
        // Asserted, not just expected, because the loop below indexes three points.
        ASSERT_EQ(p.check_points.size(), 3u);
        // For 32x32, pad is 5.76 and dx and dy are 20.48, so the first point is (7.808, 17.024).
        // For 0x0, s is 1 and dx is -0.36; the formula still holds, though the inset area is
        // turned inside out.
        const QPointF expected[] = {{pad + 0.10 * dx, h - pad - 0.45 * dy},
                                    {pad + 0.38 * dx, h - pad - 0.20 * dy},
                                    {pad + 0.90 * dx, h - pad - 0.80 * dy}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(p.check_points[i].x(), expected[i].x(), 1e-9);
            EXPECT_NEAR(p.check_points[i].y(), expected[i].y(), 1e-9);
        }
    }
}

TEST(ScalableCheckBox, TouchTogglesIndependentBox) {
    PressRecorder parent;
    parent.resize(200, 100);
    auto* box = new ScalableCheckBox({}, &parent);
    box->setGeometry(10, 10, 40, 40);
    parent.show();
    QSignalSpy changes(box, &ScalableCheckBox::active_changed);

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(box->active());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(box->active());
    // One signal for each real change: on, then off.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(parent.presses, 0) << "a used touch is not passed on";

    // Called directly with positions in the box's own coordinates. The result tells whether the
    // touch was used: x = 45 lies beyond the 40 px width, so the second call leaves the box on.
    EXPECT_TRUE(box->on_touch_down(QPointF(5, 5)));
    EXPECT_FALSE(box->on_touch_down(QPointF(45, 5))) << "outside the widget";
    EXPECT_TRUE(box->active());
}

TEST(ScalableCheckBox, GroupActsAsRadioAmongDirectSiblingsOnly) {
    QWidget parent, other_parent;
    auto make = [](QWidget* p, const QString& group, int x) {
        ScalableCheckBoxOptions options;
        options.group = group;
        auto* box = new ScalableCheckBox(options, p);
        box->setGeometry(x, 0, 30, 30);
        return box;
    };
    auto* a = make(&parent, "g", 0);
    auto* b = make(&parent, "g", 40);
    auto* c = make(&parent, "g", 80);
    auto* other_group = make(&parent, "h", 120);
    auto* elsewhere = make(&other_parent, "g", 0);
    auto* nested_holder = new QWidget(&parent);
    // Shares the group name but has nested_holder as its parent, so it is a grandchild of parent
    // and no sibling of a, b and c.
    auto* nested = make(nested_holder, "g", 0);
    parent.show();
    other_parent.show();

    b->set_active(true);
    other_group->set_active(true);
    elsewhere->set_active(true);
    nested->set_active(true);
    a->set_active(true);  // set in code: the others stay
    EXPECT_TRUE(b->active());

    // Both a and b are on at this point, so one click has to clear more than one sibling.
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_TRUE(c->active());
    EXPECT_FALSE(a->active());
    EXPECT_FALSE(b->active());
    EXPECT_TRUE(other_group->active());
    EXPECT_TRUE(elsewhere->active());
    EXPECT_TRUE(nested->active());

    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_TRUE(c->active()) << "a selected group member cannot be cleared by touch";
}

TEST(ScalableCheckBox, DisabledLookIsGreyAndTouchesPassThrough) {
    PressRecorder parent;
    parent.resize(100, 100);
    auto* box = new ScalableCheckBox(active_options(), &parent);
    box->setGeometry(0, 0, 64, 64);
    parent.show();
    box->setEnabled(false);

    // Read without calling redraw(): the change of the enabled state alone must have updated the
    // colours.
    const auto& p = box->picture();
    EXPECT_EQ(p.border, (std::array<double, 4>{0.6, 0.6, 0.6, 1}));
    EXPECT_EQ(p.check, (std::array<double, 4>{0.6, 0.6, 0.6, 1}));
    EXPECT_EQ(p.fill, (std::array<double, 4>{0.6, 0.6, 0.6, 0.5}));
    EXPECT_EQ(p.check_points.size(), 3u) << "an active disabled box keeps its tick";
    const QImage image = render_on_white(*box);
    // Below the tick, whose lowest point is near y = 44, and above the bottom border, so only the
    // fill is sampled.
    EXPECT_TRUE(kit_test::near(image.pixelColor(50, 58), over_white(0.6, 0.6, 0.6, 0.5), 3));
    const QPointF mid = (p.check_points[1] + p.check_points[2]) / 2;
    EXPECT_TRUE(kit_test::near(image.pixelColor(mid.toPoint()), QColor::fromRgbF(0.6f, 0.6f, 0.6f), 8));

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(box->active());
    // A disabled widget does not consume mouse events, so Qt carries the press on to the parent,
    // once.
    EXPECT_EQ(parent.presses, 1);

    box->setEnabled(true);
    EXPECT_EQ(box->picture().border, (std::array<double, 4>{0.9, 0.9, 0.1, 1}));
}

}  // namespace
