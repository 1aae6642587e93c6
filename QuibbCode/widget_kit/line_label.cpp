/*
 * Limits how often a message line changes. While a frame is open, write() parks the text in
 * waiting_; end_frame() shows it, which may open the next frame. Comparing the label's text with
 * shown_ reveals writes that bypassed write().
 */
#include "widget_kit/line_label.h"

#include <utility>

#include "widget_kit/gui_dispatcher.h"

namespace widget_kit {

LineLabel::LineLabel(const QString& text, QWidget* parent) : QLabel(text, parent), shown_(text) {}

void LineLabel::set_holding(bool on) {
    holding_ = on;
    if (on || !waiting_) return;
    const QString text = std::exchange(waiting_, std::nullopt).value();
    if (this->text() == shown_) show_now(text);
}

void LineLabel::write(const QString& text) {
    if (!frame_open_) {
        waiting_.reset();
        show_now(text);
        return;
    }
    // Written on the label meanwhile: that text came before this one.
    if (this->text() != shown_) shown_ = this->text();
    // Going back to the text on show drops the one waiting: with A shown, writing B and then A
    // within a frame leaves A and paints nothing.
    if (text == shown_) {
        waiting_.reset();
        return;
    }
    waiting_ = text;
}

void LineLabel::show_waiting() {
    if (!waiting_) return;
    const QString text = std::exchange(waiting_, std::nullopt).value();
    // Written on the label after the waiting text: the label's is the newer.
    if (this->text() != shown_) return;
    show_now(text);
}

QString LineLabel::line() const {
    if (waiting_ && text() == shown_) return *waiting_;
    return text();
}

void LineLabel::show_now(const QString& text) {
    const bool changed = text != this->text();
    if (changed) setText(text);
    shown_ = text;
    // An unchanged text opens no frame, and while one is open no second timer is started.
    if (!holding_ || !changed || frame_open_) return;
    frame_open_ = true;
    schedule_once(kLineFrameSeconds, [this] { end_frame(); }, this);
}

void LineLabel::end_frame() {
    // Cleared first, since show_now() opens the next frame only when none is open.
    frame_open_ = false;
    show_waiting();
}

void write_line(QLabel* label, const QString& text) {
    if (!label) return;
    if (auto* line = dynamic_cast<LineLabel*>(label)) {
        line->write(text);
        return;
    }
    label->setText(text);
}

QString line_text(const QLabel* label) {
    if (!label) return {};
    if (const auto* line = dynamic_cast<const LineLabel*>(label)) return line->line();
    return label->text();
}

}  // namespace widget_kit
