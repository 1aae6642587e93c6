/*
 * Turns short texts into the library's cards: cards() cuts a line at its spaces and gives each
 * word to card(), and sorted_hand orders a hand with the library's own comparator.
 */
#include "support_cards.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace rules_test {

using namespace rules_engine;

Card card(std::string_view text) {
    if (text == "BJ") return BLACK_JOKER;
    if (text == "RJ") return RED_JOKER;
    // The suit symbol is the last three bytes (UTF-8).
    if (text.size() < 4) throw std::invalid_argument("bad card text: " + std::string(text));
    // "10♥" is five bytes: "10" is the rank and the last three are the suit.
    return card_from_text(text.substr(0, text.size() - 3), text.substr(text.size() - 3));
}

std::vector<Card> cards(std::string_view text) {
    std::vector<Card> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        // Trailing spaces end here; otherwise an empty word would reach card() and throw.
        if (pos >= text.size()) break;
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(card(text.substr(pos, end - pos)));
        pos = end;
    }
    return out;
}

std::vector<Card> sorted_hand(std::vector<Card> hand, TrumpSuit trump_suit, Rank trump_rank) {
    std::stable_sort(hand.begin(), hand.end(), HandOrder{trump_suit, trump_rank});
    return hand;
}

}  // namespace rules_test
