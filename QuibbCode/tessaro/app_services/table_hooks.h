#pragma once
// What the shell asks of the table view, filled by the table view when it is
// built; until then every hook is empty and the shell does without. GUI
// thread only.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "widget_kit/popup.h"

namespace tessaro {

struct TableViewHooks {
    // GameScreen.update_ui(is_multi): re-applies the scale fields to the table.
    std::function<void(bool is_multi)> update_ui;
    // The screen manager's current screen is "multi_player".
    std::function<bool()> is_multi_player_shown;
    // GameScreen.game_app is set: a table screen is on display.
    std::function<bool()> has_game_app;
    // Sets the text of the shown table's message_label.
    std::function<void(const QString&)> set_message_text;
};

TableViewHooks& table_view_hooks();

// Sets the shown table's message line, when a table screen is on display.
// Returns whether it did.
bool set_table_message(const QString& text);

// The application window (the toolkit's one window); popups open over it.
void set_app_window(QWidget* window);
QWidget* app_window();

}  // namespace tessaro
