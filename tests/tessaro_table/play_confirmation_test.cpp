/*
 * Checks what the confirm and reselect handlers do with the human's raised cards, both for playing
 * to a trick and for burying the bottom. ConfirmTable fixes the trump, the texts and both buttons,
 * and each test then sets the hand, the selection and the lead before calling a handler. Verdicts
 * are read from four places: the message line, the buttons, the ready flags and the accepted
 * cards. An accepted choice is stored apart from the selection and is handed out once by
 * take_play; a refused one stores nothing and leaves the cards raised.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "tessaro/round/live_round.h"
#include "tessaro_storage/named_logger.h"
#include "tessaro/round/round_rules.h"
#include "tessaro/table/human_input.h"
#include "table_fixture.h"

using namespace table_test;
using tessaro::GameScreen;
using tessaro::LiveRound;

namespace {

// Texts named by their keys, so that a refusal shows which key it used.
std::shared_ptr<const tessaro::Texts> key_texts() {
    auto t = std::make_shared<tessaro::Texts>();
    t->assign_message = "assign_message";
    t->play_message_1 = "play_message_1";
    t->play_message_2 = "play_message_2";
    t->play_message_3 = "play_message_3";
    t->play_message_4 = "play_message_4";
    t->play_message_5 = "play_message_5";
    t->flush_message_1 = "flush_message_1";
    t->flush_message_2 = "flush_message_2";
    t->flush_message_3 = "flush_message_3";
    t->flush_message_S = "flush_message_S";
    return t;
}

using Hands = std::array<std::vector<Card>, 4>;

// A test table with the texts, the saved hands and the called suit under the
// test's control; the human sits at seat 0, trump ♥ and rank 7.
struct ConfirmTable {
    // The flag selects the language of the burial refusal, which does not come from the key texts.
    explicit ConfirmTable(bool chinese = false) {
        auto env = test_environment(table.live);
        env.chinese = chinese;
        env.texts = [] { return key_texts(); };
        table.context.init(std::move(env));
        table.live.with([&](LiveRound& f) {
            f.human_input = table.seat;
            f.trump_suit = Suit::Heart;
            f.trump_rank = rules_engine::LEAD_RANK;
        });
        // Both buttons start enabled so that an accepted press is visible as its button going off.
        table.root->play_button->setEnabled(true);
        table.root->assign_button->setEnabled(true);
        // A marker text: if it is still there after a press, the handler did not write to the
        // message line.
        table.root->message_label->setText("before");
    }
    // Gives the human `hand` and selects `picked` in order (each card at its
    // first unselected position).
    void deal_and_select(const std::string& hand, const std::string& picked) {
        table.seat->set_hand(cards(hand));
        const auto shown = table.seat->hand_snapshot();
        for (const Card& c : cards(picked)) {
            std::size_t i = 0;
            while (i < shown.size() && (shown[i] != c || table.seat->is_selected(i))) ++i;
            // These assertions leave only this helper when they fail; the calling test carries on
            // with whatever was selected so far.
            ASSERT_LT(i, shown.size()) << "card not in hand";
            ASSERT_EQ(table.seat->toggle_selected(i, shown), true);
        }
    }
    ~ConfirmTable() { table.context.init(test_environment()); }  // drops the hooks into this object
    QString message() const { return table.root->message_label->text(); }

    TestTable table;
    // Without a value, the round has kept no hands to judge a flush against.
    void set_saved_hands(std::optional<Hands> hands) {
        table.live.with([&](LiveRound& f) { f.saved_hands = std::move(hands); });
    }
    // Kept apart from trump_suit, because the burial check depends on the call and not on the
    // trump.
    void set_called_suit(std::optional<Suit> suit) {
        table.live.with([&](LiveRound& f) { f.called_suit = suit; });
    }
};

}  // namespace

TEST(PlayConfirmation, RefusesOrAcceptsByTheRules) {
    struct Case {
        const char* name;
        std::string lead;  // cards of seat 3's lead; empty: the human leads
        std::string hand, picked;
        std::string refusal;  // empty: accepted
    };
    // The expected keys show which rule is broken. Message 1 is an empty selection, 2 a lead that
    // mixes suits, 3 a wrong number of cards, 5 a led suit held back and 4 a shape held back. Suit
    // is judged before shape: against QS QS, playing KS 3C from KS KS 3C splits the pair too, but
    // gives message 5. The suit owed is the smaller of the lead's size and the cards held, so a
    // lone 3S against QS QS owes one spade and 3S 4C passes.
    const std::vector<Case> cases{
        {"lead: nothing selected", "", "AS KS", "", "play_message_1"},
        {"follow: nothing selected", "AS", "KS 3C", "", "play_message_1"},
        {"lead: junk of two suits", "", "AS KC", "AS KC", "play_message_2"},
        {"lead: single", "", "AS KC", "KC", ""},
        {"lead: pair", "", "KS KS 3C", "KS KS", ""},
        {"lead: tractor", "", "KS KS QS QS 3C", "QS KS QS KS", ""},
        {"follow: one card too many", "AS", "KS QS 3C", "KS QS", "play_message_3"},
        {"follow: one card too few", "QS QS", "KS KS 3C", "KS", "play_message_3"},
        {"follow: void plays anything", "AS", "3C 4D", "4D", ""},
        {"follow: suit held but not played", "AS", "KS 3C", "3C", "play_message_5"},
        {"follow: suit played", "AS", "KS 3C", "KS", ""},
        {"follow: pair held but split", "QS QS", "KS KS 3S 3C", "KS 3S", "play_message_4"},
        {"follow: pair answered", "QS QS", "KS KS 3S 3C", "KS KS", ""},
        {"follow: trump lead, trump held", "AH", "3H 3C", "3C", "play_message_5"},
        {"follow: pair held, an off-suit card beside it", "QS QS", "KS KS 3C", "KS 3C", "play_message_5"},
        {"follow: shorter, lead-suit card played", "QS QS", "3S 4C 5C 6D", "3S 4C", ""},
        {"follow: shorter, lead-suit card left out", "QS QS", "3S 4C 5C 6D", "4C 5C", "play_message_5"},
        {"follow: tractor lead, enough pair cards, a single among them", "QS QS JS JS", "3S 3S 5S 5S 8S 9S",
         "3S 3S 5S 8S", "play_message_4"},
        {"follow: tractor lead, pair cards played", "QS QS JS JS", "3S 3S 5S 5S 8S 9S", "3S 3S 5S 5S", ""},
        {"follow: flush of 3, exactly 3 held, one left out", "AS KS QS", "2S 3S 4S 5C", "2S 3S 5C", "play_message_5"},
        {"follow: flush of 3, exactly 3 held, all played", "AS KS QS", "2S 3S 4S 5C", "2S 3S 4S", ""},
        {"follow: flush of 3, 5 held, off-suit card", "AS KS QS", "2S 3S 4S 5S 6S 5C", "2S 3S 5C", "play_message_5"},
        {"follow: flush of 3, 5 held, suit cards", "AS KS QS", "2S 3S 4S 5S 6S 5C", "2S 3S 6S", ""},
        {"follow: flush with a pair, pair left out", "AS KS KS", "3S 3S 4S 5S 6S", "4S 5S 6S", "play_message_4"},
        // One card of the pair meets the pair obligation, but the hand can match
        // the lead exactly, so the exact pattern is required.
        {"follow: flush with a pair, one card of the pair", "AS KS KS", "3S 3S 4S 5S 6S", "3S 4S 5S", "play_message_4"},
        {"follow: flush with a pair, pair played", "AS KS KS", "3S 3S 4S 5S 6S", "3S 3S 4S", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmTable t;
        t.deal_and_select(c.hand, c.picked);
        // An empty trick makes the human the leader; otherwise seat 3 has led and the selection is
        // judged as a follow.
        t.table.live.with([&](LiveRound& f) {
            f.trick_in_progress.clear();
            if (!c.lead.empty()) f.trick_in_progress.push_back({3, cards(c.lead)});
            // A marker that shows whether an ordinary play writes to the flush message.
            f.flush_msg = "untouched";
        });
        t.table.root->confirm_play();
        const auto seat = t.table.seat;
        if (c.refusal.empty()) {
            EXPECT_EQ(t.message(), "before");
            EXPECT_FALSE(t.table.root->play_button->isEnabled());
            EXPECT_TRUE(seat->ready_to_play.is_set());
            // The accepted cards come back in the order they were picked, not in hand order: the
            // tractor case picks QS KS QS KS from a hand sorted KS KS QS QS.
            EXPECT_EQ(seat->take_play(), cards(c.picked));
            EXPECT_FALSE(seat->failed_flush().has_value());
            EXPECT_EQ(t.table.live.snapshot().flush_msg, "untouched");
        } else {
            EXPECT_EQ(t.message().toStdString(), c.refusal);
            EXPECT_TRUE(t.table.root->play_button->isEnabled());
            EXPECT_FALSE(seat->ready_to_play.is_set());
            // A refusal must leave nothing to collect, or the round could take cards that were
            // never accepted.
            EXPECT_FALSE(seat->take_play().has_value());
            EXPECT_EQ(seat->selected_cards(), cards(c.picked));  // the selection stays raised
        }
    }
}

// A flush that another hand can beat is not refused on the message line. The press is accepted
// with the full selection, and the part that was beaten is reported separately through
// failed_flush and flush_msg.
TEST(PlayConfirmation, FlushLeadVerdicts) {
    struct Case {
        const char* name;
        std::string hand, picked;
        std::optional<Hands> others;  // none: no saved hands kept
        bool failed;
        std::string failed_cards, flush_msg;
    };
    const auto hands = [](const std::string& own, const std::string& one) {
        // Seat 0 is the human and seat 1 holds the cards that may beat the flush. Seats 2 and 3
        // hold one club and one diamond, so they cannot affect a spade flush.
        return Hands{cards(own), cards(one), cards("3C"), cards("4D")};
    };
    // In the first case AS beats the single KS, so KS is the failed part. In the second KS KS
    // beats the pair QS QS, while the lone AS stands. With only QS and 2C against AS KS, nothing
    // is beaten and the flush stands.
    const std::vector<Case> cases{
        {"beaten in singles", "AS KS 3C", "AS KS", hands("AS KS 3C", "AS 2C"), true, "KS", "flush_message_1"},
        {"beaten in pairs", "AS QS QS 3C", "AS QS QS", hands("AS QS QS 3C", "KS KS 2C"), true, "QS QS",
         "flush_message_2"},
        {"stands", "AS KS 3C", "AS KS", hands("AS KS 3C", "QS 2C"), false, "", "flush_message_S"},
        {"no saved hands", "AS KS 3C", "AS KS", std::nullopt, false, "", "flush_message_S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmTable t;
        t.set_saved_hands(c.others);
        t.deal_and_select(c.hand, c.picked);
        // The cases that stand then prove that a new verdict clears the old failed cards instead
        // of leaving 2D behind.
        t.table.seat->accept_play({}, cards("2D"));  // a stale refused flush
        LogCapture log;
        // The root logger is shared, so its level is saved, opened to debug for the press alone
        // and put back before any check can fail.
        const auto level = tessaro_log::root()->level();
        tessaro_log::root()->set_level(spdlog::level::debug);
        t.table.root->confirm_play();
        tessaro_log::root()->set_level(level);
        const auto seat = t.table.seat;
        EXPECT_EQ(t.message(), "before");
        EXPECT_FALSE(t.table.root->play_button->isEnabled());
        EXPECT_TRUE(seat->ready_to_play.is_set());
        EXPECT_EQ(seat->failed_flush().has_value(), c.failed);
        EXPECT_EQ(seat->failed_flush().value_or(std::vector<Card>{}), cards(c.failed_cards));
        EXPECT_EQ(t.table.live.snapshot().flush_msg, c.flush_msg);
        EXPECT_EQ(seat->take_play(), cards(c.picked));
        // Without saved hands the flush is let through as standing, and the log line is what tells
        // this apart from a flush that was really compared.
        if (!c.others) {
            const auto lines = log.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                return l.find("No saved hands at a flush lead") != std::string::npos;
            }));
        }
    }
}

// A hand that holds a card three times (only from a faulty table service)
// cannot be judged: the press is logged and changes nothing.
TEST(PlayConfirmation, AMalformedHandIsNeitherRefusedNorAccepted) {
    ConfirmTable t;
    t.deal_and_select("KS KS KS 3C", "KS");
    // KS would be a legal answer to AS, so it is the third copy of the card in the hand that stops
    // the verdict.
    t.table.live.with([](LiveRound& f) { f.trick_in_progress = {{3, cards("AS")}}; });
    LogCapture log;
    t.table.root->confirm_play();
    EXPECT_EQ(t.message(), "before");
    EXPECT_TRUE(t.table.root->play_button->isEnabled());
    // The button is still on and nothing is marked ready, so the player can press again.
    EXPECT_FALSE(t.table.seat->ready_to_play.is_set());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Play check failed") != std::string::npos; }));
}

TEST(PlayConfirmation, AcceptedPlayIsACopyAndFreezesReselect) {
    ConfirmTable t;
    // The turn is marked as awaited, so the reselect further down is held back by the accepted
    // play and not by the lack of a turn.
    t.table.seat->set_awaiting_play(true);
    t.deal_and_select("AS KC 3D", "KC");
    t.table.root->confirm_play();
    ASSERT_TRUE(t.table.seat->ready_to_play.is_set());
    // Neither a reselect nor a changed selection alters what was accepted.
    t.table.root->reselect_cards();
    EXPECT_EQ(t.table.seat->selected_cards(), cards("KC"));
    EXPECT_FALSE(t.table.root->play_button->isEnabled());
    // This clears the selection directly on the input, past the handler that refused to; the
    // accepted cards must survive it.
    t.table.seat->clear_selection();
    EXPECT_EQ(t.table.seat->take_play(), cards("KC"));
    // Taking the play empties it, so the same cards cannot be collected twice.
    EXPECT_FALSE(t.table.seat->take_play().has_value());
}

// The check is true only when the cards include both sevens of the called suit. One 7H is not
// enough, and 7S 7S with a single 7H does not count when hearts were called. Without a called suit
// there is no pair to protect, so even 7H 7H gives false.
TEST(BottomBurial, CheckBaguo) {
    const auto r7 = rules_engine::LEAD_RANK;
    EXPECT_FALSE(tessaro::check_baguo(cards("7H AS 3C"), Suit::Heart, r7));
    EXPECT_TRUE(tessaro::check_baguo(cards("7H AS 7H"), Suit::Heart, r7));
    EXPECT_FALSE(tessaro::check_baguo(cards("7S 7S 7H"), Suit::Heart, r7));
    EXPECT_FALSE(tessaro::check_baguo(cards("7H 7H"), std::nullopt, r7));
}

// A burial needs exactly eight cards and may not contain both called cards. The refusal goes to
// assign_bottom_msg in the round's state, while the label is left alone.
TEST(BottomBurial, ConfirmAssignCases) {
    struct Case {
        const char* name;
        std::optional<Suit> called;
        bool chinese;
        std::string picked;
        std::string refusal;  // empty: accepted
    };
    // One card short of a burial, so adding one card gives the accepted size and adding two gives
    // nine.
    const std::string seven = "2S 3S 4S 5S 6S 8S 9S";
    const std::vector<Case> cases{
        {"seven cards", Suit::Heart, false, seven, "assign_message"},
        {"nine cards", Suit::Heart, false, seven + " 10S 3C", "assign_message"},
        {"one called card", Suit::Heart, false, seven + " 7H", ""},
        {"both called cards", Suit::Heart, false, "2S 3S 4S 5S 6S 8S 7H 7H",
         "Cannot assign both called cards to bottom."},
        {"both called cards, Chinese", Suit::Heart, true, "2S 3S 4S 5S 6S 8S 7H 7H", "不能将两张亮主牌都放到底牌。"},
        {"no call made", std::nullopt, false, "2S 3S 4S 5S 6S 8S 7H 7H", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmTable t(c.chinese);
        // In the last case no suit is called although hearts are still trump, and burying 7H 7H is
        // then accepted.
        t.set_called_suit(c.called);
        t.deal_and_select("2S 3S 4S 5S 6S 8S 9S 10S 3C 7H 7H AD", c.picked);
        t.table.root->play_button->setEnabled(false);
        // Planted so that an accepted burial has to clear the old refusal and a refused one has to
        // replace it.
        t.table.live.with([](LiveRound& f) { f.assign_bottom_msg = "an earlier refusal"; });
        t.table.root->confirm_assign();
        const auto seat = t.table.seat;
        EXPECT_EQ(t.table.live.snapshot().assign_bottom_msg, c.refusal);
        EXPECT_EQ(t.message(), "before");  // the waiting side writes the message line
        EXPECT_EQ(seat->ready_to_assign_bottom.is_set(), c.refusal.empty());
        EXPECT_EQ(t.table.root->assign_button->isEnabled(), !c.refusal.empty());
        EXPECT_FALSE(t.table.root->play_button->isEnabled());  // no play awaited during the burial
        // The cards stay raised after either verdict; an accepted burial is read through
        // take_bottom, which is empty after a refusal.
        EXPECT_EQ(seat->selected_cards(), cards(c.picked));
        if (c.refusal.empty()) EXPECT_EQ(seat->take_bottom(), cards(c.picked));
        else EXPECT_FALSE(seat->take_bottom().has_value());
    }
}

TEST(BottomBurial, ReselectLowersTheRaisedCards) {
    ConfirmTable t;
    t.table.seat->set_hand(cards("AS KS QS 3C"));
    // The card items must exist before they can be tapped, and they are built from the hand by
    // this call.
    t.table.root->update_hand_display();
    auto items = t.table.root->hand_layer()->items();
    ASSERT_EQ(items.size(), 4);
    std::vector<double> before;
    // The resting heights are recorded first, since a raised card is recognised only by its
    // changed y.
    for (auto* item : items) before.push_back(item->y());
    t.table.root->toggle_card_selection(items[1]);
    t.table.root->toggle_card_selection(items[3]);
    ASSERT_EQ(t.table.seat->selected_count(), 2u);
    ASSERT_NE(items[1]->y(), before[1]);

    // Switched off so that finding it on afterwards shows that reselect_cards enabled it, which it
    // does only while a play is awaited.
    t.table.root->play_button->setEnabled(false);
    t.table.seat->set_awaiting_play(true);
    t.table.root->reselect_cards();
    EXPECT_EQ(t.table.seat->selected_count(), 0u);
    // The items fetched before the reselect are read again here, so the test counts on them being
    // moved back down and not replaced.
    for (int i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->y(), before[std::size_t(i)]) << i;
    EXPECT_TRUE(t.table.root->play_button->isEnabled());

    // With no play awaited the play button stays off.
    t.table.seat->set_awaiting_play(false);
    t.table.root->play_button->setEnabled(false);
    t.table.root->reselect_cards();
    EXPECT_FALSE(t.table.root->play_button->isEnabled());
}

// A refusal on the line gives way to the line it covered (the turn's
// prompt) once the selection changes or is dropped with Reselect; a line
// written since stays.
TEST(PlayConfirmation, ARefusalGivesWayToThePromptWhenTheSelectionChanges) {
    enum class Change { Card, Reselect };
    // Both ways of changing the selection must bring the covered line back: tapping a card and
    // dropping everything with Reselect.
    for (const Change change : {Change::Card, Change::Reselect}) {
        SCOPED_TRACE(change == Change::Card ? "a card tapped" : "Reselect");
        ConfirmTable t;
        t.deal_and_select("KS 3C", "3C");
        t.table.live.with([](LiveRound& f) { f.trick_in_progress = {{3, cards("AS")}}; });
        t.table.seat->set_awaiting_play(true);
        // Needed for the tap below, which works on an item of the hand layer and not on the input
        // directly.
        t.table.root->update_hand_display();
        t.table.root->message_label->setText("play_message_0");  // the turn's prompt
        t.table.root->confirm_play();
        ASSERT_EQ(t.message().toStdString(), "play_message_5");
        // The label already shows a refusal at this press. If that text were remembered as the
        // covered line, the prompt would be lost and play_message_5 would come back later.
        t.table.root->confirm_play();  // refused again: the prompt is still what it covers
        if (change == Change::Card) {
            auto items = t.table.root->hand_layer()->items();
            ASSERT_EQ(items.size(), 2);
            // Raises KS beside the 3C that is already up; the selection is still not a legal play,
            // but any change is enough to withdraw the refusal.
            t.table.root->toggle_card_selection(items[0]);
        } else {
            t.table.root->reselect_cards();
        }
        EXPECT_EQ(t.message().toStdString(), "play_message_0");
        EXPECT_TRUE(t.table.root->play_button->isEnabled());

        // Refused again, then the line is written by the round: it stays.
        t.table.seat->clear_selection();
        t.deal_and_select("KS 3C", "3C");
        t.table.root->confirm_play();
        ASSERT_EQ(t.message().toStdString(), "play_message_5");
        // The label no longer holds the refusal, so Reselect must not put the older prompt over
        // this newer line.
        t.table.root->message_label->setText("Player 2 played.");
        t.table.root->reselect_cards();
        EXPECT_EQ(t.message().toStdString(), "Player 2 played.");
    }
}
