#pragma once
// Fixed values the application module shares: game constants, the default
// avatars, the sound file extension and the suit maps of card images and
// calling buttons.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "rules_engine/card_model.h"

namespace tessaro {

inline constexpr int NUM_DECKS = 2;
inline constexpr int NUM_DEAL_ROUNDS = 25;
inline constexpr double DEAL_WAIT_TIME = 0.2;  // seconds
// The bottom pickup animation's default duration, fixed from DEAL_WAIT_TIME.
inline constexpr double PICKUP_BOTTOM_DURATION = 2 * DEAL_WAIT_TIME;
inline constexpr int LOGIN_REMINDER_LEVEL = 10;
inline constexpr std::string_view SOUND_FILE_EXT = ".ogg";
// Key of the interstitial unit identifier in the platform's "ad" record.
inline constexpr std::string_view int_id_str = "int_id_test";

// One avatar per seat, seat 0 (the local player) first.
inline constexpr std::array<std::string_view, 4> avatar_files_default{"avatar_47.zip", "avatar_22.zip",
                                                                      "avatar_48.zip", "avatar_26.zip"};

// The icon of a called suit or trump, a file of the card folder; none (no
// trump yet) shows the card folder's "empty.png".
inline constexpr std::array<std::pair<std::optional<rules_engine::Suit>, std::string_view>, 7> suit_icons{{
    {rules_engine::Suit::Spade, "spade.png"},
    {rules_engine::Suit::Heart, "heart.png"},
    {rules_engine::Suit::Club, "club.png"},
    {rules_engine::Suit::Diamond, "diamond.png"},
    {rules_engine::Suit::BJ, "BJ2.png"},
    {rules_engine::Suit::RJ, "RJ2.png"},
    {std::nullopt, "empty.png"},
}};

constexpr std::string_view suit_icon(std::optional<rules_engine::Suit> suit) {
    for (const auto& [key, file] : suit_icons)
        if (key == suit) return file;
    return "empty.png";
}

// The digit card image names carry after the rank: ♠ 1, ♥ 2, ♣ 3, ♦ 4.
inline constexpr std::array<std::pair<rules_engine::Suit, int>, 4> suit_index{{
    {rules_engine::Suit::Spade, 1},
    {rules_engine::Suit::Heart, 2},
    {rules_engine::Suit::Club, 3},
    {rules_engine::Suit::Diamond, 4},
}};

// The digit of a printed suit; nullopt for a joker.
constexpr std::optional<int> suit_index_of(rules_engine::Suit suit) {
    for (const auto& [key, digit] : suit_index)
        if (key == suit) return digit;
    return std::nullopt;
}

// The identity of the six calling buttons by index: SUITS, then JOKERS.
inline constexpr std::array<rules_engine::Suit, 6> suit_and_jokers{
    rules_engine::SUITS[0], rules_engine::SUITS[1], rules_engine::SUITS[2],
    rules_engine::SUITS[3], rules_engine::JOKERS[0], rules_engine::JOKERS[1]};

}  // namespace tessaro
