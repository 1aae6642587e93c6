#pragma once
// Fonts and colours shared by the panel and its rows.
#include <QFont>
#include <QLabel>
#include <QString>

#include "widget_kit/kit_types.h"

class QWidget;

namespace friends_view {

// A plain-text label for a row's cell: the text wraps inside the cell when
// the wrapped lines fit its height, else it stays on one line shortened at
// the right. It never grows the cell.
class CellLabel : public QLabel {
public:
    explicit CellLabel(QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

    // The text colour (drawn with it; the palette is left alone).
    const widget_kit::Rgba& color() const { return color_; }
    void set_color(const widget_kit::Rgba& rgba);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    widget_kit::Rgba color_{1, 1, 1, 1};
};

// The font of a font file name ("NotoSansSC-Regular.ttf"): found as given or
// on the resource path (also below "fonts/"), loaded once; the application's
// font when the file is not found.
QFont font_of(const QString& font_name);

// `font` at `px` logical pixels (fractions kept).
QFont sized(const QFont& font, double px);

// The colours of a friend's marks, the online dot and the at-table mark,
// each on and off.
struct MarkColourValues {
    widget_kit::Rgba dot_online_color{0, 1, 0, 1};
    widget_kit::Rgba dot_offline_color{0.6, 0.6, 0.6, 1};
    widget_kit::Rgba table_online_color{0, 1, 0, 1};
    widget_kit::Rgba table_offline_color{0.6, 0.6, 0.6, 1};
};

// The marks' colours as held by the rows and by the panel that styles them.
class MarkColours {
public:
    explicit MarkColours(const MarkColourValues& marks = {}) : marks_(marks) {}

    const MarkColourValues& marks() const { return marks_; }
    const widget_kit::Rgba& dot_online_color() const { return marks_.dot_online_color; }
    void set_dot_online_color(const widget_kit::Rgba& c) { marks_.dot_online_color = c; }
    const widget_kit::Rgba& dot_offline_color() const { return marks_.dot_offline_color; }
    void set_dot_offline_color(const widget_kit::Rgba& c) { marks_.dot_offline_color = c; }
    const widget_kit::Rgba& table_online_color() const { return marks_.table_online_color; }
    void set_table_online_color(const widget_kit::Rgba& c) { marks_.table_online_color = c; }
    const widget_kit::Rgba& table_offline_color() const { return marks_.table_offline_color; }
    void set_table_offline_color(const widget_kit::Rgba& c) { marks_.table_offline_color = c; }

protected:
    MarkColourValues marks_;
};

// The colour a label or input draws its text in.
void set_text_rgba(QWidget* widget, const widget_kit::Rgba& rgba);


}  // namespace friends_view
