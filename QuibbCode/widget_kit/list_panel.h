#pragma once
// What the list panels (the friends panel, the leaderboard) share: their
// theme values, the area that paints the list's background, and the list
// set up in it.
#include <QString>
#include <QWidget>

#include "widget_kit/kit_types.h"

namespace widget_kit {

class RecycledList;

// A list panel's colours and font; every list panel starts from these.
struct ListLook {
    Rgba bg_color{0.1, 0.1, 0.12, 1};
    Rgba list_bg_color{0.1, 0.11, 0.13, 1};
    Rgba row_bg_color{0.18, 0.2, 0.24, 1};
    Rgba text_color{1, 1, 1, 1};
    QString font_name = QStringLiteral("NotoSansSC-Regular.ttf");
    double font_sp = 14;
};

// A list panel's theme values: its look and the shares of its height that
// the information line, the list and the bottom bar take (the leaderboard's).
struct ListTheme {
    ListLook look{};
    double info_bar_ratio = 0.06;
    double list_ratio = 0.85;
    double bottom_bar_ratio = 0.06;
};

// The theme values a list panel holds; the panel hands them on at its next
// apply_theme (its own set_bg_color shows the background at once).
class ListPanelTheme {
public:
    explicit ListPanelTheme(const ListTheme& theme = {});

    const Rgba& bg_color() const { return bg_color_; }
    const Rgba& list_bg_color() const { return list_bg_color_; }
    void set_list_bg_color(const Rgba& c) { list_bg_color_ = c; }
    const Rgba& row_bg_color() const { return row_bg_color_; }
    void set_row_bg_color(const Rgba& c) { row_bg_color_ = c; }
    const Rgba& text_color() const { return text_color_; }
    void set_text_color(const Rgba& c) { text_color_ = c; }
    // Reaches rows built later.
    const QString& font_name() const { return font_name_; }
    void set_font_name(const QString& name) { font_name_ = name; }
    double font_sp() const { return font_sp_; }
    void set_font_sp(double sp) { font_sp_ = sp; }
    double info_bar_ratio() const { return info_bar_ratio_; }
    void set_info_bar_ratio(double r) { info_bar_ratio_ = r; }
    double list_ratio() const { return list_ratio_; }
    void set_list_ratio(double r) { list_ratio_ = r; }
    double bottom_bar_ratio() const { return bottom_bar_ratio_; }
    void set_bottom_bar_ratio(double r) { bottom_bar_ratio_ = r; }

protected:
    Rgba bg_color_;
    Rgba list_bg_color_;
    Rgba row_bg_color_;
    Rgba text_color_;
    QString font_name_;
    double font_sp_;
    double info_bar_ratio_;
    double list_ratio_;
    double bottom_bar_ratio_;
};

// A widget filled with one colour: the list's area, beneath the list.
class ColorBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit ColorBackdrop(Rgba color, QWidget* parent = nullptr) : QWidget(parent), color_(color) {}
    Rgba color() const { return color_; }
    // The new colour, repainted.
    void set_color(const Rgba& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Rgba color_;
};

// A panel's list: no frame, no background of its own (the area's colour
// shows through), rows `row_height` high and 6 dp apart.
RecycledList* make_panel_list(int row_height, QWidget* parent = nullptr);

}  // namespace widget_kit
