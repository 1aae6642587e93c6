// The fake game service's socket side, through the client's own socket managers.
#include "fake_game_service.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "scripted_token_source.h"
#include "services/http_fetch/http_fetch.h"
#include "services/socket_hub/game_table_socket.h"
#include "services/socket_hub/presence_socket.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using tessaro_test::FakeGameService;
using tessaro_test::SocketChannel;

// What a manager reported, on its own thread.
struct Reports {
    // Holds the lock only for the append and notifies after releasing it, so a woken waiter does
    // not at once block on the mutex.
    void add(std::string kind, Json value) {
        {
            std::lock_guard lock(mutex);
            items.emplace_back(std::move(kind), std::move(value));
        }
        cv.notify_all();
    }
    // Scans the whole list on each wake, so a report that came before the call counts too; returns
    // false once the limit passes. Json is ordered_json, whose equality also compares key order,
    // so expected objects must list their keys in the order sent.
    bool wait(const std::string& kind, const Json& value, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, [&] {
            for (const auto& [k, v] : items)
                if (k == kind && v == value) return true;
            return false;
        });
    }
    // Returns a copy in arrival order, so the caller can index it while the manager's thread goes
    // on adding.
    std::vector<Json> of(const std::string& kind) {
        std::lock_guard lock(mutex);
        std::vector<Json> out;
        for (const auto& [k, v] : items)
            if (k == kind) out.push_back(v);
        return out;
    }
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by mutex and never trimmed, so counts run from the start of the rig.
    std::vector<std::pair<std::string, Json>> items;
};

// Members are initialised in declaration order: service must come first because client is built
// from its base_url(), and tokens before client for the same reason.
struct SocketRig {
    explicit SocketRig(tessaro_test::ServiceOptions options = {})
        : service(options),
          tokens(std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "ref")),
          client(std::make_shared<api_link::SecureAPIClient>(service.base_url(), tokens, "en")) {}

    // The path is given whole in ws_path_tpl, so the id "ignored" plays no part in the target. The
    // callbacks capture this, so the manager must end before the rig does.
    std::unique_ptr<socket_hub::GameTableWebSocketManager> table(const std::string& path) {
        socket_hub::TableOptions o;
        o.ws_path_tpl = path;
        // Tests check frames by position, so a ping sent among them would shift the expected ones.
        o.ping_interval = 1000;
        o.on_event = [this](const socket_hub::GameTableEvent& e) { reports.add("event", e.data); };
        o.on_status = [this](const std::string& s) { reports.add("status", s); };
        o.timing.time_scale = 0.01;
        auto m = std::make_unique<socket_hub::GameTableWebSocketManager>(client, "ignored", std::move(o));
        // Events can arrive before the caller holds the returned pointer, which is why they go
        // into the locked reports.
        m->start();
        return m;
    }

    FakeGameService service;
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens;
    std::shared_ptr<api_link::SecureAPIClient> client;
    Reports reports;
};

TEST(FakeGameSockets, TablePathFramesBothWaysAndCloseCodes) {
    SocketRig rig;
    // Queued before anybody connected: delivered to the first connection, in order.
    rig.service.send_frame(SocketChannel::table, std::string(R"({"type":"notify","event":"table.started"})"));
    // The overload taking Json sits beside the raw text one above; both frames share one queue.
    rig.service.send_frame(SocketChannel::table, Json{{"type", "notify"}, {"event", "card.played"}, {"s", "♠"}});
    auto table = rig.table("/ws/gametable/a%20b%2F7/");
    // Delivery is in order, so once the second event is here the first is too and the count below
    // is exact.
    ASSERT_TRUE(rig.reports.wait("event", Json{{"type", "notify"}, {"event", "card.played"}, {"s", "♠"}}));
    const auto events = rig.reports.of("event");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "table.started");

    table->play_cards({{"7", "♥"}});
    // Two frames are expected because the manager sends get_table_state by itself on connecting,
    // ahead of the play.
    ASSERT_TRUE(rig.service.wait_frames([](const auto& f) { return f.size() >= 2; }));
    const auto frames = rig.service.frames(SocketChannel::table);
    EXPECT_EQ(frames[0].text, R"({"type":"get_table_state"})");
    EXPECT_EQ(frames[1].text, R"({"type":"play_cards","cards_played":[["7","\u2665"]]})");
    EXPECT_TRUE(rig.service.frames(SocketChannel::presence).empty());

    const auto connects = rig.service.socket_connects();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].channel, SocketChannel::table);
    // rfind with position 0 is a starts-with test, which leaves the query after the question mark
    // unchecked. The target keeps its escapes, while table_id is decoded: %20 becomes a space and
    // %2F a slash, giving "a b/7".
    EXPECT_EQ(connects[0].target.rfind("/ws/gametable/a%20b%2F7/?", 0), 0u) << connects[0].target;
    EXPECT_EQ(connects[0].table_id, "a b/7");
    EXPECT_EQ(connects[0].header("authorization"), "Bearer acc");

    rig.service.close_socket(SocketChannel::table, 4403, "gone");
    EXPECT_TRUE(rig.reports.wait("status", "forbidden"));
    table->disconnect();
    EXPECT_TRUE(table->shutdown(5000ms));
}

TEST(FakeGameSockets, RefusalsAndUnknownPaths) {
    SocketRig rig;
    // Set before the manager exists, because table() starts connecting at once.
    rig.service.refuse_sockets(SocketChannel::table, 403);
    auto table = rig.table("/ws/gametable/1/");
    EXPECT_TRUE(rig.reports.wait("status", "forbidden"));
    EXPECT_TRUE(table->shutdown(5000ms));

    // A second rig keeps the first one's refusal and reports out of this case. Nothing is scripted
    // here: the service answers 404 by itself to a socket path it does not know.
    SocketRig other;
    auto lost = other.table("/ws/elsewhere/");
    EXPECT_TRUE(other.reports.wait("status", "error"));
    // Guards the index below, and asks for at least one attempt rather than an exact count, so a
    // repeated attempt does not fail the test.
    ASSERT_FALSE(other.service.socket_connects().empty());
    EXPECT_EQ(other.service.socket_connects()[0].refused, 404);
    lost->disconnect();
    EXPECT_TRUE(lost->shutdown(5000ms));
}

TEST(FakeGameSockets, PresenceSessionOverTheSharedPortThenTheKick) {
    SocketRig rig;
    // Declared before the manager, as its callbacks refer to it and locals are destroyed in
    // reverse order.
    Reports kicks;
    socket_hub::PresenceOptions o;
    o.on_event = [&](const socket_hub::PresenceEvent& e) { rig.reports.add("event", e.data); };
    o.on_status = [&](const std::string& s) { rig.reports.add("status", s); };
    o.on_kicked = [&](const std::string& reason, int code) { kicks.add("kick", Json{reason, code}); };
    o.timing.time_scale = 0.01;
    socket_hub::PresenceWebSocketManager presence(rig.client, "device-1", std::move(o));
    presence.start();
    // The session is activated before the socket opens, so the request can be counted right after
    // this wait.
    ASSERT_TRUE(rig.service.wait_open(SocketChannel::presence));
    // The session came from the REST side on the same port.
    EXPECT_EQ(rig.service.requests_to("/session/activate/").size(), 1u);
    presence.send_json({{"type", "ping"}});
    ASSERT_TRUE(rig.service.wait_frames([](const auto& f) { return !f.empty(); }));
    EXPECT_EQ(rig.service.frames(SocketChannel::presence)[0].text, R"({"type":"ping"})");

    rig.service.close_socket(SocketChannel::presence, 4001, "signed in elsewhere");
    // Json{text, number} builds an array, not an object, since its elements are not key and value
    // pairs; on_kicked above builds the same shape.
    EXPECT_TRUE(kicks.wait("kick", Json{"signed in elsewhere", 4001}));
    EXPECT_TRUE(presence.shutdown(5000ms));
}

TEST(FakeGameSockets, PlaysARoundWaitingForTheClientsCommands) {
    SocketRig rig;
    const Json round = Json::parse(R"([
        {"await_connect": "table"},
        {"table": {"type": "notify", "event": "trick.started"}},
        {"await": {"type": "play_cards"}},
        {"table": {"type": "notify", "event": "card.played", "player": 2}},
        {"table": "not json at all"},
        {"close": {"channel": "table", "code": 1011, "reason": "done"}}
    ])");
    // Loaded before any client exists; the first step holds the round until the table connects.
    rig.service.play_round(round);
    auto table = rig.table("/ws/gametable/9/");
    ASSERT_TRUE(rig.reports.wait("event", Json{{"type", "notify"}, {"event", "trick.started"}}));
    EXPECT_EQ(rig.reports.of("event").size(), 1u);  // held until the play came
    // The await names only the type, so this frame matches although it also carries cards_played,
    // while the get_table_state sent on connecting does not.
    table->play_cards({{"A", "♠"}});
    ASSERT_TRUE(rig.service.wait_round(10s));
    const auto play = rig.service.round_play();
    EXPECT_TRUE(play.done) << play.what;
    // Awaits and the close count as steps too: six entries, six steps.
    EXPECT_EQ(play.steps, 6u);
    // Text that does not parse is still reported, wrapped under "raw".
    EXPECT_TRUE(rig.reports.wait("event", Json{{"raw", "not json at all"}}));
    // Code 1011 ends as "disconnected", where 4403 in the first test gives "forbidden".
    EXPECT_TRUE(rig.reports.wait("status", "disconnected"));
    table->disconnect();
    EXPECT_TRUE(table->shutdown(5000ms));
}

// An await with a time limit: a client that plays in time gets the round
// as written; a silent one gets the fallback's frames once the time is up,
// and the round goes on after them.
TEST(FakeGameSockets, AnAwaitWithATimeLimitActsForASilentClient) {
    struct Case {
        const char* name;
        double seconds;
        bool plays;
    };
    // Zero seconds lets the silent case expire without slowing the test. 600 lies far beyond the
    // 10s wait below, so only the client's play can have moved that round on.
    for (const Case c : {Case{"silent", 0, false}, Case{"plays in time", 600, true}}) {
        SCOPED_TRACE(c.name);
        SocketRig rig;
        Json round = Json::parse(R"([
            {"await_connect": "table"},
            {"table": {"type": "notify", "event": "trick.started"}},
            {"await": {"type": "play_cards"},
             "or_after": {"steps": [{"table": {"type": "notify", "event": "card.played", "player": 2}}]}},
            {"table": {"type": "notify", "event": "round.ended"}}
        ])");
        // Index 2 is the await step, counting from zero; the limit is filled in here because the
        // raw string cannot hold a variable.
        round[2]["or_after"]["seconds"] = c.seconds;
        rig.service.play_round(round);
        auto table = rig.table("/ws/gametable/4/");
        ASSERT_TRUE(rig.reports.wait("event", Json{{"type", "notify"}, {"event", "trick.started"}}));
        if (c.plays) table->play_cards({{"A", "♠"}});
        ASSERT_TRUE(rig.service.wait_round(10s));
        const auto play = rig.service.round_play();
        EXPECT_TRUE(play.done) << play.what;
        EXPECT_EQ(play.timed_out, c.plays ? 0u : 1u);
        // The last frame of the round: once it is reported, the list of events is complete and can
        // be compared whole.
        ASSERT_TRUE(rig.reports.wait("event", Json{{"type", "notify"}, {"event", "round.ended"}}));
        std::vector<std::string> events;
        for (const Json& e : rig.reports.of("event")) events.push_back(e.value("event", ""));
        const std::vector<std::string> want =
            c.plays ? std::vector<std::string>{"trick.started", "round.ended"}
                    : std::vector<std::string>{"trick.started", "card.played", "round.ended"};
        EXPECT_EQ(events, want);
        table->disconnect();
        EXPECT_TRUE(table->shutdown(5000ms));
    }
}

// A frame after frames of the other socket is sent once the client has read
// them: while the table's reader is held in its first event, the presence
// frame that follows it in the round stays unsent.
TEST(FakeGameSockets, ARoundKeepsItsOrderAcrossTheTwoSockets) {
    SocketRig rig;
    std::mutex held_mutex;
    std::condition_variable held_cv;
    bool held = true;
    socket_hub::TableOptions t;
    t.ws_path_tpl = "/ws/gametable/3/";
    t.ping_interval = 1000;
    // Records before blocking, so the test can see deal.started while the reader is still held.
    // After the release held stays false and later events pass straight through.
    t.on_event = [&](const socket_hub::GameTableEvent& e) {
        rig.reports.add("event", e.data);
        std::unique_lock lock(held_mutex);
        held_cv.wait(lock, [&] { return !held; });
    };
    t.timing.time_scale = 0.01;
    socket_hub::PresenceOptions p;
    p.on_event = [&](const socket_hub::PresenceEvent& e) {
        if (e.data.contains("event")) rig.reports.add("event", e.data);  // not the heartbeat's answers
    };
    p.timing.time_scale = 0.01;
    rig.service.play_round(Json::parse(R"([
        {"await_connect": "table"},
        {"await_connect": "presence"},
        {"table": {"type": "notify", "event": "deal.started"}},
        {"presence": {"type": "notify", "event": "card.dealt"}},
        {"table": {"type": "notify", "event": "card.assigned"}}
    ])"));
    socket_hub::GameTableWebSocketManager table(rig.client, "3", std::move(t));
    socket_hub::PresenceWebSocketManager presence(rig.client, "device-1", std::move(p));
    // Changes the flag under the lock so the reader cannot miss it between its check and its
    // sleep. Calling it twice does no harm, which matters because on_exit calls it again.
    const auto release = [&] {
        {
            std::lock_guard lock(held_mutex);
            held = false;
        }
        held_cv.notify_all();
    };
    // Releases the reader on every way out, before the managers end.
    const std::unique_ptr<void, std::function<void(void*)>> on_exit(&held, [&](void*) { release(); });
    table.start();
    presence.start();
    const auto event = [](const char* name) { return Json{{"type", "notify"}, {"event", name}}; };
    ASSERT_TRUE(rig.reports.wait("event", event("deal.started")));
    // This wait is meant to run out, so a passing test spends the full 300ms here.
    EXPECT_FALSE(rig.reports.wait("event", event("card.dealt"), 300ms)) << "sent before the table frame was read";
    release();
    ASSERT_TRUE(rig.service.wait_round(10s));
    EXPECT_TRUE(rig.service.round_play().done) << rig.service.round_play().what;
    ASSERT_TRUE(rig.reports.wait("event", event("card.assigned")));
    // Both sockets report into one list, so its order shows the order across them.
    EXPECT_EQ(rig.reports.of("event"), (std::vector<Json>{event("deal.started"), event("card.dealt"),
                                                         event("card.assigned")}));
    table.disconnect();
    EXPECT_TRUE(table.shutdown(5000ms));
    EXPECT_TRUE(presence.shutdown(5000ms));
}

TEST(FakeGameSockets, ARoundStopsAtTheDeadlineAndOnMalformedSteps) {
    SocketRig rig({.socket_deadline = 200ms});
    rig.service.play_round(Json::parse(R"([{"await": {"type": "stop_game"}}, {"table": {"never": 1}}])"));
    // wait_round also returns true for a round that failed; done and failed tell the two apart. No
    // client connects here, so the first await runs into the 200ms deadline with no step finished.
    ASSERT_TRUE(rig.service.wait_round(10s));
    auto play = rig.service.round_play();
    EXPECT_TRUE(play.failed);
    EXPECT_EQ(play.steps, 0u);
    EXPECT_NE(play.what.find("deadline waiting for {\"type\":\"stop_game\"}"), std::string::npos) << play.what;

    rig.service.play_round(Json::parse(R"([{"table": {"a": 1}}, 7])"));
    ASSERT_TRUE(rig.service.wait_round(10s));
    play = rig.service.round_play();
    EXPECT_TRUE(play.failed);
    // The table frame counts as finished with nobody connected; the bare 7 is then step 1,
    // counting from zero.
    EXPECT_EQ(play.steps, 1u);
    EXPECT_EQ(play.what, "step 1 is malformed");

    // A fallback of anything but frames.
    rig.service.play_round(Json::parse(R"([{"await": {"type": "x"}, "or_after": {"seconds": 0, "steps": [{"close": {}}]}}])"));
    ASSERT_TRUE(rig.service.wait_round(10s));
    EXPECT_EQ(rig.service.round_play().what, "step 0 is malformed");
}

TEST(FakeGameSockets, RestRoutesStillAnswerThroughTheSharedPort) {
    FakeGameService service;
    service.script("POST", "/table/join/5/", tessaro_test::ScriptedReply::json(200, {{"ok", true}, {"seat_no", 2}}));
    // One scripted reply answers all three requests, so it is not used up by the first.
    for (int i = 0; i < 3; ++i) {
        const auto r = http_fetch::perform({.method = "POST", .url = service.base_url() + "/table/join/5/"});
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(Json::parse(r.body)["seat_no"], 2);
    }
    EXPECT_EQ(service.requests_to("/table/join/5/").size(), 3u);
    // Connections passed on to the REST side are not recorded as socket connects.
    EXPECT_TRUE(service.socket_connects().empty());
}

}  // namespace
