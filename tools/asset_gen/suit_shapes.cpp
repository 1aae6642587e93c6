/*
 * Builds the suit outlines as closed Qt paths around the vertical axis x = 50, with y growing
 * downwards. Spade and club are a body united with the same stem, while heart and diamond stand
 * alone.
 */
#include "suit_shapes.h"

namespace asset_gen::suit_shapes {

QPainterPath heart() {
    QPainterPath path;
    // The right half mirrors the left, x becoming 100 - x: control point 38,78 answers to 62,78.
    // Change both halves together.
    path.moveTo(50, 92);
    path.cubicTo(38, 78, 6, 58, 6, 34);
    path.cubicTo(6, 18, 18, 8, 31, 8);
    path.cubicTo(40, 8, 47, 13, 50, 22);
    path.cubicTo(53, 13, 60, 8, 69, 8);
    path.cubicTo(82, 8, 94, 18, 94, 34);
    path.cubicTo(94, 58, 62, 78, 50, 92);
    path.closeSubpath();
    return path;
}

QPainterPath stem() {
    QPainterPath path;
    path.moveTo(50, 58);
    path.cubicTo(52, 78, 58, 88, 72, 94);
    path.lineTo(28, 94);
    path.cubicTo(42, 88, 48, 78, 50, 58);
    path.closeSubpath();
    return path;
}

QPainterPath spade() {
    QPainterPath path;
    path.moveTo(50, 4);
    path.cubicTo(62, 22, 94, 40, 94, 60);
    path.cubicTo(94, 74, 84, 82, 72, 82);
    path.cubicTo(62, 82, 55, 77, 50, 68);
    path.cubicTo(45, 77, 38, 82, 28, 82);
    path.cubicTo(16, 82, 6, 74, 6, 60);
    path.cubicTo(6, 40, 38, 22, 50, 4);
    path.closeSubpath();
    return path.united(stem());
}

QPainterPath club() {
    QPainterPath path;
    path.addEllipse(QPointF(50, 26), 21, 21);
    path.addEllipse(QPointF(27, 58), 21, 21);
    path.addEllipse(QPointF(73, 58), 21, 21);
    path.addRect(QRectF(40, 36, 20, 26));
    // Under the default odd-even rule the overlaps of circles and bar would be holes; simplified()
    // merges by the rule set here.
    path.setFillRule(Qt::WindingFill);
    return path.simplified().united(stem());
}

QPainterPath diamond() {
    QPainterPath path;
    path.moveTo(50, 4);
    path.quadTo(68, 30, 88, 50);
    path.quadTo(68, 70, 50, 96);
    path.quadTo(32, 70, 12, 50);
    path.quadTo(32, 30, 50, 4);
    path.closeSubpath();
    return path;
}

}  // namespace asset_gen::suit_shapes
