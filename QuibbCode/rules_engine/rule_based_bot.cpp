// The computer player's frame of play and its follows: the trick assessment,
// the flush follow, the follow of singles, pairs and tractors (enough, short
// and void) and the completion that makes every follow as long as the lead.
#include "rule_based_bot.h"
#include "follow_obligations.h"
#include "log_text.h"
#include "pairs_tractors.h"
#include "trick_scoring.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace rules_engine {

namespace {

// Debug lines are formatted only when the logger lets them through.
#define BOT_DEBUG(...)                                                   \
    do {                                                                 \
        const auto& bot_logger_ = logger();                              \
        if (bot_logger_->should_log(spdlog::level::debug)) {             \
            SPDLOG_LOGGER_DEBUG(bot_logger_, __VA_ARGS__);               \
        }                                                                \
    } while (0)

using Cards = std::vector<Card>;

bool contains(std::span<const Card> cards, Card card) {
    return std::find(cards.begin(), cards.end(), card) != cards.end();
}

bool contains_id(std::span<const int> ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool rank_in(Card card, std::initializer_list<Rank> ranks) {
    return std::find(ranks.begin(), ranks.end(), card.rank) != ranks.end();
}

// The cards of x that are equal to none of y, in the order of x.
Cards without(std::span<const Card> x, std::span<const Card> y) {
    Cards out;
    out.reserve(x.size());
    for (Card c : x)
        if (!contains(y, c)) out.push_back(c);
    return out;
}

template <class Pred>
Cards filter(std::span<const Card> x, Pred pred) {
    Cards out;
    for (Card c : x)
        if (pred(c)) out.push_back(c);
    return out;
}

Cards concat(std::span<const Card> a, std::span<const Card> b) {
    Cards out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Cards last_n(std::span<const Card> x, std::size_t n) {
    if (n >= x.size()) return Cards(x.begin(), x.end());
    return Cards(x.end() - static_cast<std::ptrdiff_t>(n), x.end());
}

Cards first_n(std::span<const Card> x, std::size_t n) {
    if (n >= x.size()) return Cards(x.begin(), x.end());
    return Cards(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
}

Cards flatten(const std::vector<Group>& groups) {
    Cards out;
    for (const auto& g : groups) out.insert(out.end(), g.begin(), g.end());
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

}  // namespace

struct RuleBasedBot::FollowState {
    int lead_player{};
    Cards lead_cards;
    Pattern lead_pattern{};
    LogicalSuit lead_suit{};
    std::size_t required_count{};
    bool is_last_player{};
    bool has_strong_lead{};
    int current_trick_winner{};
    std::int64_t current_trick_score{};
    bool must_beat{};
    bool not_to_beat{};
};

namespace {

// Value order: descending card_value, equal values keeping their order.
struct ValueSorter {
    TrumpSuit trump_suit;
    Rank trump_rank;

    void sort(Cards& cards) const { sort_value_order(cards, trump_suit, trump_rank); }
    Cards sorted(Cards cards) const {
        sort(cards);
        return cards;
    }
    int value(Card c) const { return card_value(c, trump_suit, trump_rank); }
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
        int v = card_value(cards.front(), trump_suit, trump_rank);
        for (Card c : cards) v = std::min(v, card_value(c, trump_suit, trump_rank));
        return v > 100 ? v >= 111 : v >= 11;
    }
    if (pattern == Pattern::Single) {
        const int v = card_value(cards.front(), trump_suit, trump_rank);
        return v >= 112 || v == 12;
    }
    return false;
}

std::vector<Card> RuleBasedBot::play(std::span<const TrickEntry> trick) const {
    if (trick.empty()) return lead();
    const FollowState st = assess(trick);
    Cards candidate = is_flush(st.lead_pattern) ? follow_flush(st) : follow_other(st, trick);
    return complete_follow(st, std::move(candidate));
}

RuleBasedBot::FollowState RuleBasedBot::assess(std::span<const TrickEntry> trick) const {
    FollowState st;
    st.lead_player = trick.front().player;
    st.lead_cards = trick.front().cards;
    if (st.lead_cards.empty()) throw std::invalid_argument("the trick's lead holds no cards");
    st.lead_pattern = detect_pattern(st.lead_cards, trump_suit, trump_rank);
    st.lead_suit = get_card_suit(st.lead_cards.front(), trump_suit, trump_rank);
    st.required_count = st.lead_cards.size();
    st.is_last_player = trick.size() == 3;
    st.has_strong_lead = false;
    st.current_trick_winner = get_winner(trick, trump_suit, trump_rank);
    st.current_trick_score = calculate_score(trick);
    st.must_beat = in_attack_team && total_attack_score < 80 &&
                   total_attack_score + st.current_trick_score >= 80;
    st.not_to_beat = false;
    BOT_DEBUG("Current trick winner: {}, lead player: {}, partner_id: {}", st.current_trick_winner,
              st.lead_player, to_log_text(partner_id));
    if (is_partner(st.current_trick_winner) && trick.size() >= 2) st.not_to_beat = true;
    if (is_partner(st.lead_player) && trick.size() == 1) {
        for (Card c : st.lead_cards)
            if (c.rank == Rank::A) st.not_to_beat = true;
    }
    if (st.is_last_player) {
        const Cards non_trumps =
            filter(hand, [&](Card c) { return !is_trump(c, trump_suit, trump_rank); });
        const PairsTractors pt = get_pairs_tractors(non_trumps, trump_suit, trump_rank);
        const Cards singles = without(non_trumps, pt.pairs);
        bool strong = !pt.tractors.empty();
        for (Card c : singles)
            if (!strong && c.rank == Rank::A) strong = true;
        for (Card c : pt.pairs)
            if (!strong && (c.rank == Rank::A || c.rank == Rank::K)) strong = true;
        st.has_strong_lead = strong;
    }
    return st;
}

std::vector<Card> RuleBasedBot::complete_follow(const FollowState& st, Cards candidate) const {
    const std::size_t required = st.required_count;
    if (candidate.size() < required) {
        const std::size_t num_needed = required - candidate.size();
        Cards cards_needed = without(hand, candidate);
        ValueSorter{trump_suit, trump_rank}.sort(cards_needed);
        candidate = concat(last_n(cards_needed, num_needed), candidate);
    }
    if (candidate.size() != required) {
        SPDLOG_LOGGER_ERROR(logger(), "Candidate cards length mismatch: expected {}, got {}",
                            required, candidate.size());
        candidate = last_n(candidate, required);
    }
    return candidate;
}

// ---------------------------------------------------------------------------
// Flush lead
// ---------------------------------------------------------------------------

std::vector<Card> RuleBasedBot::follow_flush(const FollowState& st) const {
    const ValueSorter vs{trump_suit, trump_rank};
    const std::size_t required = st.required_count;
    const PairsTractors lead_pt = get_pairs_tractors(st.lead_cards, trump_suit, trump_rank);
    const Cards& lead_pairs = lead_pt.pairs;
    const std::vector<Group>& lead_tractors = lead_pt.tractors;
    BOT_DEBUG("leads flush pattern: {}, pairs: {}, tractors: {}", to_log_text(st.lead_pattern),
              to_log_text(lead_pairs), to_log_text(lead_tractors));

    const Cards same_suit_cards =
        vs.sorted(get_cards_of_suit(hand, st.lead_suit, trump_suit, trump_rank));
    const std::size_t n = same_suit_cards.size();

    if (n > required) {
        Cards candidate;
        const PairsTractors resp = get_pairs_tractors(same_suit_cards, trump_suit, trump_rank);
        if (resp.pairs.size() < lead_pairs.size()) {
            // Fewer pairs than the lead: every pair whole, then the lowest singles.
            candidate = concat(resp.pairs, resp.pairs);
            if (candidate.size() < required) {
                const std::size_t num_needed = required - candidate.size();
                const Cards remaining_singles = vs.sorted(without(same_suit_cards, candidate));
                candidate = concat(last_n(remaining_singles, num_needed), candidate);
            }
        } else if (!lead_tractors.empty()) {
            const std::vector<Group> candidate_tractors =
                find_tractor_follow_response(lead_tractors, resp.tractors);
            candidate = flatten(candidate_tractors);
            const std::size_t in_tractors = pair_card_count(candidate_tractors);
            if (lead_pairs.size() > in_tractors) {
                const std::size_t num_pairs_needed = lead_pairs.size() - in_tractors;
                const Cards pairs_needed = vs.sorted(without(resp.pairs, candidate));
                candidate = concat(last_n(pairs_needed, num_pairs_needed), candidate);
            }
            candidate = concat(candidate, candidate);
            if (candidate.size() < required) {
                const std::size_t num_singles_needed = required - candidate.size();
                const Cards remaining_singles = vs.sorted(without(same_suit_cards, candidate));
                candidate = concat(last_n(remaining_singles, num_singles_needed), candidate);
            }
        } else if (!lead_pairs.empty()) {
            const Cards response_pairs = vs.sorted(resp.pairs);
            const Cards lowest = last_n(response_pairs, lead_pairs.size());
            candidate = concat(lowest, lowest);
            if (candidate.size() < required) {
                const std::size_t num_singles_needed = required - candidate.size();
                const Cards remaining_singles = vs.sorted(without(same_suit_cards, candidate));
                candidate = concat(last_n(remaining_singles, num_singles_needed), candidate);
            }
        } else {
            // Singles only: lowest unpaired cards, then the lowest pairs, and
            // unpaired aces and kings last.
            const Cards ak = vs.sorted(filter(same_suit_cards, [&](Card c) {
                return rank_in(c, {Rank::A, Rank::K}) && !contains(resp.pairs, c);
            }));
            const Cards remaining = vs.sorted(without(same_suit_cards, ak));
            if (resp.pairs.empty()) {
                candidate = concat(ak, remaining);
            } else {
                const Cards remaining_singles = vs.sorted(without(remaining, resp.pairs));
                const Cards doubled = vs.sorted(concat(resp.pairs, resp.pairs));
                candidate = concat(concat(ak, doubled), remaining_singles);
            }
            candidate = last_n(candidate, required);
        }
        return candidate;
    }

    if (n == required) return same_suit_cards;

    if (n > 0) {
        // Short of the led suit: all of it, then the least useful other cards.
        const std::size_t num_needed = required - n;
        const auto high_value = [&](Card c) {
            return rank_in(c, {Rank::RJ, Rank::BJ, trump_rank});
        };
        const Cards rest = without(hand, same_suit_cards);
        Cards high_value_cards = filter(rest, high_value);
        Cards remaining = filter(rest, [&](Card c) { return !high_value(c); });
        if (remaining.size() < num_needed) {
            vs.sort(high_value_cards);
            remaining = concat(last_n(high_value_cards, num_needed - remaining.size()), remaining);
        }
        if (remaining.size() > num_needed) {
            const PairsTractors pt = get_pairs_tractors(remaining, trump_suit, trump_rank);
            for (const Group& tractor : pt.tractors) {
                if (remaining.size() > num_needed + 2 * tractor.size()) {
                    for (Card c : tractor) remove_all(remaining, c);
                }
            }
            for (Card c : pt.pairs) {
                if (remaining.size() > num_needed + 2) remove_all(remaining, c);
            }
            const auto is_point = [](Card c) { return rank_in(c, {Rank::K, Rank::R10}); };
            const Cards point_cards = filter(remaining, is_point);
            const Cards others = vs.sorted(filter(remaining, [&](Card c) { return !is_point(c); }));
            remaining = is_partner(st.current_trick_winner) ? concat(others, point_cards)
                                                            : concat(point_cards, others);
        }
        return concat(last_n(remaining, num_needed), same_suit_cards);
    }

    // Void in the led suit.
    const auto is_point = [](Card c) { return rank_in(c, {Rank::K, Rank::R10}); };
    Cards remaining;
    if (st.not_to_beat) {
        const Cards point_cards = filter(hand, is_point);
        remaining = concat(vs.sorted(filter(hand, [&](Card c) { return !is_point(c); })), point_cards);
        BOT_DEBUG("Player {} not to beat, giving point cards: {}", player_id, to_log_text(remaining));
    } else {
        bool able_to_beat_with_trump = false;
        Cards trump_candidate;
        Cards trump_cards;
        if (st.lead_suit != LogicalSuit::Trump) {
            trump_cards = filter(hand, [&](Card c) { return is_trump(c, trump_suit, trump_rank); });
            if (trump_cards.size() >= required) {
                const PairsTractors tpt = get_pairs_tractors(trump_cards, trump_suit, trump_rank);
                if (!lead_tractors.empty()) {
                    std::vector<Group> trump_tractors = tpt.tractors;
                    for (Group& g : trump_tractors) vs.sort(g);
                    std::stable_sort(trump_tractors.begin(), trump_tractors.end(),
                                     [&](const Group& a, const Group& b) {
                                         if (a.size() != b.size()) return a.size() < b.size();
                                         return vs.value(a.front()) > vs.value(b.front());
                                     });
                    if (!trump_tractors.empty()) {
                        const std::vector<Group> response =
                            find_tractor_follow_response(lead_tractors, trump_tractors);
                        if (!response.empty() && tpt.pairs.size() >= lead_pairs.size()) {
                            able_to_beat_with_trump = true;
                            trump_candidate = flatten(response);
                            const std::size_t in_tractors = pair_card_count(response);
                            if (lead_pairs.size() > in_tractors) {
                                const Cards pairs_needed =
                                    vs.sorted(without(tpt.pairs, trump_candidate));
                                trump_candidate =
                                    concat(last_n(pairs_needed, lead_pairs.size() - in_tractors),
                                           trump_candidate);
                            }
                        }
                    }
                } else if (!lead_pairs.empty()) {
                    if (tpt.pairs.size() >= lead_pairs.size()) {
                        able_to_beat_with_trump = true;
                        trump_candidate = last_n(tpt.pairs, lead_pairs.size());
                    }
                }
            }
        }
        if (able_to_beat_with_trump) {
            remaining = trump_candidate.empty() ? trump_candidate
                                                : concat(trump_candidate, trump_candidate);
            if (remaining.size() < required) {
                const std::size_t num_singles_needed = required - remaining.size();
                const Cards singles_needed = vs.sorted(without(trump_cards, remaining));
                remaining = concat(last_n(singles_needed, num_singles_needed), remaining);
            }
            BOT_DEBUG("Player {} can beat flush lead with trump cards: {}", player_id,
                      to_log_text(remaining));
        } else {
            const auto high_value = [&](Card c) {
                return rank_in(c, {Rank::RJ, Rank::BJ, trump_rank});
            };
            const Cards high_value_cards = filter(hand, high_value);
            const Cards point_cards = filter(hand, is_point);
            const Cards others =
                vs.sorted(filter(hand, [&](Card c) { return !high_value(c) && !is_point(c); }));
            remaining = concat(concat(high_value_cards, point_cards), others);
            BOT_DEBUG("Player {} cannot beat flush lead, giving low-value cards first: {}",
                      player_id, to_log_text(remaining));
        }
    }
    return last_n(remaining, required);
}

// ---------------------------------------------------------------------------
// Single, pair and tractor leads
// ---------------------------------------------------------------------------

std::vector<Card> RuleBasedBot::follow_other(const FollowState& st,
                                             std::span<const TrickEntry> trick) const {
    const ValueSorter vs{trump_suit, trump_rank};
    const std::size_t required = st.required_count;

    MatchingPattern mp = find_matching_pattern(hand, st.lead_cards, trump_suit, trump_rank);
    if (logger()->should_log(spdlog::level::debug)) {
        const std::string pattern_text = mp.matched_suit == MatchedSuit::Shorter
                                             ? std::to_string(mp.matched_pattern)
                                             : to_log_text(mp.matched_pattern != 0);
        SPDLOG_LOGGER_DEBUG(logger(), "Player {} matched suit: {}, pattern: {}, candidate: {}",
                            player_id, to_log_text(mp.matched_suit), pattern_text,
                            to_log_text(mp.candidate));
    }
    const bool matched = mp.matched_pattern != 0;
    Cards candidate = std::move(mp.candidate);

    bool partner_is_lead = false;
    bool strong_lead = false;
    if (is_partner(st.lead_player)) {
        partner_is_lead = true;
        strong_lead = lead_strong_cards(st.lead_cards);
    }
    Cards current_winner_cards;
    for (const TrickEntry& e : trick) {
        if (e.player == st.current_trick_winner) {
            current_winner_cards = e.cards;
            break;
        }
    }
    bool partner_is_strong = false;
    if (is_partner(st.current_trick_winner)) {
        bool high_card = false;
        for (Card c : current_winner_cards)
            if (rank_in(c, {Rank::RJ, Rank::BJ, trump_rank, Rank::A})) high_card = true;
        partner_is_strong = strong_lead || st.is_last_player || high_card;
    }
    BOT_DEBUG("Player {} partner_is_strong: {}, current_winner: {}", player_id,
              to_log_text(partner_is_strong), st.current_trick_winner);

    if (candidate.size() <= required) return candidate;

    const auto is_point = [](Card c) { return rank_in(c, {Rank::K, Rank::R10}); };
    const auto is_scoring = [](Card c) { return rank_in(c, {Rank::R5, Rank::K, Rank::R10}); };
    // The lowest cards, kings and tens last.
    const auto give_lowest = [&](const Cards& from) {
        const Cards point_cards = filter(from, is_point);
        const Cards remaining = vs.sorted(without(from, point_cards));
        return last_n(concat(point_cards, remaining), required);
    };

    if (mp.matched_suit == MatchedSuit::Enough) {
        const Cards found = candidate;
        vs.sort(candidate);

        if (matched && st.lead_pattern == Pattern::Tractor) {
            // The lowest matching combination whole: the combinations can share
            // pairs, so the lowest cards of all of them may repeat a card.
            return vs.sorted(last_n(found, required));
        }

        if (matched && st.lead_pattern == Pattern::Pairs) {
            BOT_DEBUG("lead cards: {}, required count: {}, candidate: {}", to_log_text(st.lead_cards),
                      required, to_log_text(candidate));
            const Cards point_pairs = filter(candidate, is_scoring);
            if (partner_is_strong) {
                BOT_DEBUG("strong partner, point pairs: {}", to_log_text(point_pairs));
                if (point_pairs.empty()) return last_n(candidate, required);
                if (point_pairs.size() >= required) return last_n(vs.sorted(point_pairs), required);
                const Cards non_point_pairs = vs.sorted(without(candidate, point_pairs));
                BOT_DEBUG("non point pairs: {}", to_log_text(non_point_pairs));
                candidate = concat(last_n(non_point_pairs, required - point_pairs.size()), point_pairs);
                BOT_DEBUG("final candidate: {}", to_log_text(candidate));
                return candidate;
            }
            BOT_DEBUG("weak partner, point pairs: {}", to_log_text(point_pairs));
            const int highest_value = vs.max_value(st.lead_cards);
            const Cards possible_pairs =
                filter(candidate, [&](Card c) { return vs.value(c) > highest_value; });
            if (possible_pairs.size() >= required) return last_n(vs.sorted(possible_pairs), required);
            if (point_pairs.empty()) return last_n(candidate, required);
            BOT_DEBUG("candidate before removing point pairs: {}", to_log_text(candidate));
            remove_point_pairs(candidate, point_pairs, required);
            BOT_DEBUG("candidate after removing point pairs: {}", to_log_text(candidate));
            candidate = last_n(candidate, required);
            BOT_DEBUG("final candidate: {}", to_log_text(candidate));
            return candidate;
        }

        if (matched) {
            // A single.
            const Cards point_cards = filter(candidate, is_point);
            if (partner_is_strong) {
                if (point_cards.empty()) return last_n(candidate, required);
                if (point_cards.size() == required) return point_cards;
                return last_n(vs.sorted(point_cards), required);
            }
            const int highest_value = vs.max_value(current_winner_cards);
            const Cards possible_cards = vs.sorted(
                filter(candidate, [&](Card c) { return vs.value(c) > highest_value; }));
            if (possible_cards.size() < required) {
                if (!point_cards.empty()) remove_point_cards(candidate, point_cards, required);
                return last_n(candidate, required);
            }
            const bool not_to_beat =
                st.is_last_player && st.current_trick_score < 10 && !st.has_strong_lead;
            if (st.lead_suit == LogicalSuit::Trump) {
                if (not_to_beat) return last_n(candidate, required);
                const Cards lead_rank_in_candidate =
                    filter(possible_cards, [&](Card c) { return c.rank == trump_rank; });
                if (!lead_rank_in_candidate.empty() && !st.is_last_player) {
                    const Cards others =
                        filter(possible_cards, [&](Card c) { return c.rank != trump_rank; });
                    return last_n(concat(others, lead_rank_in_candidate), required);
                }
                return last_n(possible_cards, required);
            }
            if (not_to_beat) {
                if (!point_cards.empty()) remove_point_cards(candidate, point_cards, required);
                return last_n(candidate, required);
            }
            if (st.must_beat || possible_cards.size() <= required)
                return first_n(possible_cards, required);
            return Cards(possible_cards.begin() + 1,
                         possible_cards.begin() + 1 + static_cast<std::ptrdiff_t>(required));
        }

        if (st.lead_pattern == Pattern::Tractor) {
            const Cards possible_pairs = get_pairs_duplicated(candidate, trump_suit, trump_rank);
            if (possible_pairs.size() >= required) return last_n(possible_pairs, required);
            Cards remaining = vs.sorted(without(candidate, possible_pairs));
            if (partner_is_strong) {
                const Cards point_cards = filter(remaining, is_scoring);
                remaining = concat(without(remaining, point_cards), point_cards);
            } else {
                const Cards point_cards = filter(remaining, is_point);
                remaining = concat(point_cards, vs.sorted(without(remaining, point_cards)));
            }
            return concat(possible_pairs, last_n(remaining, required - possible_pairs.size()));
        }

        if (st.lead_pattern == Pattern::Pairs) {
            Cards remaining;
            if (partner_is_strong) {
                const Cards point_cards = filter(candidate, is_scoring);
                remaining = concat(vs.sorted(without(candidate, point_cards)), point_cards);
            } else {
                const Cards point_cards = filter(candidate, is_point);
                remaining = concat(point_cards, vs.sorted(without(candidate, point_cards)));
            }
            return last_n(remaining, required);
        }

        SPDLOG_LOGGER_ERROR(logger(),
                            "Something is wrong. The single case pattern should have been matched.");
        return last_n(candidate, required);
    }

    if (mp.matched_suit == MatchedSuit::Shorter) {
        const std::size_t len_same_suit_cards = static_cast<std::size_t>(mp.matched_pattern);
        const Cards must_played_cards = last_n(candidate, len_same_suit_cards);
        Cards remaining = vs.sorted(first_n(candidate, candidate.size() - must_played_cards.size()));
        if (partner_is_strong) {
            const Cards point_cards = filter(remaining, is_scoring);
            remaining = concat(without(remaining, point_cards), point_cards);
        } else {
            const Cards point_cards = filter(remaining, is_point);
            remaining = concat(point_cards, without(remaining, point_cards));
        }
        const std::size_t fill =
            required > len_same_suit_cards ? required - len_same_suit_cards : 0;
        return concat(last_n(remaining, fill), must_played_cards);
    }

    if (matched) {
        // Void, with trump combinations of the lead's shape. Overlapping
        // combinations list a trump more often than the hand holds it: keep
        // each trump at most as often as the hand does.
        {
            Cards capped;
            capped.reserve(candidate.size());
            for (Card c : candidate) {
                if (is_trump(c, trump_suit, trump_rank)) {
                    const auto held = std::count(hand.begin(), hand.end(), c);
                    if (std::count(capped.begin(), capped.end(), c) >= held) continue;
                }
                capped.push_back(c);
            }
            candidate = std::move(capped);
        }
        const Cards trump_cards =
            filter(candidate, [&](Card c) { return is_trump(c, trump_suit, trump_rank); });
        const Cards non_trump_cards = without(candidate, trump_cards);

        if (partner_is_strong) {
            const Cards point_cards = filter(non_trump_cards, is_scoring);
            const Cards remaining =
                concat(vs.sorted(without(non_trump_cards, point_cards)), point_cards);
            if (remaining.size() >= required) return last_n(remaining, required);
            const Cards all_trump_cards =
                filter(hand, [&](Card c) { return is_trump(c, trump_suit, trump_rank); });
            const Cards trump_point_cards = filter(all_trump_cards, is_scoring);
            const Cards trump_remaining =
                concat(vs.sorted(without(trump_cards, trump_point_cards)), trump_point_cards);
            return concat(last_n(trump_remaining, required - remaining.size()), remaining);
        }

        const bool not_to_beat =
            st.is_last_player && st.current_trick_score < 10 && !st.has_strong_lead;
        if (not_to_beat) return give_lowest(candidate);

        bool is_possible_opponent_trump = false;
        const std::vector<int>& empty_players = suit_empty_players[st.lead_suit];
        if (!st.is_last_player && !empty_players.empty()) {
            std::vector<int> current_trick_players;
            for (const TrickEntry& e : trick) current_trick_players.push_back(e.player);
            for (int p : empty_players) {
                if (p != player_id && !is_partner(p) && !contains_id(current_trick_players, p)) {
                    is_possible_opponent_trump = true;
                    break;
                }
            }
        }
        const int highest_value = vs.max_value(current_winner_cards);
        Cards possible_trump_cards =
            filter(trump_cards, [&](Card c) { return vs.value(c) > highest_value; });
        if (possible_trump_cards.size() < required) return give_lowest(candidate);
        vs.sort(possible_trump_cards);
        if (is_possible_opponent_trump && required == 1) {
            const Cards high_value_trump_cards = filter(possible_trump_cards, [&](Card c) {
                return rank_in(c, {Rank::A, trump_rank, Rank::BJ, Rank::RJ});
            });
            if (high_value_trump_cards.size() < required) return give_lowest(candidate);
            if (st.must_beat || high_value_trump_cards.size() <= required)
                return first_n(high_value_trump_cards, required);
            if (st.current_trick_score >= 10)
                return Cards(high_value_trump_cards.begin() + 1,
                             high_value_trump_cards.begin() + 1 +
                                 static_cast<std::ptrdiff_t>(required));
            return last_n(high_value_trump_cards, required);
        }
        const Cards point_cards = filter(possible_trump_cards, is_scoring);
        if (point_cards.empty()) return last_n(possible_trump_cards, required);
        const Cards remaining =
            concat(vs.sorted(without(possible_trump_cards, point_cards)), point_cards);
        return last_n(remaining, required);
    }

    // Void, and no trump combination of the lead's shape: discard.
    const Cards high_value_cards = vs.sorted(
        filter(candidate, [&](Card c) { return rank_in(c, {Rank::RJ, Rank::BJ, trump_rank}); }));
    Cards remaining = without(candidate, high_value_cards);
    const Cards aces_in_candidate = filter(remaining, [](Card c) { return c.rank == Rank::A; });
    remaining = without(remaining, aces_in_candidate);
    const Cards pairs_in_candidate =
        vs.sorted(get_pairs_duplicated(remaining, trump_suit, trump_rank));
    remaining = without(remaining, pairs_in_candidate);
    const Cards point_cards = filter(remaining, is_point);
    remaining = vs.sorted(without(remaining, point_cards));
    const Cards kept = concat(concat(high_value_cards, aces_in_candidate), pairs_in_candidate);
    remaining = (partner_is_lead && partner_is_strong) ? concat(remaining, point_cards)
                                                       : concat(point_cards, remaining);
    return last_n(concat(kept, remaining), required);
}

}  // namespace rules_engine
