// screen_screenshots [out_dir]: the single-player table at 800x600 and after
// a resize to 1600x1200.
#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdio>
#include <filesystem>

#include "asset_finder/asset_finder.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screen_screenshots");
    QDir().mkpath(out);
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    tessaro::SessionStartup startup;
    startup.assets = &finder;
    tessaro::init_session(startup);
    tessaro::TableEnvironment env;
    env.must_find = [&finder](std::string_view rel) { return finder.must_find(rel); };
    tessaro::GameScreen::init(env);

    tessaro::SinglePlayerScreen screen({}, QSize(800, 600), QStringLiteral("Welcome to the table"));
    tessaro::GameScreen::set_game_app(screen.root);
    screen.show();
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        screen.resize(size);
        for (int i = 0; i < 20; ++i) app.processEvents();
        const QString file = out + QString("/single_player_%1x%2.png").arg(size.width()).arg(size.height());
        if (!screen.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}
