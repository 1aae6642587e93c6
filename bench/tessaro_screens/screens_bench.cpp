// Construction of the splash and of each table screen on the staged assets,
// and one full relayout of a table screen when the window is resized between
// 800x600 and 1600x1200. Offscreen.
#include <QApplication>

#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "screen_fixture.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/screens/splash_screen.h"
#include "tessaro/session/session.h"

namespace {

// Times only the constructor of a table screen, with default handlers and a starting size of
// 800x600. Destruction happens with the clock paused.
template <class Screen>
void BM_Construct(benchmark::State& state) {
    // Called ahead of the loop so that the preparation of the assets stays out of the first timed
    // construction.
    screens_test::staged();
    for (auto _ : state) {
        auto screen = std::make_unique<Screen>(screens_test::staged_tables(), typename Screen::Handlers{}, QSize(800, 600));
        benchmark::DoNotOptimize(screen.get());
        state.PauseTiming();
        screen.reset();
        // Objects released with deleteLater wait for an event loop, and none runs here. Sending
        // their delete events by hand keeps them from piling up from one iteration to the next.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

// The splash as the shell builds it; the logo's load is started, not awaited.
void BM_ConstructSplash(benchmark::State& state) {
    screens_test::staged();
    tessaro::Session& s = tessaro::session();
    tessaro::SplashInputs inputs;
    inputs.site_base_url = "https://site.test";
    inputs.spacing_size = s.layout().SPACING_SIZE;
    inputs.font_size = s.layout().FONT_SIZE;
    // The file is looked up once, before the loop, so the figure covers building the splash but
    // not the search for the logo.
    inputs.logo_file = s.must_find((s.paths().img_path / "icon.zip").string());
    for (auto _ : state) {
        auto screen = std::make_unique<tessaro::SplashScreen>(inputs);
        benchmark::DoNotOptimize(screen.get());
        state.PauseTiming();
        screen.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

// Keeps one screen alive for the whole run and switches its size back and forth, so construction
// is not part of the time.
template <class Screen>
void BM_Relayout(benchmark::State& state) {
    screens_test::staged();
    Screen screen(screens_test::staged_tables(), {}, QSize(800, 600));
    // Qt holds back resize events for a hidden widget until it is shown, so the screen must be
    // visible for each resize to take effect at once.
    screens_test::show_at(screen, {800, 600});
    bool large = false;
    for (auto _ : state) {
        // The screen starts at 800x600 and the flag flips first, so the first iteration grows it
        // to 1600x1200 and no iteration repeats the current size.
        large = !large;
        screen.resize(large ? QSize(1600, 1200) : QSize(800, 600));
        // A resize may only post layout requests; handling them inside the loop makes the layout
        // work count in the iteration that caused it.
        QApplication::processEvents();
    }
}

}  // namespace

BENCHMARK(BM_ConstructSplash)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Construct, tessaro::SinglePlayerScreen)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Construct, tessaro::MultiPlayerScreen)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Relayout, tessaro::SinglePlayerScreen)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Relayout, tessaro::MultiPlayerScreen)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Only fills in a missing value, so a caller can choose another platform. It has to happen
    // before QApplication is constructed.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
