/*
 * Drives the confirm handler with long follow selections and checks that its verdict is complete
 * when the call returns. HeavyFollow puts the human behind a six-card spade lead and supplies
 * message texts equal to their own keys, so the message label shows which refusal was chosen. Each
 * test raises cards through select, calls confirm_play, then reads the label, the play button and
 * the ready flag. The second test keeps the same setup but swaps in a longer trump lead and
 * another hand.
 */
#include <gtest/gtest.h>

#include "tessaro/round/live_round.h"
#include "table_fixture.h"

using namespace table_test;
using tessaro::GameScreen;
using tessaro::LiveRound;

namespace {

// The human follows a six-card spade flush holding the other 18 spades
// (C(18, 6) combinations, were they listed).
struct HeavyFollow {
    HeavyFollow() {
        auto env = test_environment(table.live);
        env.texts = [] {
            // Only the two refusals these tests expect are given recognisable texts.
            auto t = std::make_shared<tessaro::Texts>();
            t->play_message_4 = "play_message_4";
            t->play_message_5 = "play_message_5";
            return std::shared_ptr<const tessaro::Texts>(t);
        };
        table.context.init(std::move(env));
        table.live.with([&](LiveRound& f) {
            f.human_input = table.seat;
            f.trump_suit = Suit::Heart;
            f.trick_in_progress = {{3, cards("AS KS QS JS 10S 9S")}};
        });
        // Lead and hand together hold both copies of the twelve spade ranks other than 7: 6 led, 6
        // matching singles and 12 cards in pairs. The 2C is the one card that can break suit.
        table.seat->set_hand(cards("AS KS QS JS 10S 9S 8S 8S 6S 6S 5S 5S 4S 4S 3S 3S 2S 2S 2C"));
        table.root->play_button->setEnabled(true);
        table.root->message_label->setText("before");
    }
    // The destructor body runs before the members are destroyed, so the context lets go of the
    // environment built on table.live while that object still exists.
    ~HeavyFollow() { table.context.init(test_environment()); }
    void select(const std::string& picked) {
        const auto shown = table.seat->hand_snapshot();
        for (const Card& c : cards(picked)) {
            // Positions already raised are skipped, so a card named twice raises both of its
            // copies. If the card is not found, the index ends past the hand and the toggle below
            // fails the assertion.
            std::size_t i = 0;
            while (i < shown.size() && (shown[i] != c || table.seat->is_selected(i))) ++i;
            ASSERT_EQ(table.seat->toggle_selected(i, shown), true);
        }
    }
    TestTable table;
};

}  // namespace

// The verdict is in when the handler returns; a refused selection can be
// changed and pressed again.
TEST(HeavyPlayCheck, DecidedOnThePress) {
    struct Case {
        const char* name;
        std::string picked;
        std::string refusal;  // empty: accepted
    };
    for (const Case& c : {Case{"six spades", "AS KS QS JS 10S 9S", ""},
                          Case{"a club among them", "AS KS QS JS 10S 2C", "play_message_5"}}) {
        SCOPED_TRACE(c.name);
        HeavyFollow t;
        t.select(c.picked);
        t.table.root->update_hand_display();
        t.table.root->confirm_play();
        const bool accepted = c.refusal.empty();
        EXPECT_EQ(t.table.seat->ready_to_play.is_set(), accepted);
        EXPECT_EQ(t.table.root->play_button->isEnabled(), !accepted);
        if (accepted) {
            EXPECT_EQ(t.table.seat->take_play(), cards(c.picked));
            EXPECT_EQ(t.table.root->message_label->text(), "before");
        } else {
            EXPECT_EQ(t.table.root->message_label->text().toStdString(), c.refusal);
            EXPECT_EQ(t.table.seat->selected_cards(), cards(c.picked));
            t.table.seat->set_awaiting_play(true);
            t.table.root->reselect_cards();
            EXPECT_TRUE(t.table.seat->selected_cards().empty());
            // The same table must accept a legal choice after the refusal, so nothing from the
            // first press may linger.
            t.select("AS KS QS JS 10S 9S");
            t.table.root->confirm_play();
            EXPECT_TRUE(t.table.seat->ready_to_play.is_set());
            EXPECT_EQ(t.table.seat->take_play(), cards("AS KS QS JS 10S 9S"));
        }
    }
}

// A 12-card trump flush followed with 24 trumps: a selection that matches no
// part of the lead's shape is refused at once although the hand could match.
TEST(HeavyPlayCheck, TwelveTrumpsAgainstATrumpFlush) {
    HeavyFollow t;
    t.table.live.with([](LiveRound& f) {
        f.trick_in_progress = {{3, cards("AH AH KH KH 9H 9H 5H 5H 4H 3H 2H 8H")}};
    });
    t.table.seat->set_hand(cards("RJ RJ BJ BJ 7H 7H 7S 7S 7C 7C 7D 7D QH QH JH JH 10H 10H 6H 6H KS 4H 3H 2H"));
    // One card from each of ten pairs plus 4H and 3H: twelve trumps without a single pair, against
    // a lead that holds four pairs. Suit is followed, so the refusal is about shape and not about
    // a withheld suit.
    t.select("RJ BJ 7H 7S 7C 7D QH JH 10H 6H 4H 3H");
    t.table.root->confirm_play();
    EXPECT_EQ(t.table.root->message_label->text(), "play_message_4");
    EXPECT_FALSE(t.table.seat->ready_to_play.is_set());
    EXPECT_TRUE(t.table.root->play_button->isEnabled());
}
