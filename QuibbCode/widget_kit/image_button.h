#pragma once
// ImageButton: a pressable picture with hover. While the pointer is over it a
// half-transparent yellow rectangle covers it; disabled, the whole widget
// fades to opacity 0.1, applied at the next tick of the kit clock. The
// picture is decoded no larger than the button, and again once a resize
// has settled.
#include <QAbstractButton>
#include <QRect>
#include <QString>

#include <any>
#include <optional>

#include "widget_kit/hover_behavior.h"
#include "widget_kit/image_frames.h"
#include "widget_kit/proportional_layout.h"

namespace widget_kit {

struct ImageButtonOptions {
    QString source{};
    FitMode fit_mode = FitMode::Contain;
    double anim_delay = 0.25;
    bool hover_enabled = true;
    bool disabled = false;
    std::optional<double> size_hint_x{};  // none: fixed size
    std::optional<double> size_hint_y{};
    QSizeF size{50, 50};  // toolkit pixels
    PosHint pos_hint{};
};

class ImageButton : public QAbstractButton, public HoverBehavior {
    Q_OBJECT
public:
    explicit ImageButton(ImageButtonOptions options = {}, QWidget* parent = nullptr);

    void set_source(const QString& source);
    QString source() const { return source_; }
    void set_fit_mode(FitMode mode);
    FitMode fit_mode() const { return fit_mode_; }
    const AnimatedPicture& picture() const { return picture_; }

    bool highlight_shown() const { return highlight_; }
    double opacity() const { return opacity_; }

    // A value of the caller's own (the table view keeps the card shown).
    std::any attached_value;

    static constexpr double default_opacity = 1.0;
    static constexpr double disabled_opacity = 0.1;

signals:
    void hovered_changed(bool hovered);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void on_enter() override;
    void on_leave() override;
    void on_hovered_changed(bool hovered) override { emit hovered_changed(hovered); }

private:
    void update_disabled_appearance();
    void repaint_picture();
    // The button's size in device pixels: the largest the picture is drawn.
    QSize decode_bound() const;
    void decode();

    QString source_;
    QString path_;          // the source resolved (empty: none found)
    QSize decoded_bound_;   // the bound the frames shown were decoded for
    bool decode_due_ = false;
    FitMode fit_mode_;
    AnimatedPicture picture_;
    QRect painted_;  // where the picture was last drawn
    bool highlight_ = false;
    double opacity_ = default_opacity;
};

}  // namespace widget_kit
