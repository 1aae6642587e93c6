// Draws the program's small interface pictures into a folder:
//   make_icons OUT_DIR
// eye_open.png and eye_closed.png (the password field's eye button): dark
// ink over a light halo, so they read on dark and light panels alike.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

constexpr int kSize = 128;
const QColor kInk(46, 52, 64);
const QColor kHalo(236, 240, 246);

QImage blank() {
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Smooth round-capped lines: the halo is drawn first, wider, then the ink.
void ink(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void halo(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kHalo, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// Upper and lower lid as one almond outline across the picture.
QPainterPath almond() {
    QPainterPath path;
    path.moveTo(10, 64);
    path.quadTo(64, 8, 118, 64);
    path.quadTo(64, 120, 10, 64);
    return path;
}

QImage eye_open() {
    QImage img = blank();
    QPainter p(&img);
    halo(p);
    p.setBrush(Qt::white);
    p.drawPath(almond());
    ink(p);
    p.drawPath(almond());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 120, 190));
    p.drawEllipse(QPointF(64, 64), 22, 22);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(64, 64), 11, 11);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(71, 57), 6, 6);
    return img;
}

QImage eye_closed() {
    QImage img = blank();
    QPainter p(&img);
    QPainterPath lid;
    lid.moveTo(12, 52);
    lid.quadTo(64, 108, 116, 52);
    // Lashes below the closed lid.
    const QLineF lashes[] = {{36, 72, 26, 90}, {64, 80, 64, 102}, {92, 72, 102, 90}};
    for (auto pen : {halo, ink}) {
        pen(p);
        p.setBrush(Qt::NoBrush);
        p.drawPath(lid);
        for (const QLineF& l : lashes) p.drawLine(l);
    }
    return img;
}

bool save(const QImage& img, const QString& dir, const char* name) {
    const QString path = dir + "/" + name;
    if (img.save(path, "PNG")) return true;
    std::fprintf(stderr, "make_icons: cannot write %s\n", path.toUtf8().constData());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const bool ok = save(eye_open(), dir, "eye_open.png") && save(eye_closed(), dir, "eye_closed.png");
    return ok ? 0 : 1;
}
