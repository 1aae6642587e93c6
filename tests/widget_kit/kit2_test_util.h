#pragma once
// Shared helpers of the kit's second set of widget tests.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <functional>

namespace kit2_test {

// Runs what the widgets deferred to the next frame.
inline void next_frame() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lets the event loop run for `ms` milliseconds.
inline void wait_ms(int ms) { QTest::qWait(ms); }

// Shows `window` and makes it the active window so that keyboard focus works.
inline bool show_active(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// The colour of a pixel of the widget as a player would see it.
inline QColor pixel(QWidget& widget, int x, int y) {
    return widget.grab().toImage().pixelColor(x, y);
}

// True when two colours differ by at most `tolerance` in every channel (0..255).
inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace kit2_test
