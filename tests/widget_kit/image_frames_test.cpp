#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "widget_kit/image_frames.h"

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
