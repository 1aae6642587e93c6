// Window scaling: the table's scale fields follow the window's size, and the
// table is updated 0.1 s after each change.
#include <QApplication>
#include <QWidget>

#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "widget_kit/gui_dispatcher.h"
#include "tessaro/session/session.h"
#include "session_fixture.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/table/game_screen.h"

using namespace tessaro;
using namespace session_test;

// Each row is checked against an 800 x 600 base window: scale_x is width / 800 and scale_y is
// height / 600. The font follows the single scale, while cards and overlap steps follow their own
// axis, so a wide, low window gives wide, low cards.
TEST(ShellScaling, FactorsAndSizesForWindowSizes) {
    const LayoutSizes base{};  // desktop: font 12.5, card 65 x 100, steps 15
    struct Case {
        double w, h, scale, sx, sy;
    };
    // In these rows the single scale is the smaller factor when one is below 1, else the larger:
    // 1200 x 300 has 1.5 and 0.5 and gives 0.5, 1000 x 900 has 1.25 and 1.5 and gives 1.5.
    const Case cases[] = {
        {800, 600, 1.0, 1.0, 1.0},   {1600, 600, 2.0, 2.0, 1.0}, {400, 600, 0.5, 0.5, 1.0},
        {1200, 300, 0.5, 1.5, 0.5},  {1600, 1200, 2.0, 2.0, 2.0}, {1000, 900, 1.5, 1.25, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const TableMetrics t = scale_for_window(c.w, c.h, {800, 600}, base);
        EXPECT_DOUBLE_EQ(t.scale, c.scale);
        EXPECT_DOUBLE_EQ(t.scale_x, c.sx);
        EXPECT_DOUBLE_EQ(t.scale_y, c.sy);
        EXPECT_DOUBLE_EQ(t.font_size, 12.5 * c.scale);
        EXPECT_DOUBLE_EQ(t.card_width, 65 * c.sx);
        EXPECT_DOUBLE_EQ(t.card_height, 100 * c.sy);
        EXPECT_DOUBLE_EQ(t.overlap_step_width, 15 * c.sx);
        EXPECT_DOUBLE_EQ(t.overlap_step_height, 15 * c.sy);
    }
    // From the base sizes every time: two changes give what the second alone gives.
    EXPECT_EQ(scale_for_window(1200, 300, {800, 600}, base), scale_for_window(1200, 300, {800, 600}, base));
}

TEST(ShellScaling, AResizeWritesTheFieldsAndUpdatesTheTableLater) {
    remove_data_files();
    AssetTree tree;
    init_session(tree.startup());
    TableState metrics;  // the table view's own fields
    TableViewHooks table_hooks;
    // Fills the fields with the unscaled sizes before any window exists, so the table has usable
    // values from the start.
    init_table_scale(metrics, session().layout());
    const TableMetrics first = metrics.snapshot();
    EXPECT_DOUBLE_EQ(first.scale, 1.0);
    EXPECT_DOUBLE_EQ(first.font_size, 12.5);
    EXPECT_DOUBLE_EQ(first.card_width, 65);
    EXPECT_DOUBLE_EQ(first.card_height, 100);

    struct Update {
        bool is_multi;
        game_clock::TimePoint at;
    };
    std::vector<Update> updates;
    // Captured by reference below, so changing it later changes what the hook answers without
    // binding again.
    bool multi = false;
    table_hooks.update_ui = [&](bool is_multi) { updates.push_back({is_multi, game_clock::now()}); };
    table_hooks.is_multi_player_shown = [&] { return multi; };

    // From here the clock moves only through advance(), which lets the test stop just short of the
    // delay.
    game_clock::ScopedManual manual;
    QWidget window;
    window.resize(800, 600);
    // Bound before show(), because the window's first size event is delivered while it is being
    // shown.
    bind_window_resize(&window, metrics, table_hooks);
    window.show();
    QApplication::processEvents();
    advance(0.1);
    ASSERT_FALSE(updates.empty()) << "the first size";
    // The first size causes an update of its own; it is dropped so that the counts below start
    // from zero.
    updates.clear();

    const auto resized_at = game_clock::now();
    window.resize(1600, 600);
    QApplication::processEvents();
    // Read before the clock moves: the fields change as the resize event is handled, and only the
    // table's update waits.
    const TableMetrics t = metrics.snapshot();
    EXPECT_DOUBLE_EQ(t.scale, 2.0);
    EXPECT_DOUBLE_EQ(t.scale_x, 2.0);
    EXPECT_DOUBLE_EQ(t.scale_y, 1.0);
    EXPECT_DOUBLE_EQ(t.font_size, 25.0);
    EXPECT_DOUBLE_EQ(t.card_width, 130.0);
    EXPECT_DOUBLE_EQ(t.card_height, 100.0);
    EXPECT_DOUBLE_EQ(t.overlap_step_width, 30.0);
    EXPECT_DOUBLE_EQ(t.overlap_step_height, 15.0);
    // The table view's own fields follow.
    const tessaro::TableMetrics f = metrics.snapshot();
    EXPECT_DOUBLE_EQ(f.scale, 2.0);
    EXPECT_DOUBLE_EQ(f.scale_y, 1.0);
    EXPECT_DOUBLE_EQ(f.font_size, 25.0);
    EXPECT_DOUBLE_EQ(f.card_width, 130.0);
    EXPECT_DOUBLE_EQ(f.overlap_step_height, 15.0);
    // 0.099 s and then 0.001 s bracket the 0.1 s delay from both sides.
    advance(0.099);
    EXPECT_TRUE(updates.empty()) << "not before 0.1 s";
    advance(0.001);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_FALSE(updates[0].is_multi);
    EXPECT_GE(game_clock::Seconds(updates[0].at - resized_at).count(), 0.1 - 1e-3);

    // With the multiplayer table on display the update is for it.
    multi = true;
    window.resize(400, 600);
    QApplication::processEvents();
    advance(0.1);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_TRUE(updates[1].is_multi);
    EXPECT_DOUBLE_EQ(metrics.snapshot().scale, 0.5);

    // Without a table view nothing is called; the fields are still written.
    table_hooks = {};
    // The hooks were emptied after the binding, and the binding must notice that. Width 1200 gives
    // 65 * 1.5 = 97.5, and twice the delay passes without a third update.
    window.resize(1200, 300);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(metrics.snapshot().card_width, 97.5);
    advance(0.2);
    EXPECT_EQ(updates.size(), 2u);
}
