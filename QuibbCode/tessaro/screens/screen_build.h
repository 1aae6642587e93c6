#pragma once
// Small builders shared by the table screens: hinted children in the kit's
// proportional layouts, labels, captions and debounced buttons in the theme's
// colours.
#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "tessaro/session/themes.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/line_label.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

namespace tessaro {

using ButtonHandler = std::function<void(QAbstractButton*)>;
using CallingHandler = std::function<void(QAbstractButton*, int suit_ind)>;

namespace screen_build {

// The toolkit's size for a widget without a size hint, in pixels.
inline constexpr double kDefaultWidgetSize = 100;
inline constexpr widget_kit::PosHint kCentred{.center_x = 0.5, .center_y = 0.5};

// Size fractions of the parent; an axis without one keeps the default size.
widget_kit::Hints hints(std::optional<double> sx, std::optional<double> sy, widget_kit::PosHint pos = {});

// Adds `child` to the hint layout of `parent` and shows it.
void add(QWidget* parent, QWidget* child, const widget_kit::Hints& h);

QWidget* make_box(widget_kit::BoxLayout::Orientation o, double spacing);
QWidget* make_grid(std::optional<int> cols, std::optional<int> rows, double padding, double spacing);
QWidget* make_float();

void set_font_px(QWidget* w, double px);
void set_text_colour(QLabel* l, const Colour& c);

// A plain label; `font_px` <= 0 keeps the default font.
QLabel* make_label(const QString& text = {}, double font_px = 0);

// A seat's line (name, title, host): one line, never wrapped. A plain text
// wider or taller than the label is drawn in a smaller font that fits, down to
// kMinFit of the label's font, and shortened with an ellipsis beyond that; the
// label's own font stays as set.
class SeatLabel final : public QLabel {
public:
    static constexpr double kMinFit = 0.6;

    explicit SeatLabel(const QString& text = {}, QWidget* parent = nullptr);

    // What is drawn at the label's current size.
    QFont shown_font() const;
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool plain() const;
};

// The table's message line: a plain text that is wider than the label is
// broken into lines at word breaks (within a word too long for the line) and,
// where it is still too large, drawn in a smaller font, down to half the
// label's font; the label's own font stays as set. A text that fits on one line is drawn as a plain label draws it.
// The box is the label's less a little room at either side and less what
// keep_clear_of's widget covers of it. Written as a line (widget_kit::write_line).
class MessageLabel final : public widget_kit::LineLabel {
public:
    explicit MessageLabel(const QString& text = {}, QWidget* parent = nullptr);

    // How the text is drawn at the label's current size: its font, the text
    // flags (as given or wrapped) and the box it is laid out in.
    QFont shown_font() const;
    int shown_flags() const;
    QRect shown_box() const;

    // A widget drawn over the label's lower part (a button row): the text
    // keeps above it.
    void keep_clear_of(QWidget* above) { above_ = above; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown {
        QFont font;
        int flags;
        QRect box;
    };
    Shown shown() const;
    bool plain() const;

    QPointer<QWidget> above_;
};

// A seat label in `colour`, aligned by `align`.
QLabel* make_seat_label(const QString& text, double font_px, const Colour& colour, Qt::Alignment align);

// A caption over a rounded background; without padding, so that the text
// has the whole label.
widget_kit::RoundedLabel* make_caption(const QString& text, double font_px, const Colour& text_colour,
                                       const Colour& bg_colour);

// The smallest share of its size a table button's caption is drawn at.
inline constexpr double kLegibleShare = 0.8;

// A text button whose clicks run `handler` (when set) at most once per
// `interval` seconds. `colour_late` sets the text colour after creation. A
// text too long for the button is drawn smaller on one line, down to
// kLegibleShare of `font_px`.
widget_kit::RoundedButtonImg* make_button(const QString& text, double font_px, const ButtonHandler& handler,
                                          double interval, const ThemeColours& colours, bool colour_late = false);

// `handler` when set, else a handler that runs the table view's `op`.
inline ButtonHandler or_table_op(ButtonHandler handler, GameScreen* table, void (GameScreen::*op)()) {
    if (handler) return handler;
    return [table = QPointer<GameScreen>(table), op](QAbstractButton*) {
        if (table) (table.data()->*op)();
    };
}

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace screen_build
}  // namespace tessaro
