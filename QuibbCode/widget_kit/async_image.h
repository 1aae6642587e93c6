#pragma once
// AsyncImage: an image whose source (a file path, a name on the "tessaro"
// resource search path, or an http(s) address) is loaded in the background;
// the result, or the load error, arrives on the GUI thread. Archives of
// frames (*.zip) and animated pictures play every `anim_delay` seconds.
// RobustImage: switches to its fallback source when a load fails, once.
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

#include "widget_kit/image_frames.h"
#include "widget_kit/proportional_layout.h"

namespace widget_kit {

struct AsyncImageOptions {
    QString source{};
    QString fallback_source{};  // RobustImage only
    FitMode fit_mode = FitMode::ScaleDown;
    double anim_delay = 0.25;
    Hints hints{};
    // The largest size, in device pixels, that the picture is drawn at:
    // larger frames are decoded down to it. None: decoded as stored.
    QSize decode_within{};
    // Frames decoded no larger than the widget, in device pixels: the load
    // waits until a layout has sized the widget (or it is shown), and runs
    // again when the widget grows past the frames or shrinks well below them.
    bool decode_to_size = false;
};

class AsyncImage : public QWidget {
    Q_OBJECT
public:
    explicit AsyncImage(AsyncImageOptions options = {}, QWidget* parent = nullptr);
    ~AsyncImage() override;

    // Starts a new load; a load still running for an earlier source is
    // abandoned. File loads and http(s) loads run in pools of their own.
    void set_source(const QString& source);
    QString source() const { return source_; }
    // Loads the current source again.
    void reload();
    bool loading() const { return loading_; }

    void set_fit_mode(FitMode mode);
    FitMode fit_mode() const { return fit_mode_; }
    void set_anim_delay(double seconds) { picture_.set_anim_delay(seconds); }
    const AnimatedPicture& picture() const { return picture_; }
    void clear_picture() { picture_.clear(); }

    // Seconds an http(s) load may take.
    static constexpr long kHttpTimeoutSeconds = 10;

signals:
    void source_changed(const QString& source);
    void loaded();
    void load_error(const QString& source, const QString& error);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Link;
    void start_load();
    void repaint_picture();
    void deliver(unsigned generation, DecodedPicture picture, QSize bound);
    // The bound the next decode uses.
    QSize decode_bound() const;
    // Whether the frames shown were decoded for another size than the one drawn now.
    bool decoded_for_other_size() const;
    // Decodes again, once the layout settles, when they were.
    void check_drawn_size();

    QString source_;
    FitMode fit_mode_;
    QSize decode_within_;
    bool decode_to_size_ = false;
    QSize decoded_bound_;  // the bound of the frames shown; none: as stored
    bool resize_reload_due_ = false;
    bool waits_for_size_ = false;  // a load held until a layout sizes it or it is shown
    AnimatedPicture picture_;
    QRect painted_;  // where the picture was last drawn
    unsigned generation_ = 0;
    bool loading_ = false;
    std::shared_ptr<Link> link_;
};

// Abandons every image load queued or running: transfers stop at their next
// progress report and no result is delivered. Runs by itself when the
// application quits or is destroyed; waits at most a quarter second.
void abandon_image_loads();

class RobustImage : public AsyncImage {
    Q_OBJECT
public:
    explicit RobustImage(AsyncImageOptions options = {}, QWidget* parent = nullptr);

    void set_fallback_source(const QString& source) { fallback_source_ = source; }
    QString fallback_source() const { return fallback_source_; }
    bool in_fallback() const { return in_fallback_; }

    // Switches to the fallback, or blanks the image when there is none.
    void apply_fallback();

private:
    void on_error();

    QString fallback_source_;
    bool in_fallback_ = false;
};

}  // namespace widget_kit
