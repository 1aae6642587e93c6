// The computer player's seat state, its strong-lead test, its combination
// search and its lead.
#include <gtest/gtest.h>

#include <random>
#include <type_traits>

#include "bot_support.h"
#include "rules_engine/rules_engine.h"

namespace bot_test {
namespace {

TEST(BotSeat, NewPlayerStartsEmpty) {
    const RuleBasedBot bot(2, Suit::Club, LEAD_RANK);
    EXPECT_EQ(bot.player_id, 2);
    EXPECT_EQ(bot.trump_suit, TrumpSuit(Suit::Club));
    EXPECT_EQ(bot.trump_rank, Rank::R7);
    EXPECT_TRUE(bot.partner_id.empty());
    EXPECT_TRUE(bot.hand.empty());
    EXPECT_TRUE(bot.flush_failed_cards.empty());
    EXPECT_EQ(bot.calling_card_counts, (std::array<int, 6>{}));
    EXPECT_EQ(to_log_text(bot.suit_empty_players),
              "{'♠': [], '♥': [], '♣': [], '♦': [], 'TRUMP': []}");
    EXPECT_FALSE(bot.is_flush_failed);
    EXPECT_FALSE(bot.is_anti_called);
    EXPECT_FALSE(bot.in_attack_team);
    EXPECT_EQ(bot.score, 0);
    EXPECT_EQ(bot.total_attack_score, 0);
}

TEST(BotSeat, StateIsAValue) {
    static_assert(std::is_copy_constructible_v<SeatState> && std::is_aggregate_v<SeatState>);
    RuleBasedBot bot = make_bot(1, HEARTS, "A♠ K♠ K♠ 9♥ 5♦", {3});
    bot.suit_empty_players[LogicalSuit::Club] = {0, 2};
    bot.total_attack_score = 35;
    bot.in_attack_team = true;

    // Saved, changed and loaded back: the very same state.
    const SeatState saved = bot.state();
    EXPECT_EQ(saved, bot.state());
    bot.hand.pop_back();
    bot.flush_failed_cards = cards("9♥");
    EXPECT_NE(saved, bot.state());
    bot.state() = saved;
    EXPECT_EQ(saved, bot.state());

    // Every field takes part in the comparison.
    const auto differs = [&](auto change) {
        SeatState other = saved;
        change(other);
        return other != saved;
    };
    EXPECT_TRUE(differs([](SeatState& s) { s.player_id = 2; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.hand.clear(); }));
    EXPECT_TRUE(differs([](SeatState& s) { s.partner_id = {2}; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.trump_suit = Suit::Spade; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.trump_rank = Rank::R8; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.score = 5; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.calling_card_counts[4] = 1; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.suit_empty_players[LogicalSuit::Trump] = {0}; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.is_flush_failed = true; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.flush_failed_cards = cards("A♠"); }));
    EXPECT_TRUE(differs([](SeatState& s) { s.is_anti_called = true; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.in_attack_team = false; }));
    EXPECT_TRUE(differs([](SeatState& s) { s.total_attack_score = 0; }));

    // A computer player in a copy of the state plays as the seat would.
    const RuleBasedBot stand_in(saved);
    EXPECT_EQ(stand_in.state(), saved);
    const Trick trick = make_trick({{0, "Q♠"}});
    EXPECT_EQ(stand_in.play(trick), bot.play(trick));
    EXPECT_EQ(stand_in.play({}), bot.play({}));
}

TEST(BotSeat, IsPartner) {
    RuleBasedBot bot(0, HEARTS, LEAD_RANK);
    bot.partner_id = {2};
    EXPECT_TRUE(bot.is_partner(2));
    EXPECT_FALSE(bot.is_partner(1));
    EXPECT_FALSE(bot.is_partner(0));
}

struct StrongCase {
    TrumpSuit trump;
    const char* cards;
    bool strong;
};

TEST(BotSeat, LeadStrongCards) {
    const StrongCase cases[] = {
        {HEARTS, "K♠ K♠", true},          // non-trump king pair
        {HEARTS, "Q♠ Q♠", false},         // non-trump queen pair
        {HEARTS, "K♥ K♥", true},          // trump-suit king pair (111)
        {HEARTS, "10♥ 10♥", false},       // trump-suit ten pair (108)
        {HEARTS, "7♣ 7♣", true},          // trump-rank pair
        {HEARTS, "A♠", true},             // non-trump single ace
        {HEARTS, "K♠", false},            // non-trump single king
        {HEARTS, "K♥", false},            // trump-suit king (111)
        {HEARTS, "A♥", true},             // trump-suit ace (112)
        {HEARTS, "7♠", true},             // a seven
        {HEARTS, "BJ", true},
        {HEARTS, "Q♠ Q♠ J♠ J♠", true},    // tractor
        {HEARTS, "A♠ K♠", false},         // a flush
        {HEARTS, "A♠ A♠ K♠", false},      // a flush
        {HEARTS, "", false},              // nothing
        {Suit::BJ, "RJ", false},          // no trump suit: a single joker is 15
        {Suit::BJ, "7♦ 7♦", true},        // no trump suit: every trump pair
        {Suit::BJ, "A♣", true},
        {Suit::BJ, "K♣ K♣", true},
    };
    for (const auto& c : cases) {
        const RuleBasedBot bot(0, c.trump, LEAD_RANK);
        EXPECT_EQ(bot.lead_strong_cards(cards(c.cards)), c.strong) << c.cards;
    }
}

struct PatternCase {
    const char* candidates;
    Pattern type;
    const char* expected;  // nullptr: none
};

TEST(BotTryPlayPattern, FirstCombinationOfTheKind) {
    const PatternCase cases[] = {
        // A three-pair tractor is found before a two-pair one.
        {"A♠ A♠ K♠ K♠ 9♠ 9♠ 8♠ 8♠ 6♠ 6♠", Pattern::Tractor, "9♠ 9♠ 8♠ 8♠ 6♠ 6♠"},
        {"A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠", Pattern::Tractor, "A♠ A♠ K♠ K♠"},
        // Five candidates: the red jokers may join.
        {"RJ RJ BJ BJ 3♦", Pattern::Tractor, "RJ RJ BJ BJ"},
        // Six candidates: every combination with the red joker is passed over.
        {"RJ RJ BJ BJ 3♦ 4♣", Pattern::Tractor, nullptr},
        {"RJ RJ BJ BJ 7♥ 7♥", Pattern::Tractor, "BJ BJ 7♥ 7♥"},
        {"RJ RJ 3♦", Pattern::Pairs, "RJ RJ"},
        {"RJ RJ 3♦ 5♣", Pattern::Pairs, nullptr},
        {"RJ RJ BJ BJ", Pattern::Pairs, "BJ BJ"},
        // Pairs: lexicographic by positions, (0, 3) before (1, 2).
        {"Q♦ 9♠ 9♠ Q♦", Pattern::Pairs, "Q♦ Q♦"},
        {"9♠ Q♦ Q♦ 9♠", Pattern::Pairs, "9♠ 9♠"},
        {"A♠ K♠ Q♠", Pattern::Pairs, nullptr},
        // Pairs of two suits are no tractor.
        {"K♣ K♣ Q♥ Q♥", Pattern::Tractor, nullptr},
        {"", Pattern::Tractor, nullptr},
    };
    const RuleBasedBot bot(0, HEARTS, LEAD_RANK);
    for (const auto& c : cases) {
        const auto got = bot.try_play_pattern(cards(c.candidates), c.type);
        if (c.expected == nullptr) {
            EXPECT_FALSE(got.has_value()) << c.candidates << " gave " << show(got.value_or(std::vector<Card>{}));
        } else {
            ASSERT_TRUE(got.has_value()) << c.candidates;
            EXPECT_EQ(show(*got), show(cards(c.expected))) << c.candidates;
        }
    }
}

// The plain enumeration of the combination search, to compare with.
std::optional<std::vector<Card>> reference_try_play(std::span<const Card> cand, Pattern type,
                                                    TrumpSuit ts) {
    const std::size_t n = cand.size();
    for (std::size_t size : {6u, 4u, 2u}) {
        if (size > n) continue;
        std::vector<std::size_t> idx(size);
        for (std::size_t i = 0; i < size; ++i) idx[i] = i;
        while (true) {
            std::vector<Card> combo;
            for (std::size_t i : idx) combo.push_back(cand[i]);
            const bool rj = std::find(combo.begin(), combo.end(), RED_JOKER) != combo.end();
            bool ok = detect_pattern(combo, ts, LEAD_RANK) == type;
            if (ok && type == Pattern::Tractor && n > 5 && rj) ok = false;
            if (ok && type == Pattern::Pairs && n > 3 && rj) ok = false;
            if (ok) return combo;
            std::size_t k = size;
            while (k > 0 && idx[k - 1] == n - size + k - 1) --k;
            if (k == 0) break;
            ++idx[k - 1];
            for (std::size_t j = k; j < size; ++j) idx[j] = idx[j - 1] + 1;
        }
    }
    return std::nullopt;
}

TEST(BotTryPlayPattern, SameResultAsThePlainEnumeration) {
    // Small candidate lists drawn from a few ranks of one or two suits and the
    // trumps, so that pairs and tractors are frequent; in random and in sorted
    // order, with a trump suit and without.
    std::mt19937 rng(20240611);
    const std::vector<Card> pool = cards(
        "A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠ 8♠ 8♠ 6♠ 6♠ 7♠ 7♠ 7♣ 7♣ 7♥ 7♥ A♥ A♥ K♥ K♥ "
        "BJ BJ RJ RJ 5♦ 5♦ 4♦ 4♦ 3♦ 3♦");
    int checked = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<Card> deck = pool;
        std::shuffle(deck.begin(), deck.end(), rng);
        const std::size_t n = 2 + rng() % 13;
        std::vector<Card> cand(deck.begin(), deck.begin() + static_cast<std::ptrdiff_t>(n));
        const TrumpSuit ts = (round % 3 == 0) ? TrumpSuit(Suit::BJ) : TrumpSuit(HEARTS);
        if (round % 2 == 0) cand = rules_test::sorted_hand(cand, ts);
        const RuleBasedBot bot(0, ts, LEAD_RANK);
        for (Pattern type : {Pattern::Tractor, Pattern::Pairs}) {
            const auto fast = bot.try_play_pattern(cand, type);
            const auto slow = reference_try_play(cand, type, ts);
            ASSERT_EQ(fast.has_value(), slow.has_value()) << show(cand);
            if (fast) {
                ASSERT_EQ(show(*fast), show(*slow)) << show(cand);
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 1200);
}

struct LeadCase {
    const char* name;
    TrumpSuit trump;
    const char* hand;
    const char* expected;
};

TEST(BotLead, ChoosesByTheFirstStepThatYields) {
    const LeadCase cases[] = {
        // 1. A non-trump ace with its kings and queens (hearts are plain here).
        {"single ace, two kings", Suit::Spade, "A♥ K♥ K♥ 3♣ 4♦", "A♥ K♥ K♥"},
        {"single ace, one king", Suit::Spade, "A♥ K♥ Q♥ Q♥ 3♣", "A♥"},
        {"ace pair, king, queen pair", Suit::Spade, "A♥ A♥ K♥ Q♥ Q♥ 3♣", "A♥ A♥ K♥ Q♥ Q♥"},
        {"ace pair, king, one queen", Suit::Spade, "A♥ A♥ K♥ Q♥ 3♣", "A♥ A♥ K♥"},
        {"ace pair, king pair", Suit::Spade, "A♥ A♥ K♥ K♥ 3♣", "A♥ A♥ K♥ K♥"},
        {"ace pair, king pair, queen", Suit::Spade, "A♥ A♥ K♥ K♥ Q♥ 3♣", "A♥ A♥ K♥ K♥ Q♥"},
        {"ace pair, king pair, queen pair", Suit::Spade, "A♥ A♥ K♥ K♥ Q♥ Q♥", "A♥ A♥ K♥ K♥ Q♥ Q♥"},
        {"ace pair, no king", Suit::Spade, "A♥ A♥ Q♥ Q♥ 3♣", "A♥ A♥"},
        {"first ace in hand order decides", Suit::Club, "A♥ A♥ A♠ 4♦", "A♠"},
        {"first ace with its kings", Suit::Club, "A♥ A♥ A♠ K♠ K♠", "A♠ K♠ K♠"},
        {"trump ace is not looked at", HEARTS, "A♥ K♠ 3♣", "K♠"},
        // 2. and 3. The highest non-trump tractor, else pair.
        {"tractor", HEARTS, "K♣ K♣ Q♣ Q♣ J♦ J♦ 3♠", "K♣ K♣ Q♣ Q♣"},
        {"three-pair tractor", HEARTS, "K♣ K♣ Q♣ Q♣ J♣ J♣ 3♠", "K♣ K♣ Q♣ Q♣ J♣ J♣"},
        {"tractor over the trump-rank gap", HEARTS, "8♠ 8♠ 6♠ 6♠ K♣", "8♠ 8♠ 6♠ 6♠"},
        {"highest pair", HEARTS, "9♠ 9♠ Q♦ Q♦ 3♣", "Q♦ Q♦"},
        // 4. A high non-trump single.
        {"first king in hand order", HEARTS, "K♠ 4♠ K♦ 3♣", "K♠"},
        // 5. Trump tractor or pair without jokers.
        {"trump pair, never the joker pair", HEARTS, "RJ RJ 9♥ 9♥ 5♠ 3♣", "9♥ 9♥"},
        {"trump tractor", HEARTS, "RJ 10♥ 10♥ 9♥ 9♥ 5♠", "10♥ 10♥ 9♥ 9♥"},
        // 7. The lowest of the whole hand.
        {"red joker pair passed over", HEARTS, "RJ RJ 3♦ 5♣", "3♦"},
        {"red joker pair in a short hand", HEARTS, "RJ RJ 3♦", "RJ RJ"},
        {"joker tractor in five cards", HEARTS, "RJ RJ BJ BJ 3♦", "BJ BJ RJ RJ"},
        {"joker pair in six cards", HEARTS, "RJ RJ BJ BJ 3♦ 4♣", "BJ BJ"},
        {"lowest single", HEARTS, "Q♠ 9♠ 5♣ 2♦ 3♥", "2♦"},
        {"lowest, first in hand order among equals", HEARTS, "9♣ 9♦ J♠ 5♥", "9♣"},
    };
    for (const auto& c : cases) {
        const RuleBasedBot bot = make_bot(1, c.trump, c.hand);
        EXPECT_EQ(show(bot.play({})), show(cards(c.expected))) << c.name;
    }
}

TEST(BotLead, SuitTheOthersLack) {
    MessageLog log;
    RuleBasedBot bot = make_bot(1, HEARTS, "10♣ 6♣ 3♣ 9♠ 4♦ 2♥");
    bot.suit_empty_players[LogicalSuit::Club] = {0, 2, 3};
    EXPECT_EQ(show(bot.play({})), show(cards("10♣ 6♣ 3♣")));
    EXPECT_TRUE(log.has("Player 1 has suit_empty_players: {'♠': [], '♥': [], '♣': [0, 2, 3], "
                        "'♦': [], 'TRUMP': []}"));

    // Only two clubs: the entry yields nothing and the lowest card is led.
    log.clear();
    bot.hand = rules_test::sorted_hand(cards("10♣ 3♣ 9♠ 4♦ 2♥"), HEARTS);
    EXPECT_EQ(show(bot.play({})), show(cards("3♣")));
    EXPECT_TRUE(log.has_prefix("Player 1 has suit_empty_players"));

    // The seat itself among the three: passed over without a line.
    log.clear();
    bot.hand = rules_test::sorted_hand(cards("10♣ 6♣ 3♣ 9♠ 4♦ 2♥"), HEARTS);
    bot.suit_empty_players[LogicalSuit::Club] = {0, 1, 3};
    EXPECT_EQ(show(bot.play({})), show(cards("3♣")));
    EXPECT_FALSE(log.has_prefix("Player 1 has suit_empty_players"));

    // All trumps, no pair but the jokers: the whole hand, high to low.
    RuleBasedBot trumps = make_bot(1, HEARTS, "3♥ RJ 9♥ RJ 5♥");
    trumps.suit_empty_players[LogicalSuit::Trump] = {0, 2, 3};
    EXPECT_EQ(show(trumps.play({})), show(cards("RJ RJ 9♥ 5♥ 3♥")));
}

TEST(BotLead, ChangesNothing) {
    RuleBasedBot bot = make_bot(3, HEARTS, "A♠ A♠ K♠ Q♠ Q♠ 9♥ 9♥ 5♦");
    bot.partner_id = {1};
    bot.suit_empty_players[LogicalSuit::Diamond] = {0};
    const RuleBasedBot before = bot;
    EXPECT_EQ(show(bot.play({})), show(cards("A♠ A♠ K♠ Q♠ Q♠")));
    EXPECT_EQ(bot.hand, before.hand);
    EXPECT_EQ(bot.partner_id, before.partner_id);
    EXPECT_EQ(bot.suit_empty_players, before.suit_empty_players);
}

}  // namespace
}  // namespace bot_test
