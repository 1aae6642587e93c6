// The computer player's follows: the trick assessment, one function per case
// of the flush follow and of the follow of singles, pairs and tractors
// (enough, short and void), and the completion that makes every follow as
// long as the lead.
#include "rules_engine/rule_based_bot.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "rules_engine/card_list.h"
#include "rules_engine/follow_obligations.h"
#include "rules_engine/log_text.h"
#include "rules_engine/pairs_tractors.h"
#include "rules_engine/rules_internal.h"
#include "rules_engine/trick_scoring.h"

namespace rules_engine {

namespace {

using Cards = detail::CardList;

using detail::ACE_VALUE;
using detail::contains;
using detail::KING_VALUE;
using detail::POINTS_WORTH_TAKING;
using detail::TRUMP_ACE_VALUE;
using detail::TRUMP_KING_VALUE;
using detail::TRUMP_VALUE_BASE;

bool contains_id(std::span<const int> ids, int id) { return detail::contains_player(ids, id); }

bool rank_in(Card card, std::initializer_list<Rank> ranks) {
    for (Rank r : ranks)
        if (card.rank == r) return true;
    return false;
}

// Kings and tens, the cards worth ten points.
bool is_point(Card c) { return rank_in(c, {Rank::K, Rank::R10}); }
// Every card that scores: fives, kings and tens.
bool is_scoring(Card c) { return rank_in(c, {Rank::R5, Rank::K, Rank::R10}); }

// The cards of x that are equal to none of y, in the order of x.
Cards without(std::span<const Card> x, std::span<const Card> y) {
    Cards out;
    out.reserve(x.size());
    // The cards of y as a set by face; a card outside its room is looked for in y itself.
    detail::FaceSet set;
    bool all_in_room = true;
    for (Card c : y) all_in_room &= set.add(c);
    Card* to = out.data();
    if (all_in_room) {
        for (Card c : x) {
            *to = c;
            to += !set.has(c);
        }
    } else {
        for (Card c : x) {
            *to = c;
            to += !contains(y, c);
        }
    }
    out.set_size(static_cast<std::size_t>(to - out.data()));
    return out;
}

template <class Pred>
Cards filter(std::span<const Card> x, Pred pred) {
    Cards out;
    out.append_if(x, pred);
    return out;
}

Cards concat(std::span<const Card> a, std::span<const Card> b) {
    Cards out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.data(), a.data() + a.size());
    out.insert(out.end(), b.data(), b.data() + b.size());
    return out;
}

Cards last_n(std::span<const Card> x, std::size_t n) {
    if (n >= x.size()) return Cards(x);
    return Cards(x.last(n));
}

Cards first_n(std::span<const Card> x, std::size_t n) {
    if (n >= x.size()) return Cards(x);
    return Cards(x.first(n));
}

// The n cards after the first (the second highest on, of a list in value order).
Cards after_first(std::span<const Card> x, std::size_t n) { return Cards(x.subspan(1, n)); }

Cards flatten(const std::vector<Group>& groups) {
    Cards out;
    for (const auto& g : groups) out.insert(out.end(), g.data(), g.data() + g.size());
    return out;
}

std::size_t pair_card_count(const std::vector<Group>& groups) {
    std::size_t n = 0;
    for (const auto& g : groups) n += g.size();
    return n;
}

// Removes the first card equal to card; false when there is none.
bool remove_first(Cards& cards, Card card) {
    auto it = std::find(cards.begin(), cards.end(), card);
    if (it == cards.end()) return false;
    cards.erase(it);
    return true;
}

void remove_all(Cards& cards, Card card) {
    cards.erase(std::remove(cards.begin(), cards.end(), card), cards.end());
}

// Value order: descending card_value, equal values keeping their order.
struct ValueSorter {
    detail::TrumpContext context;

    void sort(std::span<Card> list) const {
        if (list.size() >= 2) detail::sort_by_value(list, detail::ValueDirection::HighFirst, context);
    }
    Cards sorted(std::span<const Card> cards) const {
        Cards out(cards);
        sort(out);
        return out;
    }
    int value(Card c) const { return context.value(c); }
    int max_value(std::span<const Card> cards) const {
        if (cards.empty()) throw std::invalid_argument("highest card value of an empty list");
        int best = value(cards.front());
        for (Card c : cards) best = std::max(best, value(c));
        return best;
    }
};

// Point removal by cards: drops point cards from the front until only
// `required` cards are left.
void remove_point_cards(Cards& candidate, std::span<const Card> point_cards, std::size_t required) {
    const Cards snapshot = candidate;
    for (Card c : snapshot) {
        if (candidate.size() <= required) break;
        if (contains(point_cards, c)) remove_first(candidate, c);
    }
}

// Point removal by pairs: drops whole point pairs from the front until only
// `required` cards are left.
void remove_point_pairs(Cards& candidate, std::span<const Card> point_pairs, std::size_t required) {
    Cards pair_cards;
    for (Card c : candidate)
        if (!contains(pair_cards, c)) pair_cards.push_back(c);
    for (Card c : pair_cards) {
        if (candidate.size() <= required) break;
        if (contains(point_pairs, c)) {
            remove_first(candidate, c);
            remove_first(candidate, c);
        }
    }
}

// One follow: the seat, the trick so far and what the seat makes of it.
struct Follow {
    const RuleBasedBot& seat;
    std::span<const TrickEntry> trick;
    detail::TrumpContext cards;
    ValueSorter vs;
    int lead_player{};
    std::span<const Card> lead_cards;
    Pattern lead_pattern{};
    LogicalSuit lead_suit{};
    std::size_t required{};
    bool is_last_player{};
    int current_trick_winner{};
    std::int64_t current_trick_score{};
    bool must_beat{};    // this trick takes the attack to its target
    bool not_to_beat{};  // the partner holds the trick, or leads an ace
    // Leads other than flushes.
    bool partner_is_lead{};
    bool partner_is_strong{};
    std::span<const Card> current_winner_cards;

    Follow(const RuleBasedBot& s, std::span<const TrickEntry> t);

    Rank trump_rank() const { return seat.trump_rank; }
    TrumpSuit trump_suit() const { return seat.trump_suit; }
    bool trump(Card c) const { return cards.trump(c); }
    // Jokers and the trump rank.
    bool high_value(Card c) const { return rank_in(c, {Rank::RJ, Rank::BJ, seat.trump_rank}); }
    // Jokers, the trump rank and aces.
    bool high_card(Card c) const { return rank_in(c, {Rank::RJ, Rank::BJ, seat.trump_rank, Rank::A}); }
    // The last seat with few points at stake and no strong lead of its own.
    bool lets_it_go() const {
        return is_last_player && current_trick_score < POINTS_WORTH_TAKING && !has_strong_lead();
    }
    // A strong lead of the seat's own for the next trick: a tractor, an
    // unpaired ace, or a pair of aces or kings outside trump.
    bool has_strong_lead() const;
    // The lowest `required` cards, kings and tens last.
    Cards give_lowest(std::span<const Card> from) const {
        const Cards point_cards = filter(from, is_point);
        const Cards remaining = vs.sorted(without(from, point_cards));
        return last_n(concat(point_cards, remaining), required);
    }
};

Follow::Follow(const RuleBasedBot& s, std::span<const TrickEntry> t)
    : seat(s), trick(t), cards(s.trump_suit, s.trump_rank), vs{cards} {
    const TrumpSuit ts = seat.trump_suit;
    const Rank tr = seat.trump_rank;
    lead_player = trick.front().player;
    lead_cards = trick.front().cards;
    if (lead_cards.empty()) throw std::invalid_argument("the trick's lead holds no cards");
    lead_pattern = detect_pattern(lead_cards, ts, tr);
    lead_suit = cards.suit(lead_cards.front());
    required = lead_cards.size();
    is_last_player = trick.size() == 3;
    current_trick_winner = detail::trick_winner(trick, cards, lead_pattern);
    current_trick_score = calculate_score(trick);
    must_beat = seat.in_attack_team && seat.total_attack_score < detail::ATTACK_TARGET &&
                seat.total_attack_score + current_trick_score >= detail::ATTACK_TARGET;
    RULES_DEBUG("Current trick winner: {}, lead player: {}, partner_id: {}", current_trick_winner,
                lead_player, to_log_text(seat.partner_id));
    if (seat.is_partner(current_trick_winner) && trick.size() >= 2) not_to_beat = true;
    if (seat.is_partner(lead_player) && trick.size() == 1) {
        for (Card c : lead_cards)
            if (c.rank == Rank::A) not_to_beat = true;
    }
}

bool Follow::has_strong_lead() const {
    const Cards non_trumps = filter(seat.hand, [&](Card c) { return !trump(c); });
    detail::Analysis pt;
    detail::analyse(non_trumps, cards, pt);
    const std::span<const Card> pairs(pt.pairs.data(), static_cast<std::size_t>(pt.n_pairs));
    if (pt.n_tractors > 0) return true;
    for (Card c : non_trumps)
        if (c.rank == Rank::A && !contains(pairs, c)) return true;
    for (Card c : pairs)
        if (c.rank == Rank::A || c.rank == Rank::K) return true;
    return false;
}

// get_pairs_duplicated: each pair card twice, in hand order.
Cards pairs_duplicated(const Follow& f, std::span<const Card> cards) {
    detail::Analysis a;
    detail::analyse(cards, f.cards, a);
    Cards out;
    for (int i = 0; i < a.n_pairs; ++i) {
        out.push_back(a.pairs[static_cast<std::size_t>(i)]);
        out.push_back(a.pairs[static_cast<std::size_t>(i)]);
    }
    return out;
}

// get_cards_of_suit of the seat's hand: its cards of a logical suit, in value order.
Cards cards_of_suit(const Follow& f, LogicalSuit suit) {
    const TrumpSuit ts = f.trump_suit();
    const bool want_trumps =
        suit == LogicalSuit::Trump ||
        (ts && static_cast<unsigned>(*ts) <= static_cast<unsigned>(Suit::Diamond) &&
         static_cast<LogicalSuit>(*ts) == suit);
    Cards out;
    if (want_trumps) {
        out.append_if(f.seat.hand, [&](Card c) { return f.cards.trump(c); });
    } else {
        out.append_if(f.seat.hand, [&](Card c) { return f.cards.suit(c) == suit; });
    }
    f.vs.sort(out);
    return out;
}

// Every follow as long as the lead: short ones filled with the lowest other
// cards of the hand.
void complete(const Follow& f, Cards& candidate) {
    const std::size_t required = f.required;
    if (candidate.size() < required) {
        const std::size_t num_needed = required - candidate.size();
        Cards cards_needed = without(f.seat.hand, candidate);
        f.vs.sort(cards_needed);
        candidate = concat(last_n(cards_needed, num_needed), candidate);
    }
    if (candidate.size() != required) {
        SPDLOG_LOGGER_ERROR(logger(), "Candidate cards length mismatch: expected {}, got {}",
                            required, candidate.size());
        candidate = last_n(candidate, required);
    }
}

// ---------------------------------------------------------------------------
// Flush lead
// ---------------------------------------------------------------------------

// The lead's pairs and tractors, and the seat's cards of the led suit in value order.
struct FlushLead {
    PairsTractors lead;
    Cards same_suit_cards;
};

// `candidate`, then the lowest cards of `from` not in it in front until there
// are `required`.
Cards fill_with_lowest(const Follow& f, Cards candidate, std::span<const Card> from) {
    if (candidate.size() < f.required) {
        const std::size_t num_needed = f.required - candidate.size();
        const Cards remaining = f.vs.sorted(without(from, candidate));
        candidate = concat(last_n(remaining, num_needed), candidate);
    }
    return candidate;
}

// More cards of the led suit than led, fewer pairs than the lead: every pair
// whole, then the lowest singles.
Cards flush_fewer_pairs(const Follow& f, const FlushLead& fl, const PairsTractors& resp) {
    return fill_with_lowest(f, concat(resp.pairs, resp.pairs), fl.same_suit_cards);
}

// A lead with tractors: the tractors that answer them, the lowest further
// pairs, then the lowest singles.
Cards flush_tractors(const Follow& f, const FlushLead& fl, const PairsTractors& resp) {
    const std::vector<Card>& lead_pairs = fl.lead.pairs;
    const std::vector<Group> candidate_tractors =
        find_tractor_follow_response(fl.lead.tractors, resp.tractors);
    Cards candidate = flatten(candidate_tractors);
    const std::size_t in_tractors = pair_card_count(candidate_tractors);
    if (lead_pairs.size() > in_tractors) {
        const std::size_t num_pairs_needed = lead_pairs.size() - in_tractors;
        const Cards pairs_needed = f.vs.sorted(without(resp.pairs, candidate));
        candidate = concat(last_n(pairs_needed, num_pairs_needed), candidate);
    }
    return fill_with_lowest(f, concat(candidate, candidate), fl.same_suit_cards);
}

// A lead with pairs and no tractor: the lowest pairs, then the lowest singles.
Cards flush_pairs(const Follow& f, const FlushLead& fl, const PairsTractors& resp) {
    const Cards response_pairs = f.vs.sorted(resp.pairs);
    const Cards lowest = last_n(response_pairs, fl.lead.pairs.size());
    return fill_with_lowest(f, concat(lowest, lowest), fl.same_suit_cards);
}

// Singles only: the lowest unpaired cards, then the lowest pairs, and unpaired
// aces and kings last.
Cards flush_singles(const Follow& f, const FlushLead& fl, const PairsTractors& resp) {
    const Cards& same = fl.same_suit_cards;
    const Cards ak = f.vs.sorted(filter(same, [&](Card c) {
        return rank_in(c, {Rank::A, Rank::K}) && !contains(resp.pairs, c);
    }));
    const Cards remaining = f.vs.sorted(without(same, ak));
    Cards candidate;
    if (resp.pairs.empty()) {
        candidate = concat(ak, remaining);
    } else {
        const Cards remaining_singles = f.vs.sorted(without(remaining, resp.pairs));
        const Cards doubled = f.vs.sorted(concat(resp.pairs, resp.pairs));
        candidate = concat(concat(ak, doubled), remaining_singles);
    }
    return last_n(candidate, f.required);
}

// Short of the led suit: all of it, then the least useful other cards, the
// trump rank and jokers kept, pairs and tractors kept while there is room.
Cards flush_short(const Follow& f, const FlushLead& fl) {
    const Cards& same = fl.same_suit_cards;
    const std::size_t num_needed = f.required - same.size();
    const auto high_value = [&](Card c) { return f.high_value(c); };
    const Cards rest = without(f.seat.hand, same);
    Cards high_value_cards = filter(rest, high_value);
    Cards remaining = filter(rest, [&](Card c) { return !high_value(c); });
    if (remaining.size() < num_needed) {
        f.vs.sort(high_value_cards);
        remaining = concat(last_n(high_value_cards, num_needed - remaining.size()), remaining);
    }
    if (remaining.size() > num_needed) {
        const PairsTractors pt = get_pairs_tractors(remaining, f.trump_suit(), f.trump_rank());
        for (const Group& tractor : pt.tractors) {
            if (remaining.size() > num_needed + 2 * tractor.size()) {
                for (Card c : tractor) remove_all(remaining, c);
            }
        }
        for (Card c : pt.pairs) {
            if (remaining.size() > num_needed + 2) remove_all(remaining, c);
        }
        const Cards point_cards = filter(remaining, is_point);
        const Cards others = f.vs.sorted(filter(remaining, [](Card c) { return !is_point(c); }));
        remaining = f.seat.is_partner(f.current_trick_winner) ? concat(others, point_cards)
                                                              : concat(point_cards, others);
    }
    return concat(last_n(remaining, num_needed), same);
}

// The trumps that beat a plain-suit flush of pairs or tractors (doubled, the
// lowest trump singles in front); empty when the trumps cannot.
Cards flush_trump_answer(const Follow& f, const FlushLead& fl, std::span<const Card> trump_cards) {
    const std::vector<Card>& lead_pairs = fl.lead.pairs;
    const std::vector<Group>& lead_tractors = fl.lead.tractors;
    const PairsTractors tpt = get_pairs_tractors(trump_cards, f.trump_suit(), f.trump_rank());
    bool able = false;
    Cards trump_candidate;
    if (!lead_tractors.empty()) {
        std::vector<Group> trump_tractors = tpt.tractors;
        for (Group& g : trump_tractors) f.vs.sort(g);
        std::stable_sort(trump_tractors.begin(), trump_tractors.end(),
                         [&](const Group& a, const Group& b) {
                             if (a.size() != b.size()) return a.size() < b.size();
                             return f.vs.value(a.front()) > f.vs.value(b.front());
                         });
        if (!trump_tractors.empty()) {
            const std::vector<Group> response = find_tractor_follow_response(lead_tractors, trump_tractors);
            if (!response.empty() && tpt.pairs.size() >= lead_pairs.size()) {
                able = true;
                trump_candidate = flatten(response);
                const std::size_t in_tractors = pair_card_count(response);
                if (lead_pairs.size() > in_tractors) {
                    const Cards pairs_needed = f.vs.sorted(without(tpt.pairs, trump_candidate));
                    trump_candidate = concat(last_n(pairs_needed, lead_pairs.size() - in_tractors),
                                             trump_candidate);
                }
            }
        }
    } else if (!lead_pairs.empty() && tpt.pairs.size() >= lead_pairs.size()) {
        able = true;
        trump_candidate = last_n(tpt.pairs, lead_pairs.size());
    }
    if (!able) return {};
    Cards remaining = concat(trump_candidate, trump_candidate);
    if (remaining.size() < f.required) {
        const std::size_t num_singles_needed = f.required - remaining.size();
        const Cards singles_needed = f.vs.sorted(without(trump_cards, remaining));
        remaining = concat(last_n(singles_needed, num_singles_needed), remaining);
    }
    return remaining;
}

// Void in the led suit: point cards to a partner who holds the trick, trumps
// that beat the flush, else the least useful cards.
Cards flush_void(const Follow& f, const FlushLead& fl) {
    const RuleBasedBot& seat = f.seat;
    Cards remaining;
    if (f.not_to_beat) {
        const Cards point_cards = filter(seat.hand, is_point);
        remaining = concat(f.vs.sorted(filter(seat.hand, [](Card c) { return !is_point(c); })), point_cards);
        RULES_DEBUG("Player {} not to beat, giving point cards: {}", seat.player_id, to_log_text(remaining));
        return last_n(remaining, f.required);
    }
    Cards trump_answer;
    if (f.lead_suit != LogicalSuit::Trump) {
        const Cards trump_cards = filter(seat.hand, [&](Card c) { return f.trump(c); });
        if (trump_cards.size() >= f.required) trump_answer = flush_trump_answer(f, fl, trump_cards);
    }
    if (!trump_answer.empty()) {
        remaining = std::move(trump_answer);
        RULES_DEBUG("Player {} can beat flush lead with trump cards: {}", seat.player_id,
                    to_log_text(remaining));
    } else {
        const auto high_value = [&](Card c) { return f.high_value(c); };
        const Cards high_value_cards = filter(seat.hand, high_value);
        const Cards point_cards = filter(seat.hand, is_point);
        const Cards others =
            f.vs.sorted(filter(seat.hand, [&](Card c) { return !high_value(c) && !is_point(c); }));
        remaining = concat(concat(high_value_cards, point_cards), others);
        RULES_DEBUG("Player {} cannot beat flush lead, giving low-value cards first: {}",
                    seat.player_id, to_log_text(remaining));
    }
    return last_n(remaining, f.required);
}

Cards follow_flush(const Follow& f) {
    const TrumpSuit ts = f.trump_suit();
    const Rank tr = f.trump_rank();
    FlushLead fl{get_pairs_tractors(f.lead_cards, ts, tr), {}};
    RULES_DEBUG("leads flush pattern: {}, pairs: {}, tractors: {}", to_log_text(f.lead_pattern),
                to_log_text(fl.lead.pairs), to_log_text(fl.lead.tractors));
    fl.same_suit_cards = cards_of_suit(f, f.lead_suit);  // in value order
    const std::size_t n = fl.same_suit_cards.size();
    if (n > f.required) {
        const PairsTractors resp = get_pairs_tractors(fl.same_suit_cards, ts, tr);
        if (resp.pairs.size() < fl.lead.pairs.size()) return flush_fewer_pairs(f, fl, resp);
        if (!fl.lead.tractors.empty()) return flush_tractors(f, fl, resp);
        if (!fl.lead.pairs.empty()) return flush_pairs(f, fl, resp);
        return flush_singles(f, fl, resp);
    }
    if (n == f.required) return fl.same_suit_cards;
    if (n > 0) return flush_short(f, fl);
    return flush_void(f, fl);
}

// ---------------------------------------------------------------------------
// Single, pair and tractor leads
// ---------------------------------------------------------------------------

// Enough of the led suit, a matching tractor: the lowest matching combination
// whole. The combinations can share pairs, so the lowest cards of all of them
// may repeat a card.
Cards enough_tractor(const Follow& f, const Cards& found) {
    return f.vs.sorted(last_n(found, f.required));
}

// The answers below get the candidate in value order: every list taken from
// it in its order (a filter, a difference) is in value order too, and needs
// no stable value sort.

// Enough of the led suit, a matching pair (`candidate` in value order).
Cards enough_pairs(const Follow& f, Cards& candidate) {
    const std::size_t required = f.required;
    RULES_DEBUG("lead cards: {}, required count: {}, candidate: {}", to_log_text(f.lead_cards),
                required, to_log_text(candidate));
    const Cards point_pairs = filter(candidate, is_scoring);
    if (f.partner_is_strong) {
        RULES_DEBUG("strong partner, point pairs: {}", to_log_text(point_pairs));
        if (point_pairs.empty()) return last_n(candidate, required);
        if (point_pairs.size() >= required) return last_n(point_pairs, required);
        const Cards non_point_pairs = without(candidate, point_pairs);
        RULES_DEBUG("non point pairs: {}", to_log_text(non_point_pairs));
        candidate = concat(last_n(non_point_pairs, required - point_pairs.size()), point_pairs);
        RULES_DEBUG("final candidate: {}", to_log_text(candidate));
        return candidate;
    }
    RULES_DEBUG("weak partner, point pairs: {}", to_log_text(point_pairs));
    const int highest_value = f.vs.max_value(f.lead_cards);
    const Cards possible_pairs =
        filter(candidate, [&](Card c) { return f.vs.value(c) > highest_value; });
    if (possible_pairs.size() >= required) return last_n(possible_pairs, required);
    if (point_pairs.empty()) return last_n(candidate, required);
    RULES_DEBUG("candidate before removing point pairs: {}", to_log_text(candidate));
    remove_point_pairs(candidate, point_pairs, required);
    RULES_DEBUG("candidate after removing point pairs: {}", to_log_text(candidate));
    candidate = last_n(candidate, required);
    RULES_DEBUG("final candidate: {}", to_log_text(candidate));
    return candidate;
}

// Enough of the led suit, a single (`candidate` in value order).
Cards enough_single(const Follow& f, Cards& candidate) {
    const std::size_t required = f.required;
    const Cards point_cards = filter(candidate, is_point);
    if (f.partner_is_strong) {
        if (point_cards.empty()) return last_n(candidate, required);
        if (point_cards.size() == required) return point_cards;
        return last_n(point_cards, required);
    }
    const int highest_value = f.vs.max_value(f.current_winner_cards);
    const Cards possible_cards =
        filter(candidate, [&](Card c) { return f.vs.value(c) > highest_value; });
    if (possible_cards.size() < required) {
        if (!point_cards.empty()) remove_point_cards(candidate, point_cards, required);
        return last_n(candidate, required);
    }
    const bool not_to_beat = f.lets_it_go();
    if (f.lead_suit == LogicalSuit::Trump) {
        if (not_to_beat) return last_n(candidate, required);
        const Rank tr = f.trump_rank();
        const Cards lead_rank_in_candidate = filter(possible_cards, [&](Card c) { return c.rank == tr; });
        if (!lead_rank_in_candidate.empty() && !f.is_last_player) {
            const Cards others = filter(possible_cards, [&](Card c) { return c.rank != tr; });
            return last_n(concat(others, lead_rank_in_candidate), required);
        }
        return last_n(possible_cards, required);
    }
    if (not_to_beat) {
        if (!point_cards.empty()) remove_point_cards(candidate, point_cards, required);
        return last_n(candidate, required);
    }
    if (f.must_beat || possible_cards.size() <= required) return first_n(possible_cards, required);
    return after_first(possible_cards, required);
}

// `cards` ordered for last_n, which gives the last ones: with a strong
// partner the scoring cards at the end (given first), else the point cards
// at the front (given last).
Cards giving_order(const Follow& f, const Cards& cards) {
    if (f.partner_is_strong) {
        const Cards point_cards = filter(cards, is_scoring);
        return concat(without(cards, point_cards), point_cards);
    }
    const Cards point_cards = filter(cards, is_point);
    return concat(point_cards, without(cards, point_cards));
}

// Enough of the led suit and no tractor to answer one: its pairs first, then
// the lowest other cards (point cards last for a strong partner, first else).
Cards enough_unmatched_tractor(const Follow& f, const Cards& candidate) {
    const std::size_t required = f.required;
    const Cards possible_pairs = pairs_duplicated(f, candidate);
    if (possible_pairs.size() >= required) return last_n(possible_pairs, required);
    const Cards remaining = giving_order(f, without(candidate, possible_pairs));
    return concat(possible_pairs, last_n(remaining, required - possible_pairs.size()));
}

// Enough of the led suit and no pair to answer one: the lowest two cards.
Cards enough_unmatched_pairs(const Follow& f, const Cards& candidate) {
    return last_n(giving_order(f, candidate), f.required);
}

// Short of the led suit: all of it (the last `held` cards of the candidate),
// then the lowest of the rest.
Cards shorter(const Follow& f, const Cards& candidate, std::size_t held) {
    const Cards must_played_cards = last_n(candidate, held);
    const Cards remaining = giving_order(f, f.vs.sorted(first_n(candidate, candidate.size() - must_played_cards.size())));
    const std::size_t fill = f.required > held ? f.required - held : 0;
    return concat(last_n(remaining, fill), must_played_cards);
}

// Whether an opponent yet to play may trump the led suit too.
bool opponent_may_trump(const Follow& f) {
    const std::vector<int>& empty_players = f.seat.suit_empty_players[f.lead_suit];
    if (f.is_last_player || empty_players.empty()) return false;
    std::vector<int> current_trick_players;
    for (const TrickEntry& e : f.trick) current_trick_players.push_back(e.player);
    for (int p : empty_players) {
        if (p != f.seat.player_id && !f.seat.is_partner(p) && !contains_id(current_trick_players, p))
            return true;
    }
    return false;
}

// Void in the led suit, with trump combinations of the lead's shape.
Cards void_trump_answer(const Follow& f, Cards& candidate) {
    const std::size_t required = f.required;
    const std::vector<Card>& hand = f.seat.hand;
    // Overlapping combinations list a trump more often than the hand holds it:
    // keep each trump at most as often as the hand does.
    {
        std::array<std::uint16_t, 54> left{};  // copies held and not yet kept, by card id
        for (Card c : hand)
            if (detail::is_valid_card(c)) ++left[static_cast<std::size_t>(detail::card_id(c))];
        std::size_t kept = 0;
        for (Card c : candidate) {
            if (f.trump(c)) {
                std::uint16_t& n = left[static_cast<std::size_t>(detail::card_id(c))];
                if (n == 0) continue;
                --n;
            }
            candidate[kept++] = c;
        }
        candidate.resize(kept);
    }
    const Cards trump_cards = filter(candidate, [&](Card c) { return f.trump(c); });
    const Cards non_trump_cards = without(candidate, trump_cards);

    if (f.partner_is_strong) {
        const Cards point_cards = filter(non_trump_cards, is_scoring);
        const Cards remaining = concat(f.vs.sorted(without(non_trump_cards, point_cards)), point_cards);
        if (remaining.size() >= required) return last_n(remaining, required);
        const Cards all_trump_cards = filter(hand, [&](Card c) { return f.trump(c); });
        const Cards trump_point_cards = filter(all_trump_cards, is_scoring);
        const Cards trump_remaining =
            concat(f.vs.sorted(without(trump_cards, trump_point_cards)), trump_point_cards);
        return concat(last_n(trump_remaining, required - remaining.size()), remaining);
    }

    if (f.lets_it_go()) return f.give_lowest(candidate);

    const bool is_possible_opponent_trump = opponent_may_trump(f);
    const int highest_value = f.vs.max_value(f.current_winner_cards);
    Cards possible_trump_cards = filter(trump_cards, [&](Card c) { return f.vs.value(c) > highest_value; });
    if (possible_trump_cards.size() < required) return f.give_lowest(candidate);
    f.vs.sort(possible_trump_cards);
    if (is_possible_opponent_trump && required == 1) {
        const Cards high_value_trump_cards = filter(possible_trump_cards, [&](Card c) { return f.high_card(c); });
        if (high_value_trump_cards.size() < required) return f.give_lowest(candidate);
        if (f.must_beat || high_value_trump_cards.size() <= required)
            return first_n(high_value_trump_cards, required);
        if (f.current_trick_score >= POINTS_WORTH_TAKING) return after_first(high_value_trump_cards, required);
        return last_n(high_value_trump_cards, required);
    }
    const Cards point_cards = filter(possible_trump_cards, is_scoring);
    if (point_cards.empty()) return last_n(possible_trump_cards, required);
    const Cards remaining = concat(f.vs.sorted(without(possible_trump_cards, point_cards)), point_cards);
    return last_n(remaining, required);
}

// Void in the led suit, and no trump combination of the lead's shape: the
// lowest cards, keeping jokers, the trump rank, aces and pairs.
Cards void_discard(const Follow& f, const Cards& candidate) {
    const Cards high_value_cards = f.vs.sorted(filter(candidate, [&](Card c) { return f.high_value(c); }));
    Cards remaining = without(candidate, high_value_cards);
    const Cards aces_in_candidate = filter(remaining, [](Card c) { return c.rank == Rank::A; });
    remaining = without(remaining, aces_in_candidate);
    const Cards pairs_in_candidate =
        f.vs.sorted(pairs_duplicated(f, remaining));
    remaining = without(remaining, pairs_in_candidate);
    const Cards point_cards = filter(remaining, is_point);
    remaining = f.vs.sorted(without(remaining, point_cards));
    const Cards kept = concat(concat(high_value_cards, aces_in_candidate), pairs_in_candidate);
    remaining = (f.partner_is_lead && f.partner_is_strong) ? concat(remaining, point_cards)
                                                           : concat(point_cards, remaining);
    return last_n(concat(kept, remaining), f.required);
}

Cards follow_other(Follow& f) {
    const RuleBasedBot& seat = f.seat;
    Cards candidate;
    const detail::FollowMatch mp =
        detail::match_follow(seat.hand, f.lead_cards, seat.trump_suit, seat.trump_rank, f.lead_pattern,
                             candidate);
    RULES_DEBUG("Player {} matched suit: {}, pattern: {}, candidate: {}", seat.player_id,
                to_log_text(mp.matched_suit),
                mp.matched_suit == MatchedSuit::Shorter ? std::to_string(mp.matched_pattern)
                                                        : to_log_text(mp.matched_pattern != 0),
                to_log_text(candidate));
    const bool matched = mp.matched_pattern != 0;

    bool strong_lead = false;
    if (seat.is_partner(f.lead_player)) {
        f.partner_is_lead = true;
        strong_lead = seat.lead_strong_cards(f.lead_cards);
    }
    for (const TrickEntry& e : f.trick) {
        if (e.player == f.current_trick_winner) {
            f.current_winner_cards = e.cards;
            break;
        }
    }
    if (seat.is_partner(f.current_trick_winner)) {
        const bool high_card = std::any_of(f.current_winner_cards.begin(), f.current_winner_cards.end(),
                                           [&](Card c) { return f.high_card(c); });
        f.partner_is_strong = strong_lead || f.is_last_player || high_card;
    }
    RULES_DEBUG("Player {} partner_is_strong: {}, current_winner: {}", seat.player_id,
                to_log_text(f.partner_is_strong), f.current_trick_winner);

    if (candidate.size() <= f.required) return candidate;

    if (mp.matched_suit == MatchedSuit::Enough) {
        if (matched && f.lead_pattern == Pattern::Tractor) return enough_tractor(f, candidate);
        f.vs.sort(candidate);
        if (matched && f.lead_pattern == Pattern::Pairs) return enough_pairs(f, candidate);
        if (matched) return enough_single(f, candidate);
        if (f.lead_pattern == Pattern::Tractor) return enough_unmatched_tractor(f, candidate);
        if (f.lead_pattern == Pattern::Pairs) return enough_unmatched_pairs(f, candidate);
        SPDLOG_LOGGER_ERROR(logger(), "Something is wrong. The single case pattern should have been matched.");
        return last_n(candidate, f.required);
    }
    if (mp.matched_suit == MatchedSuit::Shorter)
        return shorter(f, candidate, static_cast<std::size_t>(mp.matched_pattern));
    if (matched) return void_trump_answer(f, candidate);
    return void_discard(f, candidate);
}

}  // namespace

RuleBasedBot::RuleBasedBot(int id, TrumpSuit suit, Rank rank) {
    player_id = id;
    trump_suit = suit;
    trump_rank = rank;
}

RuleBasedBot::RuleBasedBot(SeatState state) : SeatPlayer(std::move(state)) {}

bool RuleBasedBot::is_partner(int player) const { return contains_id(partner_id, player); }

bool RuleBasedBot::lead_strong_cards(std::span<const Card> cards) const {
    const Pattern pattern = detect_pattern(cards, trump_suit, trump_rank);
    if (pattern == Pattern::Tractor) return true;
    if (pattern == Pattern::Pairs) {
        // From the king up: of the trump suit among trumps, of any suit else.
        int v = card_value(cards.front(), trump_suit, trump_rank);
        for (Card c : cards) v = std::min(v, card_value(c, trump_suit, trump_rank));
        return v > TRUMP_VALUE_BASE ? v >= TRUMP_KING_VALUE : v >= KING_VALUE;
    }
    if (pattern == Pattern::Single) {
        // The trump suit's ace or higher, or a plain suit's ace.
        const int v = card_value(cards.front(), trump_suit, trump_rank);
        return v >= TRUMP_ACE_VALUE || v == ACE_VALUE;
    }
    return false;
}

void RuleBasedBot::decide(std::span<const TrickEntry> trick, Cards& out) const {
    if (trick.empty()) {
        lead(out);
        return;
    }
    Follow f(*this, trick);
    out = is_flush(f.lead_pattern) ? follow_flush(f) : follow_other(f);
    complete(f, out);
}

std::vector<Card> RuleBasedBot::play(std::span<const TrickEntry> trick) const {
    std::vector<Card> out;
    play(trick, out);
    return out;
}

void RuleBasedBot::play(std::span<const TrickEntry> trick, std::vector<Card>& out) const {
    Cards cards;
    decide(trick, cards);
    out.assign(cards.begin(), cards.end());
}

}  // namespace rules_engine
