#pragma once
// Pointer hover by window-level broadcast. The broadcaster watches the mouse
// moves that reach every top-level window (also under an overlay, where Qt's
// own enter and leave events stay silent) and tells each registered
// HoverBehavior the pointer position in window coordinates.
#include <QObject>
#include <QPointF>
#include <QSet>

class QWidget;

namespace widget_kit {

class HoverBehavior;

class HoverBroadcaster : public QObject {
    Q_OBJECT
public:
    static HoverBroadcaster& instance();

    // Tells every hover widget of `window` that the pointer is at `pos`.
    void broadcast(QWidget* window, const QPointF& pos);

    void add(HoverBehavior* listener);
    void remove(HoverBehavior* listener);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HoverBroadcaster();
    QList<HoverBehavior*> listeners_;
    QSet<HoverBehavior*> live_;
};

// Mix-in for a widget: keeps `hovered` and calls on_enter / on_leave once per
// crossing of the widget's border. The widget passes itself to the constructor.
class HoverBehavior {
public:
    explicit HoverBehavior(QWidget* self, bool hover_enabled = true);
    virtual ~HoverBehavior();
    HoverBehavior(const HoverBehavior&) = delete;
    HoverBehavior& operator=(const HoverBehavior&) = delete;

    bool hovered() const { return hovered_; }
    bool hover_enabled() const { return hover_enabled_; }
    void set_hover_enabled(bool enabled);

    // The hover test for one pointer position of `window` (window coordinates).
    void on_mouse_pos(QWidget* window, const QPointF& pos);

protected:
    virtual void on_enter() {}
    virtual void on_leave() {}
    // Called after `hovered` changed (before on_enter / on_leave).
    virtual void on_hovered_changed(bool) {}
    virtual void on_hover_enabled_changed(bool) {}

private:
    QWidget* self_;
    bool hovered_ = false;
    bool hover_enabled_ = true;
};

}  // namespace widget_kit
