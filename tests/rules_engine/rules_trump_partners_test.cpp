/*
 * Covers the choices about trump and teams: the suit a hand favours, the seat and suit picked from
 * four hands, the split of the seats by who holds the called card, and the suits that can answer a
 * call in force. Most checks pass plain values and compare the result. The partner test needs
 * seats, so Table builds them from four texts, passes pointers to find_partners and reads back the
 * partner ids written into those seats. The random picks draw on a generator shared between calls,
 * which is why the test seeds it first.
 */
#include <gtest/gtest.h>

#include <set>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;
using rules_test::card;
using rules_test::cards;

namespace {

using rules_test::R7;

// Seat state only: find_partners never asks a seat to play.
struct StateOnlySeat : SeatPlayer {
    std::vector<Card> play(std::span<const TrickEntry>) override { return {}; }
};

// ptrs points into this object's own seats array, so a Table has to stay where it was built: a
// copy would still point at the seats of the first one.
struct Table {
    std::array<StateOnlySeat, 4> seats;
    std::array<SeatPlayer*, 4> ptrs;
    explicit Table(std::array<const char*, 4> hands) {
        for (int i = 0; i < 4; ++i) {
            seats[static_cast<std::size_t>(i)].player_id = i;
            seats[static_cast<std::size_t>(i)].hand = cards(hands[static_cast<std::size_t>(i)]);
            ptrs[static_cast<std::size_t>(i)] = &seats[static_cast<std::size_t>(i)];
        }
    }
    Teams run(Card called) { return find_partners(ptrs, called); }
    const std::vector<int>& partners(int i) const { return seats[static_cast<std::size_t>(i)].partner_id; }
};

}  // namespace

TEST(RulesTrumpPartners, HandStrength) {
    EXPECT_EQ(evaluate_hand_strength(cards("7♣ 7♥ A♣ K♣ 3♣ A♥ K♥ Q♥ J♥ 2♥"), R7), Suit::Heart);
    // Both suits have five cards here, and their ranks differ only in Q♥ against 3♣.
    EXPECT_EQ(evaluate_hand_strength(cards("7♣ 7♥ A♣ K♣ 3♣ 2♣ A♥ K♥ Q♥ 2♥"), R7), Suit::Heart);
    // Holding the suit's 7 matters more than length: 7♦ 2♦ is chosen over four high spades without
    // the 7.
    EXPECT_EQ(evaluate_hand_strength(cards("7♦ A♠ K♠ Q♠ J♠ 2♦"), R7), Suit::Diamond);
    // With no 7 in the hand the answer is Spade, although the hand has no spade at all.
    EXPECT_EQ(evaluate_hand_strength(cards("A♦ K♦ BJ RJ"), R7), Suit::Spade);
    // Jokers never count for a suit.
    EXPECT_EQ(evaluate_hand_strength(cards("7♠ BJ RJ BJ 7♦ 2♦"), R7), Suit::Diamond);
}

TEST(RulesTrumpPartners, ChooseTrump) {
    const std::vector<std::vector<Card>> hands{cards("A♠ K♠"), cards("2♦"), cards("7♣ 7♦ 3♦"),
                                               cards("7♠")};
    // Seats 2 and 3 both hold a 7 and the earlier seat is taken. Its 7♦ 3♦ outnumber the lone 7♣,
    // so the suit is Diamond.
    const auto t = choose_trump(hands);
    EXPECT_EQ(t.player_index, 2);
    EXPECT_EQ(t.suit, Suit::Diamond);
    EXPECT_EQ(t.trump_rank, LEAD_RANK);
    // No hand has a 7, and one is empty: seat 0 is then named with a suit drawn at random.
    const std::vector<std::vector<Card>> none{cards("A♠"), cards("2♦"), cards("BJ"), {}};
    std::set<Suit> seen;
    seed_random(1);
    // With four suits to draw from, 200 draws leave practically no chance of missing one.
    for (int i = 0; i < 200; ++i) {
        const auto r = choose_trump(none);
        EXPECT_EQ(r.player_index, 0);
        seen.insert(r.suit);
    }
    EXPECT_EQ(seen.size(), 4u);
    // Seeding makes the draws repeat.
    seed_random(99);
    // Each call moves the generator on, so the two draws after reseeding have to be compared in
    // the same order.
    const auto a = choose_trump(none).suit;
    const auto b = choose_trump(none).suit;
    seed_random(99);
    EXPECT_EQ(choose_trump(none).suit, a);
    EXPECT_EQ(choose_trump(none).suit, b);
}

TEST(RulesTrumpPartners, FindPartners) {
    {
        // Seats 0 and 2 hold one copy each of the called card, so they defend together and each
        // lists the other.
        Table t({"7♥ A♠", "2♣", "7♥", "3♦"});
        const auto teams = t.run(card("7♥"));
        EXPECT_EQ(teams.defense_team, (std::vector<int>{0, 2}));
        EXPECT_EQ(teams.attack_team, (std::vector<int>{1, 3}));
        EXPECT_EQ(t.partners(0), std::vector<int>{2});
        EXPECT_EQ(t.partners(2), std::vector<int>{0});
        EXPECT_EQ(t.partners(1), std::vector<int>{3});
        EXPECT_EQ(t.partners(3), std::vector<int>{1});
    }
    {
        // One seat holds both copies: it defends alone and is listed as its own partner, while the
        // other three attack.
        Table t({"2♣", "7♥ 7♥", "3♦", "4♦"});
        const auto teams = t.run(card("7♥"));
        EXPECT_EQ(teams.defense_team, std::vector<int>{1});
        EXPECT_EQ(teams.attack_team, (std::vector<int>{0, 2, 3}));
        EXPECT_EQ(t.partners(1), std::vector<int>{1});
        EXPECT_EQ(t.partners(0), (std::vector<int>{2, 3}));
        EXPECT_EQ(t.partners(2), (std::vector<int>{0, 3}));
        EXPECT_EQ(t.partners(3), (std::vector<int>{0, 2}));
    }
    {
        // Only one copy is in the hands, and its holder is treated like a holder of both.
        Table t({"2♣", "3♣", "3♦", "7♥"});
        EXPECT_EQ(t.run(card("7♥")).defense_team, std::vector<int>{3});
        EXPECT_EQ(t.partners(3), std::vector<int>{3});
    }
    {
        // Both copies buried: nobody defends, everybody attacks with the three others.
        Table t({"2♣", "3♣", "3♦", "4♦"});
        // An id left from before must be gone afterwards, which shows that the list is replaced
        // and not added to.
        t.seats[0].partner_id = {9};
        const auto teams = t.run(card("7♥"));
        EXPECT_TRUE(teams.defense_team.empty());
        EXPECT_EQ(teams.attack_team, (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(t.partners(0), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(t.partners(2), (std::vector<int>{0, 1, 3}));
    }
    std::array<SeatPlayer*, 2> broken{nullptr, nullptr};
    EXPECT_THROW(find_partners(broken, card("7♥")), std::invalid_argument);
}

TEST(RulesTrumpPartners, AntiCall) {
    using S = Suit;
    {
        // The hand is empty, yet Spade and RJ qualify, so the last argument lifts the need for
        // enough trumps. Club drops out because it does not rank above Heart, and the result is in
        // ascending order, not in the order given.
        const auto r = check_anti_call(std::vector<S>{S::RJ, S::Club, S::Spade}, {}, S::Heart, true);
        EXPECT_TRUE(r.able_anti_call);
        EXPECT_EQ(r.anti_call_suits, (std::vector<S>{S::Spade, S::RJ}));
    }
    {
        // 7 would-be trumps with diamonds, 9 with spades: the lowest that qualifies.
        const auto hand = cards("7♦ A♦ K♦ Q♦ J♦ 10♦ 9♦ A♠ K♠ Q♠ J♠ 10♠ 9♠ 8♠ 6♠ 5♠");
        EXPECT_EQ(get_cards_of_suit(hand, LogicalSuit::Trump, S::Diamond, R7).size(), 7u);
        const auto r = check_anti_call(std::vector<S>{S::Spade, S::Diamond}, hand);
        EXPECT_TRUE(r.able_anti_call);
        EXPECT_EQ(r.anti_call_suits, std::vector<S>{S::Diamond});
    }
    {
        // For BJ the jokers and the 7 count as trumps: BJ BJ RJ 7♣ makes four and qualifies, while
        // the three left without the 7 do not.
        const auto r = check_anti_call(std::vector<S>{S::BJ}, cards("BJ BJ RJ 7♣ A♠"));
        EXPECT_TRUE(r.able_anti_call);
        EXPECT_EQ(r.anti_call_suits, std::vector<S>{S::BJ});
        const auto fewer = check_anti_call(std::vector<S>{S::BJ}, cards("BJ BJ RJ A♠"));
        EXPECT_FALSE(fewer.able_anti_call);
        EXPECT_TRUE(fewer.anti_call_suits.empty());
    }
    {
        // Not above the call in force, and six potential trumps are not enough.
        const auto hand = cards("7♣ A♣ K♣ Q♣ J♣ 10♣");
        // The two checks fail for different reasons: six clubs are too few even with no call to
        // beat, and seven clubs would be enough but Club does not outrank Heart.
        EXPECT_FALSE(check_anti_call(std::vector<S>{S::Club}, hand, std::nullopt).able_anti_call);
        EXPECT_FALSE(check_anti_call(std::vector<S>{S::Club}, cards("7♣ A♣ K♣ Q♣ J♣ 10♣ 9♣"), S::Heart)
                         .able_anti_call);
    }
    EXPECT_FALSE(check_anti_call({}, cards("BJ BJ RJ RJ")).able_anti_call);
    EXPECT_THROW(check_anti_call(std::vector<S>{static_cast<S>(7)}, {}), std::invalid_argument);
    // A call in force that is no key fails only when an entry is compared with it.
    EXPECT_FALSE(check_anti_call({}, cards("BJ"), static_cast<S>(9)).able_anti_call);
    EXPECT_THROW(check_anti_call(std::vector<S>{S::Spade}, cards("BJ"), static_cast<S>(9)),
                 std::invalid_argument);
}
