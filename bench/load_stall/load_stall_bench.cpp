// load_stall_bench [RUNS]: the GUI thread during a valid Load on the shown
// single-player table (staged assets, offscreen, 800x600, the real clock),
// printed, never asserted. Each run saves a round at the start of trick 6
// (20 cards a hand, five tricks to replay), lets the picture cache forget
// what it drew (so that each Load is the first drawing of its cards, as for a
// player who loads as the program starts), presses Load against a service
// whose copy matches, and runs the event loop for 4 s after the round
// worker started. The longest pass of the event loop (the longest the window
// could not answer) before the worker's start and after it, in ms, per run,
// then the median and the range of each.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "asset_finder/asset_finder.h"
#include "game_clock/game_clock.h"
#include "record_fixture.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/round/saved_round.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/round_handlers.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/shown_table.h"
#include "tests/support/temp_dir.h"
#include "widget_kit/gui_dispatcher.h"

using namespace tessaro;
namespace fs = std::filesystem;

namespace {

struct Stalls {
    double before_ms = 0, after_ms = 0;
    qint64 after_at_ms = 0;  // when the longest pass after the worker's start began, from that start
};

void print_row(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("  %-28s median %7.1f ms  (range %.1f-%.1f; runs:", what, v[v.size() / 2], v.front(), v.back());
    for (double x : v) std::printf(" %.1f", x);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load before: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    test_support::TempDir dir("load-stall-bench");
    asset_finder::Finder finder(asset_finder::Platform::current(), fs::path(TESSARO_PACKAGE_DIR));
    SessionStartup startup;
    startup.assets = &finder;
    init_session(startup);
    session().set_gui_language("ENG", true);

    RoundDriver driver;
    TableEnvironment env;
    env.round = live_table_round(driver.live);
    env.must_find = [&finder](std::string_view rel) { return finder.must_find(rel); };
    TableViewHooks table_hooks;
    TableContext tables;
    ShownTable shown{tables, table_hooks};
    tables.init(env);
    QWidget window;
    window.resize(800, 600);
    table_hooks.app_window = &window;
    auto* screen = new SinglePlayerScreen(tables, {}, QSize(800, 600), QString(), &window);
    shown.set(screen->root);
    window.show();
    for (int i = 0; i < 20; ++i) {
        app.processEvents();
        widget_kit::run_due_callbacks();
    }

    record_test::RecordingService service;
    const SavedRound record = record_test::dealt_record(5);
    const fs::path file = dir.path() / "game_state_save.dat";
    RoundWiring wiring;
    wiring.service = &service;
    wiring.is_logged_in = [] { return true; };
    wiring.save_file = file;
    wiring.tables = &tables;
    wiring.shown = &shown;
    SinglePlayerHandlers handlers;
    fill_round_handlers(handlers, driver, wiring);

    std::vector<double> before, after;
    for (int run = 0; run < runs; ++run) {
        write_saved_round(record, file);
        service.game_state_copy = nlohmann::ordered_json{
            {"game_state_id", record.game_state_id}, {"game_state_load_count", 0}, {"game_state_total_scores", 15}};
        screen->root->scene().pictures().clear();
        const auto round = driver.round_number();
        QElapsedTimer wall;
        wall.start();
        handlers.load_game(nullptr);
        Stalls s;
        qint64 started_at = -1;
        while (wall.elapsed() < 30000) {
            const qint64 t0 = wall.nsecsElapsed();
            app.processEvents();
            widget_kit::run_due_callbacks();
            const double took = (wall.nsecsElapsed() - t0) / 1e6;
            if (started_at < 0 && driver.round_number() != round) started_at = wall.elapsed();
            if (started_at < 0) {
                s.before_ms = std::max(s.before_ms, took);
            } else if (took > s.after_ms) {
                s.after_ms = took;
                s.after_at_ms = t0 / 1000000 - started_at;
            }
            if (started_at >= 0 && wall.elapsed() - started_at > 4000) break;
        }
        if (started_at < 0) {
            std::printf("run %d: the loaded round did not start\n", run + 1);
            return 1;
        }
        std::printf("run %d: longest pass %.1f ms before the worker's start, %.1f ms at +%lld ms after it\n", run + 1,
                    s.before_ms, s.after_ms, static_cast<long long>(s.after_at_ms));
        before.push_back(s.before_ms);
        after.push_back(s.after_ms);
        driver.stop();
        for (int i = 0; i < 20; ++i) {
            app.processEvents();
            widget_kit::run_due_callbacks();
        }
    }
    std::printf("longest GUI pass during a Load, %d runs:\n", runs);
    print_row("press to worker start", before);
    print_row("worker start + 4 s", after);
    if (getloadavg(load, 3) == 3) std::printf("load after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
