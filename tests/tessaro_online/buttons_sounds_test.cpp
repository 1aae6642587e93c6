// Button states by table role, the sounds of plays and the anti-call prompt's popup.
#include <algorithm>

#include "online_fixture.h"

namespace online_test {
namespace {

// Builds a notification with the extra fields beside type and event at the top level, not nested.
// A field of the same name would replace either of them.
Json sig(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

bool has_trick(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Keeps the sound lines of the multiplayer screen in order and strips their ten-character prefix,
// so a case can compare bare sound names.
std::vector<std::string> sounds(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const auto& l : log)
        if (l.rfind("[m] sound ", 0) == 0) out.push_back(l.substr(10));
    return out;
}

TEST(OnlineButtons, StartAndMuteFollowTheTableManager) {
    // The same signals run once for a guest and once for the manager, who gets that role by
    // creating the table instead of joining it.
    for (const bool host : {false, true}) {
        SCOPED_TRACE(host ? "table manager" : "guest");
        Rig rig;
        if (host) {
            rig.service.script("POST", "/table/create/",
                               tessaro_test::ScriptedReply::json(200, {{"table_id", "t1"}, {"seat_no", 0}}));
            rig.session->enter_table(std::nullopt, true, Json{{"1", "A"}});
            rig.settle();
        } else {
            rig.seat_as_guest(0);
        }
        auto& m = rig.screens.multi;
        // Starts from true so the next check can tell apart a button switched off, the manager's,
        // from one left alone, the guest's.
        m.enabled["start_button"] = true;
        rig.table(sig("table.started"));
        EXPECT_EQ(m.enabled["start_button"], !host);  // a guest's button keeps its state
        // Unlike table.started, the end of a round sets the start button for both roles: on for
        // the manager, off for the guest.
        rig.table(sig("round.ended", {{"reason", "no_call"}}));
        EXPECT_EQ(m.enabled["start_button"], host);
        EXPECT_EQ(m.enabled["mute_button"], host);
        rig.table(sig("deal.started"));
        EXPECT_FALSE(m.enabled["leave_button"]);
        // Held behind the deal's one-second wait.
        rig.table(sig("deal.finished", {{"host_player", 1}}));
        EXPECT_FALSE(m.enabled["leave_button"]);
        rig.advance(1.0);
        EXPECT_TRUE(m.enabled["leave_button"]);
        rig.advance(1.5);
        // Start on the manager's client resets the round and sends the command.
        rig.session->start_game();
        rig.settle();
        // Checked in both passes: exactly one command goes out, for the guest as well as for the
        // manager.
        EXPECT_EQ(rig.sent_types(), std::vector<std::string>{"start_game"});
    }
}

TEST(OnlineSounds, PlaysSoundByPatternAndLeader) {
    struct Case {
        std::vector<std::string> cards;
        int player;
        int leader;
        std::vector<std::string> heard;
    };
    // A single, a pair and a tractor sound whoever leads. The mixed A♠ K♠ sounds as a flush only
    // when player 1 is also the leader; the same cards from a follower are silent.
    const std::vector<Case> cases = {
        {{"A♠"}, 1, 1, {"play_card"}},
        {{"A♠", "A♠"}, 1, 0, {"play_card"}},
        {{"A♠", "A♠", "K♠", "K♠"}, 1, 3, {"tractor"}},
        {{"A♠", "K♠"}, 1, 1, {"flush"}},
        {{"A♠", "K♠"}, 1, 0, {}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.seat_as_guest(0);
        // Seating may have logged lines of its own, so the log is emptied to leave only what the
        // play causes.
        rig.screens.log.clear();
        rig.table(sig("card.played", {{"player", c.player}, {"trick_leader", c.leader}, {"played_cards", wire(c.cards)}}));
        EXPECT_EQ(sounds(rig.screens.log), c.heard) << testing::PrintToString(c.cards);
    }
}

TEST(OnlineAntiCall, ThePromptsPopupOpensAfterSevenSecondsUnlessAnAntiCallCame) {
    for (const bool called : {false, true}) {
        SCOPED_TRACE(called ? "anti-called in time" : "no anti-call");
        Rig rig;
        rig.seat_as_guest(0);
        rig.presence(sig("anti_call.calling", {{"anti_suits", {"♥", "RJ"}}}));
        // The offered suits light their own slots: ♥ is index 1 and RJ is index 5.
        EXPECT_EQ(rig.screens.multi.calling[1], true);
        EXPECT_EQ(rig.screens.multi.calling[5], true);
        EXPECT_FALSE(rig.human()->anti_called());
        // 6.9 seconds and the later 0.2 add up to 7.1, so the two checks sit on either side of the
        // seven-second mark.
        rig.advance(6.9);
        EXPECT_TRUE(rig.popups.empty());
        // The anti-call arrives with 0.1 seconds left and must cancel the pending popup.
        if (called)
            rig.presence(sig("anti_call.called",
                             {{"hand", wire({"RJ", "RJ", "A♠"})}, {"anti_called_trump", "RJ"}, {"anti_suits", {"♥", "RJ"}}}));
        rig.advance(0.2);
        EXPECT_EQ(rig.popups, called ? std::vector<std::string>{} : std::vector<std::string>{"anti_call_popup"});
        if (called) {
            EXPECT_TRUE(has_trick(rig.screens.log, "[m] trick 0 card RJ status 2"));
            // The answered prompt clears its slot again, so no stale choice stays lit.
            EXPECT_EQ(rig.screens.multi.calling[1], false);
            rig.advance(1.0);
            // The bottom moved here: the burial begins.
            EXPECT_TRUE(rig.session->bury_pending());
            EXPECT_EQ(rig.live.snapshot().trump_suit, rules_engine::Suit::RJ);
        }
    }
}

}  // namespace
}  // namespace online_test
