// Renders every registered kit scene into PNG files, offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "scene_registry.h"
#include "widget_kit/gui_dispatcher.h"

namespace kit_shots {

std::vector<Scene>& scenes() {
    static std::vector<Scene> all;
    return all;
}

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    } while (timer.elapsed() < ms);
}

QImage render(QWidget* widget, QSize size, const std::function<void(QWidget*)>& before_grab) {
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(40, 44, 52));
    window.setPalette(pal);
    window.resize(size);
    widget->setParent(&window);
    widget->setGeometry(QRect(QPoint(0, 0), size).adjusted(10, 10, -10, -10));
    window.show();
    settle();
    if (before_grab) {
        before_grab(widget);
        settle();
    }
    return window.grab().toImage();
}

}  // namespace kit_shots

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("kit_screenshots");
    QDir().mkpath(out_dir);
    int failures = 0;
    for (const auto& scene : kit_shots::scenes()) {
        const QImage image = scene.render();
        const QString path = QDir(out_dir).filePath(scene.name + ".png");
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    std::printf("%zu scenes\n", kit_shots::scenes().size());
    return failures == 0 ? 0 : 1;
}
