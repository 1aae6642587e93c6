/*
 * Classifies a set of cards as a Pattern and decides whether a response matches the shape of a
 * lead. detect_pattern settles up to two cards directly and otherwise has the cards analysed and
 * passes the result to pattern_of. is_exact_pattern_match checks size and suit first, then hands
 * both analyses to shapes_match, which compares patterns, pair counts and tractor lengths. Tractor
 * matching exists in two forms: split_search builds the card groups, while split_exists works on
 * lengths alone and only answers yes or no. The names and flags of the patterns come from one
 * table indexed by the enum value.
 */
#include "rules_engine/patterns.h"

#include <algorithm>
#include <functional>

#include "rules_engine/rules_internal.h"

namespace rules_engine {

namespace {

// What each pattern names, by Pattern.
struct PatternTraits {
    std::string_view text;
    bool flush;     // one of the flush kinds
    bool singles;   // a flush with singles
    bool pairs;     // a pair, or a flush with pairs
    bool tractor;   // a tractor, or a flush with tractors
    bool tractors;  // a flush with tractors (not the lone tractor)
};

// The rows must stand in the order of the Pattern enum, because traits and pattern_from_text
// convert between index and enum value by a cast. A new pattern needs its row at the matching
// position.
constexpr std::array<PatternTraits, 12> PATTERN_TRAITS{{
    {"invalid", false, false, false, false, false},
    {"single", false, false, false, false, false},
    {"pairs", false, false, true, false, false},
    {"tractor", false, false, false, true, false},
    {"junk", false, false, false, false, false},
    {"flush_singles_only", true, true, false, false, false},
    {"flush_singles_pairs", true, true, true, false, false},
    {"flush_singles_tractors", true, true, false, true, true},
    {"flush_singles_pairs_tractors", true, true, true, true, true},
    {"flush_pairs_only", true, false, true, false, false},
    {"flush_pairs_tractors", true, false, true, true, true},
    {"flush_tractors_only", true, false, false, true, true},
}};

// The flags say what the names say.
constexpr bool traits_follow_the_names() {
    for (const PatternTraits& t : PATTERN_TRAITS) {
        // "tractor" is also found inside "tractors", so a flush with tractors must set both flags,
        // while the lone tractor sets just the first.
        const auto has = [&](std::string_view part) { return t.text.find(part) != std::string_view::npos; };
        if (t.flush != t.text.starts_with("flush") || t.singles != has("singles") ||
            t.pairs != has("pairs") || t.tractor != has("tractor") || t.tractors != has("tractors")) {
            return false;
        }
    }
    return true;
}
// A flag that disagrees with its row's name stops the build.
static_assert(traits_follow_the_names());

const PatternTraits& traits(Pattern p) {
    const auto i = static_cast<std::size_t>(p);
    // Catches a value cast from outside the enum before it is used as an index; text and the flag
    // queries below all pass through here.
    if (i >= PATTERN_TRAITS.size()) throw std::invalid_argument("malformed pattern " + std::to_string(i));
    return PATTERN_TRAITS[i];
}

// Depth-first search of split_tractor_by_lengths over any group type. `emit`
// gets each solution (a stack of groups) and returns true to stop the search.
// Returns true when stopped.
template <class GroupT, class Emit>
bool split_search(const std::vector<GroupT>& groups, std::span<const int> lengths,
                  std::vector<GroupT>& chosen, const Emit& emit) {
    // Each length has its group, so chosen is a full solution, in the order of the lengths. An
    // empty list of lengths thus yields one empty solution at once.
    if (lengths.empty()) return emit(chosen);
    const auto current_len = static_cast<std::size_t>(lengths.front());
    const auto rest = lengths.subspan(1);
    for (std::size_t idx = 0; idx < groups.size(); ++idx) {
        const GroupT& g = groups[idx];
        const std::size_t len = std::size(g);
        if (len < current_len) continue;
        // An exact fit uses up the whole group, so the deeper search sees the others without it.
        if (len == current_len) {
            std::vector<GroupT> others;
            others.reserve(groups.size() - 1);
            for (std::size_t j = 0; j < groups.size(); ++j) {
                if (j != idx) others.push_back(groups[j]);
            }
            chosen.push_back(g);
            const bool stop = split_search(others, rest, chosen, emit);
            chosen.pop_back();
            if (stop) return true;
        } else {
            // Tries each place to cut a longer group. Length 2 from A K Q gives A K with Q left
            // over, then K Q with A left over.
            for (std::size_t start = 0; start + current_len <= len; ++start) {
                GroupT slice(g.begin() + static_cast<std::ptrdiff_t>(start),
                             g.begin() + static_cast<std::ptrdiff_t>(start + current_len));
                // What lies before and after the cut is joined into one group, even if the two
                // parts are not neighbours.
                GroupT remainder(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(start));
                remainder.insert(remainder.end(), g.begin() + static_cast<std::ptrdiff_t>(start + current_len), g.end());
                std::vector<GroupT> new_groups;
                new_groups.reserve(groups.size());
                for (std::size_t j = 0; j < groups.size(); ++j) {
                    if (j != idx) {
                        new_groups.push_back(groups[j]);
                    } else if (!remainder.empty()) {
                        // The remainder takes the place of the cut group, so the search order of
                        // the groups stays the same.
                        new_groups.push_back(remainder);
                    }
                }
                chosen.push_back(std::move(slice));
                const bool stop = split_search(new_groups, rest, chosen, emit);
                // Undone before the stop test, so chosen is back to its state on entry whichever
                // way the search ends.
                chosen.pop_back();
                if (stop) return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string_view text(Pattern pattern) { return traits(pattern).text; }

// The name must match a table entry exactly; otherwise the result is empty and nothing is thrown.
std::optional<Pattern> pattern_from_text(std::string_view t) {
    for (std::size_t i = 0; i < PATTERN_TRAITS.size(); ++i) {
        if (PATTERN_TRAITS[i].text == t) return static_cast<Pattern>(i);
    }
    return std::nullopt;
}

bool is_flush(Pattern p) { return traits(p).flush; }
bool names_singles(Pattern p) { return traits(p).singles; }
bool names_pairs(Pattern p) { return traits(p).pairs; }
bool names_tractor(Pattern p) { return traits(p).tractor; }
bool names_tractors(Pattern p) { return traits(p).tractors; }

namespace detail {

// The order of the tests matters, since each one relies on those before it. Past the has_single
// block each card has at least two copies, so n_pairs is at least 1.
Pattern pattern_of(const Analysis& a) {
    if (a.n_cards == 0) return Pattern::Invalid;
    if (a.n_cards == 1) return Pattern::Single;
    if (!a.one_suit) return Pattern::Junk;
    if (a.has_single) {
        if (a.n_pairs == 0) return Pattern::FlushSinglesOnly;
        if (a.n_tractors == 0) return Pattern::FlushSinglesPairs;
        // Equal counts mean that no pair lies outside a tractor. A single with pairs A K 9 and the
        // tractor A K has 2 against 3, so it falls through to the kind that names pairs too.
        if (a.tractor_pairs == a.n_pairs) return Pattern::FlushSinglesTractors;
        return Pattern::FlushSinglesPairsTractors;
    }
    if (a.n_pairs == 1) return Pattern::Pairs;
    if (a.n_tractors == 0) return Pattern::FlushPairsOnly;
    // Runs are capped at three pairs, so four consecutive pairs are not a lone tractor: they count
    // as a 3 and a lone pair, hence FlushPairsTractors. Five make a 3 and a 2, hence
    // FlushTractorsOnly.
    if (a.n_tractors == 1 && a.tractor_len[0] == a.n_pairs) return Pattern::Tractor;
    if (a.tractor_pairs == a.n_pairs) return Pattern::FlushTractorsOnly;
    return Pattern::FlushPairsTractors;
}

// Tells whether the groups can supply each wanted length, using a group whole or cutting it.
// Groups {3,3} serve lengths {3,2}: one 3 is used up and the other is cut to 2. A single group {3}
// fails {2,2}, because 1 is left after the first cut.
bool split_exists(std::span<const int> group_lengths, std::span<const int> lengths) {
    if (lengths.empty()) return true;
    const int current_len = lengths.front();
    const auto rest = lengths.subspan(1);
    std::array<int, 64> next{};
    // next receives at most as many entries as group_lengths has, so this check covers the writes
    // below.
    if (group_lengths.size() > next.size()) throw std::invalid_argument("too many tractors");
    for (std::size_t idx = 0; idx < group_lengths.size(); ++idx) {
        const int len = group_lengths[idx];
        if (len < current_len) continue;
        // A cut leaves (len - current_len) pair cards as one group in place of this one.
        const int remainder = len - current_len;
        std::size_t n = 0;
        for (std::size_t j = 0; j < group_lengths.size(); ++j) {
            if (j != idx) {
                next[n++] = group_lengths[j];
            } else if (remainder > 0) {
                next[n++] = remainder;
            }
        }
        // The recursive call has its own next, so the span passed to it stays intact while it
        // runs.
        if (split_exists(std::span<const int>(next.data(), n), rest)) return true;
    }
    return false;
}

namespace {

bool tractor_follow_exists(const Analysis& lead, const Analysis& response) {
    // Needed because split_exists would answer true for an empty list of lengths.
    if (lead.n_tractors == 0) return false;  // nothing to answer: an empty response
    // 27 is enough: an Analysis has room for 54 pairs, and a tractor takes at least two.
    std::array<int, 27> lead_lengths{};
    std::array<int, 27> response_lengths{};
    for (int i = 0; i < lead.n_tractors; ++i) lead_lengths[static_cast<std::size_t>(i)] = lead.tractor_len[static_cast<std::size_t>(i)];
    for (int i = 0; i < response.n_tractors; ++i) {
        response_lengths[static_cast<std::size_t>(i)] = response.tractor_len[static_cast<std::size_t>(i)];
    }
    return split_exists(std::span<const int>(response_lengths.data(), static_cast<std::size_t>(response.n_tractors)),
                        std::span<const int>(lead_lengths.data(), static_cast<std::size_t>(lead.n_tractors)));
}

}  // namespace

// Relies on the caller having checked that both sides have the same number of cards and that the
// response is of one suit. The response may have a stricter shape than the lead, such as tractors
// where plain pairs were led.
bool shapes_match(Pattern lead_pattern, const Analysis& lead, const Analysis& response) {
    using P = Pattern;
    if (lead_pattern == P::FlushSinglesOnly) return true;
    const Pattern rp = pattern_of(response);
    const bool enough_pairs = response.n_pairs >= lead.n_pairs;
    if (rp == lead_pattern) {
        // With equal card counts, a single, a pair or a lone tractor of the same kind also has the
        // same length.
        if (!is_flush(rp)) return true;
        if (!enough_pairs) return false;
        if (lead.n_tractors == 0) return true;
        return tractor_follow_exists(lead, response);
    }
    // Has to come before the next test, which turns away a lone tractor because it is not a flush.
    if (lead_pattern == P::FlushPairsOnly && rp == P::Tractor) return true;
    if (!is_flush(lead_pattern) || !is_flush(rp)) return false;
    if (lead_pattern == P::FlushPairsTractors && rp == P::FlushTractorsOnly &&
        tractor_follow_exists(lead, response)) {
        return true;
    }
    if (lead_pattern == P::FlushPairsOnly &&
        (rp == P::FlushPairsTractors || rp == P::FlushTractorsOnly)) {
        return true;
    }
    // A longer tractor can cover both the led tractor and the led pair. Lead: a single, a lone
    // pair and a tractor of 2. Response: a single and a tractor of 3. Both have 3 pairs, and the 3
    // can be cut to 2, so they match.
    if (lead_pattern == P::FlushSinglesPairsTractors &&
        (rp == P::FlushSinglesTractors || rp == P::FlushTractorsOnly ||
         rp == P::FlushPairsTractors) &&
        enough_pairs && tractor_follow_exists(lead, response)) {
        return true;
    }
    if (lead_pattern == P::FlushSinglesPairs && rp != P::FlushSinglesOnly) return enough_pairs;
    return false;
}

}  // namespace detail

// The short cases avoid a full analysis and must give what pattern_of would give for the same
// cards.
Pattern detect_pattern(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank) {
    if (cards.empty()) return Pattern::Invalid;
    if (cards.size() == 1) {
        detail::check_card_fast(cards[0]);
        return Pattern::Single;
    }
    if (cards.size() == 2) {
        // Two equal cards, two of one logical suit, or two of different suits.
        detail::check_card_fast(cards[0]);
        detail::check_card_fast(cards[1]);
        if (cards[0] == cards[1]) return Pattern::Pairs;
        const detail::TrumpContext ctx(trump_suit, trump_rank);
        return ctx.suit(cards[0]) == ctx.suit(cards[1]) ? Pattern::FlushSinglesOnly : Pattern::Junk;
    }
    detail::Analysis a;
    detail::analyse(cards, trump_suit, trump_rank, a);
    return detail::pattern_of(a);
}

std::vector<std::vector<Group>> split_tractor_by_lengths(const std::vector<Group>& response_tractors,
                                                         std::span<const int> lengths) {
    std::vector<std::vector<Group>> solutions;
    std::vector<Group> chosen;
    split_search(response_tractors, lengths, chosen, [&](const std::vector<Group>& s) {
        solutions.push_back(s);
        // Returning false keeps the search going, so each solution is collected. The order of
        // groups counts: two groups of 2 against lengths {2,2} give two solutions.
        return false;
    });
    return solutions;
}

// Returns the first solution found, with groups in the order of the lead's tractors. The result is
// empty both when nothing fits and when the lead has no tractors.
std::vector<Group> find_tractor_follow_response(const std::vector<Group>& lead_tractors,
                                                const std::vector<Group>& candidate_tractors) {
    std::vector<int> target_lengths;
    target_lengths.reserve(lead_tractors.size());
    for (const Group& g : lead_tractors) target_lengths.push_back(static_cast<int>(g.size()));
    std::vector<Group> first;
    std::vector<Group> chosen;
    split_search(candidate_tractors, std::span<const int>(target_lengths), chosen,
                 [&](const std::vector<Group>& s) {
                     first = s;
                     return true;
                 });
    return first;
}

bool is_exact_pattern_match(Pattern lead_pattern, std::span<const Card> lead_cards,
                            std::span<const Card> response_cards, TrumpSuit trump_suit,
                            Rank trump_rank) {
    // Sizes are compared first, so an empty lead with a non-empty response returns false, and the
    // exception below is reached only when both are empty.
    if (response_cards.size() != lead_cards.size()) return false;
    if (lead_cards.empty()) {
        throw std::invalid_argument("is_exact_pattern_match: the lead has no cards");
    }
    const LogicalSuit lead_suit = get_card_suit(lead_cards[0], trump_suit, trump_rank);
    detail::Analysis response;
    detail::analyse(response_cards, trump_suit, trump_rank, response);
    if (!response.one_suit) return false;
    // A response in another suit can match only if it is wholly trump.
    if (response.first_suit != lead_suit && response.first_suit != LogicalSuit::Trump) return false;
    // Here size and suit already decide the match, so the lead need not be analysed.
    if (lead_pattern == Pattern::FlushSinglesOnly) return true;
    detail::Analysis lead;
    detail::analyse(lead_cards, trump_suit, trump_rank, lead);
    return detail::shapes_match(lead_pattern, lead, response);
}

}  // namespace rules_engine
