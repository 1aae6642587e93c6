#pragma once
// The card model: ranks, suits, cards, the module's constants, card values,
// logical suits, value order and hand order. Stateless functions; the trump
// context (trump_suit, trump_rank) comes last wherever it is needed.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaro_storage/named_logger.h"

namespace rules_engine {

// Ranks "2" .. "A" hold their index in RANKS (0 .. 12); BJ and RJ are the jokers.
enum class Rank : std::uint8_t { R2, R3, R4, R5, R6, R7, R8, R9, R10, J, Q, K, A, BJ, RJ };

// The four printed suits in SUITS order, then the joker "suits" BJ and RJ.
// Suit also serves as a calling strength key and as a trump suit (BJ / RJ:
// a round without trump suit).
enum class Suit : std::uint8_t { Spade, Heart, Club, Diamond, BJ, RJ };

// The suit a card belongs to in play: a printed suit or "TRUMP".
enum class LogicalSuit : std::uint8_t { Spade, Heart, Club, Diamond, Trump };

struct Card {
    Rank rank{};
    Suit suit{};
    // Both bytes in one comparison.
    friend constexpr bool operator==(Card a, Card b) {
        return std::bit_cast<std::uint16_t>(a) == std::bit_cast<std::uint16_t>(b);
    }
    friend constexpr auto operator<=>(Card, Card) = default;
};

inline constexpr Card BLACK_JOKER{Rank::BJ, Suit::BJ};
inline constexpr Card RED_JOKER{Rank::RJ, Suit::RJ};

// Trump suit of a round: a printed suit, BJ / RJ (no trump suit), or none
// (before any call).
using TrumpSuit = std::optional<Suit>;

// Module constants.
inline constexpr std::array<Rank, 13> RANKS{Rank::R2, Rank::R3, Rank::R4, Rank::R5, Rank::R6,
                                           Rank::R7, Rank::R8, Rank::R9, Rank::R10, Rank::J,
                                           Rank::Q,  Rank::K,  Rank::A};
inline constexpr std::array<Suit, 4> SUITS{Suit::Spade, Suit::Heart, Suit::Club, Suit::Diamond};
inline constexpr std::array<Suit, 2> JOKERS{Suit::BJ, Suit::RJ};
inline constexpr Rank LEAD_RANK = Rank::R7;
inline constexpr std::array<Rank, 2> POINT_CARDS{Rank::K, Rank::R10};
// In insertion order: ♠ 4, ♥ 3, ♣ 2, ♦ 1, BJ 5, RJ 6.
inline constexpr std::array<std::pair<Suit, int>, 6> ANTI_CALL_SUIT_VALUE{
    std::pair{Suit::Spade, 4}, std::pair{Suit::Heart, 3}, std::pair{Suit::Club, 2},
    std::pair{Suit::Diamond, 1}, std::pair{Suit::BJ, 5},   std::pair{Suit::RJ, 6}};

// The value of a suit or joker in ANTI_CALL_SUIT_VALUE; throws std::invalid_argument
// for anything that is no key of it.
int anti_call_suit_value(Suit suit);

// The module's logger, the named logger "tessaro".
const tessaro_log::Logger& logger();

// Text forms, for the edges (wire, images, log lines).
std::string_view text(Rank rank);            // "2" .. "A", "BJ", "RJ"
std::string_view text(Suit suit);            // "♠", "♥", "♣", "♦", "BJ", "RJ"
std::string_view text(LogicalSuit suit);     // "♠", "♥", "♣", "♦", "TRUMP"
std::optional<Rank> rank_from_text(std::string_view text);
std::optional<Suit> suit_from_text(std::string_view text);
// A card from its two texts; a joker is ("BJ", "BJ") or ("RJ", "RJ").
// Throws std::invalid_argument for anything else that is not a known rank and suit.
Card card_from_text(std::string_view rank, std::string_view suit);
LogicalSuit logical_suit_of(Suit printed_suit);  // ♠..♦ only; throws for a joker

std::vector<Card> create_deck(int num_decks = 2);
int card_value(Card card, TrumpSuit trump_suit, Rank trump_rank);
int point_value(Card card);
bool is_trump(Card card, TrumpSuit trump_suit, Rank trump_rank);
LogicalSuit get_card_suit(Card card, TrumpSuit trump_suit, Rank trump_rank);
std::vector<Card> get_cards_of_suit(std::span<const Card> cards, LogicalSuit suit,
                                    TrumpSuit trump_suit, Rank trump_rank);
// Value order: sorts `cards` by descending
// card_value, stably, so that cards of equal value keep their relative order
// (never a reversed ascending sort). The lowest n cards are the last n entries.
void sort_value_order(std::vector<Card>& cards, TrumpSuit trump_suit, Rank trump_rank);

// Hand order key; compare lexicographically, smallest first.
using SortKey = std::array<int, 3>;
SortKey card_sort_key(Card card, TrumpSuit trump_suit, Rank trump_rank);

// card_sort_key as a "less" for std::stable_sort (never use std::sort: equal
// keys must keep their order).
struct HandOrder {
    TrumpSuit trump_suit;
    Rank trump_rank;
    bool operator()(Card a, Card b) const {
        return card_sort_key(a, trump_suit, trump_rank) < card_sort_key(b, trump_suit, trump_rank);
    }
};

// Cards from the wire's two-element arrays, in order. Throws std::invalid_argument
// for an element that is not a known rank and suit (or a joker pair).
std::vector<Card> freeze_cards(const std::vector<std::array<std::string, 2>>& cards);

}  // namespace rules_engine

template <>
struct std::hash<rules_engine::Card> {
    std::size_t operator()(rules_engine::Card c) const noexcept {
        return (static_cast<std::size_t>(c.rank) << 8) | static_cast<std::size_t>(c.suit);
    }
};
