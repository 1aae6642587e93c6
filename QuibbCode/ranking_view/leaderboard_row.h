#pragma once
// LeaderboardRow: one line of the leaderboard list, five cells left to right
// (rank, player, level, score, online status) on a rounded background. The
// row only displays: every change of one of its six data values repaints it.
//
// Each cell keeps its model text: plain, or colour markup for a medal rank and
// the status ("[color=FFD700]1[/color]", "[color=00FF88]Online[/color]"),
// which the cell's label shows as rich text. The player and score cells are
// always plain, so a name shows exactly as typed.
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

#include "widget_kit/kit_types.h"
#include "widget_kit/number_text.h"
#include "widget_kit/units.h"

class QLabel;

namespace widget_kit {
class BoxLayout;
}

namespace ranking_view {

using widget_kit::Number;
using widget_kit::Rgba;

struct LeaderboardRowOptions {
    QString language = QStringLiteral("ENG");
    bool alt = false;
    QString font_name = QStringLiteral("NotoSansSC-Regular.ttf");
};

class LeaderboardRow : public QWidget {
    Q_OBJECT
public:
    enum Column { Rank, Player, Level, Score, Status };
    static constexpr int kColumns = 5;

    explicit LeaderboardRow(LeaderboardRowOptions options = {}, QWidget* parent = nullptr);

    // The six data values; each change repaints the row.
    Number rank() const { return rank_; }
    void set_rank(Number rank);
    QString player() const { return player_; }
    void set_player(const QString& player);
    Number level() const { return level_; }
    void set_level(Number level);
    QString score() const { return score_; }
    void set_score(const QString& score);
    QString status() const { return status_; }
    void set_status(const QString& status);
    bool is_me() const { return is_me_; }
    void set_is_me(bool is_me);
    // All six at once, with one repaint (a list binding the row to an entry).
    void set_data(Number rank, const QString& player, Number level, const QString& score, const QString& status,
                  bool is_me);

    // Backgrounds: shown at the next repaint.
    Rgba row_bg() const { return row_bg_; }
    void set_row_bg(const Rgba& c) { row_bg_ = c; }
    Rgba alt_bg() const { return alt_bg_; }
    void set_alt_bg(const Rgba& c) { alt_bg_ = c; }
    Rgba me_bg() const { return me_bg_; }
    void set_me_bg(const Rgba& c) { me_bg_ = c; }
    // Redraws the corners at once.
    double radius() const { return radius_; }
    void set_radius(double radius);

    QString font_name() const { return font_name_; }
    QString language() const { return language_; }
    bool alt() const { return alt_; }
    // Width shares of the cells, read once when the cells were made.
    static constexpr std::array<double, kColumns> kWidthShares{0.15, 0.35, 0.15, 0.2, 0.15};

    // Theme from the panel; each argument may be left out. The first call
    // must give the font size and the text colour.
    void set_styles(std::optional<double> font_sp, std::optional<Rgba> text_color,
                    std::optional<Rgba> row_bg_color);
    std::optional<double> font_sp() const { return font_sp_; }
    std::optional<Rgba> text_color() const { return text_color_; }
    // Kept, not drawn: the background comes from row_bg, alt_bg or me_bg.
    std::optional<Rgba> row_bg_color() const { return row_bg_color_; }

    // The row's fixed height in pixels (32 dp at first).
    double row_height() const;
    void set_row_height(double height);

    // What a cell holds and shows.
    QString cell_text(Column column) const { return cells_[column].text; }
    bool cell_markup(Column column) const { return cells_[column].markup; }
    QLabel* cell_label(Column column) const { return cells_[column].label; }

    // The background being drawn and its corner radius.
    Rgba bg_color() const { return bg_color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Cell {
        QLabel* label = nullptr;
        QString text;
        bool markup = false;
    };

    QLabel* make_cell(double w, Qt::Alignment halign);
    void set_cell(Column column, const QString& text, bool markup);
    QString rank_color_tag() const;
    QString status_markup() const;
    Rgba choose_bg() const;
    void refresh();
    void apply_styles();

    Number rank_{0};
    QString player_;
    Number level_{0};
    QString score_;
    QString status_ = QStringLiteral("Offline");
    bool is_me_ = false;
    Rgba row_bg_{0.12, 0.12, 0.14, 1};
    Rgba alt_bg_{0.1, 0.1, 0.12, 1};
    Rgba me_bg_{0.16, 0.14, 0.1, 1};
    double radius_ = widget_kit::dp(10);
    QString font_name_;
    QString language_;
    bool alt_ = false;
    std::optional<double> font_sp_;
    std::optional<Rgba> text_color_;
    std::optional<Rgba> row_bg_color_;
    Rgba bg_color_{1, 1, 1, 1};
    std::array<Cell, kColumns> cells_{};
    widget_kit::BoxLayout* layout_ = nullptr;
};

}  // namespace ranking_view
