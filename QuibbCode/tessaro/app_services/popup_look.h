#pragma once
// The look every popup over the table shares (sign-in, dashboard, online
// play, warnings, the anti-call prompt, the trick history, the records, the
// settings and the help): the table's scale and font size, the session's
// spacing unit and theme colours, the interface fonts; and the pieces built
// from it, with the frame the popups are built on. Read when a popup is built
// (GUI thread).
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

#include "tessaro/app_services/table_metrics.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"

class QWidget;

namespace widget_kit {
class BoxLayout;
class HintLayout;
class RoundedLabel;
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
// The same from the button's other options (bold, its release).
widget_kit::RoundedButtonImg* themed_button(widget_kit::RoundedButtonImgOptions options, const PopupLook& look);

// A popup's options in the look: its title centred in the title font, the
// theme's background, `size_x` by `size_y` of the window.
widget_kit::PopupOptions popup_options(const QString& title, const PopupLook& look, double size_x, double size_y,
                                       bool title_color = true);

// The frame a popup is built on: its content, laid out as the arrangement
// says (by default a vertical box with the look's spacing as spacing and
// padding, filled from the top with the message, other widgets and the
// button rows), the buttons in the look, then the popup around it.
class PopupFrame {
public:
    // How the content places its children.
    enum class Arrangement {
        column,  // top to bottom in box(), with the spacing as spacing and padding
        free,    // each where its own hints put it, in layout() (no padding)
        own      // by a layout the popup gives the content itself
    };

    explicit PopupFrame(const PopupLook& look, Arrangement arrangement = Arrangement::column);

    // How a message fits its room.
    enum class Fit {
        shrink,         // shown smaller when too large, then shortened to one line
        lines,          // wrapped over the label's lines, never shortened
        lines_margined  // wrapped, with a side margin of half the spacing
    };

    QWidget* content() const { return content_; }
    // The content's layout: the column's box or the free one; null for own.
    widget_kit::HintLayout* layout() const { return layout_; }
    // The column's box (null for the other arrangements), which the
    // messages and the button rows go in.
    widget_kit::BoxLayout* box() const { return box_; }
    const PopupLook& look() const { return look_; }
    double spacing() const { return spacing_; }
    double font_size() const { return look_.font_size; }

    // A message in the look's text colour and size, the box's width and
    // `height` of it; named `name` when given.
    widget_kit::RoundedLabel* add_message(const QString& text, double height, Fit fit, const char* name = nullptr);
    // A centred row of `width` by `height` of the box ("button_bar"), with
    // the spacing between its buttons and `padding` spacings around them.
    widget_kit::BoxLayout* add_button_row(double width, double height, double padding = 0.5);
    // A themed button from `options` (its colours and font size are the
    // look's), named `name` when given; placed by the caller.
    widget_kit::RoundedButtonImg* button(widget_kit::RoundedButtonImgOptions options, const char* name = nullptr) const;
    // The same, `width` of the row wide.
    widget_kit::RoundedButtonImg* add_button(widget_kit::BoxLayout* row, widget_kit::RoundedButtonImgOptions options,
                                             double width, const char* name = nullptr);
    // A themed button of `text` with the picture `icon` before it, `width`
    // of the row wide.
    widget_kit::RoundedButtonImg* add_button(widget_kit::BoxLayout* row, const QString& text, double width,
                                             QString icon = {});
    // The popup's options in the look, `width` by `height` of the window,
    // its centre at half the window's width and `center_y` of its height;
    // the title in the theme's text colour, or without `title_color` in the
    // popup's own.
    widget_kit::PopupOptions options(const QString& title, double width, double height, double center_y,
                                     bool title_color = true) const;

private:
    PopupLook look_;
    double spacing_;
    QWidget* content_;
    widget_kit::HintLayout* layout_ = nullptr;
    widget_kit::BoxLayout* box_ = nullptr;
};

}  // namespace tessaro
