// Self-play rounds per second with the logger off, at info and at debug level,
// the heap allocations of a round, and the time of one play decision (median,
// 99th percentile, maximum) over many positions taken from seeded rounds.
//
// Run pinned to one core, e.g.
//   taskset -c 2 build/bin/selfplay_bench --benchmark_filter=LogOff
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "rules_engine/rules_engine.h"

namespace {

// Plays seeded games with the rule-based player and measures them in two ways. run_rounds times
// whole play_game calls with a byte-counting sink hooked onto the shared logger, and reads this
// counter, which the replaced global operator new feeds, before and after its loop. decisions
// first lets collect_positions play rounds by hand, keeping a copy of the seat and the trick
// before each play, and then times play alone on those copies. Both change the shared logger's
// level and put it back at the end.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Every allocation of the process, counted. (malloc and free pair up here;
// GCC cannot see that the replaced operators are that pair.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Only the total matters and no other data is published through the counter, so relaxed order
    // is enough. The default array and nothrow forms of new end up here and are counted too;
    // direct malloc calls are not.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhausted memory here, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both the plain and the sized form must
// hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace rules_engine;

// Formats every line like a file sink would and keeps only the byte count.
class CountingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // A plain integer is enough: base_sink holds its mutex while it calls sink_it_, and run_rounds
    // reads the total only after taking the sink off the logger.
    std::size_t bytes = 0;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        bytes += formatted.size();
    }
    void flush_() override {}
};

void run_rounds(benchmark::State& state, spdlog::level::level_enum level) {
    const auto& log = logger();
    auto sink = std::make_shared<CountingSink>();
    sink->set_pattern("%Y-%m-%d %H:%M:%S | %l | %n | %s:%# | %v");
    // The sink goes to the back of the list, next to whatever sinks the logger already has. The
    // pop_back after the loop therefore removes exactly this one, provided nothing adds or removes
    // sinks in between.
    log->sinks().push_back(sink);
    const auto previous = log->level();
    log->set_level(level);
    // The library may call this function several times with growing iteration counts; reseeding
    // starts each call from the same random sequence.
    seed_random(1);
    // Read after the sink and its pattern are set up, so that their allocations stay out of the
    // per-round figure.
    const std::uint64_t allocations_before = allocations.load();
    for ([[maybe_unused]] auto step : state) play_game(1);
    const std::uint64_t allocated = allocations.load() - allocations_before;
    log->set_level(previous);
    log->sinks().pop_back();
    state.SetItemsProcessed(state.iterations());
    state.counters["rounds_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The floor of 1 keeps the division defined when no iteration ran.
    state.counters["allocs_per_round"] =
        static_cast<double>(allocated) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["log_bytes_per_round"] =
        static_cast<double>(sink->bytes) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void BM_SelfPlayRound_LogOff(benchmark::State& state) { run_rounds(state, spdlog::level::off); }
void BM_SelfPlayRound_LogInfo(benchmark::State& state) { run_rounds(state, spdlog::level::info); }
void BM_SelfPlayRound_LogDebug(benchmark::State& state) { run_rounds(state, spdlog::level::debug); }
BENCHMARK(BM_SelfPlayRound_LogOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelfPlayRound_LogInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelfPlayRound_LogDebug)->Unit(benchmark::kMicrosecond);

struct Position {
    RuleBasedBot seat;
    Trick trick;
};

// Positions of seeded rounds in which the host's side and the other side know
// their partners and the attack its running score, so that every branch of
// the player is reached.
std::vector<Position> collect_positions(int rounds) {
    std::vector<Position> out;
    for (int r = 0; r < rounds; ++r) {
        // Each round has its own seed, so the positions do not depend on what ran before: round 0
        // uses 7000, round 1 uses 7001.
        seed_random(7000 + static_cast<std::uint64_t>(r));
        std::vector<Card> deck = create_deck();
        Deal deal = deal_cards(deck);
        const TrumpChoice choice = choose_trump(deal.hands);
        const TrumpSuit ts = choice.suit;
        std::vector<RuleBasedBot> bots;
        for (int i = 0; i < 4; ++i) {
            bots.emplace_back(i, ts, choice.trump_rank);
            std::vector<Card> hand = deal.hands[static_cast<std::size_t>(i)];
            std::stable_sort(hand.begin(), hand.end(), HandOrder{ts, choice.trump_rank});
            bots.back().hand = hand;
        }
        const int host = choice.player_index;
        RuleBasedBot& h = bots[static_cast<std::size_t>(host)];
        // The host takes up the bottom cards and discards again before the first trick; the other
        // three hands stay as dealt.
        h.hand = discard_bottom(pickup_bottom(h.hand, deal.bottom, ts, choice.trump_rank).hand, ts,
                                choice.trump_rank)
                     .hand;
        for (auto& b : bots) {
            b.partner_id = {(b.player_id + 2) % 4};
            // Seats two apart are partners: with host 1, seats 1 and 3 defend and seats 0 and 2
            // attack.
            b.in_attack_team = b.player_id != host && b.player_id != (host + 2) % 4;
        }
        SuitEmptyPlayers record;
        std::int64_t attack = 0;
        int leader = host;
        while (std::all_of(bots.begin(), bots.end(), [](const auto& b) { return !b.hand.empty(); })) {
            Trick trick;
            for (int i = 0; i < 4; ++i) {
                RuleBasedBot& bot = bots[static_cast<std::size_t>((leader + i) % 4)];
                // The seat gets the shared knowledge before it is copied into the position, so
                // that the stored copy can decide later without the other bots.
                bot.suit_empty_players = record;
                bot.total_attack_score = attack;
                out.push_back({bot, trick});
                std::vector<Card> cards = bot.play(trick);
                if (!trick.empty()) {
                    const LogicalSuit led = get_card_suit(trick.front().cards.front(), ts, choice.trump_rank);
                    // One card outside the led suit shows that the seat has run out of it. The
                    // seat is noted once for that suit, and the break skips its remaining cards.
                    for (Card c : cards)
                        if (get_card_suit(c, ts, choice.trump_rank) != led) {
                            auto& ids = record[led];
                            if (std::find(ids.begin(), ids.end(), bot.player_id) == ids.end())
                                ids.push_back(bot.player_id);
                            break;
                        }
                }
                // Erases one match per card played, so an equal second card stays in the hand.
                for (Card c : cards) {
                    auto it = std::find(bot.hand.begin(), bot.hand.end(), c);
                    if (it != bot.hand.end()) bot.hand.erase(it);
                }
                trick.push_back(TrickEntry{bot.player_id, cards});
            }
            const int winner = get_winner(trick, ts, choice.trump_rank);
            if (bots[static_cast<std::size_t>(winner)].in_attack_team) attack += calculate_score(trick);
            leader = winner;
        }
    }
    return out;
}

void decisions(benchmark::State& state, bool leads) {
    const auto& log = logger();
    const auto previous = log->level();
    log->set_level(spdlog::level::off);
    std::vector<Position> positions = collect_positions(400);
    // Keeps the positions with an empty trick when leads is true, and those with cards already on
    // the table otherwise.
    positions.erase(std::remove_if(positions.begin(), positions.end(),
                                   [&](const Position& p) { return p.trick.empty() != leads; }),
                    positions.end());
    std::vector<double> micros;
    micros.reserve(positions.size());
    for ([[maybe_unused]] auto step : state) {
        // Cleared on each pass, so the median, 99th percentile and maximum describe the last pass
        // only, while the library's own time covers them all.
        micros.clear();
        for (const Position& p : positions) {
            const auto t0 = std::chrono::steady_clock::now();
            auto cards = p.seat.play(p.trick);
            const auto t1 = std::chrono::steady_clock::now();
            // The result is used and destroyed after t1, so freeing it is not part of the measured
            // decision.
            benchmark::DoNotOptimize(cards);
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    log->set_level(previous);
    std::sort(micros.begin(), micros.end());
    // Takes the sample at the rounded-down rank and needs at least one: of 200 samples, the median
    // is index 99 (99.5 cut) and the 99th percentile index 197 (197.01 cut).
    const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
    state.counters["positions"] = static_cast<double>(positions.size());
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(positions.size()));
}

void BM_PlayDecision_Lead(benchmark::State& state) { decisions(state, true); }
void BM_PlayDecision_Follow(benchmark::State& state) { decisions(state, false); }
BENCHMARK(BM_PlayDecision_Lead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlayDecision_Follow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
