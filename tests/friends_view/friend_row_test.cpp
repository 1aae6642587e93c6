// FriendRow: cells by kind, the name text, marks, styles and the actions.
#include <gtest/gtest.h>

#include <QTest>

#include "friends_view/friend_row.h"
#include "view_test_support.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/scalable_check_box.h"

namespace {

using friends_view::FriendRow;
using friends_view::FriendRowData;
using friends_view::Json;
using friends_view::Rgba;
using friends_view_test::RecordingController;
using friends_view_test::Window;

struct Placed {
    Window window;
    FriendRow* row;
    explicit Placed(friends_view::RowOptions options = {}) {
        row = new FriendRow(std::move(options), &window.widget);
        row->setGeometry(0, 0, 1000, 60);
        row->show();
        friends_view_test::settle();
    }
};

TEST(FriendRow, AnUnboundRowHasThePropertyDefaults) {
    FriendRow row;
    EXPECT_EQ(row.kind(), "friend");
    EXPECT_EQ(row.user_id(), Json(0));
    EXPECT_EQ(row.request_id(), Json(0));
    EXPECT_TRUE(row.nickname().isEmpty());
    EXPECT_TRUE(row.email().isEmpty());
    EXPECT_FALSE(row.online());
    EXPECT_FALSE(row.in_table());
    EXPECT_EQ(row.font_sp(), 14);
    EXPECT_EQ(row.font_name(), "NotoSansSC-Regular.ttf");
    EXPECT_EQ(row.row_bg_color(), (Rgba{0.18, 0.2, 0.24, 1}));
    EXPECT_EQ(row.bg_color_instr(), (Rgba{0.18, 0.2, 0.24, 1}));
    EXPECT_EQ(row.dot_color(), (Rgba{0.6, 0.6, 0.6, 1}));
    EXPECT_EQ(row.table_color(), (Rgba{0.6, 0.6, 0.6, 1}));
    EXPECT_EQ(row.together_bg_color(), (Rgba{0.45, 0.35, 0.25, 1}));
    EXPECT_EQ(row.lbl_together()->bg_color_value(), (Rgba{0.45, 0.35, 0.25, 1}));
    EXPECT_EQ(widget_kit::hints_of(&row).height.value_or(0), 32);
    EXPECT_FALSE(widget_kit::hints_of(&row).size_hint_y);
    EXPECT_FALSE(row.ckb_together()->active());
    EXPECT_FALSE(row.btn_unfriend()->isHidden());
    EXPECT_FALSE(row.box_together()->isHidden());
    EXPECT_TRUE(row.btn_accept()->isHidden());
}

TEST(FriendRow, EachKindShowsItsSlotsAndLeavesTheOthersEmpty) {
    struct Case {
        const char* kind;
        std::array<bool, 5> shown;  // accept, decline, cancel, unfriend, play together
    };
    const Case cases[] = {{"inbox", {true, true, false, false, false}},
                          {"outbox", {false, false, true, false, false}},
                          {"friend", {false, false, false, true, true}},
                          {"Friend", {false, false, false, false, false}},
                          {"", {false, false, false, false, false}}};
    Placed placed;
    RecordingController controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        placed.row->bind_data({.controller = &controller, .kind = c.kind});
        friends_view_test::settle();
        const std::array<QWidget*, 5> cells = {placed.row->btn_accept(), placed.row->btn_decline(),
                                               placed.row->btn_cancel(), placed.row->btn_unfriend(),
                                               placed.row->box_together()};
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i]->isVisible(), c.shown[i]) << i;
            EXPECT_EQ(cells[i]->isEnabled(), c.shown[i]) << i;
        }
        // Five equal cells in order, whichever are shown.
        const int width = widget_kit::local_box(cells[0]).toRect().width();
        for (std::size_t i = 1; i < cells.size(); ++i) {
            EXPECT_NEAR(widget_kit::local_box(cells[i]).width(), width, 1.5) << i;
            EXPECT_GT(cells[i]->x(), cells[i - 1]->x()) << i;
        }
    }
    // A click on an empty slot reaches nobody.
    QTest::mouseClick(placed.row->btn_accept(), Qt::LeftButton);
    EXPECT_TRUE(controller.calls.empty());
}

TEST(FriendRow, ASlotIsBuiltWhenFirstShownAndKeptAfterwards) {
    FriendRow row;
    EXPECT_EQ(row.built_slots(), 2);  // Unfriend and the play-together box
    row.bind_data({.controller = nullptr, .kind = "outbox"});
    EXPECT_EQ(row.built_slots(), 3);
    row.bind_data({.controller = nullptr, .kind = "friend"});
    EXPECT_EQ(row.built_slots(), 3);
    EXPECT_TRUE(row.btn_cancel()->isHidden());
    FriendRow unknown;
    unknown.set_kind("other");
    unknown.apply_visibility();
    EXPECT_TRUE(unknown.btn_unfriend()->isHidden());
    EXPECT_FALSE(unknown.btn_unfriend()->isEnabled());
}

TEST(FriendRow, TheNameFallsBackAndCarriesTheLevelOnlyWithAnAddress) {
    struct Case {
        const char* language;
        const char* nickname;
        const char* email;
        Json level;
        const char* text;
    };
    const Case cases[] = {
        {"ENG", "Amy", "amy@example.org", 7, "Amy (Level: 7)"},
        {"CHN", "Amy", "amy@example.org", 7, "Amy (等级: 7)"},
        {"ENG", "Amy", "", 7, "Amy"},
        {"CHN", "Amy", "", 7, "Amy"},
        {"ENG", "", "amy@example.org", 3, "amy@example.org (Level: 3)"},
        {"ENG", "", "", 3, "Unknown"},
        {"XYZ", "Bo", "b@example.org", "12", "Bo (Level: 12)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FriendRow row({.language = c.language});
        row.bind_data({.controller = nullptr, .kind = "friend", .nickname = c.nickname, .email = c.email,
                       .current_level = c.level});
        EXPECT_EQ(row.name_label()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(row.name_label()->textFormat(), Qt::PlainText);
    }
}

TEST(FriendRow, MarksFollowOnlineAndAtTableAndATableBlocksPlayingTogether) {
    Placed placed;
    RecordingController controller;
    placed.row->bind_data({.controller = &controller, .kind = "friend", .user_id = 4, .nickname = "Cy",
                           .online = false, .in_table = true});
    friends_view_test::settle();
    EXPECT_EQ(placed.row->table_color(), (Rgba{0, 1, 0, 1}));
    EXPECT_EQ(placed.row->dot_color(), (Rgba{0.6, 0.6, 0.6, 1}));
    EXPECT_FALSE(placed.row->ckb_together()->isEnabled());
    QTest::mouseClick(placed.row->ckb_together(), Qt::LeftButton);
    EXPECT_FALSE(placed.row->ckb_together()->active());
    EXPECT_TRUE(controller.calls.empty());

    placed.row->bind_data({.controller = &controller, .kind = "friend", .user_id = 4, .nickname = "Cy",
                           .online = true, .in_table = false});
    EXPECT_EQ(placed.row->dot_color(), (Rgba{0, 1, 0, 1}));
    EXPECT_EQ(placed.row->table_color(), (Rgba{0.6, 0.6, 0.6, 1}));
    EXPECT_TRUE(placed.row->ckb_together()->isEnabled());
}

TEST(FriendRow, SetStylesTakesWhatIsGivenAndTruncatesTheMarks) {
    FriendRow row;
    EXPECT_EQ(row.name_font_size(), 14);
    EXPECT_EQ(row.mark_font_size(), 16);
    EXPECT_DOUBLE_EQ(row.action_font_size(), 16.8);
    EXPECT_DOUBLE_EQ(row.btn_accept()->font_size(), 16.8);

    row.set_styles({.font_sp = 13});
    EXPECT_EQ(row.name_font_size(), 13);
    EXPECT_EQ(row.mark_font_size(), 15);
    EXPECT_DOUBLE_EQ(row.action_font_size(), 15.6);
    EXPECT_DOUBLE_EQ(row.btn_unfriend()->font_size(), 15.6);
    EXPECT_DOUBLE_EQ(row.lbl_together()->font_size(), 15.6);
    EXPECT_EQ(row.text_color(), (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(row.bg_color_instr(), (Rgba{0.18, 0.2, 0.24, 1}));

    row.set_styles({.row_bg_color = Rgba{0.5, 0, 0, 1}, .dot_offline_color = Rgba{0, 0, 1, 1}});
    EXPECT_EQ(row.bg_color_instr(), (Rgba{0.5, 0, 0, 1}));
    EXPECT_EQ(row.dot_color(), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(row.name_font_size(), 13);
    row.set_styles();
    EXPECT_EQ(row.bg_color_instr(), (Rgba{0.5, 0, 0, 1}));
}

TEST(FriendRow, ActionsReachTheControllerOnEveryRelease) {
    Placed placed;
    RecordingController controller;
    placed.row->bind_data({.controller = &controller, .kind = "inbox", .user_id = 3, .request_id = 30});
    placed.row->btn_accept()->click();
    placed.row->btn_accept()->click();
    placed.row->btn_decline()->click();
    placed.row->bind_data({.controller = &controller, .kind = "outbox", .user_id = 3, .request_id = "r-31"});
    placed.row->btn_cancel()->click();
    placed.row->bind_data({.controller = &controller, .kind = "friend", .user_id = 3, .nickname = "Di"});
    friends_view_test::settle();
    placed.row->btn_unfriend()->click();
    QTest::mouseClick(placed.row->ckb_together(), Qt::LeftButton);
    QTest::mouseClick(placed.row->ckb_together(), Qt::LeftButton);

    ASSERT_EQ(controller.calls.size(), 7u);
    const char* ops[] = {"accept", "accept", "decline", "cancel", "unfriend", "together", "together"};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(controller.calls[i].op, ops[i]);
    EXPECT_EQ(controller.calls[0].a, Json(30));
    EXPECT_EQ(controller.calls[3].a, Json("r-31"));
    EXPECT_EQ(controller.calls[4].a, Json(3));
    EXPECT_EQ(controller.calls[5].a, Json::array({true, 3}));
    EXPECT_EQ(controller.calls[5].b, "Di");
    EXPECT_EQ(controller.calls[6].a, Json::array({false, 3}));

    controller.calls.clear();
    placed.row->set_together_ticked(true);
    EXPECT_TRUE(placed.row->ckb_together()->active());
    EXPECT_TRUE(controller.calls.empty());
}

TEST(FriendRow, WithoutAControllerActionsDoNothing) {
    Placed placed;
    placed.row->bind_data({.controller = nullptr, .kind = "inbox", .request_id = 1});
    placed.row->btn_accept()->click();
    placed.row->bind_data({.controller = nullptr, .kind = "friend"});
    friends_view_test::settle();
    QTest::mouseClick(placed.row->ckb_together(), Qt::LeftButton);
    EXPECT_TRUE(placed.row->ckb_together()->active());
}

TEST(FriendRow, CaptionsInBothLanguages) {
    struct Case {
        const char* language;
        std::array<const char*, 5> texts;
    };
    const Case cases[] = {{"CHN", {"接受", "拒绝", "取消", "解除", "一起玩"}},
                          {"ENG", {"Accept", "Decline", "Cancel", "Unfriend", "Play ..."}},
                          {"chn", {"Accept", "Decline", "Cancel", "Unfriend", "Play ..."}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        FriendRow row({.language = c.language});
        EXPECT_EQ(row.btn_accept()->text(), QString::fromUtf8(c.texts[0]));
        EXPECT_EQ(row.btn_decline()->text(), QString::fromUtf8(c.texts[1]));
        EXPECT_EQ(row.btn_cancel()->text(), QString::fromUtf8(c.texts[2]));
        EXPECT_EQ(row.btn_unfriend()->text(), QString::fromUtf8(c.texts[3]));
        EXPECT_EQ(row.lbl_together()->full_text(), QString::fromUtf8(c.texts[4]));
        EXPECT_EQ(row.dot()->text(), QString::fromUtf8("●"));
        EXPECT_EQ(row.table()->text(), QString::fromUtf8("■"));
    }
}

}  // namespace
