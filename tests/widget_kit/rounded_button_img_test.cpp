#include <QFontMetricsF>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kit_test_support.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/colored_switch.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/styled_spinner.h"

using namespace widget_kit;
using kit_test::near;
using kit_test::rgbaf;

namespace {

QString write_png(const QTemporaryDir& dir, const QString& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

}  // namespace

TEST(RoundedButtonImg, DefaultsAreAFixedCentredBlueButtonWithWhiteText) {
    kit_test::Window window(QSize(400, 300));
    auto* layout = new FloatLayout(&window.widget);
    auto* button = new RoundedButtonImg();
    layout->addWidget(button);
    layout->activate();
    kit_test::next_frame();
    EXPECT_EQ(button->body_rect().size(), QSizeF(160, 55));
    EXPECT_EQ(button->geometry().topLeft(), QPoint(120, 123));  // body centred in 400x300 (122.5 rounded)
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(button->text_color(), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(button->body_color(), (Rgba{0.3, 0.6, 0.9, 1}));
    EXPECT_EQ(button->radius_px(), 20);
    EXPECT_FALSE(button->has_icon());
    EXPECT_FALSE(button->icon_visible());
}

TEST(RoundedButtonImg, RadiusIsCornerRadiusTimesScaleWithTheFractionDropped) {
    struct Case {
        double radius, scale;
        int expected;
    };
    for (const Case c : {Case{20, 1.5, 30}, Case{20, 0.33, 6}, Case{7, 1.0, 7}, Case{0, 3, 0}}) {
        RoundedButtonImg button({.corner_radius = c.radius, .scale = c.scale});
        EXPECT_EQ(button.radius_px(), c.expected) << c.radius << " x " << c.scale;
    }
}

TEST(RoundedButtonImg, PictureShowsBodyBandAndShadowAndThePressedLook) {
    kit_test::Window window(QSize(300, 200));
    auto* button = new RoundedButtonImg({.text = "Go"}, &window.widget);
    button->move(10, 10);
    button->show();
    button->set_bg_color({0.4, 0.6, 0.8, 1});
    kit_test::next_frame();
    QImage shot = kit_test::grab(button);
    EXPECT_TRUE(near(shot.pixelColor(30, 40), rgbaf(0.4, 0.6, 0.8))) << "body";
    EXPECT_TRUE(near(shot.pixelColor(30, 5), rgbaf(0.58, 0.72, 0.86))) << "band: 30 % white over the body";
    const QColor ground = shot.pixelColor(163, 2);  // beside the body, above the shadow
    auto shadowed = [&](QColor c) { return near(c, rgbaf(ground.redF() * 0.7, ground.greenF() * 0.7, ground.blueF() * 0.7)); };
    EXPECT_TRUE(shadowed(shot.pixelColor(163, 35))) << "shadow right of the body";
    EXPECT_TRUE(shadowed(shot.pixelColor(80, 58))) << "shadow below the body";

    button->set_bg_color({0.4, 0.6, 0.8, 0.5});
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(button->shadow_offset(), QPointF(1, 1));
    shot = kit_test::grab(button);
    EXPECT_TRUE(near(shot.pixelColor(30, 40), rgbaf(0.34, 0.51, 0.68, 1))) << "pressed body, alpha 1";
    EXPECT_TRUE(near(shot.pixelColor(163, 35), ground)) << "the shadow moved in under the body";
    EXPECT_TRUE(shadowed(shot.pixelColor(160, 30)));

    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(button->shadow_offset(), QPointF(5, 5));
    EXPECT_EQ(button->body_color(), (Rgba{0.4, 0.6, 0.8, 0.5}));
}

// The brightest yellow of the caption's pixels: its red and green.
int caption_peak(const QImage& shot) {
    int peak = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() < 60) peak = std::max(peak, std::min(c.red(), c.green()));
        }
    return peak;
}

TEST(RoundedButtonImg, DisabledLookDimsTheBodyAndTheTextAtTheNextFrame) {
    kit_test::Window window(QSize(300, 200));
    auto* button = new RoundedButtonImg({.text = "Deal", .color = Rgba{1, 1, 0, 1}}, &window.widget);
    button->show();
    button->set_bg_color({0.4, 0.6, 0.8, 0.5});
    kit_test::next_frame();
    const int enabled_text = caption_peak(kit_test::grab(button));
    EXPECT_GT(enabled_text, 240);
    button->setEnabled(false);
    EXPECT_EQ(button->body_color(), (Rgba{0.4, 0.6, 0.8, 0.5})) << "not before the next frame";
    kit_test::next_frame();
    EXPECT_EQ(button->body_color(), (Rgba{0.2, 0.3, 0.4, 1}));
    const QImage disabled = kit_test::grab(button);
    EXPECT_TRUE(near(disabled.pixelColor(30, 40), rgbaf(0.2, 0.3, 0.4)));
    // The text colour stays as set; it is drawn at half its strength.
    EXPECT_EQ(button->color(), (Rgba{1, 1, 0, 1}));
    EXPECT_LT(caption_peak(disabled), 0.7 * enabled_text);

    // A disabled button gets no press; re-enabled, the base colour returns a frame later.
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(clicks.count(), 0);
    button->setEnabled(true);
    kit_test::next_frame();
    EXPECT_EQ(button->body_color(), (Rgba{0.4, 0.6, 0.8, 0.5}));
    EXPECT_GT(caption_peak(kit_test::grab(button)), 240);

    RoundedButtonImg born_disabled({.disabled = true, .bg_color_value = {0.4, 0.6, 0.8, 1}});
    EXPECT_EQ(born_disabled.body_color(), (Rgba{0.2, 0.3, 0.4, 1}));
}

// Every button of the kit that draws itself: disabled, its picture is not the
// enabled one (at the frame after the change).
TEST(KitButtons, EveryDisabledButtonLooksDisabled) {
    kit_test::Window window(QSize(300, 200));
    struct Case {
        const char* name;
        QAbstractButton* button;
    };
    const Case cases[] = {
        {"RoundedButtonImg", new RoundedButtonImg({.text = "Auto"}, &window.widget)},
        {"ColoredSwitch", new ColoredSwitch({.active = true}, &window.widget)},
        {"ColoredSwitch off", new ColoredSwitch({}, &window.widget)},
        {"StyledSpinner", new StyledSpinner({.values = {"1", "4"}, .text = "4"}, &window.widget)},
    };
    for (const Case& c : cases) {
        c.button->setGeometry(10, 10, 120, 40);
        c.button->show();
        kit_test::next_frame();
        const QImage enabled = kit_test::grab(c.button);
        c.button->setEnabled(false);
        kit_test::next_frame();
        const QImage disabled = kit_test::grab(c.button);
        // The mean change of the picture's channels.
        double change = 0;
        for (int y = 0; y < enabled.height(); ++y)
            for (int x = 0; x < enabled.width(); ++x) {
                const QColor a = enabled.pixelColor(x, y), b = disabled.pixelColor(x, y);
                change += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            }
        change /= 3.0 * enabled.width() * enabled.height();
        EXPECT_GT(change, 20) << c.name;
        c.button->hide();
    }
}

TEST(RoundedButtonImg, ColorAccessorLastsUntilTheNextDisabledChange) {
    RoundedButtonImg button({.text = "x", .color = Rgba{0, 1, 0, 1}});
    button.set_color({1, 0, 0, 1});
    EXPECT_EQ(button.color(), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(button.text_color(), (Rgba{0, 1, 0, 1}));
    button.setEnabled(false);
    kit_test::next_frame();
    EXPECT_EQ(button.color(), (Rgba{0, 1, 0, 1}));
    button.set_text_color({0, 0, 1, 1});
    EXPECT_EQ(button.color(), (Rgba{0, 0, 1, 1}));
}

TEST(RoundedButtonImg, IconAndTextAreCentredAsOneGroup) {
    QTemporaryDir dir;
    const QString icon = write_png(dir, "logo.png", QSize(8, 8), Qt::red);
    RoundedButtonImg button({.text = "Sign in with a long text", .image_source = icon});
    kit_test::next_frame();
    ASSERT_TRUE(button.icon_visible());
    const QRectF i = button.icon_rect();
    const QRectF l = button.label_rect();
    EXPECT_DOUBLE_EQ(i.width(), 30.25);  // 0.55 of 55
    EXPECT_DOUBLE_EQ(i.height(), 30.25);
    EXPECT_DOUBLE_EQ(l.left() - i.left(), 30.25 + 8);
    EXPECT_DOUBLE_EQ((i.left() + l.right()) / 2, 80);  // the group's centre is the body's
    EXPECT_DOUBLE_EQ(i.center().y(), 27.5);
    EXPECT_DOUBLE_EQ(l.center().y(), 27.5);
    EXPECT_TRUE(near(kit_test::pixel(&button, i.center().toPoint()), QColor(Qt::red)));
}

TEST(RoundedButtonImg, IconEdgeCases) {
    QTemporaryDir dir;
    const QString icon = write_png(dir, "logo.png", QSize(8, 8), Qt::red);
    // An icon with an empty text is centred alone.
    RoundedButtonImg alone({.image_source = icon});
    EXPECT_DOUBLE_EQ(alone.icon_rect().center().x(), 80);
    // Blanks only: no icon, the text fills the body.
    RoundedButtonImg blanks({.text = "t", .image_source = "   "});
    EXPECT_FALSE(blanks.icon_visible());
    EXPECT_EQ(blanks.label_rect(), QRectF(0, 0, 160, 55));
    // A picture that cannot be loaded still reserves its square.
    RoundedButtonImg missing({.text = "t", .image_source = dir.filePath("absent.png")});
    EXPECT_TRUE(missing.icon_visible());
    EXPECT_TRUE(missing.icon_image().isNull());
    EXPECT_GT(missing.label_rect().left(), missing.icon_rect().right());
    // Set later: the picture changes at once, the placement at the next shape update.
    RoundedButtonImg later({.text = "t"});
    later.set_image_source(icon);
    EXPECT_FALSE(later.icon_image().isNull());
    EXPECT_FALSE(later.icon_visible());
    later.update_shape();
    EXPECT_TRUE(later.icon_visible());
}

TEST(RoundedButtonImg, OnReleaseRunsForACompletedClickOnly) {
    kit_test::Window window(QSize(300, 200));
    int releases = 0;
    auto* button = new RoundedButtonImg({.text = "OK", .on_release = [&] { ++releases; }}, &window.widget);
    button->show();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(releases, 1);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(250, 150));  // lifted off the button
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(button->shadow_offset(), QPointF(5, 5));
}

TEST(RoundedButtonImg, TextWriteRelaysOutAtTheNextFrame) {
    QTemporaryDir dir;
    RoundedButtonImg button({.text = "a", .image_source = write_png(dir, "i.png", QSize(4, 4), Qt::blue)});
    kit_test::next_frame();
    const double before = button.label_rect().width();
    button.set_text("a much longer caption");
    EXPECT_EQ(button.text(), "a much longer caption");
    kit_test::next_frame();
    EXPECT_GT(button.label_rect().width(), before);
}

TEST(RoundedButtonImg, AShapeUpdateWhilePressedRestoresTheIdleLook) {
    kit_test::Window window(QSize(300, 200));
    auto* button = new RoundedButtonImg({.text = "Hold"}, &window.widget);
    button->show();
    kit_test::next_frame();
    for (auto change : {std::function<void()>([&] { button->move(30, 30); }),
                        std::function<void()>([&] { button->resize(200, 70); })}) {
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
        ASSERT_EQ(button->shadow_offset(), QPointF(1, 1));
        change();
        EXPECT_EQ(button->shadow_offset(), QPointF(5, 5));
        EXPECT_EQ(button->body_color(), (Rgba{0.3, 0.6, 0.9, 1}));
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 20));
    }
}

// A pixel size set on the button's own font (what a screen's refresh after a
// resize does to every text widget) becomes the label's size; a font inherited
// from the parent leaves it alone.
TEST(RoundedButtonImg, PixelSizeSetOnItsFontBecomesTheLabelSize) {
    QTemporaryDir dir;
    const QString icon = write_png(dir, "logo.png", QSize(8, 8), Qt::red);
    kit_test::Window window;
    // Wide enough for the text at every size below: no shrinking to fit.
    auto* button = new RoundedButtonImg(
        {.text = "Play the cards", .image_source = icon, .font_size = 12, .size = {400, 60}}, &window.widget);
    button->show();
    kit_test::next_frame();
    const QRectF small = button->label_rect();

    QFont parent_font = window.widget.font();
    parent_font.setPixelSize(40);
    window.widget.setFont(parent_font);
    kit_test::next_frame();
    EXPECT_EQ(button->font_size(), 12);
    EXPECT_EQ(button->label_rect(), small);

    for (const int px : {30, 9}) {
        QFont f = button->font();
        f.setPixelSize(px);
        button->setFont(f);
        kit_test::next_frame();
        EXPECT_EQ(button->font_size(), px);
        // The label box is the text's size at the new font.
        EXPECT_NEAR(button->label_rect().height(), QFontMetricsF(font_with_px(px, false, f)).height(), 0.01) << px;
    }
    EXPECT_GT(small.width(), button->label_rect().width());
}

// A caption is fitted down to the floor it is given, not below it; without
// one, down to half its size.
TEST(RoundedButtonImg, ACaptionIsFittedNoSmallerThanItsFloor) {
    RoundedButtonImg halved({.text = "New Game", .one_line = true, .font_size = 20, .size = {40, 30}});
    RoundedButtonImg floored(
        {.text = "New Game", .one_line = true, .font_size = 20, .min_font_size = 16, .size = {40, 30}});
    RoundedButtonImg roomy(
        {.text = "New Game", .one_line = true, .font_size = 20, .min_font_size = 16, .size = {200, 30}});
    for (RoundedButtonImg* b : {&halved, &floored, &roomy}) b->update_shape();
    EXPECT_DOUBLE_EQ(halved.shown_font_size(), 10);
    EXPECT_DOUBLE_EQ(floored.shown_font_size(), 16);
    EXPECT_DOUBLE_EQ(roomy.shown_font_size(), 20);
}

// A caption too wide for a button tall enough for two lines is broken in two
// at its size, unless the button keeps it to one line: then it is drawn
// smaller. It stays inside the body either way.
TEST(RoundedButtonImg, AOneLineButtonShrinksItsCaptionInsteadOfBreakingIt) {
    for (const bool one_line : {false, true}) {
        RoundedButtonImg button({.text = "New Game", .one_line = one_line, .font_size = 20, .size = {70, 60}});
        button.update_shape();
        EXPECT_EQ(button.text_wrapped(), !one_line) << one_line;
        EXPECT_TRUE(button.body_rect().adjusted(-0.5, -0.5, 0.5, 0.5).contains(button.text_rect())) << one_line;
        if (one_line) EXPECT_LT(button.shown_font_size(), 20);
        else EXPECT_EQ(button.shown_font_size(), 20);
    }
}
