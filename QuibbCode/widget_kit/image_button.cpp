/*
 * Shows a picture as a button, with a yellow cover under the pointer and a faded look when
 * disabled. A source is resolved to a path, decoded to fit the button's device pixels and handed
 * to the animated picture, whose change signal repaints only the area involved. Resizes and
 * enabled changes are settled in callbacks at the next event loop pass, dropped if the button is
 * destroyed first.
 */
#include "widget_kit/image_button.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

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
    path_ = resolve_resource(source);
    decode();
}

QSize ImageButton::decode_bound() const {
    // A 50 by 50 button at pixel ratio 1.5 gives 75 by 75. The minimum of 1 by 1 matters because
    // the decoder treats an empty bound as no bound at all.
    return (QSizeF(size()) * devicePixelRatioF()).toSize().expandedTo(QSize(1, 1));
}

void ImageButton::decode() {
    decoded_bound_ = decode_bound();
    if (path_.isEmpty()) picture_.clear();
    else picture_.set_frames(decode_picture_file(path_, {}, decoded_bound_).frames);
}

void ImageButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    if (path_.isEmpty() || decode_due_ || decode_bound() == decoded_bound_) return;
    // Once the layout has settled: one decode for a run of resizes.
    decode_due_ = true;
    schedule_once(0, [this] {
        decode_due_ = false;
        // Checked again because the button may be back at the decoded size by now.
        if (decode_bound() != decoded_bound_) decode();
    }, this);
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
        // The state is read when the callback runs, so several changes within one pass end on the
        // last one.
        opacity_ = isEnabled() ? default_opacity : disabled_opacity;
        update();
    }, this);
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    picture_.paint(painter, QRectF(rect()), fit_mode_);
    // Kept so that the next frame's repaint also covers these pixels, even if that frame has
    // another shape.
    painted_ = picture_.area(QRectF(rect()), fit_mode_);
    // The painter's opacity applies here too: at 0.1 the half-transparent yellow comes out at
    // 0.05.
    if (highlight_) painter.fillRect(rect(), QColor::fromRgbF(1, 1, 0, 0.5f));
}

}  // namespace widget_kit
