#pragma once
// The session on the staged assets (once per test program) and the measures
// the table screens' geometry is checked against.
#include <QApplication>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "tessaro/screens/table_screen.h"
#include "tessaro/table/shown_table.h"
#include "tessaro/table/table_context.h"

namespace screens_test {

// Initialises the session and the table view on the staged assets.
void staged();
// The staged table context the screens are built with, and its table on
// display (both made by staged()).
tessaro::TableContext& staged_tables();
tessaro::ShownTable& staged_shown();
// The metrics of the staged tables, without staging the session.
tessaro::TableState& staged_metrics();

// Sets the title level of the stored player records.
void set_title_level(int level);

// Shows `screen`, resizes it and lets the layouts settle.
void show_at(QWidget& screen, QSize size);

// Passes of the event loop until no callback of the dispatcher is due: on a
// busy machine a pass hands the loop back after a frame's time with work
// still due, so a fixed number of passes may stop short.
void settle();

// The widget's rectangle in the root's coordinates.
QRectF rect_in(const QWidget* w, const QWidget* root);

// Where a proportional row of cells puts each one: `total` shared, less the
// padding on both sides and the spacing between cells, among the cells by
// their fractions; a cell without a fraction keeps `fixed` pixels.
struct Cell {
    double x, w;
};
std::vector<Cell> row_cells(double total, double padding, double spacing,
                            const std::vector<std::optional<double>>& fractions, double fixed = 100);

// Deletes the records widgets that no parent owns.
void delete_records(tessaro::TableScreen& screen);

// Advances the manual clock by `seconds` of game time (throws outside manual
// mode).
void advance_game_time(double seconds);

}  // namespace screens_test
