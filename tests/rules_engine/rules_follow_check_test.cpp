#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string>

#include "rules_engine/rules_engine.h"
#include "support_cards.h"

using namespace rules_engine;
using rules_test::cards;

namespace {

using rules_test::R7;
using V = FollowVerdict;

int card_index(Card c) {
    if (c.rank == Rank::BJ) return 52;
    if (c.rank == Rank::RJ) return 53;
    return static_cast<int>(c.suit) * 13 + static_cast<int>(c.rank);
}

// The distinct cards of a list, by index: containment that ignores
// multiplicity, as the check's own "occurs in".
struct Presence {
    std::array<bool, 54> has{};
    explicit Presence(std::span<const Card> cards) {
        for (Card c : cards) has[static_cast<std::size_t>(card_index(c))] = true;
    }
    bool holds_all(std::span<const Card> cards) const {
        return std::all_of(cards.begin(), cards.end(), [&](Card c) { return has[static_cast<std::size_t>(card_index(c))]; });
    }
};

bool occurs_in(std::span<const Card> a, std::span<const Card> b) { return Presence(b).holds_all(a); }

// Every card of `a` is in `b` at least as often as in `a`.
bool all_copies_in(std::span<const Card> a, std::span<const Card> b) {
    std::array<int, 54> count{};
    for (Card c : a) ++count[static_cast<std::size_t>(card_index(c))];
    for (Card c : b) --count[static_cast<std::size_t>(card_index(c))];
    return std::all_of(count.begin(), count.end(), [](int n) { return n <= 0; });
}

// The check of a follow as the play confirmation made it by enumeration: the
// flush obligations, then the rows of find_matching_pattern with its whole
// candidate. A hand short of the led suit plays every copy of it, whatever
// else the candidate offers. The candidate is listed once per hand and lead
// and judged for many selections.
class Reference {
public:
    Reference(std::vector<Card> hand, std::vector<Card> lead, TrumpSuit trump)
        : hand_(std::move(hand)), lead_(std::move(lead)), trump_(trump),
          lead_pattern_(detect_pattern(lead_, trump, R7)),
          lead_suit_(get_card_suit(lead_.front(), trump, R7)),
          match_(find_matching_pattern(hand_, lead_, trump, R7)),
          offered_(match_.candidate) {}

    const MatchingPattern& match() const { return match_; }
    // The number of offered groups at the front of the candidate (up to 2,000).
    std::size_t groups() const {
        if (groups_) return *groups_;
        std::size_t n = 0;
        const std::size_t k = lead_.size();
        const bool searched = match_.matched_suit != MatchedSuit::Shorter && match_.matched_pattern;
        while (searched && n < 2000 && (n + 1) * k <= match_.candidate.size() &&
               is_exact_pattern_match(lead_pattern_, lead_, std::span<const Card>(match_.candidate).subspan(n * k, k),
                                      trump_, R7)) {
            ++n;
        }
        groups_ = n;
        return n;
    }
    const std::vector<Card>& hand() const { return hand_; }
    const std::vector<Card>& lead() const { return lead_; }
    TrumpSuit trump() const { return trump_; }

    V verdict(std::span<const Card> selected) const {
        if (selected.size() != lead_.size()) return V::WrongCount;
        if (is_flush(lead_pattern_)) {
            if (auto refusal = flush_obligations(selected)) return *refusal;
        }
        const auto& candidate = match_.candidate;
        if (match_.matched_suit == MatchedSuit::Enough) {
            // Enough of the led suit held: a card of another suit is the
            // suit's fault before any shape is judged.
            if (!occurs_in(selected, get_cards_of_suit(hand_, lead_suit_, trump_, R7))) return V::BreaksSuit;
            if (match_.matched_pattern) {
                if (!is_exact_pattern_match(lead_pattern_, lead_, selected, trump_, R7)) return V::BreaksPattern;
                if (!offered_.holds_all(selected)) return V::BreaksSuit;
            } else if (lead_pattern_ == Pattern::Tractor) {
                const auto possible_pairs = get_pairs(candidate, trump_, R7);
                if (2 * possible_pairs.size() >= lead_.size()) {
                    if (!occurs_in(selected, possible_pairs)) return V::BreaksPattern;
                } else if (!possible_pairs.empty()) {
                    const auto selected_pairs = get_pairs(selected, trump_, R7);
                    if (selected_pairs.size() != possible_pairs.size()) return V::BreaksPattern;
                    std::vector<Card> selected_singles;
                    for (Card c : selected) {
                        if (std::find(selected_pairs.begin(), selected_pairs.end(), c) == selected_pairs.end()) {
                            selected_singles.push_back(c);
                        }
                    }
                    if (!offered_.holds_all(selected_singles)) return V::BreaksSuit;
                } else if (!offered_.holds_all(selected)) {
                    return V::BreaksSuit;
                }
            } else if (!offered_.holds_all(selected)) {
                return V::BreaksSuit;
            }
        } else if (match_.matched_suit == MatchedSuit::Shorter) {
            const std::size_t n = std::min(candidate.size(), std::size_t(std::max(0, match_.matched_pattern)));
            const std::span<const Card> must_played(candidate.data() + (candidate.size() - n), n);
            if (!all_copies_in(must_played, selected)) return V::BreaksSuit;
        }
        return V::Accepted;
    }

private:
    std::optional<V> flush_obligations(std::span<const Card> selected) const {
        const auto lead = get_pairs_tractors(lead_, trump_, R7);
        const auto same_suit_cards = get_cards_of_suit(hand_, lead_suit_, trump_, R7);
        if (same_suit_cards.empty()) return std::nullopt;
        if (same_suit_cards.size() <= lead_.size()) {
            if (!all_copies_in(same_suit_cards, selected)) return V::BreaksSuit;
            return std::nullopt;
        }
        if (!occurs_in(selected, same_suit_cards)) return V::BreaksSuit;
        const auto response = get_pairs_tractors(same_suit_cards, trump_, R7);
        if (!lead.tractors.empty()) {
            for (const auto& tractor : find_tractor_follow_response(lead.tractors, response.tractors)) {
                if (!occurs_in(tractor, selected)) return V::BreaksPattern;
            }
        }
        if (response.pairs.size() <= lead.pairs.size()) {
            if (!occurs_in(response.pairs, selected)) return V::BreaksPattern;
        } else if (get_pairs(selected, trump_, R7).size() < lead.pairs.size()) {
            return V::BreaksPattern;
        }
        return std::nullopt;
    }

    std::vector<Card> hand_;
    std::vector<Card> lead_;
    TrumpSuit trump_;
    Pattern lead_pattern_;
    LogicalSuit lead_suit_;
    MatchingPattern match_;
    Presence offered_;
    mutable std::optional<std::size_t> groups_;
};

using Rng = std::mt19937_64;

std::size_t below(Rng& rng, std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); }

// `count` cards at distinct positions of `from`, in random order.
std::vector<Card> pick(Rng& rng, std::span<const Card> from, std::size_t count) {
    std::vector<std::size_t> idx(from.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::shuffle(idx.begin(), idx.end(), rng);
    std::vector<Card> out;
    for (std::size_t i = 0; i < count && i < idx.size(); ++i) out.push_back(from[idx[i]]);
    return out;
}

// The cards of `hand` less one copy of each card of `taken`.
std::vector<Card> without(std::vector<Card> hand, std::span<const Card> taken) {
    for (Card c : taken) {
        const auto it = std::find(hand.begin(), hand.end(), c);
        if (it != hand.end()) hand.erase(it);
    }
    return hand;
}

// Selections a player could make from the hand, most of them of the lead's
// length: at random, from the led suit first, whole pairs first, one of the
// offered groups (now and then with one card swapped), the must-play cards
// with fillers, and a few of another length.
std::vector<Card> selection(Rng& rng, const Reference& ref) {
    const auto& hand = ref.hand();
    const std::size_t k = ref.lead().size();
    const TrumpSuit trump = ref.trump();
    const LogicalSuit suit = get_card_suit(ref.lead().front(), trump, R7);
    std::vector<Card> same;
    for (Card c : hand) {
        if (get_card_suit(c, trump, R7) == suit) same.push_back(c);
    }
    std::vector<Card> out;
    const auto fill = [&](std::size_t n) {
        const auto extra = pick(rng, without(hand, out), n - std::min(n, out.size()));
        out.insert(out.end(), extra.begin(), extra.end());
    };
    const auto& m = ref.match();
    switch (below(rng, 12)) {
        case 0: fill(k + 1); break;
        case 1: fill(k > 0 ? k - 1 : 0); break;
        case 2:
        case 3: out = pick(rng, same, std::min(k, same.size())); fill(k); break;
        case 4: out = pick(rng, same, below(rng, std::min(k, same.size()) + 1)); fill(k); break;
        case 5:
        case 6: {
            // Whole pairs of the led suit (or of trumps), then anything.
            std::vector<Card> from = same;
            if (from.empty()) {
                for (Card c : hand) {
                    if (is_trump(c, trump, R7)) from.push_back(c);
                }
            }
            auto pairs = get_pairs(from, trump, R7);
            std::shuffle(pairs.begin(), pairs.end(), rng);
            for (Card c : pairs) {
                if (out.size() + 2 <= k && below(rng, 4) != 0) out.insert(out.end(), {c, c});
            }
            if (below(rng, 2) == 0) {
                const auto rest = pick(rng, without(from, out), std::min(k - out.size(), without(from, out).size()));
                out.insert(out.end(), rest.begin(), rest.end());
            }
            fill(k);
            break;
        }
        case 7:
        case 8: {
            if (const std::size_t groups = ref.groups(); groups > 0) {
                const std::size_t g = below(rng, groups);
                out.assign(m.candidate.begin() + static_cast<long>(g * k),
                           m.candidate.begin() + static_cast<long>((g + 1) * k));
                if (below(rng, 3) == 0) out.erase(out.begin() + static_cast<long>(below(rng, out.size())));
            }
            fill(k);
            break;
        }
        case 9:
            if (m.matched_suit == MatchedSuit::Shorter) {
                out = same;
                if (below(rng, 3) == 0 && !out.empty()) out.pop_back();
                // Fillers from the offered pool, or from anywhere.
                const std::vector<Card> pool(m.candidate.begin(), m.candidate.end() - m.matched_pattern);
                if (below(rng, 2) == 0) {
                    const auto extra = pick(rng, pool, k - std::min(k, out.size()));
                    for (Card c : extra) {
                        if (std::count(out.begin(), out.end(), c) < std::count(hand.begin(), hand.end(), c)) {
                            out.push_back(c);
                        }
                    }
                }
            }
            fill(k);
            break;
        default: fill(k); break;
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

TrumpSuit random_trump(Rng& rng) {
    static const TrumpSuit trumps[] = {Suit::Spade, Suit::Heart, Suit::Club, Suit::Diamond, Suit::BJ, Suit::RJ};
    if (below(rng, 40) == 0) return std::nullopt;
    return trumps[below(rng, 6)];
}

// The flush check's forced play in place of a flush lead that another hand beats.
std::vector<Card> forced_play(const std::vector<Card>& lead, const std::vector<Card>& follower, TrumpSuit trump) {
    const Pattern p = detect_pattern(lead, trump, R7);
    if (!is_flush(p)) return lead;
    const std::vector<std::vector<Card>> hands{lead, follower, {}, {}};
    return is_valid_flush_lead(p, lead, 0, hands, trump, R7).candidate;
}

struct Scenario {
    std::vector<Card> hand;
    std::vector<Card> lead;
    TrumpSuit trump;
};

// One logical suit dense in pairs, shared out between the lead and the
// follower (runs of pairs, the gap at the trump rank, the tied trump-rank
// cards of the other suits): singles, pairs, tractors and flushes of every
// size, the forced play of a beaten flush, and now and then a void.
Scenario dense_suit(Rng& rng) {
    Scenario s;
    s.trump = random_trump(rng);
    const TrumpSuit trump = s.trump;
    std::vector<LogicalSuit> suits{LogicalSuit::Trump};
    for (Suit p : SUITS) {
        if (get_card_suit(Card{Rank::R2, p}, trump, R7) != LogicalSuit::Trump) suits.push_back(logical_suit_of(p));
    }
    const LogicalSuit suit = below(rng, 2) == 0 ? LogicalSuit::Trump : suits[below(rng, suits.size())];
    const auto deck = create_deck();
    std::vector<Card> of_suit = get_cards_of_suit(create_deck(1), suit, trump, R7);
    std::vector<Card> others;
    for (Card c : deck) {
        if (get_card_suit(c, trump, R7) != suit) others.push_back(c);
    }
    // The lead: each card of the suit taken twice, once or not at all.
    const std::size_t kind = below(rng, 10);
    std::array<int, 54> lead_copies{};
    std::vector<Card> lead;
    const std::size_t max_lead = 2 + below(rng, 11);
    if (kind == 0) {
        lead = {of_suit[below(rng, of_suit.size())]};
    } else if (kind == 1) {
        const Card c = of_suit[below(rng, of_suit.size())];
        lead = {c, c};
    } else if (kind <= 4) {
        // Runs of two or three pairs, lone pairs and singles, by value.
        std::vector<Card> by_value = of_suit;
        sort_value_order(by_value, trump, R7);
        for (std::size_t i = 0; i < by_value.size() && lead.size() + 2 <= max_lead;) {
            const auto roll = below(rng, 6);
            const std::size_t run = roll == 0 ? 3 : (roll == 1 ? 2 : (roll == 2 ? 1 : 0));
            for (std::size_t j = 0; j < run && i + j < by_value.size() && lead.size() + 2 <= max_lead; ++j) {
                lead.insert(lead.end(), {by_value[i + j], by_value[i + j]});
            }
            if (run == 0 && below(rng, 3) == 0) lead.push_back(by_value[i]);
            i += run + 1;
        }
        if (lead.empty()) lead.push_back(of_suit.front());
        lead = rules_test::sorted_hand(lead, trump);
    } else {
        const int pair_weight = static_cast<int>(below(rng, 5));
        for (Card c : pick(rng, of_suit, of_suit.size())) {
            const auto roll = static_cast<int>(below(rng, 8));
            const int n = roll < pair_weight ? 2 : (roll < pair_weight + 2 ? 1 : 0);
            for (int i = 0; i < n && lead.size() < max_lead; ++i) lead.push_back(c);
        }
        if (lead.empty()) lead.push_back(of_suit.front());
        lead = rules_test::sorted_hand(lead, trump);
    }
    for (Card c : lead) ++lead_copies[static_cast<std::size_t>(card_index(c))];
    // The follower: the copies left, densely or sparsely, or none (a void).
    std::vector<Card> hand;
    const std::size_t density = below(rng, 6);
    if (density != 0) {
        for (Card c : of_suit) {
            const int left = 2 - lead_copies[static_cast<std::size_t>(card_index(c))];
            // Both copies together often, for runs of pairs.
            const bool both = left == 2 && below(rng, 6) < density;
            for (int i = 0; i < left; ++i) {
                if (both || below(rng, 6) < density) hand.push_back(c);
            }
        }
    }
    if (hand.size() > 25) hand = pick(rng, hand, 25);
    const std::size_t size = std::max(lead.size(), hand.size() + below(rng, 8));
    const auto rest = pick(rng, others, std::min<std::size_t>(25, size) - std::min<std::size_t>(25, hand.size()));
    hand.insert(hand.end(), rest.begin(), rest.end());
    s.hand = rules_test::sorted_hand(hand, trump);
    if (below(rng, 4) == 0) lead = forced_play(lead, s.hand, trump);
    s.lead = lead;
    return s;
}

// A real deal: the leader's and the follower's hands from one shuffled pack,
// the lead a single, pair or tractor of the leader's, or a flush of one of its
// suits (or the forced play when the follower beats it); rarely a lead of two
// suits.
Scenario dealt(Rng& rng) {
    Scenario s;
    s.trump = random_trump(rng);
    const TrumpSuit trump = s.trump;
    auto deck = create_deck();
    std::shuffle(deck.begin(), deck.end(), rng);
    const std::size_t n = 1 + below(rng, 25);
    std::vector<Card> leader(deck.begin(), deck.begin() + 25);
    std::vector<Card> follower(deck.begin() + 25, deck.begin() + 25 + static_cast<long>(n));
    s.hand = rules_test::sorted_hand(follower, trump);
    leader = rules_test::sorted_hand(leader, trump);
    const auto pt = get_pairs_tractors(leader, trump, R7);
    std::vector<Card> lead;
    switch (below(rng, 5)) {
        case 0:
            if (!pt.tractors.empty()) {
                for (Card c : pt.tractors[below(rng, pt.tractors.size())]) lead.insert(lead.end(), {c, c});
            }
            break;
        case 1:
            if (!pt.pairs.empty()) {
                const Card c = pt.pairs[below(rng, pt.pairs.size())];
                lead = {c, c};
            }
            break;
        case 2:
        case 3: {
            const Card c = leader[below(rng, leader.size())];
            auto suit = get_cards_of_suit(leader, get_card_suit(c, trump, R7), trump, R7);
            lead = pick(rng, suit, 2 + below(rng, suit.size()));
            lead = rules_test::sorted_hand(lead, trump);
            if (below(rng, 2) == 0) lead = forced_play(lead, s.hand, trump);
            break;
        }
        default: break;
    }
    if (lead.empty()) lead = {leader[below(rng, leader.size())]};
    // Now and then a lead of two logical suits, which nothing matches.
    if (below(rng, 25) == 0) {
        for (Card c : leader) {
            if (get_card_suit(c, trump, R7) != get_card_suit(lead.front(), trump, R7)) {
                lead.push_back(c);
                break;
            }
        }
    }
    if (lead.size() > s.hand.size()) lead.resize(s.hand.size());
    s.lead = lead;
    return s;
}

// Every trump but those of a 12-card trump flush: 24 trumps against it.
Scenario trump_flush_against_the_rest(const char* lead, TrumpSuit trump = Suit::Heart) {
    Scenario s;
    s.trump = trump;
    s.lead = cards(lead);
    auto trumps = get_cards_of_suit(create_deck(), LogicalSuit::Trump, trump, R7);
    s.hand = rules_test::sorted_hand(without(trumps, s.lead), trump);
    s.hand.push_back(cards("2♠").front());
    return s;
}

std::string describe(const Scenario& s, std::span<const Card> selected) {
    return "hand " + to_log_text(s.hand) + "\nlead " + to_log_text(s.lead) + "\nselected " + to_log_text(selected) +
           "\ntrump " + (s.trump ? std::string(text(*s.trump)) : "none");
}

struct Tally {
    int compared = 0;
    std::map<V, int> verdicts;
    std::map<std::string, int> rows;
};

// Judges `count` selections of the scenario both ways; false at the first difference.
bool compare(const Scenario& s, Rng& rng, int count, Tally& tally) {
    const Reference ref(s.hand, s.lead, s.trump);
    const auto& m = ref.match();
    const std::string row = (m.matched_suit ? std::string(text(*m.matched_suit)) : "none") +
                            (m.matched_suit == MatchedSuit::Shorter ? "" : (m.matched_pattern ? "+" : "-"));
    for (int i = 0; i < count; ++i) {
        const auto selected = selection(rng, ref);
        const V expected = ref.verdict(selected);
        const FollowCheck got = check_follow(s.hand, s.lead, selected, s.trump, R7);
        EXPECT_EQ(text(got.verdict), text(expected)) << describe(s, selected);
        if (got.verdict != expected) return false;
        if (got.matched) {
            EXPECT_EQ(got.matched_suit, m.matched_suit) << describe(s, selected);
            EXPECT_EQ(got.matched_pattern, m.matched_pattern) << describe(s, selected);
            if (got.matched_suit != m.matched_suit || got.matched_pattern != m.matched_pattern) return false;
        }
        ++tally.compared;
        ++tally.verdicts[expected];
        ++tally.rows[row];
    }
    return true;
}

}  // namespace

// The check without enumeration gives the enumerating check's verdict on
// dense suits, real deals and the 24-trump follows of 12-card trump flushes.
TEST(RulesFollowCheck, SameVerdictAsTheEnumeration) {
    Rng rng(3232);
    Tally tally;
    for (int i = 0; i < 2600; ++i) ASSERT_TRUE(compare(dense_suit(rng), rng, 45, tally));
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(compare(dealt(rng), rng, 40, tally));
    // Trump flushes of twelve cards of every kind against the other 24 trumps.
    for (const char* lead : {
             "A♥ K♥ Q♥ J♥ 10♥ 9♥ 8♥ 6♥ 5♥ 4♥ 3♥ 2♥",                  // singles only
             "A♥ A♥ K♥ Q♥ Q♥ 10♥ 9♥ 9♥ 6♥ 4♥ 4♥ 2♥",                 // singles and pairs
             "RJ RJ BJ BJ A♥ Q♥ J♥ 10♥ 9♥ 6♥ 4♥ 2♥",                // singles and a tractor
             "A♥ A♥ K♥ K♥ 9♥ 9♥ 5♥ 5♥ 4♥ 3♥ 2♥ 8♥",                 // singles, pairs and a tractor
             "A♥ A♥ Q♥ Q♥ 10♥ 10♥ 8♥ 8♥ 5♥ 5♥ 3♥ 3♥",               // pairs only
             "7♥ 7♥ 7♠ 7♠ A♥ A♥ K♥ K♥ 9♥ 9♥ 4♥ 4♥",                 // pairs and tractors
             "RJ RJ BJ BJ 7♥ 7♥ 10♥ 10♥ 9♥ 9♥ 8♥ 8♥",               // tractors only
             "Q♥ Q♥ J♥ J♥ 10♥ 10♥ 5♥ 5♥ 4♥ 4♥ 3♥ 3♥",               // two tractors of three
         }) {
        ASSERT_TRUE(compare(trump_flush_against_the_rest(lead), rng, 600, tally));
    }
    EXPECT_GE(tally.compared, 200000);
    for (V v : {V::Accepted, V::WrongCount, V::BreaksPattern, V::BreaksSuit}) {
        EXPECT_GE(tally.verdicts[v], 5000) << text(v);
    }
    for (const char* row : {"enough+", "enough-", "shorter", "none+", "none-"}) EXPECT_GE(tally.rows[row], 2000) << row;
}

// Whether a matching play exists, against the enumeration, on lists of one
// suit dense in pairs: runs across the trump rank, tied trump-rank cards and
// jokers, for leads of every shape.
TEST(RulesFollowCheck, MatchExistsAsTheEnumerationFindsOne) {
    Rng rng(99);
    int found = 0;
    int none = 0;
    for (int i = 0; i < 8000; ++i) {
        const Scenario s = dense_suit(rng);
        const LogicalSuit suit = get_card_suit(s.lead.front(), s.trump, R7);
        std::vector<Card> list;
        for (Card c : s.hand) {
            if (get_card_suit(c, s.trump, R7) == suit) list.push_back(c);
        }
        if (list.size() < s.lead.size()) continue;
        const auto m = find_matching_pattern(s.hand, s.lead, s.trump, R7);
        ASSERT_EQ(m.matched_suit, MatchedSuit::Enough);
        const bool exists = detail::matching_play_exists(list, s.lead, s.trump, R7);
        ASSERT_EQ(exists, m.matched_pattern == 1) << describe(s, {});
        (exists ? found : none)++;
    }
    EXPECT_GE(found, 500);
    EXPECT_GE(none, 300);
}

TEST(RulesFollowCheck, Cases) {
    struct Case {
        const char* name;
        const char* lead;
        const char* hand;
        const char* selected;
        V verdict;
    };
    // ♥ trump, 7 the trump rank.
    const Case cases[] = {
        {"wrong count", "A♠", "K♠ Q♠", "K♠ Q♠", V::WrongCount},
        {"void: anything", "A♠ A♠", "3♣ 4♦ 5♦", "3♣ 5♦", V::Accepted},
        {"a pair held must answer a pair", "A♠ A♠", "K♠ K♠ 3♠", "K♠ 3♠", V::BreaksPattern},
        {"trumping while holding the suit", "A♠", "K♠ 3♥", "3♥", V::BreaksSuit},
        {"an off-suit single while holding the suit", "A♠", "K♠ 4♣", "4♣", V::BreaksSuit},
        {"an off-suit pair while holding a pair of the suit", "A♠ A♠", "K♠ K♠ 4♣ 4♣", "4♣ 4♣", V::BreaksSuit},
        {"a pair half off-suit while holding a pair of the suit", "A♠ A♠", "K♠ K♠ 4♣", "K♠ 4♣", V::BreaksSuit},
        {"tractor: pair cards held, an off-suit card played", "J♠ J♠ 10♠ 10♠", "8♠ 8♠ 5♠ 5♠ 3♠ 4♣", "8♠ 8♠ 5♠ 4♣",
         V::BreaksSuit},
        {"tractor: one pair held, off-suit cards beside it", "J♠ J♠ 10♠ 10♠", "8♠ 8♠ 5♠ 3♠ 4♣ 4♦", "8♠ 8♠ 4♣ 4♦",
         V::BreaksSuit},
        {"tractor across the trump rank", "J♠ J♠ 10♠ 10♠", "8♠ 8♠ 6♠ 6♠ 3♠", "8♠ 6♠ 8♠ 6♠", V::Accepted},
        {"tractor held, two pairs apart played", "J♠ J♠ 10♠ 10♠", "8♠ 8♠ 6♠ 6♠ 3♠ 3♠", "8♠ 8♠ 3♠ 3♠",
         V::BreaksPattern},
        {"tied trump-rank pairs are no tractor", "K♥ K♥ Q♥ Q♥", "7♠ 7♠ 7♣ 7♣ 2♥ 3♥", "7♠ 7♠ 7♣ 7♣", V::Accepted},
        {"shorter: every held card played", "A♠ A♠ K♠ K♠", "9♠ Q♣ Q♣ 5♦ 3♦", "9♠ 5♦ 3♦ Q♣", V::Accepted},
        {"shorter: held card left out, outside the pool", "A♠ A♠ K♠ K♠", "9♠ 2♥ Q♣ Q♣ 5♦ 3♦", "2♥ Q♣ Q♣ 5♦",
         V::BreaksSuit},
        {"shorter: the one card held left out, the play all filler", "8♠ 8♠", "6♠ K♣ 10♣ 3♦", "K♣ 10♣",
         V::BreaksSuit},
        {"shorter: the one card held and a club", "8♠ 8♠", "6♠ K♣ 10♣ 3♦", "6♠ K♣", V::Accepted},
        {"shorter: a card held twice, one copy played", "9♠ 9♠ 8♠ 8♠", "6♠ 6♠ K♣ 10♣ 3♦", "6♠ K♣ 10♣ 3♦",
         V::BreaksSuit},
        {"shorter: a card held twice, both played", "9♠ 9♠ 8♠ 8♠", "6♠ 6♠ K♣ 10♣ 3♦", "K♣ 6♠ 3♦ 6♠",
         V::Accepted},
        {"shorter trump lead: a trump held twice, one copy played", "A♥ A♥ K♥ K♥", "2♥ 2♥ 4♣ 5♣ 6♣", "2♥ 4♣ 5♣ 6♣",
         V::BreaksSuit},
        {"flush, fewer held: a card held twice, one copy played", "A♠ K♠ Q♠", "6♠ 6♠ K♣ 10♣", "6♠ K♣ 10♣",
         V::BreaksSuit},
        {"flush, fewer held: both copies played", "A♠ K♠ Q♠", "6♠ 6♠ K♣ 10♣", "6♠ 10♣ 6♠", V::Accepted},
        {"flush, fewer held: all filler", "A♠ K♠ Q♠", "6♠ K♣ 10♣ 3♦", "K♣ 10♣ 3♦", V::BreaksSuit},
        {"flush, as many held: a card held twice, one copy played", "A♠ K♠ Q♠", "6♠ 6♠ 4♠ K♣", "6♠ 4♠ K♣",
         V::BreaksSuit},
        {"flush, as many held: all of them", "A♠ K♠ Q♠", "6♠ 6♠ 4♠ K♣", "4♠ 6♠ 6♠", V::Accepted},
        {"forced tractor of a beaten flush", "8♠ 6♠ 5♠ 8♠ 6♠ 5♠", "J♠ J♠ 10♠ 10♠ 9♠ 9♠ 2♠", "J♠ J♠ 10♠ 10♠ 9♠ 9♠",
         V::Accepted},
        {"flush: a held pair left out", "A♠ K♠ K♠", "3♠ 3♠ 4♠ 5♠ 6♠", "4♠ 5♠ 6♠", V::BreaksPattern},
        {"a card not held", "A♠", "K♠ Q♠", "J♠", V::BreaksSuit},
        {"a card more often than held", "A♠ A♠", "K♠ Q♠", "K♠ K♠", V::BreaksSuit},
    };
    for (const Case& c : cases) {
        const auto hand = cards(c.hand);
        EXPECT_EQ(text(check_follow(hand, cards(c.lead), cards(c.selected), Suit::Heart, R7).verdict), text(c.verdict))
            << c.name;
    }
}

TEST(RulesFollowCheck, RefusesMalformedInput) {
    EXPECT_THROW(check_follow(cards("A♠"), {}, cards("A♠"), Suit::Heart, R7), std::invalid_argument);
    EXPECT_THROW(check_follow(cards("A♠ A♠ A♠"), cards("K♠"), cards("A♠"), Suit::Heart, R7), std::invalid_argument);
    EXPECT_THROW(check_follow(cards("A♠"), cards("K♠ K♠ K♠"), cards("A♠"), Suit::Heart, R7), std::invalid_argument);
    const std::vector<Card> malformed{Card{Rank::A, Suit::BJ}};
    EXPECT_THROW(check_follow(malformed, cards("K♠"), cards("A♠"), Suit::Heart, R7),
                 std::invalid_argument);
}
