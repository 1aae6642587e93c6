// Renders the card pictures from an SVG card deck:
//   make_cards DECK.svgz PACKAGE_DIR
// cards/: the 52 faces "<rank><suit digit>.png" (spades 1, hearts 2, clubs 3,
// diamonds 4), "BJ.png", "RJ.png", the suit icons "spade.png", "heart.png",
// "club.png", "diamond.png", "BJ2.png", "RJ2.png" and the blank "empty.png";
// images/: "cardback.png" and the blank "empty.png".
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <array>

#include "gen_common.h"

using asset_gen::fail;
using asset_gen::save_png;

namespace {

// Twice the largest card the table draws on a large desktop window, in the
// deck's own proportions (139 by 189).
constexpr int kCardWidth = 320;
constexpr int kCardHeight = 435;
constexpr int kIconSize = 128;

struct Suit {
    const char* deck_name;  // element suffix in the deck
    int digit;              // digit in the file name
};
constexpr std::array<Suit, 4> kSuits = {{{"spade", 1}, {"heart", 2}, {"club", 3}, {"diamond", 4}}};

struct Rank {
    const char* file;  // as written in the file name
    const char* deck;  // element prefix in the deck
};
constexpr std::array<Rank, 13> kRanks = {{{"2", "2"},
                                          {"3", "3"},
                                          {"4", "4"},
                                          {"5", "5"},
                                          {"6", "6"},
                                          {"7", "7"},
                                          {"8", "8"},
                                          {"9", "9"},
                                          {"10", "10"},
                                          {"J", "jack"},
                                          {"Q", "queen"},
                                          {"K", "king"},
                                          {"A", "1"}}};

QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage render_element(QSvgRenderer& deck, const QString& id, int w, int h) {
    if (!deck.elementExists(id)) fail("the deck has no element " + id);
    QImage img = blank(w, h);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    deck.render(&p, id, QRectF(0, 0, w, h));
    return img;
}

// Suit outlines in a 100 by 100 box.
QPainterPath heart() {
    QPainterPath path;
    path.moveTo(50, 92);
    path.cubicTo(38, 78, 6, 58, 6, 34);
    path.cubicTo(6, 18, 18, 8, 31, 8);
    path.cubicTo(40, 8, 47, 13, 50, 22);
    path.cubicTo(53, 13, 60, 8, 69, 8);
    path.cubicTo(82, 8, 94, 18, 94, 34);
    path.cubicTo(94, 58, 62, 78, 50, 92);
    path.closeSubpath();
    return path;
}

QPainterPath stem() {
    QPainterPath path;
    path.moveTo(50, 58);
    path.cubicTo(52, 78, 58, 88, 72, 94);
    path.lineTo(28, 94);
    path.cubicTo(42, 88, 48, 78, 50, 58);
    path.closeSubpath();
    return path;
}

QPainterPath spade() {
    QPainterPath path;
    path.moveTo(50, 4);
    path.cubicTo(62, 22, 94, 40, 94, 60);
    path.cubicTo(94, 74, 84, 82, 72, 82);
    path.cubicTo(62, 82, 55, 77, 50, 68);
    path.cubicTo(45, 77, 38, 82, 28, 82);
    path.cubicTo(16, 82, 6, 74, 6, 60);
    path.cubicTo(6, 40, 38, 22, 50, 4);
    path.closeSubpath();
    return path.united(stem());
}

QPainterPath club() {
    QPainterPath path;
    path.addEllipse(QPointF(50, 26), 21, 21);
    path.addEllipse(QPointF(27, 58), 21, 21);
    path.addEllipse(QPointF(73, 58), 21, 21);
    path.addRect(QRectF(40, 36, 20, 26));
    path.setFillRule(Qt::WindingFill);
    return path.simplified().united(stem());
}

QPainterPath diamond() {
    QPainterPath path;
    path.moveTo(50, 4);
    path.quadTo(68, 30, 88, 50);
    path.quadTo(68, 70, 50, 96);
    path.quadTo(32, 70, 12, 50);
    path.quadTo(32, 30, 50, 4);
    path.closeSubpath();
    return path;
}

// A suit sign with a white rim, legible on light and dark tables.
QImage suit_icon(const QPainterPath& shape, const QColor& colour) {
    QImage img = blank(kIconSize, kIconSize);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = kIconSize / 112.0;
    p.translate(kIconSize / 2.0 - 50 * scale, kIconSize / 2.0 - 50 * scale);
    p.scale(scale, scale);
    p.setPen(QPen(QColor(255, 255, 255, 235), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(shape);
    QLinearGradient shade(0, 0, 100, 100);
    shade.setColorAt(0, colour.lighter(135));
    shade.setColorAt(1, colour);
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawPath(shape);
    return img;
}

// The jester of a joker face on a white tile; the rim tells the two apart.
QImage joker_icon(QSvgRenderer& deck, const QString& id, const QColor& rim) {
    const QImage face = render_element(deck, id, kCardWidth, kCardHeight);
    const QRect cut(75, 95, 170, 170);
    QImage img = blank(kIconSize, kIconSize);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(4, 4, kIconSize - 8, kIconSize - 8), 20, 20);
    p.fillPath(tile, Qt::white);
    p.save();
    p.setClipPath(tile);
    p.drawImage(QRectF(8, 8, kIconSize - 16, kIconSize - 16), face, cut);
    p.restore();
    p.setPen(QPen(rim, 6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tile);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    asset_gen::set_tool_name("make_cards");
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_cards DECK.svgz PACKAGE_DIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer deck(QString::fromLocal8Bit(argv[1]));
    if (!deck.isValid()) fail(QString("cannot read the card deck ") + argv[1]);
    const QString package = QString::fromLocal8Bit(argv[2]);
    const QString cards = package + "/cards/";
    const QString images = package + "/images/";
    asset_gen::make_dir(cards);
    asset_gen::make_dir(images);

    for (const Suit& suit : kSuits)
        for (const Rank& rank : kRanks)
            save_png(render_element(deck, QString("%1_%2").arg(rank.deck, suit.deck_name), kCardWidth, kCardHeight),
                     cards + QString("%1%2.png").arg(rank.file).arg(suit.digit));
    save_png(render_element(deck, "black_joker", kCardWidth, kCardHeight), cards + "BJ.png");
    save_png(render_element(deck, "red_joker", kCardWidth, kCardHeight), cards + "RJ.png");
    save_png(render_element(deck, "back", kCardWidth, kCardHeight), images + "cardback.png");

    const QColor black(26, 26, 30);
    const QColor red(206, 16, 24);
    save_png(suit_icon(spade(), black), cards + "spade.png");
    save_png(suit_icon(heart(), red), cards + "heart.png");
    save_png(suit_icon(club(), black), cards + "club.png");
    save_png(suit_icon(diamond(), red), cards + "diamond.png");
    save_png(joker_icon(deck, "black_joker", black), cards + "BJ2.png");
    save_png(joker_icon(deck, "red_joker", red), cards + "RJ2.png");

    save_png(blank(kIconSize, kIconSize), cards + "empty.png");
    save_png(blank(kIconSize, kIconSize), images + "empty.png");
    return 0;
}
