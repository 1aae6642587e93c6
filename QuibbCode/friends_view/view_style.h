#pragma once
// Fonts and colours shared by the panel and its rows.
#include <QFont>
#include <QString>

#include "widget_kit/kit_types.h"

class QWidget;

namespace friends_view {

// The font of a font file name ("NotoSansSC-Regular.ttf"): found as given or
// on the resource path (also below "fonts/"), loaded once; the application's
// font when the file is not found.
QFont font_of(const QString& font_name);

// `font` at `px` logical pixels (fractions kept).
QFont sized(const QFont& font, double px);

// The colour a label or input draws its text in.
void set_text_rgba(QWidget* widget, const widget_kit::Rgba& rgba);

// set_text_rgba, skipped when `applied` already holds `rgba`; then `applied` holds it.
void set_text_rgba(QWidget* widget, const widget_kit::Rgba& rgba, widget_kit::Rgba& applied);

}  // namespace friends_view
