// The computer player's decisions in table-style rounds, pinned by a checksum:
// partners and attack totals known, voids recorded, a third of the leads
// chosen at random as a human might (singles, pairs, tractors, flushes), a
// few rounds with hands dense in pairs and a few from three packs. Self-play
// (the selfplay signature) knows no partners; these rounds reach the partner,
// target and void branches too. A change that makes the player decide
// differently changes the checksum. (The deals depend on the standard
// library's shuffle and distributions.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bot_support.h"
#include "rules_engine/rules_engine.h"

namespace bot_test {
namespace {

// A 64-bit FNV-1a hash fed step by step. Each byte is mixed into the running value, so the order
// of the add calls matters as much as their content.
class Checksum {
public:
    void add(std::uint64_t word) {
        // Bytes are taken by shifting, lowest first, so the result doesn't depend on the machine's
        // byte order.
        for (int i = 0; i < 8; ++i) {
            value_ ^= (word >> (8 * i)) & 0xff;
            value_ *= 0x100000001b3ULL;
        }
    }
    void add(const std::vector<Card>& cs) {
        // The length goes in first so that card groups can't run together: {A} then {B, C} hashes
        // differently from {A, B} then {C}.
        add(cs.size());
        // The rank sits above the low byte and the suit in it, so rank 5 with suit 2 gives 0x502.
        // Renumbering either enum therefore changes the checksum even when the play is the same.
        for (Card c : cs) add(static_cast<std::uint64_t>(c.rank) << 8 | static_cast<std::uint64_t>(c.suit));
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// Draws 0 to 3 try a pair, a tractor or several cards of one suit; draw 4, and a hand without the
// wanted pair or tractor, falls through to a single card. The hand must not be empty, because its
// size is used as a divisor.
std::vector<Card> random_lead(const std::vector<Card>& hand, TrumpSuit ts, std::mt19937& rng) {
    const Rank tr = LEAD_RANK;
    switch (rng() % 5) {
        case 0: {
            const auto pairs = get_pairs(hand, ts, tr);
            if (!pairs.empty()) {
                const Card c = pairs[rng() % pairs.size()];
                return {c, c};
            }
            break;
        }
        case 1: {
            const auto pt = get_pairs_tractors(hand, ts, tr);
            if (!pt.tractors.empty()) {
                std::vector<Card> out;
                // A tractor lists one card for each of its pairs, so every card is added twice:
                // two listed cards make a lead of four.
                for (Card c : pt.tractors[rng() % pt.tractors.size()]) out.insert(out.end(), {c, c});
                return out;
            }
            break;
        }
        case 2:
        case 3: {
            const Card pick = hand[rng() % hand.size()];
            auto same = get_cards_of_suit(hand, get_card_suit(pick, ts, tr), ts, tr);
            std::shuffle(same.begin(), same.end(), rng);
            // Shuffling and then cutting picks a random subset of 2 to 7 cards, or the whole suit
            // when it holds fewer. The sort afterwards removes the shuffled order.
            same.resize(std::min<std::size_t>(same.size(), 2 + rng() % 6));
            std::stable_sort(same.begin(), same.end(), HandOrder{ts, tr});
            return same;
        }
        default: break;
    }
    return {hand[rng() % hand.size()]};
}

// Four packs reduced to two suits, the lead rank and the jokers, so that the same card can turn up
// as often as four times. With 54-card packs 30 cards of each pass, 120 in all, and the cut to 108
// leaves as many as two full packs.
std::vector<Card> dense_pack() {
    std::vector<Card> out;
    for (Card c : create_deck(4)) {
        if (c.suit == Suit::Spade || c.suit == Suit::Heart || c.rank == LEAD_RANK || c.rank == Rank::BJ ||
            c.rank == Rank::RJ) {
            out.push_back(c);
        }
    }
    out.resize(std::min<std::size_t>(out.size(), 108));
    return out;
}

// Rounds run plain first, then dense, then three-pack, told apart by r alone. One rng runs on
// through all of them, so an extra or missing draw anywhere shifts every later round.
std::uint64_t table_decisions(int plain_rounds, int dense_rounds, int three_pack_rounds) {
    Checksum sum;
    std::mt19937 rng(4242);
    for (int r = 0; r < plain_rounds + dense_rounds + three_pack_rounds; ++r) {
        seed_random(9000 + static_cast<std::uint64_t>(r));
        const bool dense = r >= plain_rounds && r < plain_rounds + dense_rounds;
        std::vector<Card> deck = dense ? dense_pack() : create_deck(r >= plain_rounds + dense_rounds ? 3 : 2);
        const Deal deal = deal_cards(deck);
        const TrumpChoice choice = choose_trump(deal.hands);
        // Rounds 10, 21, 32 and so on override the chosen suit with Suit::BJ.
        const TrumpSuit ts = r % 11 == 10 ? TrumpSuit{Suit::BJ} : TrumpSuit{choice.suit};
        const Rank tr = choice.trump_rank;
        std::vector<RuleBasedBot> bots;
        for (int i = 0; i < 4; ++i) {
            bots.emplace_back(i, ts, tr);
            bots.back().hand = rules_test::sorted_hand(deal.hands[static_cast<std::size_t>(i)], ts, tr);
        }
        const int host = choice.player_index;
        RuleBasedBot& owner = bots[static_cast<std::size_t>(host)];
        // The host takes up the bottom cards before burying, and what it buries goes into the
        // checksum as its first decision.
        const BottomResult buried = discard_bottom(pickup_bottom(owner.hand, deal.bottom, ts, tr).hand, ts, tr);
        owner.hand = buried.hand;
        sum.add(buried.discarded);
        for (auto& b : bots) {
            // By r % 3 a bot gets the opposite seat as partner, a random other seat, or none. The
            // offset 1 + (0 to 2) can never point back at the bot itself.
            if (r % 3 == 0) b.partner_id = {(b.player_id + 2) % 4};
            if (r % 3 == 1) b.partner_id = {(b.player_id + 1 + static_cast<int>(rng() % 3)) % 4};
            // Teams follow the host, not partner_id: with host 3, seats 3 and 1 defend and seats 0
            // and 2 attack.
            b.in_attack_team = b.player_id != host && b.player_id != (host + 2) % 4;
        }
        SuitEmptyPlayers voids;
        std::int64_t attack = 0;
        int leader = host;
        while (std::all_of(bots.begin(), bots.end(), [](const auto& b) { return !b.hand.empty(); })) {
            Trick trick;
            for (int i = 0; i < 4; ++i) {
                RuleBasedBot& bot = bots[static_cast<std::size_t>((leader + i) % 4)];
                // Refreshed before every turn, so a bot also knows the voids shown earlier in the
                // same trick.
                bot.suit_empty_players = voids;
                bot.total_attack_score = attack;
                std::vector<Card> cards;
                // The seat is tested first, so rng is drawn only for leads. A random lead stays
                // out of the checksum, which takes the bots' own choices, but it still shapes what
                // follows.
                if (i == 0 && rng() % 3 == 0) {
                    cards = random_lead(bot.hand, ts, rng);
                } else {
                    cards = bot.play(trick);
                    sum.add(static_cast<std::uint64_t>(bot.player_id));
                    sum.add(cards);
                }
                if (!trick.empty()) {
                    const LogicalSuit led = get_card_suit(trick.front().cards.front(), ts, tr);
                    // One card off the led suit is enough to record the player as void, once per
                    // suit; the leader is skipped because the trick is still empty.
                    for (Card c : cards) {
                        if (get_card_suit(c, ts, tr) == led) continue;
                        auto& ids = voids[led];
                        if (std::find(ids.begin(), ids.end(), bot.player_id) == ids.end()) ids.push_back(bot.player_id);
                        break;
                    }
                }
                for (Card c : cards) {
                    // Removes one copy per card played, since a hand can hold duplicates that must
                    // stay.
                    const auto it = std::find(bot.hand.begin(), bot.hand.end(), c);
                    if (it != bot.hand.end()) bot.hand.erase(it);
                }
                trick.push_back(TrickEntry{bot.player_id, cards});
            }
            const int winner = get_winner(trick, ts, tr);
            sum.add(static_cast<std::uint64_t>(winner));
            // Points count only when the trick's winner is on the attacking team; the winner leads
            // next either way.
            if (bots[static_cast<std::size_t>(winner)].in_attack_team) attack += calculate_score(trick);
            leader = winner;
        }
    }
    return sum.value();
}

TEST(BotDecisions, PinnedOnTableRounds) {
    const auto previous = logger()->level();
    logger()->set_level(spdlog::level::off);
    // EXPECT rather than ASSERT lets a mismatch carry on to the line that restores the log level.
    EXPECT_EQ(table_decisions(400, 8, 8), 0x73f3bba1f7883e84ULL);
    logger()->set_level(previous);
}

}  // namespace
}  // namespace bot_test
