#pragma once
// The table on display: the screen switch puts a table on it, and what acts
// on whichever table the player sees (the popups, the sign-in and dashboard
// adapters, the message line, the theme and language switch) reads it. With
// the application window of the table hooks and the tables' context, it
// tells where a popup over the table opens and at what size. One for the
// application, owned by its root; tests make their own. GUI thread.
#include <QPointer>
#include <QWidget>

#include "tessaro/app_services/table_hooks.h"
#include "tessaro/table/table_context.h"

namespace tessaro {

class GameScreen;

class ShownTable {
public:
    // Both must outlive this object; `hooks` gives the application window.
    ShownTable(const TableContext& tables, const TableViewHooks& hooks) : tables_(tables), hooks_(hooks) {}
    ShownTable(const ShownTable&) = delete;
    ShownTable& operator=(const ShownTable&) = delete;

    // Null during the splash screen and after the table went.
    GameScreen* get() const;
    void set(GameScreen* table);

    // What every table draws with (the environment and the metrics).
    const TableContext& tables() const { return tables_; }
    // What the services below the table reach it through.
    const TableViewHooks& hooks() const { return hooks_; }
    // The application window; null before it is built.
    QWidget* app_window() const { return hooks_.app_window.data(); }
    // The window a popup opens over: the application window, else the shown
    // table's window; null: none.
    QWidget* popup_window() const;

private:
    const TableContext& tables_;
    const TableViewHooks& hooks_;
    QPointer<GameScreen> table_;
};

}  // namespace tessaro
