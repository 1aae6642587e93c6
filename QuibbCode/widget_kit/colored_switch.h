#pragma once
// ColoredSwitch: a pill with a round knob, grey with the knob left when off,
// green with the knob right when on. The picture follows `active` alone; the
// switch never changes it: its owner flips it in its click handler.
#include <QAbstractButton>
#include <QRectF>

#include "widget_kit/kit_types.h"
#include "widget_kit/proportional_layout.h"

namespace widget_kit {

struct ColoredSwitchOptions {
    bool active = false;
    Rgba background_color{0.7, 0.7, 0.7, 1};
    Rgba active_color{0.3, 0.8, 0.3, 1};
    Rgba knob_color{1, 1, 1, 1};
    bool disabled = false;
    Hints hints{};
};

class ColoredSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColoredSwitch(ColoredSwitchOptions options = {}, QWidget* parent = nullptr);

    bool active() const { return active_; }
    void set_active(bool active);
    void set_background_color(const Rgba& c);
    void set_active_color(const Rgba& c);
    void set_knob_color(const Rgba& c);

    double pill_radius() const;
    QRectF knob_rect() const;

signals:
    void active_changed(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool active_;
    Rgba background_color_, active_color_, knob_color_;
};

}  // namespace widget_kit
