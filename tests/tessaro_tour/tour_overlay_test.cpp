// The overlay on a window: placement, captions, input and drawing.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include <memory>

#include "game_clock/game_clock.h"
#include "tessaro/tour/tour_overlay.h"
#include "screen_fixture.h"
#include "tour_fixture.h"

namespace {

using tessaro::TourOverlay;
using tessaro::TourRect;
using namespace tour_test;

struct OverlayWindow {
    OverlayWindow() {
        set_table_font_size(12.5);
        window = std::make_unique<QWidget>();
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, Qt::white);
        window->setPalette(pal);
        window->setAutoFillBackground(true);
        below = new QPushButton(QStringLiteral("below"), window.get());
        below->setGeometry(600, 40, 120, 40);  // under the dim layer, away from the panel
        QObject::connect(below, &QPushButton::clicked, [this] { ++below_clicks; });
        overlay = new TourOverlay(screens_test::staged_metrics(), window.get());
        window->resize(800, 600);
        window->show();
        overlay->set_callbacks([this] { ++nexts; }, [this] { ++skips; });
        settle();
    }
    std::unique_ptr<QWidget> window;
    QPushButton* below = nullptr;
    TourOverlay* overlay = nullptr;
    int below_clicks = 0, nexts = 0, skips = 0;
};

QString caption(const widget_kit::RoundedButtonImg* b) { return b->text(); }

TEST(TourOverlay, ShowStepCoversTheWindowAndPlacesThePanelByTheLayout) {
    OverlayWindow w;
    EXPECT_FALSE(w.overlay->is_showing());
    EXPECT_FALSE(w.overlay->intercept_touches());
    EXPECT_FALSE(w.overlay->isVisible());

    w.overlay->show_step({350, 60, 100, 40}, QStringLiteral("Tap to change language."), false, "bottom");
    settle();
    EXPECT_TRUE(w.overlay->is_showing());
    EXPECT_TRUE(w.overlay->intercept_touches());
    EXPECT_TRUE(w.overlay->isVisible());
    EXPECT_TRUE(w.overlay->isEnabled());
    EXPECT_EQ(w.overlay->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(w.overlay->target_rect(), (TourRect{350, 60, 100, 40}));
    const auto& p = w.overlay->panel_layout();
    EXPECT_NEAR(p.panel_w, 373.92, 1e-9);
    EXPECT_DOUBLE_EQ(p.btn_h, 25);
    EXPECT_DOUBLE_EQ(p.btn_w, 50);
    EXPECT_TRUE(p.above_target);  // too low to go under the target
    // The panel widget where the layout put it, in Qt's y-down geometry.
    const QRect panel = w.overlay->panel()->geometry();
    EXPECT_NEAR(panel.x(), p.panel.x, 1);
    EXPECT_NEAR(panel.y(), 600 - p.panel.top(), 1);
    EXPECT_NEAR(panel.width(), p.panel.w, 1);
    EXPECT_NEAR(panel.height(), p.panel.h, 1);
    // The Skip button's body at the layout's spot, in the window.
    const QRectF skip_body = w.overlay->btn_skip()->body_rect().translated(
        QPointF(w.overlay->btn_skip()->mapTo(w.window.get(), QPoint(0, 0))));
    EXPECT_NEAR(skip_body.x(), p.skip.x, 1);
    EXPECT_NEAR(skip_body.y(), 600 - p.skip.top(), 1);
    EXPECT_NEAR(skip_body.width(), p.skip.w, 1);
    EXPECT_NEAR(skip_body.height(), p.skip.h, 1);
    EXPECT_DOUBLE_EQ(w.overlay->btn_next()->font_size(), 12.5);
    EXPECT_EQ(caption(w.overlay->btn_skip()), "Skip");
    EXPECT_EQ(caption(w.overlay->btn_next()), "Next");
}

TEST(TourOverlay, CaptionsFollowLastStepAndLanguage) {
    OverlayWindow w;
    w.overlay->show_step({10, 10, 50, 50}, QStringLiteral("last"), true);
    EXPECT_EQ(caption(w.overlay->btn_next()), "Done");
    w.overlay->set_language("CHN");
    EXPECT_EQ(caption(w.overlay->btn_skip()), "跳过");
    EXPECT_EQ(caption(w.overlay->btn_next()), "下一步");  // relabelled Next, also on the last step
    w.overlay->show_step({10, 10, 50, 50}, QStringLiteral("last"), true);
    EXPECT_EQ(caption(w.overlay->btn_next()), "完成");
    w.overlay->set_language("XYZ");
    EXPECT_EQ(caption(w.overlay->btn_skip()), "Skip");
    // An unknown side is the bottom.
    w.overlay->show_step({10, 300, 50, 50}, QStringLiteral("x"), false, "left");
    EXPECT_EQ(w.overlay->panel_location(), tessaro::PanelLocation::Bottom);
    EXPECT_FALSE(w.overlay->panel_layout().above_target);
}

TEST(TourOverlay, SwallowsEveryPressOutsideItsButtonsWhileShowing) {
    OverlayWindow w;
    const QPoint below = centre_in_window(w.below);
    click_at(w.window.get(), below);
    EXPECT_EQ(w.below_clicks, 1);  // hidden: the press reaches the window's widgets

    w.overlay->show_step({350, 60, 100, 40}, QStringLiteral("Some step text"));
    settle();
    click_at(w.window.get(), below);
    click_at(w.window.get(), centre_in_window(w.overlay->msg()));
    click_at(w.window.get(), QPoint(400, 520));  // on the target
    EXPECT_EQ(w.below_clicks, 1);
    EXPECT_EQ(w.nexts + w.skips, 0);

    // Two releases of one button within 0.3 s run it once (the clock stands still).
    click_at(w.window.get(), centre_in_window(w.overlay->btn_skip()));
    click_at(w.window.get(), centre_in_window(w.overlay->btn_skip()));
    EXPECT_EQ(w.skips, 1);
    click_at(w.window.get(), centre_in_window(w.overlay->btn_next()));
    EXPECT_EQ(w.nexts, 1);
    EXPECT_EQ(w.below_clicks, 1);

    w.overlay->hide();
    settle();
    EXPECT_FALSE(w.overlay->is_showing());
    EXPECT_FALSE(w.overlay->isVisible());
    EXPECT_FALSE(w.overlay->isEnabled());
    click_at(w.window.get(), below);
    EXPECT_EQ(w.below_clicks, 2);
    // The callbacks and the step survive the hiding.
    EXPECT_EQ(w.overlay->target_rect(), (TourRect{350, 60, 100, 40}));
    EXPECT_EQ(w.overlay->text(), "Some step text");
}

TEST(TourOverlay, WithoutCallbacksTheButtonsDoNothing) {
    OverlayWindow w;
    w.overlay->set_callbacks({}, {});
    w.overlay->show_step({350, 300, 100, 40}, QStringLiteral("t"));
    settle();
    click_at(w.window.get(), centre_in_window(w.overlay->btn_next()));
    EXPECT_TRUE(w.overlay->is_showing());
    EXPECT_EQ(w.nexts, 0);
}

bool yellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 90; }

TEST(TourOverlay, DrawsDimLayerFrameAndArrowAboveThePanel) {
    OverlayWindow w;
    QImage before = w.window->grab().toImage();
    EXPECT_EQ(qRed(before.pixel(100, 300)), 255);

    w.overlay->show_step({350, 60, 100, 40}, QStringLiteral("Step"));
    settle();
    const QImage img = w.window->grab().toImage();
    // The dim layer: white becomes about 65 % grey, everywhere off the marks.
    const QRgb dim = img.pixel(100, 300);
    EXPECT_NEAR(qRed(dim), 166, 4);
    EXPECT_EQ(qRed(dim), qBlue(dim));
    // The frame on the target's edges (top edge at y 500, left edge at x 350).
    EXPECT_TRUE(yellow(img.pixel(420, 500)));
    EXPECT_TRUE(yellow(img.pixel(350, 520)));
    EXPECT_FALSE(yellow(img.pixel(380, 530)));  // inside the frame, off the arrow
    // The arrow comes down from the panel over the target; its head lies
    // just above the tip at (400, 102), 2 px over the frame's top edge.
    const auto& a = w.overlay->arrow();
    EXPECT_TRUE(w.overlay->panel_layout().above_target);
    EXPECT_DOUBLE_EQ(a.start.y, w.overlay->panel_layout().panel.y);
    EXPECT_DOUBLE_EQ(a.tip.x, 400);
    EXPECT_DOUBLE_EQ(a.tip.y, 102);
    EXPECT_TRUE(yellow(img.pixel(400, 600 - 108)));  // the head
    EXPECT_TRUE(yellow(img.pixel(400, 600 - 120)));  // the shaft
    EXPECT_FALSE(yellow(img.pixel(400, 600 - 90))) << "nothing of the arrow inside the frame";
    // The panel is dark (dimmed as well).
    const QRect panel = w.overlay->panel()->geometry();
    const QRgb inside = img.pixel(panel.right() - 3, panel.bottom() - 3);
    EXPECT_LT(qRed(inside), 40);

    w.overlay->hide();
    settle();
    const QImage after = w.window->grab().toImage();
    EXPECT_EQ(after.pixel(100, 300), before.pixel(100, 300));
    EXPECT_EQ(after.pixel(420, 500), before.pixel(420, 500));
}

TEST(TourOverlay, ResizeRedrawsTheSameTargetAndBaseHideHidesFully) {
    OverlayWindow w;
    w.overlay->show_step({350, 100, 100, 40}, QStringLiteral("Step"));
    const int redraws = w.overlay->redraw_count();
    w.window->resize(1600, 1200);
    w.overlay->setGeometry(0, 0, 1600, 1200);  // what the window's own resize does
    settle();
    EXPECT_GT(w.overlay->redraw_count(), redraws);
    EXPECT_EQ(w.overlay->target_rect(), (TourRect{350, 100, 100, 40}));
    EXPECT_DOUBLE_EQ(w.overlay->panel_layout().avail_w, 0.6 * 1600 - 24);
    static_cast<QWidget*>(w.overlay)->hide();
    EXPECT_FALSE(w.overlay->is_showing());
    EXPECT_FALSE(w.overlay->intercept_touches());
}

TEST(GroupWindowRect, FramesTheWidgetsInWindowCoordinates) {
    EXPECT_FALSE(tessaro::group_window_rect({}).has_value());
    EXPECT_FALSE(tessaro::group_window_rect({nullptr, nullptr}).has_value());

    QWidget window;
    window.resize(200, 200);
    auto* holder = new QWidget(&window);
    holder->setGeometry(5, 5, 190, 190);
    auto* a = new QWidget(holder);
    a->setGeometry(10 - 5, 200 - 20 - 40 - 5, 30, 40);  // window (10, 20) bottom-left, 30 by 40
    EXPECT_EQ(tessaro::widget_window_rect(a), (TourRect{10, 20, 30, 40}));
    EXPECT_EQ(tessaro::group_window_rect({a, nullptr}, 6.0), (TourRect{4, 14, 42, 52}));

    auto* b = new QWidget(&window);
    b->setGeometry(0, 190, 10, 10);  // (0, 0)
    auto* c = new QWidget(&window);
    c->setGeometry(100, 200 - 50 - 20, 20, 20);  // (100, 50)
    EXPECT_EQ(tessaro::group_window_rect({b, c}, 0.0), (TourRect{0, 0, 120, 70}));
    EXPECT_EQ(tessaro::group_window_rect({b}), (TourRect{-6, -6, 22, 22}));  // 6 dp by default
}

}  // namespace
