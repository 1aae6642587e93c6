/*
 * Keeps one panel centred over the table at a fixed share of its size. show_over_table creates the
 * host and hands it the panel through hold; from then on a table resize reaches the host through
 * its event filter, and the host's own resize passes the new rectangle to the panel. Once the
 * panel leaves, the host hides and deletes itself, so callers must not free it.
 */
#include "tessaro/dashboard/panel_overlay.h"

#include <QChildEvent>
#include <QEvent>
#include <QTimer>

#include <cmath>

namespace tessaro::dashboard {

PanelOverlay::PanelOverlay(QWidget* table, double size_x, double size_y, std::function<QLabel*()> message_line,
                           CreateTable create_table, JoinTable join_table)
    : QWidget(table),
      table_(table),
      size_x_(size_x),
      size_y_(size_y),
      message_line_(std::move(message_line)),
      create_table_(std::move(create_table)),
      join_table_(std::move(join_table)) {
    setObjectName(QStringLiteral("panel_overlay"));
    if (table) table->installEventFilter(this);
    follow_table();
}

void PanelOverlay::hold(QWidget* panel) {
    panel_ = panel;
    panel->setParent(this);
    held_ = true;
    panel->setGeometry(rect());
    // Reparenting hides a widget, so the panel has to be shown again explicitly.
    panel->show();
    show();
    raise();
}

void PanelOverlay::follow_table() {
    if (!table_) return;
    const QSize t = table_->size();
    // Rounded to whole pixels: a 1001 by 600 table at 0.5 and 0.85 gives 501 by 510, placed at
    // (250, 45).
    const int w = static_cast<int>(std::lround(t.width() * size_x_));
    const int h = static_cast<int>(std::lround(t.height() * size_y_));
    setGeometry((t.width() - w) / 2, (t.height() - h) / 2, w, h);
}

bool PanelOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::Resize) follow_table();
    return QWidget::eventFilter(watched, event);
}

void PanelOverlay::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // The panel removed itself (or was deleted): the host has nothing left to hold.
    if (event->type() == QEvent::ChildRemoved && held_ && (panel_.isNull() || event->child() == panel_.data())) {
        // Cleared first so that a later child removal cannot start the teardown again; the
        // deletion is deferred because this event is still being delivered to the host.
        held_ = false;
        panel_ = nullptr;
        hide();
        deleteLater();
    }
}

void PanelOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (panel_) panel_->setGeometry(rect());
}

PanelOverlay* show_over_table(QWidget* table, QWidget* panel, double size_x, double size_y,
                              std::function<QLabel*()> message_line, widget_kit::PanelHost::CreateTable create_table,
                              widget_kit::PanelHost::JoinTable join_table) {
    if (!table) {
        delete panel;
        return nullptr;
    }
    auto* host = new PanelOverlay(table, size_x, size_y, std::move(message_line), std::move(create_table),
                                  std::move(join_table));
    host->hold(panel);
    return host;
}

}  // namespace tessaro::dashboard
