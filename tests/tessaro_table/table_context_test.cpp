#include <gtest/gtest.h>

#include <QWidget>

#include "table_fixture.h"
#include "tessaro/round/live_round.h"
#include "tessaro/scene/card_layer.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/table/table_context.h"

using namespace table_test;
using tessaro::GameScreen;

namespace {

// Each table draws with the context it was made with: the metrics of one
// leave the other's cards as they are.
TEST(TableContext, EachTableDrawsWithItsOwnContext) {
    TestTable a, b;
    a.context.state().with([](tessaro::TableMetrics& f) {
        f.card_width = 140;
        f.card_height = 200;
    });
    for (TestTable* t : {&a, &b}) {
        t->seat->set_hand(cards("AS KS"));
        t->live.with([&](tessaro::LiveRound& f) { f.human_input = t->seat; });
        t->root->update_hand_display();
    }
    const auto width_of_first = [](TestTable& t) {
        const auto items = t.root->hand_layer()->items();
        return items.isEmpty() ? 0.0 : window_geometry(items[0], t.root.get()).width();
    };
    EXPECT_NEAR(width_of_first(a), 140, 1.0);
    EXPECT_NEAR(width_of_first(b), 70, 1.0);
    EXPECT_EQ(&a.root->context(), &a.context);
    EXPECT_EQ(b.root->state().snapshot().card_width, 70);
}

// init takes the environment's first metrics over whatever was written
// before, and keeps an asset finder when the environment brings none.
TEST(TableContext, InitStartsTheMetricsAnewAndKeepsAFinder) {
    tessaro::TableState metrics;
    metrics.with([](tessaro::TableMetrics& f) { f.font_size = 40; });
    tessaro::TableContext context(metrics);
    EXPECT_EQ(&context.state(), &metrics);
    EXPECT_TRUE(context.environment().must_find);

    tessaro::TableEnvironment env;
    env.metrics.font_size = 21;
    env.deal_wait_time = 0.7;
    context.init(env);
    EXPECT_EQ(metrics.snapshot().font_size, 21);
    EXPECT_EQ(context.environment().deal_wait_time, 0.7);
    EXPECT_TRUE(context.environment().must_find);
}

// A popup over the table opens over the application window when there is
// one, else over the window of the table on display, else nowhere.
TEST(ShownTable, APopupOpensOverTheAppWindowElseTheShownTablesWindow) {
    tessaro::TableContext context;
    tessaro::TableViewHooks hooks;
    tessaro::ShownTable shown(context, hooks);
    EXPECT_EQ(shown.get(), nullptr);
    EXPECT_EQ(shown.popup_window(), nullptr);

    QWidget window;
    auto* table = new GameScreen(context, &window);
    shown.set(table);
    EXPECT_EQ(shown.get(), table);
    EXPECT_EQ(shown.popup_window(), &window);

    QWidget app_window;
    hooks.app_window = &app_window;
    EXPECT_EQ(shown.app_window(), &app_window);
    EXPECT_EQ(shown.popup_window(), &app_window);

    hooks.app_window = nullptr;
    delete table;  // the table went: nothing is on display
    EXPECT_EQ(shown.get(), nullptr);
    EXPECT_EQ(shown.popup_window(), nullptr);
}

}  // namespace
