// Pictures made to cost more than they are worth: many frames, huge canvases,
// archives that inflate without end, files too large to read, and servers that
// never answer.
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "kit_test_support.h"
#include "tests/support/mapped_files.h"
#include "widget_kit/async_image.h"
#include "widget_kit/image_frames.h"

using namespace widget_kit;

namespace {

// An animated GIF: a `canvas` logical screen and `frames` frames of one pixel
// each, a few bytes a frame, every one decoded onto the whole canvas.
QByteArray many_frame_gif(QSize canvas, int frames) {
    QByteArray g("GIF89a");
    auto u16 = [&](int v) {
        g.append(char(v & 0xFF));
        g.append(char((v >> 8) & 0xFF));
    };
    u16(canvas.width());
    u16(canvas.height());
    g.append(char(0x80));  // a global colour table of two colours
    g.append(char(0));
    g.append(char(0));
    g.append("\x00\x00\x00\xff\xff\xff", 6);
    g.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop forever
    for (int f = 0; f < frames; ++f) {
        g.append("\x21\xf9\x04\x00\x01\x00\x00\x00", 8);  // 1/100 s a frame
        g.append(char(0x2c));
        u16(f % canvas.width());
        u16(0);
        u16(1);
        u16(1);
        g.append(char(0));
        g.append("\x02\x02\x44\x01\x00", 5);  // LZW: clear, colour 0, end
    }
    g.append(char(0x3b));
    return g;
}

QByteArray png_bytes(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An archive whose entries all hold `bytes`, compressed at the fastest level.
QByteArray zip_of(const QByteArray& bytes, int entries) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.zip");
    int err = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (int i = 0; i < entries; ++i) {
        zip_source_t* src = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, QStringLiteral("f%1.png").arg(i, 3, 10, QChar('0')).toUtf8(), src, 0);
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    zip_close(archive);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

long peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
long status_kb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
    return -1;
}

// How far the resident memory rose above where it stood at construction, at
// its highest: the work a call did, whatever the machine's load. The
// kernel's high-water mark is reset to the present for it (clear_refs 5).
class ResidentRise {
public:
    ResidentRise() {
        std::ofstream("/proc/self/clear_refs") << "5" << std::flush;
        base_kb_ = status_kb("VmRSS:");
        // Where the mark cannot be reset it stays above the present.
        usable_ = base_kb_ > 0 && status_kb("VmHWM:") <= base_kb_ + 1024;
    }
    bool usable() const { return usable_; }
    long mb() const { return (status_kb("VmHWM:") - base_kb_) / 1024; }

private:
    long base_kb_ = -1;
    bool usable_ = false;
};

// A refused picture is refused before its frames are decoded: less than one
// 2000x2000 frame (16 MB) of memory is taken for it.
constexpr long kRefusalRiseLimitMb = 12;

// The most a refused picture may leave resident. Under AddressSanitizer freed
// blocks stay resident in its quarantine (256 MB by default) as well.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kResidentLimitMb = 300 + 256;
#else
constexpr long kResidentLimitMb = 300;
#endif

const QString refused = QStringLiteral("picture exceeds the decoding budget");

}  // namespace

TEST(PictureBudget, AnimationsBeyondItAreRefusedBeforeDecoding) {
    const struct {
        const char* what;
        QByteArray bytes;
        int frames;  // 0: refused
    } cases[] = {
        {"300 frames on a 2000x2000 canvas", many_frame_gif(QSize(2000, 2000), 300), 0},
        {"65 frames", many_frame_gif(QSize(8, 8), 65), 0},
        {"64 frames", many_frame_gif(QSize(8, 8), 64), 64},
        {"20 frames of 16 MB", many_frame_gif(QSize(2000, 2000), 20), 0},
        {"a canvas 9000 wide", many_frame_gif(QSize(9000, 4), 2), 0},
        {"a picture 9000 wide", png_bytes(QSize(9000, 1)), 0},
        {"a picture 8192 wide", png_bytes(QSize(8192, 1)), 1},
    };
    for (const auto& c : cases) {
        const ResidentRise rise;
        const DecodedPicture got = decode_picture_bytes(c.bytes);
        EXPECT_EQ(int(got.frames.size()), c.frames) << c.what;
        if (c.frames == 0) {
            EXPECT_EQ(got.error, refused) << c.what;
            if (rise.usable()) {
                EXPECT_LT(rise.mb(), kRefusalRiseLimitMb) << c.what << ": refused before the work, not after";
            }
        }
    }
    EXPECT_LT(peak_resident_mb(), kResidentLimitMb);
}

TEST(PictureBudget, ArchivesStopInflatingAtIt) {
    const QByteArray big_frame = png_bytes(QSize(2400, 2400));  // 23 MB of pixels, a few KB of file
    const QByteArray bomb = zip_of(QByteArray(60 << 20, '\0'), 5);
    const struct {
        const char* what;
        QByteArray zip;
        int frames;
    } cases[] = {
        {"12 frames of 23 MB", zip_of(big_frame, 12), 0},
        {"8 small frames", zip_of(png_bytes(QSize(64, 64)), 8), 8},
        {"65 small frames", zip_of(png_bytes(QSize(4, 4)), 65), 0},
        {"five entries of 60 MB of zeros", bomb, 0},
        {"a picture 9000 wide", zip_of(png_bytes(QSize(9000, 2)), 1), 0},
    };
    for (const auto& c : cases) {
        const ResidentRise rise;
        const DecodedPicture got = decode_picture_bytes(c.zip, "x.zip");
        EXPECT_EQ(int(got.frames.size()), c.frames) << c.what;
        if (c.frames == 0) {
            EXPECT_EQ(got.error, refused) << c.what;
            if (rise.usable()) {
                EXPECT_LT(rise.mb(), kRefusalRiseLimitMb) << c.what << ": refused before the work, not after";
            }
        }
    }
    EXPECT_LT(peak_resident_mb(), kResidentLimitMb);
}

TEST(PictureBudget, LargeAndSpecialFilesAreNotRead) {
    QTemporaryDir dir;
    const QString large = dir.filePath("large.png");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png_bytes(QSize(4, 4)));
        ASSERT_TRUE(f.resize((qint64(64) << 20) + 1));  // sparse: no disk used
    }
    EXPECT_EQ(decode_picture_file(large).error, "file too large");
    const QString fifo = dir.filePath("fifo.png");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(decode_picture_file(fifo).error, "not a regular file");  // without blocking
    EXPECT_EQ(decode_picture_file("/dev/zero").error, "not a regular file");

    // A refused picture gives way to the fallback.
    QFile gif(dir.filePath("many.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(many_frame_gif(QSize(2000, 2000), 300));
    gif.close();
    const QString fallback = kit_test::write_png(dir.path(), "fallback.png", QSize(8, 8), Qt::green);
    RobustImage image({.source = gif.fileName(), .fallback_source = fallback});
    ASSERT_TRUE(kit_test::wait_until([&] { return image.source() == fallback && !image.picture().is_null(); }));
    EXPECT_EQ(image.picture().frame_count(), 1);
}

// Frames larger than the size they are drawn at are kept at that size, aspect
// kept; smaller ones, and every frame without a bound, as stored. The budget
// still counts a frame at its stored size.
TEST(PictureDecoding, FramesAreKeptNoLargerThanTheyAreDrawn) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString name;
        QSize fit_within;
        int frames;
        QSize size;
    } cases[] = {
        {"8 frames of 400x400 into 200x200", zip_of(png_bytes(QSize(400, 400)), 8), "logo.zip", QSize(200, 200), 8,
         QSize(200, 200)},
        {"a wide frame keeps its aspect", zip_of(png_bytes(QSize(400, 100)), 2), "wide.zip", QSize(200, 200), 2,
         QSize(200, 50)},
        {"frames smaller than the bound", zip_of(png_bytes(QSize(64, 64)), 3), "small.zip", QSize(200, 200), 3,
         QSize(64, 64)},
        {"no bound", zip_of(png_bytes(QSize(400, 400)), 2), "logo.zip", QSize(), 2, QSize(400, 400)},
        {"a single picture", png_bytes(QSize(300, 600)), "tall.png", QSize(100, 100), 1, QSize(50, 100)},
        {"every frame of an animation", many_frame_gif(QSize(120, 60), 3), "a.gif", QSize(60, 60), 3, QSize(60, 30)},
        {"an animation named as a PNG", many_frame_gif(QSize(120, 60), 3), "a.png", QSize(60, 60), 3, QSize(60, 30)},
        {"archived frames named as PNGs that are not", zip_of(many_frame_gif(QSize(120, 60), 1), 2), "gifs.zip",
         QSize(60, 60), 2, QSize(60, 30)},
        {"stored beyond the budget though drawn small", zip_of(png_bytes(QSize(9000, 2)), 1), "x.zip",
         QSize(10, 10), 0, QSize()},
    };
    for (const Case& c : cases) {
        const DecodedPicture got = decode_picture_bytes(c.bytes, c.name, {}, c.fit_within);
        ASSERT_EQ(int(got.frames.size()), c.frames) << c.what << ": " << got.error.toStdString();
        for (const QImage& frame : got.frames) EXPECT_EQ(frame.size(), c.size) << c.what;
    }
    // From a file, and through an image widget told its drawn size.
    QTemporaryDir dir;
    QFile file(dir.filePath("logo.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(zip_of(png_bytes(QSize(400, 400)), 4));
    file.close();
    const DecodedPicture from_file = decode_picture_file(file.fileName(), {}, QSize(100, 100));
    ASSERT_EQ(from_file.frames.size(), 4u);
    EXPECT_EQ(from_file.frames[0].size(), QSize(100, 100));
    AsyncImage image({.source = file.fileName(), .decode_within = QSize(120, 120)});
    ASSERT_TRUE(kit_test::wait_until([&] { return !image.picture().is_null(); }));
    EXPECT_EQ(image.picture().frame_count(), 4);
    EXPECT_EQ(image.picture().current().size(), QSize(120, 120));
}

// A file decoded again at a bound it had is the same frames, not read again;
// another bound, or the file changed, is decoded anew.
TEST(PictureDecoding, AFileAtABoundItHadIsNotDecodedAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.zip");
    const auto write = [&](QSize size, int frames) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(zip_of(png_bytes(size), frames));
    };
    write(QSize(200, 200), 2);
    const DecodedPicture small = decode_picture_file(path, {}, QSize(50, 50));
    const DecodedPicture large = decode_picture_file(path, {}, QSize(100, 100));
    ASSERT_EQ(small.frames.size(), 2u);
    ASSERT_EQ(large.frames.size(), 2u);
    EXPECT_EQ(large.frames[0].size(), QSize(100, 100));
    const DecodedPicture again = decode_picture_file(path, {}, QSize(50, 50));
    ASSERT_EQ(again.frames.size(), 2u);
    EXPECT_EQ(again.frames[0].cacheKey(), small.frames[0].cacheKey());
    EXPECT_NE(large.frames[0].cacheKey(), small.frames[0].cacheKey());
    // Changed in place (its size differs): read afresh.
    write(QSize(40, 40), 3);
    const DecodedPicture changed = decode_picture_file(path, {}, QSize(50, 50));
    ASSERT_EQ(changed.frames.size(), 3u);
    EXPECT_EQ(changed.frames[0].size(), QSize(40, 40));
}

// PNG pictures and archives of them, the start-up's logo and icon among them,
// are decoded without loading an image-format plugin.
TEST(PngDecoding, LoadsNoImageFormatPlugin) {
    const auto plugin_mapped = [] { return test_support::mapped("/imageformats/"); };
    if (plugin_mapped()) GTEST_SKIP() << "a picture of another format was read before in this process";
    // A 4x2 PNG as stored bytes: writing one with the toolkit loads the plugins.
    static const char stored[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02"
        "\x08\x06\x00\x00\x00\x7f\xa8\x7d\x63\x00\x00\x00\x12\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\xf0\xff"
        "\x3f\x32\x66\x40\x17\x00\x00\x92\x9d\x17\xe9\xb3\xfb\xf8\x2d\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
        "\x42\x60\x82";
    const QByteArray png(stored, sizeof stored - 1);
    const DecodedPicture single = decode_picture_bytes(png, "icon.png");
    ASSERT_EQ(single.frames.size(), 1u) << single.error.toStdString();
    EXPECT_EQ(single.frames[0].size(), QSize(4, 2));
    EXPECT_EQ(decode_picture_bytes(zip_of(png, 3), "icon.zip").frames.size(), 3u);
    EXPECT_FALSE(plugin_mapped());
}

// An image decoded at its widget's size waits for a layout to size it, and is
// decoded again when the widget grows past its frames or shrinks well below
// them; a small resize keeps the frames.
TEST(PictureDecoding, FramesFollowTheWidgetTheyAreDrawnIn) {
    QTemporaryDir dir;
    QFile file(dir.filePath("seat.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(zip_of(png_bytes(QSize(256, 256)), 5));
    file.close();
    QWidget window;
    window.resize(400, 400);
    AsyncImage image({.source = file.fileName(), .fit_mode = FitMode::Contain, .decode_to_size = true}, &window);
    EXPECT_FALSE(image.loading()) << "no load before its size is known";
    const auto frames_at = [&](QSize size) {
        return kit_test::wait_until([&] {
            return !image.loading() && !image.picture().is_null() && image.picture().current().size() == size;
        });
    };
    const qreal ratio = image.devicePixelRatioF();
    const auto px = [ratio](int side) { return QSize(side, side) * ratio; };
    image.setGeometry(0, 0, 80, 80);
    window.show();
    ASSERT_TRUE(frames_at(px(80)));
    EXPECT_EQ(image.picture().frame_count(), 5);
    image.resize(160, 160);
    EXPECT_TRUE(frames_at(px(160))) << "grown past its frames";
    image.resize(150, 150);
    kit_test::next_frame();  // where a reload would have started
    EXPECT_FALSE(image.loading()) << "a small shrink keeps them";
    EXPECT_EQ(image.picture().current().size(), px(160));
    image.resize(60, 60);
    EXPECT_TRUE(frames_at(px(60))) << "shrunk well below them";
    image.resize(400, 400);
    EXPECT_TRUE(frames_at(QSize(256, 256))) << "never above their stored size";
}

namespace {

// A server on 127.0.0.1 that takes connections and never answers.
struct SilentServer {
    kit_test::LoopbackListener listener;
    const int port = listener.port;
    QString address(int n) const { return QStringLiteral("http://127.0.0.1:%1/avatar%2.png").arg(port).arg(n); }
};

// A server on 127.0.0.1 that reads every request and never answers; it notes
// the paths asked for and those whose connection the client closed.
class HangingServer {
public:
    HangingServer() {
        if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    ~HangingServer() {
        const char stop = 0;
        if (::write(wake_[1], &stop, 1) != 1) std::abort();
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    int port() const { return port_; }
    QString address(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    bool requested(const QString& path) const { return state(path) != State::none; }
    bool closed(const QString& path) const { return state(path) == State::closed; }

private:
    enum class State { none, waiting, closed };
    struct Connection {
        int fd;
        std::string received;
        std::string path;
    };

    State state(const QString& path) const {
        std::lock_guard lock(mutex_);
        const auto it = paths_.find(path.toStdString());
        return it == paths_.end() ? State::none : it->second;
    }
    void note(const std::string& path, State s) {
        std::lock_guard lock(mutex_);
        paths_[path] = s;
    }

    void serve() {
        std::vector<Connection> open;
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Connection& c : open) fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) break;
            std::vector<Connection> still;
            for (size_t i = 0; i < open.size(); ++i) {
                Connection& c = open[i];
                if (!fds[i + 2].revents) {
                    still.push_back(std::move(c));
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {  // the client hung up (or reset)
                    note(c.path, State::closed);
                    ::close(c.fd);
                    continue;
                }
                c.received.append(buffer, size_t(n));
                // "GET /path HTTP/1.1"
                if (c.path.empty() && c.received.find("\r\n") != std::string::npos) {
                    const size_t from = c.received.find(' ') + 1;
                    c.path = c.received.substr(from, c.received.find(' ', from) - from);
                    note(c.path, State::waiting);
                }
                still.push_back(std::move(c));
            }
            open = std::move(still);
            if (fds[1].revents & POLLIN)
                if (const int fd = ::accept(listener_, nullptr, nullptr); fd >= 0) open.push_back({fd, {}, {}});
        }
        for (const Connection& c : open) ::close(c.fd);
    }

    kit_test::LoopbackListener listening_;
    const int listener_ = listening_.fd;
    const int port_ = listening_.port;
    int wake_[2]{-1, -1};
    mutable std::mutex mutex_;
    std::map<std::string, State> paths_;
    std::thread thread_;
};

}  // namespace

namespace {

// A transfer's time-out counts from its start: one that waited for it ends
// this long after a clock started before the transfer, at the soonest, and
// one ended before it was not waited for, however slow the machine.
constexpr qint64 kTimeoutMs = AsyncImage::kHttpTimeoutSeconds * 1000;
// The limit on waits for what must come (only a stuck run reaches it).
constexpr int kStuckMs = 60000;

}  // namespace

TEST(ImageLoadPools, ATransferNobodyWaitsForIsAborted) {
    // Both transfers would hang to the time-out; each must end before it.
    HangingServer server;

    // Its widget is destroyed.
    QElapsedTimer gone_clock;
    gone_clock.start();
    auto gone = std::make_unique<AsyncImage>(AsyncImageOptions{.source = server.address("/gone.png")});
    ASSERT_TRUE(kit_test::wait_until([&] { return server.requested("/gone.png"); }, kStuckMs));
    gone.reset();
    ASSERT_TRUE(kit_test::wait_until([&] { return server.closed("/gone.png"); }, kStuckMs));
    EXPECT_LT(gone_clock.elapsed(), kTimeoutMs) << "ended by its time-out, not by its widget's end";

    // Its widget moved on to another source; that one's transfer goes on.
    QElapsedTimer moved_clock;
    moved_clock.start();
    AsyncImage moved({.source = server.address("/first.png")});
    ASSERT_TRUE(kit_test::wait_until([&] { return server.requested("/first.png"); }, kStuckMs));
    moved.set_source(server.address("/second.png"));
    ASSERT_TRUE(kit_test::wait_until([&] { return server.requested("/second.png"); }, kStuckMs));
    ASSERT_TRUE(kit_test::wait_until([&] { return server.closed("/first.png"); }, kStuckMs));
    EXPECT_LT(moved_clock.elapsed(), kTimeoutMs) << "ended by its time-out, not by the new source";
    EXPECT_FALSE(server.closed("/second.png"));
    EXPECT_TRUE(moved.loading());
}

TEST(ImageLoadPools, HungTransfersNeverDelayAFile) {
    SilentServer server;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<AsyncImage>> hung;
    for (int i = 0; i < 8; ++i) hung.push_back(std::make_unique<AsyncImage>(AsyncImageOptions{.source = server.address(i)}));
    QTemporaryDir dir;
    AsyncImage local({.source = kit_test::write_png(dir.path(), "local.png", QSize(8, 8), Qt::red)});
    QSignalSpy loaded(&local, &AsyncImage::loaded);
    ASSERT_TRUE(kit_test::wait_until([&] { return loaded.count() == 1; }, kStuckMs));
    // Queued behind a transfer, the file would have waited for its time-out.
    EXPECT_LT(clock.elapsed(), kTimeoutMs);
    for (const auto& h : hung) EXPECT_TRUE(h->loading());
    hung.clear();  // destroyed widgets cancel their transfers (ATransferNobodyWaitsForIsAborted)
}

TEST(ImageLoadPools, TheProgramEndsPromptlyWithTransfersHanging) {
    HangingServer server;
    QTemporaryDir dir;
    const QString local = kit_test::write_png(dir.path(), "local.png", QSize(8, 8), Qt::red);
    QProcess probe;
    probe.start(IMAGE_EXIT_PROBE, {QString::number(server.port()), local});
    ASSERT_TRUE(probe.waitForStarted());
    QByteArray out;
    const auto read_until = [&](const char* text) {
        QElapsedTimer waited;
        waited.start();
        while (!out.contains(text) && probe.state() == QProcess::Running && waited.elapsed() < kStuckMs) {
            probe.waitForReadyRead(100);
            out += probe.readAllStandardOutput();
        }
        return out.contains(text);
    };
    ASSERT_TRUE(read_until("local shown")) << out.toStdString();
    // The transfers start after this clock, and so does their time-out.
    QElapsedTimer clock;
    clock.start();
    probe.write("go\n");
    ASSERT_TRUE(probe.waitForBytesWritten(kStuckMs));
    // Under way: the first of them has reached the server (the others run
    // beside it or wait for a thread of the pool).
    ASSERT_TRUE(kit_test::wait_until([&] { return server.requested("/a0.png"); }, kStuckMs));
    const qint64 hung_ms = clock.elapsed();
    probe.write("quit\n");
    ASSERT_TRUE(probe.waitForBytesWritten(kStuckMs));
    ASSERT_TRUE(read_until("quitting")) << out.toStdString();
    ASSERT_TRUE(probe.waitForFinished(kStuckMs));
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    // An exit that waited for the transfers would come after their time-out.
    EXPECT_LT(ms, kTimeoutMs) << "ended " << ms << " ms after the transfers' start";
    std::printf("exit with 6 hung transfers: %lld ms after they were under way\n",
                static_cast<long long>(ms - hung_ms));
}
