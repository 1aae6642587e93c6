/*
 * Opens popups over a shown window and checks where the panel lands, what closes it and what is
 * painted and clicked. The popup widget covers the whole window and centres its panel inside, so a
 * click beside the panel still reaches the popup, which decides whether to close. Sizes are
 * fractions of the window unless the hints are nullopt.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/popup.h"

using namespace widget_kit;

TEST(Popup, PanelIsSizedFromTheWindowAndFollowsItsSize) {
    kit_test::Window window(QSize(800, 600));
    auto* popup = new Popup({.title = "Settings", .size_hint_x = 0.5, .size_hint_y = 0.95});
    auto* content = new QLabel("body");
    popup->set_content(content);
    popup->open(&window.widget);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->geometry(), window.widget.rect());
    // Half of 800 is 400 and 0.95 of 600 is 570; centring leaves (800 - 400) / 2 = 200 and (600 -
    // 570) / 2 = 15.
    EXPECT_EQ(popup->panel_rect(), QRect(200, 15, 400, 570));
    EXPECT_TRUE(popup->panel_rect().contains(content->geometry()));
    EXPECT_GT(content->geometry().top(), popup->panel_rect().top() + 12);  // below the title

    window.widget.resize(1000, 400);
    kit_test::next_frame();
    EXPECT_EQ(popup->geometry(), QRect(0, 0, 1000, 400));
    EXPECT_EQ(popup->panel_rect(), QRect(250, 10, 500, 380));
}

TEST(Popup, FixedSizeWithoutHintsIsCentred) {
    kit_test::Window window(QSize(800, 600));
    // On the stack and declared after the window, so it is destroyed first and leaves its parent
    // before the window deletes its children.
    Popup popup({.size_hint_x = std::nullopt, .size_hint_y = std::nullopt, .width = 300, .height = 200});
    popup.open(&window.widget);
    EXPECT_EQ(popup.panel_rect(), QRect(250, 200, 300, 200));
}

TEST(Popup, BackdropClickAndEscapeDismissOnceWithAutoDismiss) {
    kit_test::Window window(QSize(400, 300));
    // The panel covers 200x150 from (100, 75), which puts (200, 150) on it and (10, 10) outside.
    auto* popup = new Popup({.size_hint_x = 0.5, .size_hint_y = 0.5});
    QSignalSpy spy(popup, &Popup::dismissed);
    popup->open(&window.widget);
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(200, 150));  // on the panel
    EXPECT_TRUE(popup->is_open());
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(10, 10));  // on the backdrop
    EXPECT_FALSE(popup->is_open());
    EXPECT_FALSE(popup->isVisible());
    popup->dismiss();  // a second dismiss does not signal again
    EXPECT_EQ(spy.count(), 1);

    // A dismissed popup can be opened again, and closing it then signals once more.
    popup->open(&window.widget);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->is_open());
    EXPECT_EQ(spy.count(), 2);
}

TEST(Popup, WithoutAutoDismissOnlyDismissCloses) {
    kit_test::Window window(QSize(400, 300));
    auto* popup = new Popup({.size_hint_x = 0.5, .size_hint_y = 0.5, .auto_dismiss = false});
    QSignalSpy spy(popup, &Popup::dismissed);
    popup->open(&window.widget);
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_TRUE(popup->is_open());
    popup->dismiss();
    EXPECT_EQ(spy.count(), 1);
}

TEST(Popup, DrawsBackdropPanelAndTakesClicksAwayFromWidgetsBelow) {
    kit_test::Window window(QSize(400, 300));
    auto* below = new QWidget(&window.widget);
    below->setGeometry(0, 0, 50, 50);
    below->show();
    auto* popup = new Popup({.title = "T", .background_color = {1, 0, 0, 1}, .overlay_color = {0, 0, 1, 1},
                             .size_hint_x = 0.5, .size_hint_y = 0.5});
    // Any widget of the window will do as the argument: `below` is only 50x50, yet the popup
    // covers the entire window.
    popup->open(below);
    const QImage shot = kit_test::grab(&window.widget);
    EXPECT_TRUE(kit_test::near(shot.pixelColor(10, 10), QColor(0, 0, 255)));
    // Inside the panel and well below its title, so only the background colour is seen.
    EXPECT_TRUE(kit_test::near(shot.pixelColor(200, 200), QColor(255, 0, 0)));
    EXPECT_EQ(window.widget.childAt(10, 10), popup);

    // A later popup opens above the first.
    auto* second = new Popup({.size_hint_x = 0.2, .size_hint_y = 0.2});
    second->open(&window.widget);
    // The point is outside the second panel too, so it is the second backdrop that lies on top.
    EXPECT_EQ(window.widget.childAt(10, 10), second);
}
