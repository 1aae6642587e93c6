// Hand redraw of 25 and 33 cards, one trick display, and the frame times of a
// 100-card flight sequence (printed after the benchmarks). Offscreen.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "tessaro/round/live_round.h"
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
        t.root->update_hand_display();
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
        t.root->update_trick_display(trick, 2);
        widget_kit::run_due_callbacks();
        t.root->repaint();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_TrickDisplay)->Unit(benchmark::kMillisecond);

// The heaviest play checks: the human follows a 12-card trump flush holding
// 24 trumps (the 12 other hearts, the eight 7s and the four jokers), and the
// human leads a 12-card flush of spades while another seat holds the other 12
// spades. Each iteration re-selects the 12 cards and presses play; gui_ms is
// the longest the GUI thread spent in the handler, verdict included.
struct ConfirmBench {
    explicit ConfirmBench(bool lead) {
        auto env = test_environment(t.live);
        t.context.init(std::move(env));
        t.live.with([&](tessaro::LiveRound& f) {
            f.human_input = t.seat;
            f.trump_suit = Suit::Heart;
            f.trump_rank = rules_engine::LEAD_RANK;
        });
        if (lead) {
            hand = cards("AS KS QS JS 10S 9S 8S 6S 5S 4S 3S 2S 2C 3C 4C 5C 6C 8C 9C 10C 2D 3D 4D 5D 6D");
            picked = std::vector<Card>(hand.begin(), hand.begin() + 12);
            hands = {hand, cards("AS KS QS JS 10S 9S 8S 6S 5S 4S 3S 2S 2C"), cards("AD KD"), cards("AC KC")};
        } else {
            hand = cards("AH KH QH JH 10H 9H 8H 6H 5H 4H 3H 2H 7S 7S 7H 7H 7C 7C 7D 7D BJ BJ RJ RJ 2S");
            picked = cards("7S 7S 7H 7H BJ BJ RJ RJ AH KH QH JH");
            t.live.with([](tessaro::LiveRound& f) {
                f.trick_in_progress = {{3, cards("AH KH QH JH 10H 9H 8H 6H 5H 4H 3H 2H")}};
            });
        }
        t.live.with([&](tessaro::LiveRound& f) { f.saved_hands = hands; });
        t.seat->set_hand(hand);
    }
    void press() {
        t.seat->ready_to_play.clear();
        (void)t.seat->take_play();
        t.seat->clear_selection();
        const auto shown = t.seat->hand_snapshot();
        for (const Card& c : picked) {
            std::size_t i = 0;
            while (i < shown.size() && (shown[i] != c || t.seat->is_selected(i))) ++i;
            (void)t.seat->toggle_selected(i, shown);
        }
        t.root->play_button->setEnabled(true);
        QElapsedTimer gui;
        gui.start();
        t.root->confirm_play();
        gui_ms = std::max(gui_ms, double(gui.nsecsElapsed()) / 1e6);
    }
    double gui_ms = 0;  // the longest time the GUI thread spent in the handler
    TestTable t;
    std::vector<Card> hand, picked;
    std::optional<std::array<std::vector<Card>, 4>> hands;
};

void BM_ConfirmPlayWorst(benchmark::State& state) {
    ConfirmBench b(state.range(0) == 1);
    for (auto _ : state) b.press();
    state.counters["accepted"] = b.t.seat->ready_to_play.is_set() ? 1 : 0;
    state.counters["gui_ms"] = b.gui_ms;
}
BENCHMARK(BM_ConfirmPlayWorst)->Arg(0)->Arg(1)->ArgName("lead")->Unit(benchmark::kMillisecond)->Iterations(3);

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
            t.root->animate_pickup_bottom(started % 4, 0.1, "linear");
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
