#pragma once
// Patterns of a play and the exact match of a response to a lead.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/pairs_tractors.h"

namespace rules_engine {

enum class Pattern : std::uint8_t {
    Invalid,
    Single,
    Pairs,
    Tractor,
    Junk,
    FlushSinglesOnly,
    FlushSinglesPairs,
    FlushSinglesTractors,
    FlushSinglesPairsTractors,
    FlushPairsOnly,
    FlushPairsTractors,
    FlushTractorsOnly,
};

// "invalid", "single", "pairs", "tractor", "junk", "flush_singles_only", ...
std::string_view text(Pattern pattern);
std::optional<Pattern> pattern_from_text(std::string_view text);
// What a pattern names: a flush kind; singles (a flush with singles); pairs
// (a pair or a flush with pairs); a tractor (a tractor or a flush with
// tractors); tractors (a flush with tractors, not the lone tractor).
bool is_flush(Pattern pattern);
bool names_singles(Pattern pattern);
bool names_pairs(Pattern pattern);
bool names_tractor(Pattern pattern);
bool names_tractors(Pattern pattern);

Pattern detect_pattern(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank);
// Every solution in search order (possibly with repeats); [[]] for no lengths.
std::vector<std::vector<Group>> split_tractor_by_lengths(const std::vector<Group>& response_tractors,
                                                         std::span<const int> lengths);
// The first solution for the lengths of lead_tractors, or an empty list.
std::vector<Group> find_tractor_follow_response(const std::vector<Group>& lead_tractors,
                                                const std::vector<Group>& candidate_tractors);
// Throws std::invalid_argument when both lists are empty.
bool is_exact_pattern_match(Pattern lead_pattern, std::span<const Card> lead_cards,
                            std::span<const Card> response_cards, TrumpSuit trump_suit,
                            Rank trump_rank);

}  // namespace rules_engine
