#include <gtest/gtest.h>

#include "tessaro/round/live_round.h"
#include "widget_kit/gui_dispatcher.h"
#include "table_fixture.h"

using namespace table_test;
using tessaro::GameScreen;
using tessaro::LiveRound;

namespace {

// The human follows a six-card spade flush holding the other 18 spades: the
// check goes through C(18, 6) combinations, off the GUI thread.
struct HeavyFollow {
    HeavyFollow() {
        auto env = test_environment();
        env.texts = [] {
            auto t = std::make_shared<tessaro::Texts>();
            t->play_message_5 = "play_message_5";
            return std::shared_ptr<const tessaro::Texts>(t);
        };
        GameScreen::init(std::move(env));
        tessaro::round_store().with([&](LiveRound& f) {
            f.human_player = table.seat;
            f.trump_suit = Suit::Heart;
            f.trick_in_progress = {{3, cards("AS KS QS JS 10S 9S")}};
        });
        table.seat->set_hand(cards("AS KS QS JS 10S 9S 8S 8S 6S 6S 5S 5S 4S 4S 3S 3S 2S 2S 2C"));
        table.root->play_button->setEnabled(true);
        table.root->message_label->setText("before");
    }
    ~HeavyFollow() { GameScreen::init(test_environment()); }
    void select(const std::string& picked) {
        const auto shown = table.seat->hand_snapshot();
        for (const Card& c : cards(picked)) {
            std::size_t i = 0;
            while (i < shown.size() && (shown[i] != c || table.seat->is_selected(i))) ++i;
            ASSERT_EQ(table.seat->toggle_selected(i, shown), true);
        }
    }
    TestTable table;
};

}  // namespace

TEST(HeavyPlayCheck, RunsOffTheGuiThreadWithTheButtonOff) {
    struct Case {
        const char* name;
        std::string picked;
        bool accepted;
    };
    for (const Case& c : {Case{"six spades", "AS KS QS JS 10S 9S", true},
                          Case{"a club among them", "AS KS QS JS 10S 2C", false}}) {
        SCOPED_TRACE(c.name);
        HeavyFollow t;
        t.select(c.picked);
        GameScreen::update_hand_display();
        GameScreen::confirm_play();
        EXPECT_TRUE(GameScreen::play_check_pending());
        EXPECT_FALSE(t.table.root->play_button->isEnabled());
        EXPECT_FALSE(t.table.seat->ready_to_play.is_set());
        // The selection is frozen while the verdict is out; reselect does nothing.
        GameScreen::reselect_cards();
        t.table.root->toggle_card_selection(t.table.root->hand_layer()->items()[0]);
        EXPECT_EQ(t.table.seat->selected_cards(), cards(c.picked));
        GameScreen::confirm_play();  // a second press meanwhile is ignored

        ASSERT_TRUE(pump_until([] { return !GameScreen::play_check_pending(); }));
        EXPECT_EQ(t.table.seat->ready_to_play.is_set(), c.accepted);
        EXPECT_EQ(t.table.root->play_button->isEnabled(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(t.table.seat->take_play(), cards(c.picked));
            EXPECT_EQ(t.table.root->message_label->text(), "before");
        } else {
            EXPECT_EQ(t.table.root->message_label->text(), "play_message_5");
        }
    }
}

TEST(HeavyPlayCheck, AVerdictForAnEndedRoundIsDropped) {
    HeavyFollow t;
    t.select("AS KS QS JS 10S 9S");
    GameScreen::confirm_play();
    auto next = std::make_shared<tessaro::HumanPlayer>(0, Suit::Heart, rules_engine::LEAD_RANK);
    tessaro::round_store().with([&](LiveRound& f) { f.human_player = next; });
    ASSERT_TRUE(pump_until([] { return !GameScreen::play_check_pending(); }));
    EXPECT_FALSE(t.table.seat->ready_to_play.is_set());
    EXPECT_FALSE(next->ready_to_play.is_set());
    EXPECT_FALSE(t.table.root->play_button->isEnabled());
}
