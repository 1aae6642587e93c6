// Self-play: deal, one simulated round between four computer players, and a
// game of several rounds, reported on the logger "tessaro".
#include "rules_engine/self_play.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <spdlog/spdlog.h>

#include "rules_engine/bottom.h"
#include "rules_engine/log_text.h"
#include "rules_engine/rules_internal.h"
#include "rules_engine/shared_random.h"
#include "rules_engine/trick_scoring.h"

namespace rules_engine {

namespace {

bool contains_id(std::span<const int> ids, int id) { return detail::contains_player(ids, id); }

// Takes the played cards out of the hand: for each played card the first copy
// of it not yet taken (a card the hand lacks takes nothing). Several cards are
// marked first and the rest closes up in one pass.
void remove_played(std::vector<Card>& hand, std::span<const Card> played) {
    // The mask below has one bit per hand position, so it can serve at most 64 cards. A longer
    // hand, or a single played card, is handled by erasing the first match of each card instead,
    // with the same result.
    const std::size_t n = hand.size();
    if (n > 64 || played.size() == 1) {
        for (Card c : played) {
            auto it = std::find(hand.begin(), hand.end(), c);
            if (it != hand.end()) hand.erase(it);
        }
        return;
    }
    // Bit i set means hand[i] is already claimed by a played card. The second of two equal played
    // cards therefore skips the first copy and claims the next one.
    std::uint64_t taken = 0;
    for (Card c : played) {
        for (std::size_t i = 0; i < n; ++i) {
            if (hand[i] == c && (taken >> i & 1) == 0) {
                taken |= std::uint64_t{1} << i;
                break;
            }
        }
    }
    // With no bit set, countr_zero would give 64 and the resize at the end would lengthen the hand
    // instead of leaving it alone.
    if (taken == 0) return;
    // Nothing before the first taken position has to move, so closing up starts there. For a hand
    // A B A C and played cards A C, bits 0 and 3 are set: B moves to 0, the second A to 1, and the
    // hand is cut to 2. The order of the remaining cards is kept.
    auto kept = static_cast<std::size_t>(std::countr_zero(taken));
    for (std::size_t i = kept + 1; i < n; ++i)
        if ((taken >> i & 1) == 0) hand[kept++] = hand[i];
    hand.resize(kept);
}

}  // namespace

Deal deal_cards(std::vector<Card>& deck) {
    random_shuffle(deck);
    Deal deal;
    deal.hands.resize(4);
    for (std::size_t p = 0; p < 4; ++p) {
        // Both ends are clamped to the deck, so a short deck gives short hands rather than reading
        // past its end: 60 cards are dealt as 25, 25, 10 and 0.
        const std::size_t begin = std::min(deck.size(), p * 25);
        const std::size_t end = std::min(deck.size(), p * 25 + 25);
        deal.hands[p].assign(deck.begin() + static_cast<std::ptrdiff_t>(begin),
                             deck.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The test keeps begin() + 100 inside the deck. A deck of 108 leaves 8 cards here; one of 100
    // or fewer leaves the bottom empty.
    if (deck.size() > 100) deal.bottom.assign(deck.begin() + 100, deck.end());
    return deal;
}

std::int64_t simulate_round(std::span<RuleBasedBot> bots, TrumpSuit trump_suit, Rank trump_rank,
                            int starting_player, std::span<const Card> bottom_cards,
                            int bottom_owner, RoundListener* listener) {
    // The arguments are checked before any hand changes, so a rejected call leaves the players as
    // they were.
    if (bots.size() != 4) throw std::invalid_argument("simulate_round needs four players");
    if (starting_player < 0 || starting_player > 3)
        throw std::invalid_argument("starting_player must be 0 to 3");
    if (bottom_owner < 0 || bottom_owner > 3)
        throw std::invalid_argument("bottom_owner must be 0 to 3");

    RuleBasedBot& owner = bots[static_cast<std::size_t>(bottom_owner)];
    // The owner takes the bottom in first and buries from the enlarged hand, so cards just picked
    // up can be buried again.
    const BottomResult picked = pickup_bottom(owner.hand, bottom_cards, trump_suit, trump_rank);
    BottomResult buried = discard_bottom(picked.hand, trump_suit, trump_rank, false, std::nullopt);
    owner.hand = std::move(buried.hand);
    // Refers into buried, whose hand has been moved out but whose discarded cards stay intact.
    // They are needed again after the last trick, when the bottom is scored.
    const std::vector<Card>& discards = buried.discarded;
    if (listener) listener->on_discard(bottom_owner, discards);

    // Partners sit opposite each other, and the starting player's side defends. With starting
    // player 1 the defense is 1 and 3, left is 2 and right is 0, so the attack is 0 and 2.
    const std::array<int, 2> defense_team{starting_player, (starting_player + 2) % 4};
    // The other two seats, lower first.
    const int left = (starting_player + 1) % 4;
    const int right = (starting_player + 3) % 4;
    const std::array<int, 2> attack_team{std::min(left, right), std::max(left, right)};
    // Also the seat that leads the next trick. If no trick is played it stays with the defense,
    // and the bottom then scores nothing for the attack.
    int trick_winner = starting_player;
    std::int64_t attack_score = 0;

    RULES_DEBUG("Player {} receives bottom cards: {}", bottom_owner, to_log_text(bottom_cards));
    RULES_DEBUG(" and discards: {}", to_log_text(discards));
    RULES_DEBUG("Defense: Players {}, Attack: Players {}",
                to_log_text(std::vector<int>(defense_team.begin(), defense_team.end())),
                to_log_text(std::vector<int>(attack_team.begin(), attack_team.end())));

    const auto all_hold_cards = [&] {
        return std::all_of(bots.begin(), bots.end(), [](const RuleBasedBot& b) { return !b.hand.empty(); });
    };
    // The four entries keep their room from trick to trick; a seat sees the
    // entries before its own.
    Trick trick(4);
    for (TrickEntry& entry : trick) entry.cards.reserve(8);
    // Play stops as soon as one hand is empty, even if another seat still holds cards.
    while (all_hold_cards()) {
        std::size_t expected_card_count = 0;
        for (int i = 0; i < 4; ++i) {
            const int player = (trick_winner + i) % 4;
            RuleBasedBot& bot = bots[static_cast<std::size_t>(player)];
            TrickEntry& entry = trick[static_cast<std::size_t>(i)];
            std::vector<Card>& cards_played = entry.cards;
            // The span covers only the i entries already filled in this trick. The later entries
            // still hold the previous trick's cards and must stay out of the bot's sight.
            bot.play(std::span<const TrickEntry>(trick.data(), static_cast<std::size_t>(i)), cards_played);
            entry.player = player;
            if (i == 0) {
                expected_card_count = cards_played.size();
            } else if (cards_played.size() > expected_card_count) {
                // The lead fixes the size of the trick, and a longer answer loses its tail. This
                // has to come before remove_played, so that the cut cards stay in the hand and are
                // not reported. A shorter answer is left as it is.
                cards_played.resize(expected_card_count);
            }
            remove_played(bot.hand, cards_played);
            RULES_DEBUG("Player {} plays: {}", player, to_log_text(cards_played));
            if (listener) listener->on_play(player, cards_played);
        }
        const std::int64_t score = calculate_score(trick);
        const int winner = get_winner(trick, trump_suit, trump_rank);
        RULES_DEBUG("Winner: Player {}, Score in trick: {}", winner, score);
        if (listener) listener->on_trick(winner, score);
        // Points won by the defense are not counted anywhere; the verdict depends on the attack's
        // total alone.
        if (contains_id(attack_team, winner)) attack_score += score;
        trick_winner = winner;
    }

    // Here trick_winner is the winner of the last trick. If that seat attacks, the buried cards
    // are scored as a trick with one entry, and their points are added once, without a multiplier.
    if (contains_id(attack_team, trick_winner)) {
        const TrickEntry bottom_entry{trick_winner, discards};
        const std::int64_t bottom_score = calculate_score(std::span<const TrickEntry>(&bottom_entry, 1));
        attack_score += bottom_score;
        SPDLOG_LOGGER_INFO(logger(), "Attack team receives bottom score: {}", bottom_score);
    }
    SPDLOG_LOGGER_INFO(logger(), "Attack Team Score: {}", attack_score);
    if (listener) listener->on_round_end(attack_score);
    // The comparison is strict: with exactly 80 points the defense still wins.
    if (attack_score > detail::ATTACK_TARGET) {
        SPDLOG_LOGGER_INFO(logger(), "Attack team wins the round!");
    } else {
        SPDLOG_LOGGER_INFO(logger(), "Defense team holds \u2014 they win the round!");
    }
    return attack_score;
}

// Rounds are independent: neither scores nor the winner carry over to the next deal. With zero or
// a negative count only the closing line is logged.
void play_game(int rounds, RoundListener* listener) {
    for (int n = 1; n <= rounds; ++n) {
        SPDLOG_LOGGER_INFO(logger(), "\n=== Round {} ===", n);
        std::vector<Card> deck = create_deck();
        Deal deal = deal_cards(deck);
        const TrumpChoice choice = choose_trump(deal.hands);
        SPDLOG_LOGGER_INFO(logger(), "Trump Suit: {}, Trump Rank: {}, Chosen by Player {}",
                           to_log_text(choice.suit), to_log_text(choice.trump_rank),
                           choice.player_index);
        if (listener) listener->on_trump(choice);
        // New bots each round, so no seat state survives from the round before.
        std::vector<RuleBasedBot> bots;
        bots.reserve(4);
        for (int i = 0; i < 4; ++i) bots.emplace_back(i, choice.suit, choice.trump_rank);
        for (int i = 0; i < 4; ++i) {
            // The hands can be moved out because choose_trump has already read them; only
            // deal.bottom is still needed afterwards.
            std::vector<Card> hand = std::move(deal.hands[static_cast<std::size_t>(i)]);
            detail::sort_hand_order(hand, choice.suit, choice.trump_rank);
            RULES_DEBUG("Player {} Hand: {}", i, to_log_text(hand));
            bots[static_cast<std::size_t>(i)].hand = std::move(hand);
        }
        // The player who chose trump both leads the first trick and exchanges the bottom, and so
        // is on the defending side.
        simulate_round(bots, choice.suit, choice.trump_rank, choice.player_index, deal.bottom,
                       choice.player_index, listener);
    }
    SPDLOG_LOGGER_INFO(logger(), "\n=== Game Over ===");
}

namespace {

constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

// FNV_PRIME to the powers 0 .. 8 (modulo 2^64).
constexpr std::array<std::uint64_t, 9> FNV_POWERS = [] {
    std::array<std::uint64_t, 9> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * FNV_PRIME;
    return p;
}();

}  // namespace

void PlaySignature::add(std::uint64_t word) {
    // A zero byte leaves the xor step as it is: the high zero bytes of a word
    // are one multiplication.
    const int bytes = word == 0 ? 0 : (64 - std::countl_zero(word) + 7) / 8;
    // Bytes go in from the lowest up, whatever the byte order of the machine. For 0x1234, bytes is
    // 2: 0x34 is mixed in, then 0x12.
    for (int i = 0; i < bytes; ++i) {
        hash_ ^= (word >> (8 * i)) & 0xff;
        hash_ *= FNV_PRIME;
    }
    // Makes up the multiplications of the skipped zero bytes, six for 0x1234, so the hash equals
    // that of all eight bytes. A zero word takes all eight here.
    hash_ *= FNV_POWERS[static_cast<std::size_t>(8 - bytes)];
}

void PlaySignature::add(std::span<const Card> cards) {
    // The length goes in first, so that the same cards split differently between two lists give
    // different input to the hash.
    add(cards.size());
    // Each card is the word suit | rank << 8: its low byte, its second byte,
    // then six zero bytes.
    for (Card c : cards) {
        hash_ ^= static_cast<std::uint64_t>(c.suit);
        hash_ *= FNV_PRIME;
        hash_ ^= static_cast<std::uint64_t>(c.rank);
        // One multiplication for the rank byte and six for the zero bytes after it. The result is
        // the same as calling add with the whole word.
        hash_ *= FNV_POWERS[7];
    }
}

void PlaySignature::on_trump(const TrumpChoice& choice) {
    // Each kind of event starts with its own number, 1 to 5. Without it, a discard and a play of
    // the same cards by the same player would feed the hash alike.
    add(1);
    add(static_cast<std::uint64_t>(choice.player_index));
    add(static_cast<std::uint64_t>(choice.suit));
    add(static_cast<std::uint64_t>(choice.trump_rank));
}

void PlaySignature::on_discard(int player, std::span<const Card> discarded) {
    add(2);
    add(static_cast<std::uint64_t>(player));
    add(discarded);
}

void PlaySignature::on_play(int player, std::span<const Card> cards) {
    add(3);
    add(static_cast<std::uint64_t>(player));
    add(cards);
}

void PlaySignature::on_trick(int winner, std::int64_t score) {
    add(4);
    add(static_cast<std::uint64_t>(winner));
    add(static_cast<std::uint64_t>(score));
}

void PlaySignature::on_round_end(std::int64_t attack_score) {
    add(5);
    add(static_cast<std::uint64_t>(attack_score));
}

std::uint64_t play_signature(int rounds, std::uint64_t seed) {
    // Seeding must come before play_game, whose deals shuffle with the shared generator. Other
    // users of that generator are affected by the call too.
    seed_random(seed);
    PlaySignature signature;
    play_game(rounds, &signature);
    return signature.value();
}

}  // namespace rules_engine
