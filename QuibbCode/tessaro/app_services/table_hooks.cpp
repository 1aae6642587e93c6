/*
 * Forwards a message only when both hooks are set and a table shows.
 */
#include "tessaro/app_services/table_hooks.h"

namespace tessaro {

bool set_table_message(const TableViewHooks& h, const QString& text) {
    if (!h.has_game_app || !h.has_game_app() || !h.set_message_text) return false;
    h.set_message_text(text);
    return true;
}

}  // namespace tessaro
