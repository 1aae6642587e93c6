/*
 * Checks text labels from their defaults to their painted background, shortened text, link opening
 * and theme colours. Most cases build a label from an options struct and read the result back; the
 * background case samples pixels in a window instead. Link cases put a recording function in place
 * of the URL opener, so no browser starts, and put the earlier one back at the end. The theme case
 * reaches labels and buttons through their common interface alone.
 */
#include <QTest>

#include <thread>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"

#include "kit_test_support.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/url_opener.h"

using namespace widget_kit;
using kit_test::near;

TEST(RoundedLabel, DefaultsAreAFixedBoldWhiteCentredLabelOnATransparentSquareBackground) {
    RoundedLabel label({.text = "Score"});
    EXPECT_EQ(label.size(), QSize(100, 50));
    const Hints h = hints_of(&label);
    // No width hint, so the 100 px width is not a share of the parent; the next case sets 0.5 and
    // reads it back.
    EXPECT_FALSE(h.size_hint_x.has_value());
    EXPECT_EQ(h.pos_hint.center_x, 0.5);
    EXPECT_TRUE(label.font().bold());
    // QFontInfo reports the font actually matched, which can differ slightly from the one
    // requested, hence the tolerance of 1 px.
    EXPECT_NEAR(QFontInfo(label.font()).pixelSize(), 20, 1);
    EXPECT_EQ(label.alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(label.contentsMargins(), QMargins(10, 10, 10, 10));
    EXPECT_EQ(label.bg_color_value(), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(label.corner_radius(), (std::vector<double>{0}));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST(RoundedLabel, GivenSettingsWinAndOutsideTextStaysPlain) {
    RoundedLabel label({.text = "<b>Nick</b> & co", .color = {1, 0, 0, 1}, .size_hint_x = 0.5, .size = {200, 40}});
    EXPECT_EQ(label.size(), QSize(200, 40));
    EXPECT_EQ(hints_of(&label).size_hint_x, 0.5);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::red));
    // QLabel's default format detects markup by itself and would render the <b> tag; plain text
    // keeps outside strings literal.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), "<b>Nick</b> & co");
}

TEST(RoundedLabel, BackgroundColourShowsAtOnceAndFollowsMovesAndResizes) {
    kit_test::Window window(QSize(300, 200));
    auto* label = new RoundedLabel({.text = ""}, &window.widget);
    label->show();
    kit_test::next_frame();
    // Taken at the window's far corner, outside the label, as the reference for every place where
    // the label should let the ground show through.
    const QColor ground = kit_test::pixel(&window.widget, {299, 199});
    EXPECT_TRUE(near(kit_test::pixel(label, {50, 25}), ground)) << "transparent at first";
    label->set_bg_color({1, 0, 0, 1});
    EXPECT_TRUE(near(kit_test::pixel(label, {50, 25}), QColor(Qt::red)));
    EXPECT_TRUE(near(kit_test::pixel(label, {0, 0}), QColor(Qt::red)));  // square corners
    label->setGeometry(40, 40, 180, 90);
    const QImage shot = kit_test::grab(label);
    // The last pixel of the new 180x90 area. A background left at the earlier size would not reach
    // it.
    EXPECT_TRUE(near(shot.pixelColor(179, 89), QColor(Qt::red)));

    // One radius serves all four corners. The centre of pixel (0, 0) is about 13.4 px from the
    // arc's centre at (10, 10), so it falls outside the 10 px curve.
    label->set_corner_radius({10});
    const QImage round = kit_test::grab(label);
    EXPECT_TRUE(near(round.pixelColor(0, 0), ground));
    EXPECT_TRUE(near(round.pixelColor(179, 89), ground));
    EXPECT_TRUE(near(round.pixelColor(10, 10), QColor(Qt::red)));
    // Four radii: only the top-left corner rounded.
    label->set_corner_radius({20, 0, 0, 0});
    const QImage one = kit_test::grab(label);
    // With a radius of 20 this pixel's centre lies about 26 px from the arc's centre at (20, 20),
    // so the ground shows.
    EXPECT_TRUE(near(one.pixelColor(1, 1), ground));
    EXPECT_TRUE(near(one.pixelColor(179, 0), QColor(Qt::red)));
}

TEST(RoundedLabel, ShortensFromTheRightOnlyWithATextBox) {
    const QString long_text = "A rather long line that cannot fit in the box";
    RoundedLabel unlimited({.text = long_text});
    EXPECT_EQ(unlimited.text(), long_text);
    RoundedLabel boxed({.text = long_text, .text_width = 80});
    EXPECT_TRUE(boxed.text().endsWith(QChar(0x2026)));
    // Dropping the ellipsis must leave a prefix of the original, which proves that the cut was
    // made on the right.
    EXPECT_TRUE(long_text.startsWith(boxed.text().chopped(1)));
    EXPECT_EQ(boxed.full_text(), long_text);
    // The same width without shortening keeps the whole text and wraps it over several lines.
    RoundedLabel wrapped({.text = long_text, .text_width = 80, .shorten = false});
    EXPECT_EQ(wrapped.text(), long_text);
    EXPECT_TRUE(wrapped.wordWrap());
}

namespace {

// Records addresses instead of opening them, for as long as it lives. The installed function
// captures this, so the object must stay where it was built.
struct OpenerSpy {
    QStringList opened;
    UrlOpener previous;
    // set_url_opener returns the opener it replaces, which is kept so that the destructor can
    // restore it; otherwise later tests would call into a dead spy.
    OpenerSpy() { previous = set_url_opener([this](const QString& a) { opened << a; }); }
    ~OpenerSpy() { set_url_opener(previous); }
};

}  // namespace

TEST(HyperlinkLabel, PressesWithinTheIntervalOpenTheBrowserOnce) {
    game_clock::ScopedManual manual;  // the presses' times are the test's, whatever the machine's load
    OpenerSpy spy;
    HyperlinkLabel label({.text = "<a href=\"https://example.org/?lang=zh\">site</a>"});
    emit label.linkActivated("https://example.org/?lang=zh");
    // The manual clock has not moved since the first activation, so this one falls within the
    // interval and is dropped.
    emit label.linkActivated("https://example.org/?lang=zh");
    EXPECT_EQ(spy.opened, QStringList{"https://example.org/?lang=zh"});
    // Goes 0.01 s past the interval, so the result does not hang on how the exact boundary is
    // treated.
    game_clock::advance(game_clock::Seconds(HyperlinkLabel::kOpenInterval + 0.01));
    emit label.linkActivated("https://example.org/?lang=zh");
    EXPECT_EQ(spy.opened.size(), 2);
}

TEST(HyperlinkLabel, ClickingTheLinkOpensItsAddressAndPlainTextOpensNothing) {
    OpenerSpy spy;
    kit_test::Window window(QSize(300, 100));
    // The long run of wide letters makes the link cover the label's centre, where the click lands.
    auto* link = new HyperlinkLabel({.text = "<a href=\"https://example.org/\">WWWWWWWWWWWW</a>"}, &window.widget);
    link->setGeometry(window.widget.rect());
    link->show();
    auto* plain = new HyperlinkLabel({.text = "no reference here"}, &window.widget);
    plain->setGeometry(window.widget.rect());
    kit_test::next_frame();
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    EXPECT_EQ(spy.opened, QStringList{"https://example.org/"});
    link->hide();
    plain->show();
    kit_test::next_frame();
    QTest::mouseClick(plain, Qt::LeftButton, {}, plain->rect().center());
    // Still the one address from the first click; the plain label added none.
    EXPECT_EQ(spy.opened.size(), 1);
}

TEST(ThemeColors, AThemeChangeReachesRoundedLabelsAndRoundedImageButtonsAlike) {
    QWidget screen;
    auto* label = new RoundedLabel({.text = "Trump"}, &screen);
    auto* button = new RoundedButtonImg({.text = "Deal"}, &screen);
    new QLabel("not themed", &screen);
    int themed = 0;
    for (QWidget* w : screen.findChildren<QWidget*>()) {
        // The cast finds the interface at run time and gives null for the plain QLabel, so that
        // widget is neither coloured nor counted.
        if (auto* t = dynamic_cast<ThemeColors*>(w)) {
            t->set_bg_color({0.1, 0.2, 0.3, 1});
            t->set_text_color({0.9, 0.9, 0.1, 1});
            ++themed;
        }
    }
    EXPECT_EQ(themed, 2);
    EXPECT_EQ(label->bg_color_value(), (Rgba{0.1, 0.2, 0.3, 1}));
    EXPECT_EQ(label->text_color(), (Rgba{0.9, 0.9, 0.1, 1}));
    // The same two calls land in differently named properties here: the background becomes the
    // button's body colour and the text colour its color().
    EXPECT_EQ(button->body_color(), (Rgba{0.1, 0.2, 0.3, 1}));
    EXPECT_EQ(button->color(), (Rgba{0.9, 0.9, 0.1, 1}));
}
