#pragma once
// Pictures for the kit's image widgets: decoding (single pictures, animated
// formats, and archives of frames: a *.zip whose entries, sorted by name, are
// the frames), fitting into a box, and playing the frames every `anim_delay`
// seconds.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QString>

#include <vector>

#include "widget_kit/gui_dispatcher.h"

class QPainter;
class QWidget;

namespace widget_kit {

enum class FitMode { Contain, Fill, Cover, ScaleDown };

struct DecodedPicture {
    std::vector<QImage> frames;  // empty on failure
    QString error;
    bool ok() const { return !frames.empty(); }
};

// What one picture from outside may cost. A picture beyond any of these is
// refused as a whole (an error), before its frames are decoded where the
// size is known in advance.
struct PictureBudget {
    int max_frames = 64;
    int max_side = 8192;                          // pixels, either side of a frame
    qint64 max_decoded_bytes = qint64(256) << 20;  // all frames' pixels together
    qint64 max_file_bytes = qint64(64) << 20;      // a local file, before it is read
};

// Both are safe to call from a worker thread. A valid `fit_within` is the
// largest size the picture is drawn at: frames larger than it are kept
// scaled down to fit it, their aspect kept (the budget still counts the
// size they were stored at). The frames of files decoded lately are kept
// (4 MiB, the longest unused that no widget holds going first): the same
// file, unchanged, at the same bound is decoded once.
DecodedPicture decode_picture_bytes(const QByteArray& bytes, const QString& name_hint = {},
                                    const PictureBudget& budget = {}, QSize fit_within = {});
DecodedPicture decode_picture_file(const QString& path, const PictureBudget& budget = {}, QSize fit_within = {});

// Where a picture of `picture` size is drawn inside `box`.
QRectF fit_rect(const QSizeF& picture, const QRectF& box, FitMode mode);

// The frames of one picture and the timer that steps through them, on the
// dispatcher's game-clock time. The timer wakes only for a change of what is
// shown: steps to a frame of the same pixels are passed over in one wait, and
// a picture whose frames all look alike stands still. Once it follows a
// widget, the timer runs only while that widget is shown with some of it
// inside its parents; hidden, it keeps its frame and goes on from there when
// shown again.
class AnimatedPicture : public QObject {
    Q_OBJECT
public:
    explicit AnimatedPicture(QObject* parent = nullptr);
    ~AnimatedPicture() override;

    void set_frames(std::vector<QImage> frames);
    void clear();
    bool is_null() const { return frames_.empty(); }
    const QImage& current() const;
    int frame_index() const { return index_; }
    int frame_count() const { return int(frames_.size()); }

    // Seconds between frames; zero or less shows the first frame only.
    void set_anim_delay(double seconds);
    double anim_delay() const { return anim_delay_; }

    void paint(QPainter& painter, const QRectF& box, FitMode mode) const;
    // The pixels paint() may touch for the current frame: a widget repaints
    // only these (and what it painted before) when the frame steps.
    QRect area(const QRectF& box, FitMode mode) const;

    void follow_visibility(QWidget* widget);
    // Whether the frame timer is running.
    bool playing() const { return timer_.active(); }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restart();
    void arm();
    void step(int steps);
    // Steps from the current frame to the next that looks different; 0 when none does.
    int steps_to_change() const;
    bool on_view() const;

    // Frames of at most this many bytes together are compared for equal pixels.
    static constexpr qint64 kCompareBytes = qint64(4) << 20;

    // The frame at the size it is drawn, made once per frame and size: a
    // picture scaled while painting costs every frame and wakes the
    // toolkit's painting threads.
    const QImage& at_size(QSize pixels) const;

    std::vector<QImage> frames_;
    std::vector<bool> same_as_next_;  // frame k shows what frame k + 1 shows (the last: the first)
    mutable std::vector<QImage> sized_;  // frames_ at sized_to_, made as they are shown
    mutable QSize sized_to_;
    int index_ = 0;
    double anim_delay_ = 0.25;
    RepeatingTimer timer_;
    QWidget* followed_ = nullptr;
};

}  // namespace widget_kit
