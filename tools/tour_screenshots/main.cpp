// tour_screenshots [out_dir]: the single-player table with the tour overlay
// on steps 1, 6, 7, 10, 12 and 14, in English and Chinese, at 800x600 and
// 1600x1200.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QResizeEvent>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "asset_finder/asset_finder.h"
#include "shot_support/shot_support.h"
#include "game_clock/game_clock.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/tour/single_player_tour.h"
#include "tessaro/tour/tour_controller.h"
#include "tessaro/tour/tour_overlay.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/table/shown_table.h"
#include "widget_kit/gui_dispatcher.h"

namespace {

using tessaro::GameScreen;

// Runs the single-player tour on a real screen and saves a grab at chosen steps. main sets up one
// session, round store and table context for the whole run, then builds a new Window for each
// language and size and walks its tour forward. pump alternates Qt events with the dispatcher's
// due callbacks, twenty rounds, because either can queue more work for the other; advance repeats
// it while the game clock runs fast. Language and table metrics must be set before a screen is
// built.
void pump(QApplication& app) {
    for (int i = 0; i < 20; ++i) {
        app.processEvents();
        widget_kit::run_due_callbacks();
    }
}

// Game time passes fast; the tour's delays run out.
void advance(QApplication& app, double seconds) {
    game_clock::ScopedSpeed fast(50);
    // Taken after the speed change and measured in game time: 0.6 seconds at speed 50 pass in
    // about 12 real milliseconds.
    const auto until = game_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    while (game_clock::now() < until) {
        pump(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Catches callbacks that fell due during the last sleep.
    pump(app);
}

// The table fields the shell's resize handling gives a window of this size.
void size_table(tessaro::TableContext& tables, QSize size) {
    const auto t = tessaro::scale_for_window(size.width(), size.height(), {800, 600}, tessaro::session().layout());
    tables.state().with([&](tessaro::TableMetrics& f) {
        f.scale = t.scale;
        f.scale_x = t.scale_x;
        f.scale_y = t.scale_y;
        f.card_width = t.card_width;
        f.card_height = t.card_height;
        f.overlap_step_width = t.overlap_step_width;
        f.overlap_step_height = t.overlap_step_height;
        f.font_size = t.font_size;
    });
}

class Window : public QWidget {
public:
    tessaro::SinglePlayerScreen* screen = nullptr;
    tessaro::TourOverlay* overlay = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Both pointers stay null until main fills them in, and a resize may arrive before that.
        // Once set, screen and overlay always cover the full window.
        if (screen) screen->setGeometry(rect());
        if (overlay) overlay->setGeometry(rect());
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("tour_screenshots");
    QDir().mkpath(out);
    // The session startup and the must_find function both refer to this object, so it has to
    // outlive their use.
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    tessaro::SessionStartup startup;
    startup.assets = &finder;
    tessaro::init_session(startup);
    tessaro::TableEnvironment env;
    env.must_find = [&finder](std::string_view rel) { return finder.must_find(rel); };
    env.card_back = tessaro::session().paths().CARD_BACK;
    env.empty_image = tessaro::session().paths().EMPTY_IMAGE;
    // Fetched on each call rather than stored, so a later language switch is picked up.
    env.texts = [] { return tessaro::session().texts(); };
    tessaro::RoundStore live;
    env.round = tessaro::live_table_round(live);
    tessaro::TableViewHooks table_hooks;
    tessaro::TableContext tables;
    tessaro::ShownTable shown{tables, table_hooks};
    tables.init(env);

    // Must stay in ascending order, since the loop below can only step forward.
    const int shots[] = {1, 6, 7, 10, 12, 14};
    for (const char* lang : {"ENG", "CHN"}) {
        tessaro::session().write([lang](tessaro::SharedState& st) { st.language = lang; });
        tessaro::session().set_gui_language(lang, true);
        for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
            size_table(tables, size);
            Window window;
            window.screen = new tessaro::SinglePlayerScreen(tables, {}, size, QStringLiteral("Welcome"), &window);
            shown.set(window.screen->root);
            window.overlay = new tessaro::TourOverlay(tables.state(), &window, lang);
            window.resize(size);
            window.show();
            pump(app);
            tessaro::start_single_player_tour({window.overlay, window.screen, lang});
            // Lets the opening delay of the tour run out before the first picture.
            advance(app, 0.6);
            int step = 1;
            for (const int shot : shots) {
                // The tour starts at step 1, so shot 1 needs no move and shot 6 takes five calls
                // to next.
                while (step < shot) {
                    window.overlay->tour()->next();
                    advance(app, 0.05);
                    ++step;
                }
                // The step is padded to two digits, as in tour_eng_step01_800x600.png, so names
                // sort in step order.
                const QString file = out + QString("/tour_%1_step%2_%3x%4.png")
                                               .arg(QString::fromLatin1(lang).toLower())
                                               .arg(shot, 2, 10, QChar('0'))
                                               .arg(size.width())
                                               .arg(size.height());
                shot_support::settle();
                // A tour that has closed early counts as a failure too, instead of giving a
                // picture without the overlay.
                if (!window.overlay->is_showing() || !window.grab().save(file)) {
                    std::fprintf(stderr, "cannot shoot %s\n", qPrintable(file));
                    return 1;
                }
                std::printf("%s\n", qPrintable(file));
            }
            // Widgets with a parent are deleted by it; those without one would outlive the window,
            // so they are deleted here while the screen can still list them.
            for (QWidget* w : window.screen->registered_widgets())
                if (w && !w->parent()) delete w;
            // Done before window is destroyed at the end of this pass, so shown does not keep a
            // pointer to a deleted root.
            shown.set(nullptr);
        }
    }
    return 0;
}
