#pragma once
// What the services below the table ask of the table view and the shell:
// the table on display's message line and refresh, the screen shown, and the
// application window. The application root owns one; the shell fills it
// once the table view and the window exist, and until then every hook is
// empty and the services do without. GUI thread only.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace tessaro {

struct TableViewHooks {
    // GameScreen.update_ui(is_multi): re-applies the scale fields to the table.
    std::function<void(bool is_multi)> update_ui;
    // The screen manager's current screen is "multi_player".
    std::function<bool()> is_multi_player_shown;
    // A table screen is on display.
    std::function<bool()> has_game_app;
    // Sets the text of the shown table's message_label.
    std::function<void(const QString&)> set_message_text;
    // The application window (the toolkit's one window); popups open over it.
    QPointer<QWidget> app_window;
};

// Sets the shown table's message line, when a table screen is on display.
// Returns whether it did.
bool set_table_message(const TableViewHooks& hooks, const QString& text);

}  // namespace tessaro
