/*
 * Drives the event loop for widget tests and supplies a recording panel host and a shown window.
 * Qt's events and the kit's due callbacks are separate queues, so both wait_until and settle serve
 * the two in turn.
 */
#include "view_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>

#include "widget_kit/gui_dispatcher.h"

namespace friends_view_test {

bool wait_until(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition may have come true since the loop tested it, so it is asked once more.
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

RecordingHost::RecordingHost(QWidget* parent) : QWidget(parent), line(new QLabel(this)) {
    line->setText(QStringLiteral("(message line)"));
}

widget_kit::PanelHost::CreateTable RecordingHost::create_table_callback() const {
    if (!offers_create) return {};
    // The getter is const but its callback writes to the records. The callback keeps a bare
    // pointer, so the host must outlive it.
    auto* self = const_cast<RecordingHost*>(this);
    return [self](Json& list) {
        // Recording comes before on_create can change the list and before the throw, so a failing
        // call is recorded too.
        self->created.push_back(list);
        self->created_from.push_back(&list);
        if (self->on_create) self->on_create(list);
        if (self->throws) throw std::runtime_error("service down");
    };
}

widget_kit::PanelHost::JoinTable RecordingHost::join_table_callback() const {
    if (!offers_join) return {};
    auto* self = const_cast<RecordingHost*>(this);
    return [self](const Json& id) {
        self->joined.push_back(id);
        if (self->throws) throw std::runtime_error("service down");
    };
}

Window::Window(QSize size) {
    widget.resize(size);
    widget.show();
}

}  // namespace friends_view_test
