// The list refresh: what it lists, in which order and with which defaults;
// failures, the play-together choice, the worker and the first refresh.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <thread>

#include "friends_view/friends_panel.h"
#include "game_clock/game_clock.h"
#include "tests/support/fake_friends_service.h"
#include "view_test_support.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/recycled_list.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/scalable_check_box.h"

namespace {

using friends_view::FriendRow;
using friends_view::FriendsPanel;
using friends_view::Json;
using friends_view::TableRow;
using tessaro_test::FakeFriendsService;
using friends_view_test::wait_until;

// Takes the text of a JSON array and returns its elements in array order; `[]` gives an empty
// vector. The elements are copied out, since the parsed document lives only as long as the loop.
std::vector<Json> records(const char* text) {
    std::vector<Json> out;
    for (const Json& r : Json::parse(text)) out.push_back(r);
    return out;
}

// Members are destroyed in reverse order of declaration, so the panel goes first, while the window
// widget it was given and the service still exist. Keep `panel` last when adding members.
struct RefreshFixture : ::testing::Test {
    std::shared_ptr<FakeFriendsService> service = std::make_shared<FakeFriendsService>();
    friends_view_test::Window window{QSize(1200, 800)};
    std::unique_ptr<FriendsPanel> panel;

    // Builds a panel on the shared service and returns once its first refresh has ended. Replies
    // must be set on the service beforehand. A panel from an earlier call is destroyed only after
    // the new one has been built.
    FriendsPanel& open(const std::string& language = "ENG") {
        panel = std::make_unique<FriendsPanel>(service, language, "Me", friends_view::FriendsPanelOptions{},
                                               &window.widget);
        panel->setGeometry(0, 0, 1000, 525);
        panel->show();
        // Both halves are needed. `refreshing()` is still false during the delay before the first
        // refresh, and a call is counted when it begins, so a count of three does not yet mean
        // that the rows are filled.
        EXPECT_TRUE(wait_until([&] { return service->call_count() >= 3 && !panel->refreshing(); }));
        return *panel;
    }

    // Runs one more refresh to its end.
    void refresh() {
        // The target is relative to the calls already made, so this works at any point in a test,
        // provided no other refresh is under way.
        const std::size_t before = service->call_count();
        panel->refresh_all();
        EXPECT_TRUE(wait_until([&] { return service->call_count() >= before + 3 && !panel->refreshing(); }));
    }

    // The widget of row `index`, scrolled on screen.
    FriendRow* friend_row_at(int index) const {
        // Scrolling comes first because a long list has widgets only for rows on or near the
        // screen. The widget returned stands for this row only until scrolling binds it to
        // another, and it is null if the row is not a `FriendRow`.
        panel->scroll()->scroll_to(index);
        return dynamic_cast<FriendRow*>(panel->scroll()->widget_of(index));
    }

    // Skips other row widgets such as `TableRow`. In a long list this covers only the rows that
    // have a widget now, not every record.
    std::vector<FriendRow*> friend_rows() const {
        std::vector<FriendRow*> out;
        for (QWidget* w : panel->rows())
            if (auto* r = dynamic_cast<FriendRow*>(w)) out.push_back(r);
        return out;
    }
};

TEST_F(RefreshFixture, ListsFriendsThenIncomingThenOutgoingAndCountsThem) {
    struct Case {
        const char* name;
        const char* friends;
        const char* inbox;
        const char* outbox;
        std::vector<std::string> kinds;
        const char* eng;
        const char* chn;
    };
    // The expected count is the sum of the three lists: the last case has 1 friend, 1 incoming and
    // 2 outgoing requests, hence "Loaded 4 records".
    const Case cases[] = {
        {"all empty", "[]", "[]", "[]", {}, "Loaded 0 records", "已加载 0 行记录"},
        {"two friends, one incoming", R"([{"id": 1}, {"id": 2}])", R"([{"id": 9, "from_user": {"id": 3}}])", "[]",
         {"friend", "friend", "inbox"}, "Loaded 3 records", "已加载 3 行记录"},
        {"one of each", R"([{"id": 1}])", R"([{"id": 9, "from_user": {"id": 3}}])",
         R"([{"id": 8, "to_user": {"id": 4}}, {"id": 7, "to_user": {"id": 5}}])",
         {"friend", "inbox", "outbox", "outbox"}, "Loaded 4 records", "已加载 4 行记录"},
    };
    for (const char* language : {"ENG", "CHN"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.name);
            service->set_friends(FakeFriendsService::friends_ok(records(c.friends)));
            service->set_inbox(FakeFriendsService::requests_ok(records(c.inbox)));
            service->set_outbox(FakeFriendsService::requests_ok(records(c.outbox)));
            // Starts the count again, so that `open()` waits for the new panel's three calls and
            // `ops()` below lists only those.
            service->clear_calls();
            open(language);
            EXPECT_EQ(service->ops(), (std::vector<std::string>{"list_friends", "list_inbox", "list_outbox"}));
            // The kinds are read from widgets, so the cases must stay short enough for all their
            // rows to fit on screen.
            std::vector<std::string> kinds;
            for (FriendRow* row : friend_rows()) kinds.push_back(row->kind().toStdString());
            EXPECT_EQ(kinds, c.kinds);
            EXPECT_EQ(panel->info_label()->text(), QString::fromUtf8(std::string(language) == "CHN" ? c.chn : c.eng));
        }
    }
}

TEST_F(RefreshFixture, RowsTakeTheRecordsValuesOrTheirDefaults) {
    // The flags are not always booleans: `"online": 1` counts as true, while an empty string, 0
    // and a missing field count as false.
    service->set_friends(FakeFriendsService::friends_ok(records(R"([
        {"id": 1, "nickname": "Amy", "email": "amy@example.org", "current_level": 7, "online": 1, "in_table": true},
        {"id": 2, "email": "bo@example.org"},
        {"id": 3},
        {"id": 4, "nickname": null, "email": "cy@example.org", "online": "", "in_table": 0}
    ])"),
                                                        Json::parse(R"({"t1": {"host_id": 1}})")));
    service->set_inbox(FakeFriendsService::requests_ok(records(R"([
        {"id": 10, "from_user": {"id": 5, "nickname": "Di", "email": "di@example.org", "current_level": 3}},
        {"id": 11, "from_user": {}}
    ])")));
    // This request id is text where the others are numbers. Ids are compared as JSON values, so
    // the row must hand back "r12" unconverted.
    service->set_outbox(FakeFriendsService::requests_ok(records(R"([
        {"id": "r12", "to_user": {"id": 6, "email": "ed@example.org"}}
    ])")));
    open();
    // Four friends, two incoming and one outgoing request. A different count ends the test here,
    // because the loop below looks up rows 0 to 6.
    ASSERT_EQ(panel->row_count(), 7);
    struct Want {
        const char* kind;
        Json user_id;
        Json request_id;
        const char* name;
        bool online;
        bool in_table;
    };
    // Entries are in list order, so the row index is also the index here. A friend row has request
    // id 0, and a request without a user id has user id 0.
    const Want want[] = {
        {"friend", 1, 0, "Amy (Level: 7)", true, true},
        {"friend", 2, 0, "bo@example.org (Level: 1)", false, false},
        {"friend", 3, 0, "Unknown", false, false},
        {"friend", 4, 0, "cy@example.org (Level: 1)", false, false},
        {"inbox", 5, 10, "Di (Level: 3)", false, false},
        {"inbox", 0, 11, "Unknown", false, false},
        {"outbox", 6, "r12", "ed@example.org (Level: 1)", false, false},
    };
    // Down the list and back up: each widget shows the row it stands for.
    for (const int i : {0, 1, 2, 3, 4, 5, 6, 5, 0}) {
        SCOPED_TRACE(i);
        FriendRow* row = friend_row_at(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind(), want[i].kind);
        EXPECT_EQ(row->user_id(), want[i].user_id);
        EXPECT_EQ(row->request_id(), want[i].request_id);
        EXPECT_EQ(row->name_label()->text(), QString::fromUtf8(want[i].name));
        EXPECT_EQ(row->online(), want[i].online);
        EXPECT_EQ(row->in_table(), want[i].in_table);
        EXPECT_EQ(row->controller(), panel.get());
        EXPECT_FALSE(row->ckb_together()->active());
    }
    // Only friends enter this list; users 5 and 6, known from requests alone, stay out.
    EXPECT_EQ(panel->friend_list(), (std::vector<Json>{1, 2, 3, 4}));
    EXPECT_EQ(panel->table_available_list(), Json::parse(R"({"t1": {"host_id": 1}})"));
}

// A failure does not cut the refresh short: all three calls are made, the lists that did arrive
// are shown, and the message comes from the first call that failed, in the order friends, inbox,
// outbox.
TEST_F(RefreshFixture, AFailedCallEndsWithTheFirstFailureAndKeepsTheLastFriends) {
    service->set_friends(FakeFriendsService::friends_ok(records(R"([{"id": 1}, {"id": 2}])"),
                                                        Json::parse(R"({"t": {}})")));
    open();
    ASSERT_EQ(panel->friend_list().size(), 2u);

    struct Case {
        const char* name;
        friends_backend::ListFriendsResult friends;
        friends_backend::ListRequestsResult inbox;
        friends_backend::ListRequestsResult outbox;
        std::size_t rows;
        const char* info;
    };
    const auto request = FakeFriendsService::requests_ok(records(R"([{"id": 5, "from_user": {"id": 9}}])"));
    // When friends fail, the two rows are the one incoming and the one outgoing request; when only
    // the outbox fails, two friends and one incoming request make three. An empty message counts
    // as none, so the last case shows the default text.
    const Case cases[] = {
        {"friends fail with a message", FakeFriendsService::friends_failed({{"message", "Service down."}}), request,
         request, 2, "Service down."},
        {"friends fail without one", FakeFriendsService::friends_failed(Json::object()), request, request, 2,
         "Failed to load friends"},
        {"inbox and outbox fail", FakeFriendsService::friends_ok(records(R"([{"id": 1}, {"id": 2}])")),
         FakeFriendsService::requests_failed({{"message", "Inbox down."}}),
         FakeFriendsService::requests_failed({{"message", "Outbox down."}}), 2, "Inbox down."},
        {"outbox fails", FakeFriendsService::friends_ok(records(R"([{"id": 1}, {"id": 2}])")), request,
         FakeFriendsService::requests_failed(Json::object()), 3, "Failed to load outbox"},
        {"inbox fails without one", FakeFriendsService::friends_ok(records(R"([{"id": 1}, {"id": 2}])")),
         FakeFriendsService::requests_failed({{"message", ""}}), request, 3, "Failed to load inbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->set_friends(c.friends);
        service->set_inbox(c.inbox);
        service->set_outbox(c.outbox);
        refresh();
        EXPECT_EQ(panel->rows().size(), c.rows);
        EXPECT_EQ(panel->info_label()->text(), c.info);
        // The successful cases return the same two friends as the first load, so one expectation
        // covers both a kept list and a replaced one.
        EXPECT_EQ(panel->friend_list(), (std::vector<Json>{1, 2}));
    }
    // Before any successful friends call, the lists stay empty.
    service->set_friends(FakeFriendsService::friends_failed(Json::object()));
    open();
    EXPECT_TRUE(panel->friend_list().empty());
    EXPECT_EQ(panel->table_available_list(), Json::object());
}

TEST_F(RefreshFixture, ARefreshReplacesTheTableRows) {
    service->set_friends(FakeFriendsService::friends_ok(records(R"([{"id": 1}])")));
    open();
    // Puts the panel in the state of showing tables: friend rows gone and two table rows in the
    // same grid.
    panel->clear_grid();
    panel->add_row(new TableRow({}, panel->grid()));
    panel->add_row(new TableRow({}, panel->grid()));
    refresh();
    // One row means that both table rows were removed rather than the friend being added after
    // them. It also makes the index below valid.
    ASSERT_EQ(panel->rows().size(), 1u);
    EXPECT_NE(dynamic_cast<FriendRow*>(panel->rows()[0]), nullptr);
}

// A refresh drops chosen ids that are not among the friends just loaded. Here "9" and the
// non-numeric "x" go, while "1" stays because it matches the id 1.0.
TEST_F(RefreshFixture, ChosenFriendsStayTickedAndFormerFriendsLeaveTheChoice) {
    service->set_friends(FakeFriendsService::friends_ok(records(R"([{"id": 2, "nickname": "Bo"}, {"id": 1.0}, {"id": 3}])")));
    open();
    panel->set_together_list(Json::parse(R"({"1": "Amy", "9": "Gone", "2": "Bo", "x": "Text id"})"));
    refresh();
    // Rows follow the order of the reply, not of the ids: Bo (2), then 1, then 3, who was not
    // chosen.
    const auto rows = friend_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0]->ckb_together()->active());
    EXPECT_TRUE(rows[1]->ckb_together()->active());
    EXPECT_FALSE(rows[2]->ckb_together()->active());
    EXPECT_EQ(panel->together_list().dump(), R"({"1":"Amy","2":"Bo"})");
    EXPECT_EQ(panel->info_label()->text(), "Loaded 3 records");

    // A failed friends call leaves the choice alone.
    panel->set_together_list(Json::parse(R"({"7": "Fay"})"));
    // Id 7 is in no friends list loaded so far, so it would vanish if the choice were pruned after
    // a failed call.
    service->set_friends(FakeFriendsService::friends_failed(Json::object()));
    refresh();
    EXPECT_EQ(panel->together_list().dump(), R"({"7":"Fay"})");
}

// The test body runs on the GUI thread, so its own thread id is the one the service calls must not
// have.
TEST_F(RefreshFixture, TheCallsRunInOrderOnOneWorkerOffTheGuiThread) {
    open();
    const auto calls = service->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[0].thread, calls[1].thread);
    EXPECT_EQ(calls[1].thread, calls[2].thread);
}

TEST_F(RefreshFixture, AStalledServiceLeavesTheWindowLiveAndRefreshDisabled) {
    open();
    service->hold();
    service->clear_calls();
    panel->refresh_all();
    // Waits until the worker is inside the first call, so the checks below see a refresh that is
    // really blocked.
    ASSERT_TRUE(service->wait_for_calls(1));
    EXPECT_TRUE(panel->refreshing());
    EXPECT_FALSE(panel->btn_refresh()->isEnabled());
    friends_view_test::settle();  // the GUI thread goes on
    panel->refresh_all();         // asked for meanwhile: runs once afterwards
    panel->refresh_all();
    // The first call is still held, so neither the rest of this refresh nor the one asked for
    // meanwhile has reached the service.
    EXPECT_EQ(service->call_count(), 1u);
    service->release();
    // Three calls finish the held refresh and three more belong to a single follow-up: the two
    // requests made meanwhile are merged into one.
    ASSERT_TRUE(wait_until([&] { return service->call_count() >= 6 && !panel->refreshing(); }));
    // Gives a surplus third refresh time to show up before the exact count is checked.
    friends_view_test::settle(10);
    EXPECT_EQ(service->call_count(), 6u);
    EXPECT_TRUE(panel->btn_refresh()->isEnabled());
}

TEST_F(RefreshFixture, ClosingThePanelStopsItsRefresh) {
    open();
    service->hold();
    service->clear_calls();
    panel->refresh_all();
    ASSERT_TRUE(service->wait_for_calls(1));
    panel.reset();
    // The held call ends through its stop token; the later ones see it stopped.
    ASSERT_TRUE(service->wait_for_calls(3));
    friends_view_test::settle();
    for (const auto& call : service->calls()) EXPECT_TRUE(call.stopped) << call.op;
    // Released only after the checks, so the held call cannot have ended for any reason other than
    // the stop.
    service->release();
}

TEST_F(RefreshFixture, TheFirstRefreshWaitsATenthOfASecondAndSkipsAClosedPanel) {
    game_clock::ScopedManual manual;
    // Moves the game clock by hand and handles Qt events as it goes.
    const auto advance = [](double seconds) {
        widget_kit::advance_clock(seconds, [] { QCoreApplication::processEvents(); });
    };
    // Created and destroyed before its delay is over, so its first refresh is still pending when
    // it goes.
    auto closed = std::make_unique<FriendsPanel>(service, "ENG", "Me", friends_view::FriendsPanelOptions{},
                                                 &window.widget);
    closed.reset();
    // Built directly because `open()` would wait for the refresh. It shares the service with the
    // closed panel, so a stray call from that one would push the count above three.
    FriendsPanel open_panel(service, "ENG", "Me", {}, &window.widget);
    advance(0.099);
    EXPECT_FALSE(open_panel.refreshing()) << "not before 0.1 s of game time";
    EXPECT_EQ(service->call_count(), 0u);
    advance(0.001);
    // Begun: still running, or already through its calls on the worker.
    EXPECT_TRUE(open_panel.refreshing() || service->call_count() > 0);
    ASSERT_TRUE(wait_until([&] { return service->call_count() >= 3 && !open_panel.refreshing(); }));
    // Goes far past the delay, so that anything still pending for the closed panel would fall due.
    advance(2.0);
    friends_view_test::settle();
    EXPECT_EQ(service->call_count(), 3u) << "the closed panel made none";
}

TEST_F(RefreshFixture, RefreshListPressedThriceWithinHalfASecondRefreshesOnce) {
    // Opened before the clock is taken over, as the first refresh waits for game time to pass.
    open();
    game_clock::ScopedManual manual;  // the presses see only the time the test moves
    service->clear_calls();
    panel->btn_refresh()->click();
    ASSERT_TRUE(wait_until([&] { return service->call_count() >= 3 && !panel->refreshing(); }));
    // The first refresh has already ended, so these presses are refused for coming too soon after
    // the first one, at the same game time, and not because a refresh is running.
    panel->btn_refresh()->click();
    panel->btn_refresh()->click();
    EXPECT_FALSE(panel->refreshing());
    friends_view_test::settle(10);
    EXPECT_EQ(service->call_count(), 3u);
    // Just over the half second in which repeated presses are ignored.
    widget_kit::advance_clock(0.51);
    panel->btn_refresh()->click();
    EXPECT_TRUE(panel->refreshing()) << "a press after 0.5 s is taken";
    ASSERT_TRUE(wait_until([&] { return service->call_count() >= 6 && !panel->refreshing(); }));
}

TEST_F(RefreshFixture, MarkupAndHugeNamesShowLiterallyInRowsOfFixedHeight) {
    // Mixes HTML tags, an entity and bracket tags; all of it must appear character for character.
    const std::string markup = "<b>x</b>&amp;[b]y[/b]";
    const std::string huge(10000, 'n');
    std::vector<Json> friends;
    for (int i = 0; i < 500; ++i)
        friends.push_back(Json::object({{"id", i}, {"nickname", i % 2 ? markup : huge}, {"email", "e@example.org"}}));
    service->set_friends(FakeFriendsService::friends_ok(friends));
    open();
    friends_view_test::settle();
    EXPECT_EQ(panel->row_count(), 500);
    auto check = [&] {
        const auto rows = friend_rows();
        // Neighbouring rows alternate between the huge and the markup name, so two rows are enough
        // to see both.
        ASSERT_GE(rows.size(), 2u);
        for (FriendRow* row : rows) {
            // The widgets are not tied to fixed rows, so the list is asked which row each one
            // shows now; odd rows have the markup name.
            const int index = panel->scroll()->index_of(row);
            ASSERT_GE(index, 0);
            EXPECT_EQ(row->name_label()->text().toStdString(), (index % 2 ? markup : huge) + " (Level: 1)");
            EXPECT_EQ(row->name_label()->textFormat(), Qt::PlainText);
            EXPECT_EQ(row->height(), 60);
            // However long the name, its label must end before the row's buttons begin.
            EXPECT_LE(row->name_label()->geometry().right(), row->actions()->x());
        }
    };
    check();
    // The last rows, in widgets bound anew.
    panel->scroll()->scroll_to(499);
    check();
    EXPECT_EQ(panel->scroll()->shown().back().index, 499);
    EXPECT_EQ(panel->info_label()->text(), "Loaded 500 records");
}

// Ten thousand friends: widgets for the screen only; what a row holds (its
// ticked box, its buttons waiting for a reply) goes with the friend, not with
// the widget that shows it for a while.
TEST_F(RefreshFixture, TenThousandFriendsKeepTheirTicksAndWaitsAcrossRecycledWidgets) {
    constexpr int kFriends = 10000;
    std::vector<Json> friends;
    for (int i = 0; i < kFriends; ++i)
        friends.push_back(Json::object({{"id", i}, {"nickname", "F" + std::to_string(i)}, {"online", i % 2 == 0}}));
    service->set_friends(FakeFriendsService::friends_ok(friends));
    // The request comes after friends 0 to 9999, so its row index is `kFriends`. Its sender has
    // the same id as friend 1, yet it is a row of its own.
    service->set_inbox(FakeFriendsService::requests_ok(records(R"([{"id": 77, "from_user": {"id": 1, "nickname": "In"}}])")));
    open();
    EXPECT_EQ(panel->row_count(), kFriends + 1);
    EXPECT_EQ(panel->info_label()->text(), "Loaded 10001 records");
    widget_kit::RecycledList* list = panel->scroll();
    const std::size_t on_screen = list->shown().size();
    ASSERT_GT(on_screen, 2u);
    // Bounds the widgets ever made by what fits on screen, not by the number of records.
    EXPECT_LE(list->made().size(), on_screen + 1);

    // Tick friend 1, then scroll it away: the widget that showed it shows
    // another friend, unticked; back on screen, friend 1 is ticked again.
    FriendRow* first = dynamic_cast<FriendRow*>(list->widget_of(1));
    ASSERT_NE(first, nullptr);
    first->ckb_together()->set_active(true);
    EXPECT_TRUE(panel->together_list().contains("1"));
    list->scroll_to(5000);
    for (FriendRow* row : friend_rows()) {
        EXPECT_FALSE(row->ckb_together()->active()) << row->nickname().toStdString();
        // Even ids are online and odd ones offline, so a reused widget that kept its former dot
        // colour would be caught here.
        EXPECT_EQ(row->dot_color(), row->online() ? row->dot_online_color() : row->dot_offline_color());
    }
    EXPECT_LE(list->made().size(), on_screen + 2);
    list->scroll_to(0);
    auto* again = dynamic_cast<FriendRow*>(list->widget_of(1));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->nickname(), "F1");
    EXPECT_TRUE(again->ckb_together()->active());
    EXPECT_EQ(panel->together_list().dump(), R"({"1":"F1"})") << "rebinding tells the panel nothing";

    // The request at the end waits for its reply on whichever widget shows it.
    service->hold();
    // The service is already held at this point, so the accept call below cannot finish while the
    // list is scrolled.
    list->scroll_to(kFriends);
    auto* inbox = dynamic_cast<FriendRow*>(list->widget_of(kFriends));
    ASSERT_NE(inbox, nullptr);
    ASSERT_EQ(inbox->kind(), "inbox");
    inbox->btn_accept()->click();
    // Three calls from the first refresh plus the accept.
    ASSERT_TRUE(service->wait_for_calls(4));
    EXPECT_FALSE(inbox->actions()->isEnabled());
    list->scroll_to(0);
    // The widget that showed the waiting request may now show a friend, whose buttons must work.
    for (FriendRow* row : friend_rows()) EXPECT_TRUE(row->actions()->isEnabled()) << row->nickname().toStdString();
    list->scroll_to(kFriends);
    EXPECT_FALSE(dynamic_cast<FriendRow*>(list->widget_of(kFriends))->actions()->isEnabled());
    service->release();
    // The accept is followed by a refresh: 3 + 1 + 3 = 7 calls. The fake still returns the same
    // inbox, so the request is listed again.
    ASSERT_TRUE(wait_until([&] { return service->call_count() >= 7 && !panel->refreshing(); }));
    // Looks the widget up afresh, since the refresh and the scrolling may have bound the earlier
    // one to another row.
    list->scroll_to(kFriends);
    EXPECT_TRUE(dynamic_cast<FriendRow*>(list->widget_of(kFriends))->actions()->isEnabled());
}

}  // namespace
