// A whole online round against the fake game service over both sockets: the
// service plays three seats from a round file; the client at seat 2 calls
// (assigned), buries and plays every turn through its human seat.
#include <QCoreApplication>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "online_fixture.h"
#include "services/socket_hub/presence_socket.h"
#include "tessaro/online/wire_values.h"
#include "widget_kit/gui_dispatcher.h"

namespace online_test {
namespace {

TEST(OnlineWholeRound, TheClientPlaysARoundFileAgainstTheService) {
    const Json steps = read_round_file("online_round.json");
    RoundFileMoves moves;
    const auto& bottom = moves.bottom;
    const auto& plays = moves.plays;
    const Json& result = moves.result;
    for (const auto& s : steps) {
        moves.take(s);
    }
    ASSERT_EQ(bottom.size(), 8u);
    ASSERT_FALSE(plays.empty());

    Rig rig(false, true);
    rig.service.play_round(steps);
    socket_hub::PresenceOptions po;
    po.on_event = [&rig](const socket_hub::PresenceEvent& e) { rig.session->on_presence_event(e); };
    po.deliver = [](std::function<void()> fn) { widget_kit::post(std::move(fn)); };
    po.timing.time_scale = 0.01;
    socket_hub::PresenceWebSocketManager presence(rig.api, "device-1", std::move(po));
    presence.start();
    rig.seat_as_guest(2, "round 1");

    bool buried = false;
    std::size_t played = 0;
    std::map<std::string, int> messages_seen;
    // Real time only ends a round that hangs: a loaded machine takes what it takes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (rig.service.round_play().running && std::chrono::steady_clock::now() < limit) {
        rig.round_pass();
        auto seat = rig.human();
        ASSERT_TRUE(seat);
        ++messages_seen[rig.screens.multi.message];
        if (!buried && rig.session->bury_pending() && seat->hand_snapshot().size() == 33) {
            ASSERT_TRUE(select_cards(*seat, bottom));
            seat->accept_bottom(seat->selected_cards());
            seat->ready_to_assign_bottom.set();
            buried = true;
        }
        if (rig.session->play_pending() && !seat->ready_to_play.is_set() && played < plays.size()) {
            ASSERT_TRUE(select_cards(*seat, plays[played])) << "play " << played << ": " << cards_text(plays[played])
                                                            << " from " << rig.hand_text();
            seat->accept_play(seat->selected_cards());
            seat->ready_to_play.set();
            ++played;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto play = rig.service.round_play();
    ASSERT_FALSE(play.running) << "the round was still being played after 180 s of real time: " << play.what;
    EXPECT_TRUE(play.done) << play.what;
    EXPECT_EQ(play.steps, steps.size());
    EXPECT_TRUE(buried);
    EXPECT_EQ(played, plays.size());
    // The round's end: the result call, the texts.
    ASSERT_TRUE(settle_until([&] { return !rig.results.empty(); }, 2.0));
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0], Json::array({result["is_winner"], false, result["total_attack_score"], 1}));
    // The last table frames are still on their way.
    settle_until([&] { return rig.screens.multi.message == "The current round has ended!"; }, 40.0);
    rig.advance(1.0);
    EXPECT_EQ(rig.screens.multi.message, "The current round has ended!");
    EXPECT_EQ(rig.screens.multi.score_line, tessaro::online::value_text(result["total_attack_score"]));
    EXPECT_EQ(rig.hand_text(), "");
    EXPECT_GT(messages_seen["If taking more than one minute, server will play for you."], 0);
    for (const auto& c : rig.service.socket_connects())
        if (c.channel == tessaro_test::SocketChannel::table) {
            EXPECT_EQ(c.table_id, "round 1");
            EXPECT_EQ(c.target.rfind("/ws/gametable/round%201/", 0), 0u) << c.target;
        }
    // The commands the client sent on the table socket, by type. The heartbeat
    // runs on real time (0.7 s at the test's scale): a slow round sees pings.
    std::map<std::string, int> tally;
    for (const auto& f : rig.service.frames(tessaro_test::SocketChannel::table)) {
        const std::string type = Json::parse(f.text).value("type", "?");
        if (type != "ping") ++tally[type];
    }
    EXPECT_EQ(tally, (std::map<std::string, int>{{"get_table_state", 1},
                                                 {"play_cards", static_cast<int>(plays.size())},
                                                 {"put_down_bottom", 1}}));
    rig.session->leave_table();
    rig.settle();
    EXPECT_TRUE(presence.shutdown(std::chrono::milliseconds(30000)));
}

}  // namespace
}  // namespace online_test
