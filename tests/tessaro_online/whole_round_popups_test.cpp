// The whole online round of the round file, entered through the invitation
// popup's Join Table, with a table message sent through its popup and its
// echo shown, and the real round end: the records take the file's result and
// the one progress upload carries them.
#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "online_fixture.h"
#include "popup_round.h"
#include "services/socket_hub/presence_socket.h"
#include "tessaro/online/online_popups.h"
#include "tessaro/online/round_results.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/progress/player_records.h"
#include "tessaro/progress/records_hook.h"
#include "tessaro/session/session.h"
#include "widget_kit/gui_dispatcher.h"
#include "tessaro/app_services/table_hooks.h"
#include "widget_kit/rounded_button_img.h"

namespace online_test {
namespace {

using Kind = tessaro::online::OnlinePopups::Kind;
using tessaro_test::ScriptedReply;

// An ASSERT here returns from this helper alone, so after a failure the calling test carries on
// with its next line. Exactly one popup of the kind must be open, and the button is found by its
// object name.
void click_in(tessaro::online::OnlinePopups& popups, Kind kind, const char* button) {
    const auto open = popups.open_popups(kind);
    ASSERT_EQ(open.size(), 1u);
    auto* b = open[0]->findChild<widget_kit::RoundedButtonImg*>(QString::fromLatin1(button));
    ASSERT_TRUE(b) << button;
    b->click();
}

// The loop below drives each pass of the round and acts as the player would when a condition first
// holds: join, send a message, bury, play. The outcome is checked after the loop from what the
// service and the screens recorded.
TEST(OnlineWholeRoundWithPopups, InvitedJoinedMessagedPlayedAndRecorded) {
    const Json file = read_round_file("online_round.json");
    // The three references below point into moves, so they fill up as take() reads the steps
    // further down.
    RoundFileMoves moves;
    const auto& bottom = moves.bottom;
    const auto& plays = moves.plays;
    const Json& result = moves.result;
    // The invitation comes first on the presence socket, the table's part once Join Table connects it.
    Json steps = Json::array({Json{{"await_connect", "presence"}},
                              Json{{"presence", {{"type", "notify"},
                                                 {"event", "table.invite"},
                                                 {"host_id", 10},
                                                 {"host_name", "Ann"},
                                                 {"table_id", "round 1"}}}},
                              Json{{"await_connect", "table"}}});
    // The file's own await_connect steps are left out because the list above already waits for
    // both sockets, with the invitation between them. The other steps keep their order.
    for (const auto& s : file) {
        if (s.contains("await_connect")) continue;
        steps.push_back(s);
        moves.take(s);
    }
    // The win counts and the won popup checked at the end hold only for a file that the client
    // wins.
    ASSERT_EQ(result["is_winner"], true);

    // The records start from the defaults; the update shows its line on the table.
    tessaro::session().write([](tessaro::SharedState& st) {
        // The session is shared by the whole process, so the records are reset here; otherwise the
        // totals of 1 and 0 below would depend on what ran before.
        st.player_records = tessaro::player_records_default();
        st.tunables = tessaro::Tunables{};
    });
    tessaro::ProgressServices progress;  // outlives the round end
    // Both pointers are declared before the rig because its hooks capture them by reference. They
    // are still null while the rig is built and are filled further down, before the presence
    // socket starts.
    std::unique_ptr<tessaro::online::OnlinePopups> popups;
    std::unique_ptr<tessaro::online::OnlineRoundResults> end;
    Rig rig(false, true, [&](tessaro::online::OnlineServices& s) {
        s.invite_popup = [&](const Json& host_id, const std::string& host_name, const Json& table_id) {
            popups->on_table_invite_popup(host_id, host_name, table_id);
        };
        s.round_results = [&](const Json& a, const Json& b, const Json& c, const Json& d) {
            // The four arguments are stored before they are passed on, so the test can count the
            // results while the real round end still runs.
            rig.results.push_back(Json::array({a, b, c, d}));
            end->on_round_results(a, b, c, d);
        };
    });
    // The shown table is looked up at each call, so the text goes to whichever table is on display
    // at that moment.
    progress.set_message = [&rig](const std::string& text) { rig.screens.shown->set_message(text); };
    // The local save does nothing here, so the round leaves no records file behind through this
    // service.
    progress.save_encrypted_local_json = [](const Json&, const std::filesystem::path&) {};
    QWidget window;
    window.resize(800, 600);
    window.show();
    tessaro::online::OnlinePopupDeps pd;
    pd.api = rig.api;
    pd.session = [&rig] { return rig.session.get(); };
    pd.table = [&rig] { return rig.screens.shown; };
    // English texts are chosen here, and the checks on the logged messages below rely on that.
    pd.chinese = [] { return false; };
    // This name must come back as sender_nickname in the body of the chat request.
    pd.nickname = [] { return std::optional<std::string>("Cleo"); };
    pd.window = [&window] { return &window; };
    popups = std::make_unique<tessaro::online::OnlinePopups>(std::move(pd));
    tessaro::online::RoundResultsDeps rd;
    rd.session = [&rig] { return rig.session.get(); };
    rd.table = [&rig] { return rig.screens.shown; };
    rd.sound_effect_on = [] { return true; };
    rd.api = rig.api;
    rd.progress = tessaro::progress_hook(progress);
    end = std::make_unique<tessaro::online::OnlineRoundResults>(std::move(rd));

    // The table id "round 1" holds a space, which the request paths carry as %20. The seat_no in
    // this reply is what my_seat_no() is compared with after the round.
    rig.service.script("POST", "/table/join/round%201/", ScriptedReply::json(200, {{"ok", true}, {"seat_no", 2}}));
    rig.service.script("POST", "/table/chat/round%201/", ScriptedReply::json(200, {{"ok", true}}));
    rig.service.script("PATCH", "/profile/progress/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    // The steps are handed over before the presence socket starts, since the first of them waits
    // for that very connection.
    rig.service.play_round(steps);
    socket_hub::PresenceOptions po;
    po.on_event = [&rig](const socket_hub::PresenceEvent& e) { rig.session->on_presence_event(e); };
    // Events go through the dispatcher's post instead of running directly where the socket
    // delivers them, so the session handles them when the dispatcher gets its turn.
    po.deliver = [](std::function<void()> fn) { widget_kit::post(std::move(fn)); };
    po.timing.time_scale = 0.01;
    socket_hub::PresenceWebSocketManager presence(rig.api, "device-1", std::move(po));
    presence.start();

    // The loop passes the same conditions many times; each flag makes its action happen once.
    bool joined = false, messaged = false, echoed = false, buried = false;
    std::size_t played = 0;
    // Real time only ends a round that hangs: a loaded machine takes what it takes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (rig.service.round_play().running && std::chrono::steady_clock::now() < limit) {
        rig.round_pass();
        // No seat is taken up front in this test: the click on Join Table is what leads to the
        // table connection the service's steps wait for.
        if (!joined && popups->open_popups(Kind::invite).size() == 1) {
            click_in(*popups, Kind::invite, "join_button");
            joined = true;
        }
        auto seat = rig.human();
        if (joined && !messaged && rig.session->at_table() && seat) {
            rig.screens.shown->set_message("");
            popups->open_chat_popup();
            const auto open = popups->open_popups(Kind::chat);
            ASSERT_EQ(open.size(), 1u);
            // The spaces in front and the newline at the end are there on purpose: the request
            // body checked below must hold the text without them.
            open[0]->findChild<QPlainTextEdit*>("msg_input")->setPlainText("  good luck all\n");
            click_in(*popups, Kind::chat, "button_send");
            messaged = true;
        }
        // The echo waits until the request has arrived and the popup has closed. If the popup
        // stayed open, no echo would be sent and the search of the log below would find nothing.
        if (messaged && !echoed && !rig.service.requests_to("/table/chat/round%201/").empty() &&
            popups->open_popups(Kind::chat).empty()) {
            // The service's echo to the table.
            rig.service.send_frame(tessaro_test::SocketChannel::table,
                                   Json{{"type", "notify"},
                                        {"event", "table.chat_message"},
                                        {"sender_name", "Cleo"},
                                        {"message", "good luck all"}});
            echoed = true;
        }
        // The passes before the join may have no human seat yet, and burying and playing both need
        // one.
        if (!seat) continue;
        // The hand holds 33 cards once the 8 bottom cards have joined the 25 dealt. Selecting
        // earlier could ask for cards that are not in the hand yet.
        if (!buried && rig.session->bury_pending() && seat->hand_snapshot().size() == 33) {
            ASSERT_TRUE(select_cards(*seat, bottom));
            // The cards are accepted before the event is set, so whoever waits on the event finds
            // the choice already made. The play below keeps the same order.
            seat->accept_bottom(seat->selected_cards());
            seat->ready_to_assign_bottom.set();
            buried = true;
        }
        // A turn can still be pending just after its play was handed over. The test of
        // ready_to_play keeps the next play of the file from being used for that same turn, and
        // the last condition keeps the index within the list.
        if (rig.session->play_pending() && !seat->ready_to_play.is_set() && played < plays.size()) {
            ASSERT_TRUE(select_cards(*seat, plays[played])) << "play " << played << " from " << rig.hand_text();
            seat->accept_play(seat->selected_cards());
            seat->ready_to_play.set();
            ++played;
        }
        // The short pause gives the sockets real time to work between two passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto play = rig.service.round_play();
    // A hang stops the test here, before the checks that need a finished round. A round that ended
    // early gets past this line and is reported by the next one with the service's own text.
    ASSERT_FALSE(play.running) << "the round was still being played after 180 s of real time: " << play.what;
    EXPECT_TRUE(play.done) << play.what;
    EXPECT_TRUE(joined);
    EXPECT_TRUE(buried);
    EXPECT_EQ(played, plays.size());
    EXPECT_EQ(rig.session->my_seat_no(), 2);

    // The message: sent once, trimmed, under the settings' name; its echo on the table.
    const auto chats = rig.service.requests_to("/table/chat/round%201/");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(Json::parse(chats[0].body), (Json{{"sender_nickname", "Cleo"}, {"message", "good luck all"}}));
    // The whole log is searched, not the current message line, because later messages have
    // replaced the echo by now.
    EXPECT_NE(std::find(rig.screens.log.begin(), rig.screens.log.end(), "[m] message Cleo says: good luck all"),
              rig.screens.log.end());

    // The round end runs to its upload: one result, the records, the upload.
    settle_until([&] { return !rig.service.requests_to("/profile/progress/").empty(); }, 40.0);
    // The extra time lets a second result or a second upload show up, which gives the counts of
    // one below their meaning.
    rig.advance(2.0);
    ASSERT_EQ(rig.results.size(), 1u);
    const Json records = tessaro::session().player_records();
    EXPECT_EQ(records["total_winning_rounds"], 1);
    EXPECT_EQ(records["total_losing_rounds"], 0);
    // Level and points are added together because a level-up spends points: 400 points won at
    // level 1 with none stored end at level 2 with 0 points, so the points alone would show no
    // gain.
    EXPECT_GT(records["current_exp"].get<std::int64_t>() + records["current_level"].get<std::int64_t>(),
              tessaro::player_records_default()["current_exp"].get<std::int64_t>() +
                  tessaro::player_records_default()["current_level"].get<std::int64_t>());
    const auto uploads = rig.service.requests_to("/profile/progress/");
    ASSERT_EQ(uploads.size(), 1u);
    // The upload must equal the stored records plus this one flag; a key too many or too few fails
    // the comparison.
    Json expected = records;
    expected["bonus_exp"] = false;
    EXPECT_EQ(Json::parse(uploads[0].body), expected);
    // The match is on the start of the text because the amount depends on the round; rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(std::count_if(rig.screens.log.begin(), rig.screens.log.end(),
                            [](const std::string& l) { return l.rfind("[m] message You gained ", 0) == 0; }),
              1);
    EXPECT_TRUE(std::find(rig.screens.log.begin(), rig.screens.log.end(), "[m] records_popup won") !=
                rig.screens.log.end());

    rig.session->leave_table();
    rig.settle();
    EXPECT_TRUE(presence.shutdown(std::chrono::milliseconds(30000)));
    // The popups go while the window and the rig, which their callbacks refer to, still exist. The
    // window is declared later and would otherwise be destroyed before them.
    popups.reset();
}

// The same table on the real multiplayer table with the program's popups:
// the client becomes table manager when the host leaves, accepts a join
// request and mutes a player from the table's mute button.
TEST(OnlineWholeRoundWithPopups, ManagerAcceptsAJoinAndMutesFromTheTableButtons) {
    const PopupRoundScript script;
    ASSERT_EQ(script.result["is_winner"], true);
    PopupRoundRig r;
    std::vector<std::string> opened;
    // The callback is set before play() runs the round, and collects the popup names in the order
    // in which they open.
    r.on_open = [&](const std::string& name) {
        opened.push_back(name);
        if (name == "records") {
            // The records popup must belong to the multiplayer screen, the table the round was
            // played on.
            EXPECT_EQ(r.view.records_popup.popup->parentWidget(), r.view.multi_screen.get());
        }
    };
    const PopupRoundSeen seen = r.play(script);
    const auto play = r.rig.service.round_play();
    EXPECT_TRUE(play.done) << play.what;
    // The whole list is compared, so a popup that opens twice or out of turn fails as well.
    EXPECT_EQ(opened, (std::vector<std::string>{"invite", "chat", "join_request", "mute", "mute_list", "records"}));
    // Muting is for the table manager, so the button must be off while the client is still a
    // guest.
    EXPECT_FALSE(seen.mute_enabled_as_guest);
    EXPECT_TRUE(seen.buried);
    EXPECT_EQ(seen.played, script.plays.size());
    // The second line marks the point where the client takes over the table; the join and the mute
    // come after it.
    EXPECT_EQ(seen.messages, (std::vector<std::string>{"Cleo says: good luck all",
                                                       "Ann left the table. You become the table manager.",
                                                       "Eve joined the table.", "Player Bob has been muted."}));
    EXPECT_EQ(r.view.multi_root()->player_name_label[2]->text().toStdString(), "Eve");

    // The answers, each once, to the paths of the popup's own ids.
    const auto body_of = [&](const std::string& route, const char* method) {
        const auto seen_requests = r.rig.service.requests_to(route);
        EXPECT_EQ(seen_requests.size(), 1u) << route;
        if (seen_requests.size() != 1u) return Json();
        EXPECT_EQ(seen_requests[0].method, method) << route;
        return seen_requests[0].body.empty() ? Json() : Json::parse(seen_requests[0].body);
    };
    EXPECT_EQ(body_of("/table/chat/round%201/", "POST"),
              (Json{{"sender_nickname", "Cleo"}, {"message", "good luck all"}}));
    EXPECT_EQ(body_of("/table/respond-join/jr-7/", "POST"), (Json{{"decision", "approve"}}));
    // The GET carries no body, so null is the expected answer here.
    EXPECT_EQ(body_of("/table/round%201/human_players/", "GET"), Json());
    // The player's own seat ("Me") is not offered.
    EXPECT_EQ(seen.mute_names, (std::vector<std::string>{"Dee", "Eve", "Bob"}));
    EXPECT_EQ(seen.mute_choice, "Bob");
    // The id must be the one that belongs to the chosen name, not just a position in the list of
    // names.
    EXPECT_EQ(body_of("/table/round%201/mute_player/", "POST"), (Json{{"muted_id", 11}, {"muted_name", "Bob"}}));

    // The round end: the file's win in the records and the one upload.
    ASSERT_EQ(r.rig.results.size(), 1u);
    const Json records = tessaro::session().player_records();
    EXPECT_EQ(records["total_winning_rounds"], 1);
    EXPECT_EQ(records["total_losing_rounds"], 0);
    Json expected = records;
    expected["bonus_exp"] = false;
    EXPECT_EQ(body_of("/profile/progress/", "PATCH"), expected);
}

}  // namespace
}  // namespace online_test
