// Time per call of the hot rule functions. Run by hand:
//   build/bin/rules_engine_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "rules_engine/rules_engine.h"

using namespace rules_engine;

namespace {

constexpr TrumpSuit kTrump = Suit::Heart;
constexpr Rank R7 = LEAD_RANK;

std::vector<Card> cards(std::string_view text) {
    std::vector<Card> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const auto t = text.substr(pos, end - pos);
        if (t == "BJ" || t == "RJ") {
            out.push_back(card_from_text(t, t));
        } else {
            out.push_back(card_from_text(t.substr(0, t.size() - 3), t.substr(t.size() - 3)));
        }
        pos = end + 1;
    }
    return out;
}

std::vector<Card> in_hand_order(std::vector<Card> hand) {
    std::stable_sort(hand.begin(), hand.end(), HandOrder{kTrump, R7});
    return hand;
}

void BM_DetectPattern(benchmark::State& state) {
    const std::vector<Card> plays[] = {
        cards("A♠"),
        cards("A♠ A♠"),
        cards("A♠ A♠ K♠ K♠ Q♠ Q♠"),
        cards("A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠ 4♠"),
        cards("RJ RJ BJ BJ 7♥ 7♥ 7♣ 7♣ A♥ A♥ 3♥ 2♥"),
    };
    const auto& play = plays[state.range(0)];
    for ([[maybe_unused]] auto step : state) benchmark::DoNotOptimize(detect_pattern(play, kTrump, R7));
    state.SetLabel(std::string(text(detect_pattern(play, kTrump, R7))));
}
BENCHMARK(BM_DetectPattern)->DenseRange(0, 4);

void BM_GetWinner(benchmark::State& state) {
    const Trick tricks[] = {
        {{0, cards("K♠")}, {1, cards("A♠")}, {2, cards("3♥")}, {3, cards("BJ")}},
        {{0, cards("9♠ 9♠ 8♠ 8♠")}, {1, cards("J♠ J♠ 10♠ 10♠")}, {2, cards("3♥ 3♥ 2♥ 2♥")}, {3, cards("K♣ Q♣ 5♦ 4♦")}},
        {{0, cards("A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠")},
         {1, cards("Q♠ Q♠ J♠ J♠ 4♠ 4♠ 2♠")},
         {2, cards("6♥ 6♥ 5♥ 5♥ 3♥ 3♥ 2♥")},
         {3, cards("8♥ 8♥ 9♥ 9♥ 10♥ 10♥ 4♥")}},
    };
    const auto& trick = tricks[state.range(0)];
    for ([[maybe_unused]] auto step : state) benchmark::DoNotOptimize(get_winner(trick, kTrump, R7));
}
BENCHMARK(BM_GetWinner)->DenseRange(0, 2);

// Worst cases of the follow obligations: a long lead against a hand rich in the led suit.
void BM_FindMatchingPattern(benchmark::State& state) {
    struct Case {
        const char* name;
        std::vector<Card> hand;
        std::vector<Card> lead;
    };
    const Case cases[] = {
        // Computer player's worst: a three-pair tractor of trumps against 25 trumps, C(25, 6).
        {"tractor vs 25 trumps",
         in_hand_order(cards("RJ RJ BJ BJ 7♥ 7♥ 7♠ 7♠ 7♣ 7♣ 7♦ 7♦ A♥ A♥ K♥ K♥ Q♥ J♥ J♥ 10♥ 9♥ 9♥ 8♥ 6♥ 6♥")),
         cards("5♥ 5♥ 4♥ 4♥ 3♥ 3♥")},
        // Flush of pairs and singles, ten cards, against twenty spades: C(20, 10) combinations judged.
        {"flush_singles_pairs 10 vs 20",
         in_hand_order(cards("A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠ 9♠ 9♠ 8♠ 8♠ 6♠ 6♠ 5♠ 5♠ 4♠ 4♠ 2♦ 3♦ 4♦ 5♦ 6♦")),
         cards("A♠ A♠ K♠ K♠ 9♠ 9♠ 5♠ 3♠ 2♠ 6♠")},
        // Flush of tractors, eight cards, against twenty spades: C(20, 8).
        {"flush_tractors_only 8 vs 20",
         in_hand_order(cards("A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠ 9♠ 9♠ 8♠ 8♠ 6♠ 6♠ 5♠ 5♠ 4♠ 4♠ 2♦ 3♦ 4♦ 5♦ 6♦")),
         cards("K♠ K♠ Q♠ Q♠ 5♠ 5♠ 4♠ 4♠")},
        // Flush of singles, eight cards, against twenty spades: every one of C(20, 8) combinations is offered.
        {"flush_singles_only 8 vs 20",
         in_hand_order(cards("A♠ A♠ K♠ K♠ Q♠ Q♠ J♠ J♠ 10♠ 10♠ 9♠ 9♠ 8♠ 8♠ 6♠ 6♠ 5♠ 5♠ 4♠ 4♠ 2♦ 3♦ 4♦ 5♦ 6♦")),
         cards("A♠ K♠ Q♠ J♠ 10♠ 9♠ 8♠ 6♠")},
        // Flush of trump pairs, a tractor and singles, twelve cards, against 25 trumps: C(25, 12).
        {"flush_singles_pairs_tractors 12 vs 25 trumps",
         in_hand_order(cards("RJ RJ BJ BJ 7♥ 7♥ 7♠ 7♠ 7♣ 7♣ 7♦ 7♦ A♥ A♥ K♥ K♥ Q♥ J♥ J♥ 10♥ 9♥ 9♥ 8♥ 6♥ 6♥")),
         cards("A♥ A♥ K♥ K♥ 9♥ 9♥ 5♥ 5♥ 4♥ 3♥ 2♥ 8♥")},
        // The worst follow of all: a 12-card trump flush of singles against 24 trumps,
        // every one of C(24, 12) combinations offered.
        {"flush_singles_only 12 vs 24 trumps",
         in_hand_order(cards("A♥ K♥ Q♥ J♥ 10♥ 9♥ 8♥ 6♥ 5♥ 4♥ 3♥ 2♥ 7♠ 7♠ 7♥ 7♥ 7♣ 7♣ 7♦ 7♦ BJ BJ RJ RJ 2♠")),
         cards("A♥ K♥ Q♥ J♥ 10♥ 9♥ 8♥ 6♥ 5♥ 4♥ 3♥ 2♥")},
    };
    const Case& c = cases[state.range(0)];
    std::size_t size = 0;
    for ([[maybe_unused]] auto step : state) {
        auto r = find_matching_pattern(c.hand, c.lead, kTrump, R7);
        size = r.candidate.size();
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::string(c.name) + ", " + std::to_string(size) + " cards on offer");
}
BENCHMARK(BM_FindMatchingPattern)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Every trump but those of the lead: the 24 trumps that follow a 12-card trump flush.
std::vector<Card> other_trumps(const std::vector<Card>& lead) {
    std::vector<Card> rest = get_cards_of_suit(create_deck(), LogicalSuit::Trump, kTrump, R7);
    for (Card c : lead) rest.erase(std::find(rest.begin(), rest.end(), c));
    return in_hand_order(rest);
}

// 12-card trump flushes, one of each kind with pairs or tractors and one of singles.
const char* const kTrumpFlushes[] = {
    "A♥ K♥ Q♥ J♥ 10♥ 9♥ 8♥ 6♥ 5♥ 4♥ 3♥ 2♥",
    "A♥ A♥ K♥ K♥ 9♥ 9♥ 5♥ 5♥ 4♥ 3♥ 2♥ 8♥",
    "A♥ A♥ Q♥ Q♥ 10♥ 10♥ 8♥ 8♥ 5♥ 5♥ 3♥ 3♥",
    "RJ RJ BJ BJ 7♥ 7♥ 10♥ 10♥ 9♥ 9♥ 8♥ 8♥",
};

// The follow check on its worst follow: a 12-card trump flush against the
// other 24 trumps. Arg 0 picks the flush; arg 1: 0 the enumeration's first
// matching combination, 1 twelve distinct trumps (singles only), 2 the count
// of the hand's pairs and tractors alone that says whether any matching play
// exists (what a selection that is no match needs past the flush obligations).
void BM_CheckFollow(benchmark::State& state) {
    const std::vector<Card> lead = cards(kTrumpFlushes[state.range(0)]);
    const std::vector<Card> hand = other_trumps(lead);
    if (state.range(1) == 2) {
        bool exists = false;
        for ([[maybe_unused]] auto step : state) {
            exists = detail::matching_play_exists(hand, lead, kTrump, R7);
            benchmark::DoNotOptimize(exists);
        }
        state.SetLabel(std::string(text(detect_pattern(lead, kTrump, R7))) + (exists ? ", a match exists" : ", no match"));
        return;
    }
    std::vector<Card> selected;
    if (state.range(1) == 0) {
        // The hand's first combination of the lead's shape, as the enumeration offers it first.
        const auto m = find_matching_pattern(hand, lead, kTrump, R7);
        selected.assign(m.candidate.begin(), m.candidate.begin() + static_cast<long>(lead.size()));
    } else {
        // Twelve distinct trumps: singles only.
        for (Card c : hand) {
            if (selected.size() < lead.size() && std::find(selected.begin(), selected.end(), c) == selected.end())
                selected.push_back(c);
        }
    }
    FollowVerdict verdict{};
    for ([[maybe_unused]] auto step : state) {
        verdict = check_follow(hand, lead, selected, kTrump, R7).verdict;
        benchmark::DoNotOptimize(verdict);
    }
    state.SetLabel(std::string(text(detect_pattern(lead, kTrump, R7))) + ", " + std::string(text(verdict)));
}
BENCHMARK(BM_CheckFollow)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// One decision of the computer player as the second seat of a trick: the
// 12-card trump flushes against the other 24 trumps, and the follow whose
// obligations it still enumerates at its widest, a three-pair trump tractor
// against 25 trumps (C(25, 6) combinations).
void BM_BotFollow(benchmark::State& state) {
    const auto i = static_cast<std::size_t>(state.range(0));
    std::vector<Card> lead;
    std::vector<Card> hand;
    if (i < std::size(kTrumpFlushes)) {
        lead = cards(kTrumpFlushes[i]);
        hand = other_trumps(lead);
        hand.push_back(cards("2♠").front());
    } else {
        lead = cards("5♥ 5♥ 4♥ 4♥ 3♥ 3♥");
        hand = in_hand_order(cards("RJ RJ BJ BJ 7♥ 7♥ 7♠ 7♠ 7♣ 7♣ 7♦ 7♦ A♥ A♥ K♥ K♥ Q♥ J♥ J♥ 10♥ 9♥ 9♥ 8♥ 6♥ 6♥"));
    }
    RuleBasedBot bot(1, kTrump, R7);
    bot.hand = hand;
    bot.partner_id = {3};
    const Trick trick{{0, lead}};
    std::size_t played = 0;
    for ([[maybe_unused]] auto step : state) {
        const auto cards_played = bot.play(trick);
        played = cards_played.size();
        benchmark::DoNotOptimize(cards_played);
    }
    state.SetLabel(std::string(text(detect_pattern(lead, kTrump, R7))) + " vs " + std::to_string(hand.size()) +
                   " cards, " + std::to_string(played) + " played");
}
BENCHMARK(BM_BotFollow)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
