// Rule functions still to be written.
#include "rules_engine.h"
#include "rules_internal.h"

namespace rules_engine {

namespace {
[[noreturn]] void pending(const char* name) {
    throw std::logic_error(std::string(name) + ": not implemented");
}
}  // namespace

namespace detail {
void sort_value_order(std::vector<Card>&, TrumpSuit, Rank) { pending("sort_value_order"); }
}  // namespace detail

std::vector<Card> get_pairs(std::span<const Card>, TrumpSuit, Rank) { pending("get_pairs"); }
std::vector<Card> get_pairs_duplicated(std::span<const Card>, TrumpSuit, Rank) { pending("get_pairs_duplicated"); }
PairsTractors get_pairs_tractors(std::span<const Card>, TrumpSuit, Rank) { pending("get_pairs_tractors"); }
std::string_view text(Pattern) { pending("text"); }
std::optional<Pattern> pattern_from_text(std::string_view) { pending("pattern_from_text"); }
bool is_flush(Pattern) { pending("is_flush"); }
bool names_singles(Pattern) { pending("names_singles"); }
bool names_pairs(Pattern) { pending("names_pairs"); }
bool names_tractor(Pattern) { pending("names_tractor"); }
Pattern detect_pattern(std::span<const Card>, TrumpSuit, Rank) { pending("detect_pattern"); }
std::vector<std::vector<Group>> split_tractor_by_lengths(const std::vector<Group>&, std::span<const int>) { pending("split_tractor_by_lengths"); }
std::vector<Group> find_tractor_follow_response(const std::vector<Group>&, const std::vector<Group>&) { pending("find_tractor_follow_response"); }
bool is_exact_pattern_match(Pattern, std::span<const Card>, std::span<const Card>, TrumpSuit, Rank) { pending("is_exact_pattern_match"); }
std::string_view text(FlushVerdict) { pending("text"); }
bool is_valid_lead(std::span<const Card>, TrumpSuit, Rank) { pending("is_valid_lead"); }
FlushLeadResult is_valid_flush_lead(Pattern, std::span<const Card>, int, std::span<const std::vector<Card>>, TrumpSuit, Rank) { pending("is_valid_flush_lead"); }
int get_winner(std::span<const TrickEntry>, TrumpSuit, Rank) { pending("get_winner"); }
std::int64_t calculate_score(std::span<const TrickEntry>) { pending("calculate_score"); }
std::int64_t calculate_total_score(std::int64_t, std::int64_t, int) { pending("calculate_total_score"); }
std::string_view text(MatchedSuit) { pending("text"); }
MatchingPattern find_matching_pattern(std::span<const Card>, std::span<const Card>, TrumpSuit, Rank) { pending("find_matching_pattern"); }
BottomResult pickup_bottom(std::span<const Card>, std::span<const Card>, TrumpSuit, std::optional<Rank>) { pending("pickup_bottom"); }
BottomResult discard_bottom(std::span<const Card>, TrumpSuit, std::optional<Rank>, bool, std::optional<Suit>) { pending("discard_bottom"); }
Suit evaluate_hand_strength(std::span<const Card>, Rank) { pending("evaluate_hand_strength"); }
TrumpChoice choose_trump(std::span<const std::vector<Card>>) { pending("choose_trump"); }
Teams find_partners(std::span<SeatPlayer* const>, Card) { pending("find_partners"); }
AntiCall check_anti_call(std::span<const Suit>, std::span<const Card>, std::optional<Suit>, bool) { pending("check_anti_call"); }

}  // namespace rules_engine
