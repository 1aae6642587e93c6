#pragma once
// Helpers of the tour tests: the manual clock (every test of the program
// runs on it), clicks routed through the window like a user's, and the
// table's font size.
#include <QPoint>
#include <QWidget>

#include <vector>

namespace tour_test {

// Moves the clock forward by exactly `seconds` of game time, running each
// due callback at its own time and handling events at every stop.
void advance(double seconds);
// Handles pending events and the callbacks due now (one clock tick).
void settle();
// A press and release at `pos` of the top-level `window`, delivered to
// whatever widget lies there.
void click_at(QWidget* window, QPoint pos);
// The centre of `widget` in its window's coordinates.
QPoint centre_in_window(const QWidget* widget);
// Waits (a bounded while, handling events) until no image of `widgets` or
// below them is still loading, so that no decoder runs when the program ends.
void drain_image_loads(const std::vector<QWidget*>& widgets);
// GameScreen's font size, which the overlay reads.
void set_table_font_size(double px);

}  // namespace tour_test
