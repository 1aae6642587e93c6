// One tour step shown over the single-player table at 800x600 and 1600x1200:
// the overlay's show_step with its layouts, then the paint of the window;
// and the controller's refresh of the grouped call-button step. Offscreen.
#include <QApplication>
#include <QResizeEvent>

#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>

#include "screen_fixture.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/tour/single_player_tour.h"
#include "tessaro/tour/tour_controller.h"
#include "tessaro/tour/tour_overlay.h"

namespace {

class Window : public QWidget {
public:
    explicit Window(QSize size) {
        screens_test::staged();
        screen = new tessaro::SinglePlayerScreen(screens_test::staged_tables(), {}, size, QString(), this);
        overlay = new tessaro::TourOverlay(screens_test::staged_tables().state(), this);
        resize(size);
        show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    ~Window() override { screens_test::delete_records(*screen); }
    tessaro::SinglePlayerScreen* screen;
    tessaro::TourOverlay* overlay;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        screen->setGeometry(rect());
        if (overlay) overlay->setGeometry(rect());
    }
};

// show_step alone (its layouts and text measurement), or with the paint of
// the whole window (the table below included).
void BM_ShowStep(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(0)) * 3 / 4);
    const bool paint = state.range(1) != 0;
    Window w(size);
    const auto steps = tessaro::single_player_tour_steps(w.screen, "ENG");
    const QWidget* target = steps[5].get_widget();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        w.overlay->show_step(tessaro::widget_window_rect(target), steps[flip ? 5 : 6].text, false, "bottom");
        if (paint) w.repaint();
    }
}

void BM_RefreshGroupedStep(benchmark::State& state) {
    Window w(QSize(800, 600));
    tessaro::TourController controller(w.overlay);
    auto steps = tessaro::single_player_tour_steps(w.screen, "CHN");
    std::vector<tessaro::TourStep> one{steps[9]};
    controller.start(one);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    for (auto _ : state) {
        controller.refresh();
        w.repaint();
    }
}

}  // namespace

BENCHMARK(BM_ShowStep)->ArgsProduct({{800, 1600}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshGroupedStep)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
