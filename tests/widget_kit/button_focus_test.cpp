/*
 * Checks for three kinds of button that a mouse click fires them without moving the keyboard focus
 * away from a line edit in the same window. A table of factories lets one body run the same steps
 * for each kind.
 */
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "kit_test_support.h"
#include "widget_kit/image_button.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_button_simple.h"

using namespace widget_kit;

// A click on any of the kit's buttons leaves the keyboard focus in the text
// field, and Space afterwards types a space instead of firing the button again.
TEST(KitButtons, TakeNoKeyboardFocus) {
    const struct {
        const char* what;
        std::function<QAbstractButton*(QWidget*)> make;
    } buttons[] = {
        {"image button", [](QWidget* p) { return new ImageButton({}, p); }},
        {"rounded image button", [](QWidget* p) { return new RoundedButtonImg({.text = "OK"}, p); }},
        {"simple rounded button", [](QWidget* p) { return new RoundedButtonSimple({.text = "Tab"}, p); }},
    };
    // Window, field and button are new on each turn, so no click or focus carries over.
    for (const auto& b : buttons) {
        QWidget window;
        window.resize(400, 300);
        auto* input = new QLineEdit(&window);
        input->setGeometry(0, 0, 200, 30);
        QAbstractButton* button = b.make(&window);
        button->setGeometry(0, 100, 120, 50);
        ASSERT_TRUE(kit_test::show_active(window));
        input->setFocus(Qt::MouseFocusReason);
        kit_test::next_frame();
        // The later focus check means nothing unless the field has the focus before the click.
        ASSERT_EQ(QApplication::focusWidget(), input) << b.what;
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        kit_test::next_frame();
        // One click proves that the button was really hit; a missed press would leave the focus
        // alone too.
        EXPECT_EQ(clicks.count(), 1) << b.what;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << b.what;
        EXPECT_EQ(QApplication::focusWidget(), input) << b.what;
        QTest::keyClicks(input, "a b");
        EXPECT_EQ(input->text(), "a b") << b.what;
        EXPECT_EQ(clicks.count(), 1) << b.what;
    }
}
