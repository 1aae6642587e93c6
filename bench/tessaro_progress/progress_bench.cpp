// One theme switch and one language switch of the whole single-player table,
// offscreen, each followed by a repaint.
#include <QApplication>

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "asset_finder/asset_finder.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"

using namespace tessaro;

namespace {

struct Table {
    Table() {
        static asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
        static bool started = [] {
            SessionStartup s;
            s.assets = &finder;
            init_session(s);
            return true;
        }();
        (void)started;
        TableEnvironment env;
        env.round = tessaro::live_table_round(live);
        env.must_find = [](std::string_view rel) { return finder.must_find(rel); };
        tables.init(env);
        window.resize(1600, 1200);
        screen = new SinglePlayerScreen(tables, {}, QSize(1600, 1200), {}, &window);
        shown.set(screen->root);
        targets.shown = &shown;
        targets.window = &window;
        targets.live_round = &live;
        window.show();
        QApplication::processEvents();
    }
    ~Table() { shown.set(nullptr); }
    RoundStore live;
    TableViewHooks table_hooks;
    TableContext tables;
    ShownTable shown{tables, table_hooks};
    QWidget window;
    SinglePlayerScreen* screen = nullptr;
    SwitchTargets targets;
};

void BM_ThemeSwitch(benchmark::State& state) {
    Table t;
    bool night = false;
    for (auto _ : state) {
        on_theme_selected(t.targets, nullptr, (night = !night) ? "Night" : "Morning");
        t.window.repaint();
    }
    state.counters["widgets"] = double(theme_visit_order(t.screen->root).size());
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond);

void BM_LanguageSwitch(benchmark::State& state) {
    Table t;
    for (auto _ : state) {
        change_gui_language(t.targets, nullptr);
        t.window.repaint();
    }
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
