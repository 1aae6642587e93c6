// A round file for the fake game service: the computer players play one
// round in which service seat 2 calls and buries (or, with "anti_call",
// another seat calls and seat 2 anti-calls with a pair of sevens, takes the
// bottom and buries); the file scripts what the service sends to the client
// at seat 2 and the commands it awaits from it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "rules_engine/rules_engine.h"
#include "rules_engine/self_play.h"
#include "rules_engine/shared_random.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace rules_engine;

// Lets four bots play a whole round from a searched seed, then turns the recording into a JSON
// list of steps: frames for the client's table and presence sockets, commands awaited from it, and
// gates. The order is fixed: the search settles deal and trump, simulate_round fills the Recorder,
// and only then is the script written from it. While plays are replayed, `hands` holds what each
// seat still has, so every frame shows the cards as they stood at that moment.
constexpr int kClient = 2;

// Each card becomes a [rank, suit] pair. Starting from Json::array() makes an empty span come out
// as [] and not as null.
Json wire(std::span<const Card> cards) {
    Json out = Json::array();
    for (const Card c : cards) out.push_back({std::string(text(c.rank)), std::string(text(c.suit))});
    return out;
}

// The fields sit at the top level beside type and event, not in a nested object, so a field with
// either of those names would overwrite it.
Json note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

// `plays` is one flat list across the round and `tricks` has an entry per finished trick, so trick
// t covers plays 4t to 4t + 3. The spans are copied because they do not own their cards.
struct Recorder final : RoundListener {
    std::vector<Card> discarded;
    std::vector<std::pair<int, std::vector<Card>>> plays;
    std::vector<std::pair<int, std::int64_t>> tricks;
    std::int64_t attack_score = 0;
    void on_discard(int, std::span<const Card> d) override { discarded.assign(d.begin(), d.end()); }
    void on_play(int p, std::span<const Card> c) override { plays.emplace_back(p, std::vector<Card>(c.begin(), c.end())); }
    void on_trick(int w, std::int64_t s) override { tricks.emplace_back(w, s); }
    void on_round_end(std::int64_t a) override { attack_score = a; }
};

// Counts the LEAD_RANK card of each suit and the two jokers. Zeros are written too: a hand with
// two spade lead cards and one red joker gives 2 for Spade, 1 for RJ and 0 for the other four
// keys.
Json counts_of(std::span<const Card> hand) {
    Json counts = Json::object();
    for (const Suit s : {Suit::Spade, Suit::Heart, Suit::Club, Suit::Diamond, Suit::BJ, Suit::RJ}) {
        const Card seven = s == Suit::BJ ? BLACK_JOKER : s == Suit::RJ ? RED_JOKER : Card{LEAD_RANK, s};
        counts[std::string(text(s))] = std::count(hand.begin(), hand.end(), seven);
    }
    return counts;
}

// Takes out one copy per listed card, since a hand may hold the same card twice: A, A, K without
// one A leaves A, K. A card that is not in the hand is skipped.
void remove_cards(std::vector<Card>& hand, std::span<const Card> cards) {
    for (const Card c : cards) {
        const auto it = std::find(hand.begin(), hand.end(), c);
        if (it != hand.end()) hand.erase(it);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool anti = argc == 4 && std::string(argv[3]) == "anti_call";
    if (argc != 3 && !anti) {
        std::cerr << "usage: online_round_file <seed> <out.json> [anti_call]\n";
        return 2;
    }
    logger()->set_level(spdlog::level::off);
    // The first seed from the given one whose deal lets seat 2 call (or
    // another seat call and seat 2 anti-call with a pair of sevens).
    std::uint64_t seed = std::stoull(argv[1]);
    Deal deal;
    TrumpChoice choice;
    Suit anti_suit{};
    // Gives the first suit in SUITS order, other than the called one, of which the hand holds both
    // lead cards, or nothing if there is none.
    const auto pair_of_sevens = [](const std::vector<Card>& hand, Suit called) -> std::optional<Suit> {
        for (const Suit s : SUITS)
            if (s != called && std::count(hand.begin(), hand.end(), Card{LEAD_RANK, s}) == 2) return s;
        return std::nullopt;
    };
    for (;; ++seed) {
        // Reseeding before every deck makes the deal depend on this seed alone. Started at 5 with
        // no match until 7, the program prints 7, and starting from 7 stops at once on the same
        // deal.
        seed_random(seed);
        std::vector<Card> deck = create_deck();
        deal = deal_cards(deck);
        choice = choose_trump(deal.hands);
        if (!anti && choice.player_index == kClient) break;
        if (anti && choice.player_index != kClient) {
            if (const auto s = pair_of_sevens(deal.hands[kClient], choice.suit)) {
                anti_suit = *s;
                break;
            }
        }
    }
    // The caller stays host even after an anti-call; only the trump changes. In the plain round
    // the host is seat 2 itself, as the search accepts no other.
    const int host = choice.player_index;
    const Suit trump = anti ? anti_suit : choice.suit;
    std::vector<RuleBasedBot> bots;
    for (int i = 0; i < 4; ++i) bots.emplace_back(i, trump, choice.trump_rank);
    for (int i = 0; i < 4; ++i) {
        // A copy is sorted for the bot; deal.hands must keep the dealt order, because the
        // card.dealt frames below reveal seat 2's cards in it.
        std::vector<Card> hand = deal.hands[static_cast<std::size_t>(i)];
        std::stable_sort(hand.begin(), hand.end(), HandOrder{trump, choice.trump_rank});
        bots[static_cast<std::size_t>(i)].hand = std::move(hand);
    }
    Recorder rec;
    simulate_round(bots, trump, choice.trump_rank, host, deal.bottom, kClient, &rec);

    std::array<std::vector<Card>, 4> hands;
    for (int i = 0; i < 4; ++i) hands[static_cast<std::size_t>(i)] = deal.hands[static_cast<std::size_t>(i)];
    Json steps = Json::array();
    const auto table = [&](Json frame) { steps.push_back({{"table", std::move(frame)}}); };
    const auto presence = [&](Json frame) { steps.push_back({{"presence", std::move(frame)}}); };

    steps.push_back({{"await_connect", "table"}});
    steps.push_back({{"await_connect", "presence"}});
    Json seats = Json::object();
    const char* names[] = {"Ann", "Bob", "Me", "Dee"};
    const char* avatars[] = {"avatar_47.zip", "avatar_22.zip", "avatar_48.zip", "avatar_26.zip"};
    for (int i = 0; i < 4; ++i)
        seats[std::to_string(i)] = {{"user_id", 10 + i}, {"nickname", names[i]}, {"avatar", avatars[i]}, {"title_level", 1 + i}};
    table({{"type", "table_state"}, {"seats", seats}});
    table(note("table.started"));
    table(note("deal.started"));
    // The two sockets keep no order between them: where the client must have
    // seen a table notification before a presence one, the player (a test, or
    // "*" at once) opens a gate.
    const auto gate = [&](const char* name) {
        // Only the anti-call file has gates; in the plain one these calls add no step.
        if (anti) steps.push_back({{"await_release", name}});
    };
    gate("deal.started");
    const auto& mine = deal.hands[kClient];
    // Every frame carries the whole hand so far, not just the new card: one card, then two, up to
    // the full hand.
    for (std::size_t n = 1; n <= mine.size(); ++n) {
        const std::span<const Card> so_far(mine.data(), n);
        presence(note("card.dealt", {{"hand", wire(so_far)}, {"calling_card_counts", counts_of(so_far)}}));
        if (n == 12) gate("card.dealt");  // halfway through the deal
    }
    std::vector<Card> with_bottom = mine;
    with_bottom.insert(with_bottom.end(), deal.bottom.begin(), deal.bottom.end());
    if (!anti) {
        table(note("card.assigned", {{"called_suit", std::string(text(choice.suit))}, {"host_player", kClient}, {"nickname", "Me"}}));
        presence(note("deal.finished", {{"hand", wire(mine)}}));
        table(note("deal.finished", {{"host_player", kClient}}));
        // The hand now includes the bottom, but the counts are still taken over the dealt cards
        // alone.
        presence(note("card.bottom", {{"hand", wire(with_bottom)}, {"is_baguo", false}, {"calling_card_counts", counts_of(mine)}}));
        // The awaited burial is the one recorded in the simulation. The later plays were made from
        // the hand it leaves, so the script holds only if the client buries these very cards.
        steps.push_back({{"await", {{"type", "put_down_bottom"}, {"bottom_cards", wire(rec.discarded)}}}});
        table(note("card.bottom", {{"host_player", kClient}}));
        table(note("anti_call.waiting"));
        table(note("anti_call.none"));
    } else {
        // The host buries the bottom as dealt; seat 2 anti-calls and takes it.
        const std::string suit_name(text(anti_suit));
        table(note("card.called", {{"called_suit", std::string(text(choice.suit))}, {"host_player", host}, {"nickname", names[host]}}));
        presence(note("deal.finished", {{"hand", wire(mine)}}));
        table(note("deal.finished", {{"host_player", host}}));
        table(note("card.bottom", {{"host_player", host}}));
        table(note("anti_call.waiting"));
        gate("anti_call.waiting");
        // Only the suit found by the search is offered, and the same suit is awaited in reply.
        presence(note("anti_call.calling", {{"anti_suits", Json::array({suit_name})}}));
        steps.push_back({{"await", {{"type", "anti_call"}, {"anti_called_trump", suit_name}}}});
        table(note("anti_call.called", {{"player", kClient}, {"anti_called_trump", suit_name}, {"nickname", "Me"}}));
        presence(note("anti_call.called", {{"hand", wire(with_bottom)}, {"calling_card_counts", counts_of(mine)},
                                            {"anti_called_trump", suit_name}, {"anti_suits", Json::array({suit_name})}}));
        steps.push_back({{"await", {{"type", "put_down_bottom"}, {"bottom_cards", wire(rec.discarded)}}}});
        table(note("card.bottom", {{"host_player", kClient}}));
    }
    // From here `with_bottom` is seat 2's playing hand: dealt cards plus bottom, less the buried
    // ones. The other seats play on with the hands they were dealt.
    remove_cards(with_bottom, rec.discarded);
    hands[kClient] = with_bottom;
    // Seat 2 defends as the host, or as the partner holding the called card.
    const bool defends = host == kClient || std::count(with_bottom.begin(), with_bottom.end(),
                                                       Card{LEAD_RANK, choice.suit}) > 0;
    // The two suits are equal in the plain round and differ after an anti-call, because the pair
    // search leaves out the called suit.
    table(note("called_card.reveal", {{"called_suit", std::string(text(choice.suit))},
                                     {"trump_suit", std::string(text(trump))}, {"host_player", host}}));

    // With "anti_call" the table also tells the partner when the called card
    // falls and every seat's points after each trick.
    const Card called_card{LEAD_RANK, choice.suit};
    // Stays -1 if no seat but the host holds the called card; no player then matches it and
    // partner.revealed is not sent.
    int partner = -1;
    for (int i = 0; i < 4; ++i)
        if (i != host && std::count(hands[static_cast<std::size_t>(i)].begin(), hands[static_cast<std::size_t>(i)].end(),
                                    called_card) > 0)
            partner = i;
    std::array<std::int64_t, 4> points{};
    // Runs on through all tricks and is not reset: the third trick (t = 2) reads plays 8 to 11.
    std::size_t at = 0;
    for (std::size_t t = 0; t < rec.tricks.size(); ++t) {
        table(note("trick.started"));
        Json trick = Json::array();
        const int leader = rec.plays[at].first;
        for (int k = 0; k < 4; ++k, ++at) {
            const auto& [player, cards] = rec.plays[at];
            if (player == kClient) {
                Json saved = Json::array();
                for (const auto& h : hands) saved.push_back(wire(h));
                // Sent before seat 2's card leaves `hands`, so the frame still shows it there.
                // `trick` holds what was played earlier in this trick: two entries if seat 2 plays
                // third.
                presence(note("card.play", {{"saved_hands", saved}, {"trick", trick}}));
                steps.push_back({{"await", {{"type", "play_cards"}, {"cards_played", wire(cards)}}}});
            }
            // Sent for every seat, the client's own play included, which goes out only after its
            // command has been awaited.
            table(note("card.played", {{"player", player}, {"trick_leader", leader}, {"played_cards", wire(cards)}}));
            remove_cards(hands[static_cast<std::size_t>(player)], cards);
            trick.push_back({player, wire(cards)});
            if (anti && player == partner && std::count(cards.begin(), cards.end(), called_card) > 0) {
                table(note("partner.revealed", {{"player", partner}, {"is_1v3", false}}));
                gate("partner.revealed");  // its mark shows until the trick's points replace it
            }
        }
        if (t == 0) gate("trick.full");  // the first trick whole on the table
        if (anti) {
            const auto& [winner, score] = rec.tricks[t];
            // The whole trick goes to the winner's seat, and the frame carries running totals: 10
            // and then 5 won by seat 1 give [0, 15, 0, 0].
            points[static_cast<std::size_t>(winner)] += score;
            table(note("score.update", {{"scores", points}}));
        }
    }
    // The attackers need 80 points: 75 leaves the host the winner, 80 does not.
    const bool host_wins = rec.attack_score < 80;

    table(note("show.bottom", {{"bottom_cards", wire(rec.discarded)}}));
    table(note("score.total", {{"total_attack_score", rec.attack_score}}));
    table(note("round.winner", {{"host_wins", host_wins}}));
    // Seat 2 wins when its side matches the outcome. With 95 attack points and seat 2 not
    // defending, both values are false, so is_winner is true.
    presence(note("round.result", {{"is_winner", defends == host_wins}, {"is_1v3", false},
                                   {"total_attack_score", rec.attack_score}, {"num_user", 1}}));
    table(note("round.ended", {{"reason", "normal"}}));

    std::ofstream out(argv[2], std::ios::binary);
    // One space of indent, with everything outside ASCII escaped.
    out << steps.dump(1, ' ', true) << "\n";
    std::cout << "seed " << seed << ", " << rec.plays.size() << " plays, attack " << rec.attack_score << "\n";
    return out ? 0 : 1;
}
