/*
 * Checks the picture names of cards and the state kept for the human seat: the hand, the raised
 * cards, the ready flags and the accepted play. Callers take a snapshot of the hand and pass it
 * back with an index when they toggle a card, which lets the seat reject a click made on an
 * outdated view. Reordering the hand keeps the selection, while changing its content drops it. The
 * last test runs these calls from two threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tessaro/scene/card_pictures.h"
#include "tessaro/round/human_seat.h"
#include "tessaro/table/human_input.h"
#include "table_fixture.h"

using namespace table_test;
using tessaro::HumanInput;

TEST(CardPictures, NamesForEveryCard) {
    // A name is the rank followed by a suit digit: 1 for spades, 2 for hearts, 3 for clubs, 4 for
    // diamonds. So 10H gives 10 and 2, hence 102.png. Jokers have no digit.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"BJ", "BJ.png"}, {"RJ", "RJ.png"}, {"10H", "102.png"}, {"2S", "21.png"},
        {"10D", "104.png"}, {"AC", "A3.png"}, {"7S", "71.png"}, {"QD", "Q4.png"}};
    for (const auto& [text, name] : cases) EXPECT_EQ(tessaro::card_picture_name(card(text)), name) << text;

    // The set merges equal names, so 4 suits times 13 ranks must leave 52 entries if no two cards
    // share a picture.
    std::set<std::string> names;
    for (int s = 0; s < 4; ++s)
        for (int r = 0; r < 13; ++r)
            names.insert(tessaro::card_picture_name({static_cast<Rank>(r), static_cast<Suit>(s)}));
    EXPECT_EQ(names.size(), 52u);
    EXPECT_EQ(tessaro::suit_icon_name(std::nullopt), "empty.png");
    EXPECT_EQ(tessaro::suit_icon_name(Suit::RJ), "RJ2.png");
    EXPECT_EQ(tessaro::suit_icon_name(Suit::Diamond), "diamond.png");
}

TEST(HumanSeat, NewSeatStartsClear) {
    tessaro::HumanSeat seat(0, Suit::Heart, rules_engine::LEAD_RANK);
    HumanInput& input = *seat.input;
    EXPECT_FALSE(input.ready_to_play.is_set());
    EXPECT_FALSE(input.ready_to_assign_bottom.is_set());
    EXPECT_FALSE(input.ready_to_show_trick_history.is_set());
    EXPECT_TRUE(input.hand_snapshot().empty());
    EXPECT_EQ(input.selected_count(), 0u);
    EXPECT_FALSE(input.failed_flush().has_value());
    for (int c : seat.calling_card_counts) EXPECT_EQ(c, 0);
    EXPECT_EQ(seat.trump_suit, Suit::Heart);
    EXPECT_THROW(seat.play({}), std::logic_error);  // no turn installed

    // Setting a flag twice is the same as setting it once, and a zero-length wait succeeds at once
    // when the flag is already up.
    input.ready_to_play.set();
    input.ready_to_play.set();
    EXPECT_TRUE(input.ready_to_play.is_set());
    EXPECT_TRUE(input.ready_to_play.wait_for(game_clock::Seconds(0)));
}

TEST(HumanSeat, TrumpRankRunIsOrderedForDisplay) {
    struct Case {
        const char* name;
        rules_engine::TrumpSuit trump;
        std::string stored, shown;
    };
    // The sevens are sorted spade, heart, club, diamond, with the trump suit's sevens moved to the
    // front, and the cards around them keep their places. With heart trump, 7S 7D 7H 7C 7D 7H
    // becomes 7H 7H 7S 7C 7D 7D.
    const std::vector<Case> cases{
        {"spade trump", Suit::Spade, "AS 7D 7C 7S 5H", "AS 7S 7C 7D 5H"},
        {"heart trump", Suit::Heart, "7S 7D 7H 7C 7D 7H", "7H 7H 7S 7C 7D 7D"},
        {"no trump suit", Suit::RJ, "7D 7H 7C 7S", "7S 7H 7C 7D"},
        {"before any call", std::nullopt, "7C 7S", "7S 7C"},
        {"single seven", Suit::Spade, "AS 7D KH", "AS 7D KH"},
        {"no seven", Suit::Spade, "AS KH", "AS KH"},
    };
    for (const auto& c : cases) {
        HumanInput seat(0);
        seat.set_hand(cards(c.stored));
        EXPECT_EQ(seat.arrange_for_display(c.trump, rules_engine::LEAD_RANK), cards(c.shown)) << c.name;
        // The new order is stored as well as returned, so later snapshots and indexes agree with
        // what is displayed.
        EXPECT_EQ(seat.hand_snapshot(), cards(c.shown)) << c.name;
    }
}

TEST(HumanSeat, SelectionFollowsCardsAndDropsOnHandChange) {
    HumanInput seat(0);
    seat.set_hand(cards("AS 7D 7S KH"));
    auto shown = seat.hand_snapshot();
    EXPECT_EQ(seat.toggle_selected(1, shown), true);  // 7D
    EXPECT_EQ(seat.toggle_selected(3, shown), true);  // KH
    // Display order moves 7D to index 2; the selection moves with it.
    shown = seat.arrange_for_display(Suit::Spade, rules_engine::LEAD_RANK);
    EXPECT_EQ(seat.selected_cards(), cards("7D KH"));
    EXPECT_TRUE(seat.is_selected(2));
    // A stale view of the hand cannot toggle.
    EXPECT_EQ(seat.toggle_selected(0, cards("AS 7D 7S KH")), std::nullopt);
    // Out of range gives no value, which differs from false: false means the card was lowered.
    EXPECT_EQ(seat.toggle_selected(9, shown), std::nullopt);
    // Toggling again lowers; frozen while a play is accepted.
    EXPECT_EQ(seat.toggle_selected(3, shown), false);
    seat.ready_to_play.set();
    EXPECT_EQ(seat.toggle_selected(0, shown), std::nullopt);
    seat.ready_to_play.clear();
    // A change of the hand's content clears the selection.
    EXPECT_TRUE(seat.remove_cards(cards("AS")));
    EXPECT_EQ(seat.selected_count(), 0u);
    // Removing a card that is not held reports failure and leaves the three remaining cards alone.
    EXPECT_FALSE(seat.remove_cards(cards("2C")));
    EXPECT_EQ(seat.hand_snapshot().size(), 3u);
    shown = seat.hand_snapshot();
    seat.toggle_selected(0, shown);
    seat.set_hand(cards("2C 3C"));
    EXPECT_EQ(seat.selected_count(), 0u);
}

TEST(HumanSeat, HandAndSelectionAreSafeAcrossThreads) {
    HumanInput seat(0);
    seat.set_hand(cards("AS 7D 7S KH 7C 2D"));
    // Atomic because the worker writes it while the main loop reads it.
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            // Hands of six and three cards alternate, so an index or selection taken from one may
            // not fit the other.
            seat.set_hand(i % 2 ? cards("AS 7D 7S KH 7C 2D") : cards("7D 7C 7S"));
            (void)seat.selected_cards();
        }
        stop = true;
    });
    while (!stop) {
        auto shown = seat.arrange_for_display(Suit::Spade, rules_engine::LEAD_RANK);
        // The hand may have been replaced since the snapshot, in which case the toggle is refused;
        // the result is ignored because either outcome is valid here.
        if (!shown.empty()) seat.toggle_selected(0, shown);
        // Neither hand contains a black joker, so seeing one would mean a card that was never
        // dealt.
        for (const Card& c : seat.selected_cards()) EXPECT_NE(c.rank, Rank::BJ);
    }
    worker.join();
}
