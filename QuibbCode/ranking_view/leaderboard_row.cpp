/*
 * Shows one leaderboard entry as five labels over a painted rounded background. Each data setter
 * stores its value and runs refresh(), which picks the background and hands all five cells their
 * text; set_cell() then touches just the labels whose content changed, which keeps rebinding a row
 * to another entry cheap. Font and text colour take a separate path through set_styles() and leave
 * the texts alone. paintEvent() takes its colour from bg_color_, so a new background colour must
 * pass through refresh() to be seen.
 */
#include "ranking_view/leaderboard_row.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "ranking_view/markup.h"
#include "widget_kit/proportional_layout.h"

namespace ranking_view {

using widget_kit::dp;

LeaderboardRow::LeaderboardRow(LeaderboardRowOptions options, QWidget* parent)
    : QWidget(parent),
      font_name_(std::move(options.font_name)),
      language_(std::move(options.language)),
      alt_(options.alt) {
    layout_ = new widget_kit::BoxLayout(widget_kit::BoxLayout::Orientation::Horizontal, this);
    layout_->set_padding(QMarginsF(dp(8), dp(2), dp(8), dp(2)));
    layout_->set_spacing(dp(4));
    widget_kit::set_hints_and_size(this, {.size_hint_y = std::nullopt, .height = dp(32)});

    const Qt::Alignment aligns[kColumns] = {Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter,
                                            Qt::AlignHCenter};
    for (int c = 0; c < kColumns; ++c) {
        cells_[std::size_t(c)].label = make_cell(kWidthShares[std::size_t(c)], aligns[c]);
        cells_[std::size_t(c)].markup = c == Status;
    }
    // Fills the cells from the default values and replaces the white that bg_color_ starts with,
    // so a row without data already shows Offline on its proper background.
    refresh();
}

QLabel* LeaderboardRow::make_cell(double w, Qt::Alignment halign) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(halign | Qt::AlignVCenter);
    // Long texts continue on further lines within the cell's width; the row
    // keeps its height.
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (halign == Qt::AlignLeft) label->setContentsMargins(int(dp(6)), 0, int(dp(6)), 0);
    layout_->add_widget(label, {.size_hint_x = w, .size_hint_y = 1.0});
    return label;
}

void LeaderboardRow::set_cell(Column column, const QString& text, bool markup) {
    Cell& cell = cells_[std::size_t(column)];
    // The label's own format is compared too, as the constructor marks the status cell as markup
    // while its label is still plain.
    if (cell.text == text && cell.markup == markup && cell.label->textFormat() == (markup ? Qt::RichText : Qt::PlainText))
        return;
    cell.text = text;
    cell.markup = markup;
    if (markup) {
        cell.label->setTextFormat(Qt::RichText);
        cell.label->setText(markup_to_rich_text(text));
    } else {
        cell.label->setTextFormat(Qt::PlainText);
        cell.label->setText(text);
    }
}

void LeaderboardRow::set_rank(Number rank) {
    rank_ = rank;
    refresh();
}
void LeaderboardRow::set_player(const QString& player) {
    player_ = player;
    refresh();
}
void LeaderboardRow::set_level(Number level) {
    level_ = level;
    refresh();
}
void LeaderboardRow::set_score(const QString& score) {
    score_ = score;
    refresh();
}
void LeaderboardRow::set_status(const QString& status) {
    status_ = status;
    refresh();
}
void LeaderboardRow::set_is_me(bool is_me) {
    is_me_ = is_me;
    refresh();
}

// Writes the fields directly, since going through the setters would run refresh() six times and
// fill the cells with a mix of two entries in between.
void LeaderboardRow::set_data(Number rank, const QString& player, Number level, const QString& score,
                              const QString& status, bool is_me) {
    rank_ = rank;
    player_ = player;
    level_ = level;
    score_ = score;
    status_ = status;
    is_me_ = is_me;
    refresh();
}

void LeaderboardRow::set_radius(double radius) {
    radius_ = radius;
    update();
}

double LeaderboardRow::row_height() const { return widget_kit::hints_of(this).height.value_or(height()); }

void LeaderboardRow::set_row_height(double height) {
    // Starts from the current hints so that the row's other size hints survive.
    widget_kit::Hints h = widget_kit::hints_of(this);
    if (h.height && *h.height == height) return;
    h.height = height;
    widget_kit::set_hints_and_size(this, h);
}

// Compared as a double, so a rank of 1 or 1.0 gets the gold tag; 0, 1.5 or 4 get an empty one,
// which makes refresh() show the rank as plain text.
QString LeaderboardRow::rank_color_tag() const {
    const double r = rank_.as_double();
    if (r == 1) return QStringLiteral("[color=FFD700]");
    if (r == 2) return QStringLiteral("[color=C0C0C0]");
    if (r == 3) return QStringLiteral("[color=CD7F32]");
    return {};
}

// Case is ignored: "ONLINE" counts as online, while an empty or unknown status shows as Offline.
QString LeaderboardRow::status_markup() const {
    if (status_.toLower() == QLatin1String("online")) return QStringLiteral("[color=00FF88]Online[/color]");
    return QStringLiteral("[color=AAAAAA]Offline[/color]");
}

Rgba LeaderboardRow::choose_bg() const {
    if (is_me_) return me_bg_;
    return alt_ ? alt_bg_ : row_bg_;
}

void LeaderboardRow::refresh() {
    bg_color_ = choose_bg();
    const QString tag = rank_color_tag();
    const QString rank_text = widget_kit::number_text(rank_);
    // Rank 2 gives "[color=C0C0C0]2[/color]" as markup, rank 7 just "7" as plain text.
    if (!tag.isEmpty()) set_cell(Rank, tag + rank_text + QStringLiteral("[/color]"), true);
    else set_cell(Rank, rank_text, false);
    set_cell(Player, player_, false);
    set_cell(Level, widget_kit::number_text(level_), false);
    set_cell(Score, score_, false);
    set_cell(Status, status_markup(), true);
    // Needed even if no label changed, since the background may have.
    update();
}

void LeaderboardRow::set_styles(std::optional<double> font_sp, std::optional<Rgba> text_color,
                                std::optional<Rgba> row_bg_color) {
    if (font_sp) font_sp_ = font_sp;
    if (text_color) text_color_ = text_color;
    if (row_bg_color) row_bg_color_ = row_bg_color;
    apply_styles();
}

void LeaderboardRow::apply_styles() {
    for (Cell& cell : cells_) {
        if (font_sp_) cell.label->setFont(widget_kit::font_with_px(*font_sp_, false, cell.label->font()));
        if (text_color_) {
            QPalette pal = cell.label->palette();
            // All three groups are set so that the colour holds in an inactive window or a
            // disabled row too; the colour spans of medal ranks and the status override it.
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                pal.setColor(group, QPalette::WindowText, widget_kit::to_qcolor(*text_color_));
            cell.label->setPalette(pal);
        }
    }
}

void LeaderboardRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, widget_kit::to_qcolor(bg_color_));
}

}  // namespace ranking_view
