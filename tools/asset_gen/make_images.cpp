// Draws the game's own pictures:
//   make_images FONT_COLLECTION IMAGES_DIR
//   make_images --theme-icons FONT_COLLECTION THEME_DIR NAME SIZE...
// "icon.png" (window icon), "icon.zip" (animated logo), "level_star.png",
// "title_belt_1.png" ... "title_belt_13.png", "level_up.zip",
// "title_up.zip", and the sign-in provider icons "logo_google.png" and
// "logo_apple.png" (plain neutral marks, not the providers' artwork).
// With --theme-icons it draws only the logo, once at each SIZE, as the icon
// theme's "THEME_DIR/<SIZE>x<SIZE>/apps/NAME.png".
// Texts are set in the bold Simplified Chinese face of FONT_COLLECTION.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <string_view>

#include "gen_common.h"
#include "suit_shapes.h"

using asset_gen::fail;
using asset_gen::save_png;
using namespace asset_gen::suit_shapes;

namespace {

// Family name that bold_font sets its texts in. load_family must fill it before anything calls
// text_path: the logo, both celebration animations and the letter mark depend on it, while the
// belts and the plain star contain no text.
QString g_family;

// A new QImage holds undefined pixels, so the fill is what makes the background transparent.
// Premultiplied ARGB is the layout QPainter blends onto most directly.
QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Render hints belong to one painter and start at their defaults, so each function that opens a
// painter on a new image calls this before it draws.
void smooth(QPainter& p) { p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform); }

// Pixel sizes are whole numbers, so growing text steps from one integer size to the next. The size
// must stay above zero: the smallest use is the index on a 16 pixel logo, 16 * 0.84 * 0.15 =
// 2.016, which rounds to 2. Hinting is off so that outlines keep their proportions at every size.
QFont bold_font(double pixels) {
    QFont font(g_family);
    font.setPixelSize(int(std::lround(pixels)));
    font.setWeight(QFont::Bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A text as an outline centred on `centre`.
QPainterPath text_path(const QString& text, double pixels, QPointF centre) {
    QPainterPath path;
    path.addText(0, 0, bold_font(pixels), text);
    const QRectF box = path.boundingRect();
    // addText puts the baseline's left end at the origin. Moving by the centre of the outline's
    // own box centres the visible ink, whatever the font's ascent and side bearings are.
    path.translate(centre - box.center());
    return path;
}

// Text filled with a vertical gradient over a dark rim and a white halo.
void fancy_text(QPainter& p, const QPainterPath& text, const QColor& top, const QColor& bottom, double rim) {
    // The layers must go from widest to narrowest, because each stroke is centred on the outline
    // and half of it falls outside. With rim 5 the white stroke is 11 wide and reaches 5.5 out,
    // the dark one reaches 2.5, so 3 pixels of white stay visible. The final fill covers the inner
    // halves of both.
    p.setPen(QPen(QColor(255, 255, 255, 230), rim * 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(text);
    p.setPen(QPen(QColor(90, 40, 10), rim, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(text);
    const QRectF box = text.boundingRect();
    // The gradient runs over the text's own box, so a text shows the full range from top to bottom
    // colour at whatever size it is drawn.
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(text);
}

// Walks 2 * points corners, alternating between the outer radius (even i) and the inner one (odd
// i), 180 / points degrees apart. Five points give steps of 36 degrees. As y grows downwards, a
// turn of -90 puts the first point at the top. Four points make the diamond-like figures on the
// belts.
QPainterPath star_path(QPointF c, double outer, double inner, int points = 5, double turn = -90) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double r = i % 2 ? inner : outer;
        const double a = (turn + i * 180.0 / points) * M_PI / 180;
        const QPointF pt = c + QPointF(std::cos(a) * r, std::sin(a) * r);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

// A four-pointed glint.
void sparkle(QPainter& p, QPointF c, double size, int alpha = 255) {
    QPainterPath s;
    s.moveTo(c.x(), c.y() - size);
    // All four curves use the centre as their control point, which pulls the sides inwards and
    // leaves thin tips at distance `size`. The painter keeps the changed pen and brush afterwards,
    // so callers set their own before drawing on.
    s.quadTo(c.x(), c.y(), c.x() + size, c.y());
    s.quadTo(c.x(), c.y(), c.x(), c.y() + size);
    s.quadTo(c.x(), c.y(), c.x() - size, c.y());
    s.quadTo(c.x(), c.y(), c.x(), c.y() - size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 240, alpha));
    p.drawPath(s);
}

// All measures are multiples of r, so the star looks alike at any size. The gradient's centre lies
// up and to the left of c, which makes the light seem to come from there; the small highlight
// ellipse sits on the same side.
void golden_star(QPainter& p, QPointF c, double r) {
    const QPainterPath outer = star_path(c, r, r * 0.48);
    QRadialGradient g(c + QPointF(-r * 0.3, -r * 0.35), r * 1.3);
    g.setColorAt(0, QColor(255, 246, 170));
    g.setColorAt(0.45, QColor(255, 204, 40));
    g.setColorAt(1, QColor(214, 132, 10));
    p.setPen(QPen(QColor(150, 86, 10), r * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(outer);
    // Bevel: the upper-left half of each point catches the light.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 220, 70));
    p.drawPath(star_path(c, r * 0.62, r * 0.3));
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(c + QPointF(-r * 0.22, -r * 0.3), r * 0.12, r * 0.07);
}

// ----- logo ------------------------------------------------------------------

// One card of the logo's fan, standing on its bottom edge at the origin: the
// index (a 7 over its suit) in the upper left corner and a big suit sign.
void logo_card(QPainter& p, double size, const QPainterPath& suit, const QColor& ink) {
    // The card is built upwards from y = 0 and centred on x = 0. A rotation of the painter
    // therefore swings it about the middle of its bottom edge, which is what logo relies on to fan
    // the cards.
    const double w = size * 0.4, h = size * 0.56;
    QPainterPath card;
    card.addRoundedRect(QRectF(-w / 2, -h, w, h), size * 0.04, size * 0.04);
    p.setPen(QPen(QColor(0, 0, 0, 70), size * 0.012));
    p.setBrush(QColor(255, 253, 246));
    p.drawPath(card);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(text_path("7", size * 0.15, QPointF(-w / 2 + size * 0.07, -h + size * 0.1)));
    // Suit outlines are treated as filling a 100 by 100 box, so scaling by across / 100 after
    // moving to the box's corner centres the sign on `at`. The save and restore keep this scaling
    // from piling up between the two calls.
    auto sign = [&](QPointF at, double across) {
        p.save();
        p.translate(at - QPointF(across / 2, across / 2));
        p.scale(across / 100, across / 100);
        p.drawPath(suit);
        p.restore();
    };
    sign(QPointF(-w / 2 + size * 0.07, -h + size * 0.22), size * 0.09);
    sign(QPointF(size * 0.03, -h * 0.42), size * 0.2);
}

// The logo on a rounded tile: four sevens fanned open by `spread` degrees,
// with a glint at `glint` (0 to 1 along the top edge, negative for none).
QImage logo(int size, double spread, double glint) {
    QImage img = blank(size, size);
    QPainter p(&img);
    smooth(p);
    // Every length below is a fraction of s, so one layout serves both a 16 pixel theme icon and a
    // 400 pixel animation frame.
    const double s = size;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.2, s * 0.2);
    QLinearGradient felt(0, 0, 0, s);
    felt.setColorAt(0, QColor(28, 150, 120));
    felt.setColorAt(1, QColor(10, 84, 70));
    p.setPen(QPen(QColor(240, 200, 90), s * 0.025));
    p.setBrush(felt);
    p.drawPath(tile);
    p.save();
    // The highlight ellipse reaches from -0.4 s to 1.0 s across and starts above the picture, so
    // without the clip it would spill past the tile's rounded corners. The restore lifts the clip
    // again before the cards are drawn.
    p.setClipPath(tile);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    p.drawEllipse(QPointF(s * 0.3, s * 0.1), s * 0.7, s * 0.35);
    p.restore();

    const std::array<QPainterPath, 4> suits = {spade(), heart(), club(), diamond()};
    const std::array<QColor, 4> inks = {QColor(30, 30, 34), QColor(206, 16, 24), QColor(30, 30, 34),
                                        QColor(206, 16, 24)};
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.translate(s * 0.52, s * 0.86);
        // Subtracting 1.5 spreads the four cards evenly about the vertical: a spread of 22 gives
        // -33, -11, 11 and 33 degrees. The move after the rotation follows the card's own axis, so
        // each bottom edge sits 0.04 s away from the shared pivot. Later cards cover earlier ones.
        p.rotate((i - 1.5) * spread);
        p.translate(0, -s * 0.04);
        logo_card(p, s * 0.84, suits[std::size_t(i)], inks[std::size_t(i)]);
        p.restore();
    }
    if (glint >= 0) {
        // As glint goes from 0 to 1, the upper sparkle travels from 0.2 s to 0.8 s while the lower
        // one, at 1.1 s - x, travels the other way from 0.9 s to 0.3 s.
        const double x = s * (0.2 + 0.6 * glint);
        sparkle(p, QPointF(x, s * 0.2 + s * 0.06 * std::sin(glint * M_PI * 2)), s * 0.06);
        sparkle(p, QPointF(s * 1.1 - x, s * 0.86), s * 0.035, 200);
    }
    return img;
}

// ----- belts -----------------------------------------------------------------

struct BeltStyle {
    QColor cloth;
    int gold_stripes = 0;  // on each tail
    bool sheen = false;    // satin shine
    bool stitching = true;
    bool pattern = false;  // embroidered diamonds along the band
    bool gold_trim = false;
    bool gold_knot = false;
    // A level rather than a count: 1 sets a stone on the knot, and 3 adds four more along the
    // band.
    int gems = 0;
    bool glow = false;
    bool metallic = false;
};

// Maps a rank to its decorations, which build up as n grows. n must be 1 to 13, since it indexes
// the colour table without a check. Stripes start at 9 and stop at three: 9 gives 1, 10 gives 2,
// and 11 to 13 give 3. Stitching keeps its default, so every belt has it.
BeltStyle belt_style(int n) {
    static const std::array<QColor, 13> cloth = {
        QColor(242, 242, 236), QColor(246, 206, 44), QColor(242, 140, 38), QColor(56, 160, 72),
        QColor(44, 106, 204),  QColor(126, 66, 176), QColor(122, 78, 42),  QColor(200, 34, 42),
        QColor(36, 36, 40),    QColor(30, 30, 34),   QColor(26, 26, 30),   QColor(176, 20, 36),
        QColor(236, 184, 60)};
    BeltStyle b;
    b.cloth = cloth[std::size_t(n - 1)];
    b.sheen = n >= 4;
    b.pattern = n >= 7;
    b.gold_stripes = n >= 9 ? std::min(n - 8, 3) : 0;
    b.gold_trim = n >= 10;
    b.gold_knot = n >= 11;
    b.gems = n >= 13 ? 3 : n >= 12 ? 1 : 0;
    b.glow = n >= 12;
    b.metallic = n == 13;
    return b;
}

// The points are in the painter's current coordinates and should span the shape being filled;
// beyond them the end colours simply continue. The last stop turns light again, which suggests a
// reflection on metal.
QBrush gold_brush(QPointF a, QPointF b) {
    QLinearGradient g(a, b);
    g.setColorAt(0, QColor(255, 244, 170));
    g.setColorAt(0.35, QColor(240, 190, 50));
    g.setColorAt(0.7, QColor(196, 130, 20));
    g.setColorAt(1, QColor(250, 214, 110));
    return g;
}

QBrush cloth_brush(const BeltStyle& b, QPointF top, QPointF bottom) {
    // A metallic belt ignores its cloth colour here, so band, tails and knot all turn gold through
    // this one branch. Otherwise sheen gives a brighter highlight that falls off sooner, at 0.3
    // instead of 0.5.
    if (b.metallic) return gold_brush(top, bottom);
    QLinearGradient g(top, bottom);
    g.setColorAt(0, b.cloth.lighter(b.sheen ? 140 : 112));
    g.setColorAt(b.sheen ? 0.3 : 0.5, b.cloth);
    g.setColorAt(1, b.cloth.darker(135));
    return g;
}

void gem(QPainter& p, QPointF c, double r, const QColor& colour) {
    const QPainterPath facet = star_path(c, r, r * 0.92, 4, -90).united(star_path(c, r * 0.92, r * 0.86, 4, -45));
    QRadialGradient g(c + QPointF(-r * 0.3, -r * 0.3), r * 1.4);
    g.setColorAt(0, colour.lighter(190));
    g.setColorAt(0.5, colour);
    g.setColorAt(1, colour.darker(170));
    p.setPen(QPen(QColor(150, 100, 20), r * 0.18));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(c + QPointF(-r * 0.3, -r * 0.32), r * 0.25, r * 0.18);
}

// A belt tied in a knot, tails hanging down; n = 1 … 13.
QImage belt(int n) {
    const BeltStyle b = belt_style(n);
    QImage img = blank(512, 256);
    QPainter p(&img);
    smooth(p);
    // The near-white first belt gets a milder darkening than the others, so its outline stays a
    // soft grey.
    const QColor edge = b.metallic ? QColor(150, 96, 16) : b.cloth.darker(n == 1 ? 140 : 170);
    const QPen outline(edge, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QColor gold(240, 196, 60);

    if (b.glow) {
        QRadialGradient halo(QPointF(256, 128), 250);
        halo.setColorAt(0, QColor(255, 220, 110, b.metallic ? 170 : 110));
        halo.setColorAt(1, QColor(255, 220, 110, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QPointF(256, 128), 256, 128);
    }

    // The band, slightly curved.
    QPainterPath band;
    band.moveTo(14, 86);
    band.quadTo(256, 62, 498, 86);
    band.lineTo(498, 140);
    band.quadTo(256, 116, 14, 140);
    band.closeSubpath();
    p.setPen(outline);
    p.setBrush(cloth_brush(b, QPointF(0, 72), QPointF(0, 136)));
    p.drawPath(band);
    // The trim repeats the band's two edges moved 7 inwards (86 to 93, 140 to 133) and the
    // stitches below run 14 inwards. The control points move by the same amount, so the lines stay
    // parallel to the edges. Both are open curves and need NoBrush, or the area under them would
    // be filled.
    if (b.gold_trim) {
        QPainterPath trim;
        trim.moveTo(18, 93);
        trim.quadTo(256, 69, 494, 93);
        trim.moveTo(18, 133);
        trim.quadTo(256, 109, 494, 133);
        p.setPen(QPen(gold, 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(trim);
    }
    if (b.stitching) {
        QPainterPath stitches;
        stitches.moveTo(20, 100);
        stitches.quadTo(256, 76, 492, 100);
        stitches.moveTo(20, 126);
        stitches.quadTo(256, 102, 492, 126);
        // lighter() multiplies the brightness, which does little for black cloth: a value of 40
        // becomes just 64. Cloth below 80 therefore gets a fixed grey thread.
        QPen dash(b.cloth.value() < 80 ? QColor(120, 120, 130) : b.cloth.lighter(160), 2, Qt::DashLine, Qt::FlatCap);
        if (b.metallic) dash.setColor(QColor(255, 250, 210));
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawPath(stitches);
    }
    if (b.pattern) {
        p.setPen(Qt::NoPen);
        p.setBrush(b.gold_trim || b.metallic ? QColor(255, 230, 140, 220) : b.cloth.lighter(150));
        for (int i = 0; i < 9; ++i) {
            if (i == 4) continue;  // under the knot
            // Nine places 51.5 apart run from 50 to 462, symmetric about the middle; i = 4 lands
            // exactly on 256, which the knot covers.
            const double x = 50 + i * 51.5;
            const double y = 113 - 24 * (1 - std::pow((x - 256) / 242, 2));
            p.drawPath(star_path(QPointF(x, y), 9, 4, 4, -90));
        }
    }

    // Tails, then the knot over them.
    for (int side : {-1, 1}) {
        QPainterPath tail;
        tail.moveTo(256 + side * 18, 116);
        tail.lineTo(256 + side * 50, 116);
        tail.lineTo(256 + side * 118, 236);
        tail.lineTo(256 + side * 80, 246);
        tail.closeSubpath();
        p.setPen(outline);
        p.setBrush(cloth_brush(b, QPointF(256 + side * 30, 120), QPointF(256 + side * 100, 240)));
        p.drawPath(tail);
        for (int k = 0; k < b.gold_stripes; ++k) {
            // Stripes are placed by fraction of the tail's length: 0.62, 0.74 and 0.86, each 0.06
            // long with an equal gap. The third ends at 0.92; a fourth would run to 1.04, past the
            // tip, so three is the limit with these numbers.
            const double t0 = 0.62 + k * 0.12;
            const double t1 = t0 + 0.06;
            // Returns the point at fraction t along the tail's outer or inner long edge. The end
            // points repeat the tail's corners above, so the two must be changed together.
            auto at = [&](double t, bool outer) {
                const QPointF a = outer ? QPointF(256 + side * 50, 116) : QPointF(256 + side * 18, 116);
                const QPointF z = outer ? QPointF(256 + side * 118, 236) : QPointF(256 + side * 80, 246);
                return a + (z - a) * t;
            };
            QPainterPath stripe;
            stripe.moveTo(at(t0, false));
            stripe.lineTo(at(t0, true));
            stripe.lineTo(at(t1, true));
            stripe.lineTo(at(t1, false));
            stripe.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(gold_brush(at(t0, false), at(t1, true)));
            p.drawPath(stripe);
        }
    }
    QPainterPath knot;
    knot.addRoundedRect(QRectF(216, 68, 80, 80), 18, 18);
    p.setPen(outline);
    // The gold knot on coloured cloth is shaded diagonally to set it apart. For the metallic belt
    // cloth_brush already returns gold, shaded from top to bottom like the band.
    p.setBrush(b.gold_knot && !b.metallic ? gold_brush(QPointF(216, 68), QPointF(296, 148))
                                          : cloth_brush(b, QPointF(0, 68), QPointF(0, 148)));
    p.drawPath(knot);
    QPainterPath fold;
    fold.moveTo(226, 84);
    fold.quadTo(256, 108, 286, 132);
    p.setPen(QPen(edge, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(fold);

    // (256, 108) is the centre of the knot's square. Stones come after the knot and its fold so
    // that they lie on top, and the other four are placed in mirrored pairs, 106 and 196 from the
    // middle.
    if (b.gems >= 1) gem(p, QPointF(256, 108), 16, QColor(220, 20, 50));
    if (b.gems >= 3) {
        gem(p, QPointF(150, 102), 11, QColor(30, 90, 230));
        gem(p, QPointF(362, 102), 11, QColor(20, 170, 90));
        gem(p, QPointF(60, 110), 8, QColor(150, 40, 200));
        gem(p, QPointF(452, 110), 8, QColor(150, 40, 200));
    }
    if (b.glow) {
        sparkle(p, QPointF(120, 60), 14);
        sparkle(p, QPointF(404, 70), 11);
        if (b.metallic) {
            sparkle(p, QPointF(300, 40), 16);
            sparkle(p, QPointF(190, 190), 10, 220);
            sparkle(p, QPointF(470, 170), 9, 220);
        }
    }
    return img;
}

// ----- celebrations ----------------------------------------------------------

void rays(QPainter& p, QPointF c, double r, double turn, const QColor& colour, int count = 16) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const double a0 = (turn + i * 360.0 / count) * M_PI / 180;
        // Each ray fills 0.9 of half its share of the circle, leaving a slightly wider gap. With
        // 16 rays the share is 22.5 degrees and the ray about 10.1.
        const double a1 = a0 + M_PI / count * 0.9;
        QPainterPath ray;
        ray.moveTo(c);
        ray.lineTo(c + QPointF(std::cos(a0) * r, std::sin(a0) * r));
        ray.lineTo(c + QPointF(std::cos(a1) * r, std::sin(a1) * r));
        ray.closeSubpath();
        QRadialGradient g(c, r);
        QColor inner = colour;
        QColor outer = colour;
        // The outer colour differs from the inner one in its alpha alone, so the ray fades out at
        // r without shifting in hue.
        outer.setAlpha(0);
        g.setColorAt(0, inner);
        g.setColorAt(1, outer);
        p.setBrush(g);
        p.drawPath(ray);
    }
}

// Overshooting ease for texts that pop in: 0 → 1 over t ∈ [0, 1].
double pop(double t) {
    // Clamping lets callers pass t multiplied by a speed factor and hold the end value once it
    // exceeds 1. The cubic gives 0 at t = 0 and 1 at t = 1, with a peak of about 1.12 near t =
    // 0.56, so anything scaled by it briefly grows past its final size.
    t = std::clamp(t, 0.0, 1.0);
    const double c = 1.9;
    const double u = t - 1;
    return 1 + (c + 1) * u * u * u + c * u * u;
}

std::vector<QImage> level_up_frames() {
    constexpr int kFrames = 6;
    std::vector<QImage> frames;
    for (int k = 0; k < kFrames; ++k) {
        // Dividing by kFrames - 1 makes the last frame land on t = 1, the settled picture.
        const double t = double(k) / (kFrames - 1);
        QImage img = blank(400, 400);
        QPainter p(&img);
        smooth(p);
        rays(p, QPointF(200, 170), 200, k * 9.0, QColor(255, 214, 90, 170));
        // The star rises into place and grows.
        const double rise = 40 * (1 - pop(t));
        golden_star(p, QPointF(200, 150 + rise), 92 * (0.75 + 0.25 * pop(t)));
        // An up arrow inside the star.
        QPainterPath arrow;
        arrow.moveTo(200, 104 + rise);
        arrow.lineTo(232, 146 + rise);
        arrow.lineTo(214, 146 + rise);
        arrow.lineTo(214, 184 + rise);
        arrow.lineTo(186, 184 + rise);
        arrow.lineTo(186, 146 + rise);
        arrow.lineTo(168, 146 + rise);
        arrow.closeSubpath();
        p.setPen(QPen(QColor(150, 70, 10), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(255, 250, 230));
        p.drawPath(arrow);
        // The factor 1.4 finishes the text before the star: it starts at half size and reaches
        // full size by the fifth frame, where t = 0.8.
        const double scale = 0.5 + 0.5 * pop(std::min(1.0, t * 1.4));
        fancy_text(p, text_path("LEVEL UP!", 64 * scale, QPointF(200, 296)), QColor(255, 250, 190),
                   QColor(255, 150, 20), 5);
        fancy_text(p, text_path("升级！", 44 * scale, QPointF(200, 356)), QColor(255, 240, 200), QColor(240, 90, 40),
                   4);
        for (int i = 0; i < 5; ++i) {
            // Five sparkles 72 degrees apart advance 24 degrees a frame. The parity of i + k
            // switches each between sizes 10 and 16 from frame to frame, which makes them twinkle
            // while they drift outwards and fade to half.
            const double a = (i * 72 + k * 24) * M_PI / 180;
            const double r = 120 + 40 * t;
            sparkle(p, QPointF(200 + std::cos(a) * r, 160 + std::sin(a) * r * 0.8), 10 + 6 * ((i + k) % 2),
                    int(255 * (1 - 0.5 * t)));
        }
        frames.push_back(img);
    }
    return frames;
}

std::vector<QImage> title_up_frames() {
    constexpr int kFrames = 8;
    // The sash is the same in every frame, so it is drawn once and then scaled into each.
    const QImage sash = belt(11);
    std::vector<QImage> frames;
    for (int k = 0; k < kFrames; ++k) {
        const double t = double(k) / (kFrames - 1);
        QImage img = blank(400, 400);
        QPainter p(&img);
        smooth(p);
        rays(p, QPointF(200, 150), 200, -k * 7.5, QColor(180, 140, 255, 150), 12);
        // A laurel wreath: two branches rising from below round the sides.
        for (int side : {-1, 1}) {
            QPainterPath branch;
            for (int i = 0; i <= 20; ++i) {
                // Angles here run with y upwards, because the sine is subtracted below, so 270 is
                // the bottom. The right branch goes from 298 to 420 degrees and the left from 242
                // to 120, leaving the wreath open at the bottom and the top. The nine leaf pairs
                // use a slightly shorter range to stay within the branch ends.
                const double a = (270 + side * (28 + 122 * i / 20.0)) * M_PI / 180;
                const QPointF pt(200 + std::cos(a) * 165, 158 - std::sin(a) * 105);
                if (i == 0)
                    branch.moveTo(pt);
                else
                    branch.lineTo(pt);
            }
            p.setPen(QPen(QColor(70, 120, 40), 4, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawPath(branch);
            for (int i = 0; i < 9; ++i) {
                const double deg = 270 + side * (34 + 112 * i / 8.0);
                const double a = deg * M_PI / 180;
                const QPointF pt(200 + std::cos(a) * 165, 158 - std::sin(a) * 105);
                for (int out : {-1, 1}) {
                    p.save();
                    p.translate(pt);
                    // Along the branch, leaning out to either side of it.
                    p.rotate(-deg + 90 * side + out * 35);
                    p.setPen(QPen(QColor(60, 110, 30), 1.5));
                    QLinearGradient leaf(0, -18, 0, 0);
                    leaf.setColorAt(0, QColor(150, 210, 90));
                    leaf.setColorAt(1, QColor(80, 150, 50));
                    p.setBrush(leaf);
                    // The leaf reaches from y = -23 to 1, so its base rests on the branch point at
                    // the origin and the rotation swings its tip.
                    p.drawEllipse(QPointF(0, -11), 6, 12);
                    p.restore();
                }
            }
        }
        const double grow = 0.7 + 0.3 * pop(t * 1.3);
        p.save();
        // Moving the origin to the belt's centre before scaling makes it grow in place. The target
        // of 340 by 170 keeps the 2 to 1 shape of the 512 by 256 picture.
        p.translate(200, 150);
        p.scale(grow, grow);
        p.drawImage(QRectF(-170, -85, 340, 170), sash);
        p.restore();
        const double scale = 0.5 + 0.5 * pop(std::min(1.0, t * 1.6));
        fancy_text(p, text_path("NEW TITLE!", 58 * scale, QPointF(200, 292)), QColor(250, 240, 255),
                   QColor(170, 90, 250), 5);
        fancy_text(p, text_path("称号晋升！", 42 * scale, QPointF(200, 350)), QColor(255, 245, 220),
                   QColor(230, 150, 30), 4);
        for (int i = 0; i < 6; ++i) {
            // Six sparkles 60 degrees apart move 20 degrees a frame, so every third frame they
            // occupy the same places again.
            const double a = (i * 60 + k * 20) * M_PI / 180;
            sparkle(p, QPointF(200 + std::cos(a) * 165, 150 + std::sin(a) * 110), 9 + 6 * ((i + k) % 2));
        }
        frames.push_back(img);
    }
    return frames;
}

// ----- provider marks --------------------------------------------------------

QImage letter_mark(const QString& letter, const QColor& ink) {
    QImage img = blank(128, 128);
    QPainter p(&img);
    smooth(p);
    p.setPen(QPen(QColor(200, 200, 204), 3));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(64, 64), 60, 60);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(text_path(letter, 76, QPointF(64, 64)));
    return img;
}

QImage fruit_mark() {
    QImage img = blank(128, 128);
    QPainter p(&img);
    smooth(p);
    p.setPen(QPen(QColor(200, 200, 204), 3));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(64, 64), 60, 60);
    // The outline starts and ends at the notch (64, 44) and is mirrored about x = 64, as with 102
    // and 26 at the sides. Pen and brush stay set for the leaf that follows.
    QPainterPath fruit;
    fruit.moveTo(64, 44);
    fruit.cubicTo(80, 32, 104, 42, 102, 68);
    fruit.cubicTo(100, 92, 84, 106, 72, 104);
    fruit.cubicTo(68, 103, 60, 103, 56, 104);
    fruit.cubicTo(44, 106, 28, 92, 26, 68);
    fruit.cubicTo(24, 42, 48, 32, 64, 44);
    fruit.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 44));
    p.drawPath(fruit);
    QPainterPath leaf;
    leaf.moveTo(64, 40);
    leaf.cubicTo(64, 26, 74, 18, 86, 18);
    leaf.cubicTo(86, 32, 76, 40, 64, 40);
    p.drawPath(leaf);
    return img;
}

void load_family(const char* collection) {
    // Needs a running QGuiApplication. If the font cannot be loaded the id is -1 and the family
    // list comes back empty, so the check of g_family below covers that case too. If several
    // families match, the last one is used.
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(collection));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    for (const QString& family : families)
        if (family.contains("CJK SC") && !family.contains("Mono")) g_family = family;
    if (g_family.isEmpty()) fail(QString("no Simplified Chinese face in ") + collection);
}

// The logo drawn at each size (not scaled from one picture), as an icon theme holds it.
int theme_icons(int argc, char** argv) {
    // argv[1] is the --theme-icons switch, so the font, folder and name are 2 to 4 and sizes begin
    // at 5; six arguments mean at least one size.
    if (argc < 6) {
        std::fprintf(stderr, "usage: make_images --theme-icons FONT_COLLECTION THEME_DIR NAME SIZE...\n");
        return 2;
    }
    load_family(argv[2]);
    const QString theme = QString::fromLocal8Bit(argv[3]) + "/";
    const QString name = QString::fromLocal8Bit(argv[4]);
    for (int i = 5; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        // toInt clears ok for text such as "48px". Sizes are checked one at a time as they are
        // drawn, so icons for the sizes before a bad one have already been written.
        if (!ok || size < 16 || size > 1024) fail(QString("not an icon size: ") + argv[i]);
        // arg() replaces both %1 marks at once, so 48 gives "48x48/apps/".
        const QString dir = theme + QString("%1x%1/apps/").arg(size);
        asset_gen::make_dir(dir);
        save_png(logo(size, 22, -1), dir + name + ".png");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    asset_gen::set_tool_name("make_images");
    // Must be set before QGuiApplication is constructed, which reads it to choose the platform
    // plugin; with offscreen the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tested before the argument count, because this mode takes a different number of arguments.
    if (argc > 1 && std::string_view(argv[1]) == "--theme-icons") {
        QGuiApplication app(argc, argv);
        return theme_icons(argc, argv);
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_images FONT_COLLECTION IMAGES_DIR\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    load_family(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]) + "/";
    asset_gen::make_dir(dir);

    save_png(logo(256, 22, -1), dir + "icon.png");
    std::vector<QImage> logo_frames;
    constexpr int kLogoFrames = 8;
    for (int k = 0; k < kLogoFrames; ++k) {
        // Dividing by kLogoFrames, not by one less, makes the motion loop: the frame after the
        // last would equal the first, so none is shown twice. The fan swings between 16 and 24
        // degrees, starting at 20, and is widest at k = 2.
        const double phase = 2 * M_PI * k / kLogoFrames;
        logo_frames.push_back(logo(400, 20 + 4 * std::sin(phase), double(k) / kLogoFrames));
    }
    asset_gen::save_frame_archive(logo_frames, dir + "icon.zip");

    QImage star = blank(256, 256);
    {
        // The inner block destroys the painter, ending the drawing, before the picture is saved.
        QPainter p(&star);
        smooth(p);
        // The lower points reach just 0.81 of the radius below the centre, so the centre sits at
        // 134 instead of 128 to balance the margins.
        golden_star(p, QPointF(128, 134), 118);
    }
    save_png(star, dir + "level_star.png");
    for (int n = 1; n <= 13; ++n) save_png(belt(n), dir + QString("title_belt_%1.png").arg(n));
    asset_gen::save_frame_archive(level_up_frames(), dir + "level_up.zip");
    asset_gen::save_frame_archive(title_up_frames(), dir + "title_up.zip");
    save_png(letter_mark("G", QColor(66, 110, 200)), dir + "logo_google.png");
    save_png(fruit_mark(), dir + "logo_apple.png");
    return 0;
}
