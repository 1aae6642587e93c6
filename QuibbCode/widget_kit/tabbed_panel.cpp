/*
 * Shows one page at a time under a row of tab buttons and asks its user for pages it does not
 * hold. Most paths meet in select_tab(), which either shows the page in the tab's slot or puts up
 * a placeholder and announces the switch; set_tab_content() fills the slot and replaces the
 * placeholder if that tab is still selected. The slots say which pages the panel keeps, while
 * shown_ says what is on display. A page that leaves its slot is deleted later, and only if
 * neither of them refers to it by then.
 */
#include "widget_kit/tabbed_panel.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>

#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/legibility.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_simple.h"
#include "widget_kit/units.h"

namespace widget_kit {

namespace {

const double kDefaultTabHeight = dp(30);

// The "Loading..." text, drawn with a thin outline of the opposite colour so
// that it reads on a translucent background whatever lies under the panel.
class PlaceholderLabel final : public QLabel {
public:
    PlaceholderLabel(const QString& text, QWidget* parent, std::function<QColor()> ground)
        : QLabel(text, parent), ground_(std::move(ground)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Judged at each paint: what lies under the panel may change.
        const QColor fill = readable_on(ground_(), palette().color(QPalette::WindowText));
        // A light fill such as white gets a black outline, a dark one a white outline.
        const QColor outline = relative_luminance(fill) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
        const QFontMetricsF metrics(font());
        // addText() takes the left end of the baseline, not a top corner. For a label of 200 by
        // 100 and text 80 wide, 20 high, with ascent 16, that is x = 60 and y = 40 + 16 = 56.
        const QPointF origin((width() - metrics.horizontalAdvance(text())) / 2.0,
                             (height() - metrics.height()) / 2.0 + metrics.ascent());
        QPainterPath path;
        path.addText(origin, font(), text());
        // Stroked first, so that the fill covers the inner half of the 2.5 pen and about 1.25
        // stays visible around the letters.
        painter.strokePath(path, QPen(outline, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(path, fill);
    }

private:
    std::function<QColor()> ground_;
};

}  // namespace

TabContentArea::TabContentArea(QWidget* parent) : QWidget(parent) {}

void TabContentArea::set_background_color(const Rgba& rgba) {
    bg_color_ = rgba;
    update();
}

void TabContentArea::update_content_bg() {
    bg_rect_ = QRectF(rect());
    update();
}

void TabContentArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_content_bg();
}

// rect() starts at (0, 0) whatever the position, so a move leaves the rectangle as it was and only
// asks for a repaint.
void TabContentArea::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    update_content_bg();
}

void TabContentArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(bg_rect_, to_qcolor(bg_color_));
}

// ---------------------------------------------------------------------------

CustomTabbedPanel::CustomTabbedPanel(const CustomTabbedPanelOptions& options, QWidget* parent)
    : QWidget(parent),
      tab_names_(options.tab_names),
      font_size_(options.font_size),
      tab_height_(options.tab_height.value_or(kDefaultTabHeight)) {
    auto* panel_layout = new BoxLayout(BoxLayout::Orientation::Vertical, this);
    // Sized before build_tabs(), which would otherwise see a changed tab count.
    tab_contents_.assign(std::size_t(tab_names_.size()), nullptr);

    tab_header_bar_ = new QWidget;
    header_layout_ = new BoxLayout(BoxLayout::Orientation::Horizontal, tab_header_bar_);
    header_layout_->set_spacing(dp(5));
    Hints header_hints;
    header_hints.size_hint_y = std::nullopt;
    header_hints.height = tab_height_;

    content_area_ = new TabContentArea;
    content_layout_ = new BoxLayout(BoxLayout::Orientation::Vertical, content_area_);

    panel_layout->add_widget(tab_header_bar_, header_hints);
    panel_layout->add_widget(content_area_, Hints{});
    // This selects the first tab, but no handler can be connected yet. Its page has to be handed
    // over with set_tab_content() or asked for by a later select_tab().
    build_tabs();
}

// A page that was deleted elsewhere reads as null, because the slots are QPointers.
std::vector<QWidget*> CustomTabbedPanel::tab_contents() const {
    std::vector<QWidget*> out;
    out.reserve(tab_contents_.size());
    for (const auto& page : tab_contents_) out.push_back(page.data());
    return out;
}

void CustomTabbedPanel::build_tabs() {
    // The rebuild may be started from a button's own click, so the buttons are deleted only after
    // control returns to the event loop.
    for (RoundedButtonSimple* button : tab_buttons_) {
        header_layout_->removeWidget(button);
        button->deleteLater();
    }
    tab_buttons_.clear();
    clear_content_area();
    // Slots go by index, not by name. Three names replaced by three others keep their pages; going
    // from three to four empties the slots and releases each page.
    if (tab_contents_.size() != std::size_t(tab_names_.size())) {
        std::vector<QPointer<QWidget>> old = std::move(tab_contents_);
        tab_contents_.assign(std::size_t(tab_names_.size()), nullptr);
        for (const auto& page : old)
            if (page) release_later(page);
    }
    const int n = int(tab_names_.size());
    for (int index = 0; index < n; ++index) {
        // The tab's state is the colour of the button's own rounded face.
        auto* button = new RoundedButtonSimple({.text = tab_names_[index],
                                                .font_size = 0.9 * font_size_,
                                                .normal_color = kUnselectedColor,
                                                .active_color = kSelectedColor,
                                                .hints = {.size_hint_x = 1.0 / n, .size_hint_y = 1.0}});
        set_button_active(button, index == selected_tab_index_);
        connect(button, &RoundedButtonSimple::clicked, this, [this, index] { select_tab(index); });
        header_layout_->addWidget(button);
        tab_buttons_.push_back(button);
    }
    // Dispatch is needed here, as the index is unchanged and select_tab() would otherwise return
    // early.
    select_tab(selected_tab_index_, true);
}

// With dispatch, selecting the current tab again runs in full. Without it, on_tab_switch and the
// callback are silent, but a filled slot still emits on_tab_clicked.
void CustomTabbedPanel::select_tab(int index, bool dispatch) {
    if (index < 0 || index >= tab_names_.size()) return;
    if (index == selected_tab_index_ && !dispatch) return;
    selected_tab_index_ = index;
    for (std::size_t i = 0; i < tab_buttons_.size(); ++i)
        set_button_active(tab_buttons_[i], int(i) == index);
    // Without caching, the tab's old page is dropped when the tab is selected again, not when it
    // is left. The slot count is checked apart from the names because set_tab_names() changes only
    // the names until the next build_tabs().
    if (!cache_contents_ && std::size_t(index) < tab_contents_.size()) {
        QPointer<QWidget> old = tab_contents_[std::size_t(index)];
        tab_contents_[std::size_t(index)] = nullptr;
        if (old) release_later(old);
    }
    const QString name = tab_names_[index];
    QWidget* page = std::size_t(index) < tab_contents_.size() ? tab_contents_[std::size_t(index)].data()
                                                              : nullptr;
    if (!page) {
        // Must come before the signal: a handler may call set_tab_content() at once, and a
        // placeholder put up afterwards would displace the new page.
        show_placeholder(index);
        if (dispatch) {
            emit on_tab_switch(index, name);
            if (on_switch_) on_switch_(this, index, name);
        }
    } else {
        show_content(page);
        emit on_tab_clicked(index, name);
    }
}

void CustomTabbedPanel::set_tab_content(int index, QWidget* widget) {
    if (index < 0 || std::size_t(index) >= tab_contents_.size()) {
        // The panel took the widget over; with no slot for it, it goes.
        if (widget && !holds(widget)) widget->deleteLater();
        return;
    }
    QPointer<QWidget> old = tab_contents_[std::size_t(index)];
    tab_contents_[std::size_t(index)] = widget;
    if (widget && widget->parentWidget() != content_area_) {
        // An explicitly hidden child stays hidden when its parent is shown, so the page of an
        // unselected tab does not appear.
        widget->hide();
        widget->setParent(content_area_);
    }
    // Handing in the page the slot already holds releases nothing.
    if (old && old != widget) release_later(old);
    // A null widget for the selected tab leaves the area empty; the placeholder does not come
    // back.
    if (index == selected_tab_index_) show_content(widget);
}

void CustomTabbedPanel::set_content_background_color(const Rgba& rgba) {
    content_area_->set_background_color(rgba);
    // The text colour was chosen against the old background.
    if (placeholder_) style_placeholder(placeholder_);
}

QColor CustomTabbedPanel::placeholder_background() const {
    // The content colour over what lies behind the panel.
    const QColor top = to_qcolor(content_area_->background_color());
    const QColor under = window()->palette().color(QPalette::Window);
    const double a = top.alphaF();
    // Ordinary alpha blending to an opaque colour: white at alpha 0.25 over black gives 0.25 in
    // each channel.
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

void CustomTabbedPanel::style_placeholder(QLabel* label) const {
    QPalette pal = label->palette();
    const QColor text = readable_on(placeholder_background(), pal.color(QPalette::WindowText));
    // All three groups are set, so that the text keeps its colour when the window loses focus or
    // the panel is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, text);
    label->setPalette(pal);
}

// The placeholder is deleted, while a page is only hidden, since its slot may still keep it.
void CustomTabbedPanel::clear_content_area() {
    if (placeholder_) {
        content_layout_->removeWidget(placeholder_);
        // Clears shown_ as well, because both QPointers refer to the label; the next block is then
        // skipped.
        delete placeholder_;
    }
    if (shown_) {
        content_layout_->removeWidget(shown_);
        shown_->hide();
    }
    shown_ = nullptr;
}

void CustomTabbedPanel::show_content(QWidget* widget) {
    clear_content_area();
    if (!widget) return;
    // A page may have been given another parent since it was stored.
    if (widget->parentWidget() != content_area_) widget->setParent(content_area_);
    content_layout_->addWidget(widget);
    widget->show();
    shown_ = widget;
}

void CustomTabbedPanel::show_placeholder(int /*index*/) {
    clear_content_area();
    auto* label = new PlaceholderLabel(QStringLiteral("Loading..."), content_area_,
                                       [this] { return placeholder_background(); });
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font_with_px(font_size_, false, label->font()));
    style_placeholder(label);
    content_layout_->addWidget(label);
    label->show();
    placeholder_ = label;
    shown_ = label;
}

void CustomTabbedPanel::set_button_active(RoundedButtonSimple* btn, bool active) {
    btn->set_active(active);
}

// The page on display counts as held even with no slot. A null page would match an empty slot, so
// callers test for null first.
bool CustomTabbedPanel::holds(const QWidget* page) const {
    if (page == shown_) return true;
    return std::any_of(tab_contents_.begin(), tab_contents_.end(),
                       [page](const QPointer<QWidget>& slot) { return slot == page; });
}

void CustomTabbedPanel::release_later(QWidget* page) {
    // A page that left its slot is deleted at the next frame unless it was
    // stored again meanwhile (a handler may hand the same page back).
    QPointer<QWidget> guarded(page);
    schedule_once(0, [this, guarded] {
        // The pointer is null if the page was deleted meanwhile, for instance when it was queued
        // twice. A page that now has another parent is no longer the panel's to delete.
        if (guarded && !holds(guarded) && guarded->parentWidget() == content_area_)
            delete guarded.data();
    }, this);
}

}  // namespace widget_kit
