#include "widget_kit/image_frames.h"

#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include <zip.h>

#include "game_clock/game_clock.h"
#include "widget_kit/still_pictures.h"

namespace widget_kit {

namespace {

bool looks_like_zip(const QByteArray& bytes) { return bytes.startsWith(QByteArrayLiteral("PK\x03\x04")); }

// A reader of `buffer`, a picture stored under `name`. A PNG by its name is
// read as PNG alone: left to find the format, a reader loads every
// image-format plugin first, which at start-up holds the first window back.
// A picture that is not what its name says is read the usual way.
std::unique_ptr<QImageReader> picture_reader(QBuffer& buffer, const QString& name) {
    if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        auto png = std::make_unique<QImageReader>(&buffer, QByteArrayLiteral("png"));
        png->setAutoDetectImageFormat(false);
        if (png->canRead()) return png;
    }
    return std::make_unique<QImageReader>(&buffer);
}

QString over_budget() { return QStringLiteral("picture exceeds the decoding budget"); }

// Bytes of decoded pixels for a frame of `size`, as 32-bit pixels.
qint64 pixel_bytes(QSize size) { return qint64(size.width()) * qint64(size.height()) * 4; }

// Counts what a picture's frames cost as they are decoded.
class Spending {
public:
    explicit Spending(const PictureBudget& budget) : budget_(budget) {}

    // Whether a frame of `size` still fits; an invalid size is judged later,
    // from the decoded frame.
    bool admits(QSize size) const {
        if (frames_ + 1 > budget_.max_frames) return false;
        if (!size.isValid()) return true;
        return size.width() <= budget_.max_side && size.height() <= budget_.max_side &&
               bytes_ + pixel_bytes(size) <= budget_.max_decoded_bytes;
    }
    bool take(const QImage& frame) {
        if (!admits(frame.size())) return false;
        ++frames_;
        bytes_ += std::max<qint64>(frame.sizeInBytes(), pixel_bytes(frame.size()));
        return true;
    }
    // A frame decoded smaller than the `stored` size it is counted at.
    bool take(QSize stored) {
        if (!admits(stored)) return false;
        ++frames_;
        bytes_ += pixel_bytes(stored);
        return true;
    }

private:
    const PictureBudget& budget_;
    int frames_ = 0;
    qint64 bytes_ = 0;
};

// Has `reader` decode at most `fit_within`, for a picture of `size`.
void bound_decoded_size(QImageReader& reader, QSize size, QSize fit_within) {
    if (!fit_within.isValid() || fit_within.isEmpty() || !size.isValid()) return;
    if (size.width() <= fit_within.width() && size.height() <= fit_within.height()) return;
    reader.setScaledSize(size.scaled(fit_within, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
}

DecodedPicture refused() {
    DecodedPicture out;
    out.error = over_budget();
    return out;
}

DecodedPicture decode_zip(const QByteArray& bytes, const PictureBudget& budget, QSize fit_within) {
    DecodedPicture out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        out.error = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return out;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        out.error = QString::fromUtf8(zip_error_strerror(&error));
        zip_source_free(source);
        zip_error_fini(&error);
        return out;
    }
    zip_error_fini(&error);

    struct Entry {
        std::string name;
        zip_uint64_t index;
        zip_uint64_t size;
    };
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
        std::string name = st.name;
        if (!name.empty() && name.back() == '/') continue;  // a folder
        entries.push_back({name, zip_uint64_t(i), (st.valid & ZIP_STAT_SIZE) ? st.size : 0});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    // Nothing is inflated beyond the budget: the stated sizes are checked
    // first (zip_fread never gives more than an entry's stated size), and no
    // frame is decoded before every frame's pixel size is known to fit.
    bool within = entries.size() <= std::size_t(budget.max_frames);
    zip_uint64_t stated = 0;
    for (const Entry& e : entries) {
        // One frame's compressed bytes are no larger than a whole local file.
        if (!within || e.size > zip_uint64_t(budget.max_file_bytes) ||
            e.size > zip_uint64_t(budget.max_decoded_bytes) - stated) {
            within = false;
            break;
        }
        stated += e.size;
    }
    std::vector<QByteArray> compressed;
    std::vector<QString> names;
    qint64 pixels = 0;
    for (std::size_t k = 0; within && k < entries.size(); ++k) {
        const Entry& e = entries[k];
        zip_file_t* file = zip_fopen_index(archive, e.index, 0);
        if (!file) continue;
        QByteArray data(qsizetype(e.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file, data.data(), e.size);
        zip_fclose(file);
        if (got != zip_int64_t(e.size)) continue;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        const QString name = QString::fromStdString(e.name);
        const QSize size = picture_reader(buffer, name)->size();
        if (size.isValid()) {
            pixels += pixel_bytes(size);
            if (size.width() > budget.max_side || size.height() > budget.max_side || pixels > budget.max_decoded_bytes)
                within = false;
        }
        compressed.push_back(std::move(data));
        names.push_back(name);
    }
    Spending spending(budget);
    for (std::size_t k = 0; within && k < compressed.size(); ++k) {
        QBuffer buffer(&compressed[k]);
        buffer.open(QIODevice::ReadOnly);
        const std::unique_ptr<QImageReader> reader = picture_reader(buffer, names[k]);
        const QSize stored = reader->size();
        bound_decoded_size(*reader, stored, fit_within);
        QImage frame = reader->read();
        buffer.close();
        compressed[k] = QByteArray();
        if (frame.isNull()) continue;
        // Counted at the size it was stored at, as the check above counted it.
        if (!spending.take(stored.isValid() ? stored : frame.size())) {
            within = false;
            break;
        }
        out.frames.push_back(std::move(frame));
    }
    zip_close(archive);  // also frees the source
    if (!within) return refused();
    if (out.frames.empty()) out.error = QStringLiteral("archive holds no readable frame");
    return out;
}

}  // namespace

DecodedPicture decode_picture_bytes(const QByteArray& bytes, const QString& name_hint, const PictureBudget& budget,
                                    QSize fit_within) {
    if (looks_like_zip(bytes) || name_hint.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return decode_zip(bytes, budget, fit_within);
    DecodedPicture out;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::unique_ptr<QImageReader> picture = picture_reader(buffer, name_hint);
    QImageReader& reader = *picture;
    const QSize canvas = reader.size();
    if (canvas.isValid() && (canvas.width() > budget.max_side || canvas.height() > budget.max_side)) return refused();
    if (reader.supportsAnimation()) {
        // Every frame of an animation is decoded onto the whole canvas.
        const int count = reader.imageCount();
        if (count > budget.max_frames) return refused();
        if (canvas.isValid() && count > 0 && pixel_bytes(canvas) * count > budget.max_decoded_bytes) return refused();
    }
    bound_decoded_size(reader, canvas, fit_within);
    const bool bounded = reader.scaledSize().isValid();
    Spending spending(budget);
    for (;;) {
        if (!spending.admits(reader.size())) return refused();
        QImage frame = reader.read();
        if (frame.isNull()) break;
        if (!(bounded ? spending.take(canvas) : spending.take(frame))) return refused();
        out.frames.push_back(std::move(frame));
        if (!reader.supportsAnimation() || !reader.canRead()) break;
    }
    if (out.frames.empty()) out.error = reader.errorString();
    return out;
}

namespace {

// Files decoded lately, by file (its path, size and change time), budget and
// bound: a widget resized back to a size it had, or another showing the same
// picture at that size, takes the frames without reading the file again.
// What no widget holds any more goes past kKeptBytes, the longest unused first.
// The budget holds the table's pictures (the seats' avatars, the suit buttons)
// at two window sizes, so that going back to the other decodes nothing.
constexpr qint64 kKeptBytes = qint64(4) << 20;

struct KeptPicture {
    DecodedPicture picture;
    qint64 bytes = 0;
    quint64 used = 0;
};

struct DecodedFiles {
    std::mutex mutex;
    std::map<QString, KeptPicture> kept;
    qint64 bytes = 0;
    quint64 uses = 0;
};

DecodedFiles& decoded_files() {
    static DecodedFiles files;
    return files;
}

QString decoded_key(const QFileInfo& info, const PictureBudget& budget, QSize fit_within) {
    return QStringLiteral("%1|%2|%3|%4x%5|%6|%7|%8|%9")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(fit_within.width())
        .arg(fit_within.height())
        .arg(budget.max_frames)
        .arg(budget.max_side)
        .arg(budget.max_decoded_bytes)
        .arg(budget.max_file_bytes);
}

std::optional<DecodedPicture> kept_decoded(const QString& key) {
    DecodedFiles& files = decoded_files();
    std::lock_guard lock(files.mutex);
    const auto it = files.kept.find(key);
    if (it == files.kept.end()) return std::nullopt;
    it->second.used = ++files.uses;
    return it->second.picture;
}

void keep_decoded(const QString& key, const DecodedPicture& picture) {
    qint64 bytes = 0;
    for (const QImage& frame : picture.frames) bytes += frame.sizeInBytes();
    if (bytes > kKeptBytes) return;
    DecodedFiles& files = decoded_files();
    std::lock_guard lock(files.mutex);
    if (const auto old = files.kept.find(key); old != files.kept.end()) {
        files.bytes -= old->second.bytes;
        files.kept.erase(old);
    }
    if (files.bytes + bytes > kKeptBytes) {
        // Held by the cache alone: no widget shows it.
        std::vector<std::pair<quint64, QString>> unshown;
        for (const auto& [k, p] : files.kept)
            if (std::all_of(p.picture.frames.begin(), p.picture.frames.end(),
                            [](const QImage& f) { return f.isDetached(); }))
                unshown.emplace_back(p.used, k);
        std::sort(unshown.begin(), unshown.end());
        for (const auto& [used, k] : unshown) {
            if (files.bytes + bytes <= kKeptBytes) break;
            const auto it = files.kept.find(k);
            files.bytes -= it->second.bytes;
            files.kept.erase(it);
        }
        if (files.bytes + bytes > kKeptBytes) return;
    }
    files.bytes += bytes;
    files.kept[key] = KeptPicture{picture, bytes, ++files.uses};
}

}  // namespace

DecodedPicture decode_picture_file(const QString& path, const PictureBudget& budget, QSize fit_within) {
    DecodedPicture out;
    const QFileInfo info(path);
    if (!info.isFile()) {
        out.error = info.exists() ? QStringLiteral("not a regular file") : QStringLiteral("not found");
        return out;
    }
    if (info.size() > budget.max_file_bytes) {
        out.error = QStringLiteral("file too large");
        return out;
    }
    const QString key = decoded_key(info, budget, fit_within);
    if (auto kept = kept_decoded(key)) return std::move(*kept);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    // What the file holds, in a buffer of that size rather than the limit's;
    // it may have grown since, up to the limit.
    QByteArray bytes = file.read(std::min(info.size(), budget.max_file_bytes) + 1);
    if (bytes.size() > info.size() && bytes.size() <= budget.max_file_bytes)
        bytes += file.read(budget.max_file_bytes + 1 - bytes.size());
    if (bytes.size() > budget.max_file_bytes) {
        out.error = QStringLiteral("file too large");
        return out;
    }
    DecodedPicture decoded = decode_picture_bytes(bytes, path, budget, fit_within);
    if (decoded.ok()) keep_decoded(key, decoded);
    return decoded;
}

QRectF fit_rect(const QSizeF& picture, const QRectF& box, FitMode mode) {
    if (picture.isEmpty() || box.isEmpty()) return {};
    QSizeF size;
    switch (mode) {
    case FitMode::Fill: return box;
    case FitMode::Contain: size = picture.scaled(box.size(), Qt::KeepAspectRatio); break;
    case FitMode::Cover: size = picture.scaled(box.size(), Qt::KeepAspectRatioByExpanding); break;
    case FitMode::ScaleDown:
        size = (picture.width() <= box.width() && picture.height() <= box.height())
                   ? picture
                   : picture.scaled(box.size(), Qt::KeepAspectRatio);
        break;
    }
    QRectF r(QPointF(0, 0), size);
    r.moveCenter(box.center());
    return r;
}

namespace {

// Seconds to the next multiple of `delay` on the game clock.
double to_next_step(double delay) {
    const double now = game_clock::Seconds(game_clock::now().time_since_epoch()).count();
    const double left = delay - std::fmod(now, delay);
    return left < 0.001 ? left + delay : left;
}

}  // namespace

AnimatedPicture::AnimatedPicture(QObject* parent) : QObject(parent) {}

AnimatedPicture::~AnimatedPicture() { timer_.cancel(); }

int AnimatedPicture::steps_to_change() const {
    const int n = int(frames_.size());
    for (int k = 1; k < n; ++k)
        if (!same_as_next_[size_t((index_ + k - 1) % n)]) return k;
    return 0;
}

void AnimatedPicture::step(int steps) {
    if (frames_.size() < 2 || animations_held() || steps <= 0) return;
    index_ = (index_ + steps) % int(frames_.size());
    emit changed();
}

void AnimatedPicture::set_frames(std::vector<QImage> frames) {
    frames_ = std::move(frames);
    // Which frames show the same pixels as the one after them: the picture
    // steps over those without a repaint or a wake-up. Frames too large to
    // compare cheaply count as different.
    same_as_next_.assign(frames_.size(), false);
    qint64 bytes = 0;
    for (const QImage& f : frames_) bytes += f.sizeInBytes();
    if (frames_.size() > 1 && bytes <= kCompareBytes) {
        for (size_t k = 0; k < frames_.size(); ++k)
            same_as_next_[k] = frames_[k] == frames_[(k + 1) % frames_.size()];
    }
    sized_.clear();
    sized_to_ = QSize();
    index_ = 0;
    timer_.cancel();
    restart();
    emit changed();
}

void AnimatedPicture::clear() { set_frames({}); }

const QImage& AnimatedPicture::current() const {
    static const QImage none;
    return frames_.empty() ? none : frames_[size_t(index_)];
}

void AnimatedPicture::set_anim_delay(double seconds) {
    anim_delay_ = seconds;
    timer_.cancel();
    restart();
}

// Shown, and not moved out of its parent's area. (What lies over it, such as
// a popup's see-through backdrop, does not count.)
bool AnimatedPicture::on_view() const {
    if (!followed_) return true;
    if (!followed_->isVisible()) return false;
    const QWidget* parent = followed_->parentWidget();
    return !parent || followed_->geometry().intersects(parent->rect());
}

// Starts the timer when it should run and does not; stops it when it should not.
void AnimatedPicture::restart() {
    const bool run = frames_.size() > 1 && anim_delay_ > 0 && !animations_held() && on_view();
    if (!run) {
        timer_.cancel();
        return;
    }
    if (timer_.active()) return;
    arm();
}

// Books the next change of the shown frame: the steps fall on multiples of the
// delay on the game clock, so that pictures with the same delay step together
// (one pass, one repaint), and the steps to frames that look like the one
// shown are passed over. Frames that all look alike never change.
void AnimatedPicture::arm() {
    const int steps = steps_to_change();
    if (steps == 0) {
        timer_.cancel();
        return;
    }
    timer_ = schedule_interval(to_next_step(anim_delay_) + (steps - 1) * anim_delay_, [this, steps] {
        timer_.cancel();
        step(steps);
        restart();
    }, this);
}

void AnimatedPicture::follow_visibility(QWidget* widget) {
    if (followed_) followed_->removeEventFilter(this);
    followed_ = widget;
    if (followed_) {
        followed_->installEventFilter(this);
        connect(followed_, &QObject::destroyed, this, [this] { followed_ = nullptr; });
    }
    restart();
}

bool AnimatedPicture::eventFilter(QObject* watched, QEvent* event) {
    if (watched == followed_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize: restart(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

const QImage& AnimatedPicture::at_size(QSize pixels) const {
    const QImage& frame = current();
    if (pixels == frame.size() || pixels.isEmpty()) return frame;
    if (pixels != sized_to_ || sized_.size() != frames_.size()) {
        sized_.assign(frames_.size(), QImage());
        sized_to_ = pixels;
    }
    QImage& sized = sized_[size_t(index_)];
    if (sized.isNull())
        sized = frame.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(frame.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    return sized;
}

QRect AnimatedPicture::area(const QRectF& box, FitMode mode) const {
    const QImage& frame = current();
    if (frame.isNull()) return {};
    QRectF target = fit_rect(QSizeF(frame.size()), box, mode);
    if (mode == FitMode::Cover) target = target.intersected(box);
    if (target.isEmpty()) return {};
    // A pixel of slack for the rounding of the drawn position and for smoothing.
    return target.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void AnimatedPicture::paint(QPainter& painter, const QRectF& box, FitMode mode) const {
    const QImage& frame = current();
    if (frame.isNull()) return;
    const QRectF target = fit_rect(QSizeF(frame.size()), box, mode);
    if (target.isEmpty()) return;
    // Drawn without scaling where the painter only moves (a plain widget's
    // paint): the frame is scaled once, to the target's device pixels.
    const QImage* shown = &frame;
    QRectF drawn = target;
    if (painter.transform().type() <= QTransform::TxTranslate) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        shown = &at_size((target.size() * ratio).toSize());
        drawn = QRectF(target.topLeft().toPoint(), QSizeF(shown->size()) / ratio);
    }
    if (mode == FitMode::Cover) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawImage(drawn, *shown);
        painter.restore();
    } else {
        painter.drawImage(drawn, *shown);
    }
}

}  // namespace widget_kit
