/*
 * Pins down the card model that the rest of the rules build on: deck layout, card values, trump
 * membership, the two sort orders, parsing and log text. The tests are independent and state their
 * expected results as literals, with 7 as the usual trump rank. The long-list test instead
 * compares the engine with std::stable_sort, and it reaches the hand order through pickup_bottom.
 * Many cases use tied cards on purpose, because both orders must keep tied cards in input order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;
using rules_test::card;
using rules_test::cards;

namespace {
using rules_test::R7;
}

// Fixes the order of the tables as well as their contents, since other code and tests index them
// and walk through them.
TEST(RulesCardModel, ConstantsAndTextForms) {
    EXPECT_EQ(RANKS.size(), 13u);
    EXPECT_EQ(text(RANKS.front()), "2");
    EXPECT_EQ(text(RANKS[8]), "10");
    EXPECT_EQ(text(RANKS.back()), "A");
    std::string suits;
    for (Suit s : SUITS) suits += text(s);
    EXPECT_EQ(suits, "♠♥♣♦");
    EXPECT_EQ(text(JOKERS[0]), "BJ");
    EXPECT_EQ(text(JOKERS[1]), "RJ");
    EXPECT_EQ(text(LEAD_RANK), "7");
    EXPECT_EQ(POINT_CARDS[0], Rank::K);
    EXPECT_EQ(POINT_CARDS[1], Rank::R10);
    std::string anti;
    // Joined into one string so that a changed value and a changed order both fail.
    for (auto [suit, value] : ANTI_CALL_SUIT_VALUE) anti += std::string(text(suit)) + std::to_string(value) + " ";
    EXPECT_EQ(anti, "♠4 ♥3 ♣2 ♦1 BJ5 RJ6 ");
    EXPECT_EQ(text(LogicalSuit::Trump), "TRUMP");
    EXPECT_EQ(logger()->name(), "tessaro");
}

// The two copies of a suited card lie side by side, so a suit fills 26 places and 2♥ lands at
// index 26. The jokers follow from index 104, one pack after the other.
TEST(RulesCardModel, CreateDeck) {
    const auto deck = create_deck();
    ASSERT_EQ(deck.size(), 108u);
    EXPECT_EQ(deck[0], card("2♠"));
    EXPECT_EQ(deck[1], card("2♠"));
    EXPECT_EQ(deck[2], card("3♠"));
    EXPECT_EQ(deck[26], card("2♥"));
    EXPECT_EQ(deck[103], card("A♦"));
    EXPECT_EQ(std::vector<Card>(deck.end() - 4, deck.end()), cards("BJ RJ BJ RJ"));
    int points = 0;
    for (Card c : deck) points += point_value(c);
    // Each suit holds 5 + 10 + 10 = 25 points per pack, so two packs of four suits give 200.
    EXPECT_EQ(points, 200);
    const auto one = create_deck(1);
    ASSERT_EQ(one.size(), 54u);
    EXPECT_EQ(std::vector<Card>(one.end() - 2, one.end()), cards("BJ RJ"));
    // Zero and negative pack counts give an empty deck rather than an error.
    EXPECT_TRUE(create_deck(0).empty());
    EXPECT_TRUE(create_deck(-3).empty());
}

// Plain cards count 1 to 12 with the trump rank left out, so 6♥ is 5 and 8♥ is 6. Cards of the
// trump suit add 100, giving 112 for its ace; above it come the other sevens at 113, the trump
// suit's seven at 114 and the jokers at 115 and 116. With a joker as trump the top is compact
// instead: sevens 13, BJ 14, RJ 15. With no trump set, sevens and jokers keep the high values.
TEST(RulesCardModel, ValueScale) {
    struct Case {
        const char* card;
        TrumpSuit trump;
        int value;
    };
    const Case cases[] = {
        {"6♥", Suit::Spade, 5},   {"8♥", Suit::Spade, 6},   {"A♠", Suit::Spade, 112},
        {"7♥", Suit::Spade, 113}, {"7♦", Suit::Spade, 113}, {"7♠", Suit::Spade, 114},
        {"BJ", Suit::Spade, 115}, {"RJ", Suit::Spade, 116}, {"2♠", Suit::Spade, 101},
        {"6♠", Suit::Spade, 105}, {"8♠", Suit::Spade, 106}, {"7♦", Suit::BJ, 13},
        {"7♠", Suit::RJ, 13},     {"A♦", Suit::BJ, 12},     {"BJ", Suit::BJ, 14},
        {"RJ", Suit::RJ, 15},     {"2♣", Suit::BJ, 1},      {"7♣", std::nullopt, 113},
        {"A♣", std::nullopt, 12}, {"RJ", std::nullopt, 116}, {"BJ", std::nullopt, 115},
        {"3♥", Suit::Heart, 102},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(card_value(card(c.card), c.trump, R7), c.value) << c.card;
    }
    // The twelve other ranks, plain and trump suit.
    const int plain[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    int i = 0;
    for (Rank r : RANKS) {
        // Skips the seven before the counter moves, so `i` stays in step with the twelve expected
        // values.
        if (r == R7) continue;
        EXPECT_EQ(card_value(Card{r, Suit::Club}, Suit::Heart, R7), plain[i]);
        EXPECT_EQ(card_value(Card{r, Suit::Heart}, Suit::Heart, R7), 100 + plain[i]);
        EXPECT_EQ(card_value(Card{r, Suit::Club}, Suit::BJ, R7), plain[i]);
        ++i;
    }
}

// Bad input has to raise invalid_argument instead of producing a plausible number. The cards here
// are built by hand because they pair a rank with a suit that no real card has.
TEST(RulesCardModel, MisuseThrows) {
    // A rank outside RANKS as trump rank, where the lookup is needed.
    EXPECT_THROW(card_value(card("A♠"), Suit::Heart, Rank::BJ), std::invalid_argument);
    EXPECT_EQ(card_value(card("RJ"), Suit::Heart, Rank::BJ), 116);  // jokers need no lookup
    // Malformed cards.
    EXPECT_THROW(card_value(Card{Rank::BJ, Suit::Spade}, Suit::Heart, R7), std::invalid_argument);
    // Joker suits belong only to joker ranks, so an ace with a joker suit is rejected as well.
    EXPECT_THROW(is_trump(Card{Rank::A, Suit::RJ}, Suit::Heart, R7), std::invalid_argument);
    EXPECT_THROW(card_sort_key(Card{static_cast<Rank>(40), Suit::Club}, Suit::Heart, R7),
                 std::invalid_argument);
    EXPECT_THROW(anti_call_suit_value(static_cast<Suit>(9)), std::invalid_argument);
}

// Only fives, tens and kings carry points.
TEST(RulesCardModel, PointsTrumpsAndLogicalSuits) {
    EXPECT_EQ(point_value(card("5♠")), 5);
    EXPECT_EQ(point_value(card("10♦")), 10);
    EXPECT_EQ(point_value(card("K♥")), 10);
    EXPECT_EQ(point_value(card("A♠")), 0);
    EXPECT_EQ(point_value(card("BJ")), 0);
    EXPECT_EQ(point_value(card("RJ")), 0);
    EXPECT_TRUE(is_trump(card("2♥"), Suit::Heart, R7));
    // A joker as trump leaves the four plain suits without trumps, while sevens and jokers stay
    // trump; the same holds with no trump set.
    EXPECT_FALSE(is_trump(card("2♥"), Suit::BJ, R7));
    EXPECT_TRUE(is_trump(card("7♣"), Suit::BJ, R7));
    EXPECT_TRUE(is_trump(card("BJ"), std::nullopt, R7));
    EXPECT_FALSE(is_trump(card("2♥"), std::nullopt, R7));
    // A seven leaves its printed suit and counts as trump, while 8♣ remains a club.
    EXPECT_EQ(get_card_suit(card("7♣"), Suit::Heart, R7), LogicalSuit::Trump);
    EXPECT_EQ(get_card_suit(card("8♣"), Suit::Heart, R7), LogicalSuit::Club);
    EXPECT_EQ(get_card_suit(card("RJ"), Suit::RJ, R7), LogicalSuit::Trump);
}

TEST(RulesCardModel, CardsOfSuit) {
    const auto hand = cards("3♥ 7♣ A♥ 5♣ BJ K♣ 7♥ 2♠");
    // Asking for the trump suit by its printed name returns the whole trump group, including the
    // joker and 7♣, sorted from high to low.
    EXPECT_EQ(get_cards_of_suit(hand, LogicalSuit::Heart, Suit::Heart, R7),
              cards("BJ 7♥ 7♣ A♥ 3♥"));
    EXPECT_EQ(get_cards_of_suit(hand, LogicalSuit::Trump, Suit::Heart, R7),
              get_cards_of_suit(hand, LogicalSuit::Heart, Suit::Heart, R7));
    // 7♣ is missing because it belongs to the trumps.
    EXPECT_EQ(get_cards_of_suit(hand, LogicalSuit::Club, Suit::Heart, R7), cards("K♣ 5♣"));
    EXPECT_EQ(get_cards_of_suit(hand, LogicalSuit::Club, Suit::BJ, R7), cards("K♣ 5♣"));
    // Equal values keep their input order (7♣ before 7♦ and the reverse).
    EXPECT_EQ(get_cards_of_suit(cards("7♣ 7♦ 2♥"), LogicalSuit::Trump, Suit::Heart, R7),
              cards("7♣ 7♦ 2♥"));
    EXPECT_EQ(get_cards_of_suit(cards("7♦ 2♥ 7♣"), LogicalSuit::Trump, Suit::Heart, R7),
              cards("7♦ 7♣ 2♥"));
    // No trump suit: TRUMP means jokers and sevens.
    EXPECT_EQ(get_cards_of_suit(hand, LogicalSuit::Trump, std::nullopt, R7), cards("BJ 7♣ 7♥"));
    EXPECT_TRUE(get_cards_of_suit(cards("2♠"), LogicalSuit::Diamond, Suit::Heart, R7).empty());
}

// Hand order puts trumps first, then ♠ ♥ ♣ ♦, each from high to low. The tied sevens stay as they
// came in: under ♥, 7♥ goes ahead with 114 while 7♦ 7♣ 7♠ share 113; without a trump all four tie.
TEST(RulesCardModel, HandOrder) {
    const auto mixed = cards("2♦ 7♦ 8♥ A♠ 7♣ RJ 6♥ 7♠ A♥ BJ 7♥ K♣ 3♠ A♦");
    EXPECT_EQ(rules_test::sorted_hand(mixed, Suit::Heart),
              cards("RJ BJ 7♥ 7♦ 7♣ 7♠ A♥ 8♥ 6♥ A♠ 3♠ K♣ A♦ 2♦"));
    EXPECT_EQ(rules_test::sorted_hand(mixed, std::nullopt),
              cards("RJ BJ 7♦ 7♣ 7♠ 7♥ A♠ 3♠ A♥ 8♥ 6♥ K♣ A♦ 2♦"));
    // Keys sort ascending, so the parts are negated to put higher cards first. The leading 0 or 1
    // separates trumps from the rest, and the last part is minus the card value: K♣ is 11, BJ is
    // 115.
    EXPECT_EQ(card_sort_key(card("K♣"), Suit::Heart, R7), (SortKey{1, -2, -11}));
    EXPECT_EQ(card_sort_key(card("BJ"), Suit::Heart, R7), (SortKey{0, -1, -115}));
}

TEST(RulesCardModel, ValueOrderIsAStableDescendingSort) {
    // Equal values (the three 113 sevens, the two copies of 7♦) keep their order;
    // a reversed ascending sort would turn them round.
    auto c = cards("7♦ 2♥ 7♣ A♠ 7♠ RJ 7♦");
    sort_value_order(c, Suit::Heart, R7);
    // Value order ignores suits apart from trump, so 2♥ with 101 comes before A♠ with 12.
    EXPECT_EQ(c, cards("RJ 7♦ 7♣ 7♠ 7♦ 2♥ A♠"));
    // Under a joker trump both sevens are 13 and tie, just above A♦ with 12.
    auto none = cards("7♣ A♦ 7♥ BJ");
    sort_value_order(none, Suit::BJ, R7);
    EXPECT_EQ(none, cards("BJ 7♣ 7♥ A♦"));
    std::vector<Card> empty;
    sort_value_order(empty, Suit::Heart, R7);
    EXPECT_TRUE(empty.empty());
    // The malformed card must be noticed even in a list of two.
    auto bad = std::vector<Card>{card("A♠"), Card{Rank::BJ, Suit::Spade}};
    EXPECT_THROW(sort_value_order(bad, Suit::Heart, R7), std::invalid_argument);
}

TEST(RulesCardModel, LongListsSortAsTheStableSortDoes) {
    // Lists of ten cards and more take other ways than short ones: shuffled
    // double packs of several lengths, in every trump context (and one that
    // has no precomputed table), against std::stable_sort.
    std::vector<TrumpSuit> suits{std::nullopt, Suit::BJ, Suit::RJ, static_cast<Suit>(9)};
    // Eight trump contexts with thirteen ranks and six lengths make 624 shuffled lists.
    suits.insert(suits.end(), SUITS.begin(), SUITS.end());
    // The fixed seed makes a failing list come up again on the next run.
    std::mt19937_64 rng(5);
    for (TrumpSuit ts : suits) {
        for (Rank tr : RANKS) {
            for (std::size_t n : {10u, 17u, 33u, 64u, 65u, 108u}) {
                std::vector<Card> list = create_deck();
                std::shuffle(list.begin(), list.end(), rng);
                // Cutting the shuffled pack keeps a random part of it; at 108 the whole pack
                // stays.
                list.resize(n);
                std::vector<Card> by_value = list;
                sort_value_order(by_value, ts, tr);
                std::vector<Card> want = list;
                // The reference sorts downwards with a strict comparison, so equal values count as
                // ties and keep their order.
                std::stable_sort(want.begin(), want.end(), [&](Card a, Card b) {
                    return card_value(a, ts, tr) > card_value(b, ts, tr);
                });
                EXPECT_EQ(by_value, want) << "value order, " << n << " cards, rank " << text(tr);
                // Splits the list in two, 8 and 9 cards for 17. Hand followed by bottom is the
                // original list again, so ties have the same input order on both sides of the
                // comparison.
                const std::size_t half = n / 2;
                const std::vector<Card> hand(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(half));
                const std::vector<Card> bottom(list.begin() + static_cast<std::ptrdiff_t>(half), list.end());
                want = list;
                std::stable_sort(want.begin(), want.end(), HandOrder{ts, tr});
                EXPECT_EQ(pickup_bottom(hand, bottom, ts, tr).hand, want)
                    << "hand order, " << n << " cards, rank " << text(tr);
            }
        }
    }
    std::vector<Card> bad = create_deck();
    bad.resize(20);
    // Sits in the middle of twenty cards, so that the long-list path has to find it.
    bad[13] = Card{Rank::A, Suit::BJ};
    EXPECT_THROW(sort_value_order(bad, Suit::Heart, R7), std::invalid_argument);
    EXPECT_THROW(pickup_bottom(bad, {}, Suit::Heart, R7), std::invalid_argument);
}

// Reads cards from pairs of rank and suit text; a joker repeats its name in both places.
TEST(RulesCardModel, FreezeCards) {
    EXPECT_EQ(freeze_cards({{"7", "♥"}, {"BJ", "BJ"}, {"10", "♣"}, {"RJ", "RJ"}}),
              cards("7♥ BJ 10♣ RJ"));
    EXPECT_TRUE(freeze_cards({}).empty());
    // Each entry breaks one thing: an unknown rank, a letter for the suit, two different jokers, a
    // joker mixed with a plain card either way round, and empty texts.
    const std::vector<std::array<std::string, 2>> bad[] = {
        {{"1", "♥"}}, {{"7", "H"}}, {{"BJ", "RJ"}}, {{"A", "BJ"}}, {{"BJ", "♠"}}, {{"", ""}}};
    for (const auto& b : bad) EXPECT_THROW(freeze_cards(b), std::invalid_argument) << b[0][0];
}

TEST(RulesCardModel, CardIsAValueType) {
    static_assert(sizeof(Card) == 2);
    const auto deck = create_deck();
    std::unordered_set<Card> set(deck.begin(), deck.end());
    // Hash and equality treat the two copies of a card as one, so 108 cards shrink to 54.
    EXPECT_EQ(set.size(), 54u);
    EXPECT_LT(card("2♠"), card("3♠"));
}

// The log text follows Python's notation for tuples, lists, dicts, True, False and None. A suit
// name stands bare on its own but gets quotes inside a list.
TEST(RulesCardModel, LogTextForms) {
    EXPECT_EQ(to_log_text(card("A♠")), "('A', '♠')");
    EXPECT_EQ(to_log_text(cards("10♥ BJ")), "[('10', '♥'), ('BJ', 'BJ')]");
    EXPECT_EQ(to_log_text(std::vector<Card>{}), "[]");
    EXPECT_EQ(to_log_text(std::vector<std::vector<Card>>{cards("A♠ K♠"), {}}),
              "[[('A', '♠'), ('K', '♠')], []]");
    EXPECT_EQ(to_log_text(true), "True");
    EXPECT_EQ(to_log_text(false), "False");
    EXPECT_EQ(to_log_text(std::nullopt), "None");
    EXPECT_EQ(to_log_text(std::optional<MatchedSuit>{}), "None");
    EXPECT_EQ(to_log_text(42), "42");
    EXPECT_EQ(to_log_text(LogicalSuit::Trump), "TRUMP");
    EXPECT_EQ(to_log_text(std::vector<LogicalSuit>{LogicalSuit::Trump}), "['TRUMP']");
    // All five logical suits are printed, including those with no players, in a fixed order with
    // TRUMP last.
    SuitEmptyPlayers empty;
    empty[LogicalSuit::Trump] = {1, 2, 3};
    EXPECT_EQ(to_log_text(empty), "{'♠': [], '♥': [], '♣': [], '♦': [], 'TRUMP': [1, 2, 3]}");
    // An entry prints as player and cards, and an entry without cards shows an empty list.
    EXPECT_EQ(to_log_text(Trick{{0, cards("A♠")}, {2, {}}}), "[(0, [('A', '♠')]), (2, [])]");
}
