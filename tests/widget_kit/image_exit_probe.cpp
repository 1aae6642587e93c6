// A program that starts image loads from a server that never answers, shows a
// local file, then quits: "local shown" and "quitting" on its output, and it
// must end soon after the second.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "widget_kit/async_image.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    const QString port = QString::fromLocal8Bit(argv[1]);
    std::vector<std::unique_ptr<widget_kit::AsyncImage>> hung;
    for (int i = 0; i < 6; ++i)
        hung.push_back(std::make_unique<widget_kit::AsyncImage>(
            widget_kit::AsyncImageOptions{.source = QStringLiteral("http://127.0.0.1:%1/a%2.png").arg(port).arg(i)}));
    widget_kit::AsyncImage local({.source = QString::fromLocal8Bit(argv[2])});
    QObject::connect(&local, &widget_kit::AsyncImage::loaded, [] {
        std::printf("local shown\n");
        std::fflush(stdout);
        QTimer::singleShot(300, [] {
            std::printf("quitting\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    return QApplication::exec();
}
