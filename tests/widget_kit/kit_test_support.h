#pragma once
// Helpers shared by the kit's GUI tests.
#include <QAbstractAnimation>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include <QString>

namespace kit_test {

// Lets the event loop run and every kit callback that is due run, once.
void next_frame();
// Spins the event loop until `done` holds; `ms` of real time only bounds a
// hang. Returns `done()`.
bool wait_until(const std::function<bool()>& done, int ms = 60000);

QImage grab(QWidget* widget);
QColor pixel(QWidget* widget, QPoint at);

// True when the colours differ by at most `tolerance` (0..255) per channel.
bool near(const QColor& a, const QColor& b, int tolerance = 2);
QColor rgbaf(double r, double g, double b, double a = 1.0);

// Small generated pictures: a PNG of one colour, and an archive of frames
// whose entries are PNGs of the given colours named in the given order.
QString write_png(const QString& dir, const QString& name, QSize size, QColor color);
QString write_frames_zip(const QString& dir, const QString& name, const std::vector<QString>& entry_names,
                         const std::vector<QColor>& colors, QSize size = QSize(4, 4));

// Shows `window` and makes it the active window, so that keyboard focus works.
bool show_active(QWidget& window);

// A shown top-level window of the given size for widgets under test.
struct Window {
    explicit Window(QSize size = QSize(400, 300));
    QWidget widget;
};

// The toolkit's animations on a clock the test moves (for its lifetime):
// they stand still until advance(), which moves them by `ms` at once.
class ManualAnimations : public QAnimationDriver {
public:
    ManualAnimations() { install(); }
    ~ManualAnimations() override { uninstall(); }
    ManualAnimations(const ManualAnimations&) = delete;
    ManualAnimations& operator=(const ManualAnimations&) = delete;

    qint64 elapsed() const override { return elapsed_; }
    // Starts the animations started meanwhile (the toolkit does so through
    // two calls queued one after the other, and counts them from the next
    // tick), then moves every running one.
    void advance(qint64 ms) {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
        QAnimationDriver::advance();
        elapsed_ += ms;
        QAnimationDriver::advance();
    }

protected:
    // Its time counts from its start, as the toolkit's own driver's does.
    void start() override {
        elapsed_ = 0;
        QAnimationDriver::start();
    }

private:
    qint64 elapsed_ = 0;
};

// A listening TCP socket on 127.0.0.1 at a free port; closed with the object.
struct LoopbackListener {
    explicit LoopbackListener(int backlog = 64);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    int fd = -1;
    int port = 0;
};

}  // namespace kit_test
