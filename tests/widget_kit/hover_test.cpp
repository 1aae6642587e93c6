/*
 * Checks that hover tracking turns pointer positions into single enter and leave calls. Two tests
 * feed window positions straight to the shared HoverBroadcaster, while the popup test sends mouse
 * moves through the native window. A Probe counts the callbacks, and its counters run on through a
 * test, so each expected number is a total since construction.
 */
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/hover_behavior.h"
#include "widget_kit/popup.h"

using namespace widget_kit;

namespace {

class Probe : public QWidget, public HoverBehavior {
public:
    // QWidget comes first among the bases, so it is already constructed when HoverBehavior
    // receives this.
    explicit Probe(QWidget* parent, bool enabled = true) : QWidget(parent), HoverBehavior(this, enabled) {}
    int enters = 0, leaves = 0;

protected:
    void on_enter() override { ++enters; }
    void on_leave() override { ++leaves; }
};

}  // namespace

TEST(HoverBehavior, EnterAndLeaveOncePerCrossing) {
    kit_test::Window window(QSize(300, 200));
    // Declared after the window so that it is destroyed first; a parent still holding a stack
    // child would delete it.
    Probe probe(&window.widget);
    probe.setGeometry(100, 50, 50, 50);
    probe.show();
    auto& hub = HoverBroadcaster::instance();
    hub.broadcast(&window.widget, QPointF(10, 10));
    EXPECT_EQ(probe.enters + probe.leaves, 0);  // starts outside: nothing to report
    // The 50x50 probe at (100, 50) ends at pixel (149, 99), so all three points are inside and
    // make one enter.
    for (QPointF p : {QPointF(110, 60), QPointF(120, 70), QPointF(149, 99)}) hub.broadcast(&window.widget, p);
    EXPECT_EQ(probe.enters, 1);
    EXPECT_TRUE(probe.hovered());
    hub.broadcast(&window.widget, QPointF(151, 60));
    hub.broadcast(&window.widget, QPointF(200, 60));
    EXPECT_EQ(probe.leaves, 1);
    hub.broadcast(&window.widget, QPointF(125, 75));
    hub.broadcast(&window.widget, QPointF(0, 0));
    EXPECT_EQ(probe.enters, 2);
    EXPECT_EQ(probe.leaves, 2);
}

TEST(HoverBehavior, RealMouseMovesReachItUnderAnOverlayPopup) {
    kit_test::Window window(QSize(300, 200));
    Probe probe(&window.widget);
    probe.setGeometry(100, 50, 50, 50);
    probe.show();
    auto* popup = new Popup({.size_hint_x = 0.5, .size_hint_y = 0.5});
    popup->open(&window.widget);
    // Null until the native window exists, hence the assertion before any mouse move is sent to
    // it.
    QWindow* handle = window.widget.windowHandle();
    ASSERT_NE(handle, nullptr);
    QTest::mouseMove(handle, QPoint(120, 70));
    EXPECT_EQ(probe.enters, 1);
    QTest::mouseMove(handle, QPoint(10, 10));
    EXPECT_EQ(probe.leaves, 1);
}

TEST(HoverBehavior, DisabledTrackingAndDetachedWidgetsReportNothingUntilBackOn) {
    kit_test::Window window(QSize(300, 200));
    auto& hub = HoverBroadcaster::instance();
    Probe off(&window.widget, false);
    off.setGeometry(0, 0, 50, 50);
    off.show();
    hub.broadcast(&window.widget, QPointF(10, 10));
    EXPECT_FALSE(off.hovered());
    EXPECT_EQ(off.enters, 0);

    Probe probe(&window.widget);
    probe.setGeometry(100, 50, 50, 50);
    probe.show();
    hub.broadcast(&window.widget, QPointF(110, 60));
    probe.set_hover_enabled(false);  // switched off while inside: stays hovered
    hub.broadcast(&window.widget, QPointF(5, 5));
    EXPECT_TRUE(probe.hovered());
    EXPECT_EQ(probe.leaves, 0);
    probe.set_hover_enabled(true);
    // The pointer left while tracking was off; this next outside position brings the one leave.
    hub.broadcast(&window.widget, QPointF(6, 6));
    EXPECT_EQ(probe.leaves, 1);

    // Removed from the window while hovered: no leave until attached again.
    hub.broadcast(&window.widget, QPointF(110, 60));
    EXPECT_EQ(probe.enters, 2);
    probe.setParent(nullptr);
    hub.broadcast(&window.widget, QPointF(5, 5));
    EXPECT_TRUE(probe.hovered());
    probe.setParent(&window.widget);
    // setParent hides the widget and moves it to (0, 0), so geometry and visibility are set again;
    // otherwise (5, 5) would fall inside it.
    probe.setGeometry(100, 50, 50, 50);
    probe.show();
    hub.broadcast(&window.widget, QPointF(5, 5));
    EXPECT_EQ(probe.leaves, 2);
}
