#pragma once
// The base of the list's rows: their look (language, font, text and row
// colours), the horizontal box the cells are laid out in, the row's
// background and its action area; and whether one of its handlers is
// running, so that the list deletes a row at once unless it is inside its
// own handler.
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <optional>
#include <string>

#include "friends_view/row_controller.h"
#include "friends_view/view_style.h"
#include "widget_kit/kit_types.h"

namespace widget_kit {
class BoxLayout;
}

namespace friends_view {

using widget_kit::Rgba;

// The construction values of the rows; every one is in force before a child
// is built. The marks' and the play-together colours are a friend row's
// (a table row draws neither).
struct RowOptions {
    std::string language = "ENG";  // "CHN": Chinese texts
    QString font_name = QStringLiteral("NotoSansSC-Regular.ttf");
    double font_sp = 14;
    Rgba text_color{1, 1, 1, 1};
    Rgba row_bg_color{0.18, 0.2, 0.24, 1};
    MarkColourValues marks{};
    Rgba together_bg_color{0.45, 0.35, 0.25, 1};
};

// The rows' restyling: what is given replaces the row's value. The marks'
// colours are a friend row's (a table row ignores them).
struct RowStyles {
    std::optional<double> font_sp{};
    std::optional<Rgba> text_color{};
    std::optional<Rgba> row_bg_color{};
    std::optional<Rgba> dot_online_color{};
    std::optional<Rgba> dot_offline_color{};
    std::optional<Rgba> table_online_color{};
    std::optional<Rgba> table_offline_color{};
};

class ListRow : public QWidget {
public:
    static constexpr double kHeightDp = 32;

    bool in_handler() const { return in_handler_ > 0; }

    // Enables or disables the row's action buttons together.
    void set_actions_enabled(bool enabled);

    RowController* controller() const { return controller_; }
    void set_controller(RowController* controller) { controller_ = controller; }
    const QString& font_name() const { return font_name_; }
    double font_sp() const { return font_sp_; }
    void set_font_sp(double sp) { font_sp_ = sp; }
    const Rgba& text_color() const { return text_color_; }
    void set_text_color(const Rgba& c) { text_color_ = c; }
    const Rgba& row_bg_color() const { return row_bg_color_; }
    void set_row_bg_color(const Rgba& c) { row_bg_color_ = c; }
    const std::string& language() const { return language_; }

    // What is drawn.
    const Rgba& bg_color_instr() const { return bg_color_instr_; }
    QRect bg_rect() const { return bg_rect_; }
    void update_bg();

    QWidget* actions() const { return actions_; }

protected:
    // The look from the row's options (font_name, font_sp, text_color,
    // row_bg_color, language): a row kHeightDp high with its cells' box.
    ListRow(const RowOptions& options, QWidget* parent);

    // Marks the row as inside one of its handlers for its lifetime.
    class HandlerScope {
    public:
        explicit HandlerScope(ListRow* row) : row_(row) { ++row_->in_handler_; }
        ~HandlerScope() { --row_->in_handler_; }
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        ListRow* row_;
    };

    bool chinese() const { return language_ == "CHN"; }
    // The box the row's cells are laid out in, left to right.
    widget_kit::BoxLayout* cells() const { return cells_; }
    // The font of the row's font file, at its own size.
    const QFont& row_font() const { return font_; }
    // Sets the area whose buttons set_actions_enabled switches.
    void set_actions(QWidget* actions) { actions_ = actions; }

    // The common part of the rows' styles: the font size, the text colour
    // and the row colour, where given.
    void take_styles(const RowStyles& styles);
    // The row colour drawn (a repaint when it changed), and the labels at
    // the font size (set when it changed) in the text colour.
    void apply_look(std::initializer_list<CellLabel*> labels);
    // The action buttons' size, 1.2 times the font size: whether it changed
    // since the last call.
    bool action_font_changed();

    double label_font_size_ = 0;
    double action_font_size_ = 0;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    RowController* controller_ = nullptr;

private:
    QString font_name_;
    double font_sp_;
    Rgba text_color_;
    Rgba row_bg_color_;
    std::string language_;
    Rgba bg_color_instr_;
    QRect bg_rect_;
    QFont font_;
    widget_kit::BoxLayout* cells_;
    QWidget* actions_ = nullptr;
    int in_handler_ = 0;
};

}  // namespace friends_view
