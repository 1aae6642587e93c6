/*
 * Lets the user pick an avatar image in a popup, with a file list on the left and a preview, a
 * caption and two buttons on the right. A selection sets the chosen path, the preview source and
 * the caption on the GUI thread, while the picture itself is decoded on a pool thread and posted
 * back. Two counters keep late results out: one per preview reload, which drops pictures of
 * earlier sources, and one per selection, which drops caption updates for earlier files. A picture
 * that fails to decode dims the preview and disables Select. The choice leaves as the on_choose
 * signal, from the button or a double click.
 */
#include "widget_kit/avatar_picker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <cmath>
#include <filesystem>
#include <system_error>

#include "widget_kit/avatar_picker_chooser.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/image_frames.h"
#include "widget_kit/legibility.h"
#include "widget_kit/pool_exit.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/still_pictures.h"
#include "widget_kit/units.h"

namespace widget_kit {

// Lower case with the dot, the form is_image compares against; the chooser in the AvatarPicker
// constructor has the same list as wildcard patterns, so a new format goes in both.
const QStringList IMAGE_EXTS = {".png", ".jpg", ".jpeg", ".webp", ".bmp", ".gif", ".tif", ".tiff"};

namespace {

const double kDefaultFontSize = sp(16);
const QString kDefaultTitle = QStringLiteral("Choose an avatar image");

// The extension of the path's last component, dot included: leading dots of
// the name do not begin one; a name without a later dot has none.
QString extension_of(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    // Skipping the leading dots makes ".png" a name without extension (start 1, last dot 0), while
    // "..a.PNG" gives ".PNG" (start 2, dot 3). With no dot at all lastIndexOf gives -1, which is
    // below start as well.
    qsizetype start = 0;
    while (start < name.size() && name[start] == QLatin1Char('.')) ++start;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < start) return QString();
    return name.mid(dot);
}

// "<n> KB" with the size in KiB rounded half to even; empty when the size
// cannot be read.
QString size_text_of(const QString& path) {
    // The error_code overload reports a file that vanished or cannot be read without throwing.
    std::error_code error;
    const std::uintmax_t bytes =
        std::filesystem::file_size(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error) return QString();
    // nearbyint follows the current rounding mode, by default half to even: 2560 bytes are 2.5 and
    // give "2 KB", 3584 bytes are 3.5 and give "4 KB". Files of up to 512 bytes show "0 KB".
    const double kib = std::nearbyint(double(bytes) / 1024.0);
    return QString::number(static_cast<qint64>(kib)) + QStringLiteral(" KB");
}

RoundedButtonImg* make_picker_button(const QString& text, double font_size) {
    return new RoundedButtonImg(
        {.text = text, .font_size = font_size, .size_hint_x = 0.5, .size_hint_y = 1.0});
}

QString base_name_of(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

// Judges by extension and by being an existing regular file, without opening it. A damaged picture
// therefore passes here and is found out only by the preview decode.
bool is_image(const QString& path) {
    if (path.isEmpty()) return false;
    if (!IMAGE_EXTS.contains(extension_of(path).toLower())) return false;
    return QFileInfo(path).isFile();
}

// ---------------------------------------------------------------------------

struct AvatarPreviewImage::Link {
    // Used only on the GUI thread, after a weak_ptr to the Link has been locked; the widget holds
    // the shared_ptr, so the lock fails once the widget is gone.
    AvatarPreviewImage* owner;
};

namespace {

// Preview decodes, for the whole process and never destroyed; drained at exit.
QThreadPool* preview_pool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        // One thread, so previews decode one after another, and a quick run of selections never
        // holds several full-size pictures in memory at once.
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

struct PreviewPicture {
    QImage image;  // fitted inside the box; null when the file holds no readable picture
    QSize source_size;
};

// Runs on the pool thread and touches no widget. Every refusal or failure returns the empty
// result, whose null image deliver takes as a failed decode.
PreviewPicture decode_preview(const QString& path, QSize box) {
    PreviewPicture out;
    const PictureBudget budget;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > budget.max_file_bytes) return out;
    QImageReader reader(path);
    // Applies the orientation stored in the file while reading, so a picture stored as 4000x3000
    // with a quarter turn comes out as 3000x4000.
    reader.setAutoTransform(true);
    const QSize stated = reader.size();
    // Checked before any pixel is decoded, at 4 bytes a pixel. The product is taken in 64 bits
    // because 50000x50000x4 is 10,000,000,000, beyond a 32-bit int. A format that does not state
    // its size skips this test.
    if (stated.isValid() && (stated.width() > budget.max_side || stated.height() > budget.max_side ||
                             qint64(stated.width()) * stated.height() * 4 > budget.max_decoded_bytes))
        return out;
    QImage image = reader.read();
    if (image.isNull()) return out;
    // Taken before scaling and after the orientation is applied: the caption shows the size of the
    // picture, not that of the reduced copy.
    out.source_size = image.size();
    // Only ever shrinks: 3000x4000 in a 400x400 box becomes 300x400, while a 64x64 picture keeps
    // its pixels and is enlarged when painted.
    if (box.isValid() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    out.image = std::move(image);
    return out;
}

}  // namespace

AvatarPreviewImage::AvatarPreviewImage(QWidget* parent)
    : QWidget(parent), link_(std::make_shared<Link>(Link{this})) {}

// Ends the load noted for a decode still running; its result finds the link expired and is
// dropped.
AvatarPreviewImage::~AvatarPreviewImage() { note_load(decoding_, false); }

// Only stores the path; the picture changes at the next reload().
void AvatarPreviewImage::set_source(const QString& source) {
    source_ = source;
}

void AvatarPreviewImage::reload() {
    // Raised before the test for an empty source, so that clearing the preview also invalidates a
    // decode still running for the former file.
    const unsigned generation = ++generation_;
    image_ = QImage();
    source_size_ = QSize();
    failed_ = false;
    update();
    if (source_.isEmpty()) {
        note_load(decoding_, false);
        return;
    }
    note_load(decoding_, true);
    // Scaled once to what the widget shows; before the first layout, to a
    // size no preview exceeds.
    QSize box = (QSizeF(size()) * devicePixelRatioF()).toSize();
    // The box is in device pixels: a 300x200 widget at ratio 2 asks for 600x400. A side under 16
    // is taken as a widget not laid out yet.
    if (box.width() < 16 || box.height() < 16) box = QSize(1024, 1024);
    std::weak_ptr<Link> link = link_;
    const QString path = source_;
    drain_pool_at_exit(preview_pool());
    // The job holds copies and the weak link, never `this`, since the widget may be destroyed
    // while it runs.
    preview_pool()->start([link, path, box, generation] {
        if (link.expired()) return;
        PreviewPicture picture;
        try {
            picture = decode_preview(path, box);
        } catch (...) {
            // An exception must not leave a pool job, as that would end the process; the empty
            // picture makes it an ordinary failed decode.
            picture = {};
        }
        post([link, generation, picture = std::move(picture)]() mutable {
            // Locked on the GUI thread, where widgets are also destroyed, so the owner cannot go
            // away between this test and the call.
            if (auto alive = link.lock())
                alive->owner->deliver(generation, std::move(picture.image), picture.source_size);
        });
    });
}

void AvatarPreviewImage::deliver(unsigned generation, QImage image, QSize source_size) {
    // Must come before note_load: a stale result would otherwise mark the newer decode as
    // finished.
    if (generation != generation_) return;  // an earlier reload
    note_load(decoding_, false);
    failed_ = image.isNull();
    image_ = std::move(image);
    source_size_ = failed_ ? QSize() : source_size;
    update();
    // Emitted last, because the picker's handler reads decoding(), failed() and texture_size()
    // straight away.
    emit decoded(!failed_);
}

// The size of the picture in its file, not of the fitted copy; none while a decode runs, after a
// failure and without a source.
std::optional<QSize> AvatarPreviewImage::texture_size() const {
    if (image_.isNull() || !source_size_.isValid()) return std::nullopt;
    return source_size_;
}

void AvatarPreviewImage::set_opacity(double opacity) {
    opacity_ = opacity;
    update();
}

// The largest centred rectangle that keeps the proportions, in widget coordinates: a 100x100 image
// in a 300x200 widget is drawn 200x200 at (50, 0).
QRectF AvatarPreviewImage::picture_rect() const {
    if (image_.isNull() || width() <= 0 || height() <= 0) return {};
    QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                  fitted.height());
}

void AvatarPreviewImage::paintEvent(QPaintEvent*) {
    const QRectF target = picture_rect();
    if (target.isEmpty()) return;
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

// ---------------------------------------------------------------------------

AvatarPreviewContainer::AvatarPreviewContainer(QWidget* parent) : QWidget(parent) {}

void AvatarPreviewContainer::update_preview_bg() {
    preview_bg_ = QRectF(rect());
    update();
}

void AvatarPreviewContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_preview_bg();
}

void AvatarPreviewContainer::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    update_preview_bg();
}

// Paints the rounded backdrop; the preview image is a child widget and so is drawn over it.
void AvatarPreviewContainer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f));
    painter.drawRoundedRect(preview_bg_, 12, 12);
}

// ---------------------------------------------------------------------------

AvatarPicker::AvatarPicker(const AvatarPickerOptions& options) : Popup(options.popup) {
    // An empty title, language or start path counts as not given. Only "CHN" selects the Chinese
    // texts, and other languages show the English ones.
    set_title(options.title && !options.title->isEmpty() ? *options.title : kDefaultTitle);
    language_ = options.language && !options.language->isEmpty() ? *options.language
                                                                 : QStringLiteral("ENG");
    font_size_ = options.font_size.value_or(kDefaultFontSize);
    set_size_hint(options.size_hint_x, options.size_hint_y);
    set_auto_dismiss(false);

    auto* root = new QWidget;
    auto* root_layout = new GridLayout(root);
    root_layout->set_cols(2);
    root_layout->set_spacing(dp(12));
    root_layout->set_padding(dp(12));

    auto* left_box = new QWidget;
    auto* left_layout = new BoxLayout(BoxLayout::Orientation::Vertical, left_box);

    fc_ = new AvatarListFileChooser({"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp", "*.gif", "*.tif",
                                     "*.tiff"});
    if (options.start_path && !options.start_path->isEmpty() && QFileInfo(*options.start_path).isDir())
        fc_->set_path(*options.start_path);
    {
        // Light names on a dark list, readable whatever the window's palette.
        QPalette list_palette = fc_->palette();
        // Set for all three groups, or the list would change colours when the window loses focus
        // or the list is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            list_palette.setColor(group, QPalette::Base, QColor::fromRgbF(0.12f, 0.12f, 0.14f));
            list_palette.setColor(group, QPalette::AlternateBase, QColor::fromRgbF(0.16f, 0.16f, 0.18f));
            list_palette.setColor(group, QPalette::Text, QColor::fromRgbF(0.95f, 0.95f, 0.95f));
            list_palette.setColor(group, QPalette::Highlight, QColor::fromRgbF(0.3f, 0.6f, 0.9f));
            list_palette.setColor(group, QPalette::HighlightedText, Qt::black);
        }
        fc_->setPalette(list_palette);
    }
    connect(fc_, &AvatarListFileChooser::selection_changed, this,
            &AvatarPicker::on_selection_change);
    connect(fc_, &AvatarListFileChooser::submit, this, &AvatarPicker::on_submit_double_click);
    left_layout->add_widget(fc_, Hints{});

    auto* right_box = new QWidget;
    auto* right_layout = new BoxLayout(BoxLayout::Orientation::Vertical, right_box);
    right_layout->set_spacing(dp(8));

    preview_container_ = new AvatarPreviewContainer;
    auto* preview_layout = new BoxLayout(BoxLayout::Orientation::Horizontal, preview_container_);
    preview_img_ = new AvatarPreviewImage;
    // The same dimmed look that update_preview_visibility gives when there is no picture to
    // choose; Select starts disabled below to match.
    preview_img_->set_opacity(0.25);
    preview_layout->add_widget(preview_img_, Hints{});

    info_text_default_ = language_ == QLatin1String("CHN")
                             ? QStringLiteral("请选择一个图片文件以预览。")
                             : QStringLiteral("Select an image file to preview.");
    info_text_ = info_text_default_;

    info_label_ = new QLabel;
    // The caption is HTML with a bold name and line breaks, so text taken from a file name has to
    // be escaped before it goes in.
    info_label_->setTextFormat(Qt::RichText);
    info_label_->setWordWrap(true);
    info_label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    info_label_->setFont(font_with_px(font_size_, false, info_label_->font()));
    // Labels of the kit write white unless told otherwise.
    QPalette label_palette = info_label_->palette();
    label_palette.setColor(QPalette::WindowText,
                           readable_on(to_qcolor(options.popup.background_color), Qt::white));
    info_label_->setPalette(label_palette);

    auto* button_row = new QWidget;
    auto* button_layout = new BoxLayout(BoxLayout::Orientation::Horizontal, button_row);
    button_layout->set_spacing(dp(10));
    const bool chinese = language_ == QLatin1String("CHN");
    btn_cancel_ = make_picker_button(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"),
                                     font_size_);
    btn_use_ = make_picker_button(chinese ? QStringLiteral("选用") : QStringLiteral("Select"),
                                  font_size_);
    btn_use_->setEnabled(false);
    connect(btn_cancel_, &RoundedButtonImg::clicked, this, [this] { dismiss(); });
    connect(btn_use_, &RoundedButtonImg::clicked, this, [this] { on_use_this_image(); });
    button_layout->addWidget(btn_cancel_);
    button_layout->addWidget(btn_use_);

    Hints preview_hints;
    preview_hints.size_hint_y = 0.6;
    right_layout->add_widget(preview_container_, preview_hints);
    Hints label_hints;
    label_hints.size_hint_y = 0.2;
    right_layout->add_widget(info_label_, label_hints);
    Hints row_hints;
    row_hints.size_hint_x = 0.6;
    row_hints.size_hint_y = 0.1;
    row_hints.pos_hint.center_x = 0.5;
    right_layout->add_widget(button_row, row_hints);

    Hints column;
    column.size_hint_x = 0.5;
    root_layout->add_widget(left_box, column);
    root_layout->add_widget(right_box, column);
    set_content(root);

    // Set directly: info_text_ already holds this text, so set_info_text would return early and
    // leave the label blank.
    info_label_->setText(info_text_);
    connect(this, &Popup::opened, this, &AvatarPicker::on_open);
    connect(preview_img_, &AvatarPreviewImage::decoded, this, &AvatarPicker::on_preview_decoded);
}

void AvatarPicker::on_open() {
    // Deferred until the opened signal has been handled; the QPointer covers a chooser deleted in
    // the meantime.
    schedule_once(0, [fc = QPointer<AvatarListFileChooser>(fc_)] {
        if (fc) fc->setFocus(Qt::OtherFocusReason);
    }, fc_);
}

void AvatarPicker::set_preview_visible(bool visible) {
    if (visible == preview_visible_) return;
    preview_visible_ = visible;
    update_preview_visibility();
}

void AvatarPicker::set_preview_source(const QString& source) {
    // Choosing the same path again starts no new decode, so the picture, or its failure, stays as
    // it was.
    if (source == preview_source_) return;
    preview_source_ = source;
    update_preview_source();
}

void AvatarPicker::set_info_text(const QString& text) {
    if (text == info_text_) return;
    info_text_ = text;
    info_label_->setText(info_text_);
}

void AvatarPicker::update_preview_visibility() {
    preview_img_->set_opacity(preview_visible_ ? 1.0 : 0.25);
    btn_use_->setEnabled(preview_visible_);
}

void AvatarPicker::update_preview_source() {
    preview_img_->set_source(preview_source_);
    preview_img_->reload();
}

// Only the first selected path counts. The caption is rewritten before a known failure is
// reported, because show_undecodable appends to it.
void AvatarPicker::on_selection_change(const QStringList& selection_list) {
    const QString path = selection_list.isEmpty() ? QString() : selection_list.front();
    set_selected_path(path);
    if (is_image(path)) {
        set_preview_visible(true);
        set_preview_source(path);
        set_info_text(QStringLiteral("<b>") + base_name_of(path).toHtmlEscaped() +
                      QStringLiteral("</b><br>") + size_text_of(path));
        // Makes timers of earlier selections void. Choosing the same file again also takes a new
        // number, so its rewritten caption gets its dimensions once more.
        const std::uint64_t selection = ++image_selections_;
        // The same file again is not decoded again: a known failure stands.
        if (!preview_img_->decoding() && preview_img_->failed()) show_undecodable();
        // With a decode of 40 ms, on_preview_decoded finds nothing waiting and this timer adds the
        // dimensions. With one of 300 ms, the timer finds it running and leaves its number in
        // dimensions_waiting_, and the decoded signal adds them. Either way they are appended
        // once.
        schedule_once(0.1, [this, selection] { update_dimensions_later(selection); }, this);
    } else {
        // A cleared or unsuitable selection counts too, so a pending timer cannot append
        // dimensions to the default text.
        ++image_selections_;
        set_preview_visible(false);
        set_preview_source(QString());
        set_info_text(info_text_default_);
    }
}

void AvatarPicker::update_dimensions_later(std::uint64_t selection) {
    if (selection != image_selections_) return;  // a later selection owns the caption
    if (preview_img_->decoding()) {
        dimensions_waiting_ = selection;  // added when the picture arrives
        return;
    }
    const std::optional<QSize> size = preview_img_->texture_size();
    // After a failed decode there is no size, and the caption keeps its error line.
    if (!size || size->width() == 0 || size->height() == 0) return;
    // Appends to the present caption: "<b>a.png</b><br>12 KB" gains "<br>640x480 px".
    set_info_text(info_text_ + QStringLiteral("<br>") + QString::number(size->width()) +
                  QStringLiteral("x") + QString::number(size->height()) + QStringLiteral(" px"));
}

void AvatarPicker::on_preview_decoded(bool ok) {
    if (!ok) {
        dimensions_waiting_ = 0;
        show_undecodable();
        return;
    }
    // 0 means that no selection is waiting. A number left by an earlier selection does not match
    // the current one and is ignored.
    if (dimensions_waiting_ != 0 && dimensions_waiting_ == image_selections_) {
        dimensions_waiting_ = 0;
        update_dimensions_later(image_selections_);
    }
}

void AvatarPicker::show_undecodable() {
    // Also keeps the message from being added twice, since the next line clears the flag tested
    // here.
    if (!preview_visible_) return;  // the selection moved on to something else
    set_preview_visible(false);     // Select disabled, preview dimmed
    set_info_text(info_text_ + QStringLiteral("<br>") +
                  (language_ == QLatin1String("CHN") ? QStringLiteral("无法读取这张图片。")
                                                     : QStringLiteral("This picture cannot be read.")));
}

// Whether `path` is the previewed picture and it could not be decoded.
bool AvatarPicker::unreadable(const QString& path) const {
    // False while the decode is running, so a file can be chosen before its preview appears; a
    // path other than the previewed one is not judged here.
    return path == preview_source_ && !preview_img_->decoding() && preview_img_->failed();
}

void AvatarPicker::on_use_this_image() {
    // The file is tested again because it may have been removed since it was selected. Only the
    // signal is sent; the popup is not closed here.
    if (is_image(selected_path_) && !unreadable(selected_path_)) emit on_choose(selected_path_);
}

void AvatarPicker::on_submit_double_click(const QStringList& selection_list) {
    const QString path = selection_list.isEmpty() ? QString() : selection_list.front();
    // Takes the path from the signal, not selected_path_, and applies the same two tests as the
    // button.
    if (is_image(path) && !unreadable(path)) emit on_choose(path);
}

}  // namespace widget_kit
