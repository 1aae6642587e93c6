#include "widget_kit/pool_exit.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace widget_kit {

namespace {

// GUI thread only, like the application object itself.
std::vector<QThreadPool*>& pools() {
    static std::vector<QThreadPool*> list;
    return list;
}

void drain_all() {
    for (QThreadPool* pool : pools()) {
        pool->clear();
        pool->waitForDone();
    }
}

}  // namespace

void drain_pool_at_exit(QThreadPool* pool) {
    static QPointer<QCoreApplication> watched;
    auto& list = pools();
    if (std::find(list.begin(), list.end(), pool) == list.end()) list.push_back(pool);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || watched == app) return;
    watched = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { drain_all(); });
    QObject::connect(app, &QObject::destroyed, [] { drain_all(); });
}

}  // namespace widget_kit
