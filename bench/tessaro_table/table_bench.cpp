// Hand redraw of 25 and 33 cards, one trick display, and the frame times of a
// 100-card flight sequence (printed after the benchmarks). Offscreen.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "widget_kit/gui_dispatcher.h"
#include "table_fixture.h"

using namespace table_test;
using tessaro::GameScreen;

namespace {

std::vector<Card> hand_of(int n) {
    std::vector<Card> out;
    for (int i = 0; i < n; ++i) out.push_back({static_cast<Rank>(i % 13), static_cast<Suit>((i / 13) % 4)});
    return out;
}

void BM_HandRedraw(benchmark::State& state) {
    TestTable t(1600, 1200);
    t.seat->set_hand(hand_of(int(state.range(0))));
    for (auto _ : state) {
        GameScreen::update_hand_display();
        t.root->repaint();
        // One pass of the event loop, as between two frames of the program.
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["widgets"] = double(QApplication::allWidgets().size());
}
BENCHMARK(BM_HandRedraw)->Arg(25)->Arg(33)->Unit(benchmark::kMillisecond);

void BM_TrickDisplay(benchmark::State& state) {
    TestTable t(1600, 1200);
    const rules_engine::Trick trick{{2, cards("AS KS QS JS 10S")}};
    for (auto _ : state) {
        GameScreen::update_trick_display(trick, 2);
        widget_kit::run_due_callbacks();
        t.root->repaint();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_TrickDisplay)->Unit(benchmark::kMillisecond);

// 100 dealt cards, one every 0.2 s game time at the deal's flight time 0.1 s;
// each frame is one pass of the event loop with a repaint of the table.
void flight_frames() {
    TestTable t(1600, 1200);
    QElapsedTimer clock;
    clock.start();
    int started = 0;
    double worst = 0, sum = 0;
    int frames = 0;
    while (started < 100 || !t.root->flight_layer()->items().isEmpty()) {
        if (started < 100 && clock.elapsed() >= started * 20) {  // 20 ms between dealt cards
            GameScreen::animate_pickup_bottom(started % 4, 0.1, "linear");
            ++started;
        }
        QElapsedTimer frame;
        frame.start();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        t.root->repaint();
        const double ms = double(frame.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        sum += ms;
        ++frames;
        if (clock.elapsed() > 20000) break;
    }
    std::printf("flight sequence: %d flights, %d frames, mean %.2f ms, worst %.2f ms, left behind %lld\n", started,
                frames, sum / std::max(1, frames), worst, (long long)t.root->flight_layer()->items().size());
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    flight_frames();
    return 0;
}
