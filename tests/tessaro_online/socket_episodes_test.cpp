// Episodes over the real presence and table sockets of the fake game service:
// the notifications no whole round sends, entering one table from another,
// and the end of a dissolved table as the service sees it.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "online_fixture.h"
#include "services/socket_hub/presence_socket.h"
#include "widget_kit/gui_dispatcher.h"

namespace online_test {
namespace {

using tessaro_test::ScriptedReply;
using tessaro_test::SocketChannel;

Json socket_note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

std::vector<std::string> some_cards(std::size_t n) {
    static const char* ranks[] = {"A", "K", "Q", "J", "10", "9", "8", "6", "5", "4", "3", "2"};
    static const char* suits[] = {"♠", "♥", "♣", "♦"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::string(ranks[i % 12]) + suits[(i / 12) % 4]);
    return out;
}

// The session on real sockets, with a presence socket of its own.
struct SocketRig {
    explicit SocketRig(bool chinese = false) : rig{chinese, true} {
        socket_hub::PresenceOptions po;
        po.on_event = [this](const socket_hub::PresenceEvent& e) { rig.session->on_presence_event(e); };
        po.deliver = [](std::function<void()> fn) { widget_kit::post(std::move(fn)); };
        po.timing.time_scale = 0.01;
        presence = std::make_unique<socket_hub::PresenceWebSocketManager>(rig.api, "device-1", std::move(po));
        presence->start();
    }
    ~SocketRig() { EXPECT_TRUE(presence->shutdown(std::chrono::milliseconds(30000))); }

    // Runs the client until `done()` holds (game time moves only while
    // nothing is on its way); false when it did not within a generous bound.
    bool until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            rig.round_pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool message_is(const std::string& text) {
        return until([&] { return rig.screens.shown && rig.screens.shown->message == text; });
    }
    // The table connection to `table_id` (its SocketConnect id), once open.
    int table_connection(const std::string& table_id) {
        int id = 0;
        until([&] {
            for (const auto& c : rig.service.socket_connects())
                if (c.channel == SocketChannel::table && c.table_id == table_id && !c.refused) id = c.id;
            return id != 0 && rig.service.open_sockets(SocketChannel::table) > 0;
        });
        return id;
    }
    // The non-ping texts the client sent on connection `id`, by type.
    std::vector<std::string> sent_on(int id) const {
        std::vector<std::string> out;
        for (const auto& f : rig.service.frames(SocketChannel::table)) {
            if (f.connection != id) continue;
            const std::string type = Json::parse(f.text).value("type", "?");
            if (type != "ping") out.push_back(type);
        }
        return out;
    }
    std::optional<int> close_of(int id) const {
        for (const auto& c : rig.service.socket_closes())
            if (c.connection == id) return c.code;
        return std::nullopt;
    }

    Rig rig;
    std::unique_ptr<socket_hub::PresenceWebSocketManager> presence;
};

// Seat 2 of table "t5" is ours (user 100), with a play of ours awaited.
void seated_with_a_turn(SocketRig& s) {
    Rig& rig = s.rig;
    rig.seat_as_guest(2, "t5");
    ASSERT_NE(s.table_connection("t5"), 0);
    Json seats = TableSession::table_seats_default();
    seats["2"] = {{"user_id", 100}, {"nickname", "Me"}, {"avatar", "avatar_48.zip"}, {"title_level", 1}};
    seats["0"] = {{"user_id", 10}, {"nickname", "Ann"}, {"avatar", "avatar_47.zip"}, {"title_level", 3}};
    rig.service.send_frame(SocketChannel::table, Json{{"type", "table_state"}, {"seats", seats}});
    ASSERT_TRUE(s.until([&] { return rig.session->table_seats()["2"]["user_id"] == 100; }));
    const Json hands = {wire({"2♣"}), wire({"3♣"}), wire({"A♠", "5♣"}), wire({"4♣"})};
    rig.service.send_frame(SocketChannel::presence,
                           socket_note("card.play", {{"saved_hands", hands}, {"trick", Json::array()}}));
    ASSERT_TRUE(s.until([&] { return rig.session->play_pending() && rig.screens.multi.enabled["play_button"]; }));
}

std::vector<std::string> types_sent(const tessaro_test::FakeGameService& service) {
    std::vector<std::string> out;
    for (const auto& f : service.frames(SocketChannel::table)) {
        const std::string type = Json::parse(f.text).value("type", "?");
        if (type != "ping") out.push_back(type);
    }
    return out;
}

// The service killed mid-round and started again without the table: once the
// first reconnection fails the table says so and Play goes off; back, a
// service that is silent about the table (for the answer's wait) or answers
// with a table that does not seat us ends the table as a dissolution does,
// telling the service we left and sending no stop_game.
TEST(OnlineOverSockets, AServiceThatComesBackWithoutTheTableEndsIt) {
    struct Case {
        const char* name;
        bool chinese;
        bool answers;  // a table state without us, else nothing
        const char* lost;
        const char* dissolved;
        const char* back_to_single;
    };
    for (const Case c : {Case{"silent", false, false, "Lost the connection to the game service. Reconnecting...",
                              "Table has been dissolved.", "Returned to single player mode."},
                         Case{"without us", true, true, "与游戏服务器的连接已断开，正在重新连接……", "牌桌已解散。",
                              "Returned to single player mode."}}) {
        SCOPED_TRACE(c.name);
        SocketRig s(c.chinese);
        Rig& rig = s.rig;
        seated_with_a_turn(s);
        const int port = rig.service.port();

        rig.service.stop();
        ASSERT_TRUE(s.message_is(c.lost));
        EXPECT_FALSE(rig.screens.multi.enabled["play_button"]);
        EXPECT_FALSE(rig.screens.multi.enabled["assign_button"]);
        EXPECT_FALSE(rig.human()->awaiting_play()) << "Reselect and the language switch leave Play off";
        EXPECT_TRUE(rig.session->play_pending());
        EXPECT_TRUE(rig.session->link_lost());

        tessaro_test::FakeGameService again({.port = port});
        if (c.answers) {
            Json seats = TableSession::table_seats_default();
            seats["0"] = {{"user_id", 10}, {"nickname", "Ann"}, {"avatar", "avatar_47.zip"}, {"title_level", 3}};
            again.send_frame(SocketChannel::table, Json{{"type", "table_state"}, {"seats", seats}});
        } else {
            // Reconnected and asked, the table still waits for the answer.
            ASSERT_TRUE(s.until([&] { return types_sent(again) == std::vector<std::string>{"get_table_state"}; }));
            EXPECT_TRUE(rig.session->at_table());
            EXPECT_EQ(rig.screens.multi.message, c.lost);
            EXPECT_FALSE(rig.screens.multi.enabled["play_button"]);
        }
        ASSERT_TRUE(s.until([&] { return !rig.session->at_table() && again.requests_to("/table/leave/t5/").size() == 1; }));
        EXPECT_EQ(rig.screens.shown, &rig.screens.single);
        EXPECT_EQ(rig.screens.single.message, c.back_to_single);
        EXPECT_EQ(rig.screens.multi.message, c.dissolved);
        EXPECT_EQ(rig.human(), nullptr);
        EXPECT_EQ(rig.session->my_seat_no(), std::nullopt);
        EXPECT_FALSE(rig.session->link_lost());
        ASSERT_TRUE(s.until([&] { return again.socket_closes().size() == 1; }));
        EXPECT_EQ(types_sent(again), std::vector<std::string>{"get_table_state"}) << "no stop_game";
    }
}

// The service back without the table refuses the table socket as not found:
// the table ends as a dissolved table ends, and the leave's not found, its
// expected answer, is a warning; a refusal of another kind (a service still
// starting) is tried again (the test below).
TEST(OnlineOverSockets, AServiceThatComesBackAndRefusesTheTableAsNotFoundEndsIt) {
    tessaro_test::LogCapture log("tessaro");
    SocketRig s;
    Rig& rig = s.rig;
    seated_with_a_turn(s);
    const int port = rig.service.port();
    rig.service.stop();
    ASSERT_TRUE(s.message_is("Lost the connection to the game service. Reconnecting..."));
    EXPECT_FALSE(rig.screens.multi.enabled["play_button"]);

    tessaro_test::FakeGameService again({.port = port});
    again.refuse_sockets(SocketChannel::table, 404);
    ASSERT_TRUE(s.until([&] { return !rig.session->at_table() && again.requests_to("/table/leave/t5/").size() == 1; }));
    EXPECT_EQ(rig.screens.shown, &rig.screens.single);
    EXPECT_EQ(rig.screens.single.message, "Returned to single player mode.");
    EXPECT_EQ(rig.screens.multi.message, "Table has been dissolved.");
    EXPECT_EQ(rig.human(), nullptr);
    EXPECT_FALSE(rig.session->link_lost());
    const auto leave_line = [&]() -> std::optional<std::string> {
        for (const auto& line : log.lines())
            if (line.find("Failed to leave game table: ") != std::string::npos) return line;
        return std::nullopt;
    };
    ASSERT_TRUE(s.until([&] { return leave_line().has_value(); })) << "the leave's log line";
    EXPECT_EQ(*leave_line(), R"(WARNING | tessaro | Failed to leave game table: {"error":"Not found"})");
}

// A connection lost to a service that kept the table: the notice and Play
// off while the reconnection fails, then the table's state seats us again and
// the awaited play is back, and goes out.
TEST(OnlineOverSockets, ALostConnectionToAServiceThatKeptTheTableGivesThePlayBack) {
    SocketRig s;
    Rig& rig = s.rig;
    seated_with_a_turn(s);
    rig.service.refuse_sockets(SocketChannel::table, 503);
    rig.service.close_socket(SocketChannel::table, 1011, "restarting");
    ASSERT_TRUE(s.message_is("Lost the connection to the game service. Reconnecting..."));
    EXPECT_FALSE(rig.screens.multi.enabled["play_button"]);

    Json seats = TableSession::table_seats_default();
    seats["2"] = {{"user_id", 100}, {"nickname", "Me"}, {"avatar", "avatar_48.zip"}, {"title_level", 1}};
    rig.service.send_frame(SocketChannel::table, Json{{"type", "table_state"}, {"seats", seats}});
    rig.service.refuse_sockets(SocketChannel::table, std::nullopt);
    ASSERT_TRUE(s.message_is("If taking more than one minute, server will play for you.")) << rig.screens.multi.message;
    EXPECT_TRUE(rig.screens.multi.enabled["play_button"]);
    EXPECT_TRUE(rig.human()->awaiting_play());
    EXPECT_FALSE(rig.session->link_lost());
    EXPECT_TRUE(rig.session->at_table());

    rig.human()->accept_play({rules_engine::Card{rules_engine::Rank::A, rules_engine::Suit::Spade}});
    rig.human()->ready_to_play.set();
    ASSERT_TRUE(s.until([&] {
        const auto sent = types_sent(rig.service);
        return std::find(sent.begin(), sent.end(), "play_cards") != sent.end();
    }));
    EXPECT_EQ(rig.screens.shown, &rig.screens.multi);
}

TEST(OnlineOverSockets, ADissolvedTableSendsStopGameBeforeTheSocketCloses) {
    SocketRig s;
    s.rig.seat_as_guest(1, "t9");
    const int id = s.table_connection("t9");
    ASSERT_NE(id, 0);
    s.rig.service.send_frame(SocketChannel::table, Json{{"type", "table_dissolved"}});
    ASSERT_TRUE(s.until([&] { return !s.rig.session->at_table(); }));
    EXPECT_EQ(s.rig.screens.shown, &s.rig.screens.single);
    EXPECT_EQ(s.rig.screens.multi.message, "Table has been dissolved.");
    // The link object is gone already; its stop still delivers the command, then closes.
    ASSERT_TRUE(s.until([&] { return s.close_of(id).has_value(); }));
    EXPECT_EQ(s.close_of(id), 1000);
    EXPECT_EQ(s.sent_on(id), (std::vector<std::string>{"get_table_state", "stop_game"}));
}

TEST(OnlineOverSockets, TheNoticesNoRoundSendsAndTablesEnteredFromATable) {
    SocketRig s;
    Rig& rig = s.rig;
    auto& m = rig.screens.multi;
    rig.seat_as_guest(1, "t9");
    const int t9 = s.table_connection("t9");
    ASSERT_NE(t9, 0);

    // Table notices; the two state messages change nothing (the notice after them shows they were handled).
    rig.service.send_frame(SocketChannel::table, socket_note("table.not_ready"));
    ASSERT_TRUE(s.message_is("Table is not ready yet ..."));
    rig.screens.log.clear();
    rig.service.send_frame(SocketChannel::table, Json{{"type", "table_start"}});
    rig.service.send_frame(SocketChannel::table, Json{{"type", "game_state"}, {"state", {{"phase", "playing"}}}});
    rig.service.send_frame(SocketChannel::table, socket_note("game.crashed"));
    ASSERT_TRUE(s.message_is("An error occurred on the table. Please restart."));
    EXPECT_EQ(rig.screens.log, (std::vector<std::string>{"[m] message An error occurred on the table. Please restart."}));
    EXPECT_TRUE(rig.session->at_table());

    // A declined invitation; a burial the service ends for us.
    rig.service.send_frame(SocketChannel::presence, socket_note("invite.declined", {{"user_nickname", "Dee"}}));
    ASSERT_TRUE(s.message_is("Dee chooses not to join this time."));
    rig.service.send_frame(SocketChannel::presence,
                           socket_note("card.bottom", {{"hand", wire(some_cards(33))}, {"host_player", 1}, {"is_baguo", false},
                                                {"calling_card_counts", {{"♠", 1}}}}));
    ASSERT_TRUE(s.until([&] { return rig.session->bury_pending(); }));
    EXPECT_TRUE(m.enabled["assign_button"]);
    rig.service.send_frame(SocketChannel::presence, socket_note("bottom.timeout", {{"hand", wire(some_cards(25))}}));
    ASSERT_TRUE(s.message_is("You timed out. System automatically put 8 cards to bottom."));
    EXPECT_FALSE(rig.session->bury_pending());
    EXPECT_FALSE(m.enabled["assign_button"]);
    EXPECT_EQ(rig.human()->hand_snapshot().size(), 25u);

    // Join results: a refusal; an approval enters t10, leaving t9 first.
    rig.service.send_frame(SocketChannel::presence,
                           socket_note("table.join_request_result", {{"decision", "reject"}, {"host_nickname", "Ann"}}));
    ASSERT_TRUE(s.message_is("Ann rejected your join request."));
    rig.service.script("POST", "/table/leave/t9/", ScriptedReply::json(200, {{"ok", true}}));
    rig.service.script("POST", "/table/join/t10/", ScriptedReply::json(200, {{"ok", true}, {"seat_no", 2}}));
    rig.service.clear_log();
    rig.service.send_frame(SocketChannel::presence,
                           socket_note("table.join_request_result", {{"decision", "approve"}, {"host_nickname", "Ann"},
                                                              {"table_id", "t10"}, {"status", "approved"}}));
    const int t10 = s.table_connection("t10");
    ASSERT_NE(t10, 0);
    ASSERT_TRUE(s.until([&] { return s.close_of(t9).has_value(); }));
    EXPECT_EQ(s.close_of(t9), 1000);
    EXPECT_EQ(s.sent_on(t9), std::vector<std::string>{"get_table_state"}) << "a leave sends no command";
    EXPECT_EQ(rig.session->my_seat_no(), 2);
    EXPECT_EQ(m.message, "Waiting for friends to join ...");

    // A join request that became ready enters t11 the same way.
    rig.service.script("POST", "/table/leave/t10/", ScriptedReply::json(200, {{"ok", true}}));
    rig.service.script("POST", "/table/join/t11/", ScriptedReply::json(200, {{"ok", true}, {"seat_no", 0}}));
    rig.service.send_frame(SocketChannel::presence, socket_note("table.join_request_ready", {{"table_id", "t11"}}));
    const int t11 = s.table_connection("t11");
    ASSERT_NE(t11, 0);
    ASSERT_TRUE(s.until([&] { return s.close_of(t10).has_value(); }));
    std::vector<std::string> routes;
    for (const auto& r : rig.service.requests()) routes.push_back(r.route());
    EXPECT_EQ(routes, (std::vector<std::string>{"/table/leave/t9/", "/table/join/t10/", "/table/leave/t10/",
                                                "/table/join/t11/"}));

    // The table's end.
    rig.service.send_frame(SocketChannel::table, Json{{"type", "table_dissolved"}});
    ASSERT_TRUE(s.until([&] { return s.close_of(t11).has_value(); }));
    EXPECT_EQ(s.sent_on(t11), (std::vector<std::string>{"get_table_state", "stop_game"}));
    EXPECT_FALSE(rig.session->at_table());
    EXPECT_EQ(rig.screens.single.message, "Returned to single player mode.");
}

}  // namespace
}  // namespace online_test
