#include <QSignalSpy>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/screen_manager.h"

using namespace widget_kit;

TEST(ScreenManager, SlidesTheNewScreenInFromBelowAndEndsOnIt) {
    kit_test::Window window(QSize(300, 200));
    auto* manager = new ScreenManager(&window.widget, ScreenManager::Direction::Up, 0.6);
    manager->setGeometry(window.widget.rect());
    manager->show();
    auto* splash = new QWidget;
    auto* table = new QWidget;
    manager->add_screen("splash", splash);
    manager->add_screen("table", table);
    EXPECT_EQ(manager->current(), "splash");
    QSignalSpy spy(manager, &ScreenManager::current_screen_changed);

    manager->set_current("table");
    EXPECT_TRUE(manager->in_transition());
    EXPECT_EQ(manager->current(), "table");
    kit_test::wait_ms(60);
    // Mid-way the table is between the bottom and its place; the splash moved up.
    EXPECT_GT(table->y(), 0);
    EXPECT_LT(table->y(), 200);
    EXPECT_LT(splash->y(), 0);
    ASSERT_TRUE(kit_test::wait_until([&] { return !manager->in_transition(); }));
    EXPECT_EQ(manager->currentWidget(), table);
    EXPECT_EQ(table->geometry(), manager->rect());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "table");
}

TEST(ScreenManager, DownComesFromAboveAndUnknownNamesAreIgnored) {
    kit_test::Window window(QSize(300, 200));
    auto* manager = new ScreenManager(&window.widget, ScreenManager::Direction::Down, 0.6);
    manager->setGeometry(window.widget.rect());
    manager->show();
    auto* a = new QWidget;
    auto* b = new QWidget;
    manager->add_screen("a", a);
    manager->add_screen("b", b);
    manager->set_current("missing");
    EXPECT_EQ(manager->current(), "a");
    manager->set_current("b");
    kit_test::wait_ms(60);
    EXPECT_LT(b->y(), 0);
    // Switching again mid-way finishes the running slide first.
    manager->set_current("a");
    ASSERT_TRUE(kit_test::wait_until([&] { return !manager->in_transition(); }));
    EXPECT_EQ(manager->currentWidget(), a);
    EXPECT_EQ(a->geometry(), manager->rect());
}
