/*
 * Decides whether a well-formed record is a position that play can reach, and describes the first
 * contradiction it finds. The round is replayed on paper: cards are counted, each trick's winner
 * must lead the next, and scores, teams and partner lists are derived again and compared with the
 * stored ones. saved_round_fault runs the helpers in a fixed order, since later ones dereference
 * optionals and index by seats that earlier steps have checked. An empty result means that no
 * contradiction was found.
 */
#include "tessaro/round/saved_round_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "rules_engine/trick_scoring.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;
using rules_engine::Trick;

namespace {

// The sizes belong together: four seats of 25 cards and a bottom of 8 make 108, which is 54 kinds
// in two copies. Changing one means changing the others.
constexpr std::size_t CARDS_PER_SEAT = 25;
constexpr std::size_t BOTTOM_CARDS = 8;
// Each trick takes at least one card from every seat, so 25 cards a seat allow no more than 25
// tricks.
constexpr std::size_t MAX_TRICKS = 25;
constexpr std::int64_t ROUND_POINTS = 200;  // every point of the two decks
constexpr int COPIES = 2;                   // two decks
constexpr std::size_t KINDS = 54;
constexpr std::size_t SEATS = 4;
// "Quibb-" + nickname + "-" + seconds, with room for any nickname a player types.
constexpr std::size_t MAX_GAME_STATE_ID_BYTES = 1024;

// 0..51 for the printed cards, 52 and 53 for the jokers; KINDS for anything else.
std::size_t kind_of(Card c) {
    // A joker counts only when rank and suit name the same one; a mixed pair such as rank BJ with
    // suit RJ is unknown.
    if (c.rank == Rank::BJ) return c.suit == Suit::BJ ? 52 : KINDS;
    if (c.rank == Rank::RJ) return c.suit == Suit::RJ ? 53 : KINDS;
    // Must precede the arithmetic below, which would give a number outside 0..51 or another card's
    // number for such values.
    if (c.suit == Suit::BJ || c.suit == Suit::RJ || c.rank > Rank::A) return KINDS;
    // Each rank takes four consecutive numbers: rank value 2 with suit value 1 gives 2 * 4 + 1 =
    // 9.
    return static_cast<std::size_t>(c.rank) * 4 + static_cast<std::size_t>(c.suit);
}

// A joker's rank and suit have the same text, so it is printed once.
std::string card_text(Card c) {
    if (c.rank == Rank::BJ || c.rank == Rank::RJ) return std::string(rules_engine::text(c.rank));
    return std::string(rules_engine::text(c.rank)) + std::string(rules_engine::text(c.suit));
}

std::string seat_text(int seat) { return "seat " + std::to_string(seat); }
// Tricks are numbered from 1 in messages, so index 0 reads "trick 1".
std::string trick_text(std::size_t index) { return "trick " + std::to_string(index + 1); }

// Form and order of the finished tricks, and the cards each seat has played.
std::optional<std::string> history_fault(const std::vector<Trick>& history, std::array<std::size_t, 4>& played) {
    if (history.size() > MAX_TRICKS) return "the history holds " + std::to_string(history.size()) + " tricks";
    for (std::size_t k = 0; k < history.size(); ++k) {
        const Trick& trick = history[k];
        if (trick.size() != 4) return trick_text(k) + " has " + std::to_string(trick.size()) + " plays";
        // The first play names the leader, and the others must follow by seat number: leader 2
        // means the order 2, 3, 0, 1. An out-of-range leader is refused on the first pass, before
        // the seat is used as an index.
        const int leader = trick[0].player;
        const std::size_t lead = trick[0].cards.size();
        if (lead == 0) return trick_text(k) + " has an empty lead";
        for (std::size_t i = 0; i < 4; ++i) {
            const int seat = trick[i].player;
            if (seat < 0 || seat > 3 || seat != (leader + static_cast<int>(i)) % 4)
                return trick_text(k) + " is not played once by each seat in turn";
            if (trick[i].cards.size() != lead)
                return trick_text(k) + ": " + seat_text(seat) + " plays " + std::to_string(trick[i].cards.size()) +
                       " cards to a lead of " + std::to_string(lead);
            // Adds to what the caller passed in, so the array has to start at zero.
            played[static_cast<std::size_t>(seat)] += lead;
        }
    }
    return std::nullopt;
}

// Every card of two decks, each exactly twice, across hands, bottom and history.
std::optional<std::string> deck_fault(const SavedRoundValues& v) {
    std::array<int, KINDS> count{};
    std::size_t total = 0;
    std::optional<std::string> fault;
    // Keeps the first fault: once one is set, further calls add nothing.
    const auto add = [&](std::span<const Card> cards) {
        for (const Card c : cards) {
            if (fault) return;
            const std::size_t kind = kind_of(c);
            if (kind == KINDS) {
                fault = "an unknown card";
                return;
            }
            ++total;
            if (++count[kind] > COPIES) fault = "the card " + card_text(c) + " appears more than twice";
        }
    };
    for (const auto& hand : v.saved_hands) add(hand);
    add(v.bottom_cards);
    for (const Trick& trick : v.trick_history)
        for (const auto& play : trick) add(play.cards);
    if (fault) return fault;
    // With no kind above two copies, a total of 108 over 54 kinds leaves exactly two of each, so a
    // missing card shows up here.
    if (total != KINDS * COPIES)
        return "hands, bottom and history hold " + std::to_string(total) + " cards, not the 108 of two decks";
    return std::nullopt;
}

// The leaders after the host, the next leader and the scores, by the winners.
std::optional<std::string> winners_fault(const SavedRoundValues& v) {
    // The host leads the first trick; from then on this holds the winner of the trick before. The
    // caller has made sure that the host has a value and that each trick has four plays.
    int leader = *v.host_player;
    std::array<std::int64_t, 4> points{};
    for (std::size_t k = 0; k < v.trick_history.size(); ++k) {
        const Trick& trick = v.trick_history[k];
        if (trick[0].player != leader)
            return trick_text(k) + " is led by " + seat_text(trick[0].player) + ", not by " + seat_text(leader);
        // A trick the rules cannot judge counts as a fault of the record, not as an error for the
        // caller.
        try {
            leader = rules_engine::get_winner(trick, v.trump_suit, v.trump_rank);
        } catch (const std::exception&) {
            return trick_text(k) + " has no winner";
        }
        // Checked before the winner is used as an index into `points`.
        if (leader < 0 || leader > 3) return trick_text(k) + " has no winner";
        // The whole trick's score goes to its winner, so a seat whose tricks scored 10 and 5 must
        // be stored with 15.
        points[static_cast<std::size_t>(leader)] += rules_engine::calculate_score(trick);
    }
    // With an empty history `leader` is still the host, so the host must also be the one to lead
    // next.
    if (v.saved_trick_winner != leader)
        return "the next trick is led by " + seat_text(v.saved_trick_winner) + ", not by " + seat_text(leader);
    for (std::size_t seat = 0; seat < 4; ++seat) {
        const std::int64_t score = v.saved_scores[seat];
        // Tells a score no round can give, such as 7 or 205, apart from a possible one that merely
        // differs from the tricks.
        if (score < 0 || score > ROUND_POINTS || score % 5 != 0)
            return seat_text(static_cast<int>(seat)) + " has the impossible score " + std::to_string(score);
        if (score != points[seat])
            return seat_text(static_cast<int>(seat)) + " has the score " + std::to_string(score) + ", its tricks give " +
                   std::to_string(points[seat]);
    }
    return std::nullopt;
}

// The trump the call and an anti-call give.
std::optional<std::string> trump_fault(const SavedRoundValues& v) {
    const auto name = [](Suit s) { return std::string(rules_engine::text(s)); };
    // An anti-call decides the trump, whatever suit was called before. Without one the trump must
    // equal the called suit, and a stored anti-call suit is not looked at. Both branches rely on
    // the caller having checked that the trump and the called suit have values.
    if (v.is_anti_called) {
        if (!v.anti_called_trump) return "the round is anti-called without an anti-call suit";
        if (*v.anti_called_trump != *v.trump_suit)
            return "the anti-call suit " + name(*v.anti_called_trump) + " is not the trump suit " + name(*v.trump_suit);
    } else if (*v.trump_suit != *v.called_suit) {
        return "the trump suit " + name(*v.trump_suit) + " is not the called suit " + name(*v.called_suit) +
               " and there was no anti-call";
    }
    return std::nullopt;
}

// Each void list names distinct seats, none of which still holds a card of
// that suit. Its length is checked before anything walks it.
std::optional<std::string> voids_fault(const SavedRoundValues& v) {
    for (std::size_t k = 0; k < v.suit_empty_players.players.size(); ++k) {
        // The position in the array is the logical suit itself.
        const auto suit = static_cast<rules_engine::LogicalSuit>(k);
        const std::vector<int>& seats = v.suit_empty_players[suit];
        const std::string where = "the void list of " + std::string(rules_engine::text(suit));
        if (seats.size() > SEATS) return where + " names " + std::to_string(seats.size()) + " seats";
        std::array<bool, SEATS> named{};
        for (const int seat : seats) {
            if (seat < 0 || seat > 3) return where + " names a seat that does not exist";
            if (named[std::size_t(seat)]) return where + " names " + seat_text(seat) + " twice";
            named[std::size_t(seat)] = true;
        }
        // A second pass, so the hands are indexed only after every seat in the list has passed the
        // range test. The suit compared is the one get_card_suit gives under this round's trump,
        // not the printed one.
        for (const int seat : seats)
            for (const Card c : v.saved_hands[std::size_t(seat)])
                if (rules_engine::get_card_suit(c, v.trump_suit, v.trump_rank) == suit)
                    return where + " names " + seat_text(seat) + ", which holds " + card_text(c);
    }
    return std::nullopt;
}

// The defence holds the called card, as the teams step found it; the partner
// lists are the ones that step gives those teams.
std::optional<std::string> teams_fault(const SavedRoundValues& v) {
    // The teams are checked again although the reader did so, because saved_round_fault takes
    // values from any source and the seats are used as indexes below.
    std::array<int, 4> seen{};
    for (const auto& team : v.saved_teams)
        for (const int seat : team) {
            if (seat < 0 || seat > 3) return "the teams name a seat that does not exist";
            ++seen[static_cast<std::size_t>(seat)];
        }
    if (!std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }))
        return "the teams do not split the four seats";

    // The called card is the trump rank in the called suit, which stays the same when an anti-call
    // changes the trump.
    const Card called{v.trump_rank, *v.called_suit};
    std::vector<int> holders;
    // A seat counts as a holder if the card is in its hand or among the cards it has played, so
    // the result stays the same as the round goes on. Copies in the bottom give no holder.
    for (int seat = 0; seat < 4; ++seat) {
        bool holds = std::find(v.saved_hands[std::size_t(seat)].begin(), v.saved_hands[std::size_t(seat)].end(),
                               called) != v.saved_hands[std::size_t(seat)].end();
        for (const Trick& trick : v.trick_history)
            for (const auto& play : trick)
                if (play.player == seat && std::find(play.cards.begin(), play.cards.end(), called) != play.cards.end())
                    holds = true;
        if (holds) holders.push_back(seat);
    }
    // Sorted as a copy: `holders` is in ascending order, while the stored order of the team need
    // not be.
    std::vector<int> defence = v.saved_teams[0];
    std::sort(defence.begin(), defence.end());
    if (defence != holders) return "the defence team is not the seats that hold the called card " + card_text(called);

    if (v.saved_partners.size() != 4) return "the record has no partner list for each seat";
    const auto& attack = v.saved_teams[1];
    for (int seat = 0; seat < 4; ++seat) {
        std::vector<int> expected;
        const auto& team = v.saved_teams[0];
        if (std::find(team.begin(), team.end(), seat) != team.end()) {
            // A lone defender holds both copies or the only one dealt to a seat and is listed as
            // its own partner; two defenders list each other. There cannot be three, since
            // deck_fault has limited the card to two copies.
            expected = team.size() == 1 ? std::vector<int>{seat} : std::vector<int>{team[0] == seat ? team[1] : team[0]};
        } else {
            // The order of the attack list counts: for an attack of [0, 2, 3], seat 2 must have
            // [0, 3], and [3, 0] is refused.
            for (const int id : attack)
                if (id != seat) expected.push_back(id);
        }
        if (v.saved_partners[std::size_t(seat)] != expected)
            return "the partner list of " + seat_text(seat) + " does not fit the teams";
    }
    return std::nullopt;
}

}  // namespace

// The tests for values come first because the helpers dereference the called suit, the host and
// the trump suit without asking.
std::optional<std::string> saved_round_fault(const SavedRoundValues& v) {
    if (v.trump_rank != rules_engine::LEAD_RANK) return "the trump rank is not " + std::string(rules_engine::text(rules_engine::LEAD_RANK));
    if (!v.is_called || !v.called_suit || *v.called_suit == Suit::BJ || *v.called_suit == Suit::RJ)
        return "no suit was called";
    if (!v.host_player || *v.host_player < 0 || *v.host_player > 3) return "the round has no host";
    if (!v.trump_suit) return "the round has no trump suit";
    if (auto fault = trump_fault(v)) return fault;

    const std::size_t hand = v.saved_hands[0].size();
    for (std::size_t seat = 0; seat < 4; ++seat) {
        const std::size_t size = v.saved_hands[seat].size();
        if (size > CARDS_PER_SEAT)
            return "the hand of " + seat_text(static_cast<int>(seat)) + " holds " + std::to_string(size) + " cards";
        // Equal hands mean the round stands between two tricks, and let `hand` speak for every
        // seat below.
        if (size != hand) return "the hands hold different numbers of cards";
    }
    if (hand == 0) return "the hands are empty";
    if (v.bottom_cards.size() != BOTTOM_CARDS)
        return "the bottom holds " + std::to_string(v.bottom_cards.size()) + " cards, not 8";
    if (auto fault = voids_fault(v)) return fault;

    std::array<std::size_t, 4> played{};
    if (auto fault = history_fault(v.trick_history, played)) return fault;
    // Cards in hand and cards played must make up the deal: 10 left and 15 played give 25.
    for (std::size_t seat = 0; seat < 4; ++seat)
        if (hand + played[seat] != CARDS_PER_SEAT)
            return seat_text(static_cast<int>(seat)) + " has held " + std::to_string(hand + played[seat]) +
                   " cards, not 25";
    // The order matters: history_fault has ensured four plays a trick, which winners_fault
    // indexes, and deck_fault has limited each card to two copies, which teams_fault needs for its
    // partner lists.
    if (auto fault = deck_fault(v)) return fault;
    if (auto fault = winners_fault(v)) return fault;
    return teams_fault(v);
}

// A record without an id is accepted; only an id that is there is checked.
std::optional<std::string> saved_round_fault(const LoadedRound& loaded) {
    if (loaded.game_state_id) {
        const std::string& id = *loaded.game_state_id;
        if (id.size() > MAX_GAME_STATE_ID_BYTES)
            return "the game state id holds " + std::to_string(id.size()) + " bytes";
        for (std::size_t i = 0; i < id.size(); ++i) {
            const auto b = static_cast<unsigned char>(id[i]);
            // In UTF-8 the control characters U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F.
            // So C2 85 is refused, while C2 A9, a printable sign, passes.
            const bool c1 = b == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) < 0xA0 &&
                            static_cast<unsigned char>(id[i + 1]) >= 0x80;
            if (b < 0x20 || b == 0x7F || c1) return "the game state id holds a control character";
        }
    }
    return saved_round_fault(loaded.values);
}

}  // namespace tessaro
