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
#include "suit_shapes.h"

using asset_gen::fail;
using asset_gen::save_png;
using namespace asset_gen::suit_shapes;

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
