/*
 * Opens the anti-call popup over a live round store and checks, through simulated mouse clicks,
 * what each way of ending it does to the seat's skip flag and to the popup itself. The fixture
 * first puts a human seat into the round, makes the round live and opens the anti-call window,
 * since the popup is refused once one of these no longer holds. A test then opens the popup into
 * the shared slot and finds its buttons by object name. The fixture's destructor takes the popup,
 * live round, window and seat away again.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "tessaro/round/live_round.h"
#include "round_fixture.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/round_state.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

namespace round_test {
namespace {

using tessaro::GameScreen;
using tessaro::HumanInput;
using tessaro::LiveRound;

struct Prompt : ::testing::Test {
    Prompt() : speed(1) {
        table.context.init(round_environment(table.live));
        seat = std::make_shared<HumanInput>(0);
        table.live.with([&](LiveRound& f) { f.human_input = seat; });
        // The same number goes to the gate, the window and later the popup; 0 stands for no live
        // round in this fixture.
        round = table.live.gate().next_round_number();
        table.live.gate().set_live(round);
        tessaro::open_anti_call_window(table.live, seat, round, {Suit::Diamond});
        slot.popup() = nullptr;
    }
    ~Prompt() override {
        // The destructor body runs before the members are destroyed, so the popup is dismissed
        // while the table and its root widget still exist.
        if (auto& p = slot.popup()) p->dismiss();
        table.live.gate().set_live(0);
        (void)tessaro::close_anti_call_window(table.live);
        table.live.with([](LiveRound& f) { f.human_input.reset(); });
    }
    // Searches only the popup now in the slot and gives null both without a popup and without such
    // a child, so a test asserts the result before it clicks.
    QAbstractButton* button(const char* name) {
        auto& p = slot.popup();
        return p ? p->findChild<QAbstractButton*>(name) : nullptr;
    }
    // Declared before the table, so it is built first and destroyed last, and the clock speed
    // holds for the table's whole life.
    game_clock::ScopedSpeed speed;
    table_test::TestTable table;
    tessaro::AntiCallPopupSlot slot;
    std::shared_ptr<HumanInput> seat;
    std::uint64_t round = 0;
};

TEST_F(Prompt, SkipSetsTheSeatsFlagOnceAndCloses) {
    tessaro::open_anticall_popup(slot, table.live, table.root.get(), false, seat, round);
    ASSERT_TRUE(slot.popup());
    EXPECT_TRUE(slot.popup()->is_open());
    EXPECT_EQ(slot.popup()->title(), "Anti-call");
    // Fetched before the second open, because button() afterwards looks in the online prompt that
    // takes over the slot.
    auto* skip = button("anticall_skip_button");
    ASSERT_TRUE(skip);
    int skips = 0;
    // An online prompt on top.
    tessaro::open_anticall_popup(slot, table.live, table.root.get(), true, seat, 0, [&] { ++skips; });
    auto* online_skip = button("anticall_skip_button");
    ASSERT_TRUE(online_skip);
    QTest::mouseClick(online_skip, Qt::LeftButton);
    QTest::mouseClick(online_skip, Qt::LeftButton);  // within 0.5 s: once
    EXPECT_EQ(skips, 1);
    EXPECT_FALSE(seat->skip_anti_call()) << "online skips send, they do not set the seat's flag";
    // The first prompt still exists under the online one, and its round and window are still open,
    // so this click does reach the seat.
    QTest::mouseClick(skip, Qt::LeftButton);
    EXPECT_TRUE(seat->skip_anti_call());
}

TEST_F(Prompt, CloseChangesNothingAndTheAutomaticCloseComesAfterTenSeconds) {
    tessaro::open_anticall_popup(slot, table.live, table.root.get(), false, seat, round);
    ASSERT_TRUE(button("anticall_close_button"));
    QTest::mouseClick(button("anticall_close_button"), Qt::LeftButton);
    EXPECT_FALSE(slot.popup()->is_open());
    EXPECT_FALSE(seat->skip_anti_call());

    // At this speed ten seconds of game time pass in about 10 ms, so the wait below is short.
    game_clock::ScopedSpeed fast(1000);
    tessaro::open_anticall_popup(slot, table.live, table.root.get(), false, seat, round);
    // A QPointer turns null when its object is deleted, so the wait can end on either a closed or
    // a deleted popup without touching a dangling pointer.
    QPointer<widget_kit::Popup> second = slot.popup();
    ASSERT_TRUE(second && second->is_open());
    table_test::pump_until([&] { return !second || !second->is_open(); });
    EXPECT_TRUE(!second || !second->is_open());
}

TEST_F(Prompt, ASkipAfterItsPromptEndedChangesNothing) {
    tessaro::open_anticall_popup(slot, table.live, table.root.get(), false, seat, round);
    auto* skip = button("anticall_skip_button");
    ASSERT_TRUE(skip);
    (void)tessaro::close_anti_call_window(table.live);  // the prompt ran out meanwhile
    QTest::mouseClick(skip, Qt::LeftButton);
    EXPECT_FALSE(seat->skip_anti_call()) << "a later prompt of the seat would end at once";
    EXPECT_FALSE(slot.popup()->is_open());
}

// One reason to refuse the popup: arrange breaks a single condition of an otherwise valid prompt,
// and name labels the failure output.
struct NotShown {
    const char* name;
    std::function<void(Prompt&)> arrange;
};

TEST_F(Prompt, IsNotShownForAnAntiCalledSeatAnEndedRoundOrAClosedPrompt) {
    const NotShown cases[] = {
        {"the human has anti-called", [](Prompt& p) { p.seat->set_anti_called(true); }},
        {"the round has ended", [](Prompt& p) { p.table.live.gate().set_live(0); }},
        {"the prompt is over", [](Prompt& p) { (void)tessaro::close_anti_call_window(p.table.live); }},
        {"the prompt took a press", [](Prompt& p) {
             p.table.live.with([](LiveRound& f) { f.bottom_cards = cards("2S 3S 4S 5S 6S 8S 9S 10S"); });
             // ASSERT_TRUE leaves only this lambda when it fails; the loop below still goes on to
             // open the popup for the case.
             ASSERT_TRUE(tessaro::claim_anti_call(p.table.live, Suit::Diamond));
             p.seat->set_anti_called(false);  // only the window still tells
         }},
        {"another seat is on the table", [](Prompt& p) {
             // The new input has the same seat number 0, so only the identity of the object can
             // tell the popup that its seat has left.
             p.table.live.with([](LiveRound& f) {
                 f.human_input = std::make_shared<HumanInput>(0);
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves its own condition broken, so seat flag, live round, seated input and
        // window are all set up afresh before the next one.
        seat->set_anti_called(false);
        table.live.gate().set_live(round);
        table.live.with([&](LiveRound& f) { f.human_input = seat; });
        tessaro::open_anti_call_window(table.live, seat, round, {Suit::Diamond});
        slot.popup() = nullptr;
        c.arrange(*this);
        tessaro::open_anticall_popup(slot, table.live, table.root.get(), false, seat, round);
        EXPECT_FALSE(slot.popup());
    }
}

TEST_F(Prompt, ChineseTexts) {
    auto env = round_environment(table.live);
    env.chinese = true;
    table.context.init(env);
    table.live.with([&](LiveRound& f) { f.human_input = seat; });
    tessaro::open_anticall_popup(slot, table.live, table.root.get(), false, seat, round);
    ASSERT_TRUE(slot.popup());
    EXPECT_EQ(slot.popup()->title(), QStringLiteral("反主"));
    // qobject_cast gives null for a missing button and for one of another class alike, so the
    // assertion below covers both.
    auto* skip = qobject_cast<widget_kit::RoundedButtonImg*>(button("anticall_skip_button"));
    auto* close = qobject_cast<widget_kit::RoundedButtonImg*>(button("anticall_close_button"));
    ASSERT_TRUE(skip && close);
    EXPECT_EQ(skip->text(), QStringLiteral("跳过反主"));
    EXPECT_EQ(close->text(), QStringLiteral("关闭窗口"));
}

}  // namespace
}  // namespace round_test
