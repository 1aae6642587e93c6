// The message line: with holding on, a text shows at once after a quiet
// frame, the texts written within a frame wait for its end, where the last
// one written shows; writes made on the label itself take their place in that
// order; a burst of texts paints once per frame. Every case runs on the
// manual clock.
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/line_label.h"

using namespace widget_kit;

namespace {

// One step of a case: 'w' writes `text` through the line, 's' sets it on the
// label itself, 'h' advances half a frame, 'f' a whole one; then the label
// shows `shown` and the line reads `line` (the same when null).
struct Step {
    char op;
    const char* text;
    const char* shown;
    const char* line = nullptr;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

void run(LineLabel& label, const Case& c) {
    SCOPED_TRACE(c.what);
    int at = 0;
    for (const Step& s : c.steps) {
        SCOPED_TRACE(at++);
        switch (s.op) {
            case 'w': write_line(&label, QString::fromUtf8(s.text)); break;
            case 's': label.setText(QString::fromUtf8(s.text)); break;
            case 'h': advance_clock(kLineFrameSeconds / 2); break;
            case 'f': advance_clock(kLineFrameSeconds); break;
            default: FAIL() << "no step " << s.op;
        }
        EXPECT_EQ(label.text().toStdString(), s.shown);
        EXPECT_EQ(line_text(&label).toStdString(), s.line ? s.line : s.shown);
    }
}

TEST(LineLabel, AHoldingLineShowsTheLastTextWrittenInEachFrame) {
    const std::vector<Case> cases = {
        {"the first text at once, the ones written within its frame at the frame's end",
         {{'w', "1", "1"}, {'w', "2", "1", "2"}, {'w', "3", "1", "3"}, {'h', "", "1", "3"}, {'h', "", "3"},
          // The text shown at a frame's end starts the next frame.
          {'w', "4", "3", "4"}, {'f', "", "4"},
          // A quiet frame ends the run: the next text shows at once.
          {'f', "", "4"}, {'w', "5", "5"}}},
        {"a text waiting, then one the line shows: nothing is left to show",
         {{'w', "1", "1"}, {'w', "2", "1", "2"}, {'w', "1", "1"}, {'f', "", "1"}, {'w', "3", "3"}}},
        {"rewriting the text shown lays nothing out and starts no frame",
         {{'w', "1", "1"}, {'f', "", "1"}, {'w', "1", "1"}, {'w', "2", "2"}}},
        {"a write on the label after the waiting text: the label's is newer and stays",
         {{'w', "1", "1"}, {'w', "2", "1", "2"}, {'s', "X", "X"}, {'f', "", "X"}, {'f', "", "X"}}},
        {"a write on the label before the waiting text: the line's is newer and shows",
         {{'w', "1", "1"}, {'s', "X", "X"}, {'w', "2", "X", "2"}, {'f', "", "2"}, {'f', "", "2"}}},
        {"a write on the label emptying it after the waiting text",
         {{'w', "1", "1"}, {'w', "2", "1", "2"}, {'s', "", ""}, {'f', "", ""}}},
        {"a write on the label in a quiet frame: the next text shows at once",
         {{'w', "1", "1"}, {'f', "", "1"}, {'s', "X", "X"}, {'w', "2", "2"}, {'w', "3", "2", "3"}, {'f', "", "3"}}},
    };
    game_clock::ScopedManual manual;
    for (const Case& c : cases) {
        LineLabel label;
        label.set_holding(true);
        run(label, c);
        advance_clock(1.0);
    }
}

TEST(LineLabel, WithoutHoldingEveryWriteShowsAtOnce) {
    game_clock::ScopedManual manual;
    LineLabel label(QStringLiteral("start"));
    EXPECT_EQ(line_text(&label), QStringLiteral("start"));
    run(label, {"not holding", {{'w', "1", "1"}, {'w', "2", "2"}, {'s', "X", "X"}, {'w', "3", "3"}, {'f', "", "3"}}});

    // Holding turned off shows a waiting text at once.
    label.set_holding(true);
    advance_clock(1.0);
    write_line(&label, QStringLiteral("4"));
    write_line(&label, QStringLiteral("5"));
    ASSERT_EQ(label.text(), QStringLiteral("4"));
    label.set_holding(false);
    EXPECT_EQ(label.text(), QStringLiteral("5"));
    advance_clock(kLineFrameSeconds);
    EXPECT_EQ(label.text(), QStringLiteral("5"));

    // A plain label is written with setText; null is nothing.
    QLabel plain;
    write_line(&plain, QStringLiteral("a"));
    EXPECT_EQ(plain.text(), QStringLiteral("a"));
    EXPECT_EQ(line_text(&plain), QStringLiteral("a"));
    write_line(nullptr, QStringLiteral("b"));
    EXPECT_TRUE(line_text(nullptr).isEmpty());
}

// A frame is one callback on the clock however many texts it takes, and it
// goes with the label.
TEST(LineLabel, AFrameIsOneCallbackThatGoesWithTheLabel) {
    game_clock::ScopedManual manual;
    auto label = std::make_unique<LineLabel>();
    label->set_holding(true);
    const std::size_t before = GuiDispatcher::instance().pending();
    for (int i = 0; i < 100; ++i) write_line(label.get(), QString::number(i));
    EXPECT_EQ(GuiDispatcher::instance().pending(), before + 1);
    EXPECT_EQ(label->text(), QStringLiteral("0"));
    label.reset();
    advance_clock(1.0);  // the frame's end runs against nothing
}

// Counts the paints a widget receives.
class Paints : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return QObject::eventFilter(o, e);
    }
};

// A burst of texts, each delivered in a pass of its own with the event loop
// waiting between them (as a socket's frames come): the line changes and
// paints once in the frame, for its first text, and once at the frame's
// end, where the last text shows; an idle loop shows nothing sooner.
TEST(LineLabel, ABurstOfTextsPaintsOncePerFrameAndEndsOnTheLast) {
    game_clock::ScopedManual manual;
    LineLabel label;
    label.set_holding(true);
    label.resize(300, 30);
    label.show();
    Paints paints;
    label.installEventFilter(&paints);
    // Each pass ends waiting: a timer of its own wakes the loop.
    QTimer wake;
    wake.start(1);
    auto settle = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    settle();
    paints.count = 0;
    for (int i = 0; i < 100; ++i) {
        write_line(&label, QStringLiteral("chat %1").arg(i));
        settle();
    }
    EXPECT_EQ(label.text(), QStringLiteral("chat 0"));
    EXPECT_EQ(line_text(&label), QStringLiteral("chat 99"));
    EXPECT_LE(paints.count, 1);
    advance_clock(kLineFrameSeconds);
    settle();
    EXPECT_EQ(label.text(), QStringLiteral("chat 99"));
    EXPECT_LE(paints.count, 2);
    EXPECT_GE(paints.count, 1);  // the count sees the paints
    advance_clock(1.0);
    settle();
    EXPECT_EQ(label.text(), QStringLiteral("chat 99"));
    EXPECT_LE(paints.count, 2);

    // Written on the label after the waiting text: the label's stays.
    write_line(&label, QStringLiteral("4"));
    write_line(&label, QStringLiteral("5"));
    label.setText(QStringLiteral("X"));
    settle();
    advance_clock(1.0);
    EXPECT_EQ(label.text(), QStringLiteral("X"));
    wake.stop();
}

}  // namespace
