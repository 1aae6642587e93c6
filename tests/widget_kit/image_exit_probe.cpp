// A program that shows a local file ("local shown" on its output); at "go" on
// its input starts image loads from a server that never answers, and at
// "quit" quits ("quitting"): it must end soon after, without waiting for them.
#include <QApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "widget_kit/async_image.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    const QString port = QString::fromLocal8Bit(argv[1]);
    std::vector<std::unique_ptr<widget_kit::AsyncImage>> hung;
    widget_kit::AsyncImage local({.source = QString::fromLocal8Bit(argv[2])});
    QObject::connect(&local, &widget_kit::AsyncImage::loaded, [] {
        std::printf("local shown\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        const std::string_view got(buffer, static_cast<std::size_t>(n));
        if (got.find("go") != std::string_view::npos)
            for (int i = 0; i < 6; ++i)
                hung.push_back(std::make_unique<widget_kit::AsyncImage>(widget_kit::AsyncImageOptions{
                    .source = QStringLiteral("http://127.0.0.1:%1/a%2.png").arg(port).arg(i)}));
        if (got.find("quit") != std::string_view::npos) {
            std::printf("quitting\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    });
    return QApplication::exec();
}
