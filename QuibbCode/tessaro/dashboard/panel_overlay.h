#pragma once
// Places an overlay panel (leaderboard, friends) over the table widget: a
// host widget on the table, covering the panel's share of it (centred) and
// following the table's size, that hands the panel the table's message line
// and, for the friends panel, the table's create and join callbacks.
// The host goes when the panel leaves it. GUI thread.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "widget_kit/panel_host.h"

namespace tessaro::dashboard {

class PanelOverlay : public QWidget, public widget_kit::PanelHost {
    Q_OBJECT
public:
    // `message_line` gives the line the panel reports on (may answer null);
    // empty callbacks leave the panel its failure branch.
    PanelOverlay(QWidget* table, double size_x, double size_y, std::function<QLabel*()> message_line,
                 CreateTable create_table = {}, JoinTable join_table = {});

    QLabel* message_label() const override { return message_line_ ? message_line_() : nullptr; }
    CreateTable create_table_callback() const override { return create_table_; }
    JoinTable join_table_callback() const override { return join_table_; }
    QWidget* panel() const { return panel_; }
    // Puts `panel` in the host, filling it, and shows the host on top.
    void hold(QWidget* panel);
    double size_x() const { return size_x_; }
    double size_y() const { return size_y_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow_table();

    QPointer<QWidget> table_;
    double size_x_;
    double size_y_;
    std::function<QLabel*()> message_line_;
    CreateTable create_table_;
    JoinTable join_table_;
    QPointer<QWidget> panel_;
    bool held_ = false;
};

// Adds `panel` over `table` at (size_x, size_y) of it, centred; null
// without a table (the panel is then deleted).
PanelOverlay* show_over_table(QWidget* table, QWidget* panel, double size_x, double size_y,
                              std::function<QLabel*()> message_line,
                              widget_kit::PanelHost::CreateTable create_table = {},
                              widget_kit::PanelHost::JoinTable join_table = {});

}  // namespace tessaro::dashboard
