#pragma once
// The look every popup over the table shares (sign-in, dashboard, online
// play): the table's scale and font size, the session's spacing unit and
// theme colours, the interface fonts; and the pieces built from it. Read
// when a popup is built (GUI thread).
#include <QFont>
#include <QString>

#include <optional>

#include "tessaro/app_services/table_metrics.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/popup.h"

namespace widget_kit {
class RoundedButtonImg;
}

namespace tessaro {

class Session;

struct PopupLook {
    double scale = 1.0;     // the table's scale factor
    double font_size = 20;  // the table's font size (px)
    double spacing = 10;    // the spacing unit (dp, before the scale)
    widget_kit::Rgba button_color{0.3, 0.6, 0.9, 1};
    widget_kit::Rgba bn_text_color{1, 1, 1, 1};
    widget_kit::Rgba window_text_color{1, 1, 1, 1};
    widget_kit::Rgba background_color{0.18, 0.18, 0.18, 1};
    QString bold_family{};   // the bold interface font's family; empty: the default font
    QString font_regular{};  // the regular font file, for the overlay panels; empty: none
};

// The session's theme and spacing at the table's scale, with the bold
// interface font `bold_family`.
PopupLook themed_look(const Session& s, const TableMetrics& table, const QString& bold_family);

// The spacing unit in pixels.
double spacing_of(const PopupLook& look);
QFont title_font(const PopupLook& look);

// A button in the theme's colours at the look's font size, with the picture
// `icon` before its text; `width`: its share of a row (none: the row decides).
widget_kit::RoundedButtonImg* themed_button(const QString& text, const PopupLook& look,
                                            std::optional<double> width = std::nullopt, QString icon = {});

// A popup's options in the look: its title centred in the title font, the
// theme's background, `size_x` by `size_y` of the window.
widget_kit::PopupOptions popup_options(const QString& title, const PopupLook& look, double size_x, double size_y,
                                       bool title_color = true);

}  // namespace tessaro
