// friends_view_bench: a list refresh of the friends panel with a service that
// answers at once, from the button to the laid-out list (old rows deleted,
// new rows built, themed and placed). Target: under 200 ms for 500 rows.
//
// Measured on a shared 8-core machine under a load of about 18, 10 runs each:
// 348-610 ms (median about 500) when every row built all five action slots;
// 203-370 ms (median about 255) with the slots built when first shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>

#include <cstdlib>
#include <memory>

#include "friends_view/friends_panel.h"
#include "tests/support/fake_friends_service.h"
#include "widget_kit/gui_dispatcher.h"

namespace {

using friends_view::Json;
using tessaro_test::FakeFriendsService;

void spin_until(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        widget_kit::run_due_callbacks();
    }
}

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
    for (auto _ : state) {
        panel->refresh_all();
        spin_until([&] { return !panel->refreshing(); });
        QCoreApplication::sendPostedEvents();  // deferred deletes and layout requests
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = static_cast<double>(panel->rows().size());
    delete panel;
}
BENCHMARK(BM_Refresh)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
