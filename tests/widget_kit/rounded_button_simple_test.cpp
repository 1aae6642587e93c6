/*
 * Checks the painted look of a two-state button and of a divider rule by sampling single pixels.
 * Each case gives the widget a parent, lets a frame pass so that showing and layout take effect,
 * then grabs it and compares colours through near(). The button cases step through active, pressed
 * and disabled states on one widget, so each check depends on the calls before it.
 */
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_simple.h"

using namespace widget_kit;
using kit_test::near;
using kit_test::rgbaf;

TEST(RoundedButtonSimple, FaceIsBlueRoundedAndTurnsOrangeWhenActive) {
    kit_test::Window window(QSize(200, 100));
    auto* button = new RoundedButtonSimple({.text = "Tab"}, &window.widget);
    button->setGeometry(0, 0, 120, 40);
    button->show();
    kit_test::next_frame();
    QImage shot = kit_test::grab(button);
    // Midway along the top edge, clear of the corner rounding: with a 12 px radius the straight
    // part runs from x = 12 to 108.
    EXPECT_TRUE(near(shot.pixelColor(60, 5), rgbaf(0.3, 0.6, 0.9)));
    // Corner pixels lie outside the 12 px rounding.
    EXPECT_FALSE(near(shot.pixelColor(0, 0), rgbaf(0.3, 0.6, 0.9)));
    EXPECT_FALSE(near(shot.pixelColor(119, 39), rgbaf(0.3, 0.6, 0.9)));

    button->set_active(true);
    // The repeated call shows that the state is set, not toggled; a toggle would be back at blue
    // and fail the next check.
    button->set_active(true);
    EXPECT_TRUE(near(kit_test::pixel(button, QPoint(60, 5)), rgbaf(1, 0.5, 0)));
    button->set_active(false);
    EXPECT_TRUE(near(kit_test::pixel(button, QPoint(60, 5)), rgbaf(0.3, 0.6, 0.9)));
}

TEST(RoundedButtonSimple, GivenColoursReplaceTheDefaultsAndPressOrDisableChangeNothing) {
    kit_test::Window window(QSize(200, 100));
    auto* button = new RoundedButtonSimple(
        {.text = "A", .normal_color = {0, 1, 0, 1}, .active_color = {1, 0, 1, 1}}, &window.widget);
    button->setGeometry(0, 0, 120, 40);
    button->show();
    kit_test::next_frame();
    EXPECT_TRUE(near(kit_test::pixel(button, QPoint(60, 5)), QColor(0, 255, 0)));
    // Press without release, so the grab that follows sees the button held down.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_TRUE(near(kit_test::pixel(button, QPoint(60, 5)), QColor(0, 255, 0)));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 20));
    button->setEnabled(false);
    EXPECT_TRUE(near(kit_test::pixel(button, QPoint(60, 5)), QColor(0, 255, 0)));
    // The active state still changes the face while the button is disabled.
    button->set_active(true);
    EXPECT_TRUE(near(kit_test::pixel(button, QPoint(60, 5)), QColor(255, 0, 255)));
}

TEST(CustomDivider, IsATwoPixelRedRuleAcrossTheWidthItGets) {
    kit_test::Window window(QSize(300, 100));
    auto* layout = new BoxLayout(BoxLayout::Orientation::Vertical, &window.widget);
    auto* divider = new CustomDivider();
    layout->addWidget(divider);
    kit_test::next_frame();
    // The layout has 100 px of height to give, yet the rule keeps its 2 px.
    EXPECT_EQ(divider->geometry(), QRect(0, 0, 300, 2));
    const QImage shot = kit_test::grab(divider);
    EXPECT_TRUE(near(shot.pixelColor(0, 0), rgbaf(0.9, 0.1, 0.1)));
    EXPECT_TRUE(near(shot.pixelColor(299, 1), rgbaf(0.9, 0.1, 0.1)));

    // In a plain Qt layout the height stays fixed too; resized, the fill covers the new area.
    QWidget holder;
    auto* qt_layout = new QVBoxLayout(&holder);
    auto* thick = new CustomDivider({0, 0, 1, 1}, 6);
    qt_layout->addWidget(thick);
    holder.resize(200, 200);
    holder.show();
    kit_test::next_frame();
    EXPECT_EQ(thick->height(), 6);
    holder.resize(400, 200);
    kit_test::next_frame();
    // QVBoxLayout adds its own margins, so the last column comes from the widget's width, not the
    // holder's 400. Row 5 is the last of the six.
    EXPECT_TRUE(near(kit_test::pixel(thick, QPoint(thick->width() - 1, 5)), QColor(0, 0, 255)));
}
