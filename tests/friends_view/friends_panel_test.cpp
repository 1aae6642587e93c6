// FriendsPanel: the frame, its texts and theme, and the row heights.
#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "friends_view/friends_panel.h"
#include "tests/support/fake_friends_service.h"
#include "view_test_support.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"

namespace {

using friends_view::FriendRow;
using friends_view::FriendsPanel;
using friends_view::Json;
using friends_view::Rgba;
using friends_view::TableRow;
using tessaro_test::FakeFriendsService;

struct PanelFixture : ::testing::Test {
    std::shared_ptr<FakeFriendsService> service = std::make_shared<FakeFriendsService>();
    friends_view_test::Window window{QSize(1200, 800)};

    FriendsPanel* make(const std::string& language = "ENG", friends_view::FriendsPanelOptions options = {}) {
        auto* panel = new FriendsPanel(service, language, "Me", options, &window.widget);
        panel->setGeometry(0, 0, 1000, 525);
        panel->show();
        // The first refresh, 0.1 s after construction.
        EXPECT_TRUE(friends_view_test::wait_until([&] { return service->call_count() >= 3 && !panel->refreshing(); }));
        friends_view_test::settle();
        return panel;
    }
};

TEST_F(PanelFixture, CaptionsAndTheAddressHintInBothLanguages) {
    struct Case {
        const char* language;
        std::array<const char*, 7> texts;  // hint, then the six buttons
    };
    const Case cases[] = {
        {"CHN", {"电子邮件", "添加好友", "介绍游戏", "刷新列表", "创建牌桌", "选择牌桌", "关闭"}},
        {"ENG", {"Email", "Add Friend", "Refer Game", "Refresh List", "Create Table", "Select Table", "Close"}},
        {"", {"Email", "Add Friend", "Refer Game", "Refresh List", "Create Table", "Select Table", "Close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        FriendsPanel* panel = make(c.language);
        EXPECT_EQ(panel->email_input()->placeholderText(), QString::fromUtf8(c.texts[0]));
        const widget_kit::RoundedButtonImg* buttons[] = {panel->btn_send(),         panel->btn_refer(),
                                                         panel->btn_refresh(),      panel->btn_create_table(),
                                                         panel->btn_select_table(), panel->btn_close()};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(buttons[i]->text(), QString::fromUtf8(c.texts[i + 1]));
        EXPECT_TRUE(panel->btn_create_table()->isEnabled());
        EXPECT_TRUE(panel->btn_select_table()->isEnabled());
        delete panel;
        service->clear_calls();
    }
}

TEST_F(PanelFixture, DefaultsDrawTheBackgroundsAndShareTheHeight) {
    FriendsPanel* panel = make();
    EXPECT_EQ(panel->bg_color_instr(), (Rgba{0.1, 0.1, 0.12, 1}));
    EXPECT_EQ(panel->list_bg_color_instr(), (Rgba{0.1, 0.11, 0.13, 1}));
    EXPECT_EQ(panel->together_list(), Json::object());
    EXPECT_TRUE(panel->friend_list().empty());
    EXPECT_EQ(panel->table_available_list(), Json::object());
    // 525 high: padding 5 + 5 and three gaps of 5 leave 500 for the shares 0.1, 0.08, 0.7, 0.1.
    EXPECT_EQ(panel->top_bar()->height(), 50);
    EXPECT_EQ(panel->info_label()->height(), 40);
    EXPECT_EQ(panel->list_container()->height(), 350);
    EXPECT_EQ(panel->bottom_bar()->height(), 50);
    EXPECT_EQ(panel->bottom_bar()->width(), 495);  // half the inner width, centred
    EXPECT_NEAR(panel->bottom_bar()->x(), 5 + (990 - 495) / 2.0, 1.0);
    EXPECT_EQ(panel->bg_rect(), panel->geometry());
    EXPECT_EQ(panel->list_bg_rect(), panel->list_container()->geometry());
}

TEST_F(PanelFixture, ConstructionValuesAreUsedWhenTheWidgetsAreBuilt) {
    FriendsPanel* panel = make("ENG", {.look = {.bg_color = Rgba{0.06, 0.07, 0.09, 1},
                                                .list_bg_color = Rgba{0.2, 0.2, 0.2, 1},
                                                .font_name = "Other.ttf"},
                                       .top_bar_ratio = 0.06,
                                       .info_bar_ratio = 0.06,
                                       .list_ratio = 0.85});
    EXPECT_EQ(panel->bg_color_instr(), (Rgba{0.06, 0.07, 0.09, 1}));
    EXPECT_EQ(panel->list_bg_color_instr(), (Rgba{0.2, 0.2, 0.2, 1}));
    EXPECT_EQ(panel->font_name(), "Other.ttf");
    EXPECT_EQ(widget_kit::hints_of(panel->top_bar()).size_hint_y, 0.06);
    EXPECT_EQ(widget_kit::hints_of(panel->info_label()).size_hint_y, 0.06);
    EXPECT_EQ(widget_kit::hints_of(panel->list_container()).size_hint_y, 0.85);
    // 0.06 + 0.06 + 0.85 + 0.1 = 1.07: the shares are normalised, the bottom bar stays inside.
    EXPECT_LE(panel->bottom_bar()->geometry().bottom(), panel->height() - 5);
    EXPECT_NEAR(panel->list_container()->height(), 500 * 0.85 / 1.07, 1.0);
}

TEST_F(PanelFixture, ThemeChangesShowAtTheNextApplyButTheBackgroundAtOnce) {
    FriendsPanel* panel = make();
    panel->set_bg_color({0.3, 0, 0, 1});
    EXPECT_EQ(panel->bg_color_instr(), (Rgba{0.3, 0, 0, 1}));

    panel->set_list_bg_color({0, 0.3, 0, 1});
    panel->set_text_color({1, 1, 0, 1});
    panel->set_font_sp(18);
    panel->set_top_bar_ratio(0.2);
    panel->set_bottom_bar_ratio(0.3);
    EXPECT_EQ(panel->list_bg_color_instr(), (Rgba{0.1, 0.11, 0.13, 1}));
    EXPECT_EQ(panel->info_font_size(), 14);
    EXPECT_DOUBLE_EQ(panel->email_font_size(), 12.6);
    EXPECT_DOUBLE_EQ(panel->button_font_size(), 16.8);
    EXPECT_DOUBLE_EQ(panel->btn_close()->font_size(), 16.8);

    panel->apply_theme();
    EXPECT_EQ(panel->list_bg_color_instr(), (Rgba{0, 0.3, 0, 1}));
    EXPECT_EQ(panel->info_label()->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    EXPECT_EQ(panel->info_font_size(), 18);
    EXPECT_DOUBLE_EQ(panel->email_font_size(), 16.2);
    EXPECT_DOUBLE_EQ(panel->button_font_size(), 21.6);
    for (auto* button : {panel->btn_send(), panel->btn_refer(), panel->btn_refresh(), panel->btn_create_table(),
                         panel->btn_select_table(), panel->btn_close()})
        EXPECT_DOUBLE_EQ(button->font_size(), 21.6);
    EXPECT_EQ(widget_kit::hints_of(panel->top_bar()).size_hint_y, 0.2);
    EXPECT_EQ(widget_kit::hints_of(panel->bottom_bar()).size_hint_y, 0.1);
}

TEST_F(PanelFixture, ALaterFontNameReachesOnlyRowsBuiltLater) {
    service->set_friends(FakeFriendsService::friends_ok({Json::parse(R"({"id": 1})")}));
    FriendsPanel* panel = make();
    const QFont email_font = panel->email_input()->font();
    panel->set_font_name("Later.ttf");
    EXPECT_EQ(dynamic_cast<FriendRow*>(panel->rows().at(0))->font_name(), "NotoSansSC-Regular.ttf");
    panel->refresh_all();
    ASSERT_TRUE(friends_view_test::wait_until([&] { return service->call_count() >= 6 && !panel->refreshing(); }));
    EXPECT_EQ(dynamic_cast<FriendRow*>(panel->rows().at(0))->font_name(), "Later.ttf");
    EXPECT_EQ(panel->email_input()->font(), email_font);
}

TEST_F(PanelFixture, ApplyThemeStylesEveryRowByItsKind) {
    service->set_friends(FakeFriendsService::friends_ok({Json::parse(R"({"id": 1, "online": true})")}));
    FriendsPanel* panel = make();
    auto* table_row = new TableRow({}, panel->grid());
    panel->add_row(table_row);
    panel->set_font_sp(18);
    panel->set_text_color({1, 0, 0, 1});
    panel->set_row_bg_color({0, 0, 0.5, 1});
    panel->set_dot_online_color({0, 0, 1, 1});
    panel->set_table_offline_color({0.2, 0.2, 0.2, 1});
    panel->apply_theme();
    const auto rows = panel->rows();
    ASSERT_EQ(rows.size(), 2u);
    auto* friend_row = dynamic_cast<FriendRow*>(rows[0]);
    ASSERT_NE(friend_row, nullptr);
    EXPECT_EQ(friend_row->font_sp(), 18);
    EXPECT_EQ(friend_row->text_color(), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(friend_row->bg_color_instr(), (Rgba{0, 0, 0.5, 1}));
    EXPECT_EQ(friend_row->dot_color(), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(friend_row->table_color(), (Rgba{0.2, 0.2, 0.2, 1}));
    EXPECT_EQ(table_row->font_sp(), 18);
    EXPECT_EQ(table_row->bg_color_instr(), (Rgba{0, 0, 0.5, 1}));
    EXPECT_DOUBLE_EQ(table_row->button_font_size(), 21.6);
}

TEST_F(PanelFixture, RowsAreOnePointTwoTimesTheTopBarAndFollowIt) {
    std::vector<Json> friends;
    for (int i = 1; i <= 3; ++i) friends.push_back(Json::object({{"id", i}, {"nickname", "F" + std::to_string(i)}}));
    service->set_friends(FakeFriendsService::friends_ok(friends));
    FriendsPanel* panel = make();
    ASSERT_EQ(panel->top_bar()->height(), 50);
    ASSERT_EQ(panel->rows().size(), 3u);
    for (QWidget* row : panel->rows()) {
        EXPECT_DOUBLE_EQ(widget_kit::hints_of(row).height.value_or(0), 60);
        EXPECT_EQ(row->height(), 60);
    }
    panel->resize(1000, 425);
    friends_view_test::settle();
    ASSERT_EQ(panel->top_bar()->height(), 40);
    for (QWidget* row : panel->rows()) {
        EXPECT_DOUBLE_EQ(widget_kit::hints_of(row).height.value_or(0), 48);
        EXPECT_EQ(row->height(), 48);
    }
    // Rows are stacked 6 apart, from the top of the list.
    EXPECT_EQ(panel->rows()[0]->y(), 0);
    EXPECT_EQ(panel->rows()[1]->y(), 54);
    EXPECT_EQ(panel->rows()[2]->y(), 108);
}

TEST_F(PanelFixture, TheInformationLineIsPlainText) {
    FriendsPanel* panel = make();
    panel->set_info("<b>bold</b>");
    EXPECT_EQ(panel->info_label()->text(), "<b>bold</b>");
    EXPECT_EQ(panel->info_label()->textFormat(), Qt::PlainText);
    panel->set_info();
    EXPECT_TRUE(panel->info_label()->text().isEmpty());
}

TEST_F(PanelFixture, TwoPanelsKeepTheirOwnLists) {
    FriendsPanel* first = make();
    FriendsPanel* second = make();
    first->together_list()["1"] = "Amy";
    EXPECT_EQ(second->together_list(), Json::object());
}

TEST_F(PanelFixture, AListEmptiedFromARowsOwnHandlerDeletesThatRowLater) {
    FriendsPanel* panel = make();
    struct Clearing : friends_view_test::RecordingController {
        FriendsPanel* panel = nullptr;
        void accept(const Json& id) override {
            RecordingController::accept(id);
            panel->clear_grid();
        }
    } controller;
    controller.panel = panel;
    auto* row = new FriendRow({}, panel->grid());
    row->bind_data({.controller = &controller, .kind = "inbox", .request_id = 4});
    panel->add_row(row);
    QPointer<FriendRow> watched(row);
    row->btn_accept()->click();
    EXPECT_TRUE(panel->rows().empty());
    EXPECT_FALSE(watched.isNull());  // still running its handler
    friends_view_test::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    ASSERT_EQ(controller.calls.size(), 1u);
}

TEST(FriendsPanelConstruction, ANullServiceIsRefused) {
    EXPECT_THROW(FriendsPanel(nullptr), std::invalid_argument);
}

}  // namespace
