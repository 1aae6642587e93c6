/*
 * Turns cards, ranks and suits into text and back, builds decks, and answers what a card is worth,
 * which suit it plays in and where it sorts under a given trump suit and trump rank. The rules sit
 * in a few constexpr functions, which make_tables runs at compile time for each trump context,
 * storing the results per card. The public queries build a TrumpContext and ask it, while its
 * computed members go straight to the same rule functions. The sorts use dense ranks from the
 * context's table for lists of 10 to 64 cards, and otherwise a stable sort on computed keys. Equal
 * cards must keep their order throughout, so each sort here is stable.
 */
#include "rules_engine/card_model.h"

#include <algorithm>
#include <string>

#include "tessaro_storage/named_logger.h"
#include "rules_engine/rules_internal.h"

namespace rules_engine {

namespace {

// Indexed by the numeric value of Rank, and rank_from_text casts the index back, so the order must
// follow the enum exactly.
constexpr std::array<std::string_view, 15> kRankText{"2", "3", "4",  "5", "6", "7",  "8", "9",
                                                     "10", "J", "Q", "K", "A", "BJ", "RJ"};
constexpr std::array<std::string_view, 6> kSuitText{"♠", "♥", "♣", "♦", "BJ", "RJ"};
// Entry 4 is "TRUMP" because LogicalSuit::Trump has the value 4, the number that Suit gives to BJ.
constexpr std::array<std::string_view, 5> kLogicalSuitText{"♠", "♥", "♣", "♦", "TRUMP"};

}  // namespace

namespace detail {

namespace {

// A stable sort of `cards` by keys computed once per card.
template <class Key, class Less>
void keyed_stable_sort(std::span<Card> cards, Key key_of, Less less) {
    using K = decltype(key_of(Card{}));
    // Sizes the key array below, so a list longer than this has to take the heap path.
    constexpr std::size_t ON_STACK = 64;
    if (cards.size() <= ON_STACK) {
        // Insertion sort: stable, and quick on the short lists of a hand.
        std::array<K, ON_STACK> keys;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const Card card = cards[i];
            const K key = key_of(card);
            std::size_t j = i;
            // The strict comparison stops at an equal key, so a later card never passes an earlier
            // one of the same key. That is what makes the sort stable.
            for (; j > 0 && less(key, keys[j - 1]); --j) {
                keys[j] = keys[j - 1];
                cards[j] = cards[j - 1];
            }
            keys[j] = key;
            cards[j] = card;
        }
        return;
    }
    std::vector<std::pair<K, Card>> keyed;
    keyed.reserve(cards.size());
    for (Card c : cards) keyed.emplace_back(key_of(c), c);
    // Compares the keys alone. Comparing whole pairs would order ties by card and lose their
    // original order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (std::size_t i = 0; i < cards.size(); ++i) cards[i] = keyed[i].second;
}

// From this many cards on, a list with a card table is sorted by counting.
constexpr std::size_t COUNTING_FROM = 10;

// A stable counting sort of up to 64 cards by a dense rank below
// CardTable::RANK_LIMIT, the ranks taken before any card moves.
template <class RankOf>
void counting_stable_sort(std::span<Card> cards, RankOf rank_of) {
    // Ranks must be below this limit, since each one indexes start at r + 1.
    constexpr std::size_t LIMIT = CardTable::RANK_LIMIT;
    std::array<std::uint8_t, 64> ranks;
    std::array<Card, 64> copy;
    std::array<std::uint8_t, LIMIT + 1> start{};
    const std::size_t n = cards.size();
    unsigned highest = 0;
    bool in_order = true;  // ranks never falling: the list is sorted already
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned r = rank_of(cards[i]);
        ranks[i] = static_cast<std::uint8_t>(r);
        copy[i] = cards[i];
        // Counting one slot higher makes start[r], once summed, the number of cards ranked below
        // r, which is where rank r begins. For ranks 2, 0, 2 the counts are start[1] = 1 and
        // start[3] = 2. Summing gives start[0] = 0 and start[2] = 1, so the two cards of rank 2
        // land in places 1 and 2.
        ++start[r + 1];
        in_order &= r >= highest;
        highest = std::max(highest, r);
    }
    // No card has moved yet, so a sorted list can be left as it is.
    if (in_order) return;
    for (std::size_t b = 1; b <= highest; ++b) start[b] = static_cast<std::uint8_t>(start[b] + start[b - 1]);
    // Reads from the copy because writing into cards overwrites entries still to be placed.
    // Walking in the original order and advancing the start after each card keeps ties stable.
    for (std::size_t i = 0; i < n; ++i) cards[start[ranks[i]]++] = copy[i];
}

}  // namespace

void sort_by_value(std::span<Card> cards, ValueDirection direction, TrumpSuit trump_suit,
                   Rank trump_rank) {
    sort_by_value(cards, direction, TrumpContext(trump_suit, trump_rank));
}

void sort_by_value(std::span<Card> cards, ValueDirection direction, const TrumpContext& ctx) {
    const CardTable* table = ctx.table();
    // The upper bound is the size of the fixed arrays in counting_stable_sort and must not exceed
    // it.
    if (table && cards.size() >= COUNTING_FROM && cards.size() <= 64) {
        if (direction == ValueDirection::HighFirst) {
            counting_stable_sort(cards, [table](Card c) -> unsigned { return (*table)[c].value_rank; });
        } else {
            // Mirrors the rank instead of reversing a sorted list. Cards of equal value still
            // share one rank and so keep their order, which a reversal would flip.
            counting_stable_sort(cards, [table](Card c) -> unsigned {
                return CardTable::RANK_LIMIT - 1 - (*table)[c].value_rank;
            });
        }
        return;
    }
    const auto value = [&](Card c) { return ctx.value(c); };
    if (direction == ValueDirection::HighFirst) {
        keyed_stable_sort(cards, value, [](int a, int b) { return a > b; });
    } else {
        keyed_stable_sort(cards, value, [](int a, int b) { return a < b; });
    }
}

void sort_hand_order(std::span<Card> cards, TrumpSuit trump_suit, Rank trump_rank) {
    const TrumpContext ctx(trump_suit, trump_rank);
    if (const CardTable* table = ctx.table(); table && cards.size() >= COUNTING_FROM && cards.size() <= 64) {
        counting_stable_sort(cards, [table](Card c) -> unsigned { return (*table)[c].order_rank; });
        return;
    }
    keyed_stable_sort(
        cards, [ctx](Card c) { return ctx.order(c); }, [](int a, int b) { return a < b; });
}

void check_card(Card card) {
    const auto r = static_cast<unsigned>(card.rank);
    const auto s = static_cast<unsigned>(card.suit);
    const bool joker = card.rank == Rank::BJ || card.rank == Rank::RJ;
    // A joker must carry its own suit: rank BJ (13) goes with suit BJ (4), and rank RJ (14) with
    // suit RJ (5). Other cards need a rank up to A and one of the four printed suits.
    const bool ok = joker ? s == r - static_cast<unsigned>(Rank::BJ) + static_cast<unsigned>(Suit::BJ)
                          : (r <= static_cast<unsigned>(Rank::A) && s <= static_cast<unsigned>(Suit::Diamond));
    if (!ok) {
        throw std::invalid_argument("malformed card: rank " + std::to_string(r) + ", suit " +
                                    std::to_string(s));
    }
}

void reject_rank(Rank rank) {
    const auto r = static_cast<unsigned>(rank);
    // Throws on every call. A value past the end of the text table is printed as a number, so
    // building the message can't read out of bounds.
    throw std::invalid_argument("rank is not in RANKS: " +
                                (r < kRankText.size() ? std::string(kRankText[r]) : std::to_string(r)));
}

}  // namespace detail

int anti_call_suit_value(Suit suit) {
    for (const auto& [key, value] : ANTI_CALL_SUIT_VALUE) {
        if (key == suit) return value;
    }
    // The table has a key for each named Suit, so this is reached only by a value cast from
    // outside the enum. The message therefore gives the number.
    throw std::invalid_argument("not a key of ANTI_CALL_SUIT_VALUE: " +
                                std::to_string(static_cast<unsigned>(suit)));
}

const tessaro_log::Logger& logger() {
    // Built on the first call, so code running during static initialisation can use the logger
    // too. Later calls share the one instance.
    static const tessaro_log::Logger instance = tessaro_log::tessaro();
    return instance;
}

std::string_view text(Rank rank) {
    const auto r = static_cast<std::size_t>(rank);
    if (r >= kRankText.size()) throw std::invalid_argument("malformed rank " + std::to_string(r));
    return kRankText[r];
}

std::string_view text(Suit suit) {
    const auto s = static_cast<std::size_t>(suit);
    if (s >= kSuitText.size()) throw std::invalid_argument("malformed suit " + std::to_string(s));
    return kSuitText[s];
}

std::string_view text(LogicalSuit suit) {
    const auto s = static_cast<std::size_t>(suit);
    if (s >= kLogicalSuitText.size()) {
        throw std::invalid_argument("malformed logical suit " + std::to_string(s));
    }
    return kLogicalSuitText[s];
}

std::optional<Rank> rank_from_text(std::string_view t) {
    for (std::size_t i = 0; i < kRankText.size(); ++i) {
        if (kRankText[i] == t) return static_cast<Rank>(i);
    }
    return std::nullopt;
}

std::optional<Suit> suit_from_text(std::string_view t) {
    for (std::size_t i = 0; i < kSuitText.size(); ++i) {
        if (kSuitText[i] == t) return static_cast<Suit>(i);
    }
    return std::nullopt;
}

Card card_from_text(std::string_view rank, std::string_view suit) {
    const auto r = rank_from_text(rank);
    const auto s = suit_from_text(suit);
    if (r && s) {
        const Card card{*r, *s};
        const bool joker_rank = *r == Rank::BJ || *r == Rank::RJ;
        const bool joker_suit = *s == Suit::BJ || *s == Suit::RJ;
        // "BJ" and "RJ" parse as ranks and as suits, so the two halves must also agree. ("BJ",
        // "RJ") and ("A", "BJ") both fail here although each half is known.
        if (joker_rank ? (*s == (*r == Rank::BJ ? Suit::BJ : Suit::RJ)) : !joker_suit) return card;
    }
    throw std::invalid_argument("not a card: ('" + std::string(rank) + "', '" + std::string(suit) +
                                "')");
}

LogicalSuit logical_suit_of(Suit printed_suit) {
    // Must come before the cast: Suit::BJ is 4 and would silently become LogicalSuit::Trump.
    if (static_cast<unsigned>(printed_suit) > static_cast<unsigned>(Suit::Diamond)) {
        throw std::invalid_argument("a joker has no printed suit");
    }
    return static_cast<LogicalSuit>(printed_suit);
}

namespace {

// The game's pack of two decks, in create_deck's order.
constexpr std::array<Card, 108> TWO_DECKS = [] {
    std::array<Card, 108> deck{};
    std::size_t n = 0;
    for (Suit suit : SUITS) {
        for (Rank rank : RANKS) {
            deck[n++] = Card{rank, suit};
            deck[n++] = Card{rank, suit};
        }
    }
    for (int i = 0; i < 2; ++i) {
        deck[n++] = BLACK_JOKER;
        deck[n++] = RED_JOKER;
    }
    return deck;
}();

}  // namespace

std::vector<Card> create_deck(int num_decks) {
    if (num_decks == 2) return {TWO_DECKS.begin(), TWO_DECKS.end()};
    std::vector<Card> deck;
    // Zero or a negative count gives an empty deck. Leaving here also keeps a negative number from
    // turning into a huge size in reserve.
    if (num_decks <= 0) return deck;
    deck.reserve(static_cast<std::size_t>(num_decks) * 54);
    for (Suit suit : SUITS) {
        for (Rank rank : RANKS) {
            for (int i = 0; i < num_decks; ++i) deck.push_back(Card{rank, suit});
        }
    }
    for (int i = 0; i < num_decks; ++i) {
        deck.push_back(BLACK_JOKER);
        deck.push_back(RED_JOKER);
    }
    return deck;
}

namespace {

// The card properties worked out from the rules; CARD_TABLES holds them per
// trump context.
constexpr void check(Card card) {
    // reject_card is not constexpr, so a malformed card met while the tables are built stops
    // compilation, while at run time it throws.
    if (!detail::is_valid_card(card)) detail::reject_card(card);
}

constexpr int computed_value(Card card, TrumpSuit trump_suit, Rank trump_rank) {
    check(card);
    // A trump suit of BJ or RJ means a round without one, which is different from an empty
    // trump_suit.
    const bool no_trump_suit = trump_suit && (*trump_suit == Suit::BJ || *trump_suit == Suit::RJ);
    if (no_trump_suit) {
        if (card.rank == Rank::RJ) return 15;
        if (card.rank == Rank::BJ) return 14;
        if (card.rank == trump_rank) return 13;
        const int i = detail::rank_index(card.rank);
        // Closes the gap left by the trump rank, so the other ranks run from 1 to 12 without a
        // hole and runs of consecutive values can span it. With trump rank 7 (index 5), a 6 has
        // index 4 and value 5, and an 8 has index 6 and value 6.
        return i < detail::rank_index(trump_rank) ? i + 1 : i;
    }
    if (card.rank == Rank::RJ) return 116;
    if (card.rank == Rank::BJ) return 115;
    // With no trump suit set, cards of the trump rank all get 113 and 114 stays unused.
    if (card.rank == trump_rank) return trump_suit && card.suit == *trump_suit ? 114 : 113;
    const int i = detail::rank_index(card.rank);
    const int k = detail::rank_index(trump_rank);
    // The trump suit's other ranks fill 101 to 112, above the plain suits' 1 to 12, with the same
    // gap closed: for trump rank 7, the trump 6 is 105 and the trump 8 is 106.
    if (trump_suit && card.suit == *trump_suit) return i < k ? 101 + i : 100 + i;
    return i < k ? i + 1 : i;
}

constexpr bool computed_is_trump(Card card, TrumpSuit trump_suit, Rank trump_rank) {
    check(card);
    if (card.rank == Rank::BJ || card.rank == Rank::RJ) return true;
    // With a trump suit of BJ or RJ the suit test matches no ordinary card, leaving the jokers and
    // the trump rank as the trumps.
    return card.rank == trump_rank || (trump_suit && card.suit == *trump_suit);
}

constexpr LogicalSuit computed_suit(Card card, TrumpSuit trump_suit, Rank trump_rank) {
    if (computed_is_trump(card, trump_suit, trump_rank)) return LogicalSuit::Trump;
    // Jokers have already returned as trumps, so only printed suits get here, and those have the
    // same numbers in both enums.
    return static_cast<LogicalSuit>(card.suit);
}

constexpr SortKey computed_sort_key(Card card, TrumpSuit trump_suit, Rank trump_rank) {
    const bool trump = computed_is_trump(card, trump_suit, trump_rank);
    const int value = computed_value(card, trump_suit, trump_rank);
    // Trumps come first, then suits by falling priority, then higher values. Trumps share the
    // middle part, so with trump ♥7 both ♠7 and ♣7 have {0, -1, -113}: such ties are real and rely
    // on a stable sort.
    return SortKey{trump ? 0 : 1, trump ? -1 : -detail::suit_priority(card.suit), -value};
}

constexpr std::array<detail::CardTable, detail::TRUMP_CONTEXTS> make_tables() {
    std::array<detail::CardTable, detail::TRUMP_CONTEXTS> tables{};
    for (std::size_t k = 0; k < detail::TRUMP_SUIT_KINDS; ++k) {
        const TrumpSuit ts = k == 0 ? TrumpSuit{} : TrumpSuit{static_cast<Suit>(k - 1)};
        for (std::size_t r = 0; r < RANKS.size(); ++r) {
            const Rank tr = RANKS[r];
            // Slot 0 of the suit kinds is no trump suit, and Suit s is kind s + 1. Trump ♥7 is
            // kind 2 and rank index 5, so table 2 * 13 + 5 = 31. Lookups in CARD_TABLES must use
            // the same layout.
            detail::CardTable& t = tables[k * RANKS.size() + r];
            for (int id = 0; id < 54; ++id) {
                const Card c = detail::card_of_id(id);
                t.by_face[detail::CardTable::face(c)] = {
                    detail::hand_order(computed_sort_key(c, ts, tr)),
                    static_cast<std::int16_t>(computed_value(c, ts, tr)), static_cast<std::uint8_t>(id),
                    computed_suit(c, ts, tr), computed_is_trump(c, ts, tr), true, 0, 0};
                // Repeats the suit and value of by_face in arrays of their own. Both copies come
                // from the same functions and must stay in agreement.
                t.suit_by_face[detail::CardTable::face(c)] = static_cast<std::uint8_t>(computed_suit(c, ts, tr));
                t.value_by_face[detail::CardTable::face(c)] = static_cast<std::int16_t>(computed_value(c, ts, tr));
            }
            // The dense ranks: the place among the distinct orders (lowest
            // first) and among the distinct values (highest first).
            std::array<int, 54> orders{};
            std::array<int, 54> values{};
            for (int id = 0; id < 54; ++id) {
                const detail::CardInfo& info = t.by_face[detail::CardTable::face(detail::card_of_id(id))];
                orders[static_cast<std::size_t>(id)] = info.order;
                // Negated so that an ascending sort puts the highest value first.
                values[static_cast<std::size_t>(id)] = -info.value;
            }
            std::sort(orders.begin(), orders.end());
            std::sort(values.begin(), values.end());
            const auto order_end = std::unique(orders.begin(), orders.end());
            const auto value_end = std::unique(values.begin(), values.end());
            for (int id = 0; id < 54; ++id) {
                detail::CardInfo& info = t.by_face[detail::CardTable::face(detail::card_of_id(id))];
                // The ranks need the finished lists of all 54 cards, hence a second pass. With
                // trump ♥7 the red joker gets value rank 0, the black joker 1, ♥7 2, and the other
                // three sevens share 3. Equal values must share a rank for the counting sort to
                // keep their order.
                info.order_rank = static_cast<std::uint8_t>(
                    std::lower_bound(orders.begin(), order_end, info.order) - orders.begin());
                info.value_rank = static_cast<std::uint8_t>(
                    std::lower_bound(values.begin(), value_end, -info.value) - values.begin());
            }
        }
    }
    return tables;
}

}  // namespace

namespace detail {

void reject_card(Card card) {
    // Expected to throw with the details of the bad card. Getting past it means the caller's
    // validity test and check_card disagree.
    check_card(card);
    throw std::logic_error("reject_card: the card is well formed");
}

// As compile-time constants the tables are ready before any dynamic initialisation runs.
constexpr std::array<CardTable, TRUMP_CONTEXTS> CARD_TABLES = make_tables();

// The qualified name is needed: inside the class, the plain name would find this member instead of
// the free function.
int TrumpContext::computed_value(Card c) const { return rules_engine::computed_value(c, trump_suit_, trump_rank_); }
bool TrumpContext::computed_trump(Card c) const { return computed_is_trump(c, trump_suit_, trump_rank_); }
LogicalSuit TrumpContext::computed_suit(Card c) const { return rules_engine::computed_suit(c, trump_suit_, trump_rank_); }
SortKey TrumpContext::computed_key(Card c) const { return computed_sort_key(c, trump_suit_, trump_rank_); }

}  // namespace detail

int card_value(Card card, TrumpSuit trump_suit, Rank trump_rank) {
    return detail::TrumpContext(trump_suit, trump_rank).value(card);
}

int point_value(Card card) {
    // Depends on the rank alone, whatever the trumps. One deck holds 4 * 5 + 8 * 10 = 100 points.
    switch (card.rank) {
        case Rank::R5: return 5;
        case Rank::R10:
        case Rank::K: return 10;
        default: return 0;
    }
}

bool is_trump(Card card, TrumpSuit trump_suit, Rank trump_rank) {
    return detail::TrumpContext(trump_suit, trump_rank).trump(card);
}

LogicalSuit get_card_suit(Card card, TrumpSuit trump_suit, Rank trump_rank) {
    return detail::TrumpContext(trump_suit, trump_rank).suit(card);
}

std::vector<Card> get_cards_of_suit(std::span<const Card> cards, LogicalSuit suit,
                                    TrumpSuit trump_suit, Rank trump_rank) {
    // Asking for the printed suit that is trump means asking for all trumps. With ♥ as trump no
    // card has the logical suit Heart, so a plain comparison would return nothing.
    const bool want_trumps =
        suit == LogicalSuit::Trump ||
        (trump_suit && static_cast<unsigned>(*trump_suit) <= static_cast<unsigned>(Suit::Diamond) &&
         static_cast<LogicalSuit>(*trump_suit) == suit);
    // One context serves the whole loop, where calling is_trump or get_card_suit would build one
    // per card.
    const detail::TrumpContext ctx(trump_suit, trump_rank);
    std::vector<Card> out;
    for (Card c : cards) {
        const bool take = want_trumps ? ctx.trump(c) : ctx.suit(c) == suit;
        if (take) out.push_back(c);
    }
    if (out.size() >= 2) sort_value_order(out, trump_suit, trump_rank);
    return out;
}

void sort_value_order(std::vector<Card>& cards, TrumpSuit trump_suit, Rank trump_rank) {
    if (cards.size() < 2) return;
    detail::sort_by_value(cards, detail::ValueDirection::HighFirst, trump_suit, trump_rank);
}

SortKey card_sort_key(Card card, TrumpSuit trump_suit, Rank trump_rank) {
    return detail::TrumpContext(trump_suit, trump_rank).key(card);
}

std::vector<Card> freeze_cards(const std::vector<std::array<std::string, 2>>& cards) {
    std::vector<Card> out;
    out.reserve(cards.size());
    // Each element is rank first, then suit. A bad element throws out of the loop, so the caller
    // never gets a partial list.
    for (const auto& element : cards) out.push_back(card_from_text(element[0], element[1]));
    return out;
}

}  // namespace rules_engine
