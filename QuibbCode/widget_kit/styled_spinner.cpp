/*
 * Draws a flat button whose click shows or hides a list of options, and turns a choice in that
 * list into the button's text. The list is a separate layer widget, made once, refilled by
 * update_dropdown() and put into the face's current window when it opens. Mouse presses pass a
 * time filter first; a swallowed press never reaches QAbstractButton, so no click follows it and
 * the list stays as it is. A choice goes through on_select(), which sets the text, hides the layer
 * and resets the face colours.
 */
#include "widget_kit/styled_spinner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <spdlog/spdlog.h>

#include "debounce_util/debounce_util.h"
#include "game_clock/game_clock.h"
#include "tessaro_storage/named_logger.h"

namespace widget_kit {

// The open list: a transparent layer over the whole window that closes the
// list on a click outside it, holding a scrolled column of option buttons.
class StyledSpinner::Dropdown : public QWidget {
public:
    Dropdown() {
        // Without this, mouse events that the layer or its children ignore would travel on to the
        // window below.
        setAttribute(Qt::WA_NoMousePropagation);
        scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        column = new QWidget;
        layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The stretch stays the last item and takes the spare height, so the options stay packed
        // at the top.
        layout->addStretch(1);
        scroll->setWidget(column);
        hide();
    }
    // Deletion is deferred because a text_changed handler may call set_values() while an option's
    // click is still being handled.
    void clear_options() {
        for (SpinnerOption* o : options()) {
            layout->removeWidget(o);
            o->hide();
            o->deleteLater();
        }
    }
    // Inserts just before the stretch: with two options count() is 3, so the new one goes in at
    // index 2.
    void add_option(SpinnerOption* o) { layout->insertWidget(layout->count() - 1, o); }
    QList<SpinnerOption*> options() const {
        QList<SpinnerOption*> out;
        for (int i = 0; i < layout->count(); ++i)
            if (auto* o = qobject_cast<SpinnerOption*>(layout->itemAt(i)->widget())) out.append(o);
        return out;
    }
    void place_under(QWidget* face) {
        QWidget* window = face->window();
        setParent(window);
        setGeometry(window->rect());
        // The layer covers the window from its origin, so window coordinates serve as the layer's
        // own.
        const QRect f(face->mapTo(window, QPoint(0, 0)), face->size());
        int content = 0;
        for (SpinnerOption* o : options()) content += o->sizeHint().height();
        // QRect::bottom() is top + height - 1, hence the - 1 here. In a window 600 high, a face at
        // top 500 and 40 high has 60 below and 500 above; a list of 100 then opens upwards, from
        // 400 to the face's top edge.
        const int below = window->height() - f.bottom() - 1;
        const int above = f.top();
        QRect frame;
        // Below is also taken when neither side has room for the whole list but below is no
        // smaller; the height is then cut to the room and the rest is reached by scrolling.
        if (content <= below || below >= above) frame = QRect(f.left(), f.bottom() + 1, f.width(), std::min(content, below));
        else frame = QRect(f.left(), f.top() - std::min(content, above), f.width(), std::min(content, above));
        scroll->setGeometry(frame);
        // Moving to another window hides a widget, so it has to be shown again, and raised above
        // its siblings to catch clicks outside the list.
        show();
        raise();
    }

    QScrollArea* scroll;
    QWidget* column;
    QVBoxLayout* layout;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (!scroll->geometry().contains(event->position().toPoint())) hide();
    }
};

namespace {
// One hook shared by all spinners, built at first use.
std::function<double()>& clock_hook() {
    static std::function<double()> hook;
    return hook;
}
}  // namespace

void StyledSpinner::set_touch_clock(std::function<double()> clock) { clock_hook() = std::move(clock); }

double StyledSpinner::touch_clock() {
    if (clock_hook()) return clock_hook()();
    return std::chrono::duration<double>(game_clock::now().time_since_epoch()).count();
}

SpinnerOption::SpinnerOption(const QString& text, double height, double font_size, const Rgba& bg, const Rgba& fg,
                             QWidget* parent)
    : QAbstractButton(parent), bg_(bg), fg_(fg), height_(height) {
    setText(text);
    setFont(font_with_px(font_size, false, font()));
    setFixedHeight(int(std::lround(height)));
    set_hints(this, Hints{.size_hint_x = 1.0, .size_hint_y = std::nullopt, .height = height});
}

// The height must be the same rounded value as the fixed height, since place_under() adds these up
// to size the list: five options of 20 px make a frame of 100.
QSize SpinnerOption::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(text()) + 8, int(std::lround(height_)));
}

void SpinnerOption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), to_qcolor(bg_));
    painter.setPen(to_qcolor(fg_));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

StyledSpinner::StyledSpinner(StyledSpinnerOptions options, QWidget* parent)
    : QAbstractButton(parent),
      text_(options.text),
      values_(options.values),
      dropdown_font_size_(options.dropdown_font_size),
      dropdown_height_(options.dropdown_height),
      dropdown_bg_color_(options.dropdown_bg_color),
      dropdown_text_color_(options.dropdown_text_color),
      selected_bg_color_(options.selected_bg_color),
      selected_text_color_(options.selected_text_color),
      face_bg_(options.selected_bg_color),
      face_fg_(options.selected_text_color),
      font_size_(options.font_size),
      dropdown_(new Dropdown) {
    setFont(font_with_px(font_size_, false, font()));
    set_hints(this, options.hints);
    update_dropdown();
    // Keyboard clicks arrive here too; the time filter sees only mouse presses.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (is_open()) close_dropdown();
        else open_dropdown();
    });
}

StyledSpinner::~StyledSpinner() {
    // The layer has no parent until the first opening, and afterwards belongs to a window that may
    // go first; the QPointer is then null and nothing is deleted twice.
    if (dropdown_) delete dropdown_.data();
}

void StyledSpinner::set_text(const QString& text) {
    // Choosing the text already shown emits nothing, though on_select() still closes the list and
    // resets the colours.
    if (text_ == text) return;
    text_ = text;
    update();
    emit text_changed(text);
}

void StyledSpinner::set_values(const QStringList& values) {
    values_ = values;
    update_dropdown();
}

bool StyledSpinner::is_open() const { return dropdown_ && dropdown_->isVisible(); }

void StyledSpinner::open_dropdown() {
    // A spinner that is itself the window has no surrounding window to hold the layer.
    if (dropdown_ && window() != this) dropdown_->place_under(this);
}

void StyledSpinner::close_dropdown() {
    if (dropdown_) dropdown_->hide();
}

QList<SpinnerOption*> StyledSpinner::option_buttons() const {
    return dropdown_ ? dropdown_->options() : QList<SpinnerOption*>{};
}

QWidget* StyledSpinner::dropdown() const { return dropdown_; }

void StyledSpinner::set_face_colors(const Rgba& bg, const Rgba& fg) {
    face_bg_ = bg;
    face_fg_ = fg;
    update();
}

void StyledSpinner::update_dropdown() {
    if (!dropdown_) return;
    dropdown_->clear_options();
    for (const QString& value : values_) {
        auto* option = new SpinnerOption(value, dropdown_height_, dropdown_font_size_, dropdown_bg_color_,
                                         dropdown_text_color_);
        debounce_util::bind_debounced_once(option, &QAbstractButton::clicked,
                                           [this, option] { on_select(option); }, kOptionInterval, this);
        dropdown_->add_option(option);
    }
    // The content height may have changed, so an open list is measured and placed again.
    if (is_open()) dropdown_->place_under(this);
}

// Handlers of text_changed run inside set_text(), while the list is still open; face colours they
// set are overwritten by the last step here.
void StyledSpinner::on_select(SpinnerOption* option) {
    set_text(option->text());
    close_dropdown();
    set_face_colors(selected_bg_color_, selected_text_color_);
}

// Swallowed presses do not move the reference. With an interval of 0.15 and a press accepted at
// 10.00, one at 10.10 is dropped and one at 10.16 is accepted. The first press has no reference
// and gets -1, which passes.
void StyledSpinner::mousePressEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint())) {
        const double now = touch_clock();
        // A clock set back gives a negative gap: the touch is accepted and becomes the new reference.
        const double since = last_touch_ts_ ? now - *last_touch_ts_ : -1.0;
        if (since >= 0 && since < touch_min_interval_) {
            SPDLOG_LOGGER_INFO(tessaro_log::tessaro(), "StyledSpinner: debounced extra touch_down");
            event->accept();
            return;
        }
        last_touch_ts_ = now;
    }
    QAbstractButton::mousePressEvent(event);
}

void StyledSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Set before the fill, so that background and text fade alike.
    if (!isEnabled()) painter.setOpacity(kDisabledShare);
    painter.fillRect(rect(), to_qcolor(face_bg_));
    painter.setPen(to_qcolor(face_fg_));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace widget_kit
