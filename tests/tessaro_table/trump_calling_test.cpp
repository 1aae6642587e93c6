/*
 * Checks how a press on a suit button becomes a trump call or an anti-call, both in a
 * single-player round, where it changes the shared LiveRound, and at an online table, where it
 * goes out as a command. The tests build a CallTable, bring the round into a phase with helpers
 * such as set_called, deal_bottom and prompt, then press and read the round back. A call needs a
 * running deal with no call made yet; an anti-call needs a standing call, eight bottom cards and
 * an open prompt offering that suit to the human's seat. Two tests race the press against a second
 * thread.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "tessaro/round/live_round.h"
#include "game_clock/game_clock.h"
#include "tessaro/round/round_state.h"
#include "tessaro/session/session.h"
#include "tessaro/round/worker_context.h"
#include "tessaro/table/table_commands.h"
#include "tessaro/scene/card_pictures.h"
#include "widget_kit/gui_dispatcher.h"
#include "table_fixture.h"

using namespace table_test;
using tessaro::GameScreen;
using tessaro::LiveRound;

namespace {

// A name's position is the suit_ind a button passes, so 2 gives Clubs, and 4 and 5 are the jokers.
// The messages expected below contain these names, the Chinese ones too, so a change here has to
// be made there as well.
std::shared_ptr<const tessaro::Texts> suit_texts() {
    auto t = std::make_shared<tessaro::Texts>();
    t->suit_names = {"Spades", "Hearts", "Clubs", "Diamonds", "Black Joker", "Red Joker"};
    return t;
}

// A test table whose sounds and language the test sees, in a live round
// whose deal takes calls.
struct CallTable {
    // adjust runs before the language, texts and sound are set, so it can add to the environment
    // but cannot replace those three. The seat is stored as human_input after init, because
    // presses are judged against the seat the live round holds.
    explicit CallTable(bool chinese = false, const std::function<void(tessaro::TableEnvironment&)>& adjust = {}) {
        table.live.with([](tessaro::LiveRound& r) { r.reset(); });
        auto env = test_environment(table.live);
        if (adjust) adjust(env);
        env.chinese = chinese;
        env.texts = [] { return suit_texts(); };
        // The callback captures this, which is why the destructor installs another environment
        // before the members go. The lock keeps the list whole if a sound is played from another
        // thread.
        env.play_sound = [this](std::string_view name) {
            std::lock_guard lock(mutex);
            sounds.emplace_back(name);
        };
        table.context.init(std::move(env));
        table.live.with([&](LiveRound& f) { f.human_input = table.seat; });
        // Enabled buttons and the text "before" are the baseline: a press that counts disables the
        // buttons and replaces the text, while a refused one leaves both as they are.
        for (auto& b : table.root->calling_buttons) b->setEnabled(true);
        table.root->message_label->setText("before");
    }
    ~CallTable() {
        // The environment goes first, since its sound callback points into this object. The live
        // round is then reset so that nothing of this table's round stays behind in it.
        table.context.init(test_environment());
        table.live.with([](tessaro::LiveRound& r) { r.reset(); });
    }
    // The deal is over and the human's anti-call prompt offers `offered`.
    void prompt(std::vector<Suit> offered) {
        // With the deal closed first, a press can no longer count as a call and is judged as an
        // anti-call against the prompt.
        live.close_deal();
        live.open_prompt(table.seat, std::move(offered));
    }
    bool any_button_enabled() const {
        for (const auto& b : table.root->calling_buttons)
            if (b->isEnabled()) return true;
        return false;
    }
    QString message() const { return table.root->message_label->text(); }

    TestTable table;
    // Built from table.live, so it must be declared after table: members are constructed in this
    // order and destroyed in reverse.
    ScopedLiveRound live{table.live};
    std::mutex mutex;
    std::vector<std::string> sounds;
};

// Returns a copy, so the fields belong to one moment and later presses do not alter a result
// already held.
LiveRound fields(const CallTable& t) { return t.table.live.snapshot(); }

// A call made through a press or claim_call fills called_suit along with trump_suit. set_called
// leaves it alone, so after an arranged call a value here can only come from a press.
std::optional<Suit> called_suit(const CallTable& t) {
    return t.table.live.with([](const tessaro::LiveRound& r) { return r.called_suit; });
}

// Stays empty until an anti-call counts and then equals the new trump_suit, which tells a trump
// changed by an anti-call from one set by the first call.
std::optional<Suit> anti_called_trump(const CallTable& t) {
    return t.table.live.with([](const tessaro::LiveRound& r) { return r.anti_called_trump; });
}

// The number of cards is what matters, not which they are, so the bottom is n copies of one card.
// Eight make it complete; seven are one short and keep anti-calls refused.
void deal_bottom(CallTable& t, int n) {
    t.table.live.with([n](LiveRound& f) {
        f.bottom_cards = std::vector<Card>(std::size_t(n), card("2S"));
    });
}

// Writes the state of a call already made without going through a press, so there is no sound, no
// message and no disabled button. The three fields change inside one with call, so the flag is not
// set apart from its values.
void set_called(CallTable& t, int host, Suit suit) {
    t.table.live.with([&](LiveRound& f) {
        f.is_called = true;
        f.host_player = host;
        f.trump_suit = suit;
    });
}

}  // namespace

// The manual clock lets both delayed effects be checked just before and at their time: the icon at
// 0.199 s and 0.2 s, the card at 0.499 s and 0.5 s after the press.
TEST(TrumpCalling, TheHumansCallIsPublishedShownAndScheduled) {
    struct Case {
        int suit_ind;
        bool chinese;
        Suit suit;
        std::string message;
    };
    const std::vector<Case> cases{
        {2, false, Suit::Club, "You called the suit Clubs and is the host of this round."},
        {0, true, Suit::Spade, "你 亮了 Spades，是本轮的庄家。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Declared before the table, so it is in force while the table is built and still there
        // when the table is torn down.
        game_clock::ScopedManual manual;
        CallTable t(c.chinese);
        LogCapture log;
        // A marker: as long as the source reads "old", the delayed icon has not been set.
        t.table.root->called_img->set_source("old");
        t.table.root->calling_trump(t.table.root->calling_buttons[std::size_t(c.suit_ind)], c.suit_ind);

        const LiveRound f = fields(t);
        EXPECT_TRUE(f.is_called);
        EXPECT_EQ(f.host_player, 0);
        EXPECT_EQ(f.trump_suit, c.suit);
        EXPECT_EQ(called_suit(t), c.suit);
        EXPECT_DOUBLE_EQ(f.deal_wait_time, 0.1);
        EXPECT_EQ(t.message().toStdString(), c.message);
        EXPECT_EQ(t.table.root->player_host_label[0]->text(), "Host");
        EXPECT_EQ(t.sounds, std::vector<std::string>{"call"});
        EXPECT_FALSE(t.any_button_enabled());
        // Message and level must stand in the same log line, so an info line about something else
        // does not satisfy the check.
        bool logged = false;
        for (const auto& l : log.lines()) logged |= l.find(c.message) != std::string::npos && l.find("info") != std::string::npos;
        if (!c.chinese) {
            EXPECT_TRUE(logged);  // the log's own text form of Han text is the logger's
        }

        // The icon 0.2 s later, then the call face down at the human's seat 0.5 s after the call.
        widget_kit::advance_clock(0.199);
        EXPECT_EQ(t.table.root->called_img->source(), "old");
        EXPECT_TRUE(t.table.root->trick_layer(0)->items().isEmpty());
        widget_kit::advance_clock(0.001);
        const std::string icon = c.suit == Suit::Club ? "cards/club.png" : "cards/spade.png";
        EXPECT_TRUE(t.table.root->called_img->source().endsWith(QString::fromStdString(icon)));
        // 0.2 s plus 0.299 s makes 0.499 s, one millisecond before the card is due.
        widget_kit::advance_clock(0.299);
        EXPECT_TRUE(t.table.root->trick_layer(0)->items().isEmpty());
        widget_kit::advance_clock(0.001);
        pump();
        ASSERT_FALSE(t.table.root->trick_layer(0)->items().isEmpty());
        const auto items = t.table.root->trick_layer(0)->items();
        ASSERT_EQ(items.size(), 1);
        const QString back = QString::fromStdString(test_environment().card_back);
        EXPECT_EQ(items[0]->face().file(), back);
    }
}

// The presses of a case run one after another on the same table with no reset between them, so a
// single one that counted would show in the checks at the end. Most cases meet all conditions but
// one, so that the refusal can be traced to it.
TEST(TrumpCalling, PressesOutsideTheirPhaseChangeNothing) {
    const std::vector<Suit> all{Suit::Spade, Suit::Heart, Suit::Club, Suit::Diamond, Suit::BJ, Suit::RJ};
    // A separate HumanInput that is not stored as the round's human_input. A prompt opened for it
    // therefore belongs to another seat object than the table's own.
    const auto other_seat = std::make_shared<tessaro::HumanInput>(0);
    struct Case {
        const char* name;
        std::function<void(CallTable&)> arrange;
        std::vector<int> presses;
        std::optional<Suit> trump;  // the trump the presses leave
    };
    const std::vector<Case> cases{
        {"jokers cannot call", [](CallTable&) {}, {4, 5}, std::nullopt},
        {"no deal takes calls", [](CallTable& t) { t.live.close_deal(); }, {0, 1, 2, 3}, std::nullopt},
        {"the round of the deal has ended", [](CallTable& t) { t.table.live.gate().set_live(0); }, {0, 1, 2, 3},
         std::nullopt},
        {"called, the deal still running", [](CallTable& t) {
             // The deal stays open here, but a call already stands, so a plain suit can neither
             // replace it nor count as an anti-call yet.
             set_called(t, 2, Suit::Heart);
             deal_bottom(t, 7);
         }, {0, 1, 2, 3, 4, 5}, Suit::Heart},
        {"called, prompt open but the bottom not complete", [&](CallTable& t) {
             set_called(t, 2, Suit::Heart);
             // One card short. The prompt offers all six suits, so the size of the bottom is what
             // refuses the presses.
             deal_bottom(t, 7);
             t.prompt(all);
         }, {0, 1, 2, 3, 4, 5}, Suit::Heart},
        {"called, bottom complete, no prompt open", [](CallTable& t) {
             set_called(t, 2, Suit::Heart);
             deal_bottom(t, 8);
             t.live.close_deal();
         }, {0, 1, 2, 3, 4, 5}, Suit::Heart},
        {"called, prompt closed", [&](CallTable& t) {
             set_called(t, 2, Suit::Heart);
             deal_bottom(t, 8);
             // All six suits were offered and the bottom is complete, so this shows that an offer
             // ends with its prompt.
             t.prompt(all);
             (void)t.live.close_prompt();
         }, {0, 1, 2, 3, 4, 5}, Suit::Heart},
        {"called, a name the prompt does not offer", [](CallTable& t) {
             set_called(t, 2, Suit::Heart);
             deal_bottom(t, 8);
             // Spade, index 0, is left out of the presses because it is the one suit that would
             // count.
             t.prompt({Suit::Spade});
         }, {1, 2, 3, 4, 5}, Suit::Heart},
        {"called, the prompt is another seat's", [&](CallTable& t) {
             set_called(t, 2, Suit::Heart);
             deal_bottom(t, 8);
             t.live.close_deal();
             // The offered suit is the one pressed, so what refuses it is the seat the prompt was
             // opened for.
             t.live.open_prompt(other_seat, {Suit::Spade});
         }, {0}, Suit::Heart},
        {"called, the prompt's round has ended", [](CallTable& t) {
             set_called(t, 2, Suit::Heart);
             deal_bottom(t, 8);
             t.prompt({Suit::Spade});
             // The prompt is still open and offers the suit, but it was opened under the earlier
             // round number. Moving the gate on makes it stale.
             t.table.live.gate().set_live(t.table.live.gate().next_round_number());
         }, {0}, Suit::Heart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallTable t;
        c.arrange(t);
        // Compared with its own earlier value because the uncalled cases arrange no host and the
        // others put seat 2 there.
        const auto host_before = fields(t).host_player;
        for (int i : c.presses) t.table.root->calling_trump(nullptr, i);
        const LiveRound f = fields(t);
        EXPECT_EQ(f.trump_suit, c.trump);
        // The expected trump doubles as the expected flag: no trump means that no call was made.
        EXPECT_EQ(f.is_called, c.trump.has_value());
        EXPECT_EQ(f.host_player, host_before);
        EXPECT_FALSE(called_suit(t).has_value());
        EXPECT_FALSE(t.table.seat->anti_called());
        EXPECT_FALSE(anti_called_trump(t).has_value());
        EXPECT_TRUE(t.any_button_enabled());
        EXPECT_EQ(t.message(), "before");
        EXPECT_TRUE(t.sounds.empty());
    }
}

// A joker is shown by a pair of itself and a plain suit by a pair of its sevens: index 4 puts two
// black jokers on the layer, index 3 two 7D.
TEST(TrumpCalling, AntiCallPublishesTheTrumpAndShowsThePair) {
    struct Case {
        int suit_ind;
        Suit suit;
        Card shown;
        std::string icon;
        std::string message;
    };
    const std::vector<Case> cases{
        {4, Suit::BJ, rules_engine::BLACK_JOKER, "cards/BJ2.png", "You anti_called trump suit: Black Joker"},
        {3, Suit::Diamond, card("7D"), "cards/diamond.png", "You anti_called trump suit: Diamonds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CallTable t;
        set_called(t, 2, Suit::Heart);
        deal_bottom(t, 8);
        // Spade is offered too, so that the second press further down is refused because the
        // prompt is used up and not because the suit is missing from the offer.
        t.prompt({Suit::Spade, c.suit});
        t.table.root->calling_trump(nullptr, c.suit_ind);
        EXPECT_EQ(fields(t).trump_suit, c.suit);
        EXPECT_EQ(anti_called_trump(t), c.suit);
        EXPECT_TRUE(t.table.seat->anti_called());
        EXPECT_EQ(fields(t).host_player, 2);  // the pass moves the bottom, not the button
        EXPECT_EQ(t.message().toStdString(), c.message);
        EXPECT_TRUE(t.table.root->trump_img->source().endsWith(QString::fromStdString(c.icon)));
        EXPECT_EQ(t.sounds, std::vector<std::string>{"anti_call"});
        EXPECT_FALSE(t.any_button_enabled());
        pump();
        const auto items = t.table.root->trick_layer(0)->items();
        ASSERT_EQ(items.size(), 2);
        for (auto* item : items) EXPECT_EQ(item->card, c.shown);

        // One press per prompt: a second one (the spade offered too) changes nothing.
        t.table.root->message_label->setText("before");
        t.table.root->calling_trump(nullptr, 0);
        EXPECT_EQ(fields(t).trump_suit, c.suit);
        EXPECT_EQ(t.message(), "before");
        EXPECT_EQ(t.live.close_prompt(), c.suit) << "the prompt's end sees the press it took";
    }
    // The sentence follows the language flag while the suit name comes from suit_texts, so the
    // expected message mixes Chinese with an English name.
    CallTable chinese(true);
    set_called(chinese, 1, Suit::Spade);
    deal_bottom(chinese, 8);
    chinese.prompt({Suit::RJ});
    chinese.table.root->calling_trump(nullptr, 5);
    EXPECT_EQ(chinese.message().toStdString(), "你 反主了 Red Joker。");
}

// The human calls clubs from seat 0 while a worker calls hearts for seat 3. Either may win, but
// host, trump and called suit must come from the same winner: 3 with hearts or 0 with clubs, not a
// mix such as 3 with clubs.
TEST(TrumpCalling, OnlyOneCallWinsAndItsValuesGoWithTheFlag) {
    CallTable t;
    for (int round = 0; round < 200; ++round) {
        // The previous round's call has to go, or both sides would be refused from the second
        // round on.
        t.table.live.with([](LiveRound& f) {
            f.is_called = false;
            f.host_player.reset();
            f.trump_suit.reset();
        });
        t.table.live.with([](LiveRound& r) { r.reset(); });
        std::atomic<bool> go{false};
        // The worker only notes what it saw. The assertion runs on the test's thread, where ASSERT
        // can end the test; inside the lambda it would merely leave the lambda.
        std::atomic<bool> seen_inconsistent{false};
        std::atomic<bool> worker_won{false};
        // The round worker: a computer seat calls ♥ while the deal goes on and
        // reads the call's values once it sees the flag.
        std::jthread worker([&] {
            while (!go) std::this_thread::yield();
            // Tells whether this call was the one taken, which decides the values expected after
            // the join.
            worker_won = tessaro::claim_call(t.table.live, 3, Suit::Heart);
            // Won or lost, some call stands by now, so the flag, the host and a matching suit must
            // all be visible at the first look.
            const auto f = fields(t);
            if (!f.is_called || !f.host_player || called_suit(t) != f.trump_suit)
                seen_inconsistent = true;
        });
        // Released after the thread has been created, so that the two calls come close together
        // instead of the press being long done when the worker starts.
        go = true;
        t.table.root->calling_trump(t.table.root->calling_buttons[2], 2);
        worker.join();
        const LiveRound f = fields(t);
        ASSERT_FALSE(seen_inconsistent);
        if (worker_won) {
            EXPECT_EQ(f.host_player, 3);
            EXPECT_EQ(f.trump_suit, Suit::Heart);
            EXPECT_EQ(called_suit(t), Suit::Heart);
            EXPECT_NE(t.message().toStdString(), "You called the suit Clubs and is the host of this round.");
        } else {
            EXPECT_EQ(f.host_player, 0);
            EXPECT_EQ(f.trump_suit, Suit::Club);
            EXPECT_EQ(called_suit(t), Suit::Club);
        }
        // Without this, the text of a round the human won would still stand in a later one the
        // worker wins, and the message check above would fail.
        t.table.root->message_label->setText("before");
        if (round % 50 == 0) pump();
    }
    pump();
}

// A press either counts, and then the trump, the seat's flag, anti_called_trump and the result of
// close_prompt all show it, or it is refused and none of them does. A press that changed the trump
// without being reported by close_prompt would be the error looked for.
TEST(TrumpCalling, TheEndOfTheAntiCallPromptAndALatePressAreExclusive) {
    CallTable t;
    set_called(t, 2, Suit::Heart);
    deal_bottom(t, 8);
    t.live.close_deal();
    int pressed = 0, refused = 0;
    for (int i = 0; i < 1000; ++i) {
        // Trump and anti_called_trump go back to their start, so that red joker can only come from
        // this pass's own press. The seat's flag is not cleared here; the checks below count on
        // open_prompt to start it anew.
        t.table.live.with([](LiveRound& f) { f.trump_suit = Suit::Heart; });
        t.table.live.with([](tessaro::LiveRound& r) { r.anti_called_trump.reset(); });
        t.live.open_prompt(t.table.seat, {Suit::RJ});
        std::atomic<bool> counted{false};
        // The pass ends the human's prompt while the press comes in.
        // Both sides spin a varying while, so the press lands before, at and
        // after the end of the prompt.
        std::jthread pass([&, spin = i % 16] {
            // Spun, not yielded: a yield on a busy core lasts another's time slice.
            for (int k = 0; k < spin * 500; ++k) std::atomic_signal_fence(std::memory_order_seq_cst);
            // Holds a suit exactly when the press was taken before the prompt closed, so it is the
            // side of the race that the round's fields are compared with.
            counted = t.live.close_prompt().has_value();
        });
        // Both waits step through 0 to 15 times 500 turns in a different order. For i = 1 the end
        // waits 500 turns and the press 3500, for i = 5 it is 2500 against 1500, and for i = 8
        // both wait 4000. The fence keeps the compiler from dropping the empty loop.
        for (int k = 0; k < (i * 7) % 16 * 500; ++k) std::atomic_signal_fence(std::memory_order_seq_cst);
        t.table.root->calling_trump(nullptr, 5);
        pass.join();
        const bool trump_changed = fields(t).trump_suit == Suit::RJ;
        ASSERT_EQ(counted.load(), trump_changed) << i;
        ASSERT_EQ(t.table.seat->anti_called(), trump_changed) << i;
        ASSERT_EQ(anti_called_trump(t).has_value(), trump_changed) << i;
        (trump_changed ? pressed : refused)++;
        if (i % 50 == 0) pump();
    }
    // How the 1000 are split is left open, since that depends on the timing of the two threads.
    EXPECT_EQ(pressed + refused, 1000);
    // A press after the prompt closed is refused, and so is one of a new
    // round's seat before its own prompt opens; inside it, it counts.
    EXPECT_FALSE(t.live.close_prompt());
    auto next_seat = std::make_shared<tessaro::HumanInput>(0);
    // The call and the eight bottom cards remain from above, so the new seat lacks nothing but its
    // own prompt.
    t.table.live.with([&](LiveRound& f) { f.human_input = next_seat; f.trump_suit = Suit::Heart; });
    t.table.root->calling_trump(nullptr, 0);
    EXPECT_FALSE(next_seat->anti_called());
    EXPECT_EQ(fields(t).trump_suit, Suit::Heart);
    t.live.open_prompt(next_seat, {Suit::Spade});
    t.table.root->calling_trump(nullptr, 0);
    EXPECT_TRUE(next_seat->anti_called());
    EXPECT_EQ(fields(t).trump_suit, Suit::Spade);
    EXPECT_EQ(t.live.close_prompt(), Suit::Spade);
    pump();
}

namespace {

// Stands in for the table's connection and keeps the commands as text in the order sent, with the
// suit as its number: hearts called from seat 2 becomes "call_card 1 2".
struct RecordingCommands : tessaro::TableCommands {
    void call_card(Suit suit, int seat_no) override { sent.push_back("call_card " + std::to_string(int(suit)) + " " + std::to_string(seat_no)); }
    void anti_call(Suit suit) override { sent.push_back("anti_call " + std::to_string(int(suit))); }
    std::vector<std::string> sent;
};

// The base constructor runs before ws exists, so the environment gets a function that reads ws
// when asked instead of the pointer itself. That also lets a test set ws to null later. Nothing
// may ask for it until construction is done.
struct OnlineTable : CallTable {
    OnlineTable()
        : CallTable(false, [this](tessaro::TableEnvironment& env) {
              env.table_ws = [this]() -> std::shared_ptr<tessaro::TableCommands> { return ws; };
              // Differs from the host 0 of a single-player call, so the seat in the sent command
              // shows where it was taken from.
              env.my_seat_no = [] { return std::optional<int>(2); };
          }) {}
    std::shared_ptr<RecordingCommands> ws = std::make_shared<RecordingCommands>();
};

}  // namespace

// Before a call a plain suit goes out as call_card and a joker sends nothing; after one, a suit
// goes out as anti_call if it is on offer. The press itself leaves the trump, the flag, the
// message and the buttons untouched.
TEST(TrumpCalling, OnlineButtonsOnlySendTheCommands) {
    struct Case {
        const char* name;
        bool called;
        int suit_ind;
        std::vector<Suit> offered;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases{
        {"call hearts from seat 2", false, 1, {}, {"call_card 1 2"}},
        {"joker before a call", false, 5, {}, {}},
        {"anti-call not offered", true, 5, {Suit::Spade, Suit::BJ}, {}},
        {"anti-call offered", true, 4, {Suit::Spade, Suit::BJ}, {"anti_call 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineTable t;
        if (c.called) set_called(t, 1, Suit::Club);
        // Online the offer is read from the seat's anti_suits; no prompt is opened on the live
        // round.
        t.table.seat->anti_suits = c.offered;
        const LiveRound before = fields(t);
        t.table.root->calling_trump_multi(t.table.root->calling_buttons[std::size_t(c.suit_ind)], c.suit_ind);
        EXPECT_EQ(t.ws->sent, c.sent);
        EXPECT_EQ(fields(t).trump_suit, before.trump_suit);
        EXPECT_EQ(fields(t).is_called, before.is_called);
        EXPECT_EQ(t.message(), "before");
        EXPECT_TRUE(t.any_button_enabled());
    }
    OnlineTable none;
    none.ws = nullptr;
    none.table.root->calling_trump_multi(nullptr, 1);  // no table socket: nothing to send, no crash
    OnlineTable seatless;
    // The connection is there and hearts could be called, as in the first case, so it is the
    // missing seat that stops the command.
    seatless.table.live.with([](LiveRound& f) { f.human_input.reset(); });
    seatless.table.root->calling_trump_multi(nullptr, 1);
    EXPECT_TRUE(seatless.ws->sent.empty());
}

// Clicks at 0 s, again at 0 s, at 0.49 s and at 0.51 s send one, none, none and one command. The
// refused click at 0.49 s does not start a new half second, or the one at 0.51 s would be refused
// too. The round stays uncalled throughout, so the same call can go out twice.
TEST(TrumpCalling, BoundButtonsCountReleasesWithinHalfASecondOnce) {
    OnlineTable t;
    t.table.root->bind_table_buttons(true, nullptr);
    game_clock::ScopedManual manual;
    QTest::mouseClick(t.table.root->calling_buttons[1], Qt::LeftButton);
    QTest::mouseClick(t.table.root->calling_buttons[1], Qt::LeftButton);
    EXPECT_EQ(t.ws->sent.size(), 1u);
    game_clock::advance(game_clock::Seconds(0.49));
    QTest::mouseClick(t.table.root->calling_buttons[1], Qt::LeftButton);
    EXPECT_EQ(t.ws->sent.size(), 1u);
    game_clock::advance(game_clock::Seconds(0.02));
    QTest::mouseClick(t.table.root->calling_buttons[1], Qt::LeftButton);
    EXPECT_EQ(t.ws->sent.size(), 2u);

    // The play button of the single-player binding reaches confirm_play.
    t.table.root->bind_table_buttons(false, nullptr);
    // Qt gives no click on a disabled button, so without this the check below would pass without
    // reaching the handler.
    t.table.root->play_button->setEnabled(true);
    QTest::mouseClick(t.table.root->play_button, Qt::LeftButton);
    EXPECT_FALSE(t.table.seat->ready_to_play.is_set());  // nothing selected: refused
}
