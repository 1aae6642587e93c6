#pragma once
// Test helpers: cards written as text, e.g. cards("A♠ A♠ 10♥ 7♣ BJ RJ").
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/log_text.h"
#include "rules_engine/pairs_tractors.h"

namespace rules_test {

// The trump rank of the tests' rounds (always 7).
inline constexpr rules_engine::Rank R7 = rules_engine::LEAD_RANK;

rules_engine::Card card(std::string_view text);
std::vector<rules_engine::Card> cards(std::string_view text);
// Hand in hand order (stable sort by card_sort_key).
std::vector<rules_engine::Card> sorted_hand(std::vector<rules_engine::Card> hand,
                                            rules_engine::TrumpSuit trump_suit,
                                            rules_engine::Rank trump_rank = rules_engine::LEAD_RANK);
// Groups of cards, one text each: groups({"A♠ A♠", "K♠ K♠"}).
inline std::vector<rules_engine::Group> groups(std::initializer_list<const char*> texts) {
    std::vector<rules_engine::Group> out;
    for (const char* t : texts) out.push_back(cards(t));
    return out;
}

}  // namespace rules_test

namespace rules_engine {
// Readable cards in test failure messages.
inline void PrintTo(Card c, std::ostream* os) { *os << to_log_text(c); }
}  // namespace rules_engine
