/*
 * Checks the image button from outside, through its getters, its signals and the pixels it draws.
 * Most hover and opacity tests build a HoverScene, which places a blue button in a window; moves
 * are then fed to the hover broadcaster, and state and colour are read back. The fade and the
 * re-decoding after a resize take effect only after a frame has passed, so those tests call
 * next_frame between a change and its check. The rest covers frame archives, clicks and the size
 * at which pictures are decoded.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/image_button.h"
#include "widget_kit/popup.h"

using namespace widget_kit;
using kit_test::near;

namespace {

// The button has its default 50 by 50 size, so at (100, 50) it covers x 100 to 149 and y 50 to 99
// of the window. The positions in the tests rely on this: (120, 70) is over it, (10, 10) is not.
struct HoverScene {
    kit_test::Window window{QSize(300, 200)};
    QTemporaryDir dir;
    ImageButton* button = nullptr;
    explicit HoverScene(ImageButtonOptions options = {}) {
        options.source = kit_test::write_png(dir.path(), "blue.png", QSize(10, 10), Qt::blue);
        button = new ImageButton(options, &window.widget);
        button->move(100, 50);
        button->show();
        kit_test::next_frame();
    }
    // Takes window coordinates and goes straight to the broadcaster, so no real mouse event is
    // involved.
    void move_to(QPointF p) { HoverBroadcaster::instance().broadcast(&window.widget, p); }
};

}  // namespace

TEST(ImageButton, DefaultsAreAFixedFiftyPixelSquareWithNoPicture) {
    ImageButton button;
    EXPECT_EQ(button.size(), QSize(50, 50));
    const Hints h = hints_of(&button);
    EXPECT_FALSE(h.size_hint_x.has_value());
    EXPECT_FALSE(h.size_hint_y.has_value());
    EXPECT_EQ(button.fit_mode(), FitMode::Contain);
    EXPECT_TRUE(button.picture().is_null());
    EXPECT_TRUE(button.hover_enabled());
}

TEST(ImageButton, HighlightFollowsHoverOncePerCrossingAndLeavesNothingBehind) {
    HoverScene scene;
    QSignalSpy spy(scene.button, &ImageButton::hovered_changed);
    const QImage before = kit_test::grab(scene.button);
    EXPECT_TRUE(near(before.pixelColor(25, 25), QColor(Qt::blue)));
    for (int round = 0; round < 3; ++round) {
        // Both points lie on the button, so the second move must not signal again. Three rounds of
        // one entry and one exit make the 6 signals counted below.
        scene.move_to({110, 60});
        scene.move_to({120, 70});
        EXPECT_TRUE(scene.button->highlight_shown());
        // Half-transparent yellow over blue.
        EXPECT_TRUE(near(kit_test::pixel(scene.button, {25, 25}), QColor(128, 128, 127), 3));
        scene.move_to({10, 10});
        EXPECT_FALSE(scene.button->highlight_shown());
    }
    EXPECT_EQ(spy.count(), 6);
    EXPECT_EQ(kit_test::grab(scene.button), before);
}

TEST(ImageButton, HighlightCoversTheNewAreaAfterAMoveOrResize) {
    HoverScene scene;
    scene.move_to({120, 70});
    // No move is broadcast after this, so the button stays highlighted although (120, 70) is now
    // outside it. Pixel (79, 79) lies beyond the old 50 by 50 area and shows that the highlight
    // grew too.
    scene.button->setGeometry(0, 0, 80, 80);
    const QImage shot = kit_test::grab(scene.button);
    EXPECT_EQ(shot.size(), QSize(80, 80));
    EXPECT_TRUE(near(shot.pixelColor(79, 79), QColor(128, 128, 127), 3));
}

TEST(ImageButton, HoverOffKeepsTheStateAndTheHighlightUntilTrackingReturns) {
    HoverScene off({.hover_enabled = false});
    off.move_to({120, 70});
    EXPECT_FALSE(off.button->hovered());
    EXPECT_FALSE(off.button->highlight_shown());

    HoverScene scene;
    scene.move_to({120, 70});
    scene.button->set_hover_enabled(false);
    // This move off the button goes unnoticed while tracking is off, so the state from before is
    // kept. The move to (11, 11) after tracking returns is what clears it.
    scene.move_to({10, 10});
    EXPECT_TRUE(scene.button->hovered());
    EXPECT_TRUE(scene.button->highlight_shown());
    scene.button->set_hover_enabled(true);
    scene.move_to({11, 11});
    EXPECT_FALSE(scene.button->highlight_shown());
}

TEST(ImageButton, UnderAPopupItStillReportsHover) {
    HoverScene scene;
    auto* popup = new Popup({.size_hint_x = 0.9, .size_hint_y = 0.9});
    popup->open(&scene.window.widget);
    // A real mouse event through the window, unlike move_to, so that the popup lying above the
    // button could get in its way.
    QTest::mouseMove(scene.window.widget.windowHandle(), QPoint(120, 70));
    EXPECT_TRUE(scene.button->hovered());
}

TEST(ImageButton, DisabledFadesToOneTenthAtTheNextTickAndBack) {
    HoverScene scene;
    EXPECT_DOUBLE_EQ(scene.button->opacity(), 1.0);
    scene.button->setEnabled(false);
    // The change is not applied at once: until the next frame the old opacity still stands.
    EXPECT_DOUBLE_EQ(scene.button->opacity(), 1.0);
    kit_test::next_frame();
    EXPECT_DOUBLE_EQ(scene.button->opacity(), 0.1);
    const QColor faded = kit_test::pixel(&scene.window.widget, {125, 75});
    const QColor ground = kit_test::pixel(&scene.window.widget, {5, 5});
    // The button's pure blue counts for a tenth and the bare window, sampled at (5, 5), for nine
    // tenths.
    EXPECT_NEAR(faded.blueF(), 0.1 * 1.0 + 0.9 * ground.blueF(), 0.02);
    // A quick series of changes ends in the look of the final state.
    scene.button->setEnabled(true);
    scene.button->setEnabled(false);
    scene.button->setEnabled(true);
    kit_test::next_frame();
    EXPECT_DOUBLE_EQ(scene.button->opacity(), 1.0);

    ImageButton born_disabled({.disabled = true});
    kit_test::next_frame();
    EXPECT_DOUBLE_EQ(born_disabled.opacity(), 0.1);
}

TEST(ImageButton, PlaysAnArchiveOfFramesInEntryNameOrder) {
    QTemporaryDir dir;
    // The entries are stored as b, a, c with green, red, blue. Sorted by name they play red,
    // green, blue, so frame 1 is green.
    const QString zip = kit_test::write_frames_zip(dir.path(), "avatar.zip", {"b.png", "a.png", "c.png"},
                                                   {Qt::green, Qt::red, Qt::blue});
    ImageButton button({.source = zip, .fit_mode = FitMode::Fill, .anim_delay = 0.2});
    button.show();  // frames play only while the button is on view
    ASSERT_EQ(button.picture().frame_count(), 3);
    EXPECT_TRUE(near(kit_test::pixel(&button, {25, 25}), QColor(Qt::red)));  // a.png first
    ASSERT_TRUE(kit_test::wait_until([&] { return button.picture().frame_index() == 1; }));
    EXPECT_TRUE(near(kit_test::pixel(&button, {25, 25}), QColor(Qt::green)));
}

TEST(ImageButton, ClickAndAttachedValue) {
    HoverScene scene;
    // The value must be stored as a std::string: any_cast needs the exact type and would throw on
    // a plain character pointer.
    scene.button->attached_value = std::string("7 of hearts");
    QSignalSpy clicks(scene.button, &QAbstractButton::clicked);
    QTest::mouseClick(scene.button, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(std::any_cast<std::string>(scene.button->attached_value), "7 of hearts");
}

// The picture is kept no larger than the button: decoded at its size, and
// again once a run of resizes has settled; a button larger than the picture
// keeps it as stored.
TEST(ImageButton, ThePictureIsDecodedAtTheButtonsSizeAndAgainAfterAResize) {
    kit_test::Window window{QSize(300, 300)};
    QTemporaryDir dir;
    const QString icon = kit_test::write_png(dir.path(), "icon.png", QSize(128, 128), Qt::blue);
    auto* button = new ImageButton({.source = icon}, &window.widget);
    button->show();
    EXPECT_EQ(button->picture().current().size(), QSize(50, 50));
    const struct {
        QList<QSize> resizes;
        QSize kept;
    } cases[] = {
        {{{40, 40}, {36, 36}, {30, 30}}, {30, 30}},
        {{{30, 60}}, {30, 30}},      // fitted, the aspect ratio kept
        {{{200, 200}}, {128, 128}},  // never above the stored size
        {{{64, 64}}, {64, 64}},
    };
    // The cases share one button and run in order. The 200 by 200 case follows a picture kept at
    // 30 by 30, so reaching 128 by 128 takes a fresh decode of the file.
    for (const auto& c : cases) {
        for (const QSize& s : c.resizes) button->resize(s);
        kit_test::next_frame();
        EXPECT_EQ(button->picture().current().size(), c.kept) << c.kept.width();
        // The middle is sampled because a square picture fitted into 30 by 60 leaves part of the
        // button uncovered.
        const QSize s = button->size();
        EXPECT_TRUE(near(kit_test::pixel(button, {s.width() / 2, s.height() / 2}), QColor(Qt::blue)));
    }
    // A button without a picture stays without one through a resize.
    button->set_source(dir.filePath("missing.png"));
    button->resize(20, 20);
    kit_test::next_frame();
    EXPECT_TRUE(button->picture().is_null());
}
