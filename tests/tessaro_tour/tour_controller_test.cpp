// The controller on an overlay, with steps over plain widgets, on the manual clock.
#include <gtest/gtest.h>

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

#include "tessaro/tour/tour_controller.h"
#include "tessaro/tour/tour_overlay.h"
#include "screen_fixture.h"
#include "tour_fixture.h"

namespace {

using tessaro::TourController;
using tessaro::TourOverlay;
using tessaro::TourRect;
using tessaro::TourStep;
using namespace tour_test;

// Three targets of 80 by 40 stand side by side at x = 100, 250 and 400, far enough apart that a
// frame around the wrong one is noticed. The overlay is created after them and so lies on top.
struct Tour {
    Tour() {
        set_table_font_size(12.5);
        window = std::make_unique<QWidget>();
        for (int i = 0; i < 3; ++i) {
            auto* t = new QWidget(window.get());
            t->setGeometry(100 + 150 * i, 100, 80, 40);
            targets.push_back(t);
        }
        overlay = new TourOverlay(screens_test::staged_metrics(), window.get());
        window->resize(800, 600);
        window->show();
        settle();
        controller = new TourController(overlay);
    }
    // The getter holds a QPointer, so a target deleted in the meantime gives null instead of a
    // dangling pointer.
    TourStep step(int i, const char* text, const char* location = "bottom") {
        TourStep s;
        QPointer<QWidget> t = targets[std::size_t(i)];
        s.get_widget = [t]() -> QWidget* { return t.data(); };
        s.text = QString::fromUtf8(text);
        s.location = location;
        return s;
    }
    std::vector<TourStep> three() { return {step(0, "one"), step(1, "two", "top"), step(2, "three")}; }
    // Reads the target's present place, while the overlay keeps the rectangle it framed last; the
    // refresh test relies on that difference.
    TourRect rect_of(int i) const { return tessaro::widget_window_rect(targets[std::size_t(i)]); }

    // Owns the targets and the overlay as its Qt children, so the raw pointers below must not be
    // deleted by hand.
    std::unique_ptr<QWidget> window;
    std::vector<QWidget*> targets;
    TourOverlay* overlay = nullptr;
    TourController* controller = nullptr;
};

// The index runs 0, 1, 2 and ends at 3 after Done, one past the last step, whereas Skip sets it to
// -1.
TEST(TourController, WalksTheStepsWithNextAndEndsAfterDone) {
    Tour t;
    t.controller->start(t.three());
    EXPECT_EQ(t.controller->index(), 0);
    EXPECT_FALSE(t.overlay->is_showing());  // shown at the next tick, not inside start
    settle();
    ASSERT_TRUE(t.overlay->is_showing());
    EXPECT_EQ(t.overlay->text(), "one");
    EXPECT_EQ(t.overlay->target_rect(), t.rect_of(0));
    EXPECT_EQ(t.overlay->btn_next()->text(), "Next");

    // Through the overlay's own buttons, more than 0.3 s apart.
    click_at(t.window.get(), centre_in_window(t.overlay->btn_next()));
    settle();
    EXPECT_EQ(t.controller->index(), 1);
    EXPECT_EQ(t.overlay->text(), "two");
    EXPECT_EQ(t.overlay->panel_location(), tessaro::PanelLocation::Top);
    EXPECT_EQ(t.overlay->target_rect(), t.rect_of(1));
    advance(0.35);
    click_at(t.window.get(), centre_in_window(t.overlay->btn_next()));
    settle();
    EXPECT_EQ(t.overlay->text(), "three");
    EXPECT_EQ(t.overlay->btn_next()->text(), "Done");
    advance(0.35);
    click_at(t.window.get(), centre_in_window(t.overlay->btn_next()));
    EXPECT_FALSE(t.overlay->is_showing());
    EXPECT_EQ(t.controller->index(), 3);
    // The index now points past the last step, so a refresh has nothing to frame and must not
    // bring the overlay back.
    t.controller->refresh();
    settle();
    EXPECT_FALSE(t.overlay->is_showing());
}

TEST(TourController, SkipEndsAtOnceAndDropsAPendingDisplay) {
    Tour t;
    t.controller->start(t.three());
    settle();
    click_at(t.window.get(), centre_in_window(t.overlay->btn_skip()));
    EXPECT_FALSE(t.overlay->is_showing());
    // Skip also drops the steps, so a later refresh has nothing to return to.
    EXPECT_EQ(t.controller->index(), -1);
    EXPECT_EQ(t.controller->step_count(), 0u);

    t.controller->start(t.three());  // display pending on the clock
    // Comes before the tick that would have shown step one. The 0.2 s that follow give a display
    // left pending the time to appear.
    t.controller->skip();
    advance(0.2);
    EXPECT_FALSE(t.overlay->is_showing());
    t.controller->refresh();
    EXPECT_FALSE(t.overlay->is_showing());
}

TEST(TourController, EmptyTourAndStepDefaults) {
    Tour t;
    t.controller->refresh();  // before any start
    EXPECT_FALSE(t.overlay->is_showing());
    // An empty tour gets index 0 like any other start, so the index alone does not tell whether a
    // step is there.
    t.controller->start({});
    EXPECT_EQ(t.controller->index(), 0);
    EXPECT_FALSE(t.overlay->is_showing());

    TourStep bare;
    QPointer<QWidget> target = t.targets[0];
    bare.get_widget = [target]() -> QWidget* { return target.data(); };
    TourStep by_rect;
    by_rect.get_rect = [] { return std::optional<TourRect>(TourRect{5, 6, 70, 80}); };
    // get_rect takes precedence when both getters are set; this one fails the test as soon as it
    // is asked.
    by_rect.get_widget = [] () -> QWidget* { ADD_FAILURE() << "get_widget used beside get_rect"; return nullptr; };
    t.controller->start({bare, by_rect});
    settle();
    EXPECT_EQ(t.overlay->text(), "");
    EXPECT_EQ(t.overlay->panel_location(), tessaro::PanelLocation::Bottom);
    t.controller->next();
    settle();
    EXPECT_EQ(t.overlay->target_rect(), (TourRect{5, 6, 70, 80}));
    EXPECT_EQ(t.overlay->btn_next()->text(), "Done");
}

// A target counts as ready once it exists and has a size. Until then the controller keeps asking,
// and what the overlay showed before stays as it was.
TEST(TourController, WaitsForATargetThatIsNotLaidOutYet) {
    Tour t;
    // Missing at first, then without a size, then laid out.
    QPointer<QWidget> late;
    int asked = 0;
    TourStep s;
    s.text = QStringLiteral("late");
    // Captures late by reference, so a widget assigned to it afterwards is found by the next
    // retry.
    s.get_widget = [&]() -> QWidget* {
        ++asked;
        return late.data();
    };
    t.controller->start({s});
    advance(0.5);
    EXPECT_FALSE(t.overlay->is_showing());
    EXPECT_GE(asked, 3);  // tried again and again
    late = new QWidget(t.window.get());
    // The widget now exists and is shown, but its width of 0 still makes the step wait.
    late->setGeometry(300, 300, 0, 30);
    late->show();
    advance(0.5);
    EXPECT_FALSE(t.overlay->is_showing());
    late->setGeometry(300, 300, 60, 30);
    advance(0.3);
    ASSERT_TRUE(t.overlay->is_showing());
    EXPECT_EQ(t.overlay->text(), "late");
    EXPECT_EQ(t.overlay->target_rect(), tessaro::widget_window_rect(late));

    // A rectangle getter that has nothing yet, then an empty one, then a real one.
    std::optional<TourRect> rect;
    TourStep r;
    r.text = QStringLiteral("rect");
    r.get_rect = [&] { return rect; };
    t.controller->start({r});
    advance(0.3);
    EXPECT_EQ(t.overlay->text(), "late");  // the earlier step stays while it waits
    // Half a unit wide is more than zero but still counts as empty.
    rect = TourRect{10, 10, 0.5, 20};
    advance(0.3);
    EXPECT_EQ(t.overlay->text(), "late");
    rect = TourRect{10, 10, 40, 20};
    advance(0.3);
    EXPECT_EQ(t.overlay->text(), "rect");
    EXPECT_EQ(t.overlay->target_rect(), (TourRect{10, 10, 40, 20}));
}

TEST(TourController, AStaleRetryNeverDrawsOverALaterStep) {
    Tour t;
    t.targets[0]->resize(0, 0);  // step one waits
    t.controller->start(t.three());
    advance(0.2);
    EXPECT_FALSE(t.overlay->is_showing());
    // Moves on to index 1 while a retry for index 0 is still due on the clock.
    t.controller->next();  // Next while step one still retries
    advance(0.1);
    ASSERT_TRUE(t.overlay->is_showing());
    EXPECT_EQ(t.overlay->text(), "two");
    // Gives a leftover retry of step one the size it was waiting for; if it were still alive,
    // "one" would replace "two".
    t.targets[0]->resize(80, 40);  // step one's target arrives late
    advance(0.5);
    EXPECT_EQ(t.overlay->text(), "two");
    EXPECT_EQ(t.overlay->target_rect(), t.rect_of(1));

    // A restart: the old run's retries never show either.
    t.targets[1]->resize(0, 0);
    t.controller->next();  // step three, shown
    advance(0.1);
    t.controller->start({t.step(1, "again")});  // waits for its target
    advance(0.2);
    // Both "again" and "fresh" stand at index 0, so a retry that compared nothing but the index
    // would take the old run for the current one. Resizing target 1 next gives that old retry its
    // chance.
    t.controller->start({t.step(2, "fresh")});
    t.targets[1]->resize(80, 40);
    advance(0.5);
    EXPECT_EQ(t.overlay->text(), "fresh");
    EXPECT_EQ(t.controller->index(), 0);
}

TEST(TourController, RefreshFramesTheCurrentStepAnew) {
    Tour t;
    t.controller->start(t.three());
    settle();
    t.targets[0]->move(400, 400);
    // Moving a widget does not reach the overlay by itself, so the old frame stays until refresh,
    // which works at once without a tick of the clock.
    EXPECT_NE(t.overlay->target_rect(), t.rect_of(0));
    t.controller->refresh();  // at once
    EXPECT_EQ(t.overlay->target_rect(), t.rect_of(0));
}

}  // namespace
