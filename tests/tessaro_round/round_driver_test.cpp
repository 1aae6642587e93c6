#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "tessaro/round/live_round.h"
#include "rules_engine/shared_random.h"
#include "round_fixture.h"
#include "tessaro/table/game_screen.h"

namespace round_test {
namespace {

using tessaro::GameScreen;
using tessaro::RoundEnd;
using tessaro::RoundOutcome;
using tessaro::LiveRound;

std::vector<Card> all_cards(const RoundOutcome& o) {
    std::vector<Card> out = o.bottom;
    for (const auto& h : o.hands) out.insert(out.end(), h.begin(), h.end());
    std::sort(out.begin(), out.end());
    return out;
}

// The invariants of every round that reached the bottom: the 108 cards are
// all there, each hand holds 25 and the bottom 8; at the first trick the
// teams split the four seats.
void expect_sound(const RoundOutcome& o) {
    EXPECT_EQ(all_cards(o), sorted_deck());
    for (const auto& h : o.hands) EXPECT_EQ(h.size(), 25u);
    EXPECT_EQ(o.bottom.size(), 8u);
    if (o.end != RoundEnd::FirstTrick) return;
    std::set<int> seats(o.defense_team.begin(), o.defense_team.end());
    for (int s : o.attack_team) EXPECT_TRUE(seats.insert(s).second) << "seat " << s << " on both sides";
    EXPECT_EQ(seats, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(o.trick_leader, o.host);
}

std::vector<Card> fixed(const std::string& text) { return cards(text); }

// Seat 1 calls hearts in deal round 5 (a single 7 and six hearts).
const std::string kHeartCaller = "7H 2H 3H 4H 5H 6H";

// Where the scripted human must call first, no computer seat may call on its
// own: every single 7 it holds is in a suit of at most five cards. (With the
// fixture's fillers a computer seat reaches six of a suit late in the deal,
// and a test thread starved that long saw a computer call first.)
const char* const kShortSuits1 = "7H 7C BJ 2H 3H 4H 5H 2C 3C 4C 5C 2S 3S 4S 5S 6S 8S 9S 2D 3D 4D 5D 6D 8D 9D";
// Seats 2 and 3 beside it with the human's 7S, bottom 7D RJ.
const char* const kShortSuits2a = "7S 7C RJ 10S JS QS KS 6C 8C 9C 10C 6H 8H 9H 10H JH QH KH 10D JD QD KD AD 2D 3D";
const char* const kShortSuits3a = "7H 7D BJ AH 2H 3H 4H 4D 5D 6D 8D AS 2S 3S 4S 5S 6S 8S JC QC KC AC 2C 3C 4C";
// The same with the bottom 7S 7D.
const char* const kShortSuits2b = "7H 7C RJ 6H 8H 9H 10H 6C 8C 9C 10C 10S JS QS KS AS 2S 3S 10D JD QD KD AD 2D 3D";
const char* const kShortSuits3b = "7D BJ RJ 4D 5D 6D 8D 4S 5S 6S 8S 9S 10S JH QH KH AH JH QH JC QC KC AC JC QC";

struct Scenario {
    const char* name;
    std::array<std::string, 4> hands;
    std::string bottom;
    std::optional<int> human_call_after;
    bool human_anti_call;
    // Bury: true keeps both called cards out of the bottom; false buries one.
    bool keep_called;
    RoundEnd end;
    int host;
    Suit called;
    rules_engine::TrumpSuit trump;
    std::vector<int> defense;
    bool is_1v3;
    bool baguo;
};

const Scenario kScenarios[] = {
    {"human call, 2-v-2",
     {"7S", kShortSuits1, kShortSuits2a, kShortSuits3a}, "7D RJ", 1, false, true,
     RoundEnd::FirstTrick, 0, Suit::Spade, Suit::Spade, {0, 2}, false, false},
    {"computer call, human attacks",
     {"", kHeartCaller, "7S 7C 7D BJ RJ", "7H 7C 7D BJ"}, "7S RJ", std::nullopt, false, true,
     RoundEnd::FirstTrick, 1, Suit::Heart, Suit::Heart, {1, 3}, false, false},
    {"computer anti-call with a pair of spade 7s",
     {"7D BJ RJ", kHeartCaller, "7S 7S 2S 3S 4S 5S 6S", "7H 7C 7D BJ"}, "7C RJ", std::nullopt, false, true,
     RoundEnd::FirstTrick, 1, Suit::Heart, Suit::Spade, {1, 3}, false, false},
    {"human anti-call with a pair of diamond 7s",
     {"7D 7D", kHeartCaller, "7S 7C BJ RJ", "7S 7H BJ"}, "7C RJ", std::nullopt, true, true,
     RoundEnd::FirstTrick, 1, Suit::Heart, Suit::Diamond, {1, 3}, false, false},
    {"human host keeps both called cards, 1-v-3",
     {"7S", kShortSuits1, kShortSuits2b, kShortSuits3b}, "7S 7D", 1, false, true,
     RoundEnd::FirstTrick, 0, Suit::Spade, Suit::Spade, {0}, true, false},
    {"human host buries a called card, early end",
     {"7S", kShortSuits1, kShortSuits2b, kShortSuits3b}, "7S 7D", 1, false, false,
     RoundEnd::EarlyEnd, 0, Suit::Spade, Suit::Spade, {}, false, true},
    {"computer host buries a called card, early end",
     {"7D RJ", "7H 2H 3H 4H 5H 6H 2S 3S 4S 5S 6S 8S 9S 10S JS QS KS AS 2C 3C 4C 5C 6C 8C 9C",
      "7S 7C BJ", "7S 7C 7D BJ"}, "7H RJ", std::nullopt, false, true,
     RoundEnd::EarlyEnd, 1, Suit::Heart, Suit::Heart, {}, false, true},
};

class RoundScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(RoundScenario, PlaysToTheFirstTrickOrItsEnd) {
    const Scenario& sc = GetParam();
    // The human's presses go straight to the claims, and again through the suit buttons.
    const bool human_presses = sc.human_call_after.has_value() || sc.human_anti_call;
    for (bool through_buttons : {false, true}) {
    if (through_buttons && !human_presses) break;
    SCOPED_TRACE(through_buttons ? "through the suit buttons" : "through the claims");
    // Where the human must call during the deal, a slower clock gives a starved
    // test thread time to look before the deal ends and a host is assigned.
    RoundHarness h(true, sc.human_call_after ? 10 : 50);
    h.script.through_buttons = through_buttons;
    const auto deck = stacked_deck({fixed(sc.hands[0]), fixed(sc.hands[1]), fixed(sc.hands[2]), fixed(sc.hands[3])},
                                   fixed(sc.bottom));
    h.driver.hooks.shuffle = [deck](std::vector<Card>& d) { d = deck; };
    h.script.call_after = sc.human_call_after;
    h.script.anti_call = sc.human_anti_call;
    if (!sc.keep_called)
        h.script.bury = [](const std::vector<Card>& hand, Card called) {
            std::vector<Card> out{called};
            for (Card c : hand)
                if (out.size() < 8 && c != called) out.push_back(c);
            return out;
        };
    else
        h.script.bury = [](const std::vector<Card>& hand, Card called) {
            std::vector<Card> out;
            for (Card c : hand)
                if (out.size() < 8 && c != called) out.push_back(c);
            return out;
        };
    table_test::LogCapture log;
    h.start();
    const auto o = h.finish();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->end, sc.end);
    EXPECT_EQ(o->host, sc.host);
    EXPECT_EQ(o->called_suit, sc.called);
    EXPECT_EQ(o->trump_suit, sc.trump);
    EXPECT_EQ(o->is_baguo, sc.baguo);
    expect_sound(*o);
    EXPECT_TRUE(h.new_button->isEnabled());
    EXPECT_TRUE(h.login_button->isEnabled());
    if (sc.end == RoundEnd::FirstTrick) {
        EXPECT_EQ(o->defense_team, sc.defense);
        EXPECT_EQ(o->is_1v3, sc.is_1v3);
        EXPECT_EQ(o->is_in_attack_team,
                  std::find(sc.defense.begin(), sc.defense.end(), 0) == sc.defense.end());
        const auto saved = h.driver.live.with([](const LiveRound& r) { return r.saved_hands; });
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, o->hands);
        // Every hand in the order of the final trump.
        for (const auto& hand : o->hands)
            EXPECT_TRUE(std::is_sorted(hand.begin(), hand.end(), rules_engine::HandOrder{sc.trump, rules_engine::LEAD_RANK}));
        const auto teams = h.driver.live.with([](const LiveRound& r) { return r.saved_teams; });
        EXPECT_EQ(teams[0], sc.defense);
    }
    const auto lines = log.lines();
    const auto logged = [&lines](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    if (sc.end == RoundEnd::EarlyEnd) {
        EXPECT_EQ(h.table->root->message_label->text().toStdString(), "BAGUO");
        EXPECT_TRUE(logged("The host buried the called card, stopping the game."));
    }
    const bool human_called = sc.human_call_after.has_value();
    EXPECT_EQ(std::count(h.script_log.begin(), h.script_log.end(), "call"), human_called ? 1 : 0);
    EXPECT_EQ(h.anti_call_presses, sc.human_anti_call ? 1 : 0);
    EXPECT_EQ(h.driver.live.snapshot().deal_wait_time, human_called ? 0.1 : 0.2);
    if (!human_called) {
        const std::string called_line = "Player " + std::to_string(sc.host) + " called the card: " +
                                        std::string(rules_engine::text(sc.called));
        EXPECT_TRUE(logged(called_line)) << called_line;
    }
    EXPECT_EQ(h.driver.callback_counts().out_of_round.load(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rounds, RoundScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(RoundDriver, NobodyCanCallStopsTheRoundWithItsMessage) {
    RoundHarness h(true);
    // Both 7s of every suit in one place: no seat holds a single 7.
    const auto deck = stacked_deck({fixed("7S 7S"), fixed("7H 7H"), fixed("7C 7C"), fixed("BJ BJ RJ RJ")},
                                   fixed("7D 7D"));
    h.driver.hooks.shuffle = [deck](std::vector<Card>& d) { d = deck; };
    // The script looks once the human holds both 7s of spades (from its second
    // card): nothing to call with. (From the first card on, a quick test thread
    // could still call with the lone 7 before the second came.)
    h.script.call_after = 2;
    h.start();
    const auto o = h.finish();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->end, RoundEnd::NoCall);
    EXPECT_TRUE(tessaro::session().shutdown_flag.is_set());
    EXPECT_EQ(h.table->root->message_label->text().toStdString(), "NO CALL");
    EXPECT_TRUE(h.new_button->isEnabled());
    EXPECT_TRUE(h.login_button->isEnabled());
    for (auto& b : h.table->root->calling_buttons) EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(h.driver.live.snapshot().is_called);
    // The next clearing lowers the flag again.
    h.driver.clear_game_state();
    EXPECT_FALSE(tessaro::session().shutdown_flag.is_set());
    // No deal takes calls now: a late press of a suit button (the ♠ button
    // enabled from the ended deal, say) makes nobody the host of the next round.
    for (int i = 0; i < 4; ++i) h.table->root->calling_trump(nullptr, i);
    EXPECT_FALSE(h.driver.live.snapshot().is_called);
    EXPECT_FALSE(h.driver.live.snapshot().host_player.has_value());
    EXPECT_FALSE(h.driver.live.with([](const LiveRound& r) { return r.called_suit; }).has_value());
}

TEST(RoundDriver, AssignsTheFirstSeatWithASingleSevenWhenNobodyCalled) {
    RoundHarness h(true);
    // Human: one 7 of clubs; seat 1: one 7 of spades; nobody has six of a suit.
    const auto deck = stacked_deck(
        {fixed("7C"), fixed("7S 2H 3H 4H 5H 6H 8H 9H 10H JH QH KH AH 2C 3C 4C 5C 6C 8C 9C 10C JC QC KC AC"),
         fixed("7H 7H 7D 7D"),
         fixed("BJ BJ RJ RJ 7S 2D 3D 4D 5D 6D 8D 9D 10D JD QD KD AD 2D 3D 4D 5D 6D 8D 9D 10D")},
        fixed("7C"));
    h.driver.hooks.shuffle = [deck](std::vector<Card>& d) { d = deck; };
    h.start();
    const auto o = h.finish();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->host, 0);
    EXPECT_EQ(o->called_suit, Suit::Club);
    EXPECT_EQ(std::count(h.script_log.begin(), h.script_log.end(), "bury"), 1);
    expect_sound(*o);
}

TEST(RoundDriver, RevealAndTeamsTakeTheirTimeAfterTheBottom) {
    // Seat 1 calls in deal round 5: 24 animated cards at 0.1 s, 1 s with the
    // face-down card, 1 s before the rest; the bottom 1 + 0.5 + 2 s; no
    // anti-call; the reveal 3 s.
    RoundHarness h(false, 20);
    const auto deck = stacked_deck({fixed(""), fixed(kHeartCaller), fixed("7S 7C 7D BJ RJ"), fixed("7H 7C 7D BJ")},
                                   fixed("7S RJ"));
    h.driver.hooks.shuffle = [deck](std::vector<Card>& d) { d = deck; };
    h.driver.clear_game_state();
    const auto t0 = game_clock::now();
    h.driver.start_worker();
    const auto o = h.finish();
    const double took = game_clock::Seconds(game_clock::now() - t0).count();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->end, RoundEnd::FirstTrick);
    EXPECT_GE(took, 2.4 + 1 + 1 + 3.5 + 3);
    EXPECT_LT(took, 2.4 + 1 + 1 + 3.5 + 3 + 1);
}

// --- stops -----------------------------------------------------------------------

struct StopCase {
    const char* name;
    std::function<bool()> reached;
};

// The harness's clock stands still while a stop joins the old worker, so
// the stop itself, not the end of a wait, ended it.
void expect_clean_restart(RoundHarness& h) {
    h.driver.hooks.shuffle = {};
    h.script.bury_enabled = true;
    h.script.anti_call = false;
    h.script.skip = true;
    h.script.call_after = 1;
    const auto o = h.finish();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->round, h.driver.round_number());
    EXPECT_NE(o->end, RoundEnd::Stopped);
    expect_sound(*o);
    EXPECT_EQ(h.driver.max_concurrent_workers(), 1);
    EXPECT_EQ(h.driver.callback_counts().out_of_round.load(), 0u);
}

TEST(RoundDriverStop, NewDuringTheDealEndsTheOldWorker) {
    RoundHarness h(true, 100);
    rules_engine::seed_random(7);
    h.start();
    ASSERT_TRUE(h.run_until([&h] {
        auto seat = h.driver.live.human_input();
        return seat && seat->hand_snapshot().size() >= 5;
    }));
    const auto first = h.driver.round_number();
    h.driver.start_new_game();
    EXPECT_EQ(h.driver.round_number(), first + 1);
    expect_clean_restart(h);
}

TEST(RoundDriverStop, NewDuringTheBurialWaitEndsTheOldWorker) {
    RoundHarness h(true, 50);
    const auto deck = stacked_deck({fixed("7S"), fixed(kShortSuits1), fixed(kShortSuits2a), fixed(kShortSuits3a)},
                                   fixed("7D RJ"));
    h.driver.hooks.shuffle = [deck](std::vector<Card>& d) { d = deck; };
    h.script.call_after = 1;
    h.script.bury_enabled = false;
    h.start();
    ASSERT_TRUE(h.run_until([&h] {
        auto seat = h.driver.live.human_input();
        return seat && seat->awaiting_bottom();
    }));
    h.driver.start_new_game();
    expect_clean_restart(h);
}

TEST(RoundDriverStop, NewDuringTheAntiCallPromptEndsTheOldWorker) {
    RoundHarness h(true, 100);
    const auto deck = stacked_deck({fixed("7D 7D"), fixed(kHeartCaller), fixed("7S 7C BJ RJ"), fixed("7S 7H BJ")},
                                   fixed("7C RJ"));
    h.driver.hooks.shuffle = [deck](std::vector<Card>& d) { d = deck; };
    h.start();
    ASSERT_TRUE(h.run_until([&h] { return tessaro::anti_call_window(h.driver.live).open; }));
    const auto seat = h.driver.live.human_input();
    const auto round = tessaro::anti_call_window(h.driver.live).round;
    h.driver.start_new_game();
    EXPECT_FALSE(tessaro::anti_call_window(h.driver.live).open);
    EXPECT_FALSE(tessaro::anti_call_window_open(h.driver.live, seat, round));
    expect_clean_restart(h);
}

TEST(RoundDriverStop, ProgramStopEndsTheWorker) {
    RoundHarness h(false, 100);
    rules_engine::seed_random(11);
    h.start();
    ASSERT_TRUE(h.run_until([&h] {
        auto seat = h.driver.live.human_input();
        return seat && seat->hand_snapshot().size() >= 3;
    }));
    h.driver.stop();  // on the standing clock: the stop itself ends the worker's wait
    EXPECT_FALSE(h.driver.running());
    ASSERT_TRUE(h.driver.last_outcome());
    EXPECT_EQ(h.driver.last_outcome()->end, RoundEnd::Stopped);
}

// --- the message line during the burial ---------------------------------------------

// The human calls and is the host; the harness leaves the burial to the test.
void start_to_burial(RoundHarness& h) {
    const auto deck = stacked_deck({fixed("7S"), fixed(kShortSuits1), fixed(kShortSuits2a), fixed(kShortSuits3a)},
                                   fixed("7D RJ"));
    h.driver.hooks.shuffle = [deck](std::vector<Card>& d) { d = deck; };
    h.script.call_after = 1;
    h.script.bury_enabled = false;
    h.start();
}

std::string burial_line(const RoundHarness& h) { return h.table->root->message_label->text().toStdString(); }

// A refused burial stays on the line through the 0.1 s checks until the
// selection changes; then the count comes back.
TEST(RoundBurialMessage, ARefusalStaysUntilTheSelectionChanges) {
    RoundHarness h(true, 50);
    start_to_burial(h);
    std::shared_ptr<tessaro::HumanInput> seat;
    ASSERT_TRUE(h.run_until([&] {
        seat = h.driver.live.human_input();
        return seat && seat->awaiting_bottom() && burial_line(h) == "WAIT ASSIGN";
    }));
    for (const int selected : {0, 3}) {
        while (seat->selected_count() < std::size_t(selected))
            ASSERT_TRUE(seat->toggle_selected(seat->selected_count(), seat->hand_snapshot()));
        h.table->root->confirm_assign();
        const auto until = game_clock::now() + game_clock::Seconds(1);
        ASSERT_TRUE(h.run_until([&] { return game_clock::now() >= until; }));
        EXPECT_EQ(burial_line(h), "ASSIGN 8") << selected << " selected, 1 s later";
    }
    ASSERT_TRUE(seat->toggle_selected(3, seat->hand_snapshot()));
    ASSERT_TRUE(h.run_until([&] { return burial_line(h) != "ASSIGN 8"; }));
    EXPECT_EQ(burial_line(h).find("You've selected 4 cards"), 0u) << burial_line(h);
}

// A switch to Chinese after the call, before the rest of the deal: the
// round's later messages, its own and those of the language texts, are Chinese.
TEST(RoundBurialMessage, AMidRoundLanguageSwitchIsSpokenAtOnce) {
    RoundHarness h(true, 50);
    static std::atomic<bool> chinese{false};
    chinese = false;
    tessaro::TableEnvironment env = round_environment(h.driver.live);
    auto english = test_texts();
    auto chinese_texts = std::make_shared<tessaro::Texts>(*english);
    chinese_texts->assign_message = "请选8张";
    env.is_chinese = [] { return chinese.load(); };
    env.texts = [english, chinese_texts]() -> std::shared_ptr<const tessaro::Texts> {
        if (chinese) return chinese_texts;
        return english;
    };
    h.tables.init(env);
    start_to_burial(h);
    GuiClockProbe lines([&h] { return burial_line(h); }, 0.05);
    std::shared_ptr<tessaro::HumanInput> seat;
    ASSERT_TRUE(h.run_until([&] {
        seat = h.driver.live.human_input();
        return seat && h.driver.live.with([](const LiveRound& r) { return r.is_called; });
    }));
    ASSERT_LT(seat->hand_snapshot().size(), 25u);
    chinese = true;
    ASSERT_TRUE(h.run_until([&] { return seat->awaiting_bottom() && burial_line(h) == "WAIT ASSIGN"; }));
    ASSERT_TRUE(seat->toggle_selected(0, seat->hand_snapshot()));
    ASSERT_TRUE(h.run_until([&] { return burial_line(h).find("你选了 1 张牌") == 0; }));
    h.table->root->confirm_assign();
    ASSERT_TRUE(h.run_until([&] { return burial_line(h) == "请选8张"; }));
    const auto& shown = lines.changes();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "剩下的牌发完了。"), shown.end());
    for (const std::string& line : shown) {
        EXPECT_EQ(line.find("The rest of the cards"), std::string::npos) << line;
        EXPECT_EQ(line.find("You've selected"), std::string::npos) << line;
    }
    h.tables.init(round_environment(h.driver.live));
}

// --- soak --------------------------------------------------------------------------

TEST(RoundDriverSoak, ManyRandomRoundsKeepTheirCardsAndTeams) {
    const char* env = std::getenv("TESSARO_ROUND_SOAK");
    const int rounds = env ? std::atoi(env) : 1000;
    RoundHarness h(false, 20000);
    std::map<RoundEnd, int> ends;
    for (int i = 0; i < rounds; ++i) {
        rules_engine::seed_random(std::uint64_t(1000 + i));
        h.script.call_after = (i % 3 == 0) ? std::nullopt : std::optional<int>(1 + i % 20);
        h.script.anti_call = i % 2 == 0;
        h.script.skip = i % 5 == 1;
        h.script.through_buttons = i % 4 >= 2;
        h.start();
        // Real time only ends a round that hangs: a loaded machine takes what it takes.
        const auto o = h.finish(60);
        ASSERT_TRUE(o) << "round " << i << " did not end within 60 s of real time";
        ASSERT_NE(o->end, RoundEnd::Stopped) << "round " << i;
        ++ends[o->end];
        expect_sound(*o);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << i << " (seed " << 1000 + i << ")";
            break;
        }
    }
    std::printf("rounds: %d, first trick %d, early end %d, no call %d\n", rounds, ends[RoundEnd::FirstTrick],
                ends[RoundEnd::EarlyEnd], ends[RoundEnd::NoCall]);
    EXPECT_EQ(h.driver.max_concurrent_workers(), 1);
    EXPECT_EQ(h.driver.callback_counts().out_of_round.load(), 0u);
}

}  // namespace
}  // namespace round_test
