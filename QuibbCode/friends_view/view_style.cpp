/*
 * Draws the cell labels and prepares the fonts and text colours that the panel and its rows share.
 * A label paints its own text in its own colour, so changing that colour needs a repaint and no
 * palette. Fonts start from a file name, which font_of turns into a family once and keeps in a
 * process-wide table; sized then gives such a font its pixel size.
 */
#include "friends_view/view_style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include "widget_kit/resource_lookup.h"
#include "widget_kit/units.h"

namespace friends_view {

CellLabel::CellLabel(QWidget* parent, Qt::Alignment alignment) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(alignment);
}

void CellLabel::set_color(const widget_kit::Rgba& rgba) {
    if (color_ == rgba) return;
    color_ = rgba;
    update();
}

// Measures with the same flags it draws with. In a cell 30 high, two lines of 14 fit and are
// wrapped; three need 42, so the text becomes one elided line.
void CellLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(widget_kit::to_qcolor(color_));
    const QRect box = contentsRect();
    const int wrapped = int(Qt::TextWordWrap) | int(alignment());
    const QFontMetrics metrics(font());
    if (metrics.boundingRect(box, wrapped, text()).height() <= box.height()) {
        painter.drawText(box, wrapped, text());
    } else {
        painter.drawText(box, int(alignment()), metrics.elidedText(text(), Qt::ElideRight, box.width()));
    }
}

QFont font_of(const QString& font_name) {
    static QHash<QString, QString> families;  // GUI thread only
    auto it = families.find(font_name);
    if (it == families.end()) {
        QString family;
        QString path = widget_kit::resolve_resource(font_name);
        if (path.isEmpty() && !font_name.isEmpty()) path = widget_kit::resolve_resource(QStringLiteral("fonts/") + font_name);
        if (!path.isEmpty()) {
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList found = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            if (!found.isEmpty()) family = found.front();
        }
        // A failed lookup is stored too, as an empty family, so later calls return the
        // application's font without searching again.
        it = families.insert(font_name, family);
    }
    QFont font = QApplication::font();
    if (!it.value().isEmpty()) font.setFamily(it.value());
    return font;
}

QFont sized(const QFont& font, double px) { return widget_kit::font_with_px(px, font.bold(), font); }

void set_text_rgba(QWidget* widget, const widget_kit::Rgba& rgba) {
    QPalette palette = widget->palette();
    const QColor color = widget_kit::to_qcolor(rgba);
    // Labels draw with WindowText and inputs with Text, so both roles are set.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}


}  // namespace friends_view
