/*
 * Shows a long list with few widgets: layout_rows() works out the rows in view from the scroll
 * bar's value, returns widgets of rows that left to a pool per kind, and fills new rows from that
 * pool before making more. Setters, resizing and scrolling lead there, passing true when the data
 * may have changed and false when only positions did. A new count, height or spacing updates the
 * scroll range first, so the layout reads a value within it. A source's make and bind have no
 * default, so set_source() comes before set_count().
 */
#include "widget_kit/recycled_list.h"

#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <utility>

namespace widget_kit {

RecycledList::RecycledList(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Rows draw on the list's own background, with their window text colour
    // (a scroll area's viewport would hand them its text-field roles).
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(false);
}

// The count stays, so the new source is asked for rows at once. Pooled widgets are found by kind
// number alone: a source that reuses a number must be able to bind the former source's widgets of
// that kind, or discard_made() has to be called.
void RecycledList::set_source(Source source) {
    source_ = std::move(source);
    // Widgets made by the former source are kept only while they show nothing.
    for (auto& [index, widget] : on_screen_) {
        (void)index;
        widget->hide();
        spare_[kind_of_widget_[widget]].push_back(widget);
    }
    on_screen_.clear();
    layout_rows(true);
}

void RecycledList::set_count(int count) {
    count_ = std::max(0, count);
    update_range();
    layout_rows(true);
}

void RecycledList::rebind() { layout_rows(true); }

void RecycledList::rebind(int index) {
    const auto it = on_screen_.find(index);
    if (it != on_screen_.end() && source_.bind) source_.bind(it->second, index);
}

void RecycledList::set_row_height(int height) {
    height = std::max(1, height);
    if (height == row_height_) return;
    row_height_ = height;
    update_range();
    layout_rows(false);
}

void RecycledList::set_spacing(int spacing) {
    spacing = std::max(0, spacing);
    if (spacing == spacing_) return;
    spacing_ = spacing;
    update_range();
    layout_rows(false);
}

int RecycledList::content_height() const {
    if (count_ <= 0) return 0;
    // The last row has no spacing below it: 3 rows of 32 with spacing 4 give 3 * 36 - 4 = 104. The
    // product is taken in 64 bits and capped, since a large count would overflow an int.
    const long long total = static_cast<long long>(count_) * pitch() - spacing_;
    return static_cast<int>(std::min<long long>(total, INT_MAX));
}

void RecycledList::update_range() {
    const int view = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    // A smaller maximum can pull the bar's value down, and Qt then calls scrollContentsBy(), so a
    // layout may already run in here before the caller's own.
    bar->setRange(0, std::max(0, content_height() - view));
    bar->setPageStep(std::max(1, view));
    bar->setSingleStep(std::max(1, pitch()));
}

void RecycledList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_range();
    layout_rows(false);
}

void RecycledList::scrollContentsBy(int, int) { layout_rows(false); }

// The viewport changes size without the list doing so when the scroll bar appears or goes, so its
// own resize is followed too.
bool RecycledList::viewportEvent(QEvent* event) {
    const bool handled = QAbstractScrollArea::viewportEvent(event);
    if (event->type() == QEvent::Resize) {
        update_range();
        layout_rows(false);
    }
    return handled;
}

void RecycledList::scroll_to(int index) {
    if (index < 0 || index >= count_) return;
    QScrollBar* bar = verticalScrollBar();
    const int top = index * pitch();
    // Moves as little as needed. With rows of 32, no spacing, a view of 100 and value 0, row 5
    // spans 160 to 192, so the value becomes 92 and the row ends at the lower edge.
    if (top < bar->value()) bar->setValue(top);
    else if (top + row_height_ > bar->value() + viewport()->height())
        bar->setValue(top + row_height_ - viewport()->height());
}

void RecycledList::layout_rows(bool all) {
    // Binding, placing or showing a widget can scroll or resize the list and come back here; the
    // nested call does nothing, as the maps are half rebuilt at that point.
    if (laying_out_) return;
    laying_out_ = true;
    const int top = verticalScrollBar()->value();
    const int view = viewport()->height();
    const int width = viewport()->width();
    int first = 0, last = -1;
    if (count_ > 0 && view > 0) {
        // With pitch 32, top 40 and view 100, the rows are 40 / 32 = 1 to 139 / 32 = 4. The - 1
        // leaves out a row that would start exactly at the lower edge. The setters keep the pitch
        // at 1 or more, so it can divide.
        first = std::clamp(top / pitch(), 0, count_ - 1);
        last = std::min(count_ - 1, (top + view - 1) / pitch());
    }

    // Widgets of rows that left the screen (all of them on a rebind) become spare.
    std::unordered_map<int, QWidget*> kept;
    for (const auto& [index, widget] : on_screen_) {
        if (!all && index >= first && index <= last) kept.emplace(index, widget);
        else spare_[kind_of_widget_[widget]].push_back(widget);
    }
    on_screen_ = std::move(kept);

    std::vector<QWidget*> own_now;
    for (int i = first; i <= last; ++i) {
        const QRect geometry(0, i * pitch() - top, width, row_height_);
        if (QWidget* own = source_.own_widget(i)) {
            if (own->geometry() != geometry) own->setGeometry(geometry);
            if (own->isHidden()) own->show();
            own_now.push_back(own);
            continue;
        }
        QWidget* widget = nullptr;
        if (const auto it = on_screen_.find(i); it != on_screen_.end()) {
            widget = it->second;
        } else {
            const int kind = source_.kind_of(i);
            auto& pool = spare_[kind];
            if (!pool.empty()) {
                widget = pool.back();
                pool.pop_back();
            } else {
                widget = source_.make(kind, viewport());
                kind_of_widget_[widget] = kind;
                made_.push_back(widget);
            }
            // Reached only for rows without a kept widget, so changed data needs a rebind to show.
            // While bind runs, index_of() still gives -1 for this widget.
            source_.bind(widget, i);
            on_screen_.emplace(i, widget);
        }
        if (widget->geometry() != geometry) widget->setGeometry(geometry);
        if (widget->isHidden()) widget->show();
    }
    // Hiding waits until the rows are filled: a widget that went into the pool above and was taken
    // out again stays visible throughout.
    for (auto& [kind, pool] : spare_) {
        (void)kind;
        for (QWidget* widget : pool)
            if (!widget->isHidden()) widget->hide();
    }
    // Own widgets that left the screen; one deleted meanwhile is dropped.
    for (const QPointer<QWidget>& own : own_shown_)
        if (own && std::find(own_now.begin(), own_now.end(), own.data()) == own_now.end()) own->hide();
    own_shown_.assign(own_now.begin(), own_now.end());
    first_ = first;
    last_ = last;
    laying_out_ = false;
}

std::vector<RecycledList::Shown> RecycledList::shown() const {
    std::vector<Shown> out;
    for (int i = first_; i <= last_ && i < count_; ++i) {
        if (const auto it = on_screen_.find(i); it != on_screen_.end()) out.push_back({i, it->second});
        else if (QWidget* own = source_.own_widget ? source_.own_widget(i) : nullptr) out.push_back({i, own});
    }
    return out;
}

// Knows made widgets only: a row shown by its own widget gives null here, though shown() lists it.
QWidget* RecycledList::widget_of(int index) const {
    if (const auto it = on_screen_.find(index); it != on_screen_.end()) return it->second;
    return nullptr;
}

int RecycledList::index_of(const QWidget* widget) const {
    for (const auto& [index, w] : on_screen_)
        if (w == widget) return index;
    return -1;
}

std::vector<QWidget*> RecycledList::made() const { return made_; }

void RecycledList::discard_made() {
    for (QWidget* widget : made_) {
        widget->hide();
        widget->deleteLater();
    }
    // These containers hold plain pointers to the same widgets, so they are emptied together
    // before the layout; an entry left behind would bring back a widget about to be deleted.
    made_.clear();
    on_screen_.clear();
    spare_.clear();
    kind_of_widget_.clear();
    layout_rows(true);
}

}  // namespace widget_kit
