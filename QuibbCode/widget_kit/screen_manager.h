#pragma once
// Named screens in a stack; switching slides the new screen in (from below
// when the direction is Up, from above when Down) while the old one slides out.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QString>

class QParallelAnimationGroup;

namespace widget_kit {

class ScreenManager : public QStackedWidget {
    Q_OBJECT
public:
    enum class Direction { Up, Down };

    explicit ScreenManager(QWidget* parent = nullptr, Direction direction = Direction::Up,
                           double duration_seconds = 0.4);

    void add_screen(const QString& name, QWidget* screen);
    bool has_screen(const QString& name) const { return screens_.contains(name); }
    QWidget* screen(const QString& name) const { return screens_.value(name); }
    QString current() const;
    // Switches to the named screen with the slide; unknown names are ignored.
    void set_current(const QString& name);
    // Takes the named screen out and deletes it; while it slides out, once the
    // slide has ended. The screen on display is kept.
    void remove_screen(const QString& name);

    void set_direction(Direction direction) { direction_ = direction; }
    Direction direction() const { return direction_; }
    void set_duration(double seconds) { duration_ = seconds; }
    double duration() const { return duration_; }
    bool in_transition() const { return animation_ != nullptr; }

signals:
    void current_screen_changed(const QString& name);

protected:
    // Without a frame nothing is drawn: the screens draw themselves, and a
    // repaint of a small part of one (an animated picture's frame) asks the
    // style for nothing.
    void paintEvent(QPaintEvent* event) override;

private:
    void finish_transition();

    QHash<QString, QPointer<QWidget>> screens_;
    Direction direction_;
    double duration_;
    QParallelAnimationGroup* animation_ = nullptr;
    QPointer<QWidget> incoming_;
    QPointer<QWidget> outgoing_;
    QList<QPointer<QWidget>> discarded_;
};

}  // namespace widget_kit
