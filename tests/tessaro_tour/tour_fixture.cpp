/*
 * Drives widgets in tests without a running event loop or a moving clock. settle() pumps Qt
 * events, deferred deletions and due callbacks at the present game time; advance() moves that time
 * and then settles. Clicks and the wait for images go through settle() too, so their effects are
 * in place on return.
 */
#include "tour_fixture.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "game_clock/game_clock.h"
#include "tessaro/table/game_screen.h"
#include "screen_fixture.h"
#include "widget_kit/async_image.h"
#include "widget_kit/gui_dispatcher.h"

namespace tour_test {

// Work done in one pass may queue more for the next, so three passes follow short chains; a longer
// chain stays pending.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        // Outside an event loop processEvents() leaves deleteLater() objects alive, so their
        // deletion is forced here.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        widget_kit::run_due_callbacks();
    }
}

void advance(double seconds) {
    widget_kit::advance_clock(seconds, [] {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    settle();
}

namespace {

// Every test of the program runs on the manual clock: only advance() moves it.
class ManualClock : public testing::Environment {
public:
    void SetUp() override { game_clock::set_manual(true); }
    void TearDown() override { game_clock::set_manual(false); }
};
// Registered during static initialisation, before the tests run; GoogleTest owns and deletes the
// environment.
[[maybe_unused]] testing::Environment* const manual_clock = testing::AddGlobalTestEnvironment(new ManualClock);

}  // namespace

void click_at(QWidget* window, QPoint pos) {
    // Clicking the QWindow lets Qt pick the widget. The handle is null until the native window
    // exists, so show the window first.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
    settle();
}

QPoint centre_in_window(const QWidget* widget) {
    return widget->mapTo(widget->window(), widget->rect().center());
}

// The widgets must outlive the call, because settle() may run deletions while these raw pointers
// are in use.
void drain_image_loads(const std::vector<QWidget*>& widgets) {
    const auto busy = [&widgets] {
        for (QWidget* w : widgets) {
            if (!w) continue;
            // findChildren() skips the widget itself, hence this separate check.
            if (auto* image = qobject_cast<widget_kit::AsyncImage*>(w); image && image->loading()) return true;
            for (auto* image : w->findChildren<widget_kit::AsyncImage*>())
                if (image->loading()) return true;
        }
        return false;
    };
    // Real time only ends pictures that never load.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (busy() && std::chrono::steady_clock::now() < until) {
        settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void set_table_font_size(double px) {
    screens_test::staged_metrics().with([px](tessaro::TableMetrics& f) { f.font_size = px; });
}

}  // namespace tour_test
