/*
 * Keeps a weak pointer to the displayed table, which turns null when the table is destroyed, and
 * picks the window for popups.
 */
#include "tessaro/table/shown_table.h"

#include "tessaro/table/game_screen.h"

namespace tessaro {

GameScreen* ShownTable::get() const { return table_.data(); }

void ShownTable::set(GameScreen* table) { table_ = table; }

QWidget* ShownTable::popup_window() const {
    if (QWidget* window = app_window()) return window;
    GameScreen* table = get();
    return table ? table->window() : nullptr;
}

}  // namespace tessaro
