// The leaderboard and friends panel launchers.
#include <QAbstractButton>
#include <QPointer>

#include <string>
#include <vector>

#include "dashboard_fixture.h"
#include "friends_view/friends_panel.h"
#include "ranking_view/leaderboard_panel.h"
#include "tessaro/dashboard/panel_overlay.h"
#include "tessaro/session/session.h"
#include "widget_kit/popup.h"

namespace dashboard_test {
namespace {

using namespace tessaro;
using namespace tessaro::dashboard;
using widget_kit::Popup;

// Drives the dashboard's leaderboard and friends launchers against a scripted service and checks
// what each launch requests, which panel ends up over the table and what the table's message line
// says. The leaderboard tests script the reply first, then open the dashboard, click and settle;
// the friends tests step the clock instead, because that panel opens after a delay. Panels are
// found by searching the widgets under the table's root, so the deferred deletion of a closed one
// has to be delivered before the next search means anything. Session settings are shared state and
// are written before the launch that reads them.
Json ranking() {
    Json entry = {{"rank", 1}, {"player", "Ann"}, {"level", 3}, {"score", "900"}, {"status", "Online"}, {"user_id", 7}};
    return {{"all", Json::array({entry})}, {"monthly", Json::array()}, {"weekly", Json::array()}};
}

class Launchers : public DashboardTest {
protected:
    // The panel class has no meta-object of its own: looked up by name.
    friends_view::FriendsPanel* friends_panel() const {
        // The lookup goes through QWidget and then dynamic_cast, since qobject_cast needs a
        // meta-object. With no such widget, findChild gives null and the cast keeps it null, so
        // tests can use the result to assert absence.
        return dynamic_cast<friends_view::FriendsPanel*>(table->root()->findChild<QWidget*>("friends_panel"));
    }
};

TEST_F(Launchers, TopAndAroundMeAskForTheSameNumberAndOpenThePanelOverTheTable) {
    // Seven differs from the 20 requested when the setting is unusable, so the query below shows
    // that the setting was read.
    session().write([](SharedState& st) { st.game_params["ui"] = {{"num_leaderboard_entries", 7}}; });
    struct Case {
        const char* button;
        const char* route;
    };
    for (const Case& c : {Case{"btn_leaderboard", "/leaderboard/"}, Case{"btn_aroundme", "/leaderboard/aroundme/"}}) {
        service.script("GET", c.route, ScriptedReply::json(200, {{"results_by_category", ranking()}}));
        StatePtr state = open(false, {{"user_id", 7}});
        click(c.button);
        ASSERT_TRUE(settle());
        const auto sent = service.requests_to(c.route);
        ASSERT_EQ(sent.size(), 1u) << c.button;
        EXPECT_EQ(sent[0].target, std::string("/api") + c.route + "?num_to_show=7");
        // Either state passes: the dashboard popup is already gone, or it still exists but is
        // closed.
        EXPECT_FALSE(state->dashboard_popup && state->dashboard_popup->is_open());
        auto* panel = table->root()->findChild<ranking_view::LeaderBoardPanel*>("leaderboard_panel");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->num_to_show(), 7);
        EXPECT_EQ(panel->font_sp(), font_size);
        EXPECT_EQ(panel->my_user_id(), Json(7));
        auto* host = qobject_cast<PanelOverlay*>(panel->parentWidget());
        ASSERT_NE(host, nullptr);
        // Worked out: 1280 x 0.5 = 640 wide with (1280 - 640) / 2 = 320 to the left; 800 x 0.85 =
        // 680 high with (800 - 680) / 2 = 60 above.
        EXPECT_EQ(host->geometry(), QRect(320, 60, 640, 680));  // 0.5 x 0.85 of 1280 x 800, centred
        EXPECT_EQ(panel->geometry(), host->rect());
        // Closing reports on the table's line and takes the host away.
        panel->close_panel();
        // Deferred deletions wait for an event loop, so they are delivered by hand. Otherwise the
        // search below, and the next pass of the loop, could still find the old host.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(table->message(), "Panel closed.");
        EXPECT_EQ(table->root()->findChild<PanelOverlay*>(), nullptr);
    }
}

TEST_F(Launchers, LeaderboardFailuresAndTheEntryCount) {
    struct Case {
        const char* name;
        Json ui;  // null: no "ui" section
        ScriptedReply reply;
        std::string query;
        QString shown;  // empty: the panel opens
    };
    // A count that is not a whole JSON number (7.5, or the text "7") falls back to 20, while 3 is
    // sent as it stands. A result with no categories counts as empty data, but a category holding
    // an empty list is enough to open the panel.
    const Case cases[] = {
        {"no ui", nullptr, ScriptedReply::json(500, {{"error", "x"}}), "?num_to_show=20", "Failed to load data."},
        {"not whole", {{"num_leaderboard_entries", 7.5}}, ScriptedReply::json(200, Json::object()), "?num_to_show=20",
         "Data is empty."},
        {"a text", {{"num_leaderboard_entries", "7"}}, ScriptedReply::json(200, {{"results_by_category", Json::object()}}),
         "?num_to_show=20", "Data is empty."},
        {"empty categories", {{"num_leaderboard_entries", 3}},
         ScriptedReply::json(200, {{"results_by_category", {{"all", Json::array()}}}}), "?num_to_show=3", ""},
    };
    for (const Case& c : cases) {
        session().write([&](SharedState& st) {
            // A null case removes the section altogether instead of storing a null in its place,
            // so the missing-key path is what gets tested.
            if (c.ui.is_null()) st.game_params.erase("ui");
            else st.game_params["ui"] = c.ui;
        });
        service.script("GET", "/leaderboard/", c.reply);
        StatePtr state = open();
        click("btn_leaderboard");
        ASSERT_TRUE(settle()) << c.name;
        ASSERT_EQ(service.requests_to("/leaderboard/").size(), 1u) << c.name;
        EXPECT_EQ(service.requests_to("/leaderboard/")[0].target, "/api/leaderboard/" + c.query) << c.name;
        EXPECT_FALSE(state->dashboard_popup && state->dashboard_popup->is_open()) << c.name;
        auto* panel = table->root()->findChild<ranking_view::LeaderBoardPanel*>();
        // The panel exists exactly when no failure text is expected.
        EXPECT_EQ(panel != nullptr, c.shown.isEmpty()) << c.name;
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(table->message(), c.shown) << c.name;
        }
        // Deleting null does nothing, so the failure cases pass through here too. Whatever was
        // left for deferred deletion goes next, before another case searches the tree.
        delete panel;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Launchers, FriendsPanelFromTheDashboardATenthAfterItCloses) {
    StatePtr state = open(false);
    session().write([](SharedState& st) { st.params.set_nickname("Ann"); });
    click("btn_friends");
    EXPECT_FALSE(state->dashboard_popup && state->dashboard_popup->is_open());
    EXPECT_EQ(friends_panel(), nullptr);
    // The panel is due 0.1 s after the click: at 0.09 it must still be absent, and the further
    // 0.02 brings the clock to 0.11, past the mark.
    advance(0.09);
    EXPECT_EQ(friends_panel(), nullptr);
    advance(0.02);
    auto* panel = friends_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->font_sp(), font_size);
    EXPECT_EQ(panel->top_bar_ratio(), 0.06);
    EXPECT_EQ(panel->info_bar_ratio(), 0.06);
    EXPECT_EQ(panel->list_ratio(), 0.85);
    EXPECT_EQ(panel->bottom_bar_ratio(), 0.1);
    EXPECT_EQ(panel->bg_color(), (widget_kit::Rgba{0.06, 0.07, 0.09, 1}));
    EXPECT_EQ(panel->my_nickname(), "Ann");
    // 1280 x 0.96 = 1228.8 comes out as 1229, and the left edge, about 25.5, as 25; 800 x 0.9 =
    // 720 leaves 40 above.
    EXPECT_EQ(panel->parentWidget()->geometry(), QRect(25, 40, 1229, 720));  // 0.96 x 0.9, centred
    // Its first refresh lists the (empty) friends a tenth later.
    advance(0.11);
    EXPECT_TRUE(pump_until([&] { return service.requests_to("/friends/").size() == 1; }));
    panel->close_panel();
    EXPECT_EQ(table->message(), "Friends panel closed.");
}

// The panel's Create Table and Join Table reach the table entry's callbacks
// through the host it sits in, and the panel leaves; a host without them
// says the table could not be made or joined.
TEST_F(Launchers, FriendsPanelHandsCreateAndJoinToTheTable) {
    // Needed because the launcher refuses to open the panel for a signed-out session.
    sign_in();
    const Json friends = {{"friends", Json::array({{{"id", 5}, {"nickname", "Bo"}, {"email", "bo@example.com"}}})},
                          {"tables", {{"T1", {{"table_status", "waiting"}, {"host_id", 5}, {"host_nickname", "Bo"}}}}}};
    service.script("GET", "/friends/", ScriptedReply::json(200, friends));
    // Both lists live across all four passes, so the single entry expected in each at the end also
    // shows that the passes without callbacks added nothing.
    std::vector<std::string> created, joined;
    for (const bool wired : {true, false}) {
        SCOPED_TRACE(wired ? "wired" : "no callbacks");
        DashboardDeps d = deps();
        if (wired) {
            d.create_table = [&created](const Json& together_list) { created.push_back(together_list.dump()); };
            d.join_table = [&joined](const Json& table_id) { joined.push_back(table_id.dump()); };
        }
        for (const bool join : {false, true}) {
            // A marker text: if it is still there afterwards, the launch and the panel's leaving
            // wrote nothing to the message line.
            table->message_label()->setText("before");
            initialize_friend_panel(nullptr, nullptr, d);
            advance(0.11);
            QPointer<friends_view::FriendsPanel> panel = friends_panel();
            ASSERT_TRUE(panel);
            // The first step passed the opening delay; this one passes the delay before the first
            // refresh, which brings in table T1.
            advance(0.11);
            ASSERT_TRUE(pump_until([&] { return panel->table_available_list().contains("T1"); }));
            if (join) {
                panel->select_table();
                panel->join_table(Json("T1"));
            } else {
                panel->together(true, Json(5), QStringLiteral("Bo"));
                panel->create_table();
            }
            // Read before the deferred deletion is delivered, while the panel object still exists.
            EXPECT_TRUE(panel->removed());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(table->root()->findChild<PanelOverlay*>(), nullptr) << "the host goes with the panel";
            const QString failure = join ? QStringLiteral("Failed to join table. Please try again later.")
                                         : QStringLiteral("Failed to create table. Please try again later.");
            EXPECT_EQ(table->message(), wired ? QStringLiteral("before") : failure);
        }
    }
    // The chosen friend arrives as an object from id to nickname, so the number 5 has become the
    // key "5"; the table id arrives as a bare JSON string, quotes included.
    EXPECT_EQ(created, std::vector<std::string>{R"({"5":"Bo"})"});
    EXPECT_EQ(joined, std::vector<std::string>{R"("T1")"});
}

TEST_F(Launchers, FriendsButtonWhileSignedOutOpensNothing) {
    for (const bool chinese : {false, true}) {
        session().IS_LOGGED_IN = false;
        int services_made = 0;
        DashboardDeps d = deps(chinese);
        // Counts its calls, to show that the sign-in check comes before a friends service is
        // built.
        d.make_friends_service = [&services_made]() -> std::shared_ptr<friends_backend::FriendsApi> {
            ++services_made;
            return nullptr;
        };
        initialize_friend_panel(nullptr, nullptr, d);
        // Twice the opening delay, so a panel that was merely late would have appeared by now.
        advance(0.2);
        EXPECT_EQ(services_made, 0);
        EXPECT_EQ(friends_panel(), nullptr);
        EXPECT_EQ(table->message(), chinese ? QString("请先登录以使用好友面板。")
                                            : QString("Please log in first to use the friends panel."));
    }
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace dashboard_test
