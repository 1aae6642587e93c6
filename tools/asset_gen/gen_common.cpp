/*
 * Encodes pictures as PNG files or as zip archives of numbered frames, and supplies the error exit
 * and random numbers that the generators share. Errors the functions detect go to fail(), which
 * ends the process, so callers get no status to check. The name fail() prints is one shared
 * pointer; set_tool_name() stores it without copying the text, which must therefore outlive later
 * errors.
 */
#include "gen_common.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>

#include <zip.h>

#include <cstdio>
#include <cstdlib>

namespace asset_gen {

namespace {

const char* g_tool = "asset_gen";

}  // namespace

void set_tool_name(const char* name) { g_tool = name; }

void fail(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", g_tool, message.toUtf8().constData());
    std::exit(1);
}

void make_dir(const QString& path) {
    if (!QDir().mkpath(path)) fail("cannot create folder " + path);
}

void save_png(const QImage& image, const QString& path) {
    QImageWriter writer(path, "png");
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32)))
        fail("cannot write " + path + ": " + writer.errorString());
}

void save_frame_archive(const std::vector<QImage>& frames, const QString& path) {
    if (frames.empty()) fail("no frames for " + path);
    QFile::remove(path);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) fail("cannot create " + path);
    std::vector<QByteArray> encoded;  // libzip reads the buffers when the archive is closed
    encoded.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(frames[i].convertToFormat(QImage::Format_ARGB32)))
            fail("cannot encode frame " + QString::number(i) + " of " + path);
        encoded.push_back(bytes);
        // The final 0 leaves ownership of the bytes with `encoded`, so libzip does not free them.
        zip_source_t* source = zip_source_buffer(archive, encoded.back().constData(),
                                                 zip_uint64_t(encoded.back().size()), 0);
        const QByteArray name = QByteArray::number(qulonglong(i)) + ".png";
        const zip_int64_t index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add() takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            if (source) zip_source_free(source);
            fail("cannot add " + QString::fromLatin1(name) + " to " + path + ": " + zip_strerror(archive));
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        // 1 January 2000, 00:00.
        zip_file_set_dostime(archive, zip_uint64_t(index), 0, (20 << 9) | (1 << 5) | 1, 0);
    }
    if (zip_close(archive) != 0) {
        // Copied first, because zip_discard() frees the archive that owns the text.
        const QString why = zip_strerror(archive);
        zip_discard(archive);
        fail("cannot write " + path + ": " + why);
    }
}

std::uint64_t Rng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, the precision of a double, and divides by 2^53. The largest result is 1 -
// 2^-53, so 1.0 never comes out.
double Rng::real() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

}  // namespace asset_gen
