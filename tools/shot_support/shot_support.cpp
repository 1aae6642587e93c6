/*
 * Makes widget pictures repeatable by running the event loop by hand until nothing loads or moves.
 * hold_still() sets the conditions once, settle() repeats one_pass() until the kit's load count
 * and running_animations() both stay at zero, and save() settles before it grabs.
 */
#include "shot_support/shot_support.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <thread>

#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/still_pictures.h"

namespace shot_support {

namespace {

// Grouped animations are left out because their group drives them and is counted itself. Paused
// ones do not count, so frozen animations do not hold up settle().
int running_animations() {
    int running = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (const QAbstractAnimation* a : top->findChildren<QAbstractAnimation*>())
            if (a->state() == QAbstractAnimation::Running && !a->group()) ++running;
    return running;
}

void one_pass() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    widget_kit::run_due_callbacks();
}

}  // namespace

void hold_still() {
    widget_kit::hold_animations(true);
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

bool settle(int timeout_ms) {
    QElapsedTimer waited;
    waited.start();
    // Quiet over a few passes in a row: a finished load may start the next
    // (a fallback picture, the next batch of a listing).
    int quiet = 0;
    while (quiet < 3) {
        one_pass();
        // One busy pass sets the count back to zero.
        quiet = widget_kit::loads_pending() == 0 && running_animations() == 0 ? quiet + 1 : 0;
        if (quiet == 0) {
            // The time limit is checked only after a busy pass, so a quiet streak is never cut
            // short.
            if (waited.elapsed() > timeout_ms) {
                std::fprintf(stderr, "still under way after %d ms: %d loads, %d animations\n", timeout_ms,
                             widget_kit::loads_pending(), running_animations());
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    for (int i = 0; i < 5; ++i) one_pass();
    return true;
}

void freeze_animations(QWidget& root) {
    for (QAbstractAnimation* a : root.findChildren<QAbstractAnimation*>()) {
        if (a->state() != QAbstractAnimation::Running || a->group()) continue;
        // Paused first, so that it stays at time 0 when events run again.
        a->pause();
        a->setCurrentTime(0);
    }
}

bool save(QWidget& window, const QString& file) {
    settle();
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

}  // namespace shot_support
