/*
 * Checks how numbers are written as text, then a progress bar and a switch, both by the geometry
 * they report and by pixels read from grabbed pictures. The geometry tests just resize a widget
 * that is never shown. The picture tests put it into a test window, let a frame pass and sample
 * points well inside one colour area. Widgets made with new there belong to the window's widget,
 * their parent, which deletes them.
 */
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/colored_switch.h"
#include "widget_kit/labeled_progress_bar.h"
#include "widget_kit/number_text.h"

using namespace widget_kit;
using kit_test::near;
using kit_test::rgbaf;

TEST(NumberText, WholeAndRealNumbersKeepTheirForms) {
    struct Case {
        Number n;
        const char* text;
    };
    // A whole number has no point while a real keeps one, so 45 and 45.0 differ. Reals show the
    // digits needed to read the same double back, hence the long form of 0.1 + 0.2. Exponents
    // begin at 1e16 and are used for 1.5e-5, with at least two digits; 1e15 and 0.0001 are still
    // written out.
    const Case cases[] = {
        {0, "0"},         {45, "45"},          {-5, "-5"},           {45.0, "45.0"},       {150.0, "150.0"},
        {0.5, "0.5"},     {0.1 + 0.2, "0.30000000000000004"},        {1e16, "1e+16"},      {1.5e-5, "1.5e-05"},
        {0.0001, "0.0001"}, {123456.789, "123456.789"},              {-0.0, "-0.0"},       {1e15, "1000000000000000.0"},
        {2.5e100, "2.5e+100"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.n).toStdString(), c.text);
}

TEST(LabeledProgressBar, CaptionAndFillFollowValueAndMax) {
    LabeledProgressBar bar;
    bar.resize(200, 30);
    EXPECT_EQ(bar.caption(), "0/100");
    EXPECT_EQ(bar.fill_width(), 0);
    struct Case {
        Number value, max;
        const char* caption;
        double fill;
    };
    // The fill is the bar's width times value over max: 200 * 45 / 150 = 60. It is not cut at the
    // bar's width, so 150 of 100 gives 300; a negative value gives 0, and so does a max of 0,
    // where there is nothing to divide by.
    const Case cases[] = {
        {45, 150, "45/150", 60},      {45.0, 150, "45.0/150", 60}, {100, 100, "100/100", 200},
        {150, 100, "150/100", 300},   {-20, 100, "-20/100", 0},    {7, 0, "7/0", 0},
    };
    for (const Case& c : cases) {
        bar.set_max(c.max);
        bar.set_value(c.value);
        EXPECT_EQ(bar.caption().toStdString(), c.caption);
        EXPECT_DOUBLE_EQ(bar.fill_width(), c.fill) << c.caption;
    }
    EXPECT_DOUBLE_EQ(bar.caption_font_size(), 12);
}

TEST(LabeledProgressBar, PictureShowsFillOverTrackAndCaptionOnTheRight) {
    kit_test::Window window(QSize(300, 100));
    // Magenta sets the caption apart from the green fill and the grey track. With the default max
    // of 100 the fill ends at x = 100, so x = 50 samples the fill and x = 120 the track.
    auto* bar = new LabeledProgressBar({.value = 50, .label_color = {1, 0, 1, 1}}, &window.widget);
    bar->setGeometry(0, 0, 200, 30);
    bar->show();
    kit_test::next_frame();
    QImage shot = kit_test::grab(bar);
    EXPECT_TRUE(near(shot.pixelColor(50, 15), rgbaf(0.1, 0.7, 0.1))) << "fill";
    EXPECT_TRUE(near(shot.pixelColor(120, 15), rgbaf(0.2, 0.2, 0.2))) << "track";
    // The caption's (magenta) pixels lie in the right part only.
    int caption_left = 0, caption_right = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 30; ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 150 && c.blue() > 150 && c.green() < 100) (x < 120 ? caption_left : caption_right)++;
        }
    EXPECT_EQ(caption_left, 0);
    EXPECT_GT(caption_right, 10);
    // It keeps clear of the rounded right end, at the records panel's sizes too.
    for (const QSize size : {QSize(200, 30), QSize(120, 16), QSize(260, 40)}) {
        bar->set_max(400);
        bar->set_value(280);
        bar->setGeometry(QRect(QPoint(0, 0), size));
        kit_test::next_frame();
        const QImage at = kit_test::grab(bar);
        // Stays -1 when no caption pixel is found, so the assertion below stops a missing caption
        // from passing the edge check.
        int last = -1;
        for (int x = 0; x < at.width(); ++x)
            for (int y = 0; y < at.height(); ++y) {
                const QColor c = at.pixelColor(x, y);
                if (c.red() > 150 && c.blue() > 150 && c.green() < 100) last = std::max(last, x);
            }
        ASSERT_GE(last, 0) << size.width();
        // The free margin grows with the font: at 200 x 30 the font size is 12, so the last
        // caption column may be at most 199 - 4.8 = 194.2.
        EXPECT_LE(last, size.width() - 1 - 0.4 * bar->caption_font_size()) << "280/400 at " << size.width() << "x"
                                                                           << size.height();
    }
    // A bar too narrow for its caption at its font: the caption is made
    // smaller rather than cut at the left end.
    for (const QSize size : {QSize(90, 40), QSize(70, 30), QSize(60, 60)}) {
        bar->set_max(2600);
        bar->set_value(1340);
        bar->setGeometry(QRect(QPoint(0, 0), size));
        kit_test::next_frame();
        const QImage at = kit_test::grab(bar);
        // Starting from opposite impossible ends lets min and max settle on the caption's real
        // first and last columns.
        int first = at.width(), last = -1;
        for (int x = 0; x < at.width(); ++x)
            for (int y = 0; y < at.height(); ++y) {
                const QColor c = at.pixelColor(x, y);
                if (c.red() > 150 && c.blue() > 150 && c.green() < 100) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        const std::string where = "1340/2600 at " + std::to_string(size.width()) + "x" + std::to_string(size.height());
        ASSERT_GE(last, 0) << where;
        EXPECT_GE(first, 2) << where;
        // Two columns stay free at each end: for a width of 90 the last caption column is at most
        // 87.
        EXPECT_LE(last, size.width() - 3) << where;
        // caption_font_size() keeps the size wanted, while caption_fit().px is the smaller one
        // that fits the width.
        EXPECT_LT(bar->caption_fit().px, bar->caption_font_size()) << where;
    }
    // Back to the first size and value, so that the point (50, 15) lies inside the fill again.
    bar->setGeometry(0, 0, 200, 30);
    bar->set_max(100);
    bar->set_value(50);

    bar->set_bar_color({1, 0, 0, 1});
    EXPECT_TRUE(near(kit_test::pixel(bar, {50, 15}), QColor(Qt::red)));
    bar->set_value(0);
    EXPECT_TRUE(near(kit_test::pixel(bar, {50, 15}), rgbaf(0.2, 0.2, 0.2)));
}

TEST(ColoredSwitch, KnobGeometryForOffOnAndTallSwitches) {
    ColoredSwitch sw;
    sw.resize(60, 30);
    EXPECT_DOUBLE_EQ(sw.pill_radius(), 15);
    // The knob is 0.9 of the height, 27 of 30, and centred vertically: (30 - 27) / 2 = 1.5.
    // Switched on, it ends at the right edge, so its left is 60 - 27 = 33.
    EXPECT_EQ(sw.knob_rect(), QRectF(0, 1.5, 27, 27));
    sw.set_active(true);
    EXPECT_EQ(sw.knob_rect(), QRectF(33, 1.5, 27, 27));
    ColoredSwitch tall;
    tall.resize(20, 50);
    // The shorter side counts: 0.9 * 20 = 18, where 0.9 of the height would be 45, wider than the
    // switch.
    EXPECT_DOUBLE_EQ(tall.knob_rect().width(), 18);
}

TEST(ColoredSwitch, PictureShowsKnobSideAndPillColour) {
    kit_test::Window window(QSize(200, 100));
    auto* sw = new ColoredSwitch({}, &window.widget);
    sw->setGeometry(10, 10, 60, 30);
    sw->show();
    kit_test::next_frame();
    QImage off = kit_test::grab(sw);
    // The knob covers x from 0 to 27 when off and from 33 to 60 when on, so columns 13 and 46 lie
    // near the two knob centres.
    EXPECT_TRUE(near(off.pixelColor(13, 15), QColor(Qt::white))) << "knob on the left";
    EXPECT_TRUE(near(off.pixelColor(46, 15), rgbaf(0.7, 0.7, 0.7))) << "grey pill on the right";
    QSignalSpy spy(sw, &ColoredSwitch::active_changed);
    sw->set_active(true);
    QImage on = kit_test::grab(sw);
    EXPECT_TRUE(near(on.pixelColor(46, 15), QColor(Qt::white))) << "knob on the right";
    EXPECT_TRUE(near(on.pixelColor(13, 15), rgbaf(0.3, 0.8, 0.3))) << "green pill on the left";
    EXPECT_EQ(spy.count(), 1);
}

TEST(ColoredSwitch, AClickChangesNothingAndTheOwnerFlipsActive) {
    kit_test::Window window(QSize(200, 100));
    auto* sw = new ColoredSwitch({}, &window.widget);
    sw->setGeometry(10, 10, 60, 30);
    sw->show();
    kit_test::next_frame();
    const QImage before = kit_test::grab(sw);
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_FALSE(sw->active());
    EXPECT_EQ(kit_test::grab(sw), before);

    // The owner's part: the switch reports the click and this slot changes the state. Naming sw as
    // the context ends the connection with the switch.
    QObject::connect(sw, &QAbstractButton::clicked, sw, [sw] { sw->set_active(!sw->active()); });
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_TRUE(sw->active());
    // Disabled: a dimmed picture, no clicks.
    const QImage enabled_on = kit_test::grab(sw);
    sw->setEnabled(false);
    EXPECT_NE(kit_test::grab(sw), enabled_on);
    // The slot is still connected, so a click that got through would turn the switch off again.
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_TRUE(sw->active());
}
