#pragma once
// The one conversion between bottom-left origin (y up) and Qt's top-left origin
// (y down), both measured inside a container of the given height.
#include <QPointF>
#include <QRectF>

namespace widget_kit {

// A rectangle whose (x, y) is its lower-left corner measured from the container's
// bottom edge becomes the same area in top-left coordinates, and back: the
// formula is its own inverse.
inline QRectF bottom_left_to_top_left(const QRectF& r, double container_height) {
    return QRectF(r.x(), container_height - r.y() - r.height(), r.width(), r.height());
}
inline QRectF top_left_to_bottom_left(const QRectF& r, double container_height) {
    return bottom_left_to_top_left(r, container_height);
}
inline QPointF bottom_left_to_top_left(const QPointF& p, double container_height) {
    return QPointF(p.x(), container_height - p.y());
}
inline QPointF top_left_to_bottom_left(const QPointF& p, double container_height) {
    return bottom_left_to_top_left(p, container_height);
}

}  // namespace widget_kit
