#pragma once
// The table's scale factors and sizes, rewritten at every change of the
// window's size; the table picks them up in update_ui, 0.1 s later.
#include <utility>

#include "tessaro/session/device_layout.h"
#include "tessaro/app_services/table_metrics.h"

class QWidget;

namespace tessaro {

class TableState;
struct TableViewHooks;

// Writes `s` into the table view's own fields, `table`, which it reads its
// sizes from.
void publish_table_scale(TableState& table, const TableMetrics& s);
// Their first values: factors 1.0 and the base sizes (at start-up).
void init_table_scale(TableState& table, const LayoutSizes& sizes);

// The factors for a window of that size (logical pixels) against the initial
// window size, and the sizes from the base sizes.
TableMetrics scale_for_window(double width, double height, std::pair<double, double> initial_window_size,
                            const LayoutSizes& sizes);

// The resize handler: writes the fields (and `table`) for the window's size
// from the session's sizes and schedules the hooks' update_ui 0.1 s later
// (is_multi when the multiplayer table is shown). GUI thread.
void on_window_resize(TableState& table, const TableViewHooks& hooks, double width, double height);
// Calls on_window_resize with the window's size at every resize of
// `window`; `table` and `hooks` must outlive the window.
void bind_window_resize(QWidget* window, TableState& table, const TableViewHooks& hooks);

}  // namespace tessaro
