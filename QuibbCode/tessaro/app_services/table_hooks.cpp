#include "tessaro/app_services/table_hooks.h"

namespace tessaro {

TableViewHooks& table_view_hooks() {
    static TableViewHooks hooks;
    return hooks;
}

bool set_table_message(const QString& text) {
    const TableViewHooks& h = table_view_hooks();
    if (!h.has_game_app || !h.has_game_app() || !h.set_message_text) return false;
    h.set_message_text(text);
    return true;
}

namespace {
QPointer<QWidget>& window_slot() {
    static QPointer<QWidget> window;
    return window;
}
}  // namespace

void set_app_window(QWidget* window) { window_slot() = window; }
QWidget* app_window() { return window_slot().data(); }


}  // namespace tessaro
