#include "kit_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

#include "gui_dispatcher.h"

namespace kit_test {

void next_frame() {
    QCoreApplication::processEvents();
    widget_kit::run_due_callbacks();
    QCoreApplication::processEvents();
}

void wait_ms(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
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

Window::Window(QSize size) {
    widget.resize(size);
    widget.show();
    next_frame();
}

}  // namespace kit_test
