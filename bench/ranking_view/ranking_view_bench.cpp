// The leaderboard panel with lists of service size.
//
// BM_Fill*: one fill of the list (1,000 of 1,000 entries; 20 and 100,000 of
// 100,000), with ("AndPaint") or without the layout and painting that follow.
// BM_Open100000: from the reply's ranking to the panel on screen with its
// list filled (construction, the first tab's fill, layout and paint), 100,000
// entries all listed; the counter peak_growth_MiB is the growth of the peak
// resident memory over the memory before the panel was made. Targets: under
// 300 ms and 64 MiB.
// BM_ScrollPage100000: one page down the same list, bound and painted.
// Target: under 16 ms.
// BM_ReadReply100000: the service's reply of 100,000 entries (8 MB, as the
// dashboard bench's fake service sends it) read from its text into the
// panel's form, as the launcher's worker does; "...Escaped": the same reply
// with one escape in the last name, which the library's parser reads (the
// reading before the quick one; the control in the same run).
#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/proc_memory.h"
#include "game_clock/game_clock.h"
#include "ranking_view/leaderboard_panel.h"
#include "ranking_view/standings.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/recycled_list.h"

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

using bench_memory::reset_peak;
using bench_memory::status_kib;

void spin_until(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        widget_kit::run_due_callbacks();
    }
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
        if (paint) panel->grid()->viewport()->repaint();
        if (!paint) state.ResumeTiming();
        if (panel->row_count(0) != std::min(entries, shown)) state.SkipWithError("rows lost");
    }
    state.SetItemsProcessed(state.iterations() * std::min(entries, shown));
}

void BM_Fill1000Rows(benchmark::State& state) { fill(state, 1000, 1000, false); }
void BM_Fill1000RowsAndPaint(benchmark::State& state) { fill(state, 1000, 1000, true); }
void BM_Fill20RowsOf100000(benchmark::State& state) { fill(state, 100000, 20, false); }
void BM_Fill20RowsOf100000AndPaint(benchmark::State& state) { fill(state, 100000, 20, true); }
void BM_Fill100000RowsAndPaint(benchmark::State& state) { fill(state, 100000, 100000, true); }

void BM_Open100000(benchmark::State& state) {
    // The fill's 0.1 s delay is a wait, not work: the clock runs it at once.
    game_clock::ScopedSpeed fast{10000};
    const ordered_json reply = rankings(100000);
    QWidget window;
    new widget_kit::FloatLayout(&window);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    double growth_mib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ordered_json data = reply;  // the reply as the launcher hands it over
        reset_peak();
        const long before = status_kib("VmRSS:");
        state.ResumeTiming();
        auto* panel = new ranking_view::LeaderBoardPanel(std::move(data), 100000, "ENG", ordered_json(7));
        widget_kit::set_hints(panel, {.size_hint_x = 0.5, .size_hint_y = 0.85,
                                      .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
        panel->setParent(&window);
        window.layout()->addWidget(panel);
        panel->show();
        spin_until([&] { return panel->num_shown(0).has_value(); });
        QApplication::processEvents();
        window.repaint();
        state.PauseTiming();
        growth_mib = std::max(growth_mib, (status_kib("VmHWM:") - before) / 1024.0);
        if (panel->row_count(0) != 100000) state.SkipWithError("rows lost");
        delete panel;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_growth_MiB"] = growth_mib;
}

void BM_ScrollPage100000(benchmark::State& state) {
    QWidget window;
    new widget_kit::FloatLayout(&window);
    window.resize(1280, 800);
    auto* panel = new ranking_view::LeaderBoardPanel(rankings(100000), 100000, "ENG", ordered_json(7), &window);
    window.layout()->addWidget(panel);
    window.show();
    spin_until([&] { return panel->num_shown(0).has_value(); });
    QApplication::processEvents();
    QScrollBar* bar = panel->grid()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        panel->grid()->viewport()->repaint();
    }
    state.counters["rows_on_screen"] = double(panel->grid()->shown().size());
    state.counters["widgets"] = double(panel->grid()->made().size());
}

// The reply's text: `entries` in "all", 30 in each of the others.
std::string reply_text(int entries, bool escaped) {
    const auto list = [](int n, bool escape_last) {
        std::string out = "[";
        for (int i = 0; i < n; ++i) {
            if (i) out += ',';
            out += "{\"rank\":" + std::to_string(i + 1) + ",\"player\":\"P" + std::to_string(i + 1) +
                   (escape_last && i == n - 1 ? "\\u00e9" : "") + "\",\"level\":" + std::to_string(1 + i % 40) +
                   ",\"score\":\"" + std::to_string(900000 - i) + "\"" + (i % 5 ? "" : ",\"status\":\"Online\"") +
                   ",\"user_id\":" + std::to_string(i + 1) + "}";
        }
        return out + "]";
    };
    return "{\"results_by_category\":{\"all\":" + list(entries, escaped) + ",\"monthly\":" + list(30, false) +
           ",\"weekly\":" + list(30, false) + "}}";
}

void read_reply(benchmark::State& state, bool escaped) {
    const std::string text = reply_text(100000, escaped);
    for (auto _ : state) {
        ranking_view::Standings standings;
        benchmark::DoNotOptimize(ranking_view::read_leaderboard_reply(text, standings));
        if (!standings.list(0) || standings.list(0)->size() != 100000) state.SkipWithError("entries lost");
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

void BM_ReadReply100000(benchmark::State& state) { read_reply(state, false); }
void BM_ReadReply100000Escaped(benchmark::State& state) { read_reply(state, true); }

}  // namespace

BENCHMARK(BM_ReadReply100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadReply100000Escaped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill1000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill1000RowsAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill20RowsOf100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill20RowsOf100000AndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill100000RowsAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollPage100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
