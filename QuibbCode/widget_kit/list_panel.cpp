/*
 * Builds the parts list panels share: theme values copied from a ListTheme, a backdrop painted in
 * one colour, and a list made see-through to lie over it.
 */
#include "widget_kit/list_panel.h"

#include <QPainter>

#include "widget_kit/recycled_list.h"
#include "widget_kit/units.h"

namespace widget_kit {

ListPanelTheme::ListPanelTheme(const ListTheme& theme)
    : bg_color_(theme.look.bg_color),
      list_bg_color_(theme.look.list_bg_color),
      row_bg_color_(theme.look.row_bg_color),
      text_color_(theme.look.text_color),
      font_name_(theme.look.font_name),
      font_sp_(theme.look.font_sp),
      info_bar_ratio_(theme.info_bar_ratio),
      list_ratio_(theme.list_ratio),
      bottom_bar_ratio_(theme.bottom_bar_ratio) {}

void ColorBackdrop::set_color(const Rgba& color) {
    // Stored before update(), which only queues the paint that reads it.
    color_ = color;
    update();
}

void ColorBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), to_qcolor(color_));
}

RecycledList* make_panel_list(int row_height, QWidget* parent) {
    auto* list = new RecycledList(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setAutoFillBackground(false);
    // The viewport is a widget of its own inside the scroll area, so turning off the list's fill
    // alone would not cover it.
    list->viewport()->setAutoFillBackground(false);
    list->set_spacing(int(dp(6)));
    list->set_row_height(row_height);
    return list;
}

}  // namespace widget_kit
