// One fill of the leaderboard list: 1,000 rows from a list of 1,000 entries,
// and 20 rows from a list of 100,000 (the whole list is handed to the panel).
// The panel lies in a shown window; the "AndPaint" figures include the layout
// and painting of the new rows.
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "ranking_view/leaderboard_panel.h"
#include "widget_kit/proportional_layout.h"

namespace {

using nlohmann::ordered_json;

ordered_json rankings(int n) {
    ordered_json all = ordered_json::array();
    for (int i = 0; i < n; ++i)
        all.push_back({{"rank", i + 1},
                       {"player", "player " + std::to_string(i)},
                       {"level", 1 + i % 40},
                       {"score", std::to_string(100000 - i)},
                       {"status", i % 3 ? "Offline" : "Online"},
                       {"user_id", i}});
    return {{"all", std::move(all)}, {"monthly", ordered_json::array()}, {"weekly", ordered_json::array()}};
}

// `paint`: the timing includes the layout and painting that follow the fill.
void fill(benchmark::State& state, int entries, int shown, bool paint) {
    QWidget window;
    new widget_kit::FloatLayout(&window);
    window.resize(1280, 800);
    auto* panel = new ranking_view::LeaderBoardPanel(rankings(entries), shown, "ENG", ordered_json(7), &window);
    window.layout()->addWidget(panel);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        panel->refresh_all();
        if (!paint) state.PauseTiming();
        QApplication::processEvents();  // lays the new rows out and paints them
        if (!paint) state.ResumeTiming();
        if (int(panel->rows_of(0).size()) != std::min(entries, shown)) state.SkipWithError("rows lost");
    }
    state.SetItemsProcessed(state.iterations() * std::min(entries, shown));
}

void BM_Fill1000Rows(benchmark::State& state) { fill(state, 1000, 1000, false); }
void BM_Fill1000RowsAndPaint(benchmark::State& state) { fill(state, 1000, 1000, true); }
void BM_Fill20RowsOf100000(benchmark::State& state) { fill(state, 100000, 20, false); }
void BM_Fill20RowsOf100000AndPaint(benchmark::State& state) { fill(state, 100000, 20, true); }

}  // namespace

BENCHMARK(BM_Fill1000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill1000RowsAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill20RowsOf100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill20RowsOf100000AndPaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
