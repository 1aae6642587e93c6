/*
 * Turns the session's theme and the table's metrics into one PopupLook value, and builds fonts,
 * buttons, messages and popup options from it. PopupFrame keeps a copy of the look and its pixel
 * spacing, so a theme change after construction does not reach a frame already made. A popup
 * creates the frame, fills its content through the helpers, then takes the matching options for
 * the window around it.
 */
#include "tessaro/app_services/popup_look.h"

#include <QWidget>

#include <utility>

#include "tessaro/session/session.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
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

// The scale is applied before the conversion to pixels: a spacing of 10 at scale 1.5 gives dp(15).
double spacing_of(const PopupLook& look) { return dp(look.spacing * look.scale); }

QFont title_font(const PopupLook& look) {
    QFont font = font_with_px(look.font_size, true);
    // An empty family leaves the font as font_with_px made it, bold at the look's size.
    if (!look.bold_family.isEmpty()) font.setFamily(look.bold_family);
    return font;
}

// With a width the button also fills the full height of its row (1.0); without one both hints stay
// unset and the row decides.
RoundedButtonImg* themed_button(const QString& text, const PopupLook& look, std::optional<double> width, QString icon) {
    return themed_button({.text = text,
                          .image_source = std::move(icon),
                          .size_hint_x = width,
                          .size_hint_y = width ? std::optional<double>(1.0) : std::nullopt},
                         look);
}

// The look wins over the caller: a colour or font size already in the options is overwritten,
// while the other options pass through untouched.
RoundedButtonImg* themed_button(RoundedButtonImgOptions options, const PopupLook& look) {
    options.color = look.bn_text_color;
    options.font_size = look.font_size;
    auto* button = new RoundedButtonImg(std::move(options));
    button->set_bg_color(look.button_color);
    button->set_text_color(look.bn_text_color);
    return button;
}

PopupOptions popup_options(const QString& title, const PopupLook& look, double size_x, double size_y,
                           bool title_color) {
    PopupOptions o;
    o.title = title;
    // Left unset when not wanted, so the popup keeps its own default title colour.
    if (title_color) o.title_color = look.window_text_color;
    o.title_size = look.font_size;
    o.title_font = title_font(look);
    o.title_align = Qt::AlignHCenter;
    o.background_color = look.background_color;
    o.size_hint_x = size_x;
    o.size_hint_y = size_y;
    return o;
}

// The content is created without a parent and the frame never deletes it, so the popup built
// around it has to take it over. In a column, layout_ and box_ point to the same object; the free
// arrangement sets only layout_, and own leaves both null.
PopupFrame::PopupFrame(const PopupLook& look, Arrangement arrangement)
    : look_(look), spacing_(spacing_of(look)), content_(new QWidget) {
    switch (arrangement) {
    case Arrangement::column:
        layout_ = box_ = new BoxLayout(BoxLayout::Orientation::Vertical, content_);
        box_->set_spacing(spacing_);
        box_->set_padding(spacing_);
        break;
    case Arrangement::free: layout_ = new FloatLayout(content_); break;
    case Arrangement::own: break;
    }
}

// Needs the column arrangement, because the label goes into box_, which is null otherwise. The
// height is a share of the box, given both to the label's options and to the layout's hints.
RoundedLabel* PopupFrame::add_message(const QString& text, double height, Fit fit, const char* name) {
    RoundedLabelOptions o{.text = text,
                          .color = look_.bn_text_color,
                          .font_size = look_.font_size,
                          .size_hint_x = 1.0,
                          .size_hint_y = height};
    // Both wrapping fits let the text box follow the label's size and turn shortening off; shrink
    // keeps the label's defaults.
    if (fit != Fit::shrink) {
        o.text_box_follows_size = true;
        o.shorten = false;
    }
    // On its plain background the padding is only a side margin, following
    // the table's scale, so a small window leaves the text its room.
    if (fit == Fit::lines_margined) o.padding = {0.5 * spacing_, 0, 0.5 * spacing_, 0};
    auto* label = new RoundedLabel(std::move(o));
    if (name) label->setObjectName(QString::fromLatin1(name));
    box_->add_widget(label, {.size_hint_x = 1.0, .size_hint_y = height});
    return label;
}

// Needs the column arrangement as well. The row's layout sits on a widget of its own, and that
// widget is what joins the column; the caller gets the layout to add buttons to. The padding
// counts in spacings: 0.5 with a spacing of 20 pixels gives 10.
BoxLayout* PopupFrame::add_button_row(double width, double height, double padding) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("button_bar"));
    auto* row = new BoxLayout(BoxLayout::Orientation::Horizontal, bar);
    row->set_spacing(spacing_);
    row->set_padding(padding * spacing_);
    box_->add_widget(bar, {.size_hint_x = width, .size_hint_y = height, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    return row;
}

RoundedButtonImg* PopupFrame::button(RoundedButtonImgOptions options, const char* name) const {
    RoundedButtonImg* b = themed_button(std::move(options), look_);
    if (name) b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The width given here is the hint the row places the button by, with the full height of the row;
// a size hint inside the options does not replace it.
RoundedButtonImg* PopupFrame::add_button(BoxLayout* row, RoundedButtonImgOptions options, double width,
                                         const char* name) {
    RoundedButtonImg* b = button(std::move(options), name);
    row->add_widget(b, {.size_hint_x = width, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    return b;
}

RoundedButtonImg* PopupFrame::add_button(BoxLayout* row, const QString& text, double width, QString icon) {
    // The width goes in twice, as the button's own hint and as the row's.
    return add_button(row, {.text = text, .image_source = std::move(icon), .size_hint_x = width, .size_hint_y = 1.0},
                      width);
}

PopupOptions PopupFrame::options(const QString& title, double width, double height, double center_y,
                                 bool title_color) const {
    PopupOptions o = popup_options(title, look_, width, height, title_color);
    // Only the position is added here; size, colours and title come from popup_options.
    o.center_x = 0.5;
    o.center_y = center_y;
    return o;
}

}  // namespace tessaro
