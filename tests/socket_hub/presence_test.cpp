// The presence socket against the scripted peer.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <memory>
#include <regex>

#include "game_clock/game_clock.h"
#include "services/socket_hub/presence_socket.h"
#include "tests/socket_hub/socket_fixture.h"
#include "tests/support/mapped_files.h"
#include "tests/support/scripted_token_source.h"
#include "tests/support/test_tls.h"

namespace {

using namespace socket_test;
using socket_hub::PresenceEvent;
using socket_hub::PresenceWebSocketManager;

// Counts the entries "." and ".." and the descriptor opened for the listing as well. The surplus
// is the same on each call, so two counts can be compared, but one count alone is too high.
int fd_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// Ties a scripted peer, a token source, an API client aimed at the peer's port and the manager
// under test together. The member order matters: the client needs the peer's port when it is
// built, and the manager comes last so that it is destroyed before the inbox its callbacks write
// to. The tests count on the last entry of connections serving later connections too.
struct PresenceRig {
    explicit PresenceRig(const Json& connections, std::string refresh = "r", bool tls = false,
                         const std::string& session = "sid-0", int fail_posts = 0)
        : peer(Json{{"tls", tls ? Json{{"cert", tessaro_test::test_certificates().server_cert_file},
                                       {"key", tessaro_test::test_certificates().server_key_file}}
                                 : Json(nullptr)},
                    {"fail_posts", fail_posts},
                    {"connections", connections}}),
          tokens(std::make_shared<tessaro_test::ScriptedTokenSource>("acc", std::move(refresh))),
          client(std::make_shared<api_link::SecureAPIClient>(
              (tls ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(peer.port()) + "/api", tokens,
              "zh-hans")),
          session_(session) {}

    // Runs before the members are destroyed, so the manager's thread has to end while the peer and
    // inbox still exist. A thread that outlives the limit fails the test.
    ~PresenceRig() {
        if (manager) {
            EXPECT_TRUE(manager->shutdown(std::chrono::milliseconds(30000)));
        }
    }

    // Fills in test values where the options still hold the library's defaults, so a test that
    // sets exactly 30.0 for the ping or 1.0 for the scale gets the test value instead. At the
    // scale of 0.01 a ping interval of 1000 means 10 s. The callbacks and the CA bundle given by a
    // test are replaced.
    PresenceWebSocketManager& make(socket_hub::PresenceOptions o = {}) {
        if (o.ping_interval == 30.0) o.ping_interval = 1000;
        o.on_event = [this](const PresenceEvent& e) { inbox.events.emplace_back(e.type, e.data); };
        o.on_status = [this](const std::string& s) { inbox.on_status(s); };
        o.on_kicked = [this](const std::string& r, int c) { inbox.kicks.emplace_back(r, c); };
        o.deliver = inbox.deliver();
        if (o.timing.time_scale == 1.0) o.timing.time_scale = 0.01;
        o.timing.open_limit = 20;  // a loaded machine may keep the peer's upgrade waiting for seconds
        if (o.timing.close_limit == socket_hub::Timing{}.close_limit) o.timing.close_limit = 2;
        o.ca_bundle = tessaro_test::test_certificates().ca_file;
        manager = std::make_unique<PresenceWebSocketManager>(client, "dev 1", std::move(o));
        // With an empty id the manager has to activate a session before it can connect; the
        // default "sid-0" skips that step.
        manager->set_session_id(session_);
        return *manager;
    }

    bool statuses_at_least(std::size_t n, std::chrono::milliseconds limit = 10s) {
        return inbox.pump_until([&] { return inbox.statuses.size() >= n; }, limit);
    }
    // Needs make() to have been called, since it looks at the manager's thread.
    bool ends(std::chrono::milliseconds limit = 10s) {
        return inbox.pump_until([&] { return !manager->thread_alive(); }, limit);
    }

    Peer peer;
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens;
    std::shared_ptr<api_link::SecureAPIClient> client;
    std::string session_;
    Inbox inbox;
    std::unique_ptr<PresenceWebSocketManager> manager;
};

using Statuses = std::vector<std::string>;

// Each row gives the peer's behaviour and the statuses that must come first. A normal end (1000,
// 1001 or no code) goes straight back to "connecting", while other losses report "disconnected" or
// "auth_failed" before it. A refused upgrade is an error whatever its code, even 401 and 403, and
// no "connected" comes before it. Code 4001 is the one ending after which no new attempt is made.
TEST(PresenceSocket, CloseAndRefusalTable) {
    const char* const kErr = "error: exception in connection";
    struct Case {
        const char* name;
        Json behaviour;
        Statuses first;
        bool final;
    };
    const Case cases[] = {
        {"1000", {{"close", {1000, "bye"}}}, {"connecting", "connected", "connecting", "connected"}, false},
        {"1001", {{"close", {1001, ""}}}, {"connecting", "connected", "connecting", "connected"}, false},
        {"no code", {{"close_none", true}}, {"connecting", "connected", "connecting", "connected"}, false},
        {"reset", {{"reset", true}}, {"connecting", "connected", "disconnected", "connecting"}, false},
        {"1011", {{"close", {1011, "oops"}}}, {"connecting", "connected", "disconnected", "connecting"}, false},
        {"4401", {{"close", {4401, ""}}}, {"connecting", "connected", "auth_failed", "connecting"}, false},
        {"4403", {{"close", {4403, ""}}}, {"connecting", "connected", "auth_failed", "connecting"}, false},
        {"upgrade 401", {{"refuse", 401}}, {"connecting", kErr, "connecting", kErr}, false},
        {"upgrade 403", {{"refuse", 403}}, {"connecting", kErr, "connecting", kErr}, false},
        {"upgrade 500", {{"refuse", 500}}, {"connecting", kErr, "connecting", kErr}, false},
        {"4001 reason", {{"close", {4001, "elsewhere"}}}, {"connecting", "connected", "kicked"}, true},
        {"4001 empty", {{"close", {4001, ""}}}, {"connecting", "connected", "kicked"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture spans the inner block, so anything written while the rig shuts down is
        // checked too.
        testing::internal::CaptureStderr();
        {
            PresenceRig rig(Json::array({c.behaviour}));
            auto& m = rig.make();
            m.start();
            if (c.final) {
                ASSERT_TRUE(rig.ends());
                // The thread can be gone while its last callbacks still wait for delivery;
                // draining first lets the whole list be compared.
                rig.inbox.drain();
                EXPECT_EQ(rig.inbox.statuses, c.first);
                ASSERT_EQ(rig.inbox.kicks.size(), 1u);
                // An empty close reason reaches the callback as "kicked".
                EXPECT_EQ(rig.inbox.kicks[0].first, std::string(c.name) == "4001 reason" ? "elsewhere" : "kicked");
                EXPECT_EQ(rig.inbox.kicks[0].second, 4001);
                // Being kicked clears the session id in the manager and in the shared client; the
                // endings that lead to a reconnect keep "sid-0".
                EXPECT_EQ(m.session_id(), "");
                EXPECT_EQ(rig.client->session_id(), "");
                // No attempt follows the ended run; the peer's report of the one it saw may still be on its way.
                EXPECT_TRUE(rig.peer.wait_count("connect", 1, 20s));
                EXPECT_EQ(rig.peer.events("connect").size(), 1u);
            } else {
                ASSERT_TRUE(rig.statuses_at_least(c.first.size()));
                m.stop();
                // Just the beginning is compared, because further attempts may have been reported
                // before stop() took effect.
                EXPECT_EQ(Statuses(rig.inbox.statuses.begin(), rig.inbox.statuses.begin() + std::ssize(c.first)),
                          c.first);
                EXPECT_EQ(m.session_id(), "sid-0");
                EXPECT_TRUE(rig.inbox.kicks.empty());
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// An empty refresh token leaves nothing to renew with: the run reports "auth_failed" and ends
// before the peer sees a connection.
TEST(PresenceSocket, NoRefreshTokenEndsAtOnce) {
    PresenceRig rig(Json::array({Json::object()}), "");
    rig.make().start();
    ASSERT_TRUE(rig.ends());
    rig.inbox.drain();
    EXPECT_EQ(rig.inbox.statuses, (Statuses{"connecting", "auth_failed"}));
    EXPECT_TRUE(rig.peer.events("connect").empty());
}

TEST(PresenceSocket, ActivatesASessionAndSendsTheWire) {
    // Five texts are sent but four events are expected, since the blank one is dropped. The empty
    // session id at the end of the call makes the manager activate a session first.
    PresenceRig rig(Json::array({Json{{"send", {"  ", "[1,2]", "{\"type\":5}", "{\"type\":\"pong\"}",
                                               "{\"type\":\"invite\",\"who\":\"\\u00e9\"}"}}}}),
                    "r", false, "");
    auto& m = rig.make({.ping_interval = 5});  // 50 ms at the test scale
    m.start();
    m.send_json(Json{{"type", "hello"}, {"text", "é"}});  // queued before the connection exists
    ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.events.size() >= 4; }));
    // Waits until the peer itself has seen a ping, so the frames read below include it.
    ASSERT_TRUE(rig.peer.wait([](const std::vector<Json>& all) {
        int pings = 0;
        for (const auto& e : all) pings += e.value("text", "") == "{\"type\":\"ping\"}";
        return pings >= 1;
    }));
    const auto posts = rig.peer.events("post");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["path"], "/api/session/activate/");
    // The id from the activation answer must reach both the manager and the API client.
    EXPECT_EQ(m.session_id(), "sess-1");
    EXPECT_EQ(rig.client->session_id(), "sess-1");

    const auto connect = rig.peer.events("connect").at(0);
    // The space in "dev 1" is sent as a plus sign, and the digits after ts differ from run to run,
    // hence the pattern.
    EXPECT_TRUE(std::regex_match(connect["path"].get<std::string>(),
                                 std::regex(R"(/ws/presence/\?session_id=sess-1&device_id=dev\+1&lang=zh-hans&ts=\d+)")))
        << connect["path"];
    std::map<std::string, std::string> headers;
    for (const auto& h : connect["headers"]) headers[h[0]] = h[1];
    EXPECT_EQ(headers["Authorization"], "Bearer acc");
    EXPECT_EQ(headers["Accept-Language"], "zh-hans");

    const auto frames = rig.peer.frames(0);
    ASSERT_GE(frames.size(), 2u);
    // The text queued before the connection goes out first. Its keys keep the order given, and é
    // is written as an escape, so the frame is plain ASCII.
    EXPECT_EQ(frames[0]["text"], "{\"type\":\"hello\",\"text\":\"\\u00e9\"}");
    EXPECT_EQ(frames[1]["text"].get<std::string>().size(), 15u);
    EXPECT_EQ(frames[1]["text"], "{\"type\":\"ping\"}");
    // On the peer's clock: a late reader of the peer's output cannot shorten it.
    EXPECT_GE(frames[1]["t"].get<double>() - connect["t"].get<double>(), 0.045);

    ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.events.size() >= 4; }));
    ASSERT_EQ(rig.inbox.events.size(), 4u);
    EXPECT_EQ(rig.inbox.events[0].first, "message");
    // A JSON value that is not an object arrives parsed under "raw". The next line shows the other
    // case: an object whose type is not a string arrives as its unparsed text.
    EXPECT_EQ(rig.inbox.events[0].second, Json({{"raw", Json::array({1, 2})}}));
    EXPECT_EQ(rig.inbox.events[1].second, Json({{"raw", "{\"type\":5}"}}));
    EXPECT_EQ(rig.inbox.events[2].first, "pong");
    EXPECT_EQ(rig.inbox.events[3].first, "invite");
    EXPECT_EQ(rig.inbox.events[3].second["who"], "é");
    EXPECT_TRUE(m.is_connected());
}

// Beast and OpenSSL's TLS come with the first connection of the process,
// not with the library. ctest runs the suite in a process of its own; after
// another suite's connection there is nothing left to see.
TEST(SocketTransportModule, LoadedByTheFirstConnection) {
    if (test_support::mapped("/libsocket_hub_beast.so")) GTEST_SKIP() << "a socket connected before in this process";
    PresenceRig rig(Json::array({Json{{"send", {"{\"type\":\"pong\"}"}}}}), "r", false, "");
    auto& m = rig.make();
    EXPECT_FALSE(test_support::mapped("/libsocket_hub_beast.so")) << "the transport loaded with the manager";
    m.start();
    ASSERT_TRUE(rig.inbox.pump_until([&] { return !rig.inbox.events.empty(); })) << "no event from the peer";
    EXPECT_EQ(rig.inbox.events.at(0).first, "pong");
    EXPECT_TRUE(test_support::mapped("/libsocket_hub_beast.so"));
}

TEST(PresenceSocket, BackOffDoublesAndResetsAfterANormalEnd) {
    // Six refusals, a normal end, then refusals: waits 1, 2, 4, 8, 16, 16 (the
    // maximum here), 1, 2 at 1/20.
    game_clock::ScopedManual manual;
    Json behaviours = Json::array();
    for (int i = 0; i < 6; ++i) behaviours.push_back({{"refuse", 500}});
    // The normal end resets the delay, so the wait after it is 1 again, and the refusal that
    // follows doubles that to 2.
    behaviours.push_back({{"close", {1000, ""}}});
    behaviours.push_back({{"refuse", 500}});
    PresenceRig rig(behaviours);
    socket_hub::PresenceOptions o;
    o.reconnect_max_delay = 16;
    // At this scale the waits of 1 to 16 become 0.05 s to 0.8 s. make() leaves the value alone
    // because it is not 1.0.
    o.timing.time_scale = 0.05;
    auto& m = rig.make(std::move(o));
    m.start();
    expect_back_off(rig.peer, {1, 2, 4, 8, 16, 16, 1, 2}, 0.05);
    m.stop();
}

TEST(PresenceSocket, BackOffStopsAtTheDefaultMaximum) {
    // Refusals only: waits 1, 2, 4, 8, 16, 30, 30 at 3/100.
    game_clock::ScopedManual manual;
    PresenceRig rig(Json::array({Json{{"refuse", 500}}}));
    socket_hub::PresenceOptions o;
    o.timing.time_scale = 0.03;
    auto& m = rig.make(std::move(o));
    // The waits expected below rest on this default: doubling 16 would give 32, and the maximum
    // cuts it to 30.
    ASSERT_EQ(m.options().reconnect_max_delay, 30.0);
    m.start();
    expect_back_off(rig.peer, {1, 2, 4, 8, 16, 30, 30}, 0.03);
    m.stop();
}

TEST(PresenceSocket, FailedActivationAndFailedAttemptShareOneDelay) {
    // Declared before the rig, so the clock stays stopped until the rig's destructor has ended the
    // thread. Time moves on only through advance_to.
    game_clock::ScopedManual manual;
    // The empty session id makes an activation necessary, and the last argument makes the first
    // such post fail.
    PresenceRig rig(Json::array({Json{{"refuse", 500}}}), "r", false, "", 1);
    // At the scale of 0.01 the base delay of 25 is 0.25 s and its double is 0.5 s; the maximum of
    // 100 is not reached in this test.
    auto& m = rig.make({.reconnect_base_delay = 25, .reconnect_max_delay = 100});
    m.start();
    // The failed activation waits the base delay, 250 ms at the test scale;
    // nothing follows until the clock reaches it.
    const auto first = sleeper_deadline();
    ASSERT_TRUE(first);
    EXPECT_NEAR(seconds_ahead(*first), 0.25, 1e-6);
    ASSERT_TRUE(rig.statuses_at_least(2));
    // The thread sleeps on a stopped clock, so no later status can slip in and the whole list can
    // be compared.
    EXPECT_EQ(rig.inbox.statuses, (Statuses{"connecting", "error: no session"}));
    game_clock::advance_to(*first);
    // The refused attempt then waits the doubled delay.
    const auto second = sleeper_deadline();
    ASSERT_TRUE(second);
    EXPECT_NEAR(seconds_ahead(*second), 0.5, 1e-6);
    ASSERT_TRUE(rig.statuses_at_least(4));
    EXPECT_EQ(rig.inbox.statuses.size(), 4u);
    game_clock::advance_to(*second);
    ASSERT_TRUE(rig.statuses_at_least(5));
    m.stop();
    EXPECT_EQ(Statuses(rig.inbox.statuses.begin(), rig.inbox.statuses.begin() + 5),
              (Statuses{"connecting", "error: no session", "connecting", "error: exception in connection",
                        "connecting"}));
    // The failed post used up the first number, so the session from the second one is "sess-2".
    EXPECT_EQ(m.session_id(), "sess-2");
}

TEST(PresenceSocket, StopInEveryPhase) {
    {  // connected: the close handshake, no status after stop
        PresenceRig rig(Json::array({Json::object()}));
        // A close limit far beyond the wait below: the run can end within
        // it only by the completed handshake, not by the limit.
        auto& m = rig.make({.timing = {.close_limit = 600}});
        m.start();
        ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("connected") == 1; }));
        // Remembers the count so that the check after the end shows that stopping added no status.
        const auto before = rig.inbox.statuses.size();
        m.stop();
        ASSERT_TRUE(rig.ends(60s));
        rig.inbox.drain();
        EXPECT_EQ(rig.inbox.statuses.size(), before);
        EXPECT_TRUE(rig.peer.wait_count("end", 1));
        EXPECT_EQ(rig.peer.events("end").at(0)["code"], 1000);
        EXPECT_FALSE(m.is_connected());
    }
    {  // a 30 s back-off wait ends at once
        // The back-off waits on the stopped clock: only the stop can end it.
        game_clock::ScopedManual manual;
        PresenceRig rig(Json::array({Json{{"refuse", 500}}}));
        // 3000 at the scale of 0.01 is 30 s. The maximum has to be raised with the base, because
        // the default of 30 would cut the wait to 0.3 s.
        auto& m = rig.make({.reconnect_base_delay = 3000, .reconnect_max_delay = 3000});
        m.start();
        ASSERT_TRUE(rig.statuses_at_least(2));
        // Finding the sleeper's deadline proves that the thread is inside the back-off wait when
        // stop() is called.
        const auto wake = sleeper_deadline();
        ASSERT_TRUE(wake);
        EXPECT_NEAR(seconds_ahead(*wake), 30, 1e-6);
        m.stop();
        ASSERT_TRUE(rig.ends(60s));
        EXPECT_EQ(rig.inbox.statuses.size(), 2u);
    }
    {  // a renewal under way: no connection follows it
        PresenceRig rig(Json::array({Json::object()}));
        game_clock::EventFlag renewing, stopped;
        // Holds the renewal open until the test has called stop(), so the stop surely falls within
        // it. It then returns true: the renewal succeeds, and the stop alone must keep the
        // connection from being made.
        rig.tokens->on_refresh([&](tessaro_test::ScriptedTokenSource&) {
            renewing.set();
            stopped.wait_for(game_clock::Seconds(30));  // the renewal ends after the stop
            return true;
        });
        auto& m = rig.make();
        m.start();
        ASSERT_TRUE(renewing.wait_for(game_clock::Seconds(30)));
        m.stop();
        stopped.set();
        ASSERT_TRUE(rig.ends(30s));
        rig.inbox.drain();
        EXPECT_TRUE(rig.peer.events("connect").empty());
        EXPECT_EQ(rig.inbox.count("connected"), 0u);
    }
    {  // stop(); start() at once: a new run connects
        PresenceRig rig(Json::array({Json::object()}));
        auto& m = rig.make();
        m.start();
        ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("connected") == 1; }));
        m.stop();
        // The old run may still be closing at this point. The new one must connect all the same,
        // hence the second "connected" below.
        m.start();
        m.send_json(Json{{"type", "after"}});
        ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("connected") == 2; }));
        ASSERT_TRUE(rig.peer.wait_count("frame", 1));
        EXPECT_EQ(rig.peer.events("frame").at(0)["text"], "{\"type\":\"after\"}");
        // Connections are numbered from 0, so 1 shows that the text went out on the new run's
        // connection and not on the one being closed.
        EXPECT_EQ(rig.peer.events("frame").at(0)["n"], 1);
        EXPECT_TRUE(m.thread_alive());
    }
    {  // stop before start, twice, and after the end: nothing raised
        PresenceRig rig(Json::array({Json::object()}));
        auto& m = rig.make();
        m.stop();
        m.stop();
        m.send_json(Json{{"type", "dropped"}});
        m.start();
        // A second start() during a run must do no harm.
        m.start();
        ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("connected") == 1; }));
        EXPECT_EQ(thread_count() > 0, true);
    }
}

// The wake-ups (voluntary context switches) of this process's threads of that name.
long wake_ups(const std::string& name) {
    long total = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            // Skips "." and ".."; the remaining names are thread ids.
            if (e->d_name[0] == '.') continue;
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            std::ifstream comm(task + "/comm");
            std::string comm_name;
            // A thread can end between the listing and the reading. Its name then cannot be read,
            // and it is passed over like a thread of another name.
            if (!std::getline(comm, comm_name) || comm_name != name) continue;
            std::ifstream status(task + "/status");
            // The number follows a label of 24 characters. Searching at position 0 alone accepts
            // lines that begin with the label, so the count of involuntary switches is left out.
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
        }
        closedir(d);
    }
    return total;
}

// Connected and quiet, the socket's thread sleeps until something comes: a
// stop, a message, a text to send or the heartbeat (here 10 s away).
TEST(PresenceSocket, AQuietConnectionDoesNotWakeItsThread) {
    PresenceRig rig(Json::array({Json::object()}));
    auto& m = rig.make();
    m.start();
    ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("connected") == 1; }));
    ASSERT_TRUE(rig.peer.wait_count("connect", 1));
    // Taken after both sides have reported the connection, so the wake-ups of connecting are not
    // counted.
    const long before = wake_ups("PresenceWS");
    // A span over which a watcher polling at its old 0.2 s (2 ms at the
    // test's scale) would have woken the thread a hundred times.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Leaves room for a few stray wake-ups, yet stays far below what regular polling would cause.
    EXPECT_LE(wake_ups("PresenceWS") - before, 3);
    // A stop still ends the connection at once, by its close handshake.
    m.stop();
    ASSERT_TRUE(rig.ends(60s));
    EXPECT_TRUE(rig.peer.wait_count("end", 1));
    EXPECT_EQ(rig.peer.events("end").at(0)["code"], 1000);
}

TEST(PresenceSocket, ManyCyclesLeaveNoThreadOrDescriptor) {
    PresenceRig rig(Json::array({Json::object()}));
    auto& m = rig.make();
    // One cycle first, so lazily made process-wide state is in place.
    m.start();
    ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("connected") == 1; }));
    // shutdown() asks for the end and waits for it, unlike stop(), so no run is active when the
    // counts below are taken.
    ASSERT_TRUE(m.shutdown(5000ms));
    const int threads = thread_count();
    const int fds = fd_count();
    for (int i = 0; i < 200; ++i) {
        m.start();
        // Ten of the 200 cycles wait until they are connected. The others shut down in whatever
        // phase the new run has reached, which tries the early stages as well.
        if (i % 20 == 0) {
            ASSERT_TRUE(rig.inbox.pump_until([&] { return m.is_connected(); }));
        }
        ASSERT_TRUE(m.shutdown(5000ms)) << i;
        // Takes in the callbacks of this cycle so that they do not pile up over 200 cycles.
        rig.inbox.drain();
    }
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(fd_count(), fds);
}

TEST(PresenceSocket, AThousandMessagesArriveInOrder) {
    PresenceRig rig(Json::array({Json{{"burst", 1000}}}));
    rig.make().start();
    ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.events.size() >= 1000; }, 20s));
    // ASSERT stops at the first message out of place, where EXPECT could report a thousand
    // failures.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(rig.inbox.events[static_cast<std::size_t>(i)].second["i"], i);
}

TEST(PresenceSocket, OversizedDeepAndInvalidMessages) {
    // One fault for each connection: deep nesting and then a normal close, a message of 1100000,
    // just over the limit of 1 MiB (1048576), and bytes that are not valid UTF-8. The last entry
    // stays quiet, so nothing more is reported after them.
    PresenceRig rig(Json::array({Json{{"deep", 200}, {"close", {1000, ""}}}, Json{{"big", 1100000}}, Json{{"bad_utf8", true}},
                                 Json::object()}));
    rig.make().start();
    ASSERT_TRUE(rig.statuses_at_least(8));
    // 200 levels with an opening and a closing mark each make 400 characters. The message arrives
    // as its raw text, and the connection survives it.
    EXPECT_EQ(rig.inbox.events.at(0).second["raw"].get<std::string>().size(), 400u);
    // The first connection ends normally and so adds no status of its own before the next
    // "connecting"; the other two each add "disconnected".
    EXPECT_EQ(Statuses(rig.inbox.statuses.begin(), rig.inbox.statuses.begin() + 8),
              (Statuses{"connecting", "connected", "connecting", "connected", "disconnected", "connecting", "connected",
                        "disconnected"}));
    // The client closes the oversized message with 1009 and the invalid one
    // with 1007; the deep message leaves the first connection to the peer's 1000.
    ASSERT_TRUE(rig.peer.wait_count("end", 3));
    // Keyed by connection number, so the order in which the peer reports the endings does not
    // matter.
    std::map<int, int> codes;
    for (const auto& e : rig.peer.events("end")) codes[e["n"].get<int>()] = e["code"].get<int>();
    EXPECT_EQ(codes, (std::map<int, int>{{0, 1000}, {1, 1009}, {2, 1007}}));
}

TEST(PresenceSocket, AMessageFarOverTheLimitIsAnsweredWith1009EveryTime) {
    // Three times the limit: the peer is still sending when the client closes,
    // and the close frame must reach it before the connection goes.
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        const Json big{{"big", 3 * 1024 * 1024}};
        // Three oversized messages in a row, then a quiet connection, so the count of
        // "disconnected" stops at three.
        PresenceRig rig(Json::array({big, big, big, Json::object()}), "r", tls);
        rig.make().start();
        ASSERT_TRUE(rig.peer.wait_count("end", 3, 30s));
        std::map<int, int> codes;
        for (const auto& e : rig.peer.events("end")) codes[e["n"].get<int>()] = e["code"].get<int>();
        EXPECT_EQ(codes, (std::map<int, int>{{0, 1009}, {1, 1009}, {2, 1009}}));
        ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("disconnected") == 3; }, 30s))
            << testing::PrintToString(rig.inbox.statuses);
        // No part of an oversized message may reach the event callback.
        EXPECT_TRUE(rig.inbox.events.empty());
    }
}

// A frame that breaks the protocol is a lost connection like any other: 1002
// to the peer, "disconnected", the usual back-off, nothing on standard error.
TEST(PresenceSocket, ProtocolViolationsAreLostConnections) {
    for (const Violation& v : kViolations) {
        SCOPED_TRACE(v.name);
        testing::internal::CaptureStderr();
        {
            // The second connection is quiet, so the five statuses end with a successful
            // reconnect.
            PresenceRig rig(Json::array({Json{{"raw", v.raw}}, Json::object()}));
            auto& m = rig.make();
            m.start();
            ASSERT_TRUE(rig.statuses_at_least(5));
            m.stop();
            EXPECT_EQ(Statuses(rig.inbox.statuses.begin(), rig.inbox.statuses.begin() + 5),
                      (Statuses{"connecting", "connected", "disconnected", "connecting", "connected"}));
            ASSERT_TRUE(rig.peer.wait_count("end", 1));
            EXPECT_EQ(rig.peer.events("end").at(0)["code"], 1002);
            // A broken frame costs the connection but not the session, unlike being kicked.
            EXPECT_EQ(m.session_id(), "sid-0");
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(PresenceSocket, TlsVerifiesAgainstTheConfiguredBundle) {
    {
        PresenceRig rig(Json::array({Json::object()}), "r", true);
        // make() configures the CA file that the peer's certificate is expected to pass, so this
        // run has to connect.
        rig.make().start();
        ASSERT_TRUE(rig.inbox.pump_until([&] { return rig.inbox.count("connected") == 1; }));
    }
    testing::internal::CaptureStderr();
    {
        PresenceRig rig(Json::array({Json::object()}), "r", true);
        socket_hub::PresenceOptions o;
        auto& m = rig.make(std::move(o));
        (void)m;
        // The manager from make() was not started, so it can be dropped at once. The one built by
        // hand differs in its CA bundle, against which the peer's certificate must fail.
        rig.manager.reset();
        rig.manager = std::make_unique<PresenceWebSocketManager>(
            rig.client, "dev 1",
            socket_hub::PresenceOptions{.on_status = [&](const std::string& s) { rig.inbox.on_status(s); },
                                        .deliver = rig.inbox.deliver(),
                                        .timing = {.time_scale = 0.01},
                                        .ca_bundle = tessaro_test::test_certificates().other_ca_file});
        // A distinctive id, so that it can be searched for in the error output below.
        rig.manager->set_session_id("sid-9");
        rig.manager->start();
        ASSERT_TRUE(rig.statuses_at_least(2));
        EXPECT_EQ(rig.inbox.statuses[1], "error: exception in connection");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("PresenceWS: connection to 127.0.0.1:"), std::string::npos) << err;
    // The session and device ids are part of the connection's address, so a log line quoting it in
    // full would show them. The failure may name the host and port but neither id.
    EXPECT_EQ(err.find("sid-9"), std::string::npos) << err;
    EXPECT_EQ(err.find("dev"), std::string::npos) << err;
}

}  // namespace
