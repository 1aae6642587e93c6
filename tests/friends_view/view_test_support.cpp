#include "view_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "widget_kit/gui_dispatcher.h"

namespace friends_view_test {

bool wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
        QThread::msleep(1);
    }
    return true;
}

void settle(int passes) {
    for (int i = 0; i < passes; ++i) {
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
    }
}

Window::Window(QSize size) {
    widget.resize(size);
    widget.show();
}

}  // namespace friends_view_test
