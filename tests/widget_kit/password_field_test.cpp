/*
 * Works a password field as a user would, with simulated keys and clicks, and checks its mask, its
 * text and the picture on its eye button. A case calls make() first, which builds the field in a
 * shown and active window so that keyboard focus works. Presses on the eye are debounced on the
 * game clock, so a second press that should count goes through press_eye_later(). The eye pictures
 * are plain colours written to a temporary resource folder, which lets one pixel tell which
 * picture is drawn.
 */
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "tests/support/temp_resource_folder.h"
#include "widget_kit/image_button.h"
#include "widget_kit/password_field.h"
#include "widget_kit/proportional_layout.h"

using widget_kit::PasswordField;
using widget_kit::PasswordFieldOptions;

namespace {

// Eye pictures in a folder on the resource search path: closed red, open green.
class EyePictures {
public:
    EyePictures() {
        save("images/eye_closed.png", Qt::red);
        save("images/eye_open.png", Qt::green);
    }

private:
    void save(const QString& name, QColor colour) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        folder_.save_image(name, image);
    }
    kit_fixture::TempResourceFolder folder_;
};

class PasswordFieldTest : public ::testing::Test {
protected:
    // May be called again within a case: the old window goes, taking its field with it, and
    // `field` then points to the new one. A failed ASSERT here only leaves this method, not the
    // calling test.
    void make(const PasswordFieldOptions& options = {}) {
        window = std::make_unique<QWidget>();
        window->resize(400, 100);
        field = new PasswordField(options, window.get());
        field->setGeometry(0, 0, 300, 40);
        ASSERT_TRUE(kit_test::show_active(*window));
        kit_test::next_frame();
    }

    void press_eye() {
        QTest::mouseClick(field->toggle_btn(), Qt::LeftButton);
        kit_test::next_frame();
    }
    // Past the eye button's debounce interval, on the manual clock.
    void press_eye_later() {
        // The manual clock lasts until this method returns, so the press itself is also timed on
        // it.
        game_clock::ScopedManual manual;
        widget_kit::advance_clock(0.2);
        press_eye();
    }
    // Reads the input's real echo mode and not the field's revealed() flag, because the two can
    // disagree.
    bool masked() const { return field->password_input()->echoMode() == QLineEdit::Password; }
    QColor eye_colour() const {
        auto* eye = field->toggle_btn();
        return eye->grab().toImage().pixelColor(eye->width() / 2, eye->height() / 2);
    }

    // Declared before `window` so that it is destroyed after it, and the pictures outlast the
    // field that uses them.
    EyePictures eyes;
    std::unique_ptr<QWidget> window;
    PasswordField* field = nullptr;
};

TEST_F(PasswordFieldTest, NewFieldIsMaskedWithGreyHintAndClosedEye) {
    make();
    auto* input = field->password_input();
    EXPECT_TRUE(masked());
    EXPECT_EQ(input->placeholderText(), "password");
    EXPECT_EQ(input->palette().color(QPalette::PlaceholderText), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(field->toggle_btn()->source(), "images/eye_closed.png");
    EXPECT_FALSE(field->toggle_btn()->hover_enabled());
    EXPECT_TRUE(kit_test::near(eye_colour(), Qt::red, 3));
    // Input and eye share the row 0.8 : 0.2 with 3 px between them.
    EXPECT_NEAR(input->width(), 0.8 * 297, 1);
    EXPECT_NEAR(field->toggle_btn()->width(), 0.2 * 297, 1);
    EXPECT_EQ(input->height(), 40);
}

TEST_F(PasswordFieldTest, MaskIsAStarForEveryCharacter) {
    make();
    QTest::keyClicks(field->password_input(), "s3cr3t");
    EXPECT_EQ(field->password_input()->displayText(), "******");
    EXPECT_EQ(field->text(), "s3cr3t");
}

TEST_F(PasswordFieldTest, EyeTogglesBetweenMaskedAndRevealed) {
    make();
    QTest::keyClicks(field->password_input(), "hunter2");
    press_eye();
    EXPECT_TRUE(field->revealed());
    EXPECT_FALSE(masked());
    EXPECT_EQ(field->password_input()->displayText(), "hunter2");
    EXPECT_EQ(field->toggle_btn()->source(), "images/eye_open.png");
    EXPECT_TRUE(kit_test::near(eye_colour(), Qt::green, 3));
    EXPECT_EQ(field->text(), "hunter2");

    press_eye_later();
    EXPECT_FALSE(field->revealed());
    EXPECT_TRUE(masked());
    EXPECT_EQ(field->toggle_btn()->source(), "images/eye_closed.png");
    EXPECT_EQ(field->text(), "hunter2");
}

TEST_F(PasswordFieldTest, TwoPressesWithinTheIntervalSwitchOnce) {
    make();
    // A slow game clock keeps both presses inside the interval on a loaded machine.
    game_clock::ScopedSpeed slow(0.01);
    press_eye();
    press_eye();
    EXPECT_TRUE(field->revealed());
    EXPECT_FALSE(masked());
}

TEST_F(PasswordFieldTest, MaskCharacterIsReadOnceAtConstruction) {
    make({.mask_char = "#"});
    QTest::keyClicks(field->password_input(), "abc");
    EXPECT_EQ(field->password_input()->displayText(), "###");
    field->set_mask_char("?");
    field->password_input()->update();
    // A later set_mask_char() leaves the display as it was, even after a repaint is requested.
    EXPECT_EQ(field->password_input()->displayText(), "###");
}

TEST_F(PasswordFieldTest, RevealedAtConstructionStartsMaskedAndNeedsTwoPresses) {
    // The flag starts true while the input starts masked. The first press turns the flag to false,
    // which matches the mask already there, so nothing visible changes; the second turns it to
    // true and reveals the text.
    make({.revealed = true});
    EXPECT_TRUE(masked());
    EXPECT_EQ(field->toggle_btn()->source(), "images/eye_closed.png");
    press_eye();
    EXPECT_FALSE(field->revealed());
    EXPECT_TRUE(masked());
    press_eye_later();
    EXPECT_TRUE(field->revealed());
    EXPECT_FALSE(masked());

    // Setting the flag from outside changes neither the mode nor the picture.
    field->set_revealed(false);
    EXPECT_FALSE(masked());
    EXPECT_EQ(field->toggle_btn()->source(), "images/eye_open.png");
}

TEST_F(PasswordFieldTest, SizeHintIsNoneUnlessGiven) {
    make();
    auto hints = widget_kit::hints_of(field);
    EXPECT_FALSE(hints.size_hint_x.has_value());
    EXPECT_FALSE(hints.size_hint_y.has_value());
    make({.size_hint_x = 0.75, .size_hint_y = 0.2, .font_size = 21});
    // Read again because `hints` is a copy taken from the first field, which the second make() has
    // replaced.
    hints = widget_kit::hints_of(field);
    EXPECT_EQ(hints.size_hint_x, 0.75);
    EXPECT_EQ(hints.size_hint_y, 0.2);
    EXPECT_EQ(field->font_size(), 21);
}

}  // namespace

TEST_F(PasswordFieldTest, TypingAfterAClickOnTheEyeKeepsEveryLetter) {
    make();
    field->password_input()->setFocus(Qt::MouseFocusReason);
    kit_test::next_frame();
    // Keys go to whichever widget holds the focus, as from a real keyboard, so a lost focus would
    // show up as missing letters.
    QTest::keyClicks(QApplication::focusWidget(), "ab");
    press_eye();
    // The click must leave the focus on the input; with the focus on the eye, the letters below
    // would miss the field.
    ASSERT_EQ(QApplication::focusWidget(), field->password_input());
    QTest::keyClicks(QApplication::focusWidget(), "cd e");  // Space is a letter here, not a press
    EXPECT_EQ(field->text(), "abcd e");
    EXPECT_TRUE(field->revealed());
}
