/*
 * Sets up one asset finder, session and table context for the whole test process, and gives the
 * tests helpers to run the event loop, measure widgets and work out expected row cells. The first
 * call that needs the setup builds it, and later calls share it, so changed state carries over to
 * the next test.
 */
#include "screen_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "asset_finder/asset_finder.h"
#include "game_clock/game_clock.h"
#include "tessaro/session/session.h"
#include "widget_kit/gui_dispatcher.h"

namespace screens_test {

tessaro::TableState& staged_metrics() {
    static tessaro::TableState metrics;
    return metrics;
}

namespace {
struct StagedSession {
    StagedSession() {
        finder = std::make_unique<asset_finder::Finder>(asset_finder::Platform::current(),
                                                        std::filesystem::path(TESSARO_PACKAGE_DIR));
        tessaro::SessionStartup s;
        s.assets = finder.get();
        s.platform = "linux";
        // Reports every variable as unset, so the machine's environment does not reach the session
        // through this hook.
        s.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        tessaro::init_session(s);
        tessaro::TableEnvironment env;
        // Captures this, so the object must stay where it is while the environment is in use.
        env.must_find = [this](std::string_view rel) { return finder->must_find(rel); };
        tables.init(env);
    }
    std::unique_ptr<asset_finder::Finder> finder;
    tessaro::TableViewHooks hooks;
    tessaro::TableContext tables{staged_metrics()};
    // Declared after tables and hooks because members are built in that order and this one is
    // given both.
    tessaro::ShownTable shown{tables, hooks};
};

StagedSession& staged_session() {
    static StagedSession s;
    return s;
}
}  // namespace

void staged() { (void)staged_session(); }
tessaro::TableContext& staged_tables() { return staged_session().tables; }
tessaro::ShownTable& staged_shown() { return staged_session().shown; }

void set_title_level(int level) {
    tessaro::session().write([level](tessaro::SharedState& st) { st.player_records["current_title_level"] = level; });
}

void show_at(QWidget& screen, QSize size) {
    screen.show();
    screen.resize(size);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void settle() {
    // A callback may post events and an event may queue callbacks, so both run in turn until a
    // pass finds no callback due.
    for (int pass = 0; pass < 1000; ++pass) {
        QApplication::processEvents();
        if (widget_kit::run_due_callbacks() == 0) return;
    }
    ADD_FAILURE() << "callbacks still due after 1000 passes of the event loop";
}

QRectF rect_in(const QWidget* w, const QWidget* root) {
    return QRectF(QPointF(w->mapTo(root, QPoint(0, 0))), QSizeF(w->size()));
}

std::vector<Cell> row_cells(double total, double padding, double spacing,
                            const std::vector<std::optional<double>>& fractions, double fixed) {
    double fixed_sum = 0, shares = 0;
    for (const auto& f : fractions) {
        if (f) shares += *f;
        else fixed_sum += fixed;
    }
    // Fractions are shares of what remains and need not add up to 1: shares 1 and 3 of 400 give
    // 100 and 300.
    const double free_space = total - 2 * padding - spacing * double(fractions.size() - 1) - fixed_sum;
    std::vector<Cell> out;
    double x = padding;
    for (const auto& f : fractions) {
        const double w = f ? free_space * *f / shares : fixed;
        out.push_back({x, w});
        x += w + spacing;
    }
    return out;
}

void delete_records(tessaro::TableScreen& screen) {
    // Widgets with a parent are left for that parent to delete.
    for (QWidget* w : screen.registered_widgets())
        if (w && !w->parent()) delete w;
}

void advance_game_time(double seconds) {
    game_clock::advance(game_clock::Seconds(std::max(0.0, seconds)));
}

}  // namespace screens_test
