#pragma once
// Internal helpers of the card rules: the debug-log macro, named values, card
// checks, the card table of each trump context, the value and hand-order
// sorts, the follow search on in-place lists and an allocation-free analysis
// of a play (pairs, tractors, pattern).
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <spdlog/logger.h>

#include "rules_engine/card_model.h"
#include "rules_engine/follow_obligations.h"
#include "rules_engine/patterns.h"
#include "rules_engine/trick_scoring.h"

// A debug line on the module's logger. The arguments are evaluated (and the
// line formatted) only when the logger lets debug lines through.
#define RULES_DEBUG(...)                                                    \
    do {                                                                    \
        if (::rules_engine::detail::debug_lines_on()) {                     \
            ::rules_engine::detail::module_logger()->debug(__VA_ARGS__);    \
        }                                                                   \
    } while (0)

namespace rules_engine::detail {

// logger(), asked for once: the debug lines of the hot paths test one flag
// before they ask the logger's level.
[[gnu::always_inline]] inline const tessaro_log::Logger& module_logger() {
    static const tessaro_log::Logger& log = logger();
    return log;
}

// Whether the module's logger lets debug lines through: its level read in
// line, without a call.
[[gnu::always_inline]] inline bool debug_lines_on() {
    static spdlog::logger* const log = module_logger().get().get();
    return log->should_log(spdlog::level::debug);
}

// The card is among the cards (a plain loop: the lists are short, and it
// stays in line).
inline bool contains(std::span<const Card> cards, Card c) {
    for (Card x : cards)
        if (x == c) return true;
    return false;
}

// The player id is among the ids.
inline bool contains_player(std::span<const int> ids, int id) {
    for (int x : ids)
        if (x == id) return true;
    return false;
}

// The attack wins a round with more points than this.
inline constexpr std::int64_t ATTACK_TARGET = 80;

// Card values the rules of play compare against; those of a round whose trump
// rank is below the king (the game's is 7).
inline constexpr int KING_VALUE = 11;           // a king of a plain suit
inline constexpr int ACE_VALUE = 12;            // an ace of a plain suit
inline constexpr int TRUMP_VALUE_BASE = 100;    // the cards of the trump suit are above it
inline constexpr int TRUMP_KING_VALUE = 111;    // the king of the trump suit
inline constexpr int TRUMP_ACE_VALUE = 112;     // the ace of the trump suit
// The last seat lets a trick with fewer points go without a fight.
inline constexpr std::int64_t POINTS_WORTH_TAKING = 10;

void check_card(Card card);  // throws std::invalid_argument for a malformed card
[[noreturn]] void reject_rank(Rank rank);  // throws: the rank is not in RANKS
// The index in RANKS; throws for a joker or a malformed rank.
constexpr int rank_index(Rank rank) {
    if (static_cast<unsigned>(rank) > static_cast<unsigned>(Rank::A)) reject_rank(rank);
    return static_cast<int>(rank);
}

// 0 .. 51 for the printed cards, 52 BJ, 53 RJ (the card must be checked).
constexpr int card_id(Card c) {
    if (c.rank == Rank::BJ) return 52;
    if (c.rank == Rank::RJ) return 53;
    return static_cast<int>(c.suit) * 13 + static_cast<int>(c.rank);
}

constexpr Card card_of_id(int id) {
    if (id == 52) return BLACK_JOKER;
    if (id == 53) return RED_JOKER;
    return Card{static_cast<Rank>(id % 13), static_cast<Suit>(id / 13)};
}

// A printed card, or a joker of its own suit: what check_card accepts.
constexpr bool is_valid_card(Card c) {
    const auto r = static_cast<unsigned>(c.rank);
    const auto s = static_cast<unsigned>(c.suit);
    return (r <= static_cast<unsigned>(Rank::A) && s <= static_cast<unsigned>(Suit::Diamond)) ||
           (c.rank == Rank::BJ && c.suit == Suit::BJ) || (c.rank == Rank::RJ && c.suit == Suit::RJ);
}

// Throws check_card's error for a malformed card (and a logic error for any other).
[[noreturn]] void reject_card(Card card);

// check_card, with the test in line.
inline void check_card_fast(Card card) {
    if (!is_valid_card(card)) reject_card(card);
}

// card_sort_key as one number, in the same order.
constexpr int hand_order(const SortKey& key) { return key[0] * 100000 + (key[1] + 10) * 1000 + (key[2] + 500); }

// "♠" 4, "♥" 3, "♣" 2, "♦" 1; anything else -1 (the hand order of the suits).
constexpr int suit_priority(Suit suit) {
    switch (suit) {
        case Suit::Spade: return 4;
        case Suit::Heart: return 3;
        case Suit::Club: return 2;
        case Suit::Diamond: return 1;
        default: return -1;
    }
}

// What the rules ask of a card in one trump context (sixteen bytes, so that
// an entry is found by a shift).
struct alignas(16) CardInfo {
    int order{};              // hand_order of card_sort_key
    std::int16_t value{};     // card_value
    std::uint8_t id{};        // card_id
    LogicalSuit suit{};       // get_card_suit
    bool trump{};             // is_trump
    bool valid{};             // a well-formed card
    std::uint8_t order_rank{};  // hand order as 0 .. 53: equal orders, equal ranks
    std::uint8_t value_rank{};  // card value as 0 .. 53, highest 0: equal values, equal ranks
};

// The card properties of one trump context, by face (rank and suit).
struct CardTable {
    // Room for every rank below 16 and suit below 8: a face is a few bit
    // operations on the card's two bytes taken as one number.
    static constexpr std::size_t RANK_ROOM = 16;
    static constexpr std::size_t SUIT_ROOM = 8;
    // Dense ranks (order_rank, value_rank) are below this.
    static constexpr std::size_t RANK_LIMIT = 64;
    std::array<CardInfo, RANK_ROOM * SUIT_ROOM> by_face{};
    // The logical suit of every face alone, NO_SUIT where there is no card:
    // the most asked property in one byte.
    static constexpr std::uint8_t NO_SUIT = 0xff;
    std::array<std::uint8_t, RANK_ROOM * SUIT_ROOM> suit_by_face = [] {
        std::array<std::uint8_t, RANK_ROOM * SUIT_ROOM> none{};
        none.fill(NO_SUIT);
        return none;
    }();
    // And the card value, NO_VALUE where there is no card.
    static constexpr std::int16_t NO_VALUE = INT16_MIN;
    std::array<std::int16_t, RANK_ROOM * SUIT_ROOM> value_by_face = [] {
        std::array<std::int16_t, RANK_ROOM * SUIT_ROOM> none{};
        none.fill(NO_VALUE);
        return none;
    }();

    // The rank in bits 0-7, the suit in bits 8-15.
    static constexpr unsigned bits(Card c) {
        return static_cast<unsigned>(c.rank) | static_cast<unsigned>(c.suit) << 8;
    }
    // Bits set only for a rank of 16 or more or a suit of 8 or more.
    static constexpr unsigned OUTSIDE_ROOM = 0xf8f0;
    // The rank in bits 0-3, the suit in bits 4-6 (for a card in the room).
    static constexpr std::size_t face(Card c) {
        const unsigned b = bits(c);
        return (b | b >> 4) & 0x7f;
    }
    // The card's entry; null for a malformed card (and every card of NO_CARD_TABLE).
    const CardInfo* find(Card c) const {
        if ((bits(c) & OUTSIDE_ROOM) == 0) [[likely]] {
            const CardInfo& info = by_face[face(c)];
            if (info.valid) [[likely]]
                return &info;
        }
        return nullptr;
    }
    const CardInfo& operator[](Card c) const {
        if (const CardInfo* info = find(c)) [[likely]]
            return *info;
        reject_card(c);
    }
};

// A set of cards by face, for cards in the table's room (any rank below 16
// and suit below 8, where equal faces are equal cards). add() reports a card
// outside the room, for which the set cannot answer.
class FaceSet {
public:
    // False for a card outside the room (the set is left as it was).
    bool add(Card c) {
        const unsigned f = static_cast<unsigned>(CardTable::face(c));
        const bool in_room = (CardTable::bits(c) & CardTable::OUTSIDE_ROOM) == 0;
        bits_[f >> 6] |= std::uint64_t{in_room} << (f & 63);
        return in_room;
    }
    // Whether the set holds the card (never for a card outside the room).
    bool has(Card c) const {
        const unsigned f = static_cast<unsigned>(CardTable::face(c));
        const bool in_room = (CardTable::bits(c) & CardTable::OUTSIDE_ROOM) == 0;
        return in_room && (bits_[f >> 6] >> (f & 63) & 1) != 0;
    }

private:
    std::array<std::uint64_t, 2> bits_{};
};

// The table of the trump contexts without one: it holds no card.
inline constexpr CardTable NO_CARD_TABLE{};

// The tables of the trump contexts whose trump rank is in RANKS: no trump suit
// or one Suit, by trump rank; made at compile time.
inline constexpr std::size_t TRUMP_SUIT_KINDS = 7;
inline constexpr std::size_t TRUMP_CONTEXTS = TRUMP_SUIT_KINDS * RANKS.size();
extern const std::array<CardTable, TRUMP_CONTEXTS> CARD_TABLES __attribute__((visibility("hidden")));

// The table of a trump context; null for a trump rank outside RANKS (where
// only jokers have a value) or a malformed trump suit.
inline const CardTable* card_table(TrumpSuit trump_suit, Rank trump_rank) {
    const std::size_t kind = trump_suit ? static_cast<std::size_t>(*trump_suit) + 1 : 0;
    const auto r = static_cast<std::size_t>(trump_rank);
    if (kind >= TRUMP_SUIT_KINDS || r >= RANKS.size()) return nullptr;
    return &CARD_TABLES[kind * RANKS.size() + r];
}

// A trump context: card properties from its table, or worked out where there
// is none. Answers as card_value, is_trump, get_card_suit and card_sort_key do,
// throwing as they do.
class TrumpContext {
public:
    TrumpContext(TrumpSuit trump_suit, Rank trump_rank)
        : table_(card_table(trump_suit, trump_rank)), trump_suit_(trump_suit), trump_rank_(trump_rank) {
        if (!table_) table_ = &NO_CARD_TABLE;
    }

    // A card the table does not hold is worked out, which also throws for a
    // malformed card as the table would.
    int value(Card c) const {
        if ((CardTable::bits(c) & CardTable::OUTSIDE_ROOM) == 0) [[likely]] {
            const std::int16_t v = table_->value_by_face[CardTable::face(c)];
            if (v != CardTable::NO_VALUE) [[likely]]
                return v;
        }
        return computed_value(c);
    }
    // A card is a trump exactly when its logical suit is TRUMP.
    bool trump(Card c) const {
        if ((CardTable::bits(c) & CardTable::OUTSIDE_ROOM) == 0) [[likely]] {
            const std::uint8_t s = table_->suit_by_face[CardTable::face(c)];
            if (s != CardTable::NO_SUIT) [[likely]]
                return s == static_cast<std::uint8_t>(LogicalSuit::Trump);
        }
        return computed_trump(c);
    }
    LogicalSuit suit(Card c) const {
        if ((CardTable::bits(c) & CardTable::OUTSIDE_ROOM) == 0) [[likely]] {
            const std::uint8_t s = table_->suit_by_face[CardTable::face(c)];
            if (s != CardTable::NO_SUIT) [[likely]]
                return static_cast<LogicalSuit>(s);
        }
        return computed_suit(c);
    }
    // The logical suit of each card as a byte, without a branch per card;
    // false (with `out` partly written) when a card is not in the table, so
    // that the caller asks suit() of each card instead.
    // Each card's position and byte go to each(i, s) as they are read.
    template <class Each>
    bool table_suits(std::span<const Card> cards, std::uint8_t* out, Each each) const {
        unsigned outside = 0;
        bool missing = false;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const Card c = cards[i];
            outside |= CardTable::bits(c) & CardTable::OUTSIDE_ROOM;
            const std::uint8_t s = table_->suit_by_face[CardTable::face(c)];
            missing |= s == CardTable::NO_SUIT;
            out[i] = s;
            each(i, s);
        }
        return outside == 0 && !missing;
    }
    bool table_suits(std::span<const Card> cards, std::uint8_t* out) const {
        return table_suits(cards, out, [](std::size_t, std::uint8_t) {});
    }
    SortKey key(Card c) const {
        const CardInfo* info = table_->find(c);
        if (!info) return computed_key(c);
        return SortKey{info->trump ? 0 : 1, info->trump ? -1 : -suit_priority(c.suit), -info->value};
    }
    int order(Card c) const {
        if (const CardInfo* info = table_->find(c)) [[likely]]
            return info->order;
        return hand_order(computed_key(c));
    }
    TrumpSuit trump_suit() const { return trump_suit_; }
    Rank trump_rank() const { return trump_rank_; }
    // Null for a context without a table.
    const CardTable* table() const { return table_ == &NO_CARD_TABLE ? nullptr : table_; }

private:
    int computed_value(Card c) const;
    bool computed_trump(Card c) const;
    LogicalSuit computed_suit(Card c) const;
    SortKey computed_key(Card c) const;

    const CardTable* table_;  // never null
    TrumpSuit trump_suit_;
    Rank trump_rank_;
};

enum class ValueDirection : std::uint8_t { HighFirst, LowFirst };

// Stable, by card_sort_key (hand order); every card's key is computed.
void sort_hand_order(std::span<Card> cards, TrumpSuit trump_suit, Rank trump_rank);

// The one value sort: stable, by card_value, highest or lowest first (equal
// values keep their order either way). Every card is valued, so a malformed
// one throws even in a list of one.
void sort_by_value(std::span<Card> cards, ValueDirection direction, TrumpSuit trump_suit,
                   Rank trump_rank);
void sort_by_value(std::span<Card> cards, ValueDirection direction, const TrumpContext& ctx);

class CardList;

// find_matching_pattern of a lead (checked) of that pattern, with its
// candidate written to `candidate`.
struct FollowMatch {
    std::optional<MatchedSuit> matched_suit;
    int matched_pattern{};
};
FollowMatch match_follow(std::span<const Card> hand, std::span<const Card> lead_cards,
                         TrumpSuit trump_suit, Rank trump_rank, Pattern lead_pattern,
                         CardList& candidate);

// Pairs and tractors of a play, without allocation. The arrays hold
// meaningful entries below their counts only (analyse writes them).
struct Analysis {
    int n_cards = 0;
    bool one_suit = true;           // all cards of one logical suit
    LogicalSuit first_suit{};       // logical suit of the first card
    bool has_single = false;        // a card held once
    int n_pairs = 0;
    std::array<Card, 54> pairs;     // pair cards in hand order
    std::array<int, 54> pair_value;
    int n_tractors = 0;
    std::array<std::uint8_t, 27> tractor_start;  // index into pairs
    std::array<std::uint8_t, 27> tractor_len;
    int tractor_pairs = 0;          // pairs inside tractors
};

void analyse(std::span<const Card> cards, TrumpSuit trump_suit, Rank trump_rank, Analysis& out);
void analyse(std::span<const Card> cards, const TrumpContext& ctx, Analysis& out);
// Tractors over pair cards already in hand order (values and logical suits given).
void find_tractors(const std::array<int, 54>& values, const std::array<std::uint8_t, 54>& suits,
                   int n_pairs, Analysis& out);
Pattern pattern_of(const Analysis& a);

// get_winner of a trick whose lead (checked, not empty) has that pattern.
int trick_winner(std::span<const TrickEntry> trick, const TrumpContext& ctx, Pattern lead_pattern);

// Whether the groups with lengths group_lengths can serve every length of
// lengths (split_tractor_by_lengths would yield a solution).
bool split_exists(std::span<const int> group_lengths, std::span<const int> lengths);

// is_exact_pattern_match past its count and suit tests: the shape test of a
// response already known to have as many cards as the lead, all of the led
// suit or all trumps.
bool shapes_match(Pattern lead_pattern, const Analysis& lead, const Analysis& response);

}  // namespace rules_engine::detail
