#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStackedWidget>

#include <cmath>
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

// Moves the manual clock to `past` seconds after a multiple of `delay`. The
// first step comes at the next multiple but skips one that is less than a
// millisecond away, so a test counting steps starts well clear of that.
void align_clock(double delay, double past) {
    const double now = game_clock::Seconds(game_clock::now().time_since_epoch()).count();
    widget_kit::advance_clock(delay - std::fmod(now, delay) + past);
}

}  // namespace

TEST(AnimatedPicture, StepsThroughItsFramesOnTheGameClock) {
    game_clock::ScopedSpeed fast(1000);
    AnimatedPicture picture;
    picture.set_anim_delay(20.0);  // 20 ms of real time at this speed
    picture.set_frames(frames({Qt::red, Qt::green, Qt::blue}));
    QSignalSpy changed(&picture, &AnimatedPicture::changed);
    EXPECT_EQ(picture.frame_index(), 0);
    ASSERT_TRUE(kit_test::wait_until([&] { return picture.frame_index() == 2; }));
    ASSERT_TRUE(kit_test::wait_until([&] { return picture.frame_index() == 0; })) << "wraps around";
    EXPECT_GE(changed.count(), 3);
}

TEST(AnimatedPicture, NoDelayOrOneFrameStandsStill) {
    game_clock::ScopedManual manual;
    AnimatedPicture still;
    still.set_anim_delay(1.0);
    still.set_frames(frames({Qt::red}));
    AnimatedPicture stopped;
    stopped.set_anim_delay(1.0);
    stopped.set_frames(frames({Qt::red, Qt::green}));
    stopped.set_anim_delay(0);
    widget_kit::advance_clock(30.0);  // thirty of the first one's delays
    EXPECT_EQ(still.frame_index(), 0);
    EXPECT_EQ(stopped.frame_index(), 0);
}

// Frames advance only while the followed widget is on view; a hidden widget
// keeps its frame and the timer wakes nobody. Each step runs on the manual clock.
TEST(AnimatedPicture, PlaysOnlyWhileItsWidgetIsOnView) {
    game_clock::ScopedManual manual;
    align_clock(0.25, 0.1);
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

// The timer wakes for a change of the picture only: steps to a frame of the
// same pixels are passed over in one wait (no repaint, no callback), and
// frames that all look alike stand still.
TEST(AnimatedPicture, WakesOnlyWhenTheShownFrameChanges) {
    game_clock::ScopedManual manual;
    const struct {
        const char* name;
        std::vector<QImage> frames;
        int wakes_per_cycle;  // over as many steps as there are frames
        std::vector<int> index_after_each_step;
    } cases[] = {
        {"runs of equal frames", frames({Qt::red, Qt::red, Qt::green, Qt::blue, Qt::blue, Qt::blue}), 3,
         {0, 2, 3, 3, 3, 0}},
        {"all different", frames({Qt::red, Qt::green, Qt::blue}), 3, {1, 2, 0}},
        // The step back to the first frame shows nothing new: passed over.
        {"the last like the first", frames({Qt::red, Qt::green, Qt::red}), 2, {1, 2, 2}},
        {"all alike", frames({Qt::red, Qt::red, Qt::red}), 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        align_clock(0.25, 0.1);
        AnimatedPicture picture;
        picture.set_anim_delay(0.25);
        picture.set_frames(c.frames);
        EXPECT_EQ(picture.playing(), c.wakes_per_cycle > 0) << c.name;
        QSignalSpy changed(&picture, &AnimatedPicture::changed);
        int ran = 0;
        for (std::size_t k = 0; k < c.index_after_each_step.size(); ++k) {
            ran += widget_kit::advance_clock(0.25);
            EXPECT_EQ(picture.frame_index(), c.index_after_each_step[k]) << c.name << ", step " << k + 1;
        }
        EXPECT_EQ(ran, c.wakes_per_cycle) << c.name;
        EXPECT_EQ(changed.count(), c.wakes_per_cycle) << c.name;
    }
}

// Held, as the screenshot tools hold them, pictures keep their first frame
// and run no timer; released, a picture given its frames plays again.
TEST(AnimatedPicture, HeldAnimationsKeepTheirFirstFrame) {
    game_clock::ScopedManual manual;
    align_clock(0.25, 0.1);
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

namespace {

// A frame of two halves: `left` on the left, `right` on the right.
QImage halves(QColor left, QColor right) {
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(left);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) image.setPixelColor(x, y, right);
    return image;
}

// The picture painted into a white canvas of `canvas` size, its box the
// whole canvas, drawn through `zoom` (1: a plain widget's painter).
QImage painted(const AnimatedPicture& picture, QSize canvas, qreal zoom = 1) {
    QImage out(canvas, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(zoom, zoom);
    picture.paint(painter, QRectF(QPointF(0, 0), QSizeF(canvas) / zoom), FitMode::Fill);
    return out;
}

}  // namespace

// Each frame fills its box at every size it is drawn at, also after a frame
// step and a change of size (the scaled copies are kept per frame and size).
TEST(AnimatedPicture, EachFrameFillsItsBoxAtTheSizeDrawn) {
    game_clock::ScopedManual manual;
    AnimatedPicture picture;
    picture.set_anim_delay(0.25);
    picture.set_frames({halves(Qt::red, Qt::blue), halves(Qt::green, Qt::black)});
    const struct {
        const char* step;
        QSize canvas;
        qreal zoom;
        QColor left, right;
    } steps[] = {
        {"first frame, enlarged", QSize(40, 20), 1, Qt::red, Qt::blue},
        {"first frame, its own size", QSize(4, 2), 1, Qt::red, Qt::blue},
        {"first frame, larger again", QSize(80, 40), 1, Qt::red, Qt::blue},
        {"first frame, through a zoomed painter", QSize(40, 20), 2, Qt::red, Qt::blue},
    };
    for (const auto& s : steps) {
        const QImage out = painted(picture, s.canvas, s.zoom);
        const int w = s.canvas.width(), h = s.canvas.height();
        EXPECT_EQ(out.pixelColor(0, 0), s.left) << s.step;
        EXPECT_EQ(out.pixelColor(w / 4, h / 2), s.left) << s.step;
        EXPECT_EQ(out.pixelColor(3 * w / 4, h / 2), s.right) << s.step;
        EXPECT_EQ(out.pixelColor(w - 1, h - 1), s.right) << s.step;
    }
    // The first step lies anywhere within one delay (steps keep to multiples
    // of the delay on the clock), so the clock moves in short stretches.
    for (int i = 0; i < 10 && picture.frame_index() == 0; ++i) widget_kit::advance_clock(0.05);
    ASSERT_EQ(picture.frame_index(), 1);
    for (const QSize canvas : {QSize(80, 40), QSize(40, 20)}) {
        const QImage out = painted(picture, canvas);
        EXPECT_EQ(out.pixelColor(canvas.width() / 4, canvas.height() / 2), QColor(Qt::green)) << canvas.width();
        EXPECT_EQ(out.pixelColor(3 * canvas.width() / 4, canvas.height() / 2), QColor(Qt::black)) << canvas.width();
    }
}
