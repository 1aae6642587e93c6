// Headless single-player rounds to the first trick, per second of real time,
// on the sped-up clock with the scripted human seat; and, with --deal, the
// deal of 100 cards on the real clock (25 rounds of four at 0.1 s a card).
//   round_bench [rounds] [speed]      default 300 rounds at speed 20000
//   round_bench --full [rounds] [speed]  whole rounds (tricks and round end),
//                                     the human seat on auto-play; default 200
//   round_bench --deal                about 10 s
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "round_fixture.h"
#include "rules_engine/shared_random.h"

using namespace round_test;

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--deal") == 0) {
        RoundHarness h(false, 1.0);
        // Both 7s of every suit in one place: nobody calls, all 100 cards are dealt with their pauses.
        const auto deck = stacked_deck({cards("7S 7S"), cards("7H 7H"), cards("7C 7C"), cards("BJ BJ RJ RJ")},
                                       cards("7D 7D"));
        h.driver.hooks.shuffle = [deck](std::vector<Card>& d) { d = deck; };
        h.driver.clear_game_state();
        const auto t0 = std::chrono::steady_clock::now();
        h.driver.start_worker();
        h.finish(60);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("deal of 100 cards on the real clock: %.3f s (expected 10.0 s)\n", s);
        return 0;
    }
    const bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;
    if (full) {
        --argc;
        ++argv;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : (full ? 200 : 300);
    const double speed = argc > 2 ? std::atof(argv[2]) : 20000;
    RoundHarness h(false, speed);
    if (full) h.play_whole_rounds();
    int first_trick = 0;
    double game_seconds = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        rules_engine::seed_random(std::uint64_t(i));
        h.script.call_after = i % 2 ? std::optional<int>(1) : std::nullopt;
        h.script.skip = true;
        const auto g0 = game_clock::now();
        h.start();
        const auto o = h.finish(30);
        game_seconds += game_clock::Seconds(game_clock::now() - g0).count();
        if (o && o->end == (full ? tessaro::RoundEnd::Finished : tessaro::RoundEnd::FirstTrick)) ++first_trick;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (full) {
        std::printf("%d whole rounds (%d played to the end) in %.2f s real at speed %.0f: %.1f rounds/s "
                    "(%.1f s on the game clock per round)\n",
                    rounds, first_trick, s, speed, rounds / s, game_seconds / rounds);
        return 0;
    }
    std::printf("%d rounds (%d to the first trick) in %.2f s real at speed %.0f: %.1f rounds/s "
                "(%.1f s on the game clock per round, with the script's polling)\n",
                rounds, first_trick, s, speed, rounds / s, game_seconds / rounds);
    return 0;
}
