// four_pictures: the floor for the idle table's figures, a bare Qt Widgets
// window of the table's size that shows four round 80x80 pictures of five
// frames each, stepped by plain QTimers every 1.1, 1.3, 1.7 and 1.9 s as the
// table's seat avatars are, and nothing else. Run by idle_table.sh beside the
// game.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <array>
#include <vector>

namespace {

std::vector<QImage> frames(int seed) {
    std::vector<QImage> out;
    for (int k = 0; k < 5; ++k) {
        QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor::fromHsv((seed * 70) % 360, 90, 230));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1, 1, 78, 78));
        p.setBrush(QColor(60, 40, 30));
        p.drawEllipse(QRectF(22, 30 + k, 10, 10 - 2 * (k % 3)));
        p.drawEllipse(QRectF(48, 30 + k, 10, 10 - 2 * (k % 3)));
        p.drawRoundedRect(QRectF(28, 54, 24, 4 + 2 * k), 3, 3);
        out.push_back(image);
    }
    return out;
}

class Picture : public QWidget {
public:
    Picture(int seed, double delay, QWidget* parent) : QWidget(parent), frames_(frames(seed)) {
        resize(80, 80);
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] {
            index_ = (index_ + 1) % int(frames_.size());
            update();
        });
        timer->start(int(delay * 1000));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, frames_[std::size_t(index_)]);
    }

private:
    std::vector<QImage> frames_;
    int index_ = 0;
};

class Table : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(140, 128, 112)); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Table window;
    window.setWindowTitle(QStringLiteral("Four pictures"));
    window.resize(800, 600);
    const std::array<QPoint, 4> places{QPoint(620, 500), QPoint(585, 185), QPoint(290, 10), QPoint(100, 185)};
    const std::array<double, 4> delays{1.1, 1.9, 1.3, 1.7};
    for (int seat = 0; seat < 4; ++seat)
        (new Picture(seat, delays[std::size_t(seat)], &window))->move(places[std::size_t(seat)]);
    window.show();
    return QApplication::exec();
}
