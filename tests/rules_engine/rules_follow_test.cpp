#include <gtest/gtest.h>

#include <map>
#include <random>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"
#include "support_log.h"

using namespace rules_engine;
using rules_test::card;
using rules_test::cards;

namespace {

using rules_test::R7;

std::string describe(const MatchingPattern& m) {
    std::string out = m.matched_suit ? std::string(text(*m.matched_suit)) : "None";
    out += " " + std::to_string(m.matched_pattern) + " " + to_log_text(m.candidate);
    return out;
}

// Plain reference: every combination by positions, tested one by one.
std::vector<Card> reference_search(const std::vector<Card>& list, const std::vector<Card>& lead,
                                   TrumpSuit trump_suit) {
    const Pattern p = detect_pattern(lead, trump_suit, R7);
    const std::size_t k = lead.size(), n = list.size();
    std::vector<Card> out;
    if (k > n) return out;
    std::vector<std::size_t> idx(k);
    for (std::size_t i = 0; i < k; ++i) idx[i] = i;
    while (true) {
        std::vector<Card> combo;
        for (std::size_t i : idx) combo.push_back(list[i]);
        if (is_exact_pattern_match(p, lead, combo, trump_suit, R7)) out.insert(out.end(), combo.begin(), combo.end());
        std::size_t i = k;
        while (i > 0 && idx[i - 1] == n - k + (i - 1)) --i;
        if (i == 0) break;
        ++idx[i - 1];
        for (std::size_t j = i; j < k; ++j) idx[j] = idx[j - 1] + 1;
    }
    return out;
}

// What find_matching_pattern gives when at least k cards of the lead's logical
// suit are held, rebuilt from reference_search.
MatchingPattern reference_enough(const std::vector<Card>& hand, const std::vector<Card>& lead,
                                 TrumpSuit trump_suit) {
    const LogicalSuit lead_suit = get_card_suit(lead[0], trump_suit, R7);
    std::vector<Card> list;
    for (Card c : hand) {
        if (get_card_suit(c, trump_suit, R7) == lead_suit) list.push_back(c);
    }
    auto found = reference_search(list, lead, trump_suit);
    if (found.empty()) return {MatchedSuit::Enough, 0, list};
    return {MatchedSuit::Enough, 1, found};
}

}  // namespace

TEST(RulesFollow, ObligationsTable) {
    struct Case {
        const char* hand;
        const char* lead;
        const char* suit;  // "enough", "shorter" or "None"
        int matched;
        const char* candidate;
    };
    // ♥ trump, hands in hand order.
    const Case cases[] = {
        {"3♥ K♠ 9♠", "A♠", "enough", 1, "K♠ 9♠"},
        {"K♠ K♠", "A♠", "enough", 1, "K♠ K♠"},
        {"K♠ K♠ Q♠ 9♠", "A♠ A♠", "enough", 1, "K♠ K♠"},
        {"K♠ Q♠ 9♠", "A♠ A♠", "enough", 0, "K♠ Q♠ 9♠"},
        {"K♠ Q♠", "A♠ A♠", "enough", 0, "K♠ Q♠"},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠", "5♠ 5♠ 4♠ 4♠", "enough", 1, "A♠ A♠ K♠ K♠ K♠ K♠ Q♠ Q♠"},
        {"7♣ 8♥ 8♥ K♠", "3♥ 3♥", "enough", 1, "8♥ 8♥"},
        {"2♥ 9♠ Q♣ Q♣ 5♦ 3♦", "A♠ A♠ K♠ K♠", "shorter", 1, "Q♣ Q♣ 5♦ 3♦ 9♠"},
        {"9♠ Q♣ Q♣ J♣ J♣ 5♦ 4♦ 3♦ 2♦", "A♠ A♠ K♠ K♠", "shorter", 1, "5♦ 4♦ 3♦ 2♦ 9♠"},
        {"9♠ Q♣ Q♣ J♣ J♣ 5♦ 4♦ 3♦", "A♠ A♠ K♠ K♠", "shorter", 1, "Q♣ Q♣ J♣ J♣ 5♦ 4♦ 3♦ 9♠"},
        {"6♥ 5♥ 4♥ 3♥ 9♠", "A♠ A♠ K♠ K♠", "shorter", 1, "9♠"},
        {"9♠ Q♣ Q♣ J♦ J♦ 8♦ 5♦ 3♦", "A♠ A♠", "shorter", 1, "8♦ 5♦ 3♦ 9♠"},
        {"8♥ 8♥ 2♥ K♣ 5♦", "A♠ A♠", "None", 1, "8♥ 8♥ K♣ 5♦"},
        {"2♥ K♣ 5♦", "A♠ A♠", "None", 0, "2♥ K♣ 5♦"},
        {"8♥ 2♥ K♣", "A♠ A♠", "None", 0, "8♥ 2♥ K♣"},
        {"7♠ K♣", "A♠", "None", 1, "7♠ K♣"},
        {"BJ 3♥ K♣ 5♦", "A♠", "None", 1, "BJ 3♥ K♣ 5♦"},
        {"K♣ 5♦", "A♠", "None", 0, "K♣ 5♦"},
        {"7♣ K♠ 9♦", "3♥ 3♥", "shorter", 1, "K♠ 9♦ 7♣"},
        {"K♠ 9♦", "3♥ 3♥", "None", 0, "K♠ 9♦"},
        // Flush lead of singles: every combination matches, the rest is kept.
        {"K♠ Q♠ 9♠", "A♠ 3♠", "enough", 1, "K♠ Q♠ K♠ 9♠ Q♠ 9♠"},
        // A junk lead is searched in the suit of its first card and never matches.
        {"K♠ Q♠ 2♦", "A♠ 3♥", "enough", 0, "K♠ Q♠"},
    };
    for (const auto& c : cases) {
        const auto r = find_matching_pattern(cards(c.hand), cards(c.lead), Suit::Heart, R7);
        const std::string expected = std::string(c.suit) + " " + std::to_string(c.matched) + " " +
                                     to_log_text(cards(c.candidate));
        EXPECT_EQ(describe(r), expected) << c.hand << " / " << c.lead;
    }
    EXPECT_THROW(find_matching_pattern(cards("A♠"), {}, Suit::Heart, R7), std::invalid_argument);
}

TEST(RulesFollow, DebugLine) {
    rules_test::LogCapture log;
    find_matching_pattern(cards("K♠"), cards("3♥ 3♥"), Suit::Heart, R7);
    find_matching_pattern(cards("K♠"), cards("A♠ K♠"), Suit::Heart, R7);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "D | tessaro | Lead cards: [('3', '♥'), ('3', '♥')], Pattern: pairs, lead suit: TRUMP");
    EXPECT_EQ(lines[1],
              "D | tessaro | Lead cards: [('A', '♠'), ('K', '♠')], Pattern: flush_singles_only, lead suit: ♠");
}

// The combination search gives exactly the groups, in the order, of a plain
// enumeration, over random hands rich in one suit and leads of every kind.
TEST(RulesFollow, SearchEqualsPlainEnumeration) {
    std::mt19937_64 rng(20240611);
    const TrumpSuit trumps[] = {Suit::Heart, Suit::Spade, Suit::BJ, std::nullopt};
    int compared = 0, non_trivial = 0;
    for (int round = 0; round < 1500; ++round) {
        const TrumpSuit trump = trumps[round % 4];
        // A dense pool: two copies of some spades and trumps, so pairs and tractors abound.
        auto deck = create_deck();
        std::vector<Card> pool;
        for (Card c : deck) {
            if (c.suit == Suit::Spade || c.rank == Rank::R7 || c.suit == Suit::BJ || c.suit == Suit::RJ ||
                c.suit == Suit::Heart) {
                pool.push_back(c);
            }
        }
        std::shuffle(pool.begin(), pool.end(), rng);
        std::vector<Card> hand(pool.begin(), pool.begin() + 12 + static_cast<long>(rng() % 5));
        std::stable_sort(hand.begin(), hand.end(), HandOrder{trump, R7});
        // Lead: a random play in one logical suit from what the hand does not hold.
        std::vector<Card> rest(pool.begin() + static_cast<long>(hand.size()), pool.end());
        const LogicalSuit suit = (round % 3 == 0) ? LogicalSuit::Trump : LogicalSuit::Spade;
        auto of_suit = get_cards_of_suit(rest, suit, trump, R7);
        if (of_suit.size() < 6) continue;
        std::vector<Card> lead;
        // Build leads rich in pairs: take pairs first, then singles.
        const auto pairs = get_pairs(of_suit, trump, R7);
        const std::size_t want_pairs = rng() % 4, want_singles = rng() % 3;
        for (std::size_t i = 0; i < pairs.size() && i < want_pairs; ++i) lead.insert(lead.end(), {pairs[i], pairs[i]});
        for (std::size_t i = 0; i < want_singles && i < of_suit.size(); ++i) lead.push_back(of_suit[of_suit.size() - 1 - i]);
        if (lead.empty()) lead.push_back(of_suit[0]);
        if (lead.size() > 8) continue;
        const auto r = find_matching_pattern(hand, lead, trump, R7);
        if (r.matched_suit == MatchedSuit::Enough || (!r.matched_suit && r.matched_pattern)) {
            const LogicalSuit lead_suit = get_card_suit(lead[0], trump, R7);
            auto list = get_cards_of_suit(hand, lead_suit, trump, R7);
            // The search list is in hand order, not value order.
            std::vector<Card> in_hand_order;
            for (Card c : hand) {
                if (!r.matched_suit ? is_trump(c, trump, R7) : get_card_suit(c, trump, R7) == lead_suit) {
                    in_hand_order.push_back(c);
                }
            }
            auto expected = reference_search(in_hand_order, lead, trump);
            if (!r.matched_suit) {
                for (Card c : hand) {
                    if (!is_trump(c, trump, R7)) expected.push_back(c);
                }
            }
            if (expected.empty()) expected = in_hand_order;
            ASSERT_EQ(r.candidate, expected) << to_log_text(hand) << " / " << to_log_text(lead);
            ++compared;
            if (r.matched_pattern && text(detect_pattern(lead, trump, R7)) != "flush_singles_only") ++non_trivial;
        }
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(non_trivial, 200);
}

// Long leads rich in pairs and tractors against hands holding many cards of the
// led suit, in hand order and shuffled (equal cards apart), give exactly the
// groups and the order of the plain enumeration.
TEST(RulesFollow, SearchEqualsPlainEnumerationOnLongLeads) {
    struct Fixed {
        const char* hand;
        const char* lead;
        TrumpSuit trump;
    };
    const Fixed fixed[] = {
        // C(20, 10): a flush of pairs, a tractor and singles against ten spade pairs.
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠ 9♠ 9♠ 8♠ 8♠ 6♠ 6♠ 5♠ 5♠ 4♠ 4♠ 2♦ 3♦",
         "A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠ 3♠ 2♠ 6♠", Suit::Heart},
        {"A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠ 9♠ 9♠ 8♠ 8♠ 6♠ 6♠ 5♠ 5♠ 4♠ 4♠",
         "A♠ A♠ K♠ K♠ Q♠ Q♠ 9♠ 9♠ 5♠ 5♠ 4♠ 4♠", Suit::Heart},
        // Trump-rank cards of the plain suits share a hand-order key, so equal ones can lie apart.
        {"RJ BJ BJ 7♥ 7♠ 7♣ 7♠ 7♣ 7♦ 7♦ A♥ A♥ K♥ Q♥ Q♥ J♥ 3♥ 3♥ 2♥ 2♥", "6♥ 6♥ 4♥ 4♥ 10♥ 9♥",
         Suit::Heart},
        {"RJ RJ 7♠ 7♥ 7♠ 7♥ 7♣ 7♦ 7♣ 7♦ BJ", "RJ RJ 7♠ 7♠ 7♣ 7♣", std::nullopt},
        // Leads that need a tractor against pairs set apart: first none one value apart, then 10-9-8.
        {"A♠ 10♠ A♠ Q♠ 8♠ Q♠ 10♠ 5♠ 3♠ 8♠ 5♠ 3♠ K♠ J♠", "K♠ K♠ Q♠ Q♠ 4♠ 2♠", Suit::Heart},
        {"A♠ 10♠ A♠ 9♠ Q♠ 8♠ Q♠ 10♠ 5♠ 9♠ 3♠ 8♠ 5♠ 3♠ K♠ J♠", "K♠ K♠ Q♠ Q♠ 4♠ 2♠", Suit::Heart},
        {"A♠ 10♠ A♠ 9♠ Q♠ 8♠ Q♠ 10♠ 5♠ 9♠ 3♠ 8♠ 5♠ 3♠ K♠ J♠", "K♠ K♠ Q♠ Q♠ J♠ J♠ 9♠ 9♠", Suit::Heart},
        // Seventeen trumps held twice: more pairs than the table of verdicts covers.
        {"RJ RJ BJ BJ 7♥ 7♥ 7♠ 7♠ 7♣ 7♣ 7♦ 7♦ A♥ A♥ K♥ K♥ Q♥ Q♥ J♥ J♥ 10♥ 10♥ 9♥ 9♥ 8♥ 8♥ 6♥ 6♥ 5♥ 5♥ "
         "4♥ 4♥ 3♥ 3♥",
         "5♥ 5♥ 4♥ 4♥", Suit::Heart},
    };
    for (const Fixed& f : fixed) {
        const auto hand = cards(f.hand), lead = cards(f.lead);
        EXPECT_EQ(describe(find_matching_pattern(hand, lead, f.trump, R7)),
                  describe(reference_enough(hand, lead, f.trump)))
            << f.hand << " / " << f.lead;
    }

    std::mt19937_64 rng(77031);
    const TrumpSuit trumps[] = {Suit::Heart, Suit::Club, Suit::BJ, std::nullopt};
    std::map<Pattern, int> matched_by_lead;
    for (int round = 0; round < 800; ++round) {
        const TrumpSuit trump = trumps[round % 4];
        const LogicalSuit suit = round % 5 == 0 ? LogicalSuit::Trump : LogicalSuit::Spade;
        const auto of_suit = get_cards_of_suit(create_deck(), suit, trump, R7);
        // Distinct cards of the suit in hand order; the deck holds each twice.
        std::vector<Card> distinct;
        for (Card c : rules_test::sorted_hand(of_suit, trump)) {
            if (distinct.empty() || distinct.back() != c) distinct.push_back(c);
        }
        // Neighbouring cards from a random start, mostly both copies, so pairs and tractors abound.
        // With pairs_only, only pairs and fewer gaps.
        const auto draw = [&](std::size_t count, bool pairs_only) {
            std::vector<Card> out;
            const std::size_t start = rng() % distinct.size();
            for (std::size_t i = 0; i < distinct.size() && out.size() < count; ++i) {
                const Card c = distinct[(start + i) % distinct.size()];
                if (rng() % (pairs_only ? 6 : 4) == 0) continue;
                out.push_back(c);
                if (out.size() < count && (pairs_only || rng() % 3 != 0)) out.push_back(c);
            }
            return out;
        };
        const std::size_t k = 4 + rng() % 9;
        const std::size_t n = std::min<std::size_t>(k + 4 + rng() % 12, distinct.size() * 2);
        auto lead = draw(k, round % 2 == 0);
        auto hand = draw(n, (round / 4) % 3 == 0);
        if (lead.size() < k || hand.size() < k) continue;
        // Plain enumeration cost: C(n, k) matches.
        double combinations = 1;
        for (std::size_t i = 1; i <= k; ++i) combinations = combinations * double(n - k + i) / double(i);
        if (combinations > 30000) continue;
        hand.push_back(card("3♦"));
        hand = rules_test::sorted_hand(hand, trump);
        if (round % 3 == 0) std::shuffle(hand.begin(), hand.end(), rng);
        const auto r = find_matching_pattern(hand, lead, trump, R7);
        ASSERT_EQ(describe(r), describe(reference_enough(hand, lead, trump)))
            << to_log_text(hand) << " / " << to_log_text(lead);
        if (r.matched_pattern) ++matched_by_lead[detect_pattern(lead, trump, R7)];
    }
    for (Pattern p : {Pattern::FlushSinglesPairs, Pattern::FlushSinglesPairsTractors, Pattern::FlushPairsOnly,
                      Pattern::FlushPairsTractors, Pattern::FlushTractorsOnly}) {
        EXPECT_GE(matched_by_lead[p], 5) << text(p);
    }
}

namespace {

bool holds(const std::vector<Card>& cards, Card c) { return std::find(cards.begin(), cards.end(), c) != cards.end(); }

void remove_equal(std::vector<Card>& from, const std::vector<Card>& drop) {
    std::erase_if(from, [&](Card c) { return holds(drop, c); });
}

// The whole follow obligation written plainly: every combination enumerated
// and tested, the filler pool from get_pairs_tractors.
MatchingPattern reference_follow(const std::vector<Card>& hand, const std::vector<Card>& lead, TrumpSuit trump) {
    const std::size_t k = lead.size();
    const LogicalSuit lead_suit = get_card_suit(lead[0], trump, R7);
    std::vector<Card> same_suit, trumps, plain;
    for (Card c : hand) {
        if (get_card_suit(c, trump, R7) == lead_suit) same_suit.push_back(c);
        (is_trump(c, trump, R7) ? trumps : plain).push_back(c);
    }
    const auto pool = [&](const std::vector<Card>& result) {
        const auto needed = static_cast<std::ptrdiff_t>(k) - static_cast<std::ptrdiff_t>(result.size());
        std::vector<Card> remaining;
        for (Card c : hand) {
            if (!holds(result, c)) remaining.push_back(c);
        }
        const auto pt = get_pairs_tractors(remaining, trump, R7);
        const auto size = [&] { return static_cast<std::ptrdiff_t>(remaining.size()); };
        for (const auto& tractor : pt.tractors) {
            if (size() > needed + 2 * static_cast<std::ptrdiff_t>(tractor.size())) remove_equal(remaining, tractor);
        }
        if (size() > needed + 5) remove_equal(remaining, pt.pairs);
        if (size() > needed) remove_equal(remaining, trumps);
        remaining.insert(remaining.end(), result.begin(), result.end());
        return remaining;
    };
    if (lead_suit == LogicalSuit::Trump) {
        if (trumps.size() < k) {
            if (trumps.empty()) return {std::nullopt, 0, pool(trumps)};
            return {MatchedSuit::Shorter, static_cast<int>(same_suit.size()), pool(trumps)};
        }
        auto found = reference_search(trumps, lead, trump);
        if (found.empty()) return {MatchedSuit::Enough, 0, same_suit};
        return {MatchedSuit::Enough, 1, found};
    }
    if (same_suit.empty()) {
        if (trumps.size() >= k) {
            auto found = reference_search(trumps, lead, trump);
            if (!found.empty()) {
                found.insert(found.end(), plain.begin(), plain.end());
                return {std::nullopt, 1, found};
            }
        }
        return {std::nullopt, 0, hand};
    }
    if (same_suit.size() < k) return {MatchedSuit::Shorter, static_cast<int>(same_suit.size()), pool(same_suit)};
    auto found = reference_search(same_suit, lead, trump);
    if (found.empty()) return {MatchedSuit::Enough, 0, same_suit};
    return {MatchedSuit::Enough, 1, found};
}

}  // namespace

// Random small hands against random leads of every kind (flushes of singles
// among them, trump leads, voids, shortages; hands in hand order or shuffled):
// the result is the plain algorithm's, row for row and card for card.
TEST(RulesFollow, WholeObligationEqualsPlainAlgorithm) {
    std::mt19937_64 rng(5150);
    const TrumpSuit trumps[] = {Suit::Heart, Suit::Spade, Suit::BJ, std::nullopt};
    std::map<std::string, int> rows;
    int flush_singles = 0;
    for (int round = 0; round < 3000; ++round) {
        const TrumpSuit trump = trumps[round % 4];
        auto deck = create_deck();
        // Mostly spades and trumps, so that every row occurs.
        std::vector<Card> pool;
        for (Card c : deck) {
            const bool rich = c.suit == Suit::Spade || is_trump(c, trump, R7);
            if (rich || rng() % 4 == 0) pool.push_back(c);
        }
        std::shuffle(pool.begin(), pool.end(), rng);
        const std::size_t hand_size = 4 + rng() % 11;
        std::vector<Card> hand(pool.begin(), pool.begin() + static_cast<long>(hand_size));
        std::vector<Card> rest(pool.begin() + static_cast<long>(hand_size), pool.end());
        hand = rules_test::sorted_hand(hand, trump);
        if (round % 3 == 0) std::shuffle(hand.begin(), hand.end(), rng);
        // The lead: one logical suit of the rest, rich in pairs, or a flush of
        // distinct cards; now and then a junk lead.
        const LogicalSuit suit = round % 3 == 0 ? LogicalSuit::Trump : (round % 7 == 0 ? LogicalSuit::Club
                                                                                      : LogicalSuit::Spade);
        auto of_suit = rules_test::sorted_hand(get_cards_of_suit(rest, suit, trump, R7), trump);
        if (of_suit.empty()) continue;
        std::vector<Card> lead;
        if (round % 4 == 1) {
            for (Card c : of_suit) {
                if (lead.size() < 1 + rng() % 7 && !holds(lead, c)) lead.push_back(c);
            }
        } else {
            const auto pairs = get_pairs(of_suit, trump, R7);
            const std::size_t want_pairs = rng() % 4, want_singles = rng() % 3;
            for (std::size_t i = 0; i < pairs.size() && i < want_pairs; ++i) lead.insert(lead.end(), {pairs[i], pairs[i]});
            for (std::size_t i = 0; i < want_singles; ++i) lead.push_back(of_suit[rng() % of_suit.size()]);
            if (lead.empty()) lead.push_back(of_suit[0]);
        }
        if (round % 11 == 0) lead.push_back(card("3♦"));
        const auto r = find_matching_pattern(hand, lead, trump, R7);
        ASSERT_EQ(describe(r), describe(reference_follow(hand, lead, trump)))
            << to_log_text(hand) << " / " << to_log_text(lead);
        ++rows[(r.matched_suit ? std::string(text(*r.matched_suit)) : "None") + (r.matched_pattern ? "+" : "0")];
        if (r.matched_pattern && detect_pattern(lead, trump, R7) == Pattern::FlushSinglesOnly) ++flush_singles;
    }
    for (const char* row : {"enough+", "enough0", "shorter+", "None+", "None0"}) EXPECT_GE(rows[row], 20) << row;
    EXPECT_GE(flush_singles, 20);
}
