#pragma once
// The one warning dialog: a title, a message and one OK button. It closes
// when OK is released or by itself after `dismiss_timer` seconds; with
// `disable_button` the OK button starts disabled, so only the timer (or
// another part enabling the button) closes it. GUI thread only; workers reach
// it through the GUI clock.
#include <QPointer>
#include <QString>

#include "widget_kit/rounded_button_img.h"

namespace tessaro {

struct TableViewHooks;

// Opens over `table`'s application window (none: the active window); its
// close tells `table`'s table on display. `table` may be null and must
// otherwise outlive the popup.
void open_warning_popup(const TableViewHooks* table, const QString& title = {}, const QString& message = {},
                        bool disable_button = false, double dismiss_timer = 20.0);

// The close handler of every warning popup: enables the latest OK button and
// tells the table on display (of `table`, when not null) that the player can
// go on.
void on_warning_close(const TableViewHooks* table);

// The OK button of the most recently opened warning popup; null before the
// first. It stays alive after its popup closed, until the next one opens.
QPointer<widget_kit::RoundedButtonImg>& warning_popup_OK();

}  // namespace tessaro
