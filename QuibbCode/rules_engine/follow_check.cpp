#include "rules_engine/follow_check.h"

#include <algorithm>
#include <array>
#include <functional>
#include <stdexcept>
#include <string>

#include "rules_engine/card_list.h"
#include "rules_engine/log_text.h"
#include "rules_engine/patterns.h"
#include "rules_engine/rules_internal.h"

namespace rules_engine {

namespace {

using detail::Analysis;
using detail::contains;
using detail::CardList;
using detail::TrumpContext;

constexpr std::array<std::string_view, 4> kFollowVerdictText{"accepted", "wrong_count", "breaks_pattern", "breaks_suit"};

// Copies of each card, by card id, and the number of distinct cards.
struct Copies {
    std::array<std::uint8_t, 54> by_id{};
    int distinct = 0;
};

// Throws for a malformed card, and for a third copy when `limit` is set.
Copies count_copies(std::span<const Card> cards, const char* limit) {
    Copies out;
    for (Card c : cards) {
        detail::check_card_fast(c);
        std::uint8_t& n = out.by_id[static_cast<std::size_t>(detail::card_id(c))];
        if (n == 2 && limit) throw std::invalid_argument(std::string("check_follow: a card more than twice in the ") + limit);
        if (n == 0) ++out.distinct;
        if (n < 255) ++n;
    }
    return out;
}

// Every card of `a` occurs in `b` (equal rank and suit; multiplicity ignored).
bool occurs_in(std::span<const Card> a, std::span<const Card> b) {
    return std::all_of(a.begin(), a.end(), [&](Card c) { return contains(b, c); });
}

// Every card of `held` occurs in `selected` as often as in `held`: both copies
// of a card held twice are played.
bool every_copy_played(std::span<const Card> held, std::span<const Card> selected) {
    const Copies need = count_copies(held, nullptr);
    const Copies got = count_copies(selected, nullptr);
    for (std::size_t id = 0; id < need.by_id.size(); ++id) {
        if (got.by_id[id] < need.by_id[id]) return false;
    }
    return true;
}

std::span<const Card> pair_cards(const Analysis& a) {
    return {a.pairs.data(), static_cast<std::size_t>(a.n_pairs)};
}

// The shape of a response made of `pairs` pairs, `r2` tractors of two and `r3`
// of three, with a card held once when it has more cards than its pairs hold.
void shape(Analysis& r, int n_cards, int pairs, int r2, int r3) {
    r.n_cards = n_cards;
    r.one_suit = true;
    r.has_single = n_cards > 2 * pairs;
    r.n_pairs = pairs;
    r.n_tractors = r2 + r3;
    r.tractor_pairs = 2 * r2 + 3 * r3;
    for (int t = 0; t < r.n_tractors; ++t) r.tractor_len[static_cast<std::size_t>(t)] = t < r3 ? 3 : 2;
}

// The tractor being built while the pairs are walked from the highest value
// down: none, one pair, or two pairs.
enum Open : std::uint8_t { kNone, kOne, kTwo };

// Reachable shapes of the pair sets: by the tractor being built, the pairs
// taken and the tractors of three, a bit for each reachable count of tractors
// of two.
class PairShapes {
public:
    explicit PairShapes(int max_pairs) : max_pairs_(max_pairs), max_r3_(max_pairs / 3) { clear(); }

    std::uint32_t& at(int open, int pairs, int r3) {
        return masks_[static_cast<std::size_t>((open * (kPairs + 1) + pairs) * (kR3 + 1) + r3)];
    }
    std::uint32_t at(int open, int pairs, int r3) const {
        return masks_[static_cast<std::size_t>((open * (kPairs + 1) + pairs) * (kR3 + 1) + r3)];
    }
    void clear() {
        for (int o = 0; o < 3; ++o) {
            for (int p = 0; p <= max_pairs_; ++p) {
                for (int r3 = 0; r3 <= max_r3_; ++r3) at(o, p, r3) = 0;
            }
        }
    }
    int max_pairs() const { return max_pairs_; }
    int max_r3() const { return max_r3_; }

    static constexpr int kPairs = 27;  // a logical suit has at most 18 distinct cards
    static constexpr int kR3 = kPairs / 3;

private:
    int max_pairs_;
    int max_r3_;
    std::array<std::uint32_t, 3 * (kPairs + 1) * (kR3 + 1)> masks_{};
};

struct State {
    int open;
    int r3;
    std::uint32_t r2;  // the bit mask of tractor-of-two counts
};

// The tractor being built ends: two pairs make a tractor of two, one stays a lone pair.
State close(State s) { return {kNone, s.r3, s.open == kTwo ? s.r2 << 1 : s.r2}; }

// A pair one value below the last one taken (or the first of a new run).
State extend(State s) {
    if (s.open == kNone) return {kOne, s.r3, s.r2};
    if (s.open == kOne) return {kTwo, s.r3, s.r2};
    return {kNone, s.r3 + 1, s.r2};
}

// Whether some k cards of `list` (one logical suit) match the lead. A
// response's shape depends only on the values of the cards it holds twice and
// on whether it holds a card once, so the cards held twice are walked by value
// from the highest, taking at each value none, one or several of them, with
// the tractors formed as the pattern analysis forms them (runs of consecutive
// values, at most three pairs each, a repeated value ending one run and
// starting the next); every reachable count of pairs, tractors of two and
// tractors of three is then judged like a combination of that shape.
bool match_exists(std::span<const Card> list, Pattern lead_pattern, const Analysis& lead, const TrumpContext& ctx) {
    const int k = lead.n_cards;
    if (k <= 0 || list.size() < static_cast<std::size_t>(k)) return false;
    if (lead_pattern == Pattern::Single || lead_pattern == Pattern::FlushSinglesOnly) return true;
    const Copies copies = count_copies(list, "searched cards");
    std::array<int, 54> values{};
    int n_pairs = 0;
    std::array<bool, 54> seen{};
    for (Card c : list) {
        const auto id = static_cast<std::size_t>(detail::card_id(c));
        if (copies.by_id[id] == 2 && !seen[id]) {
            seen[id] = true;
            values[static_cast<std::size_t>(n_pairs++)] = ctx.value(c);
        }
    }
    if (n_pairs > PairShapes::kPairs) throw std::invalid_argument("check_follow: more distinct cards than a suit holds");
    std::sort(values.begin(), values.begin() + n_pairs, std::greater<>());
    // The singles are distinct cards not taken as pairs.
    const int p_min = std::max(0, k - copies.distinct);
    const int p_max = std::min(k / 2, n_pairs);
    if (p_min > p_max) return false;

    PairShapes now(p_max);
    PairShapes next(p_max);
    now.at(kNone, 0, 0) = 1;
    for (int i = 0; i < n_pairs;) {
        const int value = values[static_cast<std::size_t>(i)];
        int same = 1;
        while (i + same < n_pairs && values[static_cast<std::size_t>(i + same)] == value) ++same;
        const bool follows = i > 0 && values[static_cast<std::size_t>(i - 1)] == value + 1;
        next.clear();
        for (int o = 0; o < 3; ++o) {
            for (int p = 0; p <= p_max; ++p) {
                for (int r3 = 0; r3 <= now.max_r3(); ++r3) {
                    const std::uint32_t mask = now.at(o, p, r3);
                    if (mask == 0) continue;
                    State s{o, r3, mask};
                    if (!follows) s = close(s);
                    const State none = close(s);
                    next.at(none.open, p, none.r3) |= none.r2;
                    // Several cards of one value: the first extends the run, each
                    // further one ends it and starts the next.
                    State taken = extend(s);
                    for (int c = 1; c <= same && p + c <= p_max; ++c) {
                        if (c > 1) taken = extend(close(taken));
                        if (taken.r3 <= next.max_r3()) next.at(taken.open, p + c, taken.r3) |= taken.r2;
                    }
                }
            }
        }
        std::swap(now, next);
        i += same;
    }
    Analysis response;
    response.first_suit = lead.first_suit;
    for (int p = p_min; p <= p_max; ++p) {
        for (int r3 = 0; r3 <= now.max_r3(); ++r3) {
            std::uint32_t mask = 0;
            for (int o = 0; o < 3; ++o) mask |= close(State{o, r3, now.at(o, p, r3)}).r2;
            for (int r2 = 0; mask != 0; ++r2, mask >>= 1) {
                if ((mask & 1) == 0) continue;
                shape(response, k, p, r2, r3);
                if (detail::shapes_match(lead_pattern, lead, response)) return true;
            }
        }
    }
    return false;
}

// Whether every card of the tractors that find_tractor_follow_response would
// give occurs in `selected` (true when it gives none). Tractors hold two or
// three pairs and a cut one leaves a single pair that answers nothing, so its
// first answer gives each lead tractor in turn the first unused tractor of the
// hand that is long enough and leaves the rest answerable, cut to its first
// pairs.
bool answering_tractors_played(const Analysis& lead, const Analysis& hand, std::span<const Card> selected) {
    int need3 = 0;
    int need2 = 0;
    for (int t = 0; t < lead.n_tractors; ++t) (lead.tractor_len[static_cast<std::size_t>(t)] == 3 ? need3 : need2)++;
    int have3 = 0;
    int have2 = 0;
    for (int t = 0; t < hand.n_tractors; ++t) (hand.tractor_len[static_cast<std::size_t>(t)] == 3 ? have3 : have2)++;
    const auto answerable = [](int n3, int n2, int h3, int h2) { return n3 <= h3 && n3 + n2 <= h3 + h2; };
    if (!answerable(need3, need2, have3, have2)) return true;
    std::array<bool, 27> used{};
    for (int i = 0; i < lead.n_tractors; ++i) {
        const int len = lead.tractor_len[static_cast<std::size_t>(i)];
        (len == 3 ? need3 : need2)--;
        for (int t = 0; t < hand.n_tractors; ++t) {
            const auto u = static_cast<std::size_t>(t);
            const int own = hand.tractor_len[u];
            if (used[u] || own < len) continue;
            const int h3 = have3 - (own == 3);
            const int h2 = have2 - (own == 2);
            if (!answerable(need3, need2, h3, h2)) continue;
            used[u] = true;
            have3 = h3;
            have2 = h2;
            const std::span<const Card> answer(hand.pairs.data() + hand.tractor_start[u], static_cast<std::size_t>(len));
            if (!occurs_in(answer, selected)) return false;
            break;
        }
    }
    return true;
}

// The obligations of a follow to a flush lead; the verdict when one is broken.
std::optional<FollowVerdict> flush_obligations(std::span<const Card> same_suit_cards, const Analysis& lead,
                                               std::span<const Card> selected, const TrumpContext& ctx) {
    if (same_suit_cards.empty()) return std::nullopt;
    if (same_suit_cards.size() <= static_cast<std::size_t>(lead.n_cards)) {
        if (!every_copy_played(same_suit_cards, selected)) return FollowVerdict::BreaksSuit;
        return std::nullopt;
    }
    if (!occurs_in(selected, same_suit_cards)) return FollowVerdict::BreaksSuit;
    Analysis response;
    detail::analyse(same_suit_cards, ctx, response);
    if (lead.n_tractors > 0 && !answering_tractors_played(lead, response, selected)) {
        return FollowVerdict::BreaksPattern;
    }
    if (response.n_pairs <= lead.n_pairs) {
        if (!occurs_in(pair_cards(response), selected)) return FollowVerdict::BreaksPattern;
    } else {
        Analysis chosen;
        detail::analyse(selected, ctx, chosen);
        if (chosen.n_pairs < lead.n_pairs) return FollowVerdict::BreaksPattern;
    }
    return std::nullopt;
}

// The hand holds enough of the led suit and nothing of it matches the lead.
FollowVerdict unmatched(Pattern lead_pattern, std::span<const Card> same_suit_cards, std::span<const Card> selected,
                        const Analysis& chosen, const TrumpContext& ctx) {
    if (lead_pattern != Pattern::Tractor) {
        return occurs_in(selected, same_suit_cards) ? FollowVerdict::Accepted : FollowVerdict::BreaksSuit;
    }
    Analysis held;
    detail::analyse(same_suit_cards, ctx, held);
    const std::span<const Card> possible_pairs = pair_cards(held);
    RULES_DEBUG("Possible pairs: {}, required count: {}", to_log_text(possible_pairs), selected.size());
    if (2 * possible_pairs.size() >= selected.size()) {
        return occurs_in(selected, possible_pairs) ? FollowVerdict::Accepted : FollowVerdict::BreaksPattern;
    }
    if (!possible_pairs.empty()) {
        const std::span<const Card> selected_pairs = pair_cards(chosen);
        if (selected_pairs.size() != possible_pairs.size()) return FollowVerdict::BreaksPattern;
        for (Card c : selected) {
            if (!contains(selected_pairs, c) && !contains(same_suit_cards, c)) return FollowVerdict::BreaksSuit;
        }
        return FollowVerdict::Accepted;
    }
    return occurs_in(selected, same_suit_cards) ? FollowVerdict::Accepted : FollowVerdict::BreaksSuit;
}

}  // namespace

std::string_view text(FollowVerdict verdict) {
    const auto i = static_cast<std::size_t>(verdict);
    if (i >= kFollowVerdictText.size()) throw std::invalid_argument("malformed follow verdict");
    return kFollowVerdictText[i];
}

namespace detail {

bool matching_play_exists(std::span<const Card> cards, std::span<const Card> lead_cards, TrumpSuit trump_suit,
                          Rank trump_rank) {
    if (lead_cards.empty()) throw std::invalid_argument("matching_play_exists: the lead has no cards");
    const TrumpContext ctx(trump_suit, trump_rank);
    Analysis lead;
    analyse(lead_cards, ctx, lead);
    return match_exists(cards, detect_pattern(lead_cards, trump_suit, trump_rank), lead, ctx);
}

}  // namespace detail

FollowCheck check_follow(std::span<const Card> hand, std::span<const Card> lead_cards,
                         std::span<const Card> selected, TrumpSuit trump_suit, Rank trump_rank) {
    if (lead_cards.empty()) throw std::invalid_argument("check_follow: the lead has no cards");
    const TrumpContext ctx(trump_suit, trump_rank);
    const Copies held = count_copies(hand, "hand");
    (void)count_copies(lead_cards, "lead");
    const Copies picked = count_copies(selected, nullptr);
    FollowCheck out;
    const std::size_t k = lead_cards.size();
    if (selected.size() != k) {
        out.verdict = FollowVerdict::WrongCount;
        return out;
    }
    for (std::size_t id = 0; id < picked.by_id.size(); ++id) {
        if (picked.by_id[id] > held.by_id[id]) {
            out.verdict = FollowVerdict::BreaksSuit;
            return out;
        }
    }
    const Pattern lead_pattern = detect_pattern(lead_cards, trump_suit, trump_rank);
    Analysis lead;
    detail::analyse(lead_cards, ctx, lead);
    const LogicalSuit lead_suit = ctx.suit(lead_cards[0]);
    CardList same_suit_cards;
    for (Card c : hand) {
        if (ctx.suit(c) == lead_suit) same_suit_cards.push_back(c);
    }
    if (is_flush(lead_pattern)) {
        if (const auto broken = flush_obligations(same_suit_cards, lead, selected, ctx)) {
            out.verdict = *broken;
            return out;
        }
    }

    out.matched = true;
    Analysis chosen;
    detail::analyse(selected, ctx, chosen);
    const bool exact = chosen.one_suit && (chosen.first_suit == lead_suit || chosen.first_suit == LogicalSuit::Trump) &&
                       detail::shapes_match(lead_pattern, lead, chosen);
    const bool of_led_suit = chosen.one_suit && chosen.first_suit == lead_suit;
    const std::size_t n = same_suit_cards.size();

    if (n == 0) {
        // Void: anything goes. For a plain lead, a trump answer may exist.
        if (lead_suit != LogicalSuit::Trump) {
            CardList trumps;
            for (Card c : hand) {
                if (ctx.trump(c)) trumps.push_back(c);
            }
            out.matched_pattern = trumps.size() >= k && match_exists(trumps, lead_pattern, lead, ctx) ? 1 : 0;
        }
        return out;
    }
    if (n < k) {
        out.matched_suit = MatchedSuit::Shorter;
        out.matched_pattern = static_cast<int>(n);
        RULES_DEBUG("Must played cards: {}, selected: {}", to_log_text(std::span<const Card>(same_suit_cards)),
                    to_log_text(selected));
        // Short of the led suit: all of it is played, the rest is free.
        if (!every_copy_played(same_suit_cards, selected)) out.verdict = FollowVerdict::BreaksSuit;
        return out;
    }
    out.matched_suit = MatchedSuit::Enough;
    // Enough of the led suit held: a card of another suit leaves some of it
    // unplayed, which is the suit's fault whatever the shape.
    if (!occurs_in(selected, same_suit_cards)) {
        out.matched_pattern = match_exists(same_suit_cards, lead_pattern, lead, ctx) ? 1 : 0;
        out.verdict = FollowVerdict::BreaksSuit;
        return out;
    }
    // A selection of the led suit that matches is itself one of the matching
    // combinations, so it is on offer.
    if ((exact && of_led_suit) || match_exists(same_suit_cards, lead_pattern, lead, ctx)) {
        out.matched_pattern = 1;
        if (!exact) {
            out.verdict = FollowVerdict::BreaksPattern;
        } else if (!of_led_suit) {
            out.verdict = FollowVerdict::BreaksSuit;
        }
        return out;
    }
    out.verdict = unmatched(lead_pattern, same_suit_cards, selected, chosen, ctx);
    return out;
}

}  // namespace rules_engine
