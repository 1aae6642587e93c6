// Renders every registered kit scene into PNG files, offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "scene_registry.h"
#include "shot_support/shot_support.h"
#include "widget_kit/gui_dispatcher.h"

namespace kit_shots {

namespace {

// render() paints the window with this colour and draws_something() compares against it. The two
// must agree, or every widget would count as drawn.
const QColor kBackdrop(40, 44, 52);
const char* const kMayBeBlank = "kit_shots_may_be_blank";

// Whether `rect` of `image` holds any pixel other than the backdrop.
bool draws_something(const QImage& image, const QRect& rect) {
    // Cutting the rectangle to the image keeps pixel() within range. A widget wholly outside gives
    // an empty area and counts as drawing nothing.
    const QRect area = rect.intersected(image.rect());
    const QRgb backdrop = kBackdrop.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != (backdrop & 0xffffff)) return true;
    return false;
}

// Looks at the widget and its direct children only, skipping hidden, empty and exempted ones.
// Rectangles are scaled to device pixels: at a ratio of 2, a 100 x 50 widget at 10, 10 is looked
// up as 200 x 100 at 20, 20.
void check_drawn(const QImage& image, QWidget* window, QWidget* widget) {
    auto check = [&](QWidget* w) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || w->property(kMayBeBlank).toBool()) return;
        const QRect rect(w->mapTo(window, QPoint(0, 0)) * image.devicePixelRatio(), w->size() * image.devicePixelRatio());
        if (!draws_something(image, rect))
            problems().push_back(QString("%1 \"%2\" draws nothing").arg(w->metaObject()->className(), w->objectName()));
    };
    check(widget);
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) check(child);
}

}  // namespace

// A static inside the function is built on the first call, so scenes can be added during static
// initialisation, whatever the order of the object files.
std::vector<Scene>& scenes() {
    static std::vector<Scene> all;
    return all;
}

std::vector<QString>& problems() {
    static std::vector<QString> all;
    return all;
}

void allow_blank(QWidget* widget) { widget->setProperty(kMayBeBlank, true); }

// A missing file is recorded but its path still returned, so the scene goes on and can show
// further problems.
QString asset(const QString& relpath) {
    const QString path = QDir(QStringLiteral(TESSARO_PACKAGE_DIR)).filePath(relpath);
    if (!QFileInfo(path).isFile()) problems().push_back("missing asset " + path);
    return path;
}

// Runs at least one pass, even for 0 ms.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    } while (timer.elapsed() < ms);
}

// The window on the stack becomes the widget's parent and deletes it on return, so pointers to
// scene widgets are valid in before_grab but not afterwards.
QImage render(QWidget* widget, QSize size, const std::function<void(QWidget*)>& before_grab) {
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, kBackdrop);
    window.setPalette(pal);
    window.resize(size);
    // Done before show(), because a child added to a window already visible stays hidden until it
    // is shown itself.
    widget->setParent(&window);
    widget->setGeometry(QRect(QPoint(0, 0), size).adjusted(10, 10, -10, -10));
    window.show();
    settle();
    if (before_grab) {
        before_grab(widget);
        settle();
    }
    shot_support::settle();
    const QImage image = window.grab().toImage();
    check_drawn(image, &window, widget);
    return image;
}

}  // namespace kit_shots

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    shot_support::hold_still();
    // Names such as "images/eye_open.png" resolve in the shipped package.
    QDir::addSearchPath("tessaro", QStringLiteral(TESSARO_PACKAGE_DIR));
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("kit_screenshots");
    QDir().mkpath(out_dir);
    int failures = 0;
    for (const auto& scene : kit_shots::scenes()) {
        // The problem list is shared by all scenes. Remembering its length here lets the loop
        // below charge only new entries to this scene.
        const std::size_t known = kit_shots::problems().size();
        const QImage image = scene.render();
        for (std::size_t i = known; i < kit_shots::problems().size(); ++i) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(scene.name), qPrintable(kit_shots::problems()[i]));
            ++failures;
        }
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
