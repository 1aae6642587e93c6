/*
 * Tests a row of six one-digit cells and the single cell on its own, using key presses, pastes and
 * direct calls in an active window. A cell filters its input to ASCII digits: one digit stays in
 * the cell and asks for the next cell a frame later, while several are handed to the row, which
 * spreads them from the first cell. Backspace runs the other way and takes effect immediately.
 * Because of the delayed focus change, tests call next_frame() before checking where the focus
 * went after typing or pasting.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "kit_test_support.h"
#include "widget_kit/digit_box.h"
#include "widget_kit/verification_code_input.h"

using widget_kit::DigitBox;
using widget_kit::VerificationCodeInput;

namespace {

class CodeInputTest : public ::testing::Test {
protected:
    // Focus checks mean something just in an active window, so activation is asserted; if it
    // fails, the test body does not run.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(640, 200);
        row = new VerificationCodeInput({}, window.get());
        row->setGeometry(20, 50, 600, 100);
        ASSERT_TRUE(kit_test::show_active(*window));
        kit_test::next_frame();
    }

    DigitBox* cell(int i) const { return row->boxes().at(std::size_t(i)); }
    // The window's focus widget: the one that has the focus, or gets it back
    // when a popup menu over the window closes.
    QWidget* focused() const { return window->focusWidget(); }

    // Writes the cells directly, bypassing the input filter, and empties those past the end of the
    // string, so nothing is left from an earlier step.
    void fill(const QString& digits) {
        for (int i = 0; i < int(row->boxes().size()); ++i)
            cell(i)->setText(i < digits.size() ? QString(digits[i]) : QString());
    }
    // Shows gaps that get_code() hides: with 1 and 3 in cells 0 and 2 this gives "1_3___" and
    // get_code() gives "13".
    QString cells() const {
        QString out;
        for (auto* box : row->boxes()) out += box->text().isEmpty() ? QStringLiteral("_") : box->text();
        return out;
    }

    std::unique_ptr<QWidget> window;
    VerificationCodeInput* row = nullptr;
};

TEST_F(CodeInputTest, NewRowHasSixEmptyCellsAndTakesNoFocus) {
    ASSERT_EQ(row->boxes().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cell(i)->index(), i);
        EXPECT_TRUE(cell(i)->in_row());
        EXPECT_EQ(cell(i)->parentWidget(), row);
    }
    EXPECT_EQ(row->get_code(), QString());
    EXPECT_FALSE(row->is_complete());
    for (auto* box : row->boxes()) EXPECT_FALSE(box->hasFocus());
}

TEST_F(CodeInputTest, TypedDigitFillsCellAndFocusMovesOneFrameLater) {
    cell(2)->setFocus();
    QTest::keyClick(cell(2), Qt::Key_7, Qt::NoModifier);
    EXPECT_EQ(cell(2)->text(), "7");
    EXPECT_EQ(focused(), cell(2)) << "the focus must not move before the next frame";
    kit_test::next_frame();
    EXPECT_EQ(focused(), cell(3));

    // A digit over a held digit replaces it and still moves on.
    cell(1)->setText("3");
    cell(1)->setFocus();
    // The cell already holds a 3. A plain one-character limit would refuse the 5, so the cell has
    // to replace its content.
    QTest::keyClicks(cell(1), "5");
    kit_test::next_frame();
    EXPECT_EQ(cell(1)->text(), "5");
    EXPECT_EQ(focused(), cell(2));
}

TEST_F(CodeInputTest, DigitInLastCellReleasesFocus) {
    cell(5)->setFocus();
    QTest::keyClicks(cell(5), "9");
    kit_test::next_frame();
    EXPECT_EQ(cell(5)->text(), "9");
    // There is no cell after the last one, so the focus leaves the row altogether.
    EXPECT_FALSE(cell(5)->hasFocus());
    for (auto* box : row->boxes()) EXPECT_FALSE(box->hasFocus());
}

TEST_F(CodeInputTest, NonDigitsChangeNothing) {
    cell(2)->setText("4");
    cell(2)->setFocus();
    for (const char* typed : {"a", " ", "-", "Z"}) {
        QTest::keyClicks(cell(2), typed);
        kit_test::next_frame();
        EXPECT_EQ(cell(2)->text(), "4") << typed;
        EXPECT_EQ(focused(), cell(2)) << typed;
    }
}

// Digits are converted by their numeric value, not by character code. The last character checked
// takes two UTF-16 units in a QString, so a scan unit by unit would miss it.
TEST_F(CodeInputTest, UnicodeDigitsAreStoredAsAscii) {
    // Full-width digits from an input method, Arabic-Indic and superscript digits.
    row->set_code_from_string(QString::fromUtf8("１２٣⁴５6"));
    EXPECT_EQ(row->get_code(), "123456");
    EXPECT_TRUE(row->is_complete());

    row->clear_code();
    cell(0)->setFocus();
    cell(0)->insert_text(QString::fromUtf8("７"));
    EXPECT_EQ(cell(0)->text(), "7");
    // A digit outside the basic plane (mathematical bold eight).
    EXPECT_EQ(DigitBox::digits_of(QString::fromUcs4(U"x\U0001D7D6y")), "8");
}

// How a pasted text reaches a cell.
enum class PasteRoute { Shortcut, ContextMenu, InputMethod };

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper alone, and
// the calling test goes on.
void paste_into(DigitBox* box, const QString& text, PasteRoute route) {
    switch (route) {
        case PasteRoute::Shortcut:
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            break;
        case PasteRoute::ContextMenu: {
            QGuiApplication::clipboard()->setText(text);
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(box, &event);
            QMenu* menu = nullptr;
            // The cell does not hand out its menu, so it is looked up among the visible top-level
            // widgets.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
            ASSERT_NE(menu, nullptr);
            // This is the object name QLineEdit gives its standard paste action, so the lookup
            // does not depend on the translated label.
            auto* paste = menu->findChild<QAction*>("edit-paste");
            ASSERT_NE(paste, nullptr);
            // Triggering a disabled action does nothing, so the action is enabled whatever state
            // the menu gave it.
            paste->setEnabled(true);
            paste->trigger();
            // An open popup would keep the keyboard focus and could be found again by the next
            // case's search.
            menu->close();
            break;
        }
        case PasteRoute::InputMethod: {
            QInputMethodEvent event;
            // A commit string reaches the cell without key events or the clipboard, as text from
            // an input method does.
            event.setCommitString(text);
            QApplication::sendEvent(box, &event);
            break;
        }
    }
}

// Adds the paste route as a parameter, so each TEST_P below runs once per route and all routes
// must behave alike.
class CodeInputPasteTest : public CodeInputTest, public ::testing::WithParamInterface<PasteRoute> {};

TEST_P(CodeInputPasteTest, PasteSpreadsFromFirstCell) {
    struct Case {
        QString before;
        int target;
        QString pasted;
        QString after;  // "_" for an empty cell
        int focus;      // cell with the focus afterwards; -1: none of the row
    };
    // In the first case the separators are dropped, leaving 123456, which fills from cell 0
    // although cell 3 received the paste. In the fourth, the paste replaces the whole row: 987654
    // becomes 12 and four empty cells, and the focus goes to index 2.
    const Case cases[] = {
        {"", 3, "12 34-56", "123456", 3},       // the receiving cell keeps its focus
        {"", 5, "12 34-56", "123456", -1},      // the last cell is released
        {"", 0, "1234567890", "123456", 0},     // only the first six
        {"987654", 4, "12", "12____", 2},       // focus on the first empty cell
        {"", 2, "x12y", "12____", 2},
    };
    for (const Case& c : cases) {
        fill(c.before);
        cell(c.target)->setFocus();
        paste_into(cell(c.target), c.pasted, GetParam());
        kit_test::next_frame();
        EXPECT_EQ(cells(), c.after) << c.pasted.toStdString();
        // When the last cell is released the window has no focus widget at all, hence the null
        // check in the other branch.
        if (c.focus >= 0)
            EXPECT_EQ(focused(), cell(c.focus)) << c.pasted.toStdString();
        else
            EXPECT_EQ(focused(), nullptr) << c.pasted.toStdString();
    }
    fill("");
    cell(1)->setFocus();
    // No frame passes before the checks below: the cells are filled at once, and just the focus
    // change waits.
    paste_into(cell(1), "12 34-56", GetParam());
    EXPECT_EQ(row->get_code(), "123456");
    EXPECT_TRUE(row->is_complete());
}

TEST_P(CodeInputPasteTest, PasteWithOneDigitActsLikeTyping) {
    cell(2)->setFocus();
    // The digits left after filtering decide the behaviour. "a9b" leaves one, so it stays in the
    // receiving cell 2 instead of going to cell 0.
    paste_into(cell(2), "a9b", GetParam());
    EXPECT_EQ(cells(), "__9___");
    kit_test::next_frame();
    EXPECT_EQ(focused(), cell(3));

    paste_into(cell(3), "no digits", GetParam());
    kit_test::next_frame();
    EXPECT_EQ(cells(), "__9___");
    EXPECT_EQ(focused(), cell(3));
}

// The lambda names the instances after their route; without it the test names would end in plain
// numbers.
INSTANTIATE_TEST_SUITE_P(Routes, CodeInputPasteTest,
                         ::testing::Values(PasteRoute::Shortcut, PasteRoute::ContextMenu,
                                           PasteRoute::InputMethod),
                         [](const ::testing::TestParamInfo<PasteRoute>& info) -> std::string {
                             switch (info.param) {
                                 case PasteRoute::Shortcut: return "Shortcut";
                                 case PasteRoute::ContextMenu: return "ContextMenu";
                                 case PasteRoute::InputMethod: return "InputMethod";
                             }
                             return "Unknown";
                         });

TEST_F(CodeInputTest, BackspaceRules) {
    // Held digit: emptied, focus stays.
    fill("1234");
    cell(3)->setFocus();
    QTest::keyClick(cell(3), Qt::Key_Backspace);
    EXPECT_EQ(cells(), "123___");
    EXPECT_EQ(focused(), cell(3));
    // Empty cell: the cell before gets the focus and is emptied.
    QTest::keyClick(cell(3), Qt::Key_Backspace);
    // Checked without waiting for a frame, unlike after typing: going back moves the focus
    // immediately.
    EXPECT_EQ(cells(), "12____");
    EXPECT_EQ(focused(), cell(2));
    // Empty first cell: nothing changes, the key is consumed.
    fill("");
    cell(0)->setFocus();
    // Calls the handler directly because its return value matters here: true means the key is used
    // up and not processed further.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_TRUE(cell(0)->keyboard_on_key_down(&press));
    EXPECT_EQ(cells(), "______");
    EXPECT_EQ(focused(), cell(0));
}

TEST_F(CodeInputTest, CodeOperations) {
    cell(0)->setText("1");
    cell(2)->setText("3");
    // Empty cells are skipped, so the result does not tell which positions are filled;
    // is_complete() has to be asked as well.
    EXPECT_EQ(row->get_code(), "13");
    EXPECT_FALSE(row->is_complete());

    fill("123456");
    cell(3)->setFocus();
    // An empty string clears the row and puts the focus on the first cell, just as clear_code()
    // does below.
    row->set_code_from_string("");
    EXPECT_EQ(cells(), "______");
    EXPECT_EQ(focused(), cell(0));

    fill("123456");
    cell(4)->setFocus();
    row->clear_code();
    EXPECT_EQ(cells(), "______");
    EXPECT_EQ(focused(), cell(0));
}

TEST_F(CodeInputTest, LayoutSizesCellsFromTheRow) {
    struct Case {
        QSize row;
        double width, height;
    };
    // Five gaps of 10 leave 600 - 50 = 550, so a cell is 91.67 wide. Its height is 1.5 times that,
    // 137.5, but at most the row's height: 100 in the first case, 137.5 in the second. At a width
    // of 30 the remainder would be negative, so 40 is used: 6.67 wide and 10 high.
    const Case cases[] = {
        {{600, 100}, 550.0 / 6, 100},           // wide: cells as high as the row
        {{600, 300}, 550.0 / 6, 550.0 / 6 * 1.5},
        {{30, 100}, 40.0 / 6, 40.0 / 6 * 1.5},  // narrower than the spacing plus 40
    };
    for (const Case& c : cases) {
        row->resize(c.row);
        for (auto* box : row->boxes()) {
            EXPECT_NEAR(box->cell_size().width(), c.width, 1e-9);
            EXPECT_NEAR(box->cell_size().height(), c.height, 1e-9);
            EXPECT_NEAR(box->font_size(), 0.7 * std::min(c.width, c.height), 1e-9);
            // Widget geometry is in whole pixels, while cell_size() keeps the fraction.
            EXPECT_NEAR(box->width(), c.width, 1.0);
        }
    }
    row->resize(600, 100);
    // 0.7 times the smaller side, here the width: 0.7 x 91.6667.
    EXPECT_NEAR(cell(0)->font_size(), 64.1667, 1e-3);
    // Left to right, 10 apart, filling the row exactly.
    EXPECT_EQ(cell(0)->x(), 0);
    // QRect::right() is the last pixel inside the rectangle, one less than the edge, hence the + 1
    // here and the - 1 in the gap check below.
    EXPECT_EQ(cell(5)->geometry().right() + 1, 600);
    for (int i = 1; i < 6; ++i) EXPECT_NEAR(cell(i)->x() - cell(i - 1)->geometry().right() - 1, 10, 1);

    // After this call the size follows the cell height instead of the smaller side: 0.8 x 100 =
    // 80, not the 40 passed in.
    row->set_font_size(40);
    EXPECT_NEAR(cell(0)->font_size(), 80, 1e-9);  // 0.8 x cell height
    row->set_box_spacing(20);
    EXPECT_EQ(row->spacing(), 20);
}

TEST(DigitBoxStandalone, KeepsOneDigitAndItsFocus) {
    QWidget window;
    auto* box = new DigitBox({}, &window);
    box->setGeometry(0, 0, 60, 60);
    ASSERT_TRUE(kit_test::show_active(window));
    box->setFocus();
    box->setText("3");
    box->insert_text("4");
    EXPECT_EQ(box->text(), "4");
    // The 7 replaces the 4 already held, so even several digits at once overwrite the cell.
    box->insert_text("789");  // no row: further digits are dropped
    EXPECT_EQ(box->text(), "7");
    kit_test::next_frame();
    EXPECT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), "");
    QTest::keyClick(box, Qt::Key_Backspace);  // empty, no row: the line edit's own handling
    EXPECT_EQ(box->text(), "");
    EXPECT_TRUE(box->hasFocus());
}

TEST(DigitBoxStandalone, ACellInARowReportsThroughItsSignals) {
    QWidget window;
    // Marked as part of a row but with no row connected, so the test sees what the cell does by
    // itself: it emits signals and leaves the rest to the listener.
    auto* box = new DigitBox({.index = 2, .in_row = true}, &window);
    box->setGeometry(0, 0, 60, 60);
    ASSERT_TRUE(kit_test::show_active(window));
    box->setFocus();
    QSignalSpy pasted(box, &DigitBox::digits_pasted);
    QSignalSpy next(box, &DigitBox::focus_next_requested);
    QSignalSpy previous(box, &DigitBox::focus_previous_requested);

    // The three digits arrive in one signal, already without separators, and the cell keeps none
    // of them.
    box->insert_text("4 5-6");
    ASSERT_EQ(pasted.count(), 1);
    EXPECT_EQ(pasted.at(0).at(0).toString(), "456");
    EXPECT_EQ(box->text(), "") << "the row fills the cells";

    box->insert_text("7");
    EXPECT_EQ(box->text(), "7");
    EXPECT_EQ(next.count(), 0) << "not before the next frame";
    kit_test::next_frame();
    ASSERT_EQ(next.count(), 1);
    EXPECT_EQ(next.at(0).at(0).toInt(), 2);

    // The first Backspace removes the 7 and sends nothing. The second finds the cell empty and
    // asks for the previous one at once, passing the cell's own index 2.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(previous.count(), 0);
    QTest::keyClick(box, Qt::Key_Backspace);
    ASSERT_EQ(previous.count(), 1);
    EXPECT_EQ(previous.at(0).at(0).toInt(), 2);
}

TEST(DigitBoxStandalone, CursorAndBackgroundUseTheCellColours) {
    QWidget window;
    widget_kit::DigitBoxOptions options;
    options.background_color = {0.9, 0.9, 0.9, 1};
    options.cursor_color = {0.6, 0, 0, 1};  // readable on the light grey
    auto* box = new DigitBox(options, &window);
    box->setGeometry(0, 0, 60, 60);
    ASSERT_TRUE(kit_test::show_active(window));
    EXPECT_TRUE(kit_test::near(kit_test::pixel(box, QPoint(3, 3)), QColor::fromRgbF(0.9f, 0.9f, 0.9f), 3));
    box->setFocus();
    const QImage shot = box->grab().toImage();
    int red = 0;
    // Scans one row at half the height of the 60 pixel box, which crosses the cursor wherever it
    // stands horizontally. The cell is empty, so no digit can supply the red pixels.
    for (int x = 0; x < shot.width(); ++x)
        if (kit_test::near(shot.pixelColor(x, 30), QColor::fromRgbF(0.6f, 0.0f, 0.0f), 10)) ++red;
    EXPECT_GE(red, 1) << "the focused cell draws its cursor in the cursor colour";
}

}  // namespace
