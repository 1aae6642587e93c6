#pragma once
// The picture-file chooser popup: a file list on the left; on the right a
// preview on a dark rounded ground, a caption with the file's name, size and
// pixel dimensions, and Cancel / Select. A choice (Select, or a double click
// on a file) emits on_choose; the picker never closes itself on a choice.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "widget_kit/avatar_picker_chooser.h"
#include "widget_kit/popup.h"

class QLabel;

namespace widget_kit {

class RoundedButtonImg;

// The accepted picture extensions, lower case, dot included.
extern const QStringList IMAGE_EXTS;

// True when the path's last extension (lower-cased) is one of IMAGE_EXTS and
// the path names an existing regular file (links followed).
bool is_image(const QString& path);

// The image of the preview: fits the picture inside itself keeping its aspect
// ratio. Every reload reads the file afresh on a worker thread and scales it
// there, once, to the widget's size; painting draws that copy.
class AvatarPreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit AvatarPreviewImage(QWidget* parent = nullptr);
    ~AvatarPreviewImage() override;

    QString source() const { return source_; }
    void set_source(const QString& source);
    void reload();
    // The pixel size of the loaded picture (the file's, not the scaled
    // copy's); none while nothing is loaded.
    std::optional<QSize> texture_size() const;
    bool decoding() const { return decoding_; }
    // The last reload found no picture it could decode.
    bool failed() const { return failed_; }
    // The picture as drawn, scaled to the widget.
    const QImage& shown_image() const { return image_; }
    double opacity() const { return opacity_; }
    void set_opacity(double opacity);
    // Where the picture is drawn, in widget coordinates (empty without one).
    QRectF picture_rect() const;

signals:
    // A reload finished: ok is false when the file held no readable picture.
    void decoded(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Link;
    void deliver(unsigned generation, QImage image, QSize source_size);

    QString source_;
    QImage image_;
    QSize source_size_;
    double opacity_ = 1.0;
    unsigned generation_ = 0;
    bool decoding_ = false;
    bool failed_ = false;
    std::shared_ptr<Link> link_;
};

// The box that holds the preview, painted with its dark rounded ground.
class AvatarPreviewContainer : public QWidget {
    Q_OBJECT
public:
    explicit AvatarPreviewContainer(QWidget* parent = nullptr);
    // The rounded ground, in container coordinates: always the whole box.
    QRectF preview_bg_rect() const { return preview_bg_; }
    void update_preview_bg();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QRectF preview_bg_;
};

struct AvatarPickerOptions {
    std::optional<QString> start_path = std::nullopt;
    std::optional<QString> title = std::nullopt;
    std::optional<QString> language = std::nullopt;
    std::optional<double> font_size = std::nullopt;  // default 16 sp
    double size_hint_x = 1.0;
    double size_hint_y = 1.0;
    PopupOptions popup = {};  // further settings of the popup (title colour, size, ...)
};

class AvatarPicker : public Popup {
    Q_OBJECT

public:
    explicit AvatarPicker(const AvatarPickerOptions& options = {});

    QString language() const { return language_; }
    double font_size() const { return font_size_; }
    QString info_text_default() const { return info_text_default_; }

    QString selected_path() const { return selected_path_; }
    QString preview_source() const { return preview_source_; }
    bool preview_visible() const { return preview_visible_; }
    // The caption as Qt rich text; outside texts (file names) are escaped.
    QString info_text() const { return info_text_; }

    AvatarListFileChooser* fc() const { return fc_; }
    AvatarPreviewContainer* preview_container() const { return preview_container_; }
    AvatarPreviewImage* preview_img() const { return preview_img_; }
    QLabel* info_label() const { return info_label_; }
    RoundedButtonImg* btn_use() const { return btn_use_; }
    RoundedButtonImg* btn_cancel() const { return btn_cancel_; }

    void on_selection_change(const QStringList& selection_list);
    void on_submit_double_click(const QStringList& selection_list);
    void on_use_this_image();
    void on_open();

signals:
    // A picture file was chosen: its path.
    void on_choose(const QString& path);

private:
    void set_selected_path(const QString& path) { selected_path_ = path; }
    void set_preview_visible(bool visible);
    void set_preview_source(const QString& source);
    void set_info_text(const QString& text);
    void update_preview_visibility();
    void update_preview_source();
    void update_dimensions_later(std::uint64_t selection);
    void on_preview_decoded(bool ok);
    void show_undecodable();
    bool unreadable(const QString& path) const;

    QString language_;
    double font_size_;
    QString info_text_default_;

    QString selected_path_;
    QString preview_source_;
    QString info_text_;
    bool preview_visible_ = false;
    // Counts image selections, so that a dimension line is only ever added
    // to the caption of the selection that asked for it.
    std::uint64_t image_selections_ = 0;
    // The selection whose dimension line waits for its picture to decode.
    std::uint64_t dimensions_waiting_ = 0;

    AvatarListFileChooser* fc_ = nullptr;
    AvatarPreviewContainer* preview_container_ = nullptr;
    AvatarPreviewImage* preview_img_ = nullptr;
    QLabel* info_label_ = nullptr;
    RoundedButtonImg* btn_cancel_ = nullptr;
    RoundedButtonImg* btn_use_ = nullptr;
};

}  // namespace widget_kit
