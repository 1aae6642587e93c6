/*
 * Checks how named screens replace one another by sliding, and when removed ones are destroyed.
 * The first two cases drive the animation by hand, so positions can be read exactly halfway; the
 * last runs in real time and waits for the slide to end. Throughout, the current name changes as
 * soon as a switch starts, while the slide itself goes on until in_transition() turns false.
 */
#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/screen_manager.h"

using namespace widget_kit;

TEST(ScreenManager, SlidesTheNewScreenInFromBelowAndEndsOnIt) {
    kit_test::ManualAnimations animations;
    kit_test::Window window(QSize(300, 200));
    auto* manager = new ScreenManager(&window.widget, ScreenManager::Direction::Up, 0.6);
    manager->setGeometry(window.widget.rect());
    manager->show();
    auto* splash = new QWidget;
    auto* table = new QWidget;
    manager->add_screen("splash", splash);
    manager->add_screen("table", table);
    // The first screen added becomes current without a set_current() call.
    EXPECT_EQ(manager->current(), "splash");
    // Attached after the screens are added, so the count further down covers the switch to the
    // table alone.
    QSignalSpy spy(manager, &ScreenManager::current_screen_changed);

    manager->set_current("table");
    EXPECT_TRUE(manager->in_transition());
    EXPECT_EQ(manager->current(), "table");
    // Half of the 0.6 s slide.
    animations.advance(300);
    // Mid-way the table is between the bottom and its place; the splash moved up.
    EXPECT_GT(table->y(), 0);
    EXPECT_LT(table->y(), 200);
    EXPECT_LT(splash->y(), 0);
    EXPECT_TRUE(manager->in_transition());
    animations.advance(300);
    kit_test::next_frame();
    EXPECT_FALSE(manager->in_transition());
    EXPECT_EQ(manager->currentWidget(), table);
    // The slide has to end with the screen filling the manager exactly, with no offset left over.
    EXPECT_EQ(table->geometry(), manager->rect());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "table");
}

TEST(ScreenManager, DownComesFromAboveAndUnknownNamesAreIgnored) {
    kit_test::ManualAnimations animations;
    kit_test::Window window(QSize(300, 200));
    auto* manager = new ScreenManager(&window.widget, ScreenManager::Direction::Down, 0.6);
    manager->setGeometry(window.widget.rect());
    manager->show();
    auto* a = new QWidget;
    auto* b = new QWidget;
    manager->add_screen("a", a);
    manager->add_screen("b", b);
    manager->set_current("missing");
    // An unknown name leaves the shown screen in place.
    EXPECT_EQ(manager->current(), "a");
    manager->set_current("b");
    animations.advance(300);
    // Coming from above, the screen travels from y = -200 to 0 in this 200 px high window, so
    // halfway it lies strictly between.
    EXPECT_LT(b->y(), 0);
    EXPECT_GT(b->y(), -200);
    // Switching again mid-way finishes the running slide first.
    manager->set_current("a");
    // One full slide's length. It is enough only because the 300 ms left of the first slide are
    // not added to the second.
    animations.advance(600);
    kit_test::next_frame();
    EXPECT_FALSE(manager->in_transition());
    EXPECT_EQ(manager->currentWidget(), a);
    EXPECT_EQ(a->geometry(), manager->rect());
}

TEST(ScreenManager, ARemovedScreenGoesOnceItHasSlidOutAndTheShownOneStays) {
    kit_test::Window window(QSize(300, 200));
    auto* manager = new ScreenManager(&window.widget, ScreenManager::Direction::Up, 0.3);
    manager->setGeometry(window.widget.rect());
    manager->show();
    // QPointer turns null when its widget is destroyed, so deletion can be checked without
    // touching freed memory.
    QPointer<QWidget> splash = new QWidget;
    QPointer<QWidget> table = new QWidget;
    QPointer<QWidget> spare = new QWidget;
    manager->add_screen("splash", splash);
    manager->add_screen("table", table);
    manager->add_screen("spare", spare);

    manager->remove_screen("splash");  // on display: kept
    EXPECT_TRUE(manager->has_screen("splash"));
    manager->set_current("table");
    manager->remove_screen("table");  // sliding in: kept
    manager->remove_screen("splash");
    manager->remove_screen("spare");
    // The name is gone at once, even though the widget itself is still sliding out.
    EXPECT_FALSE(manager->has_screen("splash"));
    EXPECT_FALSE(manager->has_screen("spare"));
    EXPECT_TRUE(manager->has_screen("table"));
    // The outgoing screen is still drawn while it slides out.
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    ASSERT_TRUE(kit_test::wait_until([&] { return !manager->in_transition(); }));
    // Deletions put off with deleteLater() wait as DeferredDelete events, which a nested wait may
    // leave queued; sending them here makes the null checks below dependable.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(splash);
    EXPECT_FALSE(spare);
    ASSERT_TRUE(table);
    EXPECT_EQ(manager->currentWidget(), table);
    // Only the table is left, since both refused removals changed nothing and the two accepted
    // ones took their widgets out.
    EXPECT_EQ(manager->count(), 1);
    manager->set_current("splash");  // a removed name is unknown
    EXPECT_EQ(manager->current(), "table");
}
