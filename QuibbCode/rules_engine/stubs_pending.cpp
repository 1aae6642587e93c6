// Rule functions still to be written.
#include "rules_engine.h"
#include "rules_internal.h"

namespace rules_engine {

namespace {
// Throws std::logic_error with the given name in front, so a call such as pending("choose_trump")
// reports "choose_trump: not implemented". Because it is marked noreturn, the functions below can
// have non-void return types and no return statement. Their parameters stay unnamed since nothing
// reads them, and each passes its own name by hand.
[[noreturn]] void pending(const char* name) {
    throw std::logic_error(std::string(name) + ": not implemented");
}
}  // namespace


std::string_view text(MatchedSuit) { pending("text"); }
MatchingPattern find_matching_pattern(std::span<const Card>, std::span<const Card>, TrumpSuit, Rank) { pending("find_matching_pattern"); }
BottomResult pickup_bottom(std::span<const Card>, std::span<const Card>, TrumpSuit, std::optional<Rank>) { pending("pickup_bottom"); }
BottomResult discard_bottom(std::span<const Card>, TrumpSuit, std::optional<Rank>, bool, std::optional<Suit>) { pending("discard_bottom"); }
Suit evaluate_hand_strength(std::span<const Card>, Rank) { pending("evaluate_hand_strength"); }
TrumpChoice choose_trump(std::span<const std::vector<Card>>) { pending("choose_trump"); }
Teams find_partners(std::span<SeatPlayer* const>, Card) { pending("find_partners"); }
AntiCall check_anti_call(std::span<const Suit>, std::span<const Card>, std::optional<Suit>, bool) { pending("check_anti_call"); }

}  // namespace rules_engine
