#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "widget_kit/recycled_list.h"

using widget_kit::RecycledList;

namespace {

// A list of `rows` labels 20 px high, 5 apart, in a 200 x 100 viewport: rows
// of odd index are of kind 1; `own` maps indexes to widgets of their own.
struct ListFixture : ::testing::Test {
    std::unique_ptr<RecycledList> list = std::make_unique<RecycledList>();
    std::map<int, QPointer<QWidget>> own;
    std::map<int, int> made_by_kind;
    int binds = 0;

    void SetUp() override {
        list->setFrameShape(QFrame::NoFrame);
        list->set_row_height(20);
        list->set_spacing(5);
        list->set_source({.kind_of = [](int index) { return index % 2; },
                          .make =
                              [this](int kind, QWidget* parent) -> QWidget* {
                                  ++made_by_kind[kind];
                                  auto* label = new QLabel(parent);
                                  label->setProperty("kind", kind);
                                  return label;
                              },
                          .bind =
                              [this](QWidget* widget, int index) {
                                  ++binds;
                                  static_cast<QLabel*>(widget)->setText(QString::number(index));
                              },
                          .own_widget = [this](int index) -> QWidget* {
                              const auto it = own.find(index);
                              return it == own.end() ? nullptr : it->second.data();
                          }});
        list->resize(200, 100);
        list->show();
    }

    // The rows on screen as "index:text" ("own" for an own widget).
    std::vector<std::string> on_screen() const {
        std::vector<std::string> out;
        for (const auto& s : list->shown()) {
            const auto* label = qobject_cast<QLabel*>(s.widget);
            const bool is_own = own.count(s.index) && own.at(s.index) == s.widget;
            out.push_back(std::to_string(s.index) + ":" + (is_own ? "own" : label->text().toStdString()));
            EXPECT_EQ(s.widget->y(), s.index * 25 - list->verticalScrollBar()->value());
            EXPECT_EQ(s.widget->height(), 20);
            EXPECT_TRUE(s.widget->isVisible());
            if (!is_own) {
                EXPECT_EQ(s.widget->property("kind").toInt(), s.index % 2);
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(ListFixture, OnlyTheRowsOnScreenGetWidgetsAndScrollingBindsThemAnew) {
    list->set_count(1000);
    EXPECT_EQ(list->content_height(), 1000 * 25 - 5);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 1000 * 25 - 5 - 100);
    EXPECT_EQ(on_screen(), (std::vector<std::string>{"0:0", "1:1", "2:2", "3:3"}));
    const std::size_t made = list->made().size();
    EXPECT_EQ(made, 4u);
    // Rows draw their text in the window text colour a row sets, not in the
    // text-field colour of a scroll area.
    EXPECT_EQ(list->made().front()->foregroundRole(), QPalette::WindowText);

    // Half a row down: a fifth row shows partly.
    list->verticalScrollBar()->setValue(10);
    EXPECT_EQ(on_screen(), (std::vector<std::string>{"0:0", "1:1", "2:2", "3:3", "4:4"}));
    // A page down and to the end: the same widgets, bound to other rows.
    list->verticalScrollBar()->setValue(500);
    EXPECT_EQ(on_screen(), (std::vector<std::string>{"20:20", "21:21", "22:22", "23:23"}));
    list->scroll_to(999);
    EXPECT_EQ(on_screen().back(), "999:999");
    EXPECT_LE(list->made().size(), 6u);
    // Spare widgets show nothing.
    int visible = 0;
    for (QWidget* w : list->made()) visible += w->isVisible();
    EXPECT_EQ(visible, int(list->shown().size()));

    // Fewer rows than the screen holds, then none.
    list->set_count(2);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(on_screen(), (std::vector<std::string>{"0:0", "1:1"}));
    list->set_count(0);
    EXPECT_TRUE(list->shown().empty());
    for (QWidget* w : list->made()) EXPECT_FALSE(w->isVisible());
}

TEST_F(ListFixture, OwnWidgetsShowOnlyOnScreenAndAreNeverBound) {
    auto* mine = new QLabel("mine", list->viewport());
    mine->hide();
    own[1] = mine;
    list->set_count(100);
    EXPECT_EQ(on_screen(), (std::vector<std::string>{"0:0", "1:own", "2:2", "3:3"}));
    EXPECT_EQ(mine->text(), "mine");
    list->scroll_to(50);
    EXPECT_FALSE(mine->isVisible());
    list->scroll_to(0);
    EXPECT_TRUE(mine->isVisible());
    // Deleted by its owner while off screen, then the list scrolls on.
    list->scroll_to(50);
    delete mine;
    own.erase(1);
    list->scroll_to(0);
    EXPECT_EQ(on_screen(), (std::vector<std::string>{"0:0", "1:1", "2:2", "3:3"}));
}

TEST_F(ListFixture, ARebindShowsNewDataAndDiscardedWidgetsAreMadeAgain) {
    list->set_count(10);
    const int before = binds;
    list->verticalScrollBar()->setValue(0);  // no change: nothing bound
    EXPECT_EQ(binds, before);
    list->rebind();
    EXPECT_EQ(binds, before + 4);

    std::vector<QPointer<QWidget>> old;
    for (QWidget* w : list->made()) old.emplace_back(w);
    list->discard_made();
    EXPECT_EQ(on_screen(), (std::vector<std::string>{"0:0", "1:1", "2:2", "3:3"}));
    for (const auto& w : old) EXPECT_FALSE(w && w->isVisible());
    EXPECT_EQ(made_by_kind[0] + made_by_kind[1], 8);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& w : old) EXPECT_TRUE(w.isNull());
}
