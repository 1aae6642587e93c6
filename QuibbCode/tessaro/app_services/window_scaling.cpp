/*
 * Keeps the table's sizes in step with its window. bind_window_resize installs an event filter on
 * the window; a resize event then reaches on_window_resize, which computes new metrics, publishes
 * them into TableState and schedules the table's update. Publishing comes before scheduling, so
 * the delayed update finds the new sizes.
 */
#include "tessaro/app_services/window_scaling.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>

#include "widget_kit/gui_dispatcher.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/table_state.h"

namespace tessaro {

void publish_table_scale(TableState& table, const TableMetrics& s) {
    table.with([&](TableMetrics& f) { f = s; });
}

namespace {

class ResizeWatcher final : public QObject {
public:
    ResizeWatcher(QWidget* window, TableState& table, const TableViewHooks& hooks)
        : QObject(window), window_(window), table_(table), hooks_(hooks) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize)
            widget_kit::run_guarded([this] { on_window_resize(table_, hooks_, window_->width(), window_->height()); });
        // Returning false lets the window handle the resize itself as well.
        return false;
    }

private:
    QWidget* window_;
    TableState& table_;
    const TableViewHooks& hooks_;
};

}  // namespace

void init_table_scale(TableState& table, const LayoutSizes& sizes) {
    TableMetrics s;
    s.font_size = sizes.FONT_SIZE;
    s.card_width = sizes.CARD_WIDTH;
    s.card_height = sizes.CARD_HEIGHT;
    s.overlap_step_width = sizes.overlap_step_width;
    s.overlap_step_height = sizes.overlap_step_height;
    publish_table_scale(table, s);
}

TableMetrics scale_for_window(double width, double height, std::pair<double, double> initial, const LayoutSizes& l) {
    TableMetrics s;
    // Both parts of initial are divisors and must not be zero.
    s.scale_x = width / initial.first;
    s.scale_y = height / initial.second;
    s.scale = std::min(s.scale_x, s.scale_y);
    // If both axes are at least at their initial size the larger factor wins, otherwise the
    // smaller: 2.0 and 1.5 give 2.0, while 2.0 and 0.5 give 0.5. Only the font uses this factor;
    // cards and overlap steps stretch per axis.
    if (s.scale >= 1.0) s.scale = std::max(s.scale_x, s.scale_y);
    s.font_size = l.FONT_SIZE * s.scale;
    s.card_width = l.CARD_WIDTH * s.scale_x;
    s.card_height = l.CARD_HEIGHT * s.scale_y;
    s.overlap_step_width = l.overlap_step_width * s.scale_x;
    s.overlap_step_height = l.overlap_step_height * s.scale_y;
    return s;
}

void on_window_resize(TableState& table, const TableViewHooks& hooks, double width, double height) {
    const Session& s = session();
    const TableMetrics next = scale_for_window(width, height, s.window_sizes().INITIAL_WINDOW_SIZE, s.layout());
    publish_table_scale(table, next);
    // Read now, not when the delay ends; an unset hook counts as false.
    const bool is_multi = hooks.is_multi_player_shown && hooks.is_multi_player_shown();
    widget_kit::schedule_once(0.1, [&hooks, is_multi] {
        if (const auto& update = hooks.update_ui) update(is_multi);
    });
}

void bind_window_resize(QWidget* window, TableState& table, const TableViewHooks& hooks) {
    if (!window) return;
    // The window is the watcher's parent and deletes it.
    window->installEventFilter(new ResizeWatcher(window, table, hooks));
}

}  // namespace tessaro
