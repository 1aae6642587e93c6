/*
 * Draws a push button from values worked out beforehand: update_shape() turns the settings into
 * radius, shadow offset, body colour and the rectangles for icon and text, and paintEvent() draws
 * from them. The body picture comes from a cache shared by the buttons, while icon and text are
 * painted per button. Geometry setters lay out at once; those for text and font size ask for a
 * repaint and leave the layout to a scheduled call. on_press() changes only shadow and colour,
 * which on_release() undoes by running update_shape() again.
 */
#include "widget_kit/rounded_button_img.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/resource_lookup.h"
#include "widget_kit/text_fit.h"

namespace widget_kit {

namespace {

// The radius is held to half the shorter side: 20 stays 20 on a 160 x 55 body but becomes about
// 9.2 on a strip 18.3 high.
QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    const double clamped = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    path.addRoundedRect(r, clamped, clamped);
    return path;
}

// The shadow, the body and the band of one look, drawn once: buttons of the
// same look share the picture, and the looks drawn lately are kept (within
// kLookBytes, the longest unused going first), so that a window going back to
// a size it had draws no rounded shape again.
struct BodyLook {
    QSize widget;
    QRectF body;
    int radius;
    QPointF shadow;
    QRgba64 color;
    qreal dpr;
    // Compares every field, so whatever draw_look() comes to depend on must be a field here;
    // otherwise two different looks would share one picture.
    bool operator==(const BodyLook&) const = default;
};

struct KeptLook {
    BodyLook key;
    QImage image;
    // The use counter's value at the last request; the smallest marks the longest unused picture.
    quint64 used;
};

// 2 MiB. At 4 bytes per pixel a 165 x 60 widget takes 39,600 bytes at ratio 1, so about 52 such
// looks fit; at ratio 2 each takes four times as much.
constexpr qint64 kLookBytes = qint64(2) << 20;

QImage draw_look(const BodyLook& k) {
    // The image is sized in device pixels, while the ratio set below lets the drawing use widget
    // coordinates. An empty widget still gets one pixel, since a painter can't work on a null
    // image.
    QImage image((QSizeF(k.widget) * k.dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(k.dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath body_path = rounded(k.body, k.radius);
    // Painted before the body, so that an opaque body leaves only the shifted edge in sight.
    painter.fillPath(rounded(k.body.translated(k.shadow), k.radius), QColor::fromRgbF(0, 0, 0, 0.3f));
    painter.fillPath(body_path, QColor(k.color));
    const QRectF band_box(k.body.left(), k.body.top(), k.body.width(), k.body.height() / 3);
    // A 160 x 55 body has a band 18.3 high. Radius 20 shrinks to 9.2 there while the body keeps
    // 20, so the band's corners would stick out and have to be cut. With radius 8 both keep 8 and
    // the costlier intersection is skipped.
    QPainterPath band = rounded(band_box, k.radius);
    // The band's corners are the body's unless its height made them smaller.
    if (std::min<double>(k.radius, std::min(band_box.width(), band_box.height()) / 2) <
        std::min<double>(k.radius, std::min(k.body.width(), k.body.height()) / 2))
        band = band.intersected(body_path);
    painter.fillPath(band, QColor::fromRgbF(1, 1, 1, 0.3f));
    return image;
}

// The reference points into the list, and the next call may move or erase its entries, so draw
// with it before asking for another look. The list and counter are shared without a lock, which
// ties this to the GUI thread.
const QImage& body_look(const BodyLook& key) {
    static std::vector<KeptLook> kept;
    static quint64 uses = 0;
    for (KeptLook& k : kept)
        if (k.key == key) {
            k.used = ++uses;
            return k.image;
        }
    QImage image = draw_look(key);
    qint64 bytes = image.sizeInBytes();
    for (const KeptLook& k : kept) bytes += k.image.sizeInBytes();
    // The new picture is counted before it is added. One that exceeds the limit alone empties the
    // list and is still kept, because the caller gets a reference to it.
    while (bytes > kLookBytes && !kept.empty()) {
        const auto oldest = std::min_element(kept.begin(), kept.end(),
                                             [](const KeptLook& a, const KeptLook& b) { return a.used < b.used; });
        bytes -= oldest->image.sizeInBytes();
        kept.erase(oldest);
    }
    kept.push_back(KeptLook{key, std::move(image), ++uses});
    return kept.back().image;
}

// Gives a null image when no file is found or it can't be read; paintEvent() tests for that.
QImage load_picture(const QString& source) {
    const QString path = resolve_resource(source.trimmed());
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    return reader.read();
}

}  // namespace

// label_color_ starts from text_color_, which works because the class declares text_color_ first:
// members are initialised in the order of declaration, not of this list.
RoundedButtonImg::RoundedButtonImg(RoundedButtonImgOptions options, QWidget* parent)
    : QAbstractButton(parent),
      text_(options.text),
      image_source_(options.image_source),
      text_color_(options.color.value_or(Rgba{1, 1, 1, 1})),
      label_color_(text_color_),
      bg_color_value_(options.bg_color_value),
      body_color_(options.bg_color_value),
      bold_(options.bold),
      one_line_(options.one_line),
      font_size_(options.font_size),
      min_font_size_(options.min_font_size),
      corner_radius_(options.corner_radius),
      scale_(options.scale),
      image_text_spacing_(options.image_text_spacing),
      image_size_factor_(options.image_size_factor),
      shown_px_(options.font_size) {
    set_hints_and_size(this, Hints{.size_hint_x = options.size_hint_x,
                                   .size_hint_y = options.size_hint_y,
                                   .width = options.size.width(),
                                   .height = options.size.height(),
                                   .pos_hint = options.pos_hint,
                                   .overhang = QMarginsF(0, 0, kShadowOffset, kShadowOffset)});
    setFocusPolicy(Qt::NoFocus);  // a click leaves the keyboard focus where it was
    icon_ = load_picture(image_source_);
    if (options.disabled) setEnabled(false);

    connect(this, &QAbstractButton::pressed, this, &RoundedButtonImg::on_press);
    connect(this, &QAbstractButton::released, this, &RoundedButtonImg::on_release);
    // Qt emits released before clicked, so the button has left its pressed look by the time the
    // callback runs.
    if (options.on_release)
        connect(this, &QAbstractButton::clicked, this, [fn = options.on_release] { run_guarded(fn); });

    // Laid out at once so that the getters have values right after construction, and once more
    // later to take in what changed in between.
    update_shape();
    schedule_once(0, [this] { update_shape(); }, this);
}

// The shadow is drawn inside the widget: where the hints leave no overhang
// for it (hints set afresh by a screen), the body makes the room.
QRectF RoundedButtonImg::body_rect() const {
    // With a 165 x 60 widget and an overhang of 5 right and below, the body is 160 x 55; with no
    // overhang the result is the same, as at least kShadowOffset is taken off those two sides.
    const QMarginsF o = hints_of(this).overhang;
    return QRectF(rect()).marginsRemoved(
        QMarginsF(o.left(), o.top(), std::max(o.right(), kShadowOffset), std::max(o.bottom(), kShadowOffset)));
}

// Goes by the source text, not by whether a picture was loaded: one that couldn't be read still
// takes up its square in the layout.
bool RoundedButtonImg::has_icon() const { return !image_source_.trimmed().isEmpty(); }

QFont RoundedButtonImg::label_font() const { return font_with_px(shown_px_, bold_, font()); }

// Measuring in text_rect() and drawing in paintEvent() both use these flags, so that the clip test
// there sees the text as drawn.
int RoundedButtonImg::text_flags() const {
    return Qt::AlignCenter | (!icon_visible_ && wrapped_ ? Qt::TextWordWrap : 0);
}

QRectF RoundedButtonImg::text_rect() const { return text_bounds(text_, label_font(), label_rect_, text_flags()); }

// The hints describe the body, so the shadow strip is added: 160 x 55 asks for 165 x 60.
QSize RoundedButtonImg::sizeHint() const {
    const Hints h = hints_of(this);
    return QSize(int(std::lround(h.width.value_or(160) + kShadowOffset)),
                 int(std::lround(h.height.value_or(55) + kShadowOffset)));
}

// A repaint that comes before the scheduled layout draws the new text with the former size and
// rectangle.
void RoundedButtonImg::set_text(const QString& text) {
    text_ = text;
    update();
    schedule_once(0, [this] { update_shape(); }, this);
}

// Holds until set_text_color() or the next change of the enabled state, both of which put
// text_color_ back.
void RoundedButtonImg::set_color(const Rgba& color) {
    label_color_ = color;
    update();
}

void RoundedButtonImg::set_bg_color(const Rgba& rgba) {
    bg_color_value_ = rgba;
    apply_bg_color();
}

void RoundedButtonImg::set_text_color(const Rgba& rgba) {
    text_color_ = rgba;
    label_color_ = rgba;
    update();
}

void RoundedButtonImg::set_corner_radius(double radius) {
    corner_radius_ = radius;
    update_shape();
}

void RoundedButtonImg::set_scale(double scale) {
    scale_ = scale;
    update_shape();
}

void RoundedButtonImg::set_min_font_size(std::optional<double> px) {
    min_font_size_ = px;
    update();
    schedule_once(0, [this] { update_shape(); }, this);
}

void RoundedButtonImg::set_font_size(double px) {
    font_size_ = px;
    update();
    schedule_once(0, [this] { update_shape(); }, this);
}

void RoundedButtonImg::set_image_source(const QString& source) {
    image_source_ = source;
    icon_ = load_picture(source);
    update();  // the placement follows at the next shape update
}

void RoundedButtonImg::set_image_text_spacing(double px) {
    image_text_spacing_ = px;
    update_shape();
}

void RoundedButtonImg::set_image_size_factor(double factor) {
    image_size_factor_ = factor;
    update_shape();
}

void RoundedButtonImg::update_shape() {
    // The cast drops the fraction: 15 * 0.5 gives 7.
    radius_ = static_cast<int>(corner_radius_ * scale_);
    shadow_offset_ = QPointF(kShadowOffset, kShadowOffset);
    layout_content();
    apply_bg_color();
}

double RoundedButtonImg::smallest_px() const {
    // A minimum above the font size is lowered to it: with font size 10 and minimum 14 the limit
    // is 10, so fitting can't enlarge the text.
    return min_font_size_ ? std::min(*min_font_size_, font_size_) : min_fit_px(font_size_);
}

void RoundedButtonImg::layout_content() {
    const QRectF body = body_rect();
    // The text keeps clear of the rounded ends.
    const double margin = std::min(0.25 * radius_, 0.06 * body.width());
    const QRectF inner = body.adjusted(margin, 0, -margin, 0);
    if (!has_icon()) {
        icon_visible_ = false;
        icon_rect_ = QRectF(body.topLeft(), QSizeF(0, 0));
        const TextFit fit = fit_(text_, font(), bold_, inner.size(), font_size_, smallest_px(), !one_line_);
        shown_px_ = fit.px;
        wrapped_ = fit.wrapped;
        // The text was fitted to the narrower inner box but is centred in the whole body, which
        // has the same centre.
        label_rect_ = body;
        update();
        return;
    }
    // The icon's square follows the body's height: 55 * 0.55 = 30.25. Without text the spacing
    // falls away too, so that the icon stands alone in the centre.
    const double s = body.height() * image_size_factor_;
    const double spacing = text_.isEmpty() ? 0.0 : image_text_spacing_;
    const QSizeF room(std::max(0.0, inner.width() - s - spacing), body.height());
    // Beside an icon the text is kept to one line whatever one_line_ says, hence the fixed false.
    const TextFit fit = fit_(text_, font(), bold_, room, font_size_, smallest_px(), false);
    // Has to be stored before the text is measured, because label_font() reads it.
    shown_px_ = fit.px;
    wrapped_ = false;
    const QSizeF text_size = QFontMetricsF(label_font()).size(0, text_);
    const double tw = text_.isEmpty() ? 0.0 : text_size.width();
    const double th = text_.isEmpty() ? 0.0 : text_size.height();
    const double total = s + spacing + tw;
    // Icon, gap and text are centred as one block. With s 30.25, spacing 8 and a text 60 wide the
    // total is 98.25, so in a body 160 wide the icon starts at 30.875 and the text at 69.125.
    const double start = body.center().x() - total / 2;
    const double cy = body.center().y();
    icon_visible_ = true;
    icon_rect_ = QRectF(start, cy - s / 2, s, s);
    label_rect_ = QRectF(start + s + spacing, cy - th / 2, tw, th);
    update();
}

// Starts from bg_color_value_ each time, so repeated calls don't dim the body further. The pressed
// state isn't considered: a call during a press ends the darkening.
void RoundedButtonImg::apply_bg_color() {
    disabled_look_ = !isEnabled();
    body_color_ = isEnabled() ? bg_color_value_ : scaled_rgb(bg_color_value_, disabled_bg_factor);
    update();
}

void RoundedButtonImg::on_press() {
    pressed_look_ = true;
    shadow_offset_ = QPointF(kPressedShadowOffset, kPressedShadowOffset);
    body_color_ = scaled_rgb(bg_color_value_, press_factor);
    update();
}

void RoundedButtonImg::on_release() {
    pressed_look_ = false;
    update_shape();
    apply_bg_color();
}

void RoundedButtonImg::apply_update() {
    apply_bg_color();
    label_color_ = text_color_;
    update();
}

void RoundedButtonImg::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    // The base class has run by now, and a released signal would have cleared pressed_look_
    // through on_release(), so the look isn't restored twice.
    if (pressed_look_) on_release();  // lifted off the button: no released signal, same look
}

void RoundedButtonImg::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    update_shape();
}

void RoundedButtonImg::moveEvent(QMoveEvent* event) {
    QAbstractButton::moveEvent(event);
    update_shape();
}

void RoundedButtonImg::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Until the scheduled call runs, body and text keep their former look; apply_update() then
    // switches them together, so the two can't disagree in a frame.
    if (event->type() == QEvent::EnabledChange) schedule_once(0, [this] { apply_update(); }, this);
    // A pixel size set on the widget's own font (as the table's refresh after a
    // resize does for every text widget) becomes the label's size; an inherited
    // font leaves it alone.
    if (event->type() == QEvent::FontChange && testAttribute(Qt::WA_SetFont)) {
        const QFont f = font();
        // pixelSize() is -1 for a font sized in points, which is therefore passed over.
        // set_font_size() leaves the widget's own font alone, so this doesn't trigger itself.
        if ((f.resolveMask() & QFont::SizeResolved) && f.pixelSize() > 0 && f.pixelSize() != font_size_)
            set_font_size(f.pixelSize());
    }
}

void RoundedButtonImg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF body = body_rect();
    // Shadow offset and colour are part of the key, so the pressed and disabled looks get pictures
    // of their own next to the normal one.
    const QImage& look = body_look(BodyLook{size(), body, radius_, shadow_offset_, to_qcolor(body_color_).rgba64(),
                                            devicePixelRatioF()});
    painter.drawImage(QPointF(0, 0), look);

    painter.setRenderHint(QPainter::Antialiasing);
    if (icon_visible_ && !icon_.isNull() && icon_rect_.width() > 0) {
        // The picture keeps its proportions inside the square: 64 x 32 in a square of 30.25
        // becomes 30.25 x 15.125, centred.
        QSizeF fitted = QSizeF(icon_.size()).scaled(icon_rect_.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(icon_rect_.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, icon_);
    }
    painter.setFont(label_font());
    QColor pen = to_qcolor(label_color_);
    if (disabled_look_) pen.setAlphaF(static_cast<float>(pen.alphaF() * disabled_text_opacity));
    painter.setPen(pen);
    // Only a text reaching into the rounded corners (or beyond the body) needs
    // the body's outline as its clip.
    const QRectF drawn = text_rect();
    // The same limit as in rounded(). Body minus r at left and right, or minus r at top and
    // bottom, lies wholly inside the outline, so a text within either box needs no clip. For 160 x
    // 55 and r 20, a centred text 100 wide spans 30 to 130, within 20 to 140.
    const double r = std::min<double>(radius_, std::min(body.width(), body.height()) / 2);
    if (!body.adjusted(r, 0, -r, 0).contains(drawn) && !body.adjusted(0, r, 0, -r).contains(drawn))
        painter.setClipPath(rounded(body, radius_));
    painter.drawText(label_rect_, text_flags(), text_);
}

}  // namespace widget_kit
