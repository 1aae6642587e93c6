/*
 * Drives a LeaderBoardPanel inside a small host widget and checks its lists, texts, heights and
 * closing. A panel builds its first tab at once and each other tab when first selected, and a
 * timed callback fills the list a moment later, so tests look at the unfilled state before running
 * any events and then wait with spin_until. Row data is read through row_values, for every row,
 * while rows_of and the list's shown widgets cover only rows that have a widget. The fixture
 * speeds up game time, so waits are short in real time.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "ranking_view/leaderboard_panel.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/panel_host.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/recycled_list.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_button_simple.h"
#include "widget_kit/tabbed_panel.h"

using namespace ranking_view;
using nlohmann::ordered_json;
using Col = LeaderboardRow::Column;

namespace {

// The table widget a panel is added to: a message line and float placement.
class TableHost : public QWidget, public widget_kit::PanelHost {
public:
    // The label and the layout are children of this widget and are deleted with it. A panel
    // reaches the label through message_label when it closes.
    TableHost() : message(new QLabel(this)) {
        new widget_kit::FloatLayout(this);
        resize(1000, 700);
    }
    QLabel* message_label() const override { return message; }
    QLabel* message;
};

// `ms` of real time only bounds a hang.
bool spin_until(const std::function<bool()>& done, int ms = 60000) {
    // The condition is tested before any event is handled, so one that already holds returns at
    // once and leaves the panel untouched. False means that the time ran out, and callers that
    // depend on the condition must check it.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents does not carry out deleteLater requests, so they are sent here; without
        // this a closed panel would never go away and its QPointer would stay set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Callbacks due on the game clock run here, in the test's own loop; the fill of a tab is
        // waited for this way.
        widget_kit::run_due_callbacks();
    }
    return true;
}

// A null user_id leaves the key out altogether, which gives an entry without an id and not one
// whose id is null. The score is text and the level a number.
ordered_json entry(ordered_json rank, std::string player, ordered_json user_id = nullptr,
                   std::string status = "Offline") {
    ordered_json e = {{"rank", rank}, {"player", player}, {"level", 3}, {"score", "1200"}, {"status", status}};
    if (!user_id.is_null()) e["user_id"] = user_id;
    return e;
}

// n entries ranked from `first`, user ids from 100.
ordered_json ranking(int n, int first = 1, const std::string& prefix = "p") {
    ordered_json list = ordered_json::array();
    // Names count from 0 while ranks count from `first`: ranking(6, 57) gives p0 to p5 with ranks
    // 57 to 62.
    for (int i = 0; i < n; ++i) list.push_back(entry(first + i, prefix + std::to_string(i), 100 + i));
    return list;
}

// The prefixes differ by category, so a list filled from the wrong one shows in its player names.
ordered_json three(int all, int monthly, int weekly) {
    return {{"all", ranking(all, 1, "a")}, {"monthly", ranking(monthly, 1, "m")}, {"weekly", ranking(weekly, 1, "w")}};
}

// A column of a tab's list as its rows show it: each row's values drawn by a
// row of the list's kind.
std::vector<QString> column(const LeaderBoardPanel* panel, int tab, Col c) {
    std::vector<QString> out;
    // One row widget, never shown, is given each row's values in turn. Rows that are scrolled out
    // of view, and so have no widget, are covered as well.
    LeaderboardRow scratch;
    for (int i = 0; i < panel->row_count(tab); ++i) {
        const auto v = panel->row_values(tab, i);
        scratch.set_data(v.rank, v.player, v.level, v.score, v.status, v.is_me);
        out.push_back(scratch.cell_text(c));
    }
    return out;
}

// Every row widget on screen shows the row it stands for, in its background.
void expect_widgets_show_their_rows(const LeaderBoardPanel* panel, int tab) {
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    for (const auto& shown : panel->grid_of(tab)->shown()) {
        SCOPED_TRACE(shown.index);
        auto* row = qobject_cast<LeaderboardRow*>(shown.widget);
        ASSERT_NE(row, nullptr);
        const auto v = panel->row_values(tab, shown.index);
        EXPECT_EQ(row->alt(), v.alt);
        EXPECT_EQ(row->is_me(), v.is_me);
        EXPECT_EQ(row->player(), v.player);
        // Compared as numbers, so a rank of 1 and one of 1.0 count as equal; their texts are
        // checked through the Rank column.
        EXPECT_EQ(row->rank().as_double(), v.rank.as_double());
        // The own row's colour goes before the alternate colour, which goes before the plain one.
        EXPECT_EQ(row->bg_color(), v.is_me ? row->me_bg() : v.alt ? row->alt_bg() : row->row_bg());
        EXPECT_TRUE(row->isVisible());
    }
}

class PanelTest : public ::testing::Test {
protected:
    // 0.1 s of game time is 2 ms.
    game_clock::ScopedSpeed fast{50};
    // Declared after the clock speed, so the host and the panels still in it are destroyed while
    // that speed is in force.
    TableHost host;

    // The host owns the panel through its parent. After close_panel the pointer is good only until
    // events run, since the deletion is deferred. Repeated calls without a close leave several
    // panels in the same host.
    LeaderBoardPanel* open(ordered_json data, int num = 10, std::string language = "ENG",
                           std::optional<ordered_json> me = std::nullopt) {
        auto* panel = new LeaderBoardPanel(std::move(data), num, std::move(language), std::move(me));
        // The hints are set before the panel joins the layout, which places it by them: half the
        // host's width, 85% of its height, centred.
        widget_kit::set_hints(panel, {.size_hint_x = 0.5, .size_hint_y = 0.85,
                                      .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
        panel->setParent(&host);
        host.layout()->addWidget(panel);
        host.show();
        return panel;
    }
    // num_shown has no value until the fill has run, so a list filled with 0 rows still counts as
    // filled. A panel without data never gets a value and must be waited for in another way.
    static bool filled(LeaderBoardPanel* p, int tab) { return p->num_shown(tab).has_value(); }
    static void wait_filled(LeaderBoardPanel* p, int tab) {
        // The assertion ends only this helper, so after a time-out the test continues on an
        // unfilled list.
        ASSERT_TRUE(spin_until([&] { return filled(p, tab); }));
    }
};

}  // namespace

// Everything before wait_filled is checked without running events, so the fill cannot have come in
// between.
TEST_F(PanelTest, TheFirstTabIsBuiltAtOnceAndFilledAMomentLater) {
    auto* panel = open(three(25, 2, 0), 10);
    EXPECT_EQ(panel->tab_index(), 0);
    EXPECT_EQ(panel->custom_tabs()->shown_content(), panel->tab_box());
    EXPECT_EQ(panel->info_label()->text(), "");
    EXPECT_TRUE(panel->rows_of(0).empty());
    EXPECT_FALSE(panel->num_shown(0));
    QStringList titles;
    for (auto* b : panel->custom_tabs()->tab_buttons()) titles << b->text();
    EXPECT_EQ(titles, (QStringList{"All time", "Monthly", "Weekly"}));
    QStringList headers;
    for (auto* l : panel->header()->findChildren<QLabel*>()) headers << l->text();
    EXPECT_EQ(headers, (QStringList{"Rank", "Player", "Level", "Score", "Status"}));
    EXPECT_EQ(panel->btn_close()->text(), "Close");

    wait_filled(panel, 0);
    EXPECT_EQ(panel->row_count(0), 10);
    EXPECT_EQ(column(panel, 0, Col::Player).front(), "a0");
    EXPECT_EQ(column(panel, 0, Col::Player).back(), "a9");
    EXPECT_FALSE(panel->rows_of(0).empty());
    expect_widgets_show_their_rows(panel, 0);
    EXPECT_EQ(panel->info_label()->text(), "Showing 10 records");
    EXPECT_EQ(panel->num_shown(0), 10);
    // The second tab was never selected, so it has neither been built nor filled.
    EXPECT_FALSE(panel->num_shown(1));
}

TEST_F(PanelTest, TheListShowsAtMostNumToShowRowsAndCountsThem) {
    // The count is held between 0 and the length of the list: -2 gives no rows and 50 gives the 25
    // that exist.
    const struct {
        int num, rows;
    } cases[] = {{0, 0}, {-2, 0}, {1, 1}, {3, 3}, {20, 20}, {50, 25}};
    for (const auto& c : cases) {
        auto* panel = open(three(25, 0, 0), c.num);
        wait_filled(panel, 0);
        EXPECT_EQ(panel->row_count(0), c.rows) << c.num;
        EXPECT_EQ(panel->info_label()->text(), QString("Showing %1 records").arg(c.rows));
        // Each round closes its panel so that the next one does not open on top of it.
        panel->close_panel();
    }
    // Without a count: ten rows.
    auto* panel = new LeaderBoardPanel(three(25, 0, 0));
    // This panel has no parent, so the test must own it.
    std::unique_ptr<LeaderBoardPanel> owned(panel);
    wait_filled(panel, 0);
    EXPECT_EQ(panel->row_count(0), 10);
    EXPECT_EQ(panel->info_label()->text(), "Showing 10 records");
}

TEST_F(PanelTest, MedalsAroundMeRanksAndAlternateRows) {
    // The first rank is a real number: it keeps its text "1.0" and still earns the gold colour, so
    // medals go by value.
    ordered_json all = ordered_json::array({entry(1.0, "gold"), entry(2, "silver"), entry(3, "bronze"), entry(4, "x")});
    // Ranks 57 to 62 lie far from the medals, so the second tab shows plain numbers, with no
    // mark-up around them.
    auto* panel = open({{"all", all}, {"monthly", ranking(6, 57)}, {"weekly", ordered_json::array()}});
    wait_filled(panel, 0);
    EXPECT_EQ(column(panel, 0, Col::Rank),
              (std::vector<QString>{"[color=FFD700]1.0[/color]", "[color=C0C0C0]2[/color]",
                                    "[color=CD7F32]3[/color]", "4"}));
    panel->custom_tabs()->select_tab(1);
    wait_filled(panel, 1);
    EXPECT_EQ(column(panel, 1, Col::Rank), (std::vector<QString>{"57", "58", "59", "60", "61", "62"}));
    // Alternation follows the position in the list and not the rank: the first row is plain
    // although its rank, 57, is odd.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(panel->row_values(1, i).alt, i % 2 == 1) << i;
    EXPECT_EQ(panel->rows_of(1).size(), 6u);
    expect_widgets_show_their_rows(panel, 1);
    panel->custom_tabs()->select_tab(2);
    wait_filled(panel, 2);
    // An empty category is still filled, with the count 0, unlike a panel with no data at all.
    EXPECT_EQ(panel->row_count(2), 0);
    EXPECT_TRUE(panel->rows_of(2).empty());
    EXPECT_EQ(panel->info_label()->text(), "Showing 0 records");
}

// An id matches by value within its kind: 101 and 101.0 both find the entry with id 101 at index
// 1, the text "101" finds none, and "u-7" finds the textual id at index 3. A null id finds
// nothing, not even the last entry, which has no id.
TEST_F(PanelTest, TheOwnRowIsFoundByKindAndValue) {
    const struct {
        std::optional<ordered_json> me;
        int own_index;  // -1: none
    } cases[] = {
        {ordered_json(101), 1},   {ordered_json(101.0), 1}, {ordered_json("101"), -1},
        {ordered_json("u-7"), 3}, {std::nullopt, -1},       {ordered_json(nullptr), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.me ? c.me->dump() : "absent");
        ordered_json all = ranking(3);                       // ids 100, 101, 102
        all.push_back(entry(4, "text id", "u-7", "Offline"));  // a textual id
        all.push_back({{"rank", 5}, {"player", "no id"}, {"level", 1}, {"score", "1"}});
        auto* panel = open({{"all", all}, {"monthly", ordered_json::array()}, {"weekly", ordered_json::array()}}, 10,
                           "ENG", c.me);
        wait_filled(panel, 0);
        const auto rows = panel->rows_of(0);
        // rows_of gives only rows with a widget, so this also makes sure that all five fit on
        // screen before they are indexed.
        ASSERT_EQ(rows.size(), 5u);
        expect_widgets_show_their_rows(panel, 0);
        for (int i = 0; i < 5; ++i) {
            const bool own = i == c.own_index;
            EXPECT_EQ(rows[std::size_t(i)]->is_me(), own) << i;
            EXPECT_EQ(rows[std::size_t(i)]->cell_text(Col::Player).endsWith(" (Me)"), own);
            if (own) {
                // The entry itself says "Offline"; the own row shows as online whatever its data
                // says.
                EXPECT_EQ(rows[std::size_t(i)]->cell_text(Col::Status), "[color=00FF88]Online[/color]");
                EXPECT_EQ(rows[std::size_t(i)]->bg_color(), rows[std::size_t(i)]->me_bg()) << "alternate or not";
            }
        }
        EXPECT_EQ(rows[4]->cell_text(Col::Status), "[color=AAAAAA]Offline[/color]") << "no status given";
        panel->close_panel();
    }
}

TEST_F(PanelTest, EntriesOutsideTheFormatNeverStopTheFill) {
    // Seven elements give five rows: the bare text and the null are skipped, and the objects stay
    // however incomplete they are.
    ordered_json all = ordered_json::array({
        {{"rank", 1}, {"player", "num score"}, {"level", 2}, {"score", 1500}},
        "not an entry",
        {{"rank", 2}, {"player", "real score"}, {"level", 2.0}, {"score", 12.5}},
        nullptr,
        {{"player", "no rank"}},
        {{"rank", 4}, {"score", 7.0}},
        {{"rank", "5"}, {"player", 42}, {"level", true}, {"score", ordered_json::array()}, {"status", 3}},
    });
    auto* panel = open({{"all", all}, {"monthly", "not a list"}});
    wait_filled(panel, 0);
    // Numbers are shown as written, so 7.0 keeps its decimal; a missing score or an array gives an
    // empty cell.
    EXPECT_EQ(column(panel, 0, Col::Score), (std::vector<QString>{"1500", "12.5", "", "7.0", ""}));
    EXPECT_EQ(column(panel, 0, Col::Player), (std::vector<QString>{"num score", "real score", "no rank", "", "42"}));
    // A missing rank and the textual "5" both become 0, which earns no medal.
    EXPECT_EQ(column(panel, 0, Col::Rank),
              (std::vector<QString>{"[color=FFD700]1[/color]", "[color=C0C0C0]2[/color]", "0", "4", "0"}));
    EXPECT_EQ(column(panel, 0, Col::Level), (std::vector<QString>{"2", "2.0", "0", "0", "0"}));
    // "real score" is third in the data but second among the rows, and it takes the alternate
    // background of the second.
    EXPECT_EQ(panel->row_values(0, 1).alt, true) << "alternation counts the rows shown";
    expect_widgets_show_their_rows(panel, 0);
    EXPECT_EQ(panel->info_label()->text(), "Showing 5 records");
    // A category that is not a list, and one that is missing, count 0.
    for (int tab : {1, 2}) {
        panel->custom_tabs()->select_tab(tab);
        wait_filled(panel, tab);
        EXPECT_EQ(panel->num_shown(tab), 0);
        EXPECT_EQ(panel->info_label()->text(), "Showing 0 records");
    }
}

TEST_F(PanelTest, AnEmptyMappingShowsNoDataInEitherLanguage) {
    for (const char* lang : {"ENG", "CHN"}) {
        // An empty object, a null and an empty array all count as no data.
        for (const ordered_json& data : {ordered_json::object(), ordered_json(nullptr), ordered_json::array()}) {
            auto* panel = open(data, 10, lang);
            // The wait is on the info line, because the count stays unset here and wait_filled
            // would run into its time limit.
            ASSERT_TRUE(spin_until([&] { return !panel->info_label()->text().isEmpty(); }));
            EXPECT_EQ(panel->info_label()->text(), std::string(lang) == "CHN" ? "暂无数据。" : "No data yet.");
            EXPECT_FALSE(panel->num_shown(0)) << "the count stays unset";
            EXPECT_EQ(panel->row_count(0), 0);
            EXPECT_TRUE(panel->rows_of(0).empty());
            panel->close_panel();
        }
    }
}

// A tab's first selection builds it and schedules its fill; later selections only show it and
// write its count again. tab_index, tab_box and grid name the tab built last, which need not be
// the one on display.
TEST_F(PanelTest, EachTabIsBuiltOnceAndClicksOnBuiltTabsOnlyRewriteTheInfoLine) {
    auto* panel = open(three(7, 4, 2));
    wait_filled(panel, 0);
    QWidget* box0 = panel->tab_box();
    auto* tabs = panel->custom_tabs();

    tabs->select_tab(1);
    EXPECT_EQ(panel->tab_index(), 1);
    EXPECT_EQ(tabs->shown_content(), panel->tab_box());
    // The second tab has a box of its own; the first one is kept and shown again below.
    EXPECT_NE(panel->tab_box(), box0);
    EXPECT_TRUE(panel->rows_of(1).empty()) << "filled 0.1 s later";
    QWidget* box1 = panel->tab_box();
    QWidget* grid1 = panel->grid();
    wait_filled(panel, 1);
    EXPECT_EQ(panel->info_label()->text(), "Showing 4 records");

    tabs->select_tab(0);
    EXPECT_EQ(tabs->shown_content(), box0);
    EXPECT_EQ(panel->tab_index(), 1) << "nothing is built";
    EXPECT_EQ(panel->grid(), grid1) << "the names stay on the tab built last";
    EXPECT_EQ(panel->info_label()->text(), "Showing 7 records");
    // Blanking the line first makes the rewrite visible, as the text would otherwise be the same
    // before and after the click.
    panel->set_info("");
    EXPECT_EQ(panel->info_label()->text(), "");
    tabs->select_tab(0);  // the tab on display
    EXPECT_EQ(panel->info_label()->text(), "Showing 7 records");
    tabs->select_tab(1);
    EXPECT_EQ(tabs->shown_content(), box1);
    EXPECT_EQ(panel->info_label()->text(), "Showing 4 records");
    // No fill runs again.
    const auto rows0 = panel->rows_of(0);
    {
        // Well past the fill's delay, on a clock only the test moves.
        game_clock::ScopedManual manual;
        // One second is ten times the fill's delay of 0.1 s, so a fill scheduled by the repeated
        // clicks would have run by now.
        widget_kit::advance_clock(1.0, [] { QCoreApplication::processEvents(); });
    }
    // These are the same widgets in the same order, compared by pointer, and not just rows with
    // equal values.
    EXPECT_EQ(panel->rows_of(0), rows0);
    EXPECT_EQ(tabs->tab_contents()[0], box0);
    EXPECT_EQ(tabs->tab_contents()[1], box1);
}

// No events run between the selections, so three fills are pending at once. Each must remember its
// own tab: one that used the tab built last would fill the weekly list three times and leave the
// others empty.
TEST_F(PanelTest, TwoTabsBuiltWithinAFillsDelayBothFillTheirOwnList) {
    auto* panel = open(three(5, 3, 2));
    auto* tabs = panel->custom_tabs();
    tabs->select_tab(1);
    tabs->select_tab(2);
    tabs->select_tab(1);  // built, not filled: the info line stays as it is
    // Writing a count here would need a fill that has not happened yet.
    EXPECT_EQ(panel->info_label()->text(), "");
    ASSERT_TRUE(spin_until([&] { return filled(panel, 0) && filled(panel, 1) && filled(panel, 2); }));
    EXPECT_EQ(column(panel, 0, Col::Player).front(), "a0");
    EXPECT_EQ(column(panel, 1, Col::Player), (std::vector<QString>{"m0", "m1", "m2"}));
    EXPECT_EQ(column(panel, 2, Col::Player), (std::vector<QString>{"w0", "w1"}));
    EXPECT_EQ(panel->num_shown(0), 5);
    EXPECT_EQ(panel->num_shown(1), 3);
    EXPECT_EQ(panel->num_shown(2), 2);
    // Every filled list took the theme, and shows when its tab is selected.
    for (int tab = 0; tab < 3; ++tab) {
        // The fill of a tab that is not on display must still apply the font size to its rows.
        for (auto* row : panel->rows_of(tab)) EXPECT_EQ(row->font_sp(), panel->font_sp());
        tabs->select_tab(tab);
        EXPECT_TRUE(panel->grid_of(tab)->isVisible()) << tab;
        // Each of the three lists has at least two rows, so there is a first one to look at.
        EXPECT_TRUE(panel->rows_of(tab).front()->isVisible()) << tab;
        expect_widgets_show_their_rows(panel, tab);
    }
}

TEST_F(PanelTest, ChineseTextsAreExact) {
    auto* panel = open(three(1, 0, 0), 10, "CHN");
    QStringList titles;
    for (auto* b : panel->custom_tabs()->tab_buttons()) titles << b->text();
    EXPECT_EQ(titles, (QStringList{"总体排名", "每月排名", "每周排名"}));
    QStringList headers;
    for (auto* l : panel->header()->findChildren<QLabel*>()) headers << l->text();
    EXPECT_EQ(headers, (QStringList{"排名", "玩家", "等级", "积分", "状态"}));
    EXPECT_EQ(panel->btn_close()->text(), "关闭");
    wait_filled(panel, 0);
    EXPECT_EQ(panel->info_label()->text(), "显示 1 条记录");
    // The status words stay English in a Chinese panel.
    EXPECT_EQ(panel->rows_of(0)[0]->cell_text(Col::Status), "[color=AAAAAA]Offline[/color]");
    // Any language but exactly "CHN" is English.
    auto* lower = open(three(1, 0, 0), 10, "chn");
    EXPECT_EQ(lower->btn_close()->text(), "Close");
}

// The closing message is English for exactly "ENG" and Chinese otherwise. That is the reverse of
// the labels, which are Chinese for exactly "CHN" only, so "eng" gives English labels and a
// Chinese closing message.
TEST_F(PanelTest, ClosingWritesTheMessageLineAndLeavesTheTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"ENG", "Panel closed."}, {"CHN", "面板已关闭。"}, {"eng", "面板已关闭。"}};
    for (const auto& [lang, text] : cases) {
        host.message->setText("");
        // QPointer turns null once the panel is deleted, which makes it safe to ask about the
        // panel after the click.
        QPointer<LeaderBoardPanel> panel = open(three(2, 0, 0), 10, lang);
        wait_filled(panel, 0);
        QTest::mouseClick(panel->btn_close(), Qt::LeftButton, {}, panel->btn_close()->rect().center());
        EXPECT_EQ(host.message->text(), text);
        // The panel must have left the host as soon as the click returns; the deletion itself may
        // come later, in spin_until.
        EXPECT_FALSE(panel && panel->parentWidget());
        EXPECT_TRUE(spin_until([&] { return panel.isNull(); }));
    }
    // Without a parent nothing happens.
    LeaderBoardPanel orphan(three(1, 0, 0));
    host.message->setText("kept");
    // The orphan lives on the stack, so closing it must not delete it either.
    orphan.close_panel();
    EXPECT_EQ(host.message->text(), "kept");
    // A parent that is no host loses the panel all the same.
    QWidget plain;
    QPointer<LeaderBoardPanel> panel = new LeaderBoardPanel(three(1, 0, 0), 10, "ENG", std::nullopt, &plain);
    panel->close_panel();
    // Without a host there is no message line to write, but the panel still leaves its parent at
    // once and is deleted later.
    EXPECT_EQ(panel->parentWidget(), nullptr);
    EXPECT_TRUE(spin_until([&] { return panel.isNull(); }));
}

// A fill sets the rows to 0.9 of the info line's height, and a later change of that line sets them
// to its full height. With a line of 40 pixels rows are 36 high; when it grows to 60 they become
// 60, and a new fill makes them 54.
TEST_F(PanelTest, RowsTakeNineTenthsOfTheInfoLineThenItsFullHeightOnAChange) {
    auto* panel = open(three(30, 0, 0), 30);
    wait_filled(panel, 0);
    const int info = panel->info_label()->height();
    // Guards against a label that has not been laid out, for which the comparisons below would say
    // little.
    ASSERT_GT(info, 10);
    for (auto* row : panel->rows_of(0)) EXPECT_DOUBLE_EQ(row->row_height(), 0.9 * info);
    EXPECT_DOUBLE_EQ(*widget_kit::hints_of(panel->custom_tabs()->tab_header_bar()).height, 0.9 * info);
    // Thirty rows overflow the list: it scrolls.
    EXPECT_GT(panel->grid()->content_height(), panel->grid()->viewport()->height());
    EXPECT_GT(panel->grid()->verticalScrollBar()->maximum(), 0);
    // Only rows in view have widgets, so there are fewer of them than the thirty rows counted.
    EXPECT_LT(panel->rows_of(0).size(), 30u);
    host.resize(1000, 1000);
    // The new size reaches the info line only when the layout has run, so the test waits for the
    // change itself.
    ASSERT_TRUE(spin_until([&] { return panel->info_label()->height() != info; }));
    const int grown = panel->info_label()->height();
    for (auto* row : panel->rows_of(0)) EXPECT_DOUBLE_EQ(row->row_height(), grown);
    // A second fill leaves only its own rows, at 0.9 again.
    panel->refresh_all();
    // refresh_all fills at once, without the delay of a newly built tab. The count staying at 30
    // shows that the old rows were replaced and not added to.
    EXPECT_EQ(panel->row_count(0), 30);
    for (auto* row : panel->rows_of(0)) EXPECT_DOUBLE_EQ(row->row_height(), 0.9 * grown);
    // Rows scrolled into view, made or bound anew, take the same height.
    panel->grid()->verticalScrollBar()->setValue(panel->grid()->verticalScrollBar()->maximum());
    ASSERT_FALSE(panel->rows_of(0).empty());
    // The last of thirty rows is in view, so the heights below belong to rows that were not on
    // screen at the fill.
    EXPECT_EQ(panel->grid()->shown().back().index, 29);
    for (auto* row : panel->rows_of(0)) EXPECT_DOUBLE_EQ(row->row_height(), 0.9 * grown);
}

TEST_F(PanelTest, HostileNamesShowLiterallyAndRowsKeepTheirHeight) {
    // Far wider than any cell, so it would raise the row if the text were allowed to wrap.
    const QString long_name(10000, QLatin1Char('x'));
    ordered_json all = ordered_json::array();
    for (const QString& name : {QString("<b>x</b>"), QString("[b]x[/b]"), QString("&amp;"), long_name})
        all.push_back(entry(int(all.size()) + 1, name.toStdString()));
    all.push_back(entry(9, "plain"));
    auto* panel = open({{"all", all}, {"monthly", ordered_json::array()}, {"weekly", ordered_json::array()}});
    wait_filled(panel, 0);
    // Until the rows are laid out.
    spin_until([&] {
        const auto rows = panel->rows_of(0);
        // Widget heights are whole pixels while row_height is a fraction, so a difference of up to
        // one pixel is accepted. The result of the wait is not used, because the checks below
        // report any row that is off.
        return rows.size() == 5u && std::all_of(rows.begin(), rows.end(), [](LeaderboardRow* r) {
                   return std::abs(r->height() - r->row_height()) <= 1.0;
               });
    });
    const auto rows = panel->rows_of(0);
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<QString> names{"<b>x</b>", "[b]x[/b]", "&amp;", long_name, "plain"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QLabel* cell = rows[i]->cell_label(Col::Player);
        // QLabel guesses the format by default and would draw the first name in bold; plain text
        // shows the tags as characters.
        EXPECT_EQ(cell->textFormat(), Qt::PlainText);
        EXPECT_EQ(cell->text(), names[i]);
        // The last row has an ordinary name and serves as the measure for the others.
        EXPECT_EQ(rows[i]->row_height(), rows.back()->row_height()) << i;
        EXPECT_NEAR(rows[i]->height(), rows[i]->row_height(), 1.0) << i;
        EXPECT_LE(cell->height(), rows[i]->height());
    }
}

// The size of the data must not decide the number of rows. Ids equal positions here, so the own id
// 5 marks the row at index 5, within the twenty shown.
TEST_F(PanelTest, AHundredThousandEntriesFillTwentyRows) {
    ordered_json all = ordered_json::array();
    for (int i = 0; i < 100000; ++i)
        all.push_back({{"rank", i + 1}, {"player", "p"}, {"level", 1}, {"score", "1"}, {"user_id", i}});
    auto* panel = open({{"all", std::move(all)}, {"monthly", ordered_json::array()}, {"weekly", ordered_json::array()}},
                       20, "ENG", ordered_json(5));
    wait_filled(panel, 0);
    EXPECT_EQ(panel->row_count(0), 20);
    EXPECT_TRUE(panel->row_values(0, 5).is_me);
    EXPECT_EQ(panel->info_label()->text(), "Showing 20 records");
}

// A list of service size makes widgets for the rows on screen only, and the
// same widgets show other rows as it scrolls.
TEST_F(PanelTest, AListOfAHundredThousandRowsMakesWidgetsForTheScreenOnly) {
    constexpr int kRows = 100000;
    ordered_json all = ordered_json::array();
    for (int i = 0; i < kRows; ++i)
        all.push_back({{"rank", i + 1}, {"player", "p" + std::to_string(i)}, {"level", 1}, {"score", "1"},
                       {"user_id", i}});
    // The own id is 99998, the last row but one, which comes into view only at the end of the
    // list.
    auto* panel = open({{"all", std::move(all)}, {"monthly", ordered_json::array()}, {"weekly", ordered_json::array()}},
                       kRows, "ENG", ordered_json(kRows - 2));
    wait_filled(panel, 0);
    EXPECT_EQ(panel->row_count(0), kRows);
    EXPECT_EQ(panel->info_label()->text(), "Showing 100000 records");
    widget_kit::RecycledList* list = panel->grid();
    const std::size_t on_screen = list->shown().size();
    ASSERT_GT(on_screen, 3u);
    // made() counts the widgets created so far, so the limit holds for the whole fill and not only
    // for what is visible now.
    EXPECT_LE(list->made().size(), on_screen + 1);
    expect_widgets_show_their_rows(panel, 0);

    QScrollBar* bar = list->verticalScrollBar();
    // One row down: every widget shows another row, alternation included.
    bar->setValue(list->row_height() + list->spacing());
    EXPECT_EQ(list->shown().front().index, 1);
    expect_widgets_show_their_rows(panel, 0);
    // The end: the last rows, the own row among them, with no more widgets.
    bar->setValue(bar->maximum());
    // This jump passes almost the whole list at once, so the widgets on screen must be bound to
    // rows far from those they showed before.
    EXPECT_EQ(list->shown().back().index, kRows - 1);
    expect_widgets_show_their_rows(panel, 0);
    EXPECT_TRUE(panel->row_values(0, kRows - 2).is_me);
    EXPECT_EQ(qobject_cast<LeaderboardRow*>(list->widget_of(kRows - 2))->player(), "p99998 (Me)");
    // The end of the list need not line up with the edge of a row, so one widget more is allowed
    // than after the fill.
    EXPECT_LE(list->made().size(), on_screen + 2);
    // A refill starts from the top again.
    panel->refresh_all();
    // The same list widget is used after the refill, scrolled back to its first row.
    EXPECT_EQ(list->shown().front().index, 0);
    expect_widgets_show_their_rows(panel, 0);
}
