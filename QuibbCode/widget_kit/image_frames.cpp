#include "widget_kit/image_frames.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>

#include <zip.h>

namespace widget_kit {

namespace {

bool looks_like_zip(const QByteArray& bytes) { return bytes.startsWith(QByteArrayLiteral("PK\x03\x04")); }

DecodedPicture decode_zip(const QByteArray& bytes) {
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

    constexpr zip_uint64_t kMaxEntry = 64ull << 20;  // a frame above 64 MB is not a frame
    for (const Entry& e : entries) {
        if (e.size > kMaxEntry) continue;
        zip_file_t* file = zip_fopen_index(archive, e.index, 0);
        if (!file) continue;
        QByteArray data(qsizetype(e.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file, data.data(), e.size);
        zip_fclose(file);
        if (got != zip_int64_t(e.size)) continue;
        QImage frame = QImage::fromData(data);
        if (!frame.isNull()) out.frames.push_back(std::move(frame));
    }
    zip_close(archive);  // also frees the source
    if (out.frames.empty()) out.error = QStringLiteral("archive holds no readable frame");
    return out;
}

}  // namespace

DecodedPicture decode_picture_bytes(const QByteArray& bytes, const QString& name_hint) {
    if (looks_like_zip(bytes) || name_hint.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return decode_zip(bytes);
    DecodedPicture out;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    for (;;) {
        QImage frame = reader.read();
        if (frame.isNull()) break;
        out.frames.push_back(std::move(frame));
        if (!reader.supportsAnimation() || !reader.canRead()) break;
    }
    if (out.frames.empty()) out.error = reader.errorString();
    return out;
}

DecodedPicture decode_picture_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DecodedPicture out;
        out.error = file.errorString();
        return out;
    }
    return decode_picture_bytes(file.readAll(), path);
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

AnimatedPicture::AnimatedPicture(QObject* parent) : QObject(parent) {}

AnimatedPicture::~AnimatedPicture() { timer_.cancel(); }

void AnimatedPicture::step() {
    if (frames_.size() < 2) return;
    index_ = (index_ + 1) % int(frames_.size());
    emit changed();
}

void AnimatedPicture::set_frames(std::vector<QImage> frames) {
    frames_ = std::move(frames);
    index_ = 0;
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
    restart();
}

void AnimatedPicture::restart() {
    timer_.cancel();
    if (frames_.size() > 1 && anim_delay_ > 0) timer_ = schedule_interval(anim_delay_, [this] { step(); }, this);
}

void AnimatedPicture::paint(QPainter& painter, const QRectF& box, FitMode mode) const {
    const QImage& frame = current();
    if (frame.isNull()) return;
    const QRectF target = fit_rect(QSizeF(frame.size()), box, mode);
    if (target.isEmpty()) return;
    if (mode == FitMode::Cover) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        painter.drawImage(target, frame);
        painter.restore();
    } else {
        painter.drawImage(target, frame);
    }
}

}  // namespace widget_kit
