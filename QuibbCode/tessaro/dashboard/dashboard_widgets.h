#pragma once
// The pieces the dashboard's popups are built from (GUI thread).
#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "tessaro/dashboard/dashboard_deps.h"
#include "widget_kit/popup.h"

namespace widget_kit {
class RoundedButtonImg;
class RoundedLabel;
}  // namespace widget_kit

namespace tessaro::dashboard {

QString pick(bool chinese, const char* zh, const char* en);
QString text_of(const std::string& utf8);

// A label in the button colour (background_color: none keeps the kit's default).
widget_kit::RoundedLabel* themed_label(const QString& text, const PopupLook& look, double font_size,
                                       Qt::Alignment halign = Qt::AlignHCenter, bool follows_size = true);

// Runs `handler` on the button's click, dropping clicks within `seconds` of
// the last one that ran.
void bind_debounced(QAbstractButton* button, double seconds, std::function<void(QAbstractButton*)> handler);
// Runs `handler` on every click.
void bind_direct(QAbstractButton* button, std::function<void()> handler);

// A popup that is deleted once it has been dismissed.
void delete_when_dismissed(widget_kit::Popup* popup);
void dismiss(const QPointer<widget_kit::Popup>& popup);
// Opens the popup over the table's window; without a window the popup is
// deleted and false returned.
bool open_over_table(widget_kit::Popup* popup, const DashboardDeps& deps);

// Writes on the table's message line, as plain text.
void show_message(const DashboardDeps& deps, const QString& text);

}  // namespace tessaro::dashboard
