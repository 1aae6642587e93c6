// Fuzz and soak runs of the computer player. Four drivers: the self-play
// round, a table-style round with a called card, teams and void tracking,
// rounds with random human-style leads, and single follows against hands
// dense in pairs. Hard invariants fail the test; follows that the human play
// confirmation would refuse are counted and printed.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "bot_support.h"
#include "rules_engine/rules_engine.h"

namespace bot_test {
namespace {

using rules_test::R7;

// Follows that the play confirmation would refuse, by the lead's pattern.
struct SoftCounts {
    // The key is the pattern's text, because the split into flush and other leads further down
    // goes by the start of that text.
    std::map<std::string, std::pair<long, long>> by_pattern;  // follows, refused
    std::vector<std::string> examples;

    // Counts one follow under the pattern it answered. A pattern seen for the first time starts
    // from zeros, since the map creates its pair on access. Of the refused follows only the first
    // six are kept as text, so a long run stays readable.
    void add(Pattern lead_pattern, bool refused, const std::string& example) {
        auto& entry = by_pattern[std::string(text(lead_pattern))];
        ++entry.first;
        if (refused) {
            ++entry.second;
            if (examples.size() < 6) examples.push_back(example);
        }
    }
    long follows() const {
        long n = 0;
        for (const auto& [k, v] : by_pattern) n += v.first;
        return n;
    }
    long refused() const {
        long n = 0;
        for (const auto& [k, v] : by_pattern) n += v.second;
        return n;
    }
    // Refusals for leads whose pattern text does not begin with "flush". The tests require this to
    // be zero, while refusals on flush leads are only reported.
    long refused_outside_flushes() const {
        long n = 0;
        for (const auto& [k, v] : by_pattern)
            if (!k.starts_with("flush")) n += v.second;
        return n;
    }
    void print(const std::string& title) const {
        std::ostringstream out;
        out << "[" << title << "] follows: " << follows() << ", refused by the play check: "
            << refused();
        // The share is left out when nothing was counted, which avoids a division by zero.
        if (follows() > 0) out << " (" << 100.0 * static_cast<double>(refused()) / static_cast<double>(follows()) << " %)";
        out << "\n";
        for (const auto& [k, v] : by_pattern)
            if (v.second > 0) out << "    " << k << ": " << v.second << " of " << v.first << "\n";
        for (const auto& e : examples) out << "    e.g. " << e << "\n";
        std::cout << out.str();
    }
};

// Hard failures are reported with their context and end the round.
struct Failures {
    // The test loops stop as soon as this is above zero.
    int count = 0;
    // Always returns false, so that a check can report and fill the ok field of its result in one
    // return statement. ADD_FAILURE does not leave the function; the caller has to return or break
    // itself. Only the first ten failures are printed, but all are counted.
    bool fail(const std::string& what) {
        ++count;
        if (count <= 10) ADD_FAILURE() << what;
        return false;
    }
};

// Takes the hand as it was before the play, so that a reported case can be set up again from the
// text.
std::string context(const std::string& tag, int player, const std::vector<Card>& hand,
                    const Trick& trick, const std::vector<Card>& play) {
    std::ostringstream out;
    out << tag << " player " << player << " hand " << show(hand) << " trick " << to_log_text(trick)
        << " play " << show(play);
    return out.str();
}

// Everything checked_round needs to play one deal. The round works on copies of the hands, so the
// same setup can be played again by another driver.
struct RoundSetup {
    std::vector<std::vector<Card>> hands;
    std::vector<Card> bottom;
    TrumpSuit trump;
    // This seat picks up the bottom, buries eight cards and leads the first trick. Outside table
    // rounds it defends together with the seat opposite.
    int host = 0;
    bool table = false;          // called card, teams, totals and void tracking
    Card called{};               // table rounds
    double human_lead_share = 0; // table rounds: share of leads chosen at random
};

// What a round leaves behind. A failed check returns a score of 0 with ok false, so the score
// means something only when ok is true.
struct RoundResult {
    std::int64_t attack_score = 0;
    bool ok = true;
};

std::vector<Card> concat_for_test(const std::vector<Card>& a, const std::vector<Card>& b) {
    std::vector<Card> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Keeps each player once in a void list, however many tricks show the same void.
void add_unique(std::vector<int>& ids, int id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// A lead a human might choose: a random single, pair, tractor or flush of one
// suit, a failing flush replaced by the cards the flush check returns.
std::vector<Card> human_style_lead(const RuleBasedBot& seat, const std::vector<RuleBasedBot>& bots,
                                   std::mt19937& rng) {
    const std::vector<Card>& hand = seat.hand;
    const TrumpSuit ts = seat.trump_suit;
    // n must not be zero, since it is the divisor; the callers below test for empty lists first.
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Picks one of four kinds of lead with equal chance. A kind the hand cannot supply breaks out
    // of the switch and ends in the random single at the bottom, so singles come up more often
    // than one time in four.
    switch (rng() % 4) {
        case 1: {
            const auto pairs = get_pairs(hand, ts, R7);
            if (!pairs.empty()) {
                // get_pairs names each pair by one card, so the card is doubled to make the lead.
                const Card c = pairs[pick(pairs.size())];
                return {c, c};
            }
            break;
        }
        case 2: {
            const auto tractors = get_pairs_tractors(hand, ts, R7).tractors;
            if (!tractors.empty()) {
                const Group& g = tractors[pick(tractors.size())];
                std::vector<Card> out;
                // A tractor is likewise a list with one card for each pair: a group of 9♠ and 8♠
                // becomes 9♠ 9♠ 8♠ 8♠.
                for (Card c : g) out.insert(out.end(), {c, c});
                return out;
            }
            break;
        }
        case 3: {
            // Drawing a card and taking its suit favours long suits and cannot hit a suit that the
            // hand lacks.
            const LogicalSuit suit = get_card_suit(hand[pick(hand.size())], ts, R7);
            std::vector<Card> same = get_cards_of_suit(hand, suit, ts, R7);
            if (same.size() >= 2) {
                std::shuffle(same.begin(), same.end(), rng);
                // Gives a length from 2 to the smaller of the suit's size and 8. With five cards
                // pick(4) yields 0 to 3, hence 2 to 5 cards. The test for two cards above keeps
                // the argument of pick at 1 or more.
                same.resize(2 + pick(std::min<std::size_t>(same.size(), 8) - 1));
                same = rules_test::sorted_hand(same, ts);
                const Pattern p = detect_pattern(same, ts, R7);
                // A random part of a suit may happen to be a plain pair or tractor, which needs no
                // check against the other hands.
                if (!is_flush(p)) return same;
                // The hands go in seat order, so that player_id finds its own among them.
                std::vector<std::vector<Card>> hands;
                for (const auto& b : bots) hands.push_back(b.hand);
                return is_valid_flush_lead(p, same, seat.player_id, hands, ts, R7).candidate;
            }
            break;
        }
        default:
            break;
    }
    // Needs a card in hand; the round starts a trick only while every seat still holds one.
    return {hand[pick(hand.size())]};
}

// Plays one deal from burial to final score and checks the rules at each step, returning at the
// first breach. rng also decides the burial variant, the human leads and the shuffles, so adding
// or moving a draw changes everything that follows in the test.
RoundResult checked_round(const RoundSetup& setup, SoftCounts& soft, Failures& failures,
                          std::mt19937& rng, const std::string& tag) {
    RoundResult result;
    const TrumpSuit ts = setup.trump;
    std::vector<RuleBasedBot> bots;
    for (int i = 0; i < 4; ++i) {
        bots.emplace_back(i, ts, R7);
        bots.back().hand = rules_test::sorted_hand(setup.hands[static_cast<std::size_t>(i)], ts);
    }
    // The reference stays valid because bots does not grow after the loop above.
    RuleBasedBot& host = bots[static_cast<std::size_t>(setup.host)];

    // Bottom pickup and burial.
    const std::vector<Card> picked = pickup_bottom(host.hand, setup.bottom, ts, R7).hand;
    // The deck has two of each card, so a count of 2 means that the host holds both called cards.
    const bool holds_both =
        setup.table && std::count(picked.begin(), picked.end(), setup.called) == 2;
    // The draw happens only when both are held, and then picks this kind of burial half of the
    // time.
    const bool baguo = holds_both && rng() % 2 == 0;
    const BottomResult burial =
        discard_bottom(picked, ts, R7, baguo,
                       baguo ? std::optional<Suit>(setup.called.suit) : std::nullopt);
    // Compared as multisets: the burial may reorder the cards but not lose, add or swap one.
    if (!same_multiset(concat_for_test(burial.hand, burial.discarded), picked))
        return {0, failures.fail(tag + " burial does not conserve the cards")};
    if (burial.discarded.size() != 8) return {0, failures.fail(tag + " burial of other than 8 cards")};
    // In an ordinary burial the first ten cards of the picked-up hand are off limits, so the eight
    // must come from the rest. The iterator arithmetic needs at least ten cards in picked.
    if (!baguo && !is_sub_multiset(burial.discarded, std::vector<Card>(picked.begin() + 10, picked.end())))
        return {0, failures.fail(tag + " burial took one of the first ten cards")};
    // The host started with both called cards, so exactly one buried means that the other is still
    // in the hand.
    if (baguo && std::count(burial.discarded.begin(), burial.discarded.end(), setup.called) != 1)
        return {0, failures.fail(tag + " called-card burial without exactly one called card")};
    host.hand = burial.hand;
    // Needed again after the last trick, for the bottom points and for the count of all cards.
    const std::vector<Card> discards = burial.discarded;

    std::vector<int> attack_team;
    if (setup.table) {
        // find_partners gets pointers to the bots of this round, not copies, so it works on the
        // very seats that play.
        std::vector<SeatPlayer*> seats;
        for (auto& b : bots) seats.push_back(&b);
        const Teams teams = find_partners(seats, setup.called);
        attack_team = teams.attack_team;
        for (int p : attack_team) bots[static_cast<std::size_t>(p)].in_attack_team = true;
    } else {
        // Without a called card the sides are fixed by seating: with host 1, seats 1 and 3 defend
        // and 0 and 2 attack. in_attack_team is left untouched here, as it is for the bots the
        // soak test hands to simulate_round.
        for (int p = 0; p < 4; ++p)
            if (p != setup.host && p != (setup.host + 2) % 4) attack_team.push_back(p);
    }
    const auto attacks = [&](int p) {
        return std::find(attack_team.begin(), attack_team.end(), p) != attack_team.end();
    };

    // The voids seen so far by anyone at the table, kept by led suit.
    SuitEmptyPlayers shared_record;
    std::vector<Card> played;
    // Sums the points of every trick, whichever side wins it, for the check against 200 at the
    // end.
    std::int64_t points_in_tricks = 0;
    int trick_winner = setup.host;
    int tricks = 0;
    const auto all_hold = [&] {
        return std::all_of(bots.begin(), bots.end(), [](const RuleBasedBot& b) { return !b.hand.empty(); });
    };
    while (all_hold()) {
        // Stops a round that would run on, for example if cards were no longer removed from the
        // hands.
        if (++tricks > 25) return {0, failures.fail(tag + " more than 25 tricks")};
        Trick trick;
        for (int i = 0; i < 4; ++i) {
            // Seats play in a circle from the last winner: after a win by 2 the order is 2, 3, 0,
            // 1.
            const int p = (trick_winner + i) % 4;
            RuleBasedBot& bot = bots[static_cast<std::size_t>(p)];
            if (setup.table) {
                // Refreshed before each turn, so a void shown earlier in this very trick is known
                // to the seats after it. The score, in contrast, covers finished tricks only.
                bot.suit_empty_players = shared_record;
                bot.total_attack_score = result.attack_score;
            }
            // The rules below are judged against the hand before the play, since the cards leave
            // bot.hand further down.
            const std::vector<Card> hand_before = bot.hand;
            std::vector<Card> cards;
            // The order of the conditions keeps rng untouched for follows and for rounds without
            // human leads.
            const bool human = i == 0 && setup.human_lead_share > 0 &&
                               std::uniform_real_distribution<double>(0, 1)(rng) < setup.human_lead_share;
            if (human) {
                cards = human_style_lead(bot, bots, rng);
            } else {
                const RuleBasedBot before = bot;
                cards = bot.play(trick);
                // A decision must not write to the seat: hand, partners, voids and score have to
                // read as before.
                if (bot.hand != before.hand || bot.partner_id != before.partner_id ||
                    bot.suit_empty_players != before.suit_empty_players ||
                    bot.total_attack_score != before.total_attack_score)
                    return {0, failures.fail(context(tag + " play changed the seat", p, hand_before, trick, cards))};
                // A second call on an equal seat with the same trick must give the same cards in
                // the same order, so a choice that depended on chance or hidden state would show
                // here.
                const RuleBasedBot copy = before;
                if (copy.play(trick) != cards)
                    return {0, failures.fail(context(tag + " play is not repeatable", p, hand_before, trick, cards))};
            }
            const std::string where = context(tag, p, hand_before, trick, cards);
            if (!is_sub_multiset(cards, hand_before))
                return {0, failures.fail(where + ": cards not held")};
            if (i == 0) {
                // The empty case is tested first, so is_valid_lead and the pattern check below get
                // at least one card.
                if (cards.empty() || !is_valid_lead(cards, ts, R7))
                    return {0, failures.fail(where + ": invalid lead")};
                const Pattern p_lead = detect_pattern(cards, ts, R7);
                // In table rounds a computer's flush lead must stand against the actual hands.
                // Human leads are left out, having gone through this check when they were chosen.
                if (!human && setup.table && is_flush(p_lead)) {
                    std::vector<std::vector<Card>> hands;
                    // The lead has not been removed yet, so these are the full hands at the start
                    // of the trick.
                    for (const auto& b : bots) hands.push_back(b.hand);
                    if (is_valid_flush_lead(p_lead, cards, p, hands, ts, R7).message != FlushVerdict::Success)
                        return {0, failures.fail(where + ": a computer flush lead that fails")};
                }
            } else {
                const std::vector<Card>& lead = trick.front().cards;
                const std::size_t required = lead.size();
                const LogicalSuit lead_suit = get_card_suit(lead.front(), ts, R7);
                if (hand_before.size() >= required && cards.size() != required)
                    return {0, failures.fail(where + ": not as many cards as led")};
                const std::vector<Card> same = get_cards_of_suit(hand_before, lead_suit, ts, R7);
                // The two hard rules of following suit. With enough cards of the led suit, each
                // card played must be of it; with fewer, all of them must be in the play. A seat
                // with two spades against a three-card spade lead gives both and one other card.
                if (same.size() >= required) {
                    for (Card c : cards)
                        if (get_card_suit(c, ts, R7) != lead_suit)
                            return {0, failures.fail(where + ": left the led suit")};
                } else if (!is_sub_multiset(same, cards)) {
                    return {0, failures.fail(where + ": kept cards of the led suit back")};
                }
                const auto refusal = follow_refusal(hand_before, lead, cards, ts, R7);
                // A refusal is counted, not failed, because the bot may answer a flush in a shape
                // that the play check does not accept.
                soft.add(detect_pattern(lead, ts, R7), refusal.has_value(),
                         where + " refusal " + refusal.value_or(""));
                if (setup.table) {
                    // One card of another suit is proof of a void: the checks above let a seat
                    // leave the suit only when it gives up all it had of it. One such card is
                    // enough, hence the break.
                    for (Card c : cards)
                        if (get_card_suit(c, ts, R7) != lead_suit) {
                            add_unique(shared_record[lead_suit], p);
                            break;
                        }
                }
            }
            for (Card c : cards) {
                // Removes a single copy for each card played, since the same card can be held
                // twice.
                auto it = std::find(bot.hand.begin(), bot.hand.end(), c);
                if (it != bot.hand.end()) bot.hand.erase(it);
            }
            played.insert(played.end(), cards.begin(), cards.end());
            // Added only after the play, so each bot sees the cards of the seats before it and
            // nothing more.
            trick.push_back(TrickEntry{p, cards});
        }
        const int winner = get_winner(trick, ts, R7);
        // Finds the winner's entry by player, because entries stand in playing order, not seat
        // order. The result is dereferenced at once, so the winner must be one of the four.
        const auto& win_entry = *std::find_if(trick.begin(), trick.end(),
                                              [&](const TrickEntry& e) { return e.player == winner; });
        // Anyone but the leader can win only with a play that matches the lead's pattern exactly.
        if (winner != trick.front().player &&
            !is_exact_pattern_match(detect_pattern(trick.front().cards, ts, R7), trick.front().cards,
                                    win_entry.cards, ts, R7))
            return {0, failures.fail(tag + " a non-matching play won " + to_log_text(trick))};
        // The order of the cards within each play changes neither the patterns
        // nor the winner.
        Trick permuted = trick;
        // Only the cards inside each entry are mixed. The entries keep their order, so the leader
        // is still the first.
        for (TrickEntry& e : permuted) std::shuffle(e.cards.begin(), e.cards.end(), rng);
        for (std::size_t k = 0; k < trick.size(); ++k)
            if (detect_pattern(permuted[k].cards, ts, R7) != detect_pattern(trick[k].cards, ts, R7))
                return {0, failures.fail(tag + " pattern depends on card order " + to_log_text(trick))};
        if (get_winner(permuted, ts, R7) != winner)
            return {0, failures.fail(tag + " winner depends on card order " + to_log_text(trick))};
        const std::int64_t score = calculate_score(trick);
        points_in_tricks += score;
        // The attackers gain points only from tricks that one of them wins; the defenders' points
        // are counted in the total alone.
        if (attacks(winner)) result.attack_score += score;
        // The winner leads the next trick, and after the last one this decides who gets the
        // bottom.
        trick_winner = winner;
        // Each seat must have given the same number of cards, which is also what lets all hands
        // run out together.
        const std::size_t size0 = bots[0].hand.size();
        for (const auto& b : bots)
            if (b.hand.size() != size0) return {0, failures.fail(tag + " hands of different sizes")};
    }
    // The loop ends as soon as one hand is empty, so the others have to be looked at here.
    for (const auto& b : bots)
        if (!b.hand.empty()) return {0, failures.fail(tag + " cards left in a hand")};
    // The buried cards are dressed up as one play, so that calculate_score can count them like a
    // trick.
    const TrickEntry bottom_entry{trick_winner, discards};
    const std::int64_t bottom_points = calculate_score(std::span<const TrickEntry>(&bottom_entry, 1));
    if (attacks(trick_winner)) result.attack_score += bottom_points;
    // Each suit holds 5 + 10 + 10 = 25 points in its five, ten and king; four suits in two decks
    // make 200. A lost, doubled or miscounted point card breaks the sum.
    if (points_in_tricks + bottom_points != 200) return {0, failures.fail(tag + " points do not add up to 200")};
    played.insert(played.end(), discards.begin(), discards.end());
    // Tricks and burial together must be the full deck again, which also covers the cards without
    // points.
    if (!same_multiset(played, create_deck())) return {0, failures.fail(tag + " cards not conserved")};
    if (result.attack_score < 0 || result.attack_score > 200)
        return {0, failures.fail(tag + " attack score out of range")};
    return result;
}

// Deals a round and lets choose_trump name the suit and the host. The deal is not given rng, so
// the tests call seed_random first; rng is used here only for table rounds.
RoundSetup dealt_round(bool table, std::mt19937& rng) {
    std::vector<Card> deck = create_deck();
    Deal deal = deal_cards(deck);
    const TrumpChoice choice = choose_trump(deal.hands);
    RoundSetup setup{deal.hands, deal.bottom, TrumpSuit(choice.suit), choice.player_index};
    if (table) {
        setup.table = true;
        setup.called = Card{R7, choice.suit};
        // About one table round in eight gets a joker in place of the trump suit.
        if (rng() % 8 == 0) {
            // A round without trump suit; the called card stays a seven.
            setup.trump = TrumpSuit(rng() % 2 ? Suit::BJ : Suit::RJ);
        }
    }
    return setup;
}

// Plays each deal twice, once through checked_round and once through simulate_round, and requires
// equal scores. A rule that drifts apart between the two drivers thus shows up even if every
// single check passes.
TEST(BotSoak, ThousandsOfSelfPlayRounds) {
    MessageLog errors(spdlog::level::err);
    SoftCounts soft;
    Failures failures;
    std::mt19937 rng(1);
    long over_80 = 0;
    constexpr int kRounds = 3000;
    for (int round = 0; round < kRounds && failures.count == 0; ++round) {
        // Each round has its own seed, so its deal does not depend on the rounds before it. The
        // seed ranges of the three round tests do not overlap.
        seed_random(1000 + static_cast<std::uint64_t>(round));
        const RoundSetup setup = dealt_round(false, rng);
        const RoundResult checked = checked_round(setup, soft, failures, rng, "round " + std::to_string(round));
        if (!checked.ok) break;
        // The driver itself, on the same deal, reaches the same score.
        std::vector<RuleBasedBot> bots;
        // Fresh bots are needed because checked_round played with its own; they start from the
        // same hands, before the bottom is picked up.
        for (int i = 0; i < 4; ++i) {
            bots.emplace_back(i, setup.trump, R7);
            bots.back().hand = rules_test::sorted_hand(setup.hands[static_cast<std::size_t>(i)], setup.trump);
        }
        const std::int64_t score =
            simulate_round(bots, setup.trump, R7, setup.host, setup.bottom, setup.host);
        ASSERT_EQ(score, checked.attack_score) << "round " << round;
        // Adds one for a score of 81 or more. The number is only printed, not checked.
        over_80 += score > 80;
    }
    EXPECT_EQ(failures.count, 0);
    EXPECT_TRUE(errors.texts(spdlog::level::err).empty());
    EXPECT_EQ(soft.refused_outside_flushes(), 0);
    soft.print("self-play soak, " + std::to_string(kRounds) + " rounds, attack won " +
               std::to_string(over_80));
}

TEST(BotFuzz, TableRoundsWithTeamsAndVoids) {
    MessageLog errors(spdlog::level::err);
    SoftCounts soft;
    Failures failures;
    std::mt19937 rng(2);
    for (int round = 0; round < 1500 && failures.count == 0; ++round) {
        seed_random(50000 + static_cast<std::uint64_t>(round));
        const RoundSetup setup = dealt_round(true, rng);
        // The returned score is not needed here: a breach is recorded in failures, which ends the
        // loop and is tested below.
        checked_round(setup, soft, failures, rng, "table round " + std::to_string(round));
    }
    EXPECT_EQ(failures.count, 0);
    EXPECT_TRUE(errors.texts(spdlog::level::err).empty());
    EXPECT_EQ(soft.refused_outside_flushes(), 0);
    soft.print("table rounds, 1500");
}

TEST(BotFuzz, HumanStyleLeads) {
    MessageLog errors(spdlog::level::err);
    SoftCounts soft;
    Failures failures;
    std::mt19937 rng(3);
    for (int round = 0; round < 1500 && failures.count == 0; ++round) {
        seed_random(90000 + static_cast<std::uint64_t>(round));
        // Not const, unlike in the other round tests, because the share of human leads is set
        // afterwards.
        RoundSetup setup = dealt_round(true, rng);
        // About six leads in ten are random. The bots thus have to answer shapes that they might
        // not lead themselves, while the remaining leads keep their own choice under test.
        setup.human_lead_share = 0.6;
        checked_round(setup, soft, failures, rng, "human-lead round " + std::to_string(round));
    }
    EXPECT_EQ(failures.count, 0);
    EXPECT_TRUE(errors.texts(spdlog::level::err).empty());
    EXPECT_EQ(soft.refused_outside_flushes(), 0);
    soft.print("rounds with random human-style leads, 1500");
}

// One follow of a lead of pairs or tractors of one suit, by a seat that holds
// many pairs of that suit, or none of it and many trump pairs.
TEST(BotFuzz, DensePairs) {
    MessageLog errors(spdlog::level::err);
    SoftCounts soft;
    Failures failures;
    std::mt19937 rng(4);
    // Plain ranks in value order, the trump rank left out.
    const std::vector<Rank> ranks{Rank::R2, Rank::R3, Rank::R4, Rank::R5, Rank::R6, Rank::R8,
                                  Rank::R9, Rank::R10, Rank::J,  Rank::Q,  Rank::K,  Rank::A};
    // Moves one copy of a card from the deck to a list, or returns false and changes nothing. Lead
    // and hand are both drawn this way, so no card can exist more often than in the deck.
    const auto take = [](std::vector<Card>& deck, Card c, std::vector<Card>& into) {
        auto it = std::find(deck.begin(), deck.end(), c);
        if (it == deck.end()) return false;
        deck.erase(it);
        into.push_back(c);
        return true;
    };
    for (int n = 0; n < 20000 && failures.count == 0; ++n) {
        std::vector<Card> deck = create_deck();
        std::shuffle(deck.begin(), deck.end(), rng);
        const Suit trump_suit = SUITS[rng() % 4];
        // About one case in six has no trump suit. Then any suit may be led as a plain one, since
        // the loop below finds nothing to redraw.
        const TrumpSuit ts = (rng() % 6 == 0) ? TrumpSuit(Suit::BJ) : TrumpSuit(trump_suit);
        Suit led = SUITS[rng() % 4];
        while (ts == TrumpSuit(led)) led = SUITS[rng() % 4];
        const bool trump_lead = rng() % 5 == 0 && ts != TrumpSuit(Suit::BJ);
        const Suit lead_suit = trump_lead ? trump_suit : led;

        // The lead: a tractor alone, with a lone pair or with a single, or two
        // lone pairs with a single.
        std::vector<Card> lead;
        // Takes positions in ranks, not card values. Neighbouring positions make a run, so
        // positions 0 and 1 give 2 2 3 3.
        const auto lead_pair = [&](std::size_t r) {
            take(deck, Card{ranks[r], lead_suit}, lead);
            take(deck, Card{ranks[r], lead_suit}, lead);
        };
        const std::size_t len = 2 + rng() % 2;
        switch (rng() % 4) {
            case 0:
                for (std::size_t i = 0; i < len; ++i) lead_pair(i);
                break;
            case 1:
                for (std::size_t i = 0; i < len; ++i) lead_pair(i);
                // Position len is left out so that this pair cannot join the run. With len 2 the
                // run is 2 2 3 3 and the pair is fives or sixes, the fours missing between.
                lead_pair(len + 1 + rng() % 2);
                break;
            case 2:
                for (std::size_t i = 0; i < len; ++i) lead_pair(i);
                take(deck, Card{ranks[len + 1 + rng() % 3], lead_suit}, lead);
                break;
            default:
                // Twos and fours without the threes: two pairs that do not adjoin. The single
                // comes from position 4, 5 or 6, a six, eight or nine.
                lead_pair(0);
                lead_pair(2);
                take(deck, Card{ranks[4 + rng() % 3], lead_suit}, lead);
                break;
        }
        // The follower: many pairs of the led suit, or a void with trump pairs.
        std::vector<Card> hand;
        const bool void_seat = !trump_lead && rng() % 3 == 0;
        const Suit dense = void_seat ? trump_suit : lead_suit;
        const std::size_t pairs_wanted = 3 + rng() % 4;
        // Goes from the ace down, so the follower tends to hold pairs above the low ones led. The
        // index is tested before it is reduced, which keeps the unsigned value from wrapping at
        // zero.
        for (std::size_t i = ranks.size(); i-- > 0 && hand.size() < 2 * pairs_wanted;) {
            // Skipping about a quarter of the ranks leaves gaps, so hands with runs and hands with
            // scattered pairs both occur.
            if (rng() % 4 == 0) continue;
            std::vector<Card> got;
            // Only whole pairs go to the hand. If the lead has used one copy of the rank, the copy
            // just taken goes back into the deck.
            if (take(deck, Card{ranks[i], dense}, got) && take(deck, Card{ranks[i], dense}, got))
                hand.insert(hand.end(), got.begin(), got.end());
            else
                deck.insert(deck.end(), got.begin(), got.end());
        }
        if (void_seat && rng() % 2 == 0) {
            take(deck, Card{R7, trump_suit}, hand);
            take(deck, Card{R7, trump_suit}, hand);
        }
        // Fills the hand up to twelve cards. i moves on only past a skipped card; after an erase
        // the next card already stands at the same position.
        for (std::size_t i = 0; hand.size() < 12 && i < deck.size();) {
            const Card c = deck[i];
            if (void_seat && get_card_suit(c, ts, R7) == logical_suit_of(lead_suit)) {
                ++i;
                continue;
            }
            hand.push_back(c);
            deck.erase(deck.begin() + static_cast<std::ptrdiff_t>(i));
        }
        lead = rules_test::sorted_hand(lead, ts);
        const Pattern lead_pattern = detect_pattern(lead, ts, R7);
        // A shape outside the regular patterns is not what this test is about, so the case is
        // dropped before a bot is asked.
        if (lead_pattern == Pattern::Junk || lead_pattern == Pattern::Invalid) continue;

        const int seat = 1 + static_cast<int>(rng() % 3);
        std::vector<int> partners;
        // Half of the cases make the leader a partner, so both the giving and the beating side of
        // the follow are reached.
        if (rng() % 2 == 0) partners.push_back(0);
        RuleBasedBot bot(seat, ts, R7);
        bot.hand = rules_test::sorted_hand(hand, ts);
        bot.partner_id = partners;
        Trick trick{TrickEntry{0, lead}};
        const std::vector<Card> play = bot.play(trick);
        const std::string where = context("dense " + std::to_string(n), seat, bot.hand, trick, play);
        if (!is_sub_multiset(play, bot.hand)) {
            failures.fail(where + ": cards not held");
            break;
        }
        // Needs no exception for short hands, unlike the round check: at most eight cards are led
        // and the hand is filled to twelve.
        if (play.size() != lead.size()) {
            failures.fail(where + ": not as many cards as led");
            break;
        }
        const std::vector<Card> same = get_cards_of_suit(bot.hand, get_card_suit(lead.front(), ts, R7), ts, R7);
        // As in the full rounds, a seat that is short of the led suit must give all it has of it.
        if (same.size() < lead.size() && !is_sub_multiset(same, play)) {
            failures.fail(where + ": kept cards of the led suit back");
            break;
        }
        const auto refusal = follow_refusal(bot.hand, lead, play, ts, R7);
        soft.add(lead_pattern, refusal.has_value(), where + " refusal " + refusal.value_or(""));
    }
    EXPECT_EQ(failures.count, 0);
    EXPECT_TRUE(errors.texts(spdlog::level::err).empty());
    // Pure tractor leads must always be answered in a shape that the play check accepts; only the
    // mixed leads may add to the refusals.
    EXPECT_EQ(soft.refused_outside_flushes(), 0);
    soft.print("dense pairs, 20000 follows");
}

}  // namespace
}  // namespace bot_test
