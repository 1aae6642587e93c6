/*
 * Pumps the Qt event loop together with the kit's own callback queue, and supplies the pixels,
 * picture files and sockets that GUI tests need. Both pumping helpers alternate Qt events with due
 * kit callbacks, because either side can create work for the other. Window runs one such frame in
 * its constructor, and pixel reads go through a fresh grab of the widget.
 */
#include "kit_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <QBuffer>
#include <QDir>

#include <cstdlib>

#include <zip.h>

#include "widget_kit/gui_dispatcher.h"

namespace kit_test {

// Events run first because they may queue callbacks; the second pass delivers what the callbacks
// posted, such as layout requests and repaints.
void next_frame() {
    QCoreApplication::processEvents();
    widget_kit::run_due_callbacks();
    QCoreApplication::processEvents();
}

bool wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds returns without running
    // any event.
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
    // Asked once more, so a condition met in the very last pass still counts; `done` must
    // therefore bear repeated calls.
    return done();
}

QImage grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

QColor pixel(QWidget* widget, QPoint at) { return grab(widget).pixelColor(at); }

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QColor rgbaf(double r, double g, double b, double a) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QString write_png(const QString& dir, const QString& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = QDir(dir).filePath(name);
    image.save(path, "PNG");
    return path;
}

// `colors` needs at least as many items as `entry_names`, since both are read with the same index.
// Returns a null string when the archive can't be opened.
QString write_frames_zip(const QString& dir, const QString& name, const std::vector<QString>& entry_names,
                         const std::vector<QColor>& colors, QSize size) {
    const QString path = QDir(dir).filePath(name);
    int err = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive) return {};
    std::vector<QByteArray> keep;  // libzip reads the buffers when the archive closes
    keep.reserve(entry_names.size());
    for (size_t i = 0; i < entry_names.size(); ++i) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colors[i]);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        keep.push_back(bytes);
        // The final 0 tells libzip not to free the buffer, which `keep` owns and must hold until
        // zip_close.
        zip_source_t* src = zip_source_buffer(archive, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        zip_file_add(archive, entry_names[i].toUtf8().constData(), src, ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    return path;
}

bool show_active(QWidget& window) {
    window.show();
    window.activateWindow();
    // Activation is asynchronous, so this waits for it and returns false on a timeout.
    return QTest::qWaitForWindowActive(&window);
}

Window::Window(QSize size) {
    widget.resize(size);
    widget.show();
    next_frame();
}

LoopbackListener::LoopbackListener(int backlog) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Zeroed, so the port is 0 and the system picks a free one; getsockname then reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (fd >= 0) ::close(fd);
}

}  // namespace kit_test
