// Decoding one avatar archive (a zip of PNG frames, as the avatars are made),
// and the refusal of an archive beyond the picture budget.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>

#include <benchmark/benchmark.h>
#include <zip.h>

#include "widget_kit/image_frames.h"

namespace {

// The index varies hue and width so that the frames differ: index 23 gives hue 529 % 360 = 169 and
// a horizontal radius of 0.53 of the side, which the image edge clips.
QByteArray frame_png(int index, int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((index * 23) % 360, 160, 220));
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), side * (0.3 + 0.01 * index), side * 0.35);
    // Ends the drawing before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the zip as a real file, because zip_open works on a path, and returns its bytes; the
// temporary folder goes away with dir on return.
QByteArray archive(const std::vector<QByteArray>& frames) {
    QTemporaryDir dir;
    const QString path = dir.filePath("avatar.zip");
    int err = 0;
    zip_t* z = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The last argument 0 tells libzip not to free the buffer. It is not copied either, so
        // frames must stay alive until zip_close.
        zip_source_t* src = zip_source_buffer(z, frames[i].constData(), zip_uint64_t(frames[i].size()), 0);
        // The index is padded to two digits, as in frame_07.png, so names sort in frame order up
        // to 100 frames.
        zip_file_add(z, QStringLiteral("frame_%1.png").arg(i, 2, 10, QChar('0')).toUtf8().constData(), src, 0);
    }
    // libzip reads the sources and writes the file here, so the file can be read back only after
    // this call.
    zip_close(z);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// An avatar: 24 frames of 256x256.
void BM_DecodeAvatarArchive(benchmark::State& state) {
    std::vector<QByteArray> frames;
    for (int i = 0; i < 24; ++i) frames.push_back(frame_png(i, 256));
    const QByteArray zip = archive(frames);
    for (auto _ : state) {
        auto picture = widget_kit::decode_picture_bytes(zip, "avatar.zip");
        if (picture.frames.size() != frames.size()) state.SkipWithError("frames lost");
        benchmark::DoNotOptimize(picture);
    }
    // The rate is per byte of the zip, not per decoded pixel.
    state.SetBytesProcessed(state.iterations() * zip.size());
}
BENCHMARK(BM_DecodeAvatarArchive)->Unit(benchmark::kMillisecond);

// 40 frames of 4000x4000: refused before any frame is decoded.
void BM_RefuseOversizedArchive(benchmark::State& state) {
    // One picture is encoded once and its bytes are shared by the 40 entries. Decoded, they would
    // be 640 million pixels.
    const QByteArray big = frame_png(0, 4000);
    const QByteArray zip = archive(std::vector<QByteArray>(40, big));
    for (auto _ : state) {
        auto picture = widget_kit::decode_picture_bytes(zip, "big.zip");
        if (picture.ok()) state.SkipWithError("accepted");
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_RefuseOversizedArchive)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while the application object is constructed, so it has to be set
    // first; a value from the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
