// TableRow: texts and defaults of bind_data, titles, styles and the two buttons.
#include <gtest/gtest.h>

#include "friends_view/table_row.h"
#include "view_test_support.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"

namespace {

using friends_view::Json;
using friends_view::Rgba;
using friends_view::TableRow;
using friends_view::TableRowData;
using friends_view_test::RecordingController;

TEST(TableRow, AnUnboundRowHasHostOneAndLevelOne) {
    TableRow row;
    // A row that was never bound already answers with usable values, so its getters can be read
    // before bind_data has run.
    EXPECT_EQ(row.host_id(), Json(1));
    EXPECT_EQ(row.host_title_level(), Json(1));
    EXPECT_EQ(row.table_id(), Json(""));
    EXPECT_TRUE(row.table_status().isEmpty());
    EXPECT_EQ(row.font_sp(), 14);
    EXPECT_EQ(row.bg_color_instr(), (Rgba{0.18, 0.2, 0.24, 1}));
    // value_or(0) turns an absent height hint into an ordinary mismatch with 32.
    EXPECT_EQ(widget_kit::hints_of(&row).height.value_or(0), 32);
    // Both title lists need the same 13 entries, because one level indexes whichever list the
    // language picks.
    EXPECT_EQ(TableRow::player_level_titles_en.size(), 13u);
    EXPECT_EQ(TableRow::player_level_titles_ch.size(), 13u);
}

TEST(TableRow, BindDataWritesTheThreeTexts) {
    struct Case {
        const char* language;
        // Fields a case leaves out keep the defaults of TableRowData, so the short cases also test
        // those defaults.
        TableRowData data;
        const char* host;
        const char* title;
        const char* status;
    };
    // The status matches only the exact lower-case "started"; "Started" falls back to waiting. An
    // empty or absent nickname becomes "Player " with its own trailing space, hence two spaces in
    // the expected text. A level of 2.0 counts as 2, while null and the string "5" give the first
    // title. Only "CHN" selects Chinese here, so "fr" gets English.
    const Case cases[] = {
        {"ENG", {.table_status = "started", .host_nickname = "Amy", .host_title_level = 13}, "Table host: Amy ",
         "Host title: Grand Master ", "Table status: Started"},
        {"CHN", {.table_status = "started", .host_nickname = "Amy", .host_title_level = 13}, "牌桌管理员：Amy ",
         "管理员称号：登峰造极 ", "牌桌状态：已开局"},
        {"ENG", {.table_status = "Started", .host_nickname = "", .host_title_level = 0}, "Table host: Player  ",
         "Host title: Novice ", "Table status: Waiting"},
        {"CHN", {.table_status = "", .host_title_level = nullptr}, "牌桌管理员：Player  ", "管理员称号：新手上路 ",
         "牌桌状态：等待中"},
        {"ENG", {.table_status = "waiting", .host_nickname = "Bo", .host_title_level = 7}, "Table host: Bo ",
         "Host title: Master I ", "Table status: Waiting"},
        {"CHN", {.host_title_level = 7}, "牌桌管理员：Player  ", "管理员称号：炉火纯青 I ", "牌桌状态：等待中"},
        {"ENG", {.host_title_level = 2.0}, "Table host: Player  ", "Host title: Beginner ", "Table status: Waiting"},
        // Out of range and not a number: the first or the last title.
        {"ENG", {.host_title_level = -3}, "Table host: Player  ", "Host title: Novice ", "Table status: Waiting"},
        {"ENG", {.host_title_level = 99}, "Table host: Player  ", "Host title: Grand Master ",
         "Table status: Waiting"},
        {"CHN", {.host_title_level = 14}, "牌桌管理员：Player  ", "管理员称号：登峰造极 ", "牌桌状态：等待中"},
        {"ENG", {.host_title_level = "5"}, "Table host: Player  ", "Host title: Novice ", "Table status: Waiting"},
        {"fr", {.host_nickname = "<b>x</b>", .host_title_level = 5}, "Table host: <b>x</b> ", "Host title: Advanced ",
         "Table status: Waiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The language is fixed when the row is built, and a new row per case keeps texts of the
        // previous case from hiding a missing update.
        TableRow row({.language = c.language});
        row.bind_data(c.data);
        EXPECT_EQ(row.name_label()->text(), QString::fromUtf8(c.host));
        EXPECT_EQ(row.title_label()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(row.status_label()->text(), QString::fromUtf8(c.status));
        // Plain text keeps a nickname such as "<b>x</b>" as typed instead of rendering it as
        // markup.
        EXPECT_EQ(row.name_label()->textFormat(), Qt::PlainText);
    }
}

TEST(TableRow, EveryLevelHasItsTitle) {
    for (int level = 1; level <= 13; ++level) {
        // Levels count from 1 and the lists from 0, so level 13 reads entry 12.
        const auto i = static_cast<std::size_t>(level - 1);
        EXPECT_EQ(TableRow::title_for(level, false), QString::fromUtf8(TableRow::player_level_titles_en[i]));
        EXPECT_EQ(TableRow::title_for(level, true), QString::fromUtf8(TableRow::player_level_titles_ch[i]));
    }
    // The loop compares title_for with the lists themselves and would accept entries in the wrong
    // order; these literals pin two positions, level 12 at entry 11 and level 9 at entry 8.
    EXPECT_EQ(TableRow::title_for(12, false), "Master VI");
    EXPECT_EQ(TableRow::title_for(9, true), QString::fromUtf8("炉火纯青 III"));
}

TEST(TableRow, ButtonsHandTheBoundValuesToTheController) {
    friends_view_test::Window window;
    // The window's widget is the parent and deletes the row, so the test doesn't.
    auto* row = new TableRow({}, &window.widget);
    RecordingController controller;
    row->btn_join_table()->click();  // not bound yet: no controller
    // A host_id of 0 is not handed on as it is: the controller receives 1 for it, as calls[1]
    // shows.
    row->bind_data({.controller = &controller, .table_id = "t-9", .host_id = 0, .host_email = "h@example.org"});
    row->btn_join_table()->click();
    row->btn_add_friend()->click();
    row->btn_add_friend()->click();
    // The second binding names no host_email, and calls[4] then carries "" and not the earlier
    // address: binding replaces the old values instead of merging with them.
    row->bind_data({.controller = &controller, .table_id = "", .host_id = 12});
    row->btn_join_table()->click();
    row->btn_add_friend()->click();

    // Five calls are one join and two friend requests from the first binding, then one of each
    // from the second; the click before binding leaves no entry. The assertion must stop the test
    // here, since the lines below index the vector.
    ASSERT_EQ(controller.calls.size(), 5u);
    EXPECT_EQ(controller.calls[0].op, "join_table");
    EXPECT_EQ(controller.calls[0].a, Json("t-9"));
    EXPECT_EQ(controller.calls[1].op, "on_send");
    EXPECT_EQ(controller.calls[1].a, Json(1));
    EXPECT_EQ(controller.calls[1].b, Json("h@example.org"));
    EXPECT_EQ(controller.calls[2].op, "on_send");
    // An empty table id is still passed as a value; an absent one would have been recorded as
    // null.
    EXPECT_EQ(controller.calls[3].a, Json(""));
    EXPECT_EQ(controller.calls[4].a, Json(12));
    EXPECT_EQ(controller.calls[4].b, Json(""));
}

TEST(TableRow, SetStylesTakesWhatIsGiven) {
    TableRow row;
    EXPECT_EQ(row.label_font_size(), 14);
    // The button font is 1.2 times the label font: 14 gives 16.8 and 18 gives 21.6.
    EXPECT_DOUBLE_EQ(row.button_font_size(), 16.8);
    row.set_styles({.font_sp = 18});
    EXPECT_EQ(row.label_font_size(), 18);
    EXPECT_DOUBLE_EQ(row.button_font_size(), 21.6);
    EXPECT_DOUBLE_EQ(row.btn_join_table()->font_size(), 21.6);
    EXPECT_EQ(row.text_color(), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(row.bg_color_instr(), (Rgba{0.18, 0.2, 0.24, 1}));
    // No font_sp is given this time, so the 18 set before must survive.
    row.set_styles({.text_color = Rgba{1, 0, 0, 1}, .row_bg_color = Rgba{0, 0, 0, 1}});
    EXPECT_EQ(row.bg_color_instr(), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(row.name_label()->color(), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(row.label_font_size(), 18);
}

TEST(TableRow, CaptionsInBothLanguages) {
    TableRow chinese({.language = "CHN"});
    EXPECT_EQ(chinese.btn_join_table()->text(), QString::fromUtf8("加入牌桌"));
    EXPECT_EQ(chinese.btn_add_friend()->text(), QString::fromUtf8("添加好友"));
    // "ZH" is not the code for Chinese here and falls back to English.
    TableRow english({.language = "ZH"});
    EXPECT_EQ(english.btn_join_table()->text(), "Join Table");
    EXPECT_EQ(english.btn_add_friend()->text(), "Add Friend");
}

}  // namespace
