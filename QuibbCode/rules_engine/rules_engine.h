#pragma once
// Card rules of the game: the card model, pairs and tractors, patterns, lead
// and follow checks, the trick winner and scores, the bottom, trump choice,
// partners and anti-calls. Stateless functions; the trump context
// (trump_suit, trump_rank) comes last wherever it is needed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace rules_engine {

// ---------------------------------------------------------------------------
// Card model
// ---------------------------------------------------------------------------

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
    friend constexpr bool operator==(Card, Card) = default;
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
const std::shared_ptr<spdlog::logger>& logger();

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
// Value order (the piece's Shared types): sorts `cards` by descending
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

// ---------------------------------------------------------------------------
// Pairs and tractors
// ---------------------------------------------------------------------------

using Group = std::vector<Card>;  // pair cards of a tractor (highest first) or a cut of one

struct PairsTractors {
    std::vector<Card> pairs;      // one pair card per pair, hand order
    std::vector<Group> tractors;  // runs of 2 or 3 pair cards, highest first
};

std::vector<Card> get_pairs(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank);
std::vector<Card> get_pairs_duplicated(std::span<const Card> cards, TrumpSuit trump_suit,
                                       Rank trump_rank);
PairsTractors get_pairs_tractors(std::span<const Card> cards, TrumpSuit trump_suit,
                                 Rank trump_rank);

// ---------------------------------------------------------------------------
// Patterns
// ---------------------------------------------------------------------------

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
// Tests on the pattern's text: starts with "flush", contains "singles" /
// "pairs" / "tractor" ("tractors" contains "tractor").
bool is_flush(Pattern pattern);
bool names_singles(Pattern pattern);
bool names_pairs(Pattern pattern);
bool names_tractor(Pattern pattern);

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

// ---------------------------------------------------------------------------
// Lead checks
// ---------------------------------------------------------------------------

enum class FlushVerdict : std::uint8_t { Success, FailSingle, FailPair, FailTractor };
std::string_view text(FlushVerdict verdict);  // "success", "fail_single", "fail_pair", "fail_tractor"

struct FlushLeadResult {
    std::vector<Card> candidate;  // lead_cards on success, else the cards to play instead
    FlushVerdict message{FlushVerdict::Success};
};

bool is_valid_lead(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank);
// hands: the four hands by player id. Throws std::invalid_argument for an empty
// lead, fewer than four hands, or a flush_pattern naming a part the lead lacks.
FlushLeadResult is_valid_flush_lead(Pattern flush_pattern, std::span<const Card> lead_cards,
                                    int player_id, std::span<const std::vector<Card>> hands,
                                    TrumpSuit trump_suit, Rank trump_rank);

// ---------------------------------------------------------------------------
// Tricks and scores
// ---------------------------------------------------------------------------

struct TrickEntry {
    int player{};
    std::vector<Card> cards;
};
using Trick = std::vector<TrickEntry>;  // play order; entry 0 is the lead

// Throws std::invalid_argument for an empty trick or a lead without cards.
int get_winner(std::span<const TrickEntry> trick, TrumpSuit trump_suit, Rank trump_rank);
std::int64_t calculate_score(std::span<const TrickEntry> trick);
// table_score + bottom_score * 2^last_trick_length. Throws std::invalid_argument
// for a negative length and std::overflow_error when the result does not fit.
std::int64_t calculate_total_score(std::int64_t table_score, std::int64_t bottom_score,
                                   int last_trick_length);

// ---------------------------------------------------------------------------
// Follow obligations
// ---------------------------------------------------------------------------

enum class MatchedSuit : std::uint8_t { Enough, Shorter };
std::string_view text(MatchedSuit matched_suit);  // "enough", "shorter"

struct MatchingPattern {
    std::optional<MatchedSuit> matched_suit;  // none: void in the led suit
    // A truth value (1 / 0) in every row but "shorter", where it is the number
    // of cards of the led suit held.
    int matched_pattern{};
    std::vector<Card> candidate;
};

// Throws std::invalid_argument for an empty lead.
MatchingPattern find_matching_pattern(std::span<const Card> hand, std::span<const Card> lead_cards,
                                      TrumpSuit trump_suit, Rank trump_rank);

// ---------------------------------------------------------------------------
// Bottom
// ---------------------------------------------------------------------------

struct BottomResult {
    std::vector<Card> hand;       // the new hand, in hand order
    std::vector<Card> discarded;  // buried cards (always empty for pickup_bottom)
};

// Without a trump_rank only jokers can be ordered: anything else throws
// std::invalid_argument, as card_value does for a rank outside RANKS.
BottomResult pickup_bottom(std::span<const Card> current_hand, std::span<const Card> bottom_cards,
                           TrumpSuit trump_suit = std::nullopt,
                           std::optional<Rank> trump_rank = std::nullopt);
// Throws std::invalid_argument("called_suit must be provided when is_baguo is True").
BottomResult discard_bottom(std::span<const Card> hand, TrumpSuit trump_suit = std::nullopt,
                            std::optional<Rank> trump_rank = std::nullopt, bool is_baguo = false,
                            std::optional<Suit> called_suit = std::nullopt);

// ---------------------------------------------------------------------------
// Seats, trump choice, partners, anti-call
// ---------------------------------------------------------------------------

// Players known to hold no card of a logical suit; keys ♠, ♥, ♣, ♦, TRUMP in
// this order.
struct SuitEmptyPlayers {
    std::array<std::vector<int>, 5> players{};
    std::vector<int>& operator[](LogicalSuit suit) { return players[static_cast<std::size_t>(suit)]; }
    const std::vector<int>& operator[](LogicalSuit suit) const {
        return players[static_cast<std::size_t>(suit)];
    }
    friend bool operator==(const SuitEmptyPlayers&, const SuitEmptyPlayers&) = default;
};

// The state every seat carries (computer players and the human seat alike),
// and the one decision every seat makes: the cards it puts into the trick.
struct SeatPlayer {
    SeatPlayer() = default;
    SeatPlayer(const SeatPlayer&) = default;
    SeatPlayer& operator=(const SeatPlayer&) = default;
    virtual ~SeatPlayer() = default;

    virtual std::vector<Card> play(std::span<const TrickEntry> trick) = 0;

    int player_id{};
    std::vector<int> partner_id;
    std::vector<Card> hand;
    std::array<int, 6> calling_card_counts{};  // by Suit: ♠, ♥, ♣, ♦, BJ, RJ
    TrumpSuit trump_suit;
    Rank trump_rank{LEAD_RANK};
    std::int64_t score{};
    SuitEmptyPlayers suit_empty_players;
    bool is_flush_failed{};
    std::vector<Card> flush_failed_cards;
    bool is_anti_called{};
    bool in_attack_team{};
    std::int64_t total_attack_score{};
};

struct TrumpChoice {
    int player_index{};
    Suit suit{};
    Rank trump_rank{LEAD_RANK};
};

struct Teams {
    std::vector<int> defense_team;
    std::vector<int> attack_team;
};

struct AntiCall {
    bool able_anti_call{};
    std::vector<Suit> anti_call_suits;
};

Suit evaluate_hand_strength(std::span<const Card> hand, Rank trump_rank);
TrumpChoice choose_trump(std::span<const std::vector<Card>> bots_hands);
// Writes every seat's partner_id. When nobody holds the called card, every
// player attacks with the three others as partners and nobody defends.
// Throws std::invalid_argument for a null seat.
Teams find_partners(std::span<SeatPlayer* const> bots, Card called_card);
// anti_called_trump: the call in force, none before any. Throws
// std::invalid_argument for an entry that is no key of ANTI_CALL_SUIT_VALUE, and
// for an anti_called_trump that is no key once an entry is compared with it.
AntiCall check_anti_call(std::span<const Suit> anti_suits, std::span<const Card> hand,
                         std::optional<Suit> anti_called_trump = std::nullopt,
                         bool is_user = false);

// ---------------------------------------------------------------------------
// The process's shared random generator (one generator behind a mutex)
// ---------------------------------------------------------------------------

// Seeds the generator (tests, drivers). Unseeded, it starts from std::random_device.
void seed_random(std::uint64_t seed);
// Uniform in [0, n); throws std::invalid_argument for n == 0.
std::size_t random_index(std::size_t n);
// Uniform random permutation, in place.
void random_shuffle(std::vector<Card>& cards);

// ---------------------------------------------------------------------------
// Text form for log lines: 7 and "x" plain at top level, 'x' inside
// containers, True/False, None, ('A', '♠'), [a, b], {'♠': [], 'TRUMP': [1]}.
// ---------------------------------------------------------------------------

namespace log_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

inline void append_text(std::string& out, std::string_view s, bool nested) {
    if (nested) out += '\'';
    out += s;
    if (nested) out += '\'';
}

template <class T>
void append(std::string& out, const T& value, bool nested) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, Card>) {
        out += "('";
        out += text(value.rank);
        out += "', '";
        out += text(value.suit);
        out += "')";
    } else if constexpr (std::is_same_v<V, bool>) {
        out += value ? "True" : "False";
    } else if constexpr (std::is_integral_v<V>) {
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<V, Rank> || std::is_same_v<V, Suit> ||
                         std::is_same_v<V, LogicalSuit> || std::is_same_v<V, Pattern> ||
                         std::is_same_v<V, FlushVerdict> || std::is_same_v<V, MatchedSuit>) {
        append_text(out, text(value), nested);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        append_text(out, std::string_view(value), nested);
    } else if constexpr (std::is_same_v<V, std::nullopt_t>) {
        out += "None";
    } else if constexpr (is_optional<V>::value) {
        if (value) {
            append(out, *value, nested);
        } else {
            out += "None";
        }
    } else if constexpr (is_pair<V>::value) {
        out += '(';
        append(out, value.first, true);
        out += ", ";
        append(out, value.second, true);
        out += ')';
    } else if constexpr (std::is_same_v<V, TrickEntry>) {
        out += '(';
        append(out, value.player, true);
        out += ", ";
        append(out, value.cards, true);
        out += ')';
    } else if constexpr (std::is_same_v<V, SuitEmptyPlayers>) {
        out += '{';
        for (std::size_t i = 0; i < value.players.size(); ++i) {
            if (i) out += ", ";
            append_text(out, text(static_cast<LogicalSuit>(i)), true);
            out += ": ";
            append(out, value.players[i], true);
        }
        out += '}';
    } else {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ", ";
            first = false;
            append(out, item, true);
        }
        out += ']';
    }
}

}  // namespace log_detail

// The text form of one value for a log line.
template <class T>
std::string to_log_text(const T& value) {
    std::string out;
    log_detail::append(out, value, false);
    return out;
}

}  // namespace rules_engine

template <>
struct std::hash<rules_engine::Card> {
    std::size_t operator()(rules_engine::Card c) const noexcept {
        return (static_cast<std::size_t>(c.rank) << 8) | static_cast<std::size_t>(c.suit);
    }
};

#if __has_include("rule_based_bot.h")
#include "rule_based_bot.h"
#endif
