// The game-table socket against the scripted peer.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>

#include "game_clock/game_clock.h"
#include "services/socket_hub/game_table_socket.h"
#include "tests/socket_hub/socket_fixture.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"

namespace {

using namespace socket_test;
using socket_hub::GameTableEvent;
using socket_hub::GameTableWebSocketManager;
using Statuses = std::vector<std::string>;

// Builds everything but the manager, which make() adds once a test has chosen its timing. The
// connections array holds one behaviour for each connection in turn, and the last entry goes on
// serving later ones: a single refusal with 500 is expected to give connecting, error twice.
struct TableRig {
    explicit TableRig(const Json& connections, std::string refresh = "r")
        : peer(Json{{"tls", nullptr}, {"connections", connections}}),
          tokens(std::make_shared<tessaro_test::ScriptedTokenSource>("acc", std::move(refresh))),
          client(std::make_shared<api_link::SecureAPIClient>(peer.api_url(), tokens, "en")) {}

    ~TableRig() {
        if (manager) {
            EXPECT_TRUE(manager->shutdown(std::chrono::milliseconds(30000)));
        }
    }

    // ping_interval is multiplied by time_scale. The defaults give 1000 * 0.01 = 10 s between
    // pings, which keeps them out of short tests that compare exact frames, while 50 gives 500 ms.
    GameTableWebSocketManager& make(double ping_interval = 1000, double time_scale = 0.01) {
        socket_hub::TableOptions o;
        o.ping_interval = ping_interval;
        o.on_event = [this](const GameTableEvent& e) { inbox.events.emplace_back(e.type, e.data); };
        o.on_status = [this](const std::string& s) { inbox.on_status(s); };
        o.deliver = inbox.deliver();
        o.timing.time_scale = time_scale;
        o.timing.open_limit = 20;  // a loaded machine may keep the peer's upgrade waiting for seconds
        o.timing.close_limit = 2;
        manager = std::make_unique<GameTableWebSocketManager>(client, "42", std::move(o));
        return *manager;
    }
    // Waits for at least n, not exactly n, because the manager goes on reconnecting and may report
    // more before the test looks. Callers therefore compare only the first n entries.
    bool statuses_at_least(std::size_t n, std::chrono::milliseconds limit = 10s) {
        return inbox.pump_until([&] { return inbox.statuses.size() >= n; }, limit);
    }
    // The thread may be gone while its last statuses still wait in the inbox, so callers run
    // drain() before they compare the list.
    bool ends(std::chrono::milliseconds limit = 10s) {
        return inbox.pump_until([&] { return !manager->thread_alive(); }, limit);
    }

    // The order of these members matters. The client is built from the peer's address and the
    // tokens, so both come first. The manager is declared last and so is destroyed first, while
    // the inbox its callbacks write to still exists.
    Peer peer;
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens;
    std::shared_ptr<api_link::SecureAPIClient> client;
    Inbox inbox;
    std::unique_ptr<GameTableWebSocketManager> manager;
};

// Each row lets the peer end or refuse a connection in one way and pins the statuses that follow.
// Codes 1000 and 1001 and a close without a code reconnect with no disconnected status; a reset,
// 1011 or 4001 reports disconnected first; 4401 and a 401 report auth_failed and retry; 4403 and a
// 403 end the run.
TEST(TableSocket, CloseAndRefusalTable) {
    struct Case {
        const char* name;
        Json behaviour;
        Statuses first;
        bool final;
    };
    const Statuses normal{"connecting", "connected", "connecting", "connected"};
    const Statuses lost{"connecting", "connected", "disconnected", "connecting"};
    const Case cases[] = {
        {"1000", {{"close", {1000, ""}}}, normal, false},
        {"1001", {{"close", {1001, ""}}}, normal, false},
        {"no code", {{"close_none", true}}, normal, false},
        {"reset", {{"reset", true}}, lost, false},
        {"1011", {{"close", {1011, ""}}}, lost, false},
        {"4001", {{"close", {4001, "x"}}}, lost, false},
        {"4401", {{"close", {4401, ""}}}, {"connecting", "connected", "auth_failed", "connecting"}, false},
        {"4403", {{"close", {4403, ""}}}, {"connecting", "connected", "forbidden"}, true},
        {"upgrade 401", {{"refuse", 401}}, {"connecting", "auth_failed", "connecting", "auth_failed"}, false},
        {"upgrade 403", {{"refuse", 403}}, {"connecting", "forbidden"}, true},
        {"upgrade 500", {{"refuse", 500}}, {"connecting", "error", "connecting", "error"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The inner block destroys the rig, and so shuts the manager down, before the captured
        // text is read. Anything printed to stderr during shutdown therefore counts as well.
        testing::internal::CaptureStderr();
        {
            TableRig rig(Json::array({c.behaviour}));
            auto& m = rig.make();
            m.start();
            if (c.final) {
                ASSERT_TRUE(rig.ends());
                rig.inbox.drain();
                EXPECT_EQ(rig.inbox.statuses, c.first);
                // No attempt follows the ended run; the peer's report of the one it saw may still be on its way.
                EXPECT_TRUE(rig.peer.wait_count("connect", 1, 20s));
                EXPECT_EQ(rig.peer.events("connect").size(), 1u);
            } else {
                ASSERT_TRUE(rig.statuses_at_least(c.first.size()));
                m.disconnect();
                EXPECT_EQ(Statuses(rig.inbox.statuses.begin(), rig.inbox.statuses.begin() + std::ssize(c.first)),
                          c.first);
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // Here the run has to end by itself with auth_failed as its last status, so the whole list is
    // compared. The 4401 and 401 rows above go on to connect again after the same status.
    TableRig rig(Json::array({Json::object()}), "");
    rig.make().start();
    ASSERT_TRUE(rig.ends());
    rig.inbox.drain();
    EXPECT_EQ(rig.inbox.statuses, (Statuses{"connecting", "auth_failed"}));
}

TEST(TableSocket, QueuedCommandsThenOneTableStateRequestPerConnection) {
    // The first connection closes after six frames: the five commands queued below plus the
    // table-state request. The second stays open for the two commands that follow.
    TableRig rig(Json::array({Json{{"after_frames", 6}, {"close", {1000, ""}}}, Json::object()}));
    auto& m = rig.make();
    m.start();
    // Queued at once after start(), before the connection exists.
    m.call_card("♠", 2);
    m.anti_call(std::nullopt);
    m.anti_call("JOKER");
    m.play_cards({{"10", "♥"}, {"A", "♣"}});
    // The keys must reach the wire in the order they are set here: ♠ before A, although a sort by
    // bytes would put A first.
    Json counts = Json::object();
    counts["♠"] = 1;
    counts["A"] = 0;
    m.put_down_bottom(true, {{"7", "♦"}}, counts);
    // Waits for a frame on the second connection, whose number is 1 as counting starts at 0. That
    // frame is its table-state request, so start_game and stop_game are queued after it and the
    // order checked below is certain.
    ASSERT_TRUE(rig.peer.wait([](const std::vector<Json>& all) {
        int n1 = 0;
        for (const auto& e : all) n1 += e.value("event", "") == "frame" && e["n"] == 1;
        return n1 >= 1;
    }));
    m.start_game();
    m.stop_game();
    ASSERT_TRUE(rig.peer.wait([](const std::vector<Json>& all) {
        int n1 = 0;
        for (const auto& e : all) n1 += e.value("event", "") == "frame" && e["n"] == 1;
        return n1 >= 3;
    }));
    std::vector<std::string> first, second;
    for (const auto& f : rig.peer.frames(0)) first.push_back(f["text"]);
    for (const auto& f : rig.peer.frames(1)) second.push_back(f["text"]);
    EXPECT_EQ(first, (std::vector<std::string>{
                         "{\"type\":\"call_card\",\"suit\":\"\\u2660\",\"seat_no\":2}",
                         "{\"type\":\"anti_call\",\"anti_called_trump\":null}",
                         "{\"type\":\"anti_call\",\"anti_called_trump\":\"JOKER\"}",
                         "{\"type\":\"play_cards\",\"cards_played\":[[\"10\",\"\\u2665\"],[\"A\",\"\\u2663\"]]}",
                         "{\"type\":\"put_down_bottom\",\"is_baguo\":true,\"bottom_cards\":[[\"7\",\"\\u2666\"]],"
                         "\"calling_card_counts\":{\"\\u2660\":1,\"A\":0}}",
                         "{\"type\":\"get_table_state\"}"}));
    EXPECT_EQ(second, (std::vector<std::string>{"{\"type\":\"get_table_state\"}", "{\"type\":\"start_game\"}",
                                                "{\"type\":\"stop_game\"}"}));
    const auto connect = rig.peer.events("connect").at(0);
    EXPECT_TRUE(std::regex_match(connect["path"].get<std::string>(),
                                 std::regex(R"(/ws/gametable/42/\?table_id=42&lang=en&ts=\d+)")))
        << connect["path"];
}

TEST(TableSocket, EachOpeningCarriesTheRenewedTokenAndTheLanguage) {
    TableRig rig(Json::array({Json{{"close", {1000, ""}}}, Json::object()}));
    // The hook issues a new access token at each refresh: acc-1, then acc-2. Connection 0 is
    // expected to carry acc-1 and not the starting acc, so the manager must refresh before its
    // first opening as well as before a reconnect.
    rig.tokens->on_refresh([](tessaro_test::ScriptedTokenSource& source) {
        source.set_tokens("acc-" + std::to_string(source.refresh_calls()), "r");
        return true;
    });
    rig.make().start();
    ASSERT_TRUE(rig.peer.wait_count("connect", 2));
    const auto connects = rig.peer.events("connect");
    for (std::size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        std::map<std::string, std::string> headers;
        for (const auto& h : connects[n]["headers"]) headers[h[0]] = h[1];
        EXPECT_EQ(headers["Authorization"], "Bearer acc-" + std::to_string(n + 1));
        EXPECT_EQ(headers["Accept-Language"], "en");
    }
}

TEST(TableSocket, BackOffDoublesToTheMaximumAndResetsAfterANormalEnd) {
    // Seven refusals, a normal end, then refusals: waits 1, 2, 4, 8, 16, 30,
    // 30, 1, 2 at 3/100.
    game_clock::ScopedManual manual;
    Json behaviours = Json::array();
    for (int i = 0; i < 7; ++i) behaviours.push_back({{"refuse", 500}});
    behaviours.push_back({{"close", {1000, ""}}});
    behaviours.push_back({{"refuse", 500}});
    TableRig rig(behaviours);
    auto& m = rig.make(1000, 0.03);
    ASSERT_EQ(m.options().reconnect_max_delay, 30.0);
    m.start();
    // The waits hold only for the maximum checked above: after 16, the doubled 32 is cut to 30.
    // The eighth connection opens and ends normally, which puts the next wait back to 1, and the
    // refusal after it doubles that to 2.
    expect_back_off(rig.peer, {1, 2, 4, 8, 16, 30, 30, 1, 2}, 0.03);
    // Nine connections give two statuses each, 18 in all. The slice from 12 starts at the seventh
    // refusal, then shows the normal end and the refusal after it.
    ASSERT_TRUE(rig.statuses_at_least(18, 20s));  // no status follows a disconnect()
    m.disconnect();
    EXPECT_EQ(Statuses(rig.inbox.statuses.begin() + 12, rig.inbox.statuses.begin() + 18),
              (Statuses{"connecting", "error", "connecting", "connected", "connecting", "error"}));
}

TEST(TableSocket, PongWatchdogAndReceiveMapping) {
    {  // silent peer: closed right after the third ping, without a status
        TableRig rig(Json::array({Json::object()}));
        // 500 ms: the second ping may be 100 ms late before it trips the watchdog.
        auto& m = rig.make(50);
        m.start();
        ASSERT_TRUE(rig.peer.wait_count("end", 1));
        int pings = 0;
        for (const auto& f : rig.peer.frames(0)) pings += f["text"] == "{\"type\":\"ping\"}";
        EXPECT_EQ(pings, 3);
        // The watchdog closes with 1000, so this counts as a normal end: the statuses below go
        // straight from connected to connecting.
        EXPECT_EQ(rig.peer.events("end").at(0)["code"], 1000);
        ASSERT_TRUE(rig.statuses_at_least(4));
        EXPECT_EQ(Statuses(rig.inbox.statuses.begin(), rig.inbox.statuses.begin() + 4),
                  (Statuses{"connecting", "connected", "connecting", "connected"}));
    }
    {  // answering peer: stays open; pongs are consumed, other messages delivered
        // Of the four messages sent, only the lower-case pong is consumed. If it were delivered,
        // it would be the first event and the check for Pong at index 0 would fail.
        TableRig rig(Json::array({Json{{"pong", true},
                                       {"send", {"{\"type\":\"pong\"}", "{\"type\":\"Pong\"}", "7", "{\"a\":null}"}}}}));
        auto& m = rig.make(60);  // 600 ms: a pong may come 700 ms late on a loaded machine
        m.start();
        // Six pings are twice the three at which the silent peer was cut off, so reaching them
        // shows that the pongs keep the watchdog quiet. At 600 ms apart they take about 3.6 s of
        // the 30 s limit.
        ASSERT_TRUE(rig.peer.wait(
            [](const std::vector<Json>& all) {
                int pings = 0;
                for (const auto& e : all) pings += e.value("text", "") == "{\"type\":\"ping\"}";
                return pings >= 6;
            },
            30s));
        EXPECT_TRUE(rig.peer.events("end").empty());
        EXPECT_TRUE(m.is_connected());
        ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.events.size() >= 3; }));
        ASSERT_EQ(rig.inbox.events.size(), 3u);
        EXPECT_EQ(rig.inbox.events[0].first, "Pong");
        EXPECT_EQ(rig.inbox.events[1].second, Json({{"raw", 7}}));
        EXPECT_EQ(rig.inbox.events[2].second, Json({{"a", nullptr}}));
    }
}

// One connection for each kind of bad message, and a plain one to finish on. The deep message is
// delivered as unparsed text and the connection stays up until the peer closes it. The big one and
// the invalid UTF-8 make the client close, and both are reported as disconnected.
TEST(TableSocket, OversizedDeepAndInvalidMessages) {
    TableRig rig(Json::array({Json{{"deep", 200}, {"close", {1000, ""}}}, Json{{"big", 1100000}},
                              Json{{"bad_utf8", true}}, Json::object()}));
    rig.make().start();
    ASSERT_TRUE(rig.statuses_at_least(8));
    EXPECT_EQ(rig.inbox.events.at(0).second["raw"].get<std::string>().size(), 400u);
    EXPECT_EQ(Statuses(rig.inbox.statuses.begin(), rig.inbox.statuses.begin() + 8),
              (Statuses{"connecting", "connected", "connecting", "connected", "disconnected", "connecting", "connected",
                        "disconnected"}));
    ASSERT_TRUE(rig.peer.wait_count("end", 3));
    std::map<int, int> codes;
    // Keyed by connection number, so the check does not depend on the order in which the peer logs
    // the ends. 1009 means a message too big, 1007 text that is not valid UTF-8.
    for (const auto& e : rig.peer.events("end")) codes[e["n"].get<int>()] = e["code"].get<int>();
    EXPECT_EQ(codes, (std::map<int, int>{{0, 1000}, {1, 1009}, {2, 1007}}));
}

TEST(TableSocket, ProtocolViolationsAreLostConnections) {
    for (const Violation& v : kViolations) {
        SCOPED_TRACE(v.name);
        testing::internal::CaptureStderr();
        {
            TableRig rig(Json::array({Json{{"raw", v.raw}}, Json::object()}));
            auto& m = rig.make();
            m.start();
            ASSERT_TRUE(rig.statuses_at_least(5));
            m.disconnect();
            EXPECT_EQ(Statuses(rig.inbox.statuses.begin(), rig.inbox.statuses.begin() + 5),
                      (Statuses{"connecting", "connected", "disconnected", "connecting", "connected"}));
            ASSERT_TRUE(rig.peer.wait_count("end", 1));
            // The violated connection ends first, so entry 0 is its close: 1002, protocol error.
            // The second connection's end comes later, from disconnect().
            EXPECT_EQ(rig.peer.events("end").at(0)["code"], 1002);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(TableSocket, StopSendsStopGameThenCloses) {
    TableRig rig(Json::array({Json::object()}));
    auto& m = rig.make();
    m.start();
    ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("connected") == 1; }));
    ASSERT_TRUE(rig.peer.wait_count("frame", 1));  // the table-state request
    // The owner asked for this stop, so neither the close nor the end of the thread may add a
    // status.
    const auto before = rig.inbox.statuses.size();
    m.stop();
    ASSERT_TRUE(rig.ends(30s));
    ASSERT_TRUE(rig.peer.wait_count("end", 1));
    const auto frames = rig.peer.frames(0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]["text"], "{\"type\":\"stop_game\"}");
    rig.inbox.drain();
    EXPECT_EQ(rig.inbox.statuses.size(), before);
    EXPECT_FALSE(m.is_connected());
}

TEST(TableSocket, AMessageFarOverTheLimitIsAnsweredWith1009BeforeTheConnectionGoes) {
    // The fake service is still writing the 2 MiB message when the client
    // refuses it: the close frame must reach it all the same, every time.
    using tessaro_test::SocketChannel;
    tessaro_test::FakeGameService service;
    auto client = std::make_shared<api_link::SecureAPIClient>(
        service.base_url(), std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "r"), "en");
    Inbox inbox;
    socket_hub::TableOptions o;
    o.ping_interval = 1000;
    o.deliver = inbox.deliver();
    o.timing.time_scale = 0.01;
    o.timing.open_limit = 20;
    o.timing.close_limit = 2;
    GameTableWebSocketManager m(client, "42", std::move(o));
    m.start();
    const std::string big = "{\"type\":\"big\",\"x\":\"" + std::string(2u << 20, 'x') + "\"}";
    constexpr std::size_t kTimes = 4;
    for (std::size_t i = 0; i < kTimes; ++i) {
        SCOPED_TRACE(i);
        // A connection of its own each time: the one before has ended.
        ASSERT_TRUE(inbox.pump_until([&] {
            // Both conditions are needed: i closes mean that the earlier connections are done, and
            // one open table socket means that the next has arrived to be sent to.
            return service.socket_closes().size() == i && service.open_sockets(SocketChannel::table) == 1;
        }, 30s));
        service.send_frame(SocketChannel::table, big);
        ASSERT_TRUE(inbox.pump_until([&] { return service.socket_closes().size() == i + 1; }, 30s))
            << "no close frame came";
    }
    for (const auto& c : service.socket_closes()) EXPECT_EQ(c.code, 1009);
    EXPECT_TRUE(m.shutdown(std::chrono::milliseconds(30000)));
}

TEST(TableSocket, StopSendsStopGameAlsoWhenTheManagerGoesAtOnce) {
    // The owner stops the socket and drops it in the same breath: the stop's
    // command still goes out before the close.
    TableRig rig(Json::array({Json::object()}));
    auto& m = rig.make();
    m.start();
    ASSERT_TRUE(rig.peer.wait_count("frame", 1));  // the table-state request
    m.stop();
    m.disconnect();
    // From here on m refers to a destroyed manager and rig.ends() has none to ask, so the test
    // waits on the peer's log instead. The rig's destructor finds no manager and skips its
    // shutdown check.
    rig.manager.reset();
    ASSERT_TRUE(rig.peer.wait_count("end", 1));
    const auto frames = rig.peer.frames(0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]["text"], "{\"type\":\"stop_game\"}");
    EXPECT_EQ(rig.peer.events("end").at(0)["code"], 1000);
}

}  // namespace
