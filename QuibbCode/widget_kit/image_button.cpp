#include "widget_kit/image_button.h"

#include <QEvent>
#include <QPainter>

#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/resource_lookup.h"

namespace widget_kit {

ImageButton::ImageButton(ImageButtonOptions options, QWidget* parent)
    : QAbstractButton(parent), HoverBehavior(this, options.hover_enabled), fit_mode_(options.fit_mode) {
    setFocusPolicy(Qt::NoFocus);  // a click leaves the keyboard focus where it was
    set_hints_and_size(this, Hints{.size_hint_x = options.size_hint_x,
                                   .size_hint_y = options.size_hint_y,
                                   .width = options.size.width(),
                                   .height = options.size.height(),
                                   .pos_hint = options.pos_hint});
    picture_.set_anim_delay(options.anim_delay);
    connect(&picture_, &AnimatedPicture::changed, this, &ImageButton::repaint_picture);
    picture_.follow_visibility(this);
    set_source(options.source);
    if (options.disabled) setEnabled(false);
    update_disabled_appearance();
}

void ImageButton::set_source(const QString& source) {
    source_ = source;
    const QString path = resolve_resource(source);
    if (path.isEmpty()) picture_.clear();
    else picture_.set_frames(decode_picture_file(path).frames);
}

// A new frame repaints the old and the new picture's pixels, not the whole button.
void ImageButton::repaint_picture() { update(painted_.united(picture_.area(QRectF(rect()), fit_mode_))); }

void ImageButton::set_fit_mode(FitMode mode) {
    fit_mode_ = mode;
    update();
}

void ImageButton::on_enter() {
    if (!hover_enabled()) return;
    highlight_ = true;
    update();
}

void ImageButton::on_leave() {
    if (!highlight_) return;
    highlight_ = false;
    update();
}

void ImageButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update_disabled_appearance();
}

void ImageButton::update_disabled_appearance() {
    schedule_once(0, [this] {
        opacity_ = isEnabled() ? default_opacity : disabled_opacity;
        update();
    }, this);
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    picture_.paint(painter, QRectF(rect()), fit_mode_);
    painted_ = picture_.area(QRectF(rect()), fit_mode_);
    if (highlight_) painter.fillRect(rect(), QColor::fromRgbF(1, 1, 0, 0.5f));
}

}  // namespace widget_kit
