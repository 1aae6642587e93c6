/*
 * Holds the look shared by the list's rows and applies it in two steps. Setters and take_styles
 * only store the wanted values; apply_look and action_font_changed compare them with what was last
 * applied, so a derived row must call them after a change for it to show.
 */
#include "friends_view/list_row.h"

#include <QPainter>

#include "widget_kit/proportional_layout.h"
#include "widget_kit/units.h"

namespace friends_view {

using widget_kit::BoxLayout;
using widget_kit::dp;
using widget_kit::Hints;
using widget_kit::sp;

ListRow::ListRow(const RowOptions& options, QWidget* parent)
    : QWidget(parent),
      font_name_(options.font_name),
      font_sp_(options.font_sp),
      text_color_(options.text_color),
      row_bg_color_(options.row_bg_color),
      language_(options.language),
      bg_color_instr_(row_bg_color_) {
    widget_kit::set_hints(this, Hints{.size_hint_x = 1.0, .size_hint_y = std::nullopt, .height = dp(kHeightDp)});
    resize(width(), int(dp(kHeightDp)));
    cells_ = new BoxLayout(BoxLayout::Orientation::Horizontal, this);
    cells_->set_spacing(dp(5));
    cells_->set_padding(dp(5));
    font_ = font_of(font_name_);
}

void ListRow::take_styles(const RowStyles& styles) {
    if (styles.font_sp) font_sp_ = *styles.font_sp;
    if (styles.text_color) text_color_ = *styles.text_color;
    if (styles.row_bg_color) row_bg_color_ = *styles.row_bg_color;
}

// Needs set_actions to have been called first, since actions_ is null until then.
void ListRow::set_actions_enabled(bool enabled) { actions_->setEnabled(enabled); }

void ListRow::apply_look(std::initializer_list<CellLabel*> labels) {
    if (bg_color_instr_ != row_bg_color_) {
        bg_color_instr_ = row_bg_color_;
        update();
    }
    // label_font_size_ starts at 0, so the first call with a nonzero size always sets the fonts.
    if (label_font_size_ != font_sp_) {
        label_font_size_ = font_sp_;
        for (CellLabel* label : labels) label->setFont(sized(font_, sp(font_sp_)));
    }
    for (CellLabel* label : labels) label->set_color(text_color_);
}

bool ListRow::action_font_changed() {
    // A font size of 14 gives 16.8; the result is remembered, so a second call at the same size
    // returns false.
    const double action = font_sp_ * 1.2;
    if (action == action_font_size_) return false;
    action_font_size_ = action;
    return true;
}

// The rectangle is in the parent's coordinates, so it must follow moves as well as resizes;
// painting uses rect(), the row's own coordinates.
void ListRow::update_bg() { bg_rect_ = QRect(pos(), size()); }

void ListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), widget_kit::to_qcolor(bg_color_instr_));
}

void ListRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_bg();
}

void ListRow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    update_bg();
}

}  // namespace friends_view
