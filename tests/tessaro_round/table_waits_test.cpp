// The two blocking table operations a round worker calls: the human's turn
// and the anti-call pass, each run on a worker thread of the test.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <string_view>
#include <utility>

#include "tessaro/round/live_round.h"
#include "rules_engine/rule_based_bot.h"
#include "rules_engine/seat_player.h"
#include "round_fixture.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/round/anti_call_pass.h"
#include "tessaro/round/human_turn.h"
#include "tessaro/round/table_adapter.h"
#include "widget_kit/gui_dispatcher.h"

namespace round_test {
namespace {

using tessaro::GameScreen;
using tessaro::HumanInput;
using tessaro::LiveRound;
using tessaro::WorkerContext;


struct Pump {
    void operator()() const {
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
    }
};

// Runs `fn` on a worker thread with a context live in `live`, on the manual clock:
// each step waits until the worker sleeps on the clock (or has returned),
// pumps the GUI and `each_pump`, then moves the clock to the next due
// callback or the end of the worker's wait. Returns what `fn` returned.
// `after_advance` runs right after each move of the clock, while the worker
// it woke runs on, for tests of what happens at the same moment on both.
template <typename Fn>
auto on_worker(tessaro::RoundStore& live, Fn fn, const std::function<void()>& each_pump = {},
               const std::function<void()>& after_advance = {}) {
    game_clock::ScopedManual manual;
    const std::uint64_t round = live.gate().next_round_number();
    live.gate().set_live(round);
    using R = decltype(fn(std::declval<const WorkerContext&>()));
    std::optional<R> result;
    std::atomic<bool> done{false};
    std::jthread worker([&](std::stop_token stop) {
        WorkerContext ctx{stop, &tessaro::session().shutdown_flag, round, &live};
        result = fn(ctx);
        done = true;
    });
    const auto settled = [&] { return done || game_clock::sleepers() > 0; };
    for (;;) {
        // Real time only guards against a worker that never comes back.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!settled() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (!settled()) {
            ADD_FAILURE() << "the worker neither waits on the clock nor returns";
            worker.request_stop();
            break;
        }
        Pump{}();
        if (each_pump) each_pump();
        if (!settled()) continue;  // woken by what the pump did
        if (done) break;
        auto next = widget_kit::GuiDispatcher::instance().next_due();
        if (const auto wake = game_clock::next_wake(); wake && (!next || *wake < *next)) next = wake;
        if (next) game_clock::advance_to(*next);
        if (after_advance) after_advance();
    }
    worker.join();
    Pump{}();
    return *result;
}

struct Fixture : ::testing::Test {
    // With a table: a table on display, for the messages its label shows.
    explicit Fixture(bool with_table = false) {
        if (with_table) table = std::make_unique<table_test::TestTable>(live, tables);
        tables.init(round_environment(live));
        live.with([](LiveRound& r) { r.reset(); r.is_auto_play = false; });
        tessaro::session().shutdown_flag.clear();
        human = std::make_shared<tessaro::HumanSeat>(0, Suit::Spade, rules_engine::LEAD_RANK);
        seat = human->input;
        seat->set_hand(cards("2S 3S 4S 5H 6H 8C 9C 10D"));
        live.with([&](LiveRound& f) {
            f.human_input = seat;
            f.trump_suit = Suit::Spade;
            f.is_called = true;
        });
    }
    ~Fixture() override {
        live.gate().set_live(0);
        live.with([](LiveRound& f) { f.human_input.reset(); });
    }
    // The round's table over the test table (none: a table that draws nothing).
    std::shared_ptr<tessaro::RoundTable> round_table(const WorkerContext& ctx) const {
        tessaro::RoundButtons buttons;
        if (table) buttons.table = table->root.get();
        return tessaro::make_round_table(ctx, buttons, round_hooks());
    }
    // The round's hooks with the fixture's tables.
    tessaro::RoundHooks round_hooks() const {
        tessaro::RoundHooks hooks;
        hooks.tables = &tables;
        return hooks;
    }
    // The message line of the table on display (none: empty).
    std::string message_shown() const {
        GameScreen* root = table ? table->shown.get() : nullptr;
        return root && root->message_label ? root->message_label->text().toStdString() : std::string{};
    }
    tessaro::RoundStore live;
    tessaro::TableContext tables;
    std::unique_ptr<table_test::TestTable> table;
    std::shared_ptr<tessaro::HumanSeat> human;
    std::shared_ptr<HumanInput> seat;
};

// --- the human's turn ---------------------------------------------------------------

using HumanTurn = Fixture;

TEST_F(HumanTurn, ThinkingTimeRunsOutAfterSixHundredPollsAndAutoPlays) {
    const auto t0 = game_clock::now();
    const auto played = on_worker(live, [&](const WorkerContext& ctx) { return tessaro::human_turn(*human, {}, ctx); });
    const double took = game_clock::Seconds(game_clock::now() - t0).count();
    EXPECT_EQ(played.size(), 1u);
    EXPECT_GE(took, 59.9);
    EXPECT_TRUE(live.with([](const LiveRound& r) { return r.is_auto_play; }));
    EXPECT_EQ(seat->hand_snapshot().size(), 8u) << "the hand is left to the caller";
}

TEST_F(HumanTurn, AnAcceptedPlayIsTheCopyTheConfirmationStored) {
    table_test::LogCapture log;
    bool pressed = false;
    const auto played = on_worker(live,
        [&](const WorkerContext& ctx) { return tessaro::human_turn(*human, {}, ctx); },
        [&] {
            if (!pressed && seat->awaiting_play()) {
                seat->accept_play(cards("5H"));
                seat->ready_to_play.set();
                pressed = true;
            }
        });
    EXPECT_EQ(played, cards("5H"));
    EXPECT_FALSE(seat->awaiting_play());
    // One line a turn, which the whole-program test waits on.
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("Human player 0's turn to play.") != std::string::npos;
              }),
              1);
}

TEST_F(HumanTurn, AFailedFlushReturnsTheForcedCards) {
    bool pressed = false;
    const auto played = on_worker(live,
        [&](const WorkerContext& ctx) { return tessaro::human_turn(*human, {}, ctx); },
        [&] {
            if (!pressed && seat->awaiting_play()) {
                seat->accept_play(cards("2S 3S"), cards("2S"));
                seat->ready_to_play.set();
                pressed = true;
            }
        });
    EXPECT_EQ(played, cards("2S"));
    EXPECT_FALSE(seat->failed_flush().has_value());
    EXPECT_FALSE(seat->play_pending());
}

TEST_F(HumanTurn, StopsAtOnceOnTheStopFlagOrTheWorkersToken) {
    tessaro::session().shutdown_flag.set();
    EXPECT_TRUE(
        on_worker(live, [&](const WorkerContext& ctx) { return tessaro::human_turn(*human, {}, ctx); }).empty());
    tessaro::session().shutdown_flag.clear();

    // A stop request mid-turn: the turn returns at once. The clock stands
    // still, so only the stop can end the worker's wait.
    game_clock::ScopedManual manual;
    const std::uint64_t kRound = live.gate().next_round_number();
    live.gate().set_live(kRound);
    std::vector<Card> played{Card{}};
    std::jthread worker([&](std::stop_token stop) {
        played = tessaro::human_turn(*human, {}, WorkerContext{stop, &tessaro::session().shutdown_flag, kRound, &live});
    });
    while (!seat->awaiting_play() || game_clock::sleepers() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    worker.request_stop();
    worker.join();
    EXPECT_TRUE(played.empty());
}

TEST_F(HumanTurn, AutoPlayLetsTheStandInPlay) {
    live.with([](LiveRound& r) { r.is_auto_play = true; });
    const auto t0 = game_clock::now();
    const auto played = on_worker(live, [&](const WorkerContext& ctx) { return tessaro::human_turn(*human, {}, ctx); });
    EXPECT_EQ(played.size(), 1u);
    EXPECT_LT(game_clock::Seconds(game_clock::now() - t0).count(), 30.0) << "long before the time-out";
}

// Two history requests while the human thinks: each is served by one
// replay of the chosen last tricks and the trick so far, the prompt comes
// back after it, and the play made afterwards is the turn's.
struct HumanTurnOnTable : Fixture {
    HumanTurnOnTable() : Fixture(true) {}
};

TEST_F(HumanTurnOnTable, HistoryRequestsAreServedOnceEachAndTheTurnGoesOn) {
    const std::vector<rules_engine::Trick> history{
        {{1, cards("2H")}, {2, cards("3H")}, {3, cards("4H")}, {0, cards("5H")}},
        {{1, cards("6C")}, {2, cards("8C")}, {3, cards("9C")}, {0, cards("8C")}},
        {{2, cards("JD")}, {3, cards("QD")}, {0, cards("10D")}, {1, cards("KD")}},
    };
    live.with([&](LiveRound& r) { r.trick_history = history; });
    const rules_engine::Trick so_far{{2, cards("AS")}, {3, cards("KS")}};

    struct Replay {
        std::vector<rules_engine::Trick> tricks;
        rules_engine::Trick in_progress;
        std::size_t selected;
    };
    std::mutex mutex;
    std::vector<Replay> replays;
    const std::vector<int> chosen{2, 5};
    std::atomic<std::size_t> asked{0};
    tessaro::HumanTurnServices services;
    services.num_tricks_chosen = [&] { return chosen[std::min(asked++, chosen.size() - 1)]; };
    services.replay = [&](const std::vector<rules_engine::Trick>& tricks, const rules_engine::Trick& in_progress) {
        std::lock_guard lock(mutex);
        replays.push_back({tricks, in_progress, seat->selected_count()});
        widget_kit::post([this] { table->root->message_label->setText("REPLAYING"); });
    };

    const auto shown = seat->hand_snapshot();
    int requests = 0;
    bool played = false;
    std::vector<game_clock::TimePoint> requested_at;
    GuiClockProbe messages([this] { return message_shown(); }, 0.05);
    const auto t = on_worker(live,
        [&](const WorkerContext& ctx) {
            const auto on_table = round_table(ctx);
            tessaro::HumanTurnServices with_table = services;
            with_table.table = on_table.get();
            auto cards_played = tessaro::human_turn(*human, so_far, ctx, with_table);
            return std::pair{cards_played, game_clock::now()};
        },
        [&] {
            if (!seat->awaiting_play() || seat->ready_to_show_trick_history.is_set() || played) return;
            if (requests < 2) {
                (void)seat->toggle_selected(0, shown);
                requested_at.push_back(game_clock::now());
                seat->ready_to_show_trick_history.set();
                ++requests;
            } else {
                seat->accept_play(cards("5H"));
                seat->ready_to_play.set();
                played = true;
            }
        });
    const auto& [cards_played, returned_at] = t;
    EXPECT_EQ(cards_played, cards("5H"));
    EXPECT_FALSE(seat->ready_to_show_trick_history.is_set());
    EXPECT_FALSE(live.with([](const LiveRound& r) { return r.is_auto_play; }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(replays.size(), 2u) << "one replay per request";
    EXPECT_EQ(replays[0].tricks, std::vector<rules_engine::Trick>(history.begin() + 1, history.end()));
    EXPECT_EQ(replays[1].tricks, history) << "no more than the round has";
    for (const Replay& r : replays) {
        EXPECT_EQ(r.in_progress, so_far);
        EXPECT_EQ(r.selected, 0u) << "the selection is cleared before the replay";
    }
    // A request stays up through the 2 s after its replay; a play made in
    // the 3 s after that is taken when they are over.
    ASSERT_EQ(requested_at.size(), 2u);
    EXPECT_GE(game_clock::Seconds(requested_at[1] - requested_at[0]).count(), 2.0);
    EXPECT_GE(game_clock::Seconds(returned_at - requested_at[1]).count(), 5.0);
    EXPECT_EQ(messages.changes(), (std::vector<std::string>{"", "YOUR TURN", "REPLAYING", "YOUR TURN", "REPLAYING",
                                                            "YOUR TURN"}));
}

// Play is lit while the turn waits for the human's own play, and only then:
// out before the turn and after it, and never while auto-play plays it.
TEST_F(HumanTurnOnTable, PlayIsLitOnlyWhileTheTurnWaitsForTheHuman) {
    for (const bool auto_play : {false, true}) {
        SCOPED_TRACE(auto_play ? "auto-play" : "the human plays");
        live.with([auto_play](LiveRound& r) { r.is_auto_play = auto_play; });
        QAbstractButton* play = table->root->play_button;
        play->setEnabled(false);
        bool lit_while_waiting = false, lit_after = false, pressed = false;
        const rules_engine::Trick so_far{{3, cards("AS")}};
        const auto played = on_worker(live,
            [&](const WorkerContext& ctx) {
                const auto on_table = round_table(ctx);
                tessaro::HumanTurnServices with_table;
                with_table.table = on_table.get();
                return tessaro::human_turn(*human, so_far, ctx, with_table);
            },
            [&] {
                if (!seat->awaiting_play()) {
                    lit_after = lit_after || (pressed && play->isEnabled());
                    return;
                }
                lit_while_waiting = lit_while_waiting || play->isEnabled();
                if (!auto_play && play->isEnabled() && !pressed) {
                    seat->accept_play(cards("2S"));
                    seat->ready_to_play.set();
                    pressed = true;
                }
            });
        EXPECT_EQ(played.size(), 1u);
        EXPECT_EQ(lit_while_waiting, !auto_play);
        EXPECT_FALSE(lit_after);
        EXPECT_FALSE(play->isEnabled()) << "out once the turn is over";
    }
}

// --- the anti-call pass ---------------------------------------------------------------

struct AntiPass : Fixture {
    explicit AntiPass(bool with_table = false) : Fixture(with_table) {
        live.with([](LiveRound& f) {
            f.trump_suit = Suit::Heart;
            f.host_player = 1;
            f.bottom_cards = cards("2D 3D 4D 5D 6D 8D 9D 10D");
        });
        live.with([](LiveRound& r) { r.called_suit = Suit::Heart; });
        for (int i = 1; i < 4; ++i) bots_owned[std::size_t(i)] = std::make_shared<rules_engine::RuleBasedBot>(i, Suit::Heart, rules_engine::LEAD_RANK);
        bots_owned[0] = human;
        for (std::size_t i = 0; i < 4; ++i) bots[i] = bots_owned[i].get();
    }
    void able(std::map<int, std::vector<Suit>> list) {
        live.with([&](LiveRound& r) { r.anti_player_able_list = std::move(list); });
    }
    std::optional<std::vector<Card>> pass(int round = 1, const std::function<void()>& each = {},
                                          const std::function<void()>& after_advance = {}) {
        return on_worker(live, [&](const WorkerContext& ctx) {
            return tessaro::anti_calling(std::span<rules_engine::SeatPlayer* const>(bots), human.get(), 1, round, ctx,
                                         *round_table(ctx));
        }, each, after_advance);
    }
    std::array<std::shared_ptr<rules_engine::SeatPlayer>, 4> bots_owned{};
    std::array<rules_engine::SeatPlayer*, 4> bots{};
};

// A 25-card hand: the given cards, then spades and hearts without 7s (plain
// cards under a diamond, club or joker trial).
std::vector<Card> padded(const std::string& text) {
    std::vector<Card> hand = cards(text);
    const auto fill = cards("2S 3S 4S 5S 6S 8S 9S 10S JS QS KS AS 2H 3H 4H 5H 6H 8H 9H 10H JH QH KH AH "
                            "2S 3S 4S 5S 6S 8S 9S 10S JS QS KS AS");
    for (std::size_t i = 0; hand.size() < 25; ++i) hand.push_back(fill[i]);
    return hand;
}

struct ComputerCase {
    const char* name;
    std::string hand;
    std::vector<Suit> names;
    int current_value;
    std::optional<Suit> anti_called;
};

const ComputerCase kComputerCases[] = {
    {"joker pair with four trumps", "BJ BJ 7S 7C 2H 3H", {Suit::BJ}, 0, Suit::BJ},
    {"joker pair with three trumps", "BJ BJ 7S 2H 3H 4H", {Suit::BJ}, 0, std::nullopt},
    {"lowest pair tried first", "7D 7D 2D 3D 4D 5D 6D 7S 7S", {Suit::Spade, Suit::Diamond}, 0, Suit::Diamond},
    {"pair not above the current call", "7D 7D 2D 3D 4D 5D 6D 8D", {Suit::Diamond}, 2, std::nullopt},
    {"six trumps are not enough", "7C 7C 2C 3C 4C 5C", {Suit::Club}, 0, std::nullopt},
};

class ComputerAntiCall : public AntiPass, public ::testing::WithParamInterface<ComputerCase> {};

TEST_P(ComputerAntiCall, FollowsTheThresholds) {
    const ComputerCase& c = GetParam();
    bots[2]->hand = padded(c.hand);
    const std::size_t before = bots[2]->hand.size();
    able({{2, c.names}});
    live.with([&](LiveRound& r) { r.anti_called_trump_value = c.current_value; });
    const auto result = pass();
    ASSERT_TRUE(result);
    const auto r = live.with([](const LiveRound& s) { return s; });
    if (c.anti_called) {
        EXPECT_TRUE(r.is_anti_called);
        EXPECT_EQ(r.anti_called_trump, c.anti_called);
        EXPECT_EQ(r.last_anti_called_player, 2);
        EXPECT_EQ(live.snapshot().trump_suit, c.anti_called);
        EXPECT_EQ(result->size(), 8u);
        EXPECT_EQ(bots[2]->hand.size(), before) << "took the bottom and buried 8";
    } else {
        EXPECT_FALSE(r.is_anti_called);
        EXPECT_EQ(*result, cards("2D 3D 4D 5D 6D 8D 9D 10D"));
        EXPECT_FALSE(r.anti_player_able_list.contains(2)) << "a seat that does not anti-call loses its entry";
    }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, ComputerAntiCall, ::testing::ValuesIn(kComputerCases),
                         [](const ::testing::TestParamInfo<ComputerCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(AntiPass, RoundOneSkipsTheHostAndRoundTwoTheLatestAntiCaller) {
    bots[1]->hand = padded("BJ BJ 7S 7C 7D");
    bots[3]->hand = padded("RJ RJ 7S 7C 7H");
    able({{1, {Suit::BJ}}, {3, {Suit::RJ}}});
    live.with([](LiveRound& r) { r.last_anti_called_player = 3; });
    ASSERT_TRUE(pass(1));
    // Host skipped in round 1, seat 3 skipped as the latest anti-caller.
    const auto list = live.with([](const LiveRound& r) { return r.anti_player_able_list; });
    EXPECT_EQ(list.size(), 2u);
    // Round 2: the host anti-calls with the black jokers, then seat 3 higher with the red ones.
    ASSERT_TRUE(pass(2));
    const auto r = live.with([](const LiveRound& s) { return s; });
    EXPECT_EQ(r.anti_called_trump, Suit::RJ);
    EXPECT_EQ(r.last_anti_called_player, 3);
    EXPECT_EQ(live.snapshot().trump_suit, Suit::RJ);
    EXPECT_EQ(bots[1]->hand.size(), 25u);
    EXPECT_EQ(bots[3]->hand.size(), 25u);
}

TEST_F(AntiPass, TheHumanLetsThePromptRunOutAndLosesTheEntry) {
    seat->set_hand(cards("7D 7D 2S 3S"));
    able({{0, {Suit::Diamond}}});
    table_test::LogCapture log;
    const auto t0 = game_clock::now();
    ASSERT_TRUE(pass());
    EXPECT_GE(game_clock::Seconds(game_clock::now() - t0).count(), 30.0);
    EXPECT_FALSE(live.with([](const LiveRound& r) { return r.anti_player_able_list.contains(0); }));
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("Consider anti-call, opening anticall_popup in 5 seconds") != std::string::npos;
              }),
              1);
}

// The prompt counts its seconds down on the message label: to 1 when it
// runs out, and no further once a press is taken, the burial following.
struct AntiPassOnTable : AntiPass {
    AntiPassOnTable() : AntiPass(true) {}
};

std::vector<std::string> countdown(int from, int to) {
    std::vector<std::string> shown;
    for (int k = from; k >= to; --k) shown.push_back("ASK ANTI " + std::to_string(k));
    return shown;
}

TEST_F(AntiPassOnTable, ThePromptCountsItsSecondsDownToTheEnd) {
    seat->set_hand(cards("7D 7D 2S 3S"));
    able({{0, {Suit::Diamond}}});
    GuiClockProbe messages([this] { return message_shown(); }, 0.25);
    ASSERT_TRUE(pass());
    std::vector<std::string> expected{""};
    for (const auto& m : countdown(30, 1)) expected.push_back(m);
    EXPECT_EQ(messages.changes(), expected);
}

TEST_F(AntiPassOnTable, TheCountdownStopsAtATakenPress) {
    seat->set_hand(cards("7D 7D 2S 3S"));
    able({{0, {Suit::Diamond}}});
    GuiClockProbe messages([this] { return message_shown(); }, 0.05);
    bool pressed = false;
    ASSERT_TRUE(pass(1, [&] {
        // Pressed once the label shows 27 or less (a busy test thread may not see the 27 itself).
        const std::string shown = message_shown();
        if (!pressed && shown.rfind("ASK ANTI ", 0) == 0 && std::stoi(shown.substr(9)) <= 27)
            pressed = tessaro::claim_anti_call(live, Suit::Diamond);
        if (seat->awaiting_bottom() && !seat->ready_to_assign_bottom.is_set()) {
            seat->accept_bottom(cards("2D 3D 4D 5D 6D 8D 9D 10D"));
            seat->ready_to_assign_bottom.set();
        }
    }));
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(live.with([](const LiveRound& r) { return r.is_anti_called; }));
    const auto& shown = messages.changes();
    // "", then 30 down to the count the press came in, 27 or less.
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0], "");
    std::size_t i = 1;
    int last = 31;
    while (i < shown.size() && shown[i].rfind("ASK ANTI ", 0) == 0) {
        EXPECT_EQ(shown[i], "ASK ANTI " + std::to_string(last - 1)) << "one second at a time";
        last = std::stoi(shown[i].substr(9));
        ++i;
    }
    EXPECT_LE(last, 27);
    EXPECT_GT(last, 0);
    ASSERT_LT(i, shown.size());
    // The burial's prompt follows the last count, unless the burial, made at
    // once, came before a check saw it; the accepted burial empties the line.
    if (shown[i] == "WAIT ASSIGN") ++i;
    ASSERT_LT(i, shown.size());
    EXPECT_EQ(shown[i], "") << "after the burial";
    EXPECT_EQ(shown.back(), "WAIT ANTI");
    EXPECT_EQ(std::count_if(shown.begin() + std::ptrdiff_t(i), shown.end(),
                            [](const std::string& m) { return m.rfind("ASK ANTI ", 0) == 0; }),
              0)
        << "no count after the press";
}

// The burial after the human's own anti-call: a refused press stays on the
// line through the 0.1 s checks until the selection changes, as at the host's.
TEST_F(AntiPassOnTable, ABurialRefusalStaysUntilTheSelectionChanges) {
    seat->set_hand(cards("7D 7D 2S 3S"));
    able({{0, {Suit::Diamond}}});
    enum class Step { Press, Refuse, Hold, Reselect, Done } step = Step::Press;
    std::optional<game_clock::TimePoint> refused_at;
    std::vector<std::string> held;
    std::string after_reselect;
    ASSERT_TRUE(pass(1, [&] {
        const std::string shown = message_shown();
        switch (step) {
            case Step::Press:
                if (shown.rfind("ASK ANTI ", 0) == 0 && tessaro::claim_anti_call(live, Suit::Diamond))
                    step = Step::Refuse;
                break;
            case Step::Refuse:
                if (seat->awaiting_bottom() && shown == "WAIT ASSIGN") {
                    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(seat->toggle_selected(i, seat->hand_snapshot()));
                    table->root->confirm_assign();
                    step = Step::Hold;
                }
                break;
            case Step::Hold:
                if (!refused_at && shown != "ASSIGN 8") break;  // the first check after the press is still to come
                if (!refused_at) refused_at = game_clock::now();
                held.push_back(shown);
                if (game_clock::now() - *refused_at >= game_clock::Seconds(1)) {
                    ASSERT_TRUE(seat->toggle_selected(3, seat->hand_snapshot()));
                    step = Step::Reselect;
                }
                break;
            case Step::Reselect:
                if (shown != "ASSIGN 8") {
                    after_reselect = shown;
                    seat->accept_bottom(cards("2D 3D 4D 5D 6D 8D 9D 10D"));
                    seat->ready_to_assign_bottom.set();
                    step = Step::Done;
                }
                break;
            case Step::Done: break;
        }
    }));
    ASSERT_EQ(step, Step::Done);
    ASSERT_GT(held.size(), 5u) << "the refusal was looked at through several checks";
    for (const std::string& line : held) EXPECT_EQ(line, "ASSIGN 8");
    EXPECT_EQ(after_reselect.rfind("You've selected 4 cards", 0), 0u) << after_reselect;
}

// The burial after the human's own anti-call: the prompt to select while
// nothing is selected (also after a selection was dropped), the count while
// cards are, and nothing of it once the burial is accepted.
TEST_F(AntiPassOnTable, TheBurialLineAsTheSelectionGoesAndAfterTheBurial) {
    seat->set_hand(cards("7D 7D 2S 3S"));
    able({{0, {Suit::Diamond}}});
    GuiClockProbe messages([this] { return message_shown(); }, 0.05);
    enum class Step { Press, Select, Drop, Reselect, Confirm, Done } step = Step::Press;
    std::vector<std::string> after;  // the line's changes from the press of Assign on
    ASSERT_TRUE(pass(1, [&] {
        const std::string shown = message_shown();
        switch (step) {
            case Step::Press:
                if (shown.rfind("ASK ANTI ", 0) == 0 && tessaro::claim_anti_call(live, Suit::Diamond)) step = Step::Select;
                break;
            case Step::Select:
                if (seat->awaiting_bottom() && shown == "WAIT ASSIGN") {
                    ASSERT_TRUE(seat->toggle_selected(0, seat->hand_snapshot()));
                    step = Step::Drop;
                }
                break;
            case Step::Drop:
                if (shown.rfind("You've selected 1 cards", 0) == 0) {
                    seat->clear_selection();
                    step = Step::Reselect;
                }
                break;
            case Step::Reselect:
                if (shown == "WAIT ASSIGN") {
                    const auto hand = seat->hand_snapshot();
                    for (std::size_t i = 4; i < 12; ++i) ASSERT_TRUE(seat->toggle_selected(i, hand));
                    step = Step::Confirm;
                }
                break;
            case Step::Confirm:
                if (shown.rfind("You've selected 8 cards", 0) == 0) {
                    table->root->confirm_assign();
                    step = Step::Done;
                }
                break;
            case Step::Done:
                // The count may still stand until the burial's next check.
                if (shown.rfind("You've selected 8 cards", 0) == 0 && after.empty()) break;
                if (after.empty() || after.back() != shown) after.push_back(shown);
                break;
        }
    }));
    ASSERT_EQ(step, Step::Done);
    for (const std::string& line : messages.changes()) EXPECT_EQ(line.rfind("You've selected 0", 0), std::string::npos);
    EXPECT_EQ(after, (std::vector<std::string>{"", "WAIT ANTI"})) << "the count leaves the line with the accepted burial";
}

// The clock stands still, so only the stop can end the prompt's wait.
TEST_F(AntiPass, AStopEndsThePromptAtOnce) {
    game_clock::ScopedManual manual;
    seat->set_hand(cards("7D 7D 2S 3S"));
    able({{0, {Suit::Diamond}}});
    const std::uint64_t kRound = live.gate().next_round_number();
    live.gate().set_live(kRound);
    std::optional<std::vector<Card>> result{std::vector<Card>{}};
    std::jthread worker([&](std::stop_token stop) {
        const WorkerContext ctx{stop, &tessaro::session().shutdown_flag, kRound, &live};
        result = tessaro::anti_calling(std::span<rules_engine::SeatPlayer* const>(bots), human.get(), 1, 1, ctx,
                                       *tessaro::make_round_table(ctx, {}, round_hooks()));
    });
    while (!tessaro::anti_call_window(live).open || game_clock::sleepers() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    worker.request_stop();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(tessaro::claim_anti_call(live, Suit::Diamond)) << "a press after the prompt is refused";
}

// Presses around the end of the 30 s prompt, every other one through the
// suit buttons' handler and the rest straight to the claim: each either
// counts (trump changed and the bottom moved to the human) or is refused
// (nothing changed). Most presses come right after the clock ends the
// prompt's last second, a varying while later, racing the worker that closes
// the window; the rest while the worker sleeps in that second.
TEST_F(AntiPass, PressesAtThePromptsEndAreTakenWholeOrRefused) {
    const char* env_prompts = std::getenv("TESSARO_ANTI_CALL_STRESS");
    const int prompts = env_prompts ? std::atoi(env_prompts) : 1000;
    // The button's own sign that a press counted: its anti-call sound.
    std::atomic<int> button_sounds{0};
    auto env = round_environment(live);
    env.play_sound = [&](std::string_view name) {
        if (name == "anti_call") ++button_sounds;
    };
    tables.init(env);
    live.with([&](LiveRound& f) {
        f.human_input = seat;
        f.is_called = true;
        f.host_player = 1;
    });
    std::mt19937 rng(5);
    std::bernoulli_distribution at_the_close(0.75);
    tessaro::GameScreen buttons_table(tables);  // the suit buttons' table view, without widgets
    struct Tally {
        int taken = 0, refused = 0, inconsistent = 0;
    };
    std::array<Tally, 2> tally{};  // by path: the claim, the button
    const auto bottom = cards("2D 3D 4D 5D 6D 8D 9D 10D");
    for (int i = 0; i < prompts; ++i) {
        const bool through_button = i % 2 == 1;
        const auto press = [&] {
            if (!through_button) return tessaro::claim_anti_call(live, Suit::Diamond);
            const int before = button_sounds.load();
            buttons_table.calling_trump(nullptr, int(Suit::Diamond));
            return button_sounds.load() != before;
        };
        seat->set_hand(cards("7D 7D 2S 3S 4S 5S 6S 8S 9S 10S JS QS KS AS 2H 3H 4H 5H 6H 8H 9H 10H JH QH KH"));
        seat->set_anti_called(false);
        seat->set_skip_anti_call(false);
        live.with([&](LiveRound& f) {
            f.trump_suit = Suit::Heart;
            f.bottom_cards = bottom;
        });
        live.with([](LiveRound& r) {
            r.is_anti_called = false;
            r.anti_called_trump.reset();
            r.anti_called_trump_value = 0;
            r.last_anti_called_player.reset();
            r.anti_player_able_list = {{0, {Suit::Diamond}}};
        });
        const bool racing = at_the_close(rng);
        std::optional<game_clock::TimePoint> opened;
        std::optional<bool> pressed;
        const auto elapsed = [&] { return game_clock::Seconds(game_clock::now() - *opened).count(); };
        const auto result = pass(
            1,
            [&] {
                if (!opened && tessaro::anti_call_window(live).open) opened = game_clock::now();
                if (!racing && opened && !pressed && elapsed() >= 29.0) pressed = press();
                if (seat->awaiting_bottom() && !seat->ready_to_assign_bottom.is_set()) {
                    seat->accept_bottom(cards("2S 3S 4S 5S 6S 8S 9S 10S"));
                    seat->ready_to_assign_bottom.set();
                }
            },
            [&] {
                if (!racing || !opened || pressed || elapsed() < 30.0) return;
                // A varying while, so the press lands before, at and after the
                // close. Spun, not yielded: a yield on a core that other work
                // keeps busy lasts that work's time slice, and 1000 prompts of
                // them outlast any time-out.
                for (int k = 0; k < (i * 7) % 64 * 500; ++k) std::atomic_signal_fence(std::memory_order_seq_cst);
                pressed = press();
            });
        if (!pressed) pressed = press();  // after the pass: must be refused
        const LiveRound f = live.snapshot();
        const auto r = live.with([](const LiveRound& st) { return st; });
        const bool trump_changed = f.trump_suit == Suit::Diamond;
        const bool bottom_moved = result && *result == cards("2S 3S 4S 5S 6S 8S 9S 10S") &&
                                  count_of(seat->hand_snapshot(), bottom.front()) == 1;
        const bool counted = r.is_anti_called && r.anti_called_trump == Suit::Diamond;
        Tally& t = tally[through_button ? 1 : 0];
        if (*pressed && trump_changed && bottom_moved && counted && seat->hand_snapshot().size() == 25)
            ++t.taken;
        else if (!*pressed && !trump_changed && !counted && !r.anti_called_trump && result && *result == bottom)
            ++t.refused;
        else
            ++t.inconsistent;
    }
    for (std::size_t k = 0; k < 2; ++k)
        std::printf("anti-call presses at the boundary through the %s: %d taken, %d refused, %d inconsistent\n",
                    k ? "button" : "claim", tally[k].taken, tally[k].refused, tally[k].inconsistent);
    EXPECT_EQ(tally[0].inconsistent + tally[1].inconsistent, 0);
    EXPECT_EQ(tally[0].taken + tally[0].refused + tally[1].taken + tally[1].refused, prompts);
}

}  // namespace
}  // namespace round_test
