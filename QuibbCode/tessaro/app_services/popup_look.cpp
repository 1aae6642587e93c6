#include "tessaro/app_services/popup_look.h"

#include "tessaro/session/session.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/units.h"

namespace tessaro {

using namespace widget_kit;

PopupLook themed_look(const Session& s, const TableMetrics& table, const QString& bold_family) {
    const ThemeColours colours = s.colours();
    PopupLook look;
    look.scale = table.scale;
    look.font_size = table.font_size;
    look.spacing = s.layout().SPACING_SIZE;
    look.button_color = colours.button_color;
    look.bn_text_color = colours.bn_text_color;
    look.window_text_color = colours.window_text_color;
    look.background_color = colours.background_color;
    look.bold_family = bold_family;
    return look;
}

double spacing_of(const PopupLook& look) { return dp(look.spacing * look.scale); }

QFont title_font(const PopupLook& look) {
    QFont font = font_with_px(look.font_size, true);
    if (!look.bold_family.isEmpty()) font.setFamily(look.bold_family);
    return font;
}

RoundedButtonImg* themed_button(const QString& text, const PopupLook& look, std::optional<double> width, QString icon) {
    auto* button = new RoundedButtonImg({.text = text,
                                         .image_source = std::move(icon),
                                         .color = look.bn_text_color,
                                         .font_size = look.font_size,
                                         .size_hint_x = width,
                                         .size_hint_y = width ? std::optional<double>(1.0) : std::nullopt});
    button->set_bg_color(look.button_color);
    button->set_text_color(look.bn_text_color);
    return button;
}

PopupOptions popup_options(const QString& title, const PopupLook& look, double size_x, double size_y,
                           bool title_color) {
    PopupOptions o;
    o.title = title;
    if (title_color) o.title_color = look.window_text_color;
    o.title_size = look.font_size;
    o.title_font = title_font(look);
    o.title_align = Qt::AlignHCenter;
    o.background_color = look.background_color;
    o.size_hint_x = size_x;
    o.size_hint_y = size_y;
    return o;
}

}  // namespace tessaro
