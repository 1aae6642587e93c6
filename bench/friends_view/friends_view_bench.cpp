// friends_view_bench: a list refresh of the friends panel with a service that
// answers at once, from the button to the laid-out list (old rows deleted,
// new rows built, themed and placed). Target: under 200 ms for 500 rows.
// Counters: stall_max_ms, the longest single pass of the GUI thread's event
// loop during a refresh (target under 50 ms for 10,000 rows), in wall time
// and (stall_cpu_max_ms) in the GUI thread's processor time, which a loaded
// machine does not stretch; and
// peak_growth_MiB, the growth of the peak resident memory over the memory
// before the refresh (target under 64 MiB for 10,000 rows).
//
// Measured on a shared 8-core machine under a load of about 18, 10 runs each:
// 348-610 ms (median about 500) when every row built all five action slots;
// 203-370 ms (median about 255) with the slots built when first shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "bench/proc_memory.h"
#include "friends_view/friends_panel.h"
#include "tests/support/fake_friends_service.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/recycled_list.h"

namespace {

using friends_view::Json;
using tessaro_test::FakeFriendsService;

// The GUI thread's own processor time, in ms: unlike the wall clock, not
// stretched by other processes on a loaded machine.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Stall {
    double wall = 0;
    double cpu = 0;
    void add(double wall_ms, double cpu_ms) {
        wall = std::max(wall, wall_ms);
        cpu = std::max(cpu, cpu_ms);
    }
};

// Spins the event loop until `done`, keeping the longest pass.
void spin_until(const std::function<bool()>& done, Stall* stall = nullptr) {
    QElapsedTimer pass;
    while (!done()) {
        pass.start();
        const double cpu = thread_ms();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        widget_kit::run_due_callbacks();
        if (stall) stall->add(pass.nsecsElapsed() / 1e6, thread_ms() - cpu);
    }
}

using bench_memory::reset_peak;
using bench_memory::status_kib;

// rows: friends; a tenth of as many incoming and outgoing requests on top.
void BM_Refresh(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto service = std::make_shared<FakeFriendsService>();
    std::vector<Json> friends;
    for (int i = 0; i < rows; ++i)
        friends.push_back(Json::object({{"id", i},
                                        {"nickname", "Player " + std::to_string(i)},
                                        {"email", "p" + std::to_string(i) + "@example.org"},
                                        {"current_level", i % 40},
                                        {"online", i % 3 == 0},
                                        {"in_table", i % 5 == 0}}));
    service->set_friends(FakeFriendsService::friends_ok(friends));
    QWidget window;
    window.resize(1280, 800);
    auto* panel = new friends_view::FriendsPanel(service, "ENG", "Me", {}, &window);
    panel->setGeometry(25, 40, 1230, 720);
    window.show();
    spin_until([&] { return service->call_count() >= 3 && !panel->refreshing(); });
    Stall stall;
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        const long before = status_kib("VmRSS:");
        state.ResumeTiming();
        QElapsedTimer pass;
        pass.start();
        double cpu = thread_ms();
        panel->refresh_all();  // the press itself is one pass too
        stall.add(pass.nsecsElapsed() / 1e6, thread_ms() - cpu);
        spin_until([&] { return !panel->refreshing(); }, &stall);
        pass.start();
        cpu = thread_ms();
        QCoreApplication::sendPostedEvents();  // deferred deletes and layout requests
        QCoreApplication::processEvents();
        panel->scroll()->viewport()->repaint();
        stall.add(pass.nsecsElapsed() / 1e6, thread_ms() - cpu);
        state.PauseTiming();
        growth = std::max(growth, (status_kib("VmHWM:") - before) / 1024.0);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(panel->row_count());
    state.counters["widgets"] = static_cast<double>(panel->rows().size());
    state.counters["stall_max_ms"] = stall.wall;
    state.counters["stall_cpu_max_ms"] = stall.cpu;
    state.counters["peak_growth_MiB"] = growth;
    delete panel;
}
BENCHMARK(BM_Refresh)->Arg(50)->Arg(500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
