// One save of a mid-round record (atomic write with fsync) and one load
// (read, parse, checks) of the same file.
#include <benchmark/benchmark.h>

#include "rules_engine/card_model.h"
#include "tessaro/round/saved_round.h"
#include "tests/support/temp_dir.h"

namespace {

// A round at the start of trick 6: 20 cards per hand, 5 tricks of singles.
tessaro::SavedRound mid_round_record() {
    const auto deck = rules_engine::create_deck(2);
    tessaro::SavedRound r;
    r.game_state_id = tessaro::game_state_id("Mia", 1700000000);
    auto& v = r.values;
    v.is_called = true;
    v.called_suit = rules_engine::Suit::Heart;
    v.host_player = 0;
    v.trump_suit = rules_engine::Suit::Heart;
    // Deals in turn, 25 cards a seat: card 0 goes to seat 0, card 5 to seat 1. Whatever follows
    // the first 100 cards becomes the bottom.
    for (std::size_t i = 0; i < 100; ++i) v.saved_hands[i % 4].push_back(deck[i]);
    v.bottom_cards.assign(deck.begin() + 100, deck.end());
    // Each play moves the front card of a hand into the trick, so no card is both held and played,
    // and 25 - 5 leaves 20 per hand. Trick 0 is deck[0] to deck[3], trick 1 deck[4] to deck[7].
    for (int t = 0; t < 5; ++t) {
        rules_engine::Trick trick;
        for (int seat = 0; seat < 4; ++seat) {
            auto& hand = v.saved_hands[static_cast<std::size_t>(seat)];
            trick.push_back({seat, {hand.front()}});
            hand.erase(hand.begin());
        }
        v.trick_history.push_back(std::move(trick));
    }
    // Indexed by seat: seat 0 has partner 2, seat 1 has 3. This has to agree with the teams on the
    // next line.
    v.saved_partners = {{2}, {3}, {0}, {1}};
    v.saved_teams = {std::vector<int>{0, 2}, std::vector<int>{1, 3}};
    return r;
}

// The record is built outside the loop, so only the save is timed. The path stays the same, so
// each save after the first meets an existing file.
void BM_SaveRecord(benchmark::State& state) {
    test_support::TempDir dir("round-record-bench");
    const auto path = dir.path() / "game_state_save.dat";
    const auto record = mid_round_record();
    for (auto _ : state) tessaro::write_saved_round(record, path);
}
BENCHMARK(BM_SaveRecord)->Unit(benchmark::kMillisecond);

// The file is written once before timing. A load that yields nothing marks the benchmark as
// failed, so a quick refusal cannot pass for a fast load.
void BM_LoadRecord(benchmark::State& state) {
    test_support::TempDir dir("round-record-bench");
    const auto path = dir.path() / "game_state_save.dat";
    tessaro::write_saved_round(mid_round_record(), path);
    for (auto _ : state) {
        auto loaded = tessaro::read_saved_round(path);
        if (!loaded) state.SkipWithError("the record did not load");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadRecord)->Unit(benchmark::kMillisecond);

}  // namespace
