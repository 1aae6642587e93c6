// A whole online round through the table view: the fake game service plays
// three seats from a round file in which another seat calls and the client,
// guest at seat 2, anti-calls with a pair of sevens; the client presses the
// suit button, clicks the bottom's cards and Assign, and for every trick
// clicks its cards and Play, once first with a play the rules refuse.
#include <QCoreApplication>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "services/socket_hub/presence_socket.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/session/session.h"
#include "view_fixture.h"
#include "widget_kit/gui_dispatcher.h"

namespace online_test {
namespace {

using rules_engine::Card;

// The same cards, each copy counted.
bool same_cards(std::vector<Card> a, std::vector<Card> b) {
    const auto less = [](Card x, Card y) { return std::pair(x.rank, x.suit) < std::pair(y.rank, y.suit); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

TEST(OnlineWholeRound, TheClientAntiCallsBuriesAndPlaysThroughTheTableView) {
    const Json steps = read_round_file("online_round_anti_call.json");
    std::vector<Card> bottom;
    std::vector<std::vector<Card>> plays;
    std::string anti_suit;
    Json result, last_scores;
    int partner_seat = -1;
    int awaited = 0;
    for (const auto& s : steps) {
        if (s.contains("await_release")) continue;
        if (!s.contains("await")) {
            if (s.contains("presence") && s["presence"]["event"] == "round.result") result = s["presence"];
            if (s.contains("table") && s["table"].value("event", "") == "score.update") last_scores = s["table"]["scores"];
            if (s.contains("table") && s["table"].value("event", "") == "partner.revealed")
                partner_seat = s["table"]["player"];
            continue;
        }
        ++awaited;
        const Json& w = s["await"];
        if (w["type"] == "put_down_bottom") bottom = *tessaro::online::wire_cards(w["bottom_cards"]);
        if (w["type"] == "play_cards") plays.push_back(*tessaro::online::wire_cards(w["cards_played"]));
        if (w["type"] == "anti_call") anti_suit = w["anti_called_trump"];
    }
    ASSERT_EQ(bottom.size(), 8u);
    ASSERT_GT(plays.size(), 10u);
    ASSERT_EQ(partner_seat, 2) << "the file's partner is the client";
    ASSERT_EQ(last_scores.size(), 4u);
    const auto anti = rules_engine::suit_from_text(anti_suit);
    ASSERT_TRUE(anti);

    Rig rig(false, true);
    ViewTables view(rig);
    rig.service.play_round(steps);
    socket_hub::PresenceOptions po;
    po.on_event = [&rig](const socket_hub::PresenceEvent& e) { rig.session->on_presence_event(e); };
    po.deliver = [](std::function<void()> fn) { widget_kit::post(std::move(fn)); };
    po.timing.time_scale = 0.01;
    socket_hub::PresenceWebSocketManager presence(rig.api, "device-1", std::move(po));
    presence.start();
    rig.seat_as_guest(2, "round 2");
    ASSERT_TRUE(view.multi_shown());

    bool anti_called = false, buried = false, refused_once = false, halfway_checked = false, lit_halfway = false,
         full_trick_seen = false;
    std::string refusal;
    std::size_t played = 0;
    std::map<std::string, int> messages_seen;
    std::set<std::string> own_labels_seen;  // the client's seat label: host, partner, points
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (rig.service.round_play().running && std::chrono::steady_clock::now() < limit) {
        rig.round_pass();
        auto seat = rig.human();
        ASSERT_TRUE(seat);
        ++messages_seen[view.message()];
        own_labels_seen.insert(view.multi_root()->player_host_label[0]->text().toStdString());
        // The partner's mark and line seen before the round goes on: a line that the next one replaces
        // within a frame of the (manual) clock is never shown.
        if (view.multi_root()->player_host_label[0]->text().toStdString() == tessaro::session().texts()->player_partner_text_1 &&
            view.message() == tessaro::session().texts()->partner_revealed_message)
            rig.service.release_round("partner.revealed");
        QAbstractButton* anti_button = view.calling_button(*anti);
        const bool called = rig.live.with([](const tessaro::LiveRound& r) { return r.is_called; });
        // Halfway through the deal: a single seven lights its suit button, a pair or none leaves it off.
        if (!halfway_checked && !called && seat->hand_snapshot().size() == 12) {
            const auto dealt = seat->hand_snapshot();
            for (const rules_engine::Suit s : rules_engine::SUITS) {
                const auto sevens = std::count(dealt.begin(), dealt.end(), Card{rules_engine::LEAD_RANK, s});
                EXPECT_EQ(view.calling_button(s)->isEnabled(), sevens == 1) << rules_engine::text(s);
                lit_halfway = lit_halfway || sevens == 1;
            }
            EXPECT_FALSE(view.calling_button(rules_engine::Suit::BJ)->isEnabled());
            EXPECT_FALSE(view.calling_button(rules_engine::Suit::RJ)->isEnabled());
            halfway_checked = true;
            rig.service.release_round("card.dealt");
        }
        // The first trick whole: every seat's play drawn in its trick area.
        if (!full_trick_seen) {
            int drawn = 0;
            for (int p = 0; p < 4; ++p) drawn += view.multi_root()->trick_layer(p)->items().isEmpty() ? 0 : 1;
            if (drawn == 4 && played == 1) {
                full_trick_seen = true;
                rig.service.release_round("trick.full");
            }
        }
        // The gates of the round: the table's notification seen before the presence ones that follow it.
        if (view.message() == "Dealing cards...") rig.service.release_round("deal.started");
        if (called && view.message() == tessaro::session().texts()->wait_anti_call_message)
            rig.service.release_round("anti_call.waiting");
        // The anti-call clicked once its prompt shows, as a player would.
        if (!anti_called && called && anti_button->isEnabled() &&
            view.message() == "Do you want to anti-call? You can think for 30 seconds.") {
            ASSERT_TRUE(view.click(anti_button));
            anti_called = true;
            continue;
        }
        // A turn is clicked once the table shows the hand the turn is about.
        if (!same_cards(view.hand_shown(), seat->hand_snapshot())) continue;
        if (!buried && rig.session->bury_pending() && seat->hand_snapshot().size() == 33) {
            ASSERT_TRUE(view.click_cards(bottom));
            ASSERT_TRUE(view.click(view.multi_screen->assign_button));
            buried = true;
            continue;
        }
        if (rig.session->play_pending() && !seat->ready_to_play.is_set() && played < plays.size() &&
            view.multi_screen->play_button->isEnabled()) {
            const auto& cards = plays[played];
            const auto trick = rig.live.with([](const tessaro::LiveRound& r) { return r.trick_in_progress; });
            if (!refused_once && !trick.empty() && cards.size() == 1 && seat->hand_snapshot().size() > 1) {
                // Two cards on a single lead: refused, nothing sent, the selection kept for Reselect.
                Card extra = seat->hand_snapshot().front() == cards[0] ? seat->hand_snapshot()[1] : seat->hand_snapshot()[0];
                ASSERT_TRUE(view.click_cards({cards[0], extra}));
                ASSERT_TRUE(view.click(view.multi_screen->play_button));
                refusal = view.message();
                EXPECT_FALSE(seat->ready_to_play.is_set());
                EXPECT_TRUE(view.multi_screen->play_button->isEnabled());
                ASSERT_TRUE(view.click(view.multi_screen->reselect_button));
                EXPECT_TRUE(seat->selected_cards().empty());
                EXPECT_TRUE(view.multi_screen->play_button->isEnabled()) << "Reselect ended the turn";
                refused_once = true;
            }
            ASSERT_TRUE(view.click_cards(cards)) << "play " << played << ": " << cards_text(cards) << " from "
                                                 << rig.hand_text();
            ASSERT_TRUE(view.click(view.multi_screen->play_button));
            ASSERT_TRUE(seat->ready_to_play.is_set()) << "play " << played << " refused: " << view.message();
            ++played;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto play = rig.service.round_play();
    EXPECT_TRUE(play.done) << play.what;
    EXPECT_EQ(play.steps, steps.size());
    EXPECT_TRUE(halfway_checked);
    EXPECT_TRUE(full_trick_seen);
    EXPECT_TRUE(lit_halfway) << "the file's deal lights no suit button halfway";
    EXPECT_TRUE(anti_called);
    EXPECT_TRUE(buried);
    EXPECT_TRUE(refused_once);
    EXPECT_FALSE(refusal.empty());
    EXPECT_NE(refusal, "If taking more than one minute, server will play for you.");
    EXPECT_EQ(played, plays.size());
    ASSERT_TRUE(settle_until([&] { return !rig.results.empty(); }, 2.0));
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0], Json::array({result["is_winner"], false, result["total_attack_score"], 1}));
    settle_until([&] { return view.message() == "The current round has ended!"; }, 40.0);
    rig.advance(1.0);
    EXPECT_EQ(view.message(), "The current round has ended!");
    EXPECT_EQ(view.multi_root()->score_label_2->text().toStdString(),
              tessaro::online::value_text(result["total_attack_score"]));
    EXPECT_TRUE(view.hand_shown().empty());
    // The partner's mark, then its points; the attackers' points cleared by the final total.
    const auto texts = tessaro::session().texts();
    EXPECT_TRUE(own_labels_seen.count(texts->player_partner_text_1)) << "no partner mark";
    EXPECT_GT(messages_seen[texts->partner_revealed_message], 0);
    EXPECT_EQ(view.multi_root()->player_host_label[0]->text().toStdString(), last_scores[2].dump());
    EXPECT_EQ(view.multi_root()->player_host_label[1]->text().toStdString(), "");
    EXPECT_EQ(view.multi_root()->player_host_label[3]->text().toStdString(), "");
    EXPECT_GT(messages_seen["If taking more than one minute, server will play for you."], 0);
    EXPECT_GT(messages_seen["Do you want to anti-call? You can think for 30 seconds."], 0);
    EXPECT_GT(messages_seen["You anti-called " + tessaro::session().texts()->suit_name(*anti) + "."], 0);
    // The client's commands on the table socket, by type: the awaited ones and the state request
    // (the heartbeat left out: it follows real time).
    std::map<std::string, int> tally;
    for (const auto& f : rig.service.frames(tessaro_test::SocketChannel::table)) {
        const std::string type = Json::parse(f.text).value("type", "?");
        if (type != "ping") ++tally[type];
    }
    EXPECT_EQ(tally, (std::map<std::string, int>{{"anti_call", 1},
                                                 {"get_table_state", 1},
                                                 {"play_cards", static_cast<int>(plays.size())},
                                                 {"put_down_bottom", 1}}));
    EXPECT_EQ(awaited, static_cast<int>(plays.size()) + 2);
    rig.session->leave_table();
    rig.settle();
    EXPECT_TRUE(presence.shutdown(std::chrono::milliseconds(30000)));
}

}  // namespace
}  // namespace online_test
