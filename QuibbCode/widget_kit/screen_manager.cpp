/*
 * Keeps screens by name and slides from one to the next. During a slide the stack's current widget
 * is still the old screen; finish_transition makes the new one current, announces it and deletes
 * screens whose removal had to wait. It runs when the animation ends, or early when another switch
 * is asked for.
 */
#include "widget_kit/screen_manager.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <utility>

namespace widget_kit {

ScreenManager::ScreenManager(QWidget* parent, Direction direction, double duration_seconds)
    : QStackedWidget(parent), direction_(direction), duration_(duration_seconds) {}

void ScreenManager::paintEvent(QPaintEvent* event) {
    if (frameShape() != QFrame::NoFrame) QStackedWidget::paintEvent(event);
}

void ScreenManager::add_screen(const QString& name, QWidget* screen) {
    // The object name is what current() and the change signal report later, so it must not be
    // altered while the screen is in here.
    screen->setObjectName(name);
    screens_.insert(name, screen);
    addWidget(screen);
    if (count() == 1) emit current_screen_changed(name);
}

QString ScreenManager::current() const {
    QWidget* target = incoming_ ? incoming_.data() : currentWidget();
    return target ? target->objectName() : QString();
}

void ScreenManager::set_current(const QString& name) {
    QWidget* next = screens_.value(name);
    if (!next) return;
    // Completes a running slide first, so currentWidget() is that slide's target. Asking for that
    // same target again just ends the slide at once.
    if (animation_) finish_transition();
    QWidget* prev = currentWidget();
    if (next == prev) return;
    if (duration_ <= 0 || !isVisible() || !prev) {
        setCurrentWidget(next);
        emit current_screen_changed(name);
        return;
    }
    const int h = height();
    // With a height of 600 and Up, the new screen moves from y 600 to 0 and the old one from 0 to
    // -600.
    const int sign = direction_ == Direction::Up ? 1 : -1;  // Up: the new screen comes from below
    next->setGeometry(0, sign * h, width(), h);
    // The stack shows only its current widget, so the incoming screen has to be shown and raised
    // by hand.
    next->show();
    next->raise();
    incoming_ = next;
    outgoing_ = prev;

    animation_ = new QParallelAnimationGroup(this);
    auto* in = new QPropertyAnimation(next, "pos");
    in->setStartValue(QPoint(0, sign * h));
    in->setEndValue(QPoint(0, 0));
    auto* out = new QPropertyAnimation(prev, "pos");
    out->setStartValue(QPoint(0, 0));
    out->setEndValue(QPoint(0, -sign * h));
    for (auto* a : {in, out}) {
        a->setDuration(int(duration_ * 1000));
        a->setEasingCurve(QEasingCurve::OutQuad);
        // The group takes ownership of both animations, so deleting it later frees them too.
        animation_->addAnimation(a);
    }
    connect(animation_, &QParallelAnimationGroup::finished, this, &ScreenManager::finish_transition);
    animation_->start();
}

void ScreenManager::remove_screen(const QString& name) {
    QWidget* screen = screens_.value(name);
    if (!screen || screen == incoming_ || (!animation_ && screen == currentWidget())) return;
    screens_.remove(name);
    // The name is free at once, but the widget is still being animated, so it waits in discarded_.
    if (animation_ && screen == outgoing_) {
        discarded_.append(screen);
        return;
    }
    removeWidget(screen);
    screen->deleteLater();
}

void ScreenManager::finish_transition() {
    if (!animation_) return;
    auto* group = animation_;
    // Cleared before stopping, so that a finished signal raised by the stop returns at the check
    // above.
    animation_ = nullptr;
    group->stop();
    group->deleteLater();
    QWidget* next = incoming_;
    QWidget* prev = outgoing_;
    incoming_ = nullptr;
    outgoing_ = nullptr;
    if (prev) prev->move(0, 0);
    if (next) {
        // Picks up the stack's present size, which may have changed during the slide.
        next->setGeometry(rect());
        setCurrentWidget(next);
        emit current_screen_changed(next->objectName());
    }
    // Runs after the new screen is current, so removing the old one cannot make the stack pick
    // another. The list is emptied before the loop starts.
    for (const QPointer<QWidget>& screen : std::exchange(discarded_, {})) {
        if (!screen) continue;
        removeWidget(screen);
        screen->deleteLater();
    }
}

}  // namespace widget_kit
