// The panel's friend actions, the play-together choice, the friend request by
// address, table creation, joining, closing and the tables view, on the
// scripted friends service and a recording host.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "friends_view/friends_panel.h"
#include "services/api_link/api_link.h"
#include "tests/support/fake_friends_service.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"
#include "view_test_support.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/scalable_check_box.h"

namespace panel_actions_test {

using friends_backend::ActionResult;
using friends_view::FriendRow;
using friends_view::FriendsPanel;
using friends_view::Json;
using friends_view::TableRow;
using friends_view_test::RecordingHost;
using friends_view_test::wait_until;
using tessaro_test::FakeFriendsService;

std::vector<Json> parsed(const char* text) {
    std::vector<Json> out;
    for (const Json& r : Json::parse(text)) out.push_back(r);
    return out;
}

struct ActionsFixture : ::testing::Test {
    std::shared_ptr<FakeFriendsService> service = std::make_shared<FakeFriendsService>();
    friends_view_test::Window window{QSize(1200, 800)};
    RecordingHost* host = new RecordingHost(&window.widget);
    QPointer<FriendsPanel> panel;
    tessaro_test::LogCapture log;

    ActionsFixture() {
        host->setGeometry(0, 0, 1200, 800);
        host->show();
        service->set_friends(FakeFriendsService::friends_ok(
            parsed(R"([{"id": 4, "nickname": "Di", "email": "di@example.org"},
                       {"id": 5, "nickname": "Bob", "email": "bob@example.org"}])"),
            Json::parse(R"({"t1": {"table_status": "started", "host_id": 4, "host_nickname": "Di",
                                   "host_email": "di@example.org", "host_title_level": 3},
                            "t2": {"host_id": 9, "host_email": " cy@example.org "}})")));
        service->set_inbox(FakeFriendsService::requests_ok(parsed(R"([{"id": 30, "from_user": {"id": 7, "nickname": "Eve"}}])")));
        service->set_outbox(FakeFriendsService::requests_ok(parsed(R"([{"id": 32, "to_user": {"id": 8, "nickname": "Fay"}}])")));
    }

    // A panel on `parent` (the host unless given) after its first refresh.
    FriendsPanel& open(const std::string& language = "ENG", QWidget* parent = nullptr, const QString& nickname = "Me") {
        friends_view::FriendsPanelOptions options;
        options.site_base_url = "https://tessaro.example";
        service->clear_calls();
        panel = new FriendsPanel(service, language, nickname, options, parent ? parent : host);
        panel->setGeometry(100, 40, 1000, 700);
        panel->show();
        EXPECT_TRUE(wait_until([&] { return service->call_count() >= 3 && !panel->refreshing(); }));
        service->clear_calls();
        return *panel;
    }

    // Waits until `n` service calls were made and no refresh runs.
    bool calls_done(std::size_t n) {
        return wait_until([&] { return service->call_count() >= n && panel && !panel->refreshing(); });
    }

    template <typename Row>
    std::vector<Row*> rows_of() const {
        std::vector<Row*> out;
        for (QWidget* w : panel->rows())
            if (auto* r = dynamic_cast<Row*>(w)) out.push_back(r);
        return out;
    }

    widget_kit::Popup* popup(const char* name) const { return window.widget.findChild<widget_kit::Popup*>(name); }

    // Deletes what was removed meanwhile.
    static void drain_deletes() {
        friends_view_test::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(ActionsFixture, RequestActionsCallTheServiceOnAWorkerAndRefreshAfterTheReply) {
    struct Case {
        const char* name;
        void (FriendsPanel::*action)(const Json&);
        Json id;
        const char* service_op;
    };
    const Case cases[] = {{"accept", &FriendsPanel::accept, 30, "accept_request"},
                          {"decline", &FriendsPanel::decline, 30, "decline_request"},
                          {"cancel", &FriendsPanel::cancel, 32, "cancel_request"},
                          {"unfriend", &FriendsPanel::unfriend, 4, "unfriend"}};
    struct Reply {
        ActionResult result;
        const char* final_info;
    };
    const Reply replies[] = {{{true, {{"message", "Done."}}}, "Loaded 4 records"},
                             {{true, Json::object()}, "Loaded 4 records"},
                             {{false, {{"message", "Request not found."}}}, "Request not found."}};
    open();
    for (const Case& c : cases) {
        for (const Reply& r : replies) {
            SCOPED_TRACE(std::string(c.name) + " -> " + r.final_info);
            service->set_action_result(r.result);
            service->clear_calls();
            (panel->*c.action)(c.id);
            ASSERT_TRUE(calls_done(4));
            const auto calls = service->calls();
            ASSERT_EQ(service->ops(), (std::vector<std::string>{c.service_op, "list_friends", "list_inbox", "list_outbox"}));
            EXPECT_EQ(calls[0].arg, c.id);
            EXPECT_NE(calls[0].thread, std::this_thread::get_id());
            EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8(r.final_info));
        }
    }
    // A refusal stays for one refresh only.
    service->clear_calls();
    panel->refresh_all();
    ASSERT_TRUE(calls_done(3));
    EXPECT_EQ(panel->info_label()->text(), "Loaded 4 records");
}

TEST_F(ActionsFixture, ARowsButtonsWaitForTheReplyWhileTheWindowRuns) {
    open();
    FriendRow* inbox = nullptr;
    for (FriendRow* r : rows_of<FriendRow>())
        if (r->kind() == "inbox") inbox = r;
    ASSERT_NE(inbox, nullptr);
    service->hold();
    inbox->btn_accept()->click();
    ASSERT_TRUE(service->wait_for_calls(1));
    friends_view_test::settle();
    EXPECT_FALSE(inbox->actions()->isEnabled());
    EXPECT_FALSE(inbox->btn_accept()->isEnabled());
    EXPECT_TRUE(panel->btn_refresh()->isEnabled());  // the window goes on
    service->release();
    ASSERT_TRUE(calls_done(4));
    EXPECT_EQ(panel->info_label()->text(), "Loaded 4 records");
}

TEST_F(ActionsFixture, PlayTogetherKeepsTheOrderOfFirstTicksAndReachesTheCreateRequest) {
    open();
    panel->together(true, 17, "Al");
    panel->together(true, 5, "Bob");
    panel->together(true, 9, "Cy");
    panel->together(false, 5, "Bob");
    EXPECT_EQ(panel->info_label()->text(), "Cancelled invitation for Bob.");
    panel->together(true, 5, "Bob");
    panel->together(true, 17, "Annie");
    EXPECT_EQ(panel->info_label()->text(), "Inviting Annie to play together.");
    panel->together(false, 99, "Zed");  // not in the list
    EXPECT_EQ(panel->info_label()->text(), "Cancelled invitation for Zed.");
    EXPECT_EQ(panel->together_list().dump(), R"({"17":"Annie","9":"Cy","5":"Bob"})");
    EXPECT_TRUE(service->calls().empty());

    // The host's create callback sends the list with the REST client's create call.
    tessaro_test::FakeGameService game;
    game.script("POST", "/table/create/", tessaro_test::ScriptedReply::json(200, {{"ok", true}, {"table_id", 12}}));
    auto client = std::make_shared<api_link::SecureAPIClient>(
        game.api_url(), std::make_shared<tessaro_test::ScriptedTokenSource>("access-1", "refresh-1"));
    std::thread request;
    host->on_create = [&](Json& list) {
        request = std::thread([client, body = list] { client->create_game_table(body); });
    };
    const Json* own = &panel->together_list();
    panel->create_table();
    request.join();
    ASSERT_EQ(host->created.size(), 1u);
    EXPECT_EQ(host->created_from[0], own);  // the panel's own list, not a copy
    const auto sent = game.requests_to("/table/create/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"together_list":{"17":"Annie","9":"Cy","5":"Bob"}})");
    EXPECT_TRUE(panel->removed());
    EXPECT_EQ(host->line->text(), "(message line)");
}

TEST_F(ActionsFixture, PlayTogetherTextsInChinese) {
    open("CHN");
    panel->together(true, 4, "Di");
    EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8("邀请 Di 一起玩。"));
    panel->together(false, 4, "Di");
    EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8("取消邀请 Di 一起玩。"));
}

TEST_F(ActionsFixture, FriendRequestByAddressChecksItsInputBeforeAnyCall) {
    struct Case {
        const char* name;
        const char* language;
        const char* field;
        std::optional<Json> user_id;
        std::optional<QString> email;
        const char* info;          // the text shown (no call made)
        const char* sent_address;  // or the address sent
    };
    const Case cases[] = {
        {"blank field", "ENG", "   ", std::nullopt, std::nullopt, "Please enter your friend's email.", nullptr},
        {"blank field zh", "CHN", "", std::nullopt, std::nullopt, "请输入好友的电子邮件。", nullptr},
        {"field trimmed", "ENG", "  amy@example.org ", std::nullopt, QString("x@y.z"), nullptr, "amy@example.org"},
        {"already a friend", "ENG", "", Json(4), QString(""), "You are already friends.", nullptr},
        {"already a friend zh", "CHN", "", Json(4.0), QString("di@example.org"), "你们已经是好友了。", nullptr},
        {"no address", "ENG", "", Json(9), std::nullopt, "Failed to get email.", nullptr},
        {"blank address zh", "CHN", "", Json(9), QString("  "), "无法获取电子邮件。", nullptr},
        {"spaces kept", "ENG", "ignored@x.org", Json(9), QString(" cy@example.org "), nullptr, " cy@example.org "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.language);
        panel->email_input()->setText(QString::fromUtf8(c.field));
        panel->on_send(c.user_id, c.email);
        if (c.info) {
            friends_view_test::settle();
            EXPECT_TRUE(service->calls().empty());
            EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8(c.info));
        } else {
            ASSERT_TRUE(calls_done(4));  // sent, and the list refreshed after it
            EXPECT_EQ(service->calls()[0].op, "send_friend_request");
            EXPECT_EQ(service->calls()[0].arg, c.sent_address);
        }
        EXPECT_EQ(panel->email_input()->text(), QString::fromUtf8(c.field));  // never cleared
        delete panel;
    }
}

TEST_F(ActionsFixture, FriendRequestRepliesDecideTheInfoLine) {
    struct Case {
        const char* language;
        ActionResult result;
        const char* info;
        bool refreshed;
        bool notice;
    };
    const Case cases[] = {
        {"ENG", {false, Json::object()}, "Failed to send request", false, false},
        {"CHN", {false, Json::object()}, "Failed to send request", false, false},
        {"ENG", {false, {{"message", "Too many requests."}}}, "Too many requests.", false, false},
        {"ENG", {true, Json::object()}, "User amy@example.org not found", false, true},
        {"CHN", {true, {{"exists", false}}}, "没有找到用户 amy@example.org", false, true},
        {"ENG", {true, {{"exists", true}}}, "Loaded 4 records", true, false},
        {"CHN", {true, {{"exists", true}}}, "已加载 4 行记录", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        open(c.language);
        service->set_send_result(c.result);
        panel->email_input()->setText("amy@example.org");
        panel->btn_send()->click();
        ASSERT_TRUE(service->wait_for_calls(1));
        if (c.refreshed) ASSERT_TRUE(calls_done(4));
        else ASSERT_TRUE(wait_until([&] { return panel->btn_send()->isEnabled(); }));
        friends_view_test::settle();
        EXPECT_EQ(service->call_count(), c.refreshed ? 4u : 1u);
        EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8(c.info));
        widget_kit::Popup* notice = popup("invite_popup");
        EXPECT_EQ(notice != nullptr && notice->is_open(), c.notice);
        if (notice) notice->dismiss();
        delete panel;
        drain_deletes();
    }
}

TEST_F(ActionsFixture, SelectTableListsTheStoredTablesInOrderOnce) {
    service->set_friends(FakeFriendsService::friends_ok(
        parsed(R"([{"id": 4, "nickname": "Di"}])"),
        Json::parse(R"({"t9": {"table_status": "started", "host_id": 4, "host_nickname": "Di", "host_title_level": 13},
                        "t1": {"host_id": 6},
                        "bad": 3,
                        "t5": {"host_nickname": "Gus", "host_email": "g@example.org"}})")));
    open();
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        panel->select_table();
        const auto rows = rows_of<TableRow>();
        ASSERT_EQ(panel->rows().size(), 3u);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0]->table_id(), "t9");
        EXPECT_EQ(rows[1]->table_id(), "t1");
        EXPECT_EQ(rows[2]->table_id(), "t5");
        EXPECT_EQ(rows[0]->table_status(), "started");
        EXPECT_EQ(rows[1]->table_status(), "waiting");
        EXPECT_EQ(rows[1]->host_nickname(), "Player ");  // the row's own fallback for an empty name
        EXPECT_EQ(rows[2]->host_id(), Json(1));            // absent: 0, which the row shows as 1
        EXPECT_EQ(rows[0]->title_label()->text(), "Host title: Grand Master ");
        EXPECT_EQ(panel->info_label()->text(), "Tables with Available Seats");
    }
    EXPECT_TRUE(service->calls().empty());

    // A host already a friend, from the row's own button.
    rows_of<TableRow>()[0]->btn_add_friend()->click();
    EXPECT_EQ(panel->info_label()->text(), "You are already friends.");
    EXPECT_TRUE(service->calls().empty());

    // Join Table hands the row's id to the host and removes the panel.
    rows_of<TableRow>()[1]->btn_join_table()->click();
    ASSERT_EQ(host->joined.size(), 1u);
    EXPECT_EQ(host->joined[0], "t1");
    EXPECT_TRUE(panel->removed());
}

TEST_F(ActionsFixture, SelectTableWithoutTablesEmptiesTheList) {
    service->set_friends(FakeFriendsService::friends_ok(parsed(R"([{"id": 4}])")));
    for (const char* language : {"ENG", "CHN"}) {
        open(language);
        ASSERT_FALSE(panel->rows().empty());
        panel->select_table();
        EXPECT_TRUE(panel->rows().empty());
        EXPECT_EQ(panel->info_label()->text(),
                  QString::fromUtf8(std::string(language) == "CHN" ? "暂时没有可以加入的牌桌。" : "No available tables to join yet."));
        delete panel;
    }
}

// create_table, join_table and close_panel against the kinds of parent.
TEST_F(ActionsFixture, CreateJoinAndCloseWithAndWithoutParentAndCallbacks) {
    enum class Parent { host, host_without_callbacks, throwing_host, plain_widget, none };
    enum class Op { create, join, join_null, close };
    struct Case {
        const char* name;
        Parent parent;
        Op op;
        bool removed;
        const char* line;  // the host's message line afterwards
        std::size_t calls;  // callback calls
    };
    const char* untouched = "(message line)";
    const Case cases[] = {
        {"create", Parent::host, Op::create, true, untouched, 1},
        {"create, no callback", Parent::host_without_callbacks, Op::create, true,
         "Failed to create table. Please try again later.", 0},
        {"create, callback throws", Parent::throwing_host, Op::create, true,
         "Failed to create table. Please try again later.", 1},
        {"create, plain parent", Parent::plain_widget, Op::create, true, untouched, 0},
        {"create, no parent", Parent::none, Op::create, false, untouched, 0},
        {"join", Parent::host, Op::join, true, untouched, 1},
        {"join, no callback", Parent::host_without_callbacks, Op::join, true,
         "Failed to join table. Please try again later.", 0},
        {"join, callback throws", Parent::throwing_host, Op::join, true,
         "Failed to join table. Please try again later.", 1},
        {"join, no parent", Parent::none, Op::join, false, untouched, 0},
        {"join without an id", Parent::host, Op::join_null, false, untouched, 0},
        {"close", Parent::host, Op::close, true, "Friends panel closed.", 0},
        {"close, plain parent", Parent::plain_widget, Op::close, true, untouched, 0},
        {"close, no parent", Parent::none, Op::close, false, untouched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* own_host = new RecordingHost(&window.widget);
        own_host->setGeometry(0, 0, 1200, 800);
        own_host->offers_create = own_host->offers_join = c.parent != Parent::host_without_callbacks;
        own_host->throws = c.parent == Parent::throwing_host;
        QWidget plain(&window.widget);
        QWidget* parent = c.parent == Parent::plain_widget ? &plain : own_host;
        open("ENG", parent);
        panel->together(true, 4, "Di");
        if (c.parent == Parent::none) panel->setParent(nullptr);
        log.clear();
        switch (c.op) {
        case Op::create: panel->create_table(); break;
        case Op::join: panel->join_table(Json("t1")); break;
        case Op::join_null:
            panel->join_table(std::nullopt);
            panel->join_table(Json(nullptr));
            break;
        case Op::close: panel->close_panel(); break;
        }
        EXPECT_EQ(panel->removed(), c.removed);
        EXPECT_EQ(own_host->created.size() + own_host->joined.size(), c.calls);
        EXPECT_EQ(own_host->line->text(), QString::fromUtf8(c.line));
        const auto lines = log.lines();
        if (c.parent == Parent::throwing_host) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("ERROR | tessaro | ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("service down"), std::string::npos);
        } else {
            EXPECT_TRUE(lines.empty());
        }
        if (c.removed) {
            EXPECT_EQ(panel->parentWidget(), nullptr);
            drain_deletes();
            EXPECT_TRUE(panel.isNull());  // a removed panel is deleted
        } else {
            EXPECT_FALSE(panel.isNull());
            delete panel;
        }
        delete own_host;
    }
}

TEST_F(ActionsFixture, CreateTableWithNothingTickedKeepsThePanel) {
    open();
    panel->create_table();
    EXPECT_EQ(panel->info_label()->text(), "Please select at least one friend to play together.");
    EXPECT_TRUE(host->created.empty());
    EXPECT_FALSE(panel->removed());
    EXPECT_EQ(panel->parentWidget(), host);
}

TEST_F(ActionsFixture, ARemovedPanelDropsTheRepliesOfItsCalls) {
    open();
    service->hold();
    panel->accept(30);
    ASSERT_TRUE(service->wait_for_calls(1));
    panel->close_panel();
    // The stop ends the held call without a release.
    ASSERT_TRUE(wait_until([&] { return service->calls()[0].stopped; }));
    service->release();
    drain_deletes();
    EXPECT_TRUE(panel.isNull());
    friends_view_test::settle(20);
    EXPECT_EQ(service->call_count(), 1u);  // no refresh followed
}

TEST_F(ActionsFixture, ADestroyedPanelStopsItsCallAndItsReplyGoesNowhere) {
    open();
    service->hold();
    panel->on_send(Json(9), QString("cy@example.org"));
    ASSERT_TRUE(service->wait_for_calls(1));
    delete panel;
    ASSERT_TRUE(wait_until([&] { return service->calls()[0].stopped; }));
    service->release();
    friends_view_test::settle(20);
    EXPECT_EQ(service->call_count(), 1u);
    EXPECT_EQ(window.widget.findChild<widget_kit::Popup*>(), nullptr);
}

// Each text of the closing and table operations with its own language rule.
TEST_F(ActionsFixture, ClosingAndTableTextsFollowTheirOwnLanguageRule) {
    struct Case {
        const char* language;
        const char* closed;
        const char* create_failed;
        const char* join_failed;
        const char* nothing_ticked;
        const char* header;
        const char* no_tables;
    };
    const Case cases[] = {
        {"ENG", "Friends panel closed.", "Failed to create table. Please try again later.",
         "Failed to join table. Please try again later.", "Please select at least one friend to play together.",
         "Tables with Available Seats", "No available tables to join yet."},
        {"CHN", "好友面板已关闭。", "创建牌桌失败。请稍后再试。", "加入牌桌失败。请稍后再试。", "请至少选择一个好友一起玩。",
         "可选择加入的牌桌", "暂时没有可以加入的牌桌。"},
        {"XYZ", "好友面板已关闭。", "创建牌桌失败。请稍后再试。", "加入牌桌失败。请稍后再试。",
         "Please select at least one friend to play together.", "Tables with Available Seats",
         "No available tables to join yet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        host->offers_create = host->offers_join = false;
        open(c.language);
        panel->create_table();
        EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8(c.nothing_ticked));
        panel->select_table();
        EXPECT_EQ(rows_of<TableRow>().size(), 2u);
        EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8(c.header));
        panel->set_table_available_list(Json::object());
        panel->select_table();
        EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8(c.no_tables));
        panel->together(true, 4, "Di");
        panel->create_table();
        EXPECT_EQ(host->line->text(), QString::fromUtf8(c.create_failed));
        open(c.language);
        panel->join_table(Json("t1"));
        EXPECT_EQ(host->line->text(), QString::fromUtf8(c.join_failed));
        open(c.language);
        panel->close_panel();
        EXPECT_EQ(host->line->text(), QString::fromUtf8(c.closed));
        drain_deletes();
    }
}

}  // namespace panel_actions_test
