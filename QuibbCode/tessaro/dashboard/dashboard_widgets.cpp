/*
 * Shared helpers behind the dashboard's popups: text conversion, labels, click binding, popup
 * lifetime and the table's message line. Popups and buttons are watched through QPointer, because
 * they can be deleted while a handler or a caller still refers to them. Whatever needs the table
 * goes through deps.table, and without one a message is dropped and a popup is deleted unopened.
 */
#include "tessaro/dashboard/dashboard_widgets.h"

#include <QObject>

#include "debounce_util/debounce_util.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"
#include "widget_kit/line_label.h"

namespace tessaro::dashboard {

using namespace widget_kit;

QString pick(bool chinese, const char* zh, const char* en) { return QString::fromUtf8(chinese ? zh : en); }

QString text_of(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

RoundedLabel* themed_label(const QString& text, const PopupLook& look, double font_size, Qt::Alignment halign,
                           bool follows_size) {
    return new RoundedLabel({.text = text,
                             .color = look.bn_text_color,
                             .font_size = font_size,
                             .size_hint_x = 1.0,
                             .size_hint_y = 1.0,
                             .text_box_follows_size = follows_size,
                             .halign = halign});
}

void bind_debounced(QAbstractButton* button, double seconds, std::function<void(QAbstractButton*)> handler) {
    QPointer<QAbstractButton> self(button);
    debounce_util::bind_debounced_once(
        button, &QAbstractButton::clicked, [self, handler = std::move(handler)] { handler(self.data()); }, seconds);
}

void bind_direct(QAbstractButton* button, std::function<void()> handler) {
    // The button is also the context object, so the connection, and whatever the handler captured,
    // goes away with it.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [handler = std::move(handler)] { widget_kit::run_guarded(handler); });
}

void delete_when_dismissed(Popup* popup) {
    // Deletion waits for the event loop because the popup is still emitting its own signal at this
    // point.
    QObject::connect(popup, &Popup::dismissed, popup, &QObject::deleteLater);
}

void dismiss(const QPointer<Popup>& popup) {
    if (popup) popup->dismiss();
}

bool open_over_table(Popup* popup, const DashboardDeps& deps) {
    QWidget* window = deps.table ? deps.table->window() : nullptr;
    if (!window) {
        // After false the caller's raw pointer is dangling, while a QPointer to the popup reads
        // null.
        delete popup;
        return false;
    }
    popup->open(window);
    return true;
}

void show_message(const DashboardDeps& deps, const QString& text) {
    QLabel* line = deps.table ? deps.table->message_label() : nullptr;
    if (!line) return;
    // Outside text (nicknames, the service's texts) is never read as markup.
    if (line->textFormat() == Qt::PlainText) {
        widget_kit::write_line(line, text);
        return;
    }
    // Escaping has to come before the line breaks are inserted; the other way round the break tags
    // would be escaped too and appear as text.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    widget_kit::write_line(line, QStringLiteral("<span>") + escaped + QStringLiteral("</span>"));
}

}  // namespace tessaro::dashboard
