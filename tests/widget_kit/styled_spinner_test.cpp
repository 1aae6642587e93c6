/*
 * Puts a StyledSpinner in a 300 by 300 window, drives it with synthetic mouse events, and checks
 * the option list, the colours, the selection and the filter that drops a press coming too soon
 * after an accepted one. SpinnerScene builds a fresh window and spinner per test. FakeClock and
 * LogCapture change process-wide state, the static touch clock and the shared logger's sinks, and
 * undo it in their destructors, so they must live as long as the presses they observe. Tests
 * without a FakeClock run on the spinner's default clock.
 */
#include <QSignalSpy>
#include <QTest>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/styled_spinner.h"

using namespace widget_kit;
using kit_test::near;

namespace {

// The installed function captures this and reads now on each call, so a test moves time by
// assigning to now. The object must not be copied or moved while installed, and the destructor
// replaces the function with an empty one so no dangling pointer stays behind.
struct FakeClock {
    double now = 1000.0;
    FakeClock() { StyledSpinner::set_touch_clock([this] { return now; }); }
    ~FakeClock() { StyledSpinner::set_touch_clock({}); }
};

// Collects the shared logger's latest output, up to 32 lines, formatted as level, logger name and
// message so that a test can compare a whole line.
struct LogCapture {
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    LogCapture() {
        sink->set_pattern("%l | %n | %v");
        tessaro_log::tessaro()->sinks().push_back(sink);
    }
    ~LogCapture() {
        auto& sinks = tessaro_log::tessaro()->sinks();
        // Compares shared pointers, so the logger's other sinks stay. Without the removal, later
        // tests would keep writing into this buffer.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
    std::vector<std::string> lines() { return sink->last_formatted(); }
};

struct SpinnerScene {
    kit_test::Window window{QSize(300, 300)};
    StyledSpinner* spinner;
    explicit SpinnerScene(StyledSpinnerOptions options = {.values = {"1", "3", "5"}, .text = "3"}) {
        // The window's widget is the parent and deletes the spinner; the raw pointer here is just
        // for access.
        spinner = new StyledSpinner(options, &window.widget);
        spinner->setGeometry(50, 20, 120, 30);
        spinner->show();
        kit_test::next_frame();
    }
    // The click goes to the middle of the 120 by 30 face. QTest sends it straight to the spinner,
    // so it also arrives while the list is open.
    void press() { QTest::mouseClick(spinner, Qt::LeftButton, {}, QPoint(60, 15)); }
};

}  // namespace

TEST(StyledSpinner, BuildsStyledOptionButtonsInOrderAndShowsTheSelectedFace) {
    // "Red" appears twice on purpose: values are kept by position, and duplicates each get a
    // button.
    SpinnerScene scene({.values = {"Red", "Blue", "Red"}, .text = "Blue", .dropdown_font_size = 14,
                        .dropdown_height = 36, .dropdown_bg_color = {0, 0, 1, 1}, .dropdown_text_color = {1, 1, 0, 1}});
    const auto options = scene.spinner->option_buttons();
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0]->text(), "Red");
    EXPECT_EQ(options[1]->text(), "Blue");
    EXPECT_EQ(options[2]->text(), "Red");
    for (auto* o : options) {
        EXPECT_EQ(o->height(), 36);
        EXPECT_EQ(o->bg_color(), (Rgba{0, 0, 1, 1}));
        EXPECT_EQ(o->text_color(), (Rgba{1, 1, 0, 1}));
        // QFontInfo describes the font actually matched, which can differ slightly from the
        // requested size.
        EXPECT_NEAR(QFontInfo(o->font()).pixelSize(), 14, 1);
    }
    EXPECT_EQ(scene.spinner->face_bg_color(), (Rgba{0.3, 0.8, 0.3, 1}));
    EXPECT_TRUE(near(kit_test::pixel(scene.spinner, {3, 3}), kit_test::rgbaf(0.3, 0.8, 0.3)));
    scene.spinner->set_values({});
    EXPECT_TRUE(scene.spinner->option_buttons().isEmpty());
}

TEST(StyledSpinner, ChoosingSetsTheTextClosesTheListAndRestoresTheSelectedFace) {
    SpinnerScene scene;
    QSignalSpy changed(scene.spinner, &StyledSpinner::text_changed);
    scene.press();
    ASSERT_TRUE(scene.spinner->is_open());
    QWidget* list = scene.spinner->dropdown();
    EXPECT_EQ(list->parentWidget(), &scene.window.widget);
    auto* five = scene.spinner->option_buttons()[2];
    // The face starts at y 20 and is 30 high, so it ends at 50.
    EXPECT_GE(five->mapTo(&scene.window.widget, QPoint(0, 0)).y(), 50);  // opens below the face
    scene.spinner->set_face_colors({1, 0, 0, 1}, {0, 0, 0, 1});  // changed by hand
    QTest::mouseClick(five, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(scene.spinner->text(), "5");
    EXPECT_FALSE(scene.spinner->is_open());
    EXPECT_EQ(scene.spinner->face_bg_color(), (Rgba{0.3, 0.8, 0.3, 1}));
    EXPECT_EQ(scene.spinner->face_text_color(), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(changed.count(), 1);
    // Options keep their colours: none is marked as the current one.
    for (auto* o : scene.spinner->option_buttons()) EXPECT_EQ(o->bg_color(), (Rgba{0.2, 0.2, 0.2, 1}));
}

TEST(StyledSpinner, TwoReleasesOfAnOptionWithinTheIntervalMakeOneChoice) {
    SpinnerScene scene;
    auto* one = scene.spinner->option_buttons()[0];
    emit one->clicked();
    EXPECT_EQ(scene.spinner->text(), "1");
    // The text would be "1" after a second choice too, so red serves as the marker: an accepted
    // choice would have put the selected face's colours back.
    scene.spinner->set_face_colors({1, 0, 0, 1}, {0, 0, 0, 1});
    emit one->clicked();
    EXPECT_EQ(scene.spinner->face_bg_color(), (Rgba{1, 0, 0, 1}));
}

TEST(StyledSpinner, NewDropdownColoursReachTheOptionsAtTheNextRebuild) {
    SpinnerScene scene;
    scene.spinner->set_dropdown_bg_color({0.5, 0, 0, 1});
    EXPECT_EQ(scene.spinner->option_buttons()[0]->bg_color(), (Rgba{0.2, 0.2, 0.2, 1}));
    scene.spinner->set_values({"7", "9"});
    kit_test::next_frame();
    ASSERT_EQ(scene.spinner->option_buttons().size(), 2);
    EXPECT_EQ(scene.spinner->option_buttons()[0]->bg_color(), (Rgba{0.5, 0, 0, 1}));
}

TEST(StyledSpinner, TouchFilterSwallowsAndLogsPressesWithinTheInterval) {
    FakeClock clock;
    LogCapture log;
    SpinnerScene scene;
    struct Step {
        double at;
        bool accepted;
    };
    // 0 s accepted (the reference starts at 0.0), 0.1 s swallowed, 0.2 s accepted:
    // the swallowed press did not move the reference.
    for (const Step s : {Step{1000.0, true}, Step{1000.1, false}, Step{1000.2, true}}) {
        clock.now = s.at;
        // An accepted press toggles the list, so the test compares before and after: it opens at
        // 1000.0, stays open at 1000.1 and closes at 1000.2.
        const bool was_open = scene.spinner->is_open();
        scene.press();
        const bool toggled = scene.spinner->is_open() != was_open;
        EXPECT_EQ(toggled, s.accepted) << s.at;
    }
    EXPECT_DOUBLE_EQ(scene.spinner->last_touch_ts(), 1000.2);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "info | tessaro | StyledSpinner: debounced extra touch_down\n");
}

TEST(StyledSpinner, TouchExactlyOneIntervalLaterIsAcceptedAndOutsideTouchesAreNotFiltered) {
    FakeClock clock;
    SpinnerScene scene;
    // 0.25 is exact in binary, so the second press lies precisely on the limit and no rounding
    // decides the result.
    scene.spinner->set_touch_min_interval(0.25);
    scene.press();
    clock.now += 0.25;
    scene.press();
    EXPECT_DOUBLE_EQ(scene.spinner->last_touch_ts(), 1000.25);
    // A press outside the face's area passes unfiltered and leaves the reference time.
    clock.now += 0.01;
    QTest::mousePress(scene.spinner, Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_DOUBLE_EQ(scene.spinner->last_touch_ts(), 1000.25);
    // A clock set back does not lock the face.
    clock.now = 900.0;
    // The elapsed time is 900 - 1000.25 = -100.25 s. A plain "less than the interval" test would
    // swallow presses until the clock caught up again.
    scene.press();
    EXPECT_DOUBLE_EQ(scene.spinner->last_touch_ts(), 900.0);
}

TEST(StyledSpinner, TouchFilterReadsTheGameClock) {
    game_clock::ScopedSpeed fast(1000);
    SpinnerScene scene;
    scene.spinner->set_touch_min_interval(100.0);  // 0.1 s of real time at this speed
    scene.press();
    ASSERT_TRUE(scene.spinner->is_open());
    scene.press();
    EXPECT_TRUE(scene.spinner->is_open()) << "swallowed within the interval";
    // 101 game seconds take about 0.101 s of real time here, just over the interval of 100.
    game_clock::pause(game_clock::Seconds(101.0));
    scene.press();
    EXPECT_FALSE(scene.spinner->is_open()) << "accepted once the interval has passed on the game clock";
}

TEST(StyledSpinner, AClickOutsideTheOpenListClosesIt) {
    SpinnerScene scene;
    scene.press();
    ASSERT_TRUE(scene.spinner->is_open());
    // The click is sent to the dropdown widget itself, at a point away from the option buttons;
    // closing this way must leave the selection alone.
    QTest::mouseClick(scene.spinner->dropdown(), Qt::LeftButton, {}, QPoint(290, 290));
    EXPECT_FALSE(scene.spinner->is_open());
    EXPECT_EQ(scene.spinner->text(), "3");
}
