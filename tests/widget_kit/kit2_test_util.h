#pragma once
// Helpers of the tests of the tabs, check box, picker, password field and
// code input, on top of the kit's shared test support.
#include <QTest>
#include <QWidget>

#include "kit_test_support.h"

namespace kit2_test {

using kit_test::next_frame;
using kit_test::wait_ms;

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return kit_test::near(a, b, tolerance);
}

// The colour of a pixel of the widget as a player would see it.
inline QColor pixel(QWidget& widget, int x, int y) { return kit_test::pixel(&widget, QPoint(x, y)); }

// Shows `window` and makes it the active window so that keyboard focus works.
inline bool show_active(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

}  // namespace kit2_test
