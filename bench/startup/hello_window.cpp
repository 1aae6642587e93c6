// hello_window: the floor for the start-up figures, a Qt Widgets window of
// the game's size with one label, and nothing else. Run by
// startup_timing.sh beside the game.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Hello"));
    window.resize(800, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Hello, world"), &window), 0, Qt::AlignCenter);
    window.show();
    return QApplication::exec();
}
