#include <QImage>
#include <QSignalSpy>
#include <QStackedWidget>

#include <functional>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "widget_kit/image_frames.h"
#include "widget_kit/still_pictures.h"

using namespace widget_kit;

namespace {

std::vector<QImage> frames(std::initializer_list<QColor> colors) {
    std::vector<QImage> out;
    for (const QColor& c : colors) {
        QImage image(2, 2, QImage::Format_ARGB32);
        image.fill(c);
        out.push_back(image);
    }
    return out;
}

}  // namespace

TEST(AnimatedPicture, StepsThroughItsFramesOnTheGameClock) {
    game_clock::ScopedSpeed fast(1000);
    AnimatedPicture picture;
    picture.set_anim_delay(20.0);  // 20 ms of real time at this speed
    picture.set_frames(frames({Qt::red, Qt::green, Qt::blue}));
    QSignalSpy changed(&picture, &AnimatedPicture::changed);
    EXPECT_EQ(picture.frame_index(), 0);
    ASSERT_TRUE(kit_test::wait_until([&] { return picture.frame_index() == 2; }, 2000));
    ASSERT_TRUE(kit_test::wait_until([&] { return picture.frame_index() == 0; }, 2000)) << "wraps around";
    EXPECT_GE(changed.count(), 3);
}

TEST(AnimatedPicture, NoDelayOrOneFrameStandsStill) {
    game_clock::ScopedSpeed fast(1000);
    AnimatedPicture still;
    still.set_anim_delay(1.0);
    still.set_frames(frames({Qt::red}));
    AnimatedPicture stopped;
    stopped.set_anim_delay(1.0);
    stopped.set_frames(frames({Qt::red, Qt::green}));
    stopped.set_anim_delay(0);
    kit_test::wait_ms(30);
    EXPECT_EQ(still.frame_index(), 0);
    EXPECT_EQ(stopped.frame_index(), 0);
}

// Frames advance only while the followed widget is on view; a hidden widget
// keeps its frame and the timer wakes nobody. Each step runs on the manual clock.
TEST(AnimatedPicture, PlaysOnlyWhileItsWidgetIsOnView) {
    game_clock::ScopedManual manual;
    kit_test::Window window(QSize(200, 200));
    QStackedWidget stack(&window.widget);
    stack.setGeometry(0, 0, 200, 200);
    auto* page = new QWidget;
    auto* other_page = new QWidget;
    stack.addWidget(page);
    stack.addWidget(other_page);
    stack.show();
    auto* holder = new QWidget(page);
    holder->setGeometry(10, 10, 50, 50);
    holder->hide();

    AnimatedPicture picture;
    picture.set_anim_delay(0.25);
    picture.set_frames(frames({Qt::red, Qt::green, Qt::blue, Qt::black, Qt::white, Qt::gray, Qt::cyan}));
    picture.follow_visibility(holder);

    const struct {
        const char* step;
        std::function<void()> change;
        bool playing;
        int index_after_a_second;
    } steps[] = {
        {"never shown", [] {}, false, 0},
        {"shown", [&] { holder->show(); }, true, 4},
        {"hidden", [&] { holder->hide(); }, false, 4},
        {"shown again, from its frame", [&] { holder->show(); }, true, 1},
        {"its page switched away", [&] { stack.setCurrentWidget(other_page); }, false, 1},
        {"its page back", [&] { stack.setCurrentWidget(page); }, true, 5},
        {"moved out of its parent", [&] { holder->move(500, 500); }, false, 5},
        {"moved back", [&] { holder->move(20, 20); }, true, 2},
        {"its window hidden", [&] { window.widget.hide(); }, false, 2},
    };
    for (const auto& s : steps) {
        s.change();
        widget_kit::run_due_callbacks();
        EXPECT_EQ(picture.playing(), s.playing) << s.step;
        const int ran = widget_kit::advance_clock(1.0);
        EXPECT_EQ(picture.frame_index(), s.index_after_a_second) << s.step;
        // A stopped picture leaves at most the tick already booked before it stopped.
        if (!s.playing) {
            EXPECT_LE(ran, 1) << s.step;
        }
    }
}

// Held, as the screenshot tools hold them, pictures keep their first frame
// and run no timer; released, a picture given its frames plays again.
TEST(AnimatedPicture, HeldAnimationsKeepTheirFirstFrame) {
    game_clock::ScopedManual manual;
    struct Release {
        ~Release() { widget_kit::hold_animations(false); }
    } release;
    widget_kit::hold_animations(true);
    AnimatedPicture picture;
    picture.set_anim_delay(0.25);
    picture.set_frames(frames({Qt::red, Qt::green, Qt::blue}));
    EXPECT_FALSE(picture.playing());
    EXPECT_EQ(widget_kit::advance_clock(1.0), 0);
    EXPECT_EQ(picture.frame_index(), 0);

    widget_kit::hold_animations(false);
    picture.set_frames(frames({Qt::red, Qt::green, Qt::blue}));
    EXPECT_TRUE(picture.playing());
    widget_kit::advance_clock(1.0);
    EXPECT_EQ(picture.frame_index(), 1);  // four steps through three frames
}
