/*
 * Keeps one process-wide list of keyed actions and runs them, in the order they were registered,
 * when the application object quits or is destroyed.
 */
#include "widget_kit/pool_exit.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>
#include <vector>

namespace widget_kit {

namespace {

struct ExitAction {
    const void* key;
    std::function<void()> run;
};

// GUI thread only, like the application object itself.
std::vector<ExitAction>& actions() {
    static std::vector<ExitAction> list;
    return list;
}

void run_all() {
    for (const ExitAction& a : actions()) a.run();
}

}  // namespace

void on_application_exit(const void* key, std::function<void()> action) {
    static QPointer<QCoreApplication> watched;
    auto& list = actions();
    if (std::none_of(list.begin(), list.end(), [key](const ExitAction& a) { return a.key == key; }))
        list.push_back({key, std::move(action)});
    QCoreApplication* app = QCoreApplication::instance();
    // The QPointer turns null when its application dies, so a later application is connected even
    // if it has the same address. Without an application the action is still stored.
    if (!app || watched == app) return;
    watched = app;
    // Both signals can fire for one application, so an action must bear running twice.
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { run_all(); });
    QObject::connect(app, &QObject::destroyed, [] { run_all(); });
}

void drain_pool_at_exit(QThreadPool* pool) {
    on_application_exit(pool, [pool] {
        // Dropping the queued tasks first leaves only the running ones to wait for.
        pool->clear();
        pool->waitForDone();
    });
}

}  // namespace widget_kit
