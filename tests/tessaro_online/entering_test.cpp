// Entering and leaving tables, the kick and the serial queue.
#include <algorithm>

#include "online_fixture.h"

namespace online_test {
namespace {

using tessaro_test::ScriptedReply;

// Looks for a whole captured line, level and logger name included; a partial match doesn't count.
bool logged(const tessaro_test::LogCapture& log, const std::string& line) {
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(OnlineSeats, ServiceSeatsBecomeLocalPlayers) {
    Rig rig;
    // Local numbers are relative to our own seat, so even the valid seat 2 has no answer before
    // seating.
    EXPECT_EQ(rig.session->seat_no_to_player_no(2), std::nullopt);  // no seat of our own
    rig.seat_as_guest(2);
    // With our seat at 2, the local number is the distance round the table: seat 3 gives 1, and
    // seat 0 wraps to (0 - 2 + 4) % 4 = 2. A digit string is accepted like an integer, but a float
    // isn't, even a whole one, and 4 and -1 lie outside the four seats.
    const std::vector<std::pair<Json, std::optional<int>>> cases = {
        {2, 0}, {3, 1}, {0, 2}, {1, 3}, {"3", 1}, {nullptr, std::nullopt}, {4, std::nullopt},
        {-1, std::nullopt}, {"x", std::nullopt}, {2.0, std::nullopt}, {Json::array({1}), std::nullopt}};
    for (const auto& [seat, player] : cases) EXPECT_EQ(rig.session->seat_no_to_player_no(seat), player) << seat;

    const Json& d = TableSession::table_seats_default();
    // Comparing the dumped text fixes the order of the keys as well as the values, with null for
    // the user and the title of an unoccupied seat.
    EXPECT_EQ(d.dump(), R"({"0":{"user_id":null,"nickname":"Player_0","avatar":"avatar_47.zip","title_level":null},)"
                        R"("1":{"user_id":null,"nickname":"Player_1","avatar":"avatar_22.zip","title_level":null},)"
                        R"("2":{"user_id":null,"nickname":"Player_2","avatar":"avatar_48.zip","title_level":null},)"
                        R"("3":{"user_id":null,"nickname":"Player_3","avatar":"avatar_26.zip","title_level":null}})");
}

TEST(OnlineEnter, HostRepliesTable) {
    struct Case {
        const char* name;
        Json reply;
        bool entered;
        std::string path_or_log;
        std::optional<int> seat;
    };
    // A reply to a create counts as accepted unless ok is false, so a missing ok is fine. The id
    // may be text or a number, and text is escaped into one path segment: "a b/1" becomes
    // a%20b%2F1. A missing seat doesn't stop the entry, but a missing or unusable id does, and the
    // log then quotes the whole reply.
    const std::vector<Case> cases = {
        {"no ok, text id", {{"table_id", "a b/1"}, {"seat_no", 0}}, true, "/ws/gametable/a%20b%2F1/", 0},
        {"numeric id", {{"ok", true}, {"table_id", 17}, {"seat_no", 1}}, true, "/ws/gametable/17/", 1},
        {"no seat", {{"table_id", "t"}}, true, "/ws/gametable/t/", std::nullopt},
        {"refused", {{"ok", false}, {"error", "Failed to create game table."}}, false,
         "ERROR | root | Failed to create table: Failed to create game table.", std::nullopt},
        {"refused without error", {{"ok", false}}, false, R"(ERROR | root | Failed to create table: {"ok":false})",
         std::nullopt},
        {"no id", {{"seat_no", 0}}, false, R"(ERROR | root | Failed to get table_id from response: {"seat_no":0})",
         std::nullopt},
        {"id of another kind", {{"table_id", Json::array({1})}}, false,
         R"(ERROR | root | Failed to get table_id from response: {"table_id":[1]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        tessaro_test::LogCapture log("root");
        rig.service.script("POST", "/table/create/", ScriptedReply::json(200, c.reply));
        // No id together with the host flag selects the create route; the third argument travels
        // in the body as together_list.
        rig.session->enter_table(std::nullopt, true, Json{{"17", "Ann"}});
        rig.settle();
        ASSERT_EQ(rig.service.requests_to("/table/create/").size(), 1u);
        EXPECT_EQ(rig.service.requests_to("/table/create/")[0].body, R"({"together_list":{"17":"Ann"}})");
        EXPECT_EQ(rig.session->at_table(), c.entered);
        if (c.entered) {
            ASSERT_EQ(rig.sent.size(), 1u);
            // The first thing sent is the socket connection, whose path shows how the id was
            // escaped.
            EXPECT_EQ(rig.sent[0]["path"], c.path_or_log);
            EXPECT_EQ(rig.session->my_seat_no(), c.seat);
            EXPECT_TRUE(rig.session->is_table_host());
            EXPECT_EQ(rig.screens.shown, &rig.screens.multi);
            EXPECT_TRUE(rig.screens.multi.enabled["start_button"]);
            EXPECT_TRUE(rig.screens.multi.enabled["mute_button"]);
            ASSERT_TRUE(rig.human());
            // The local player is number 0 whatever the service seat, and also when the reply gave
            // none.
            EXPECT_EQ(rig.human()->player_id, 0);
        } else {
            EXPECT_TRUE(logged(log, c.path_or_log)) << testing::PrintToString(log.lines());
            EXPECT_TRUE(rig.sent.empty());
            EXPECT_EQ(rig.screens.shown, &rig.screens.single);
            // A refused create leaves no trace on screen: neither the screens' log nor the popups
            // get an entry, unlike a refused join.
            EXPECT_TRUE(rig.screens.log.empty());
            EXPECT_TRUE(rig.popups.empty());
            EXPECT_FALSE(rig.human());
        }
    }
}

TEST(OnlineEnter, GuestRepliesTableInBothLanguages) {
    struct Case {
        Json reply;
        bool entered;
    };
    // Joining is stricter than creating: ok must be the boolean true. A missing ok, the number 1
    // and the text "true" are all refused, even where a seat number is present.
    const std::vector<Case> cases = {
        {{{"ok", true}, {"seat_no", 3}}, true},
        {{{"seat_no", 1}}, false},
        {{{"ok", 1}, {"seat_no", 1}}, false},
        {{{"ok", "true"}}, false},
    };
    for (const bool chinese : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.reply.dump() + (chinese ? " CHN" : " ENG"));
            Rig rig(chinese);
            tessaro_test::LogCapture log("root");
            // Plants a trump suit first, so that finding none after the entry proves the round was
            // reset and not merely empty from the start.
            rig.live.with([](tessaro::LiveRound& r) { r.trump_suit = rules_engine::Suit::Heart; });
            rig.service.script("POST", "/table/join/t%2F9/", ScriptedReply::json(200, c.reply));
            rig.session->enter_table(Json("t/9"));
            rig.settle();
            EXPECT_EQ(rig.service.requests_to("/table/join/t%2F9/").size(), 1u);
            EXPECT_EQ(rig.session->at_table(), c.entered);
            if (c.entered) {
                // The seat comes from the reply, as the request names only the table.
                EXPECT_EQ(rig.session->my_seat_no(), 3);
                EXPECT_FALSE(rig.session->is_table_host());
                EXPECT_FALSE(rig.screens.multi.enabled["start_button"]);
                EXPECT_FALSE(rig.screens.multi.enabled["mute_button"]);
                const auto [rank, trump] = rig.live.with(
                    [](const tessaro::LiveRound& r) { return std::pair{r.trump_rank, r.trump_suit}; });
                EXPECT_EQ(rank, rules_engine::Rank::R7);
                EXPECT_EQ(trump, std::nullopt);
                // The slash is escaped in the socket path just as in the join route; otherwise t/9
                // would read as two path segments.
                EXPECT_EQ(rig.sent[0]["path"], "/ws/gametable/t%2F9/");
                EXPECT_TRUE(rig.popups.empty());
            } else {
                // The log line keeps the raw id and stays in English in both languages; only the
                // popup follows the chosen language.
                EXPECT_TRUE(logged(log, "WARNING | root | Failed to join table t/9."));
                ASSERT_EQ(rig.popups.size(), 1u);
                EXPECT_EQ(rig.popups[0], chinese ? "warning 加入牌桌 | 无法加入牌桌." : "warning Join Table | Unable to join table.");
                EXPECT_EQ(rig.screens.shown, &rig.screens.single);
                EXPECT_FALSE(rig.human());
                // The refused replies with a seat_no must not leave that seat behind.
                EXPECT_EQ(rig.session->my_seat_no(), std::nullopt);
            }
        }
    }
}

TEST(OnlineLeave, LeavingTellsTheServiceThenDisconnects) {
    Rig rig;
    rig.seat_as_guest(1, "t1");
    rig.session->leave_table();
    rig.settle();
    EXPECT_EQ(rig.service.requests_to("/table/leave/t1/").size(), 1u);
    // Two entries: the connection made on seating and the disconnect made on leaving.
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[1], Json({{"do", "disconnect"}}));
    EXPECT_FALSE(rig.session->at_table());
    EXPECT_FALSE(rig.session->is_table_host());
    EXPECT_EQ(rig.session->my_seat_no(), 1);  // kept until the next entry
    EXPECT_EQ(rig.screens.shown, &rig.screens.single);
    EXPECT_EQ(rig.screens.single.message, "Returned to single player mode.");
    EXPECT_FALSE(rig.human());

    // Not at a table: no call, no disconnect, the switch all the same.
    rig.service.clear_log();
    // Both logs are emptied so that what follows can only come from the second leave.
    rig.screens.log.clear();
    rig.session->leave_table();
    rig.settle();
    EXPECT_EQ(rig.service.request_count(), 0u);
    // Still the two entries from before, so the second leave sent no disconnect.
    EXPECT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.screens.log, std::vector<std::string>{"[s] switch to single"});
}

TEST(OnlineLeave, TheKickLeavesSignsOutThenTells) {
    for (const bool chinese : {false, true}) {
        Rig rig(chinese);
        rig.seat_as_guest(0, "t1");
        // Calls the kick handler directly, as the socket would; the test gives no separate order
        // to leave or sign out, so both must come from the handler.
        rig.session->on_ws_kicked("elsewhere", 4001);
        rig.settle();
        EXPECT_EQ(rig.service.requests_to("/table/leave/t1/").size(), 1u);
        EXPECT_FALSE(rig.session->at_table());
        ASSERT_EQ(rig.popups.size(), 2u);
        // The order matters: signing out comes first and the explanation follows.
        EXPECT_EQ(rig.popups[0], "sign_out");
        EXPECT_EQ(rig.popups[1], chinese ? "warning 多次登录 | 你已被登出,因为你 \n已在其他设备或浏览器上登录。"
                                         : "warning Multiple Login | You have been logged out due to \nlatest login "
                                           "from another device or browser.");
    }
}

TEST(OnlineEnter, EnteringWhileSeatedLeavesTheEarlierTableFirst) {
    Rig rig;
    rig.seat_as_guest(1, "old");
    // Remembers the serial of the first link before it is replaced, to play a late event from it
    // further down.
    const auto first = rig.session->link_serial();
    // Nothing calls leave_table here, so the leave request seen below has to come from the entry
    // itself.
    rig.seat_as_guest(2, "new");
    EXPECT_EQ(rig.service.requests_to("/table/leave/old/").size(), 1u);
    // Connect to old, disconnect, connect to new: the first socket is closed before the second one
    // opens.
    ASSERT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(rig.sent[1], Json({{"do", "disconnect"}}));
    EXPECT_EQ(rig.sent[2]["path"], "/ws/gametable/new/");
    EXPECT_EQ(rig.session->my_seat_no(), 2);
    // The earlier socket's events are dropped.
    rig.session->on_table_event(first, {"notify", {{"type", "notify"}, {"event", "table.not_ready"}}});
    rig.settle();
    // Had the stale serial been accepted, the event would have put this text on the multiplayer
    // screen.
    EXPECT_NE(rig.screens.multi.message, "Table is not ready yet ...");
}

TEST(OnlineEnter, SeatedElsewhereTheLeaveGoesOutBeforeTheJoinAndARefusalLeavesNoTable) {
    // The service may refuse a player who still sits at another table: the
    // earlier table is left before the new one is asked for.
    struct Case {
        const char* name;
        bool host;
        Json reply;
        bool entered;
    };
    // Each route is tried accepted and refused. By the time a refusal arrives the old table is
    // already left, so the player ends up at no table and not back at t9.
    const std::vector<Case> cases = {
        {"join", false, {{"ok", true}, {"seat_no", 3}}, true},
        {"join refused", false, {{"ok", false}, {"error", "seated elsewhere"}}, false},
        {"create", true, {{"table_id", "t10"}, {"seat_no", 0}}, true},
        {"create refused", true, {{"ok", false}, {"error", "seated elsewhere"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.seat_as_guest(1, "t9");
        rig.service.script("POST", "/table/leave/t9/", ScriptedReply::json(200, {{"ok", true}}));
        const std::string route = c.host ? "/table/create/" : "/table/join/t10/";
        rig.service.script("POST", route, ScriptedReply::json(200, c.reply));
        // Drops the requests made while seating, so the list of routes below starts with the
        // leave.
        rig.service.clear_log();
        if (c.host) rig.session->enter_table(std::nullopt, true, Json{{"7", "Ann"}});
        else rig.session->enter_table(Json("t10"));
        rig.settle();
        std::vector<std::string> routes;
        for (const auto& r : rig.service.requests()) routes.push_back(r.route());
        // Comparing the complete list checks the order and also that no further request went out.
        EXPECT_EQ(routes, (std::vector<std::string>{"/table/leave/t9/", route}));
        EXPECT_EQ(rig.session->at_table(), c.entered);
        if (c.entered) {
            // A join takes the id from its argument and a create from the reply; both are t10
            // here, so one check covers them.
            EXPECT_EQ(rig.session->link()->table_id(), "t10");
            EXPECT_EQ(rig.session->is_table_host(), c.host);
            EXPECT_EQ(rig.screens.shown, &rig.screens.multi);
            EXPECT_TRUE(rig.human());
        } else {
            EXPECT_FALSE(rig.session->is_table_host());
            EXPECT_EQ(rig.screens.shown, &rig.screens.single);
            EXPECT_FALSE(rig.human());
            // Only the refused join warns the player with a popup; the refused create doesn't.
            EXPECT_EQ(rig.popups.size(), c.host ? 0u : 1u);
        }
    }
}

TEST(OnlineQueue, EventsWaitForTheReplyAndRunInArrivalOrder) {
    Rig rig;
    // The 300 millisecond delay keeps the join unanswered long enough for the notification to
    // arrive in between.
    rig.service.script("POST", "/table/join/t1/",
                       ScriptedReply::json(200, {{"ok", true}, {"seat_no", 0}}).after(std::chrono::milliseconds(300)));
    rig.session->enter_table(Json("t1"));
    // Arrives while the join is under way: it must find the seat and the table.
    rig.session->on_presence_event({"notify", {{"type", "notify"}, {"event", "deal.finished"}, {"hand", wire({"A♠"})}}});
    // The entry and the notification are both still queued, as neither call runs its work before
    // returning.
    EXPECT_EQ(rig.session->queue().waiting(), 2u);  // nothing runs inside the caller
    rig.settle();
    // The card is in the hand only because the notification ran after the join had set up the
    // seat; run earlier, it would have found no player to deal to.
    EXPECT_EQ(rig.hand_text(), "A♠");
    // Leave, then a notification for the seat just dropped: nothing happens.
    rig.session->leave_table();
    // Queued behind the leave, so when its turn comes the seat is gone and K♠ must not bring a
    // player back.
    rig.session->on_presence_event({"notify", {{"type", "notify"}, {"event", "deal.finished"}, {"hand", wire({"K♠"})}}});
    rig.settle();
    const auto& log = rig.screens.log;
    // Gives the index of a line's first appearance, so comparing two indexes compares when the
    // switches took place.
    const auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    EXPECT_LT(at("[s] switch to multi"), at("[m] switch to single"));
    EXPECT_FALSE(rig.human());
    // The dropped notification must also leave the queue, or later work would stay stuck behind
    // it.
    EXPECT_EQ(rig.session->queue().waiting(), 0u);
}

}  // namespace
}  // namespace online_test
