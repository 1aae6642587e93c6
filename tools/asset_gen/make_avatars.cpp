// Draws the avatar pictures:
//   make_avatars AVATAR_DIR
// "avatar_0.png" ... "avatar_60.png", cartoon faces whose traits come from a
// seeded random source (the same faces on every run), and the animated
// archives "avatar_22.zip", "avatar_26.zip", "avatar_47.zip" and
// "avatar_48.zip" of five frames each: the still, a blink, a glance aside, a
// laugh and a wink.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "gen_common.h"

using asset_gen::Rng;

namespace {

constexpr int kCount = 61;
constexpr int kSize = 256;
// Each number indexes the vector from all_faces(), so it must stay below kCount.
constexpr std::array<int, 4> kAnimated = {22, 26, 47, 48};

// The order of the enumerators is part of the output: person() casts a random number straight to
// the enum, so inserting or moving one changes the style of existing faces. `Count` must stay
// last, as it is the exclusive upper bound of that draw.
enum class Hair { Bald, Buzz, SidePart, Spiky, Quiff, Bob, Long, Ponytail, Bun, Curly, Afro, Pigtails, Fringe, Count };
enum class Eyes { Dots, Round, Happy, Lashes, Count };
enum class Mouth { Smile, Open, Grin, Small, Cat, Count };
// A face holds one extra at a time. None is one of ten possible draws, so about nine people in ten
// are first given something.
enum class Extra { None, RoundGlasses, SquareGlasses, Freckles, Moustache, Beard, Earrings, Flower, Cap, Beanie, Count };
enum class Kind { Person, Panda, Cat, Bear, Fox, Rabbit, Tiger, Count };

// What stays the same from frame to frame; Pose holds what changes. draw_person() reads the
// traits, while draw_animal() uses only `kind` and, for pandas and cats, `hair_colour` as fur.
// draw() takes `background` for both.
struct Face {
    Kind kind = Kind::Person;
    QColor background;
    QColor skin;
    QColor hair_colour;
    QColor shirt;
    QColor accent;  // glasses, hat, flower, earrings
    Hair hair = Hair::Bald;
    Eyes eyes = Eyes::Dots;
    Mouth mouth = Mouth::Smile;
    Extra extra = Extra::None;
    bool blush = false;
    // Scales for the curves of head_path(), measured from the face centre. The face reaches head_h
    // up and down but only about 0.8 of head_w to each side, because head_w places Bézier control
    // points: 66 gives roughly 52 pixels.
    double head_w = 66, head_h = 72;
};

// The expression of one frame.
struct Pose {
    // Shuts both eyes and wins over `wink` and `glance`, since a shut eye shows no pupil to move.
    bool closed_eyes = false;
    // Shuts only the eye on the right of the picture, the one with side == 1.
    bool wink = false;
    double glance = 0;  // pupils moved sideways, in pixels
    // Replaces a person's own mouth with the open one, raises the brows and brings out the blush.
    // An animal gets an open mouth in place of its line.
    bool laugh = false;
    double tilt = 0;  // degrees
};

const std::array<QColor, 7> kSkins = {QColor(255, 226, 200), QColor(250, 210, 174), QColor(236, 188, 146),
                                      QColor(212, 160, 114), QColor(180, 124, 84),  QColor(142, 94, 62),
                                      QColor(112, 72, 50)};
const std::array<QColor, 11> kHairColours = {QColor(42, 36, 34),    QColor(84, 54, 38),   QColor(130, 84, 50),
                                             QColor(166, 72, 40),   QColor(232, 192, 104), QColor(214, 112, 52),
                                             QColor(172, 172, 178), QColor(238, 238, 236), QColor(72, 112, 204),
                                             QColor(232, 122, 172), QColor(142, 92, 192)};
const std::array<QColor, 10> kShirts = {QColor(66, 133, 214), QColor(226, 84, 84),  QColor(72, 170, 110),
                                        QColor(244, 170, 50), QColor(150, 96, 200), QColor(40, 160, 170),
                                        QColor(236, 110, 160), QColor(90, 90, 110), QColor(200, 120, 60),
                                        QColor(120, 180, 60)};
const std::array<QColor, 6> kAccents = {QColor(40, 40, 50),  QColor(200, 40, 60), QColor(30, 110, 200),
                                        QColor(240, 180, 30), QColor(120, 60, 170), QColor(30, 150, 90)};

// Index 0 gives hue 20, index 1 gives 157.508, index 2 gives 295.016, and index 3 wraps from
// 432.524 to 72.524. Saturation and lightness are fixed, so backgrounds differ in hue only.
QColor pastel(int index) {
    // Hues spread by the golden angle, so neighbours differ.
    const double hue = std::fmod(index * 137.508 + 20, 360.0);
    return QColor::fromHslF(float(hue / 360.0), 0.55f, 0.80f);
}

// Draws one set of traits from `rng`. Each draw moves the generator on, so adding, removing or
// swapping one changes everything drawn after it. The background depends on `index` alone, and
// `kind` is left at its default for the caller to set.
Face person(int index, Rng& rng) {
    Face f;
    f.background = pastel(index);
    f.skin = kSkins[rng.below(int(kSkins.size()))];
    // Natural colours mostly, a fun colour now and then.
    const int hc = rng.below(20);
    // `hc` runs from 0 to 19. Values up to 16 wrap onto the first eight colours: 9 gives 9 % 8 =
    // 1, and colour 0 has three chances (0, 8, 16) where the other seven have two. Values 17 to 19
    // pick entries 8 to 10, so the constants depend on the table having 11 entries.
    f.hair_colour = kHairColours[hc < 17 ? hc % 8 : 8 + hc - 17];
    f.hair = Hair(rng.below(int(Hair::Count)));
    f.eyes = Eyes(rng.below(int(Eyes::Count)));
    f.mouth = Mouth(rng.below(int(Mouth::Count)));
    f.extra = Extra(rng.below(int(Extra::Count)));
    f.shirt = kShirts[rng.below(int(kShirts.size()))];
    f.accent = kAccents[rng.below(int(kAccents.size()))];
    f.blush = rng.below(3) != 0;
    f.head_w = rng.range(62, 70);
    f.head_h = rng.range(68, 76);
    // Facial hair goes with short hair styles; headgear hides buns and afros.
    if ((f.extra == Extra::Moustache || f.extra == Extra::Beard) &&
        (f.hair == Hair::Pigtails || f.hair == Hair::Bob || f.hair == Hair::Long))
        f.extra = Extra::RoundGlasses;
    // Long, bob and ponytail hair may keep a hat, because the part from hair_back() shows around
    // it. Both corrections change only `extra` and take nothing from `rng`, so they do not shift
    // any other trait.
    if ((f.extra == Extra::Cap || f.extra == Extra::Beanie) &&
        (f.hair == Hair::Bun || f.hair == Hair::Afro || f.hair == Hair::Pigtails || f.hair == Hair::Spiky))
        f.extra = Extra::Earrings;
    return f;
}

// Which faces are animals: spread over the set, never the four animated ones.
Kind kind_of(int index) {
    // Indices 13, 53 and 58 are also tested in all_faces(), which sets their fur colour; the two
    // places must change together.
    switch (index) {
        case 5: return Kind::Panda;
        case 13: return Kind::Cat;
        case 19: return Kind::Bear;
        case 30: return Kind::Fox;
        case 38: return Kind::Rabbit;
        case 44: return Kind::Tiger;
        case 53: return Kind::Panda;
        case 58: return Kind::Cat;
        default: return Kind::Person;
    }
}

// Builds the faces in index order. The order matters: when two people clash, the later one is
// drawn again. Animals are neither compared nor recorded in `seen`.
std::vector<Face> all_faces() {
    std::vector<Face> faces;
    std::set<std::tuple<int, int, int, int, int, int>> seen;
    for (int i = 0; i < kCount; ++i) {
        // Each index seeds its own generator, so a face does not depend on how many numbers
        // earlier ones used. Only a clash with an earlier person can carry a change from one face
        // to a later one.
        Rng rng(0x7e55a40000ull + std::uint64_t(i) * 7919);
        Face f = person(i, rng);
        // Set after person(), which leaves `kind` at Person. The loop below may replace the whole
        // Face, but it runs for people only, so no animal loses its kind.
        f.kind = kind_of(i);
        if (f.kind == Kind::Person) {
            // No two people share the same hair, hair colour, eyes, mouth and extra.
            auto key = [&] {
                // The lambda holds `f` by reference, so each turn of the loop tests the newly
                // drawn face. A clash needs all six values equal, skin included; shirt, accent,
                // blush and head size are not compared. The retry goes on with the same generator,
                // which gives new traits yet the same ones on every run.
                return std::make_tuple(int(f.hair), f.hair_colour.rgb() & 0xffffff, int(f.eyes), int(f.mouth),
                                       int(f.extra), f.skin.rgb() & 0xffffff);
            };
            while (!seen.insert(key()).second) f = person(i, rng);
        } else {
            // Second panda and cat in other fur.
            if (i == 53) f.hair_colour = QColor(110, 70, 40);
            if (i == 58) f.hair_colour = QColor(90, 90, 100);
            // The first cat gets a set colour too, because a random one could be any entry of
            // kHairColours, blue and pink included.
            if (i == 13) f.hair_colour = QColor(236, 150, 60);
        }
        faces.push_back(f);
    }
    return faces;
}

// ----- drawing helpers --------------------------------------------------------

const QColor kInk(52, 40, 38);

// `outline` is a pen width, and 0 or less turns the pen off. The pen is centred on the path, so
// the default 3 adds 1.5 pixels outside the shape before any scaling. Pen and brush stay set
// afterwards, so code that paints directly must set its own.
void fill(QPainter& p, const QPainterPath& path, const QColor& colour, double outline = 3) {
    p.setPen(outline > 0 ? QPen(colour.darker(150), outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                         : QPen(Qt::NoPen));
    p.setBrush(colour);
    p.drawPath(path);
}

QPainterPath ellipse(double cx, double cy, double rx, double ry) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), rx, ry);
    return path;
}

void stroke(QPainter& p, const QPainterPath& path, const QColor& colour, double width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this, drawPath() would also fill the area between the curve and its chord with the
    // last brush used.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The gradient starts up and to the left of the disc's centre, so the light seems to come from
// there. The pen covers radii 119 to 125, which leaves 3 pixels to the picture's edge.
void badge(QPainter& p, const QColor& colour) {
    QRadialGradient g(QPointF(100, 80), 190);
    g.setColorAt(0, colour.lighter(118));
    g.setColorAt(1, colour.darker(112));
    p.setPen(QPen(QColor(255, 255, 255), 6));
    p.setBrush(g);
    p.drawEllipse(QPointF(128, 128), 122, 122);
}

// 119 is the inner edge of the white rim: radius 122 less half of the 6 pixel pen. It must follow
// any change to the rim in badge() and draw().
QPainterPath badge_clip() { return ellipse(128, 128, 119, 119); }

// Eyes centred at (cx ± dx, cy); `pupil` moves both pupils sideways.
void eyes(QPainter& p, Eyes style, const Pose& pose, double cx, double cy, double dx, const QColor& lid) {
    for (int side : {-1, 1}) {
        const double x = cx + side * dx;
        // Happy eyes count as shut because they are drawn as arcs too, so the switch below never
        // sees that style. For the same reason `glance` does not move them.
        const bool shut = pose.closed_eyes || (pose.wink && side == 1) || style == Eyes::Happy;
        if (shut) {
            QPainterPath arc;
            // y grows downward, so a control point above the ends (cy - 9) arches the curve up,
            // and one below (cy + 8) lets it hang like a closed lid. A Happy face takes the
            // hanging arc for a blink or wink, which would otherwise look like its normal eyes.
            if (style == Eyes::Happy && !pose.closed_eyes && !(pose.wink && side == 1)) {
                arc.moveTo(x - 10, cy + 3);
                arc.quadTo(x, cy - 9, x + 10, cy + 3);
            } else {
                arc.moveTo(x - 10, cy);
                arc.quadTo(x, cy + 8, x + 10, cy);
            }
            stroke(p, arc, kInk, 4.5);
            continue;
        }
        switch (style) {
            case Eyes::Dots:
                p.setPen(Qt::NoPen);
                p.setBrush(kInk);
                p.drawEllipse(QPointF(x + pose.glance, cy), 6.5, 8);
                p.setBrush(Qt::white);
                p.drawEllipse(QPointF(x + pose.glance + 2.2, cy - 3), 2.2, 2.2);
                break;
            case Eyes::Round:
            case Eyes::Lashes:
                p.setPen(QPen(kInk, 2.5));
                p.setBrush(Qt::white);
                p.drawEllipse(QPointF(x, cy), 11, 12);
                p.setPen(Qt::NoPen);
                // `lid` colours the iris here. Iris, pupil and highlight use the same shift, so
                // they move together while the white stays in place: a glance of -4 moves them 4.8
                // pixels to the left.
                p.setBrush(lid);
                p.drawEllipse(QPointF(x + pose.glance * 1.2, cy + 1), 6.5, 7);
                p.setBrush(kInk);
                p.drawEllipse(QPointF(x + pose.glance * 1.2, cy + 1), 3.5, 3.8);
                p.setBrush(Qt::white);
                p.drawEllipse(QPointF(x + pose.glance * 1.2 + 2.5, cy - 2), 2, 2);
                if (style == Eyes::Lashes) {
                    QPainterPath lash;
                    lash.moveTo(x + side * 9, cy - 7);
                    lash.lineTo(x + side * 15, cy - 11);
                    stroke(p, lash, kInk, 3);
                }
                break;
            default: break;
        }
    }
}

void brows(QPainter& p, double cx, double cy, double dx, const QColor& colour, bool raised) {
    for (int side : {-1, 1}) {
        QPainterPath b;
        const double x = cx + side * dx;
        const double lift = raised ? 4 : 0;
        b.moveTo(x - 10, cy + 2 - lift);
        b.quadTo(x, cy - 5 - lift, x + 10, cy + 2 - lift);
        stroke(p, b, colour, 4);
    }
}

void mouth(QPainter& p, Mouth style, bool laugh, double cx, double cy) {
    // All people therefore laugh with the same mouth, whatever their own style, and in the larger
    // size chosen below.
    if (laugh) style = Mouth::Open;
    QPainterPath m;
    switch (style) {
        case Mouth::Smile:
            m.moveTo(cx - 16, cy - 2);
            m.quadTo(cx, cy + 14, cx + 16, cy - 2);
            stroke(p, m, kInk, 4.5);
            break;
        case Mouth::Small:
            m.moveTo(cx - 9, cy);
            m.quadTo(cx, cy + 8, cx + 9, cy);
            stroke(p, m, kInk, 4);
            break;
        case Mouth::Cat:
            m.moveTo(cx - 14, cy);
            m.quadTo(cx - 7, cy + 8, cx, cy);
            m.quadTo(cx + 7, cy + 8, cx + 14, cy);
            stroke(p, m, kInk, 4);
            break;
        case Mouth::Open:
        case Mouth::Grin: {
            const double w = laugh ? 20 : 17;
            const double d = laugh ? 20 : 15;
            // Goes clockwise from the left corner: a nearly straight upper lip, then two curves
            // that meet at the lowest point (cx, cy + d). A laugh makes the mouth 40 pixels wide
            // and 20 deep below cy.
            m.moveTo(cx - w, cy - 3);
            m.quadTo(cx, cy - 1, cx + w, cy - 3);
            m.quadTo(cx + w * 0.8, cy + d, cx, cy + d);
            m.quadTo(cx - w * 0.8, cy + d, cx - w, cy - 3);
            m.closeSubpath();
            p.setPen(QPen(kInk, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(QColor(120, 30, 40));
            p.drawPath(m);
            // The clip keeps teeth and tongue inside the lips. setClipPath() replaces the badge
            // clip, and restore() brings it back; without this pair everything drawn later would
            // be confined to the mouth.
            p.save();
            p.setClipPath(m);
            p.setPen(Qt::NoPen);
            if (style == Mouth::Grin && !laugh) {
                p.setBrush(Qt::white);
                // Spans cy - 6 to cy + 3, and the clip trims it to a band of teeth below the upper
                // lip.
                p.drawRect(QRectF(cx - w, cy - 6, 2 * w, 9));
            } else {
                p.setBrush(QColor(236, 110, 120));
                // Centred on the mouth's lowest point, so only the top of the ellipse shows, as a
                // tongue.
                p.drawEllipse(QPointF(cx, cy + d), w * 0.6, d * 0.55);
            }
            p.restore();
            break;
        }
        default: break;
    }
}

void blush(QPainter& p, double cx, double cy, double dx) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 120, 120, 90));
    p.drawEllipse(QPointF(cx - dx, cy), 11, 7);
    p.drawEllipse(QPointF(cx + dx, cy), 11, 7);
}

// ----- people -----------------------------------------------------------------

constexpr double kCx = 128, kCy = 118;

// Painted before the head and outside its tilt, so the shoulders stay still while the head leans.
// They run down to y = 262, past the 256 pixel picture, so their lower edge never shows.
void body(QPainter& p, const Face& f) {
    QPainterPath shoulders;
    shoulders.moveTo(38, 262);
    shoulders.cubicTo(40, 206, 80, 192, 128, 192);
    shoulders.cubicTo(176, 192, 216, 206, 218, 262);
    shoulders.closeSubpath();
    fill(p, shoulders, f.shirt);
    QPainterPath neck;
    // Hangs from the chin and so follows head_h: with 72 it spans y = 168 to 204, and head() later
    // covers the part above the chin at 190.
    neck.addRoundedRect(QRectF(kCx - 17, kCy + f.head_h - 22, 34, 36), 10, 10);
    fill(p, neck, f.skin.darker(108), 0);
    QPainterPath collar;
    collar.moveTo(kCx - 24, 194);
    collar.quadTo(kCx, 222, kCx + 24, 194);
    stroke(p, collar, f.shirt.darker(130), 4);
}

// Paints the hair that lies behind the head, so it has to run before head(). Styles without such a
// part leave through `default` before anything is painted.
void hair_back(QPainter& p, const Face& f) {
    const double w = f.head_w, h = f.head_h;
    QPainterPath path;
    switch (f.hair) {
        case Hair::Long:
            // With a head_h of 72 this spans about y = 75 to 212, past the chin at 190; the bob
            // below ends at about 172.
            path.addRoundedRect(QRectF(kCx - w - 10, kCy - h * 0.6, 2 * w + 20, h * 1.9), 50, 50);
            break;
        case Hair::Bob:
            path.addRoundedRect(QRectF(kCx - w - 10, kCy - h * 0.7, 2 * w + 20, h * 1.45), 46, 46);
            break;
        case Hair::Afro:
            for (int i = 0; i < 12; ++i) {
                const double a = i * M_PI / 6;
                path.addEllipse(QPointF(kCx + std::cos(a) * (w + 8), kCy - 12 + std::sin(a) * (h + 2)), 30, 30);
            }
            path.addEllipse(QPointF(kCx, kCy - 12), w + 22, h + 16);
            // Under the default odd-even rule, areas covered by two ellipses would become holes.
            // Winding fill closes them, and simplified() merges the ellipses so that fill() does
            // not outline each one inside the hair.
            path.setFillRule(Qt::WindingFill);
            path = path.simplified();
            break;
        case Hair::Ponytail: {
            QPainterPath tail;
            tail.moveTo(kCx + w - 6, kCy - h * 0.5);
            tail.cubicTo(kCx + w + 40, kCy - h * 0.4, kCx + w + 36, kCy + h * 0.6, kCx + w + 14, kCy + h * 0.9);
            tail.cubicTo(kCx + w + 18, kCy + h * 0.3, kCx + w + 4, kCy - h * 0.1, kCx + w - 12, kCy - h * 0.2);
            tail.closeSubpath();
            path = tail;
            break;
        }
        case Hair::Bun:
            path.addEllipse(QPointF(kCx, kCy - h - 14), 28, 24);
            break;
        case Hair::Pigtails:
            path.addEllipse(QPointF(kCx - w - 12, kCy + 4), 22, 34);
            path.addEllipse(QPointF(kCx + w + 12, kCy + 4), 22, 34);
            break;
        default: return;
    }
    fill(p, path, f.hair_colour);
    if (f.hair == Hair::Pigtails) {
        p.setPen(Qt::NoPen);
        p.setBrush(f.accent);
        p.drawEllipse(QPointF(kCx - w - 4, kCy - 26), 8, 8);
        p.drawEllipse(QPointF(kCx + w + 4, kCy - 26), 8, 8);
    }
}

// `grow` enlarges the outline for hair and hats that must stand off the face. With head_h 72, a
// value of 1.08 puts the top at 118.48 - 77.76 = 40.72, about 5 pixels above the bare crown at 46.
QPainterPath head_path(const Face& f, double grow = 1.0) {
    const double w = f.head_w * grow, h = f.head_h * grow, cy = kCy + (grow - 1) * 6;
    QPainterPath face;
    face.moveTo(kCx, cy - h);
    face.cubicTo(kCx + w * 1.1, cy - h, kCx + w * 1.02, cy + h * 0.7, kCx, cy + h);
    face.cubicTo(kCx - w * 1.02, cy + h * 0.7, kCx - w * 1.1, cy - h, kCx, cy - h);
    face.closeSubpath();
    return face;
}

void head(QPainter& p, const Face& f) {
    // Ears, then the face.
    fill(p, ellipse(kCx - f.head_w + 2, kCy + 8, 12, 16), f.skin);
    fill(p, ellipse(kCx + f.head_w - 2, kCy + 8, 12, 16), f.skin);
    // Lit from the upper left, like the badge. fill() takes only a plain colour, so pen and brush
    // are set by hand here.
    QRadialGradient g(QPointF(kCx - 20, kCy - 30), f.head_w * 2);
    g.setColorAt(0, f.skin.lighter(106));
    g.setColorAt(1, f.skin.darker(104));
    p.setPen(QPen(f.skin.darker(150), 3));
    p.setBrush(g);
    p.drawPath(head_path(f));
}

QPainterPath scalp(const Face& f, double reach) {
    // The hair over the top of the head down to the hairline at `reach`
    // (0 crown ... 1 chin), a little lower at the temples.
    const double line = kCy - f.head_h + reach * 2 * f.head_h;
    // With head_h 72 and reach 0.3, `line` is 118 - 72 + 43.2 = 89.2. The lower edge then passes
    // the middle of the forehead at line + 3, about 92, and drops to line + 18 at the temples. The
    // other corners lie far outside the head, so only this edge cuts the outline.
    QPainterPath above;
    above.moveTo(kCx - 2 * f.head_w, kCy - 2 * f.head_h);
    above.lineTo(kCx + 2 * f.head_w, kCy - 2 * f.head_h);
    above.lineTo(kCx + 2 * f.head_w, line + 26);
    above.lineTo(kCx + f.head_w * 0.8, line + 18);
    above.quadTo(kCx, line - 12, kCx - f.head_w * 0.8, line + 18);
    above.lineTo(kCx - 2 * f.head_w, line + 26);
    above.closeSubpath();
    return head_path(f, 1.08).intersected(above);
}

void hair_front(QPainter& p, const Face& f) {
    const double w = f.head_w, h = f.head_h;
    const QColor c = f.hair_colour;
    switch (f.hair) {
        case Hair::Bald: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 70));
            p.drawEllipse(QPointF(kCx - 22, kCy - h + 20), 16, 9);
            break;
        }
        case Hair::Buzz: {
            QPainterPath cap = scalp(f, 0.3);
            QColor fuzz = c;
            // Partly transparent and drawn without an outline, so the skin shows through the short
            // hair.
            fuzz.setAlpha(200);
            fill(p, cap, fuzz, 0);
            break;
        }
        case Hair::SidePart:
        case Hair::Bob:
        case Hair::Long:
        case Hair::Ponytail:
        case Hair::Bun:
        case Hair::Pigtails: {
            QPainterPath cap = scalp(f, 0.36);
            QPainterPath sweep;
            sweep.moveTo(kCx - w - 4, kCy - h * 0.1);
            sweep.cubicTo(kCx - w, kCy - h * 0.9, kCx - 10, kCy - h * 0.9, kCx + 12, kCy - h * 0.55);
            sweep.cubicTo(kCx + 30, kCy - h * 0.35, kCx + w, kCy - h * 0.5, kCx + w + 4, kCy - h * 0.1);
            sweep.lineTo(kCx + w + 6, kCy - h * 0.7);
            sweep.lineTo(kCx - w - 6, kCy - h * 0.7);
            sweep.closeSubpath();
            // The sweep's corners lie outside the head, so it is first cut to the same 1.08
            // outline as the cap. Uniting the two before fill() gives one outer line with no seam
            // between them.
            fill(p, cap.united(sweep.intersected(head_path(f, 1.08))), c);
            break;
        }
        case Hair::Spiky: {
            QPainterPath spikes;
            const double base = kCy - h * 0.45;
            spikes.moveTo(kCx - w - 4, base + 10);
            // Seven tips, w / 3 apart, from one side to the other; each turn adds a valley and
            // then a tip. Odd tips are 10 pixels lower: with head_h 72 they alternate between y =
            // 24 and y = 34.
            for (int i = 0; i <= 6; ++i) {
                const double x = kCx - w + i * (2 * w / 6.0);
                const double tip = kCy - h - 22 + (i % 2) * 10;
                spikes.lineTo(x - w / 6.0 + 2, base - 20);
                spikes.lineTo(x, tip);
            }
            spikes.lineTo(kCx + w + 4, base + 10);
            spikes.quadTo(kCx, base - 22, kCx - w - 4, base + 10);
            spikes.closeSubpath();
            fill(p, spikes.united(scalp(f, 0.25)), c);
            break;
        }
        case Hair::Quiff: {
            QPainterPath q = scalp(f, 0.3);
            QPainterPath wave;
            wave.moveTo(kCx - w * 0.7, kCy - h * 0.6);
            wave.cubicTo(kCx - w * 0.6, kCy - h - 40, kCx + w * 0.9, kCy - h - 36, kCx + w * 0.8, kCy - h * 0.55);
            wave.closeSubpath();
            fill(p, q.united(wave), c);
            break;
        }
        case Hair::Curly:
        case Hair::Afro: {
            QPainterPath curls;
            const int n = 9;
            for (int i = 0; i < n; ++i) {
                // Runs from pi to 2 pi in steps of 22.5 degrees. As y grows downward, this half
                // circle passes over the crown and leaves the face free; dividing by n - 1 puts
                // the first and last curls exactly at the sides.
                const double a = M_PI + i * M_PI / (n - 1);
                curls.addEllipse(QPointF(kCx + std::cos(a) * (w - 2), kCy - 10 + std::sin(a) * (h - 4)), 18, 18);
            }
            curls.addEllipse(QPointF(kCx, kCy - h + 8), 34, 18);
            curls.setFillRule(Qt::WindingFill);
            fill(p, curls.simplified(), c);
            break;
        }
        case Hair::Fringe: {
            QPainterPath cap = scalp(f, 0.42);
            fill(p, cap, c);
            for (int i = -2; i <= 2; ++i) {
                QPainterPath strand;
                strand.moveTo(kCx + i * 20, kCy - h * 0.62);
                strand.lineTo(kCx + i * 20 + 4, kCy - h * 0.2);
                stroke(p, strand, c.darker(130), 2.5);
            }
            break;
        }
        default: break;
    }
}

// `eye_y` must be the height given to eyes(), because glasses and freckles are placed from it. The
// other extras are placed from kCx, kCy and the head size.
void extras(QPainter& p, const Face& f, double eye_y) {
    const double w = f.head_w, h = f.head_h;
    switch (f.extra) {
        case Extra::RoundGlasses:
        case Extra::SquareGlasses: {
            p.setPen(QPen(f.accent, 4));
            p.setBrush(QColor(255, 255, 255, 50));
            for (int side : {-1, 1}) {
                // 25 is the same eye distance that draw_person() passes to eyes(). A lens reaches
                // from 25 - 17 = 8 to 25 + 17 = 42 pixels from the middle, where the bridge and
                // side bars below begin, so these numbers must change together.
                const QRectF lens(kCx + side * 25 - 17, eye_y - 15, 34, 30);
                if (f.extra == Extra::RoundGlasses)
                    p.drawEllipse(lens);
                else
                    p.drawRoundedRect(lens, 6, 6);
            }
            p.drawLine(QPointF(kCx - 8, eye_y - 4), QPointF(kCx + 8, eye_y - 4));
            p.drawLine(QPointF(kCx - 42, eye_y - 4), QPointF(kCx - w + 4, eye_y - 8));
            p.drawLine(QPointF(kCx + 42, eye_y - 4), QPointF(kCx + w - 4, eye_y - 8));
            break;
        }
        case Extra::Freckles: {
            p.setPen(Qt::NoPen);
            p.setBrush(f.skin.darker(135));
            const QPointF dots[] = {{-30, 18}, {-22, 22}, {-34, 26}, {30, 18}, {22, 22}, {34, 26}};
            for (const QPointF& d : dots) p.drawEllipse(QPointF(kCx, eye_y) + d, 2.2, 2.2);
            break;
        }
        case Extra::Moustache: {
            QPainterPath m;
            m.moveTo(kCx, kCy + 30);
            m.cubicTo(kCx - 14, kCy + 22, kCx - 30, kCy + 28, kCx - 32, kCy + 38);
            m.cubicTo(kCx - 22, kCy + 34, kCx - 10, kCy + 36, kCx, kCy + 34);
            m.cubicTo(kCx + 10, kCy + 36, kCx + 22, kCy + 34, kCx + 32, kCy + 38);
            m.cubicTo(kCx + 30, kCy + 28, kCx + 14, kCy + 22, kCx, kCy + 30);
            // value() is the largest of the three colour channels. Hair of (232, 192, 104) has 232
            // and gets the fixed grey-brown, while (166, 72, 40) has 166 and keeps its own colour.
            // The beard uses the same limit.
            fill(p, m, f.hair_colour.value() > 200 ? QColor(120, 110, 100) : f.hair_colour, 0);
            break;
        }
        case Extra::Beard: {
            QPainterPath b;
            b.moveTo(kCx - w + 2, kCy + 4);
            b.cubicTo(kCx - w + 6, kCy + h + 24, kCx + w - 6, kCy + h + 24, kCx + w - 2, kCy + 4);
            b.cubicTo(kCx + w - 16, kCy + 30, kCx + 30, kCy + 22, kCx, kCy + 26);
            b.cubicTo(kCx - 30, kCy + 22, kCx - w + 16, kCy + 30, kCx - w + 2, kCy + 4);
            b.closeSubpath();
            QPainterPath open;  // room for the mouth
            // Centred close to kCy + 42 because draw_person() puts the mouth at kCy + 40; moving
            // the mouth means moving this opening.
            open.addEllipse(QPointF(kCx, kCy + 42), 22, 14);
            fill(p, b.subtracted(open), f.hair_colour.value() > 200 ? QColor(150, 140, 130) : f.hair_colour, 2);
            break;
        }
        case Extra::Earrings:
            p.setPen(QPen(f.accent.darker(130), 2));
            p.setBrush(f.accent);
            // The ears from head() end at kCy + 24, so a circle of radius 6 around kCy + 28
            // overlaps the lobe and hangs below it.
            p.drawEllipse(QPointF(kCx - w + 2, kCy + 28), 6, 6);
            p.drawEllipse(QPointF(kCx + w - 2, kCy + 28), 6, 6);
            break;
        case Extra::Flower: {
            const QPointF c(kCx + w * 0.65, kCy - h * 0.62);
            p.setPen(QPen(f.accent.darker(140), 1.5));
            p.setBrush(f.accent.lighter(130));
            for (int i = 0; i < 5; ++i) {
                const double a = i * 2 * M_PI / 5;
                p.drawEllipse(c + QPointF(std::cos(a) * 10, std::sin(a) * 10), 8, 8);
            }
            p.setBrush(QColor(250, 220, 80));
            p.drawEllipse(c, 6, 6);
            break;
        }
        case Extra::Cap: {
            // The crown is the hair shape in the accent colour, so it fits whatever head size was
            // drawn.
            QPainterPath crown = scalp(f, 0.34);
            fill(p, crown, f.accent);
            QPainterPath brim;
            // The brim reaches 34 pixels beyond head_w on the right but only 4 on the left, so the
            // cap looks turned to that side.
            brim.moveTo(kCx - w - 4, kCy - h * 0.34);
            brim.quadTo(kCx + w * 0.4, kCy - h * 0.52, kCx + w + 34, kCy - h * 0.26);
            brim.quadTo(kCx + w * 0.4, kCy - h * 0.2, kCx - w - 4, kCy - h * 0.34);
            fill(p, brim, f.accent.darker(120));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(kCx, kCy - h - 4), 6, 5);
            break;
        }
        case Extra::Beanie: {
            QPainterPath hat = scalp(f, 0.36);
            fill(p, hat, f.accent);
            QPainterPath band;
            // With head_h 72 the band covers about y = 88 to 106. The middle of the hat's lower
            // edge lies near 101, so the band hides it there.
            band.addRoundedRect(QRectF(kCx - w - 8, kCy - h * 0.42, 2 * w + 16, 18), 9, 9);
            fill(p, band, f.accent.lighter(125));
            fill(p, ellipse(kCx, kCy - h - 12, 13, 13), f.accent.lighter(150));
            break;
        }
        default: break;
    }
}

// The order of the calls is the layering, from back to front. The scaling below is left on the
// painter, so the caller must wrap this call in save() and restore(), as draw() does.
void draw_person(QPainter& p, const Face& f, const Pose& pose) {
    p.translate(128, 150);
    // Enlarges everything by 8 % around (128, 150), which stays in place. A crown at y = 46 moves
    // to 150 - 104 * 1.08, about 37.7.
    p.scale(1.08, 1.08);
    p.translate(-128, -150);
    body(p, f);
    p.save();
    p.translate(kCx, kCy + f.head_h);
    // Turns around the chin, so the head leans on a neck that does not move. Positive degrees turn
    // it clockwise.
    p.rotate(pose.tilt);
    p.translate(-kCx, -(kCy + f.head_h));
    hair_back(p, f);
    head(p, f);
    const double eye_y = kCy + 2;
    // Bald heads and hair with a value above 220 take a dark shade of the skin, so that the brows
    // stand out from the face.
    const QColor brow = (f.hair == Hair::Bald || f.hair_colour.value() > 220) ? f.skin.darker(170) : f.hair_colour.darker(115);
    if (f.blush || pose.laugh) blush(p, kCx, kCy + 26, 38);
    eyes(p, f.eyes, pose, kCx, eye_y, 25, QColor(96, 70, 50));
    brows(p, kCx, eye_y - 22, 25, brow, pose.laugh);
    // Nose.
    QPainterPath nose;
    nose.moveTo(kCx - 4, kCy + 18);
    nose.quadTo(kCx, kCy + 23, kCx + 4, kCy + 18);
    stroke(p, nose, f.skin.darker(150), 3);
    // extras() paints a hat where the front hair would be, so that hair and its shine are left
    // out. Hair from hair_back() is already painted and still shows around the hat.
    if (f.extra != Extra::Cap && f.extra != Extra::Beanie) {
        hair_front(p, f);
        if (f.hair != Hair::Bald && f.hair != Hair::Buzz) {
            // A soft shine on the hair.
            QPainterPath shine;
            shine.moveTo(kCx - f.head_w * 0.62, kCy - f.head_h * 0.72);
            shine.quadTo(kCx - f.head_w * 0.5, kCy - f.head_h * 1.02, kCx - f.head_w * 0.05, kCy - f.head_h * 1.05);
            // lighter() multiplies the value, which does little for very dark hair: 42 would only
            // reach about 57 at 135 %, but gets to about 109 at 260 %.
            QColor light = f.hair_colour.lighter(f.hair_colour.value() < 60 ? 260 : 135);
            light.setAlpha(150);
            stroke(p, shine, light, 5);
        }
    }
    extras(p, f, eye_y);
    // Comes after extras(), so that a moustache or beard cannot cover the mouth.
    mouth(p, f.mouth, pose.laugh, kCx, kCy + 40);
    p.restore();
}

// ----- animals ----------------------------------------------------------------

void animal_eyes(QPainter& p, const Pose& pose, double y, double dx, const QColor& patch) {
    for (int side : {-1, 1}) {
        const double x = kCx + side * dx;
        // An invalid colour means no patch. With a patch the eye is white with a dark pupil, and a
        // shut eye is a white arc, because ink would hardly show on dark fur.
        if (patch.isValid()) {
            p.save();
            p.translate(x, y);
            // The sign follows the side, so the two patches mirror each other, with their tops
            // leaning towards the nose.
            p.rotate(side * -25);
            p.setPen(Qt::NoPen);
            p.setBrush(patch);
            p.drawEllipse(QPointF(0, 0), 17, 22);
            p.restore();
        }
        if (pose.closed_eyes || (pose.wink && side == 1)) {
            QPainterPath arc;
            arc.moveTo(x - 9, y);
            arc.quadTo(x, y + 7, x + 9, y);
            stroke(p, arc, patch.isValid() ? QColor(255, 255, 255) : kInk, 4);
            continue;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(patch.isValid() ? QColor(255, 255, 255) : kInk);
        p.drawEllipse(QPointF(x + pose.glance, y), 7, 8);
        p.setBrush(patch.isValid() ? kInk : QColor(255, 255, 255));
        if (patch.isValid())
            p.drawEllipse(QPointF(x + pose.glance, y + 1), 4, 4.5);
        else
            p.drawEllipse(QPointF(x + pose.glance + 2.5, y - 3), 2.4, 2.4);
    }
}

// Nose, muzzle and mouth all hang from `y`, so the caller moves them as one. An invalid `muzzle`
// leaves out the light patch. The mouth depends on the pose alone; Face::mouth plays no part for
// animals.
void snout(QPainter& p, const Pose& pose, double y, const QColor& muzzle, const QColor& nose_colour) {
    if (muzzle.isValid()) fill(p, ellipse(kCx, y + 8, 30, 22), muzzle, 0);
    QPainterPath nose;
    nose.moveTo(kCx - 10, y - 2);
    nose.quadTo(kCx, y - 6, kCx + 10, y - 2);
    nose.quadTo(kCx, y + 10, kCx - 10, y - 2);
    fill(p, nose, nose_colour, 0);
    if (pose.laugh) {
        QPainterPath m;
        m.moveTo(kCx - 14, y + 10);
        m.quadTo(kCx, y + 34, kCx + 14, y + 10);
        m.closeSubpath();
        fill(p, m, QColor(200, 70, 90), 3);
    } else {
        QPainterPath m;
        // A short line down from the nose, then a second subpath of two arcs that meet at the
        // line's end, (kCx, y + 12).
        m.moveTo(kCx, y + 5);
        m.lineTo(kCx, y + 12);
        m.moveTo(kCx - 14, y + 12);
        m.quadTo(kCx - 7, y + 20, kCx, y + 12);
        m.quadTo(kCx + 7, y + 20, kCx + 14, y + 12);
        stroke(p, m, kInk, 3.5);
    }
}

// Tilts the whole animal around (128, 220), so the body leans with the head, unlike in
// draw_person(). Within each case the body and ears come before the face, which covers the places
// where they join.
void draw_animal(QPainter& p, const Face& f, const Pose& pose) {
    p.save();
    p.translate(kCx, 220);
    p.rotate(pose.tilt);
    p.translate(-kCx, -220);
    const double cy = 138;
    switch (f.kind) {
        case Kind::Panda: {
            // Fur with a value of 60 or less gives way to a fixed near-black. The brown set for
            // face 53, (110, 70, 40), has a value of 110 and is used; (42, 36, 34) has 42 and is
            // not.
            const QColor dark = f.hair_colour.value() > 60 ? f.hair_colour : QColor(38, 36, 40);
            fill(p, ellipse(kCx, 250, 84, 50), dark);
            fill(p, ellipse(kCx - 58, cy - 62, 24, 24), dark);
            fill(p, ellipse(kCx + 58, cy - 62, 24, 24), dark);
            fill(p, ellipse(kCx, cy, 82, 74), QColor(252, 252, 250));
            animal_eyes(p, pose, cy - 6, 30, dark);
            blush(p, kCx, cy + 20, 48);
            snout(p, pose, cy + 18, QColor(), dark);
            break;
        }
        case Kind::Bear: {
            const QColor fur(150, 100, 60);
            fill(p, ellipse(kCx, 252, 84, 50), fur.darker(110));
            fill(p, ellipse(kCx - 60, cy - 58, 24, 24), fur);
            fill(p, ellipse(kCx + 60, cy - 58, 24, 24), fur);
            fill(p, ellipse(kCx - 60, cy - 58, 12, 12), QColor(230, 180, 140), 0);
            fill(p, ellipse(kCx + 60, cy - 58, 12, 12), QColor(230, 180, 140), 0);
            fill(p, ellipse(kCx, cy, 82, 74), fur);
            animal_eyes(p, pose, cy - 10, 30, QColor());
            blush(p, kCx, cy + 16, 50);
            snout(p, pose, cy + 16, QColor(236, 200, 160), QColor(60, 40, 30));
            break;
        }
        case Kind::Cat:
        case Kind::Fox:
        case Kind::Tiger: {
            const QColor fur = f.kind == Kind::Fox ? QColor(234, 120, 44)
                               : f.kind == Kind::Tiger ? QColor(244, 160, 50)
                                                       : f.hair_colour;
            fill(p, ellipse(kCx, 254, 80, 48), fur.darker(110));
            for (int side : {-1, 1}) {
                QPainterPath ear;
                ear.moveTo(kCx + side * 74, cy - 20);
                // Fox ears are taller and stand wider: their tips reach y = 138 - 112 = 26,
                // against 42 for cat and tiger.
                ear.lineTo(kCx + side * (f.kind == Kind::Fox ? 70 : 62), cy - (f.kind == Kind::Fox ? 112 : 96));
                ear.lineTo(kCx + side * 20, cy - 60);
                ear.closeSubpath();
                fill(p, ear, fur);
                QPainterPath inner;
                inner.moveTo(kCx + side * 62, cy - 34);
                inner.lineTo(kCx + side * 60, cy - 84);
                inner.lineTo(kCx + side * 32, cy - 58);
                inner.closeSubpath();
                fill(p, inner, QColor(255, 200, 200), 0);
            }
            QPainterPath face;
            face.addEllipse(QPointF(kCx, cy), 84, 70);
            if (f.kind == Kind::Fox) {
                // Empties the path first, as the fox outline would otherwise be added to the
                // ellipse instead of replacing it.
                face = QPainterPath();
                face.moveTo(kCx - 88, cy - 20);
                face.cubicTo(kCx - 80, cy - 80, kCx + 80, cy - 80, kCx + 88, cy - 20);
                face.cubicTo(kCx + 70, cy + 40, kCx + 20, cy + 70, kCx, cy + 74);
                face.cubicTo(kCx - 20, cy + 70, kCx - 70, cy + 40, kCx - 88, cy - 20);
            }
            fill(p, face, fur);
            if (f.kind != Kind::Cat) {
                QPainterPath cheeks;
                cheeks.moveTo(kCx - 84, cy + 4);
                cheeks.cubicTo(kCx - 50, cy + 0, kCx - 20, cy + 20, kCx, cy + 16);
                cheeks.cubicTo(kCx + 20, cy + 20, kCx + 50, cy + 0, kCx + 84, cy + 4);
                cheeks.cubicTo(kCx + 60, cy + 60, kCx - 60, cy + 60, kCx - 84, cy + 4);
                // The clip keeps the light cheeks inside the face. It replaces the badge clip
                // until restore(), so the pair must enclose only this fill.
                p.save();
                p.setClipPath(face);
                fill(p, cheeks, QColor(255, 248, 238), 0);
                p.restore();
            }
            if (f.kind == Kind::Tiger) {
                for (int side : {-1, 1})
                    for (int k = 0; k < 3; ++k) {
                        QPainterPath s;
                        s.moveTo(kCx + side * (84 - k * 4), cy - 30 + k * 16);
                        s.lineTo(kCx + side * (58 - k * 2), cy - 24 + k * 16);
                        stroke(p, s, QColor(60, 40, 30), 5);
                    }
                for (int k = -1; k <= 1; ++k) {
                    QPainterPath s;
                    s.moveTo(kCx + k * 12, cy - 66);
                    s.lineTo(kCx + k * 8, cy - 46);
                    stroke(p, s, QColor(60, 40, 30), 5);
                }
            }
            animal_eyes(p, pose, cy - 8, 32, QColor());
            blush(p, kCx, cy + 18, 52);
            snout(p, pose, cy + 16, QColor(), f.kind == Kind::Cat ? QColor(240, 130, 150) : QColor(50, 36, 32));
            if (f.kind == Kind::Cat)
                for (int side : {-1, 1})
                    for (int k = 0; k < 2; ++k) {
                        QPainterPath whisker;
                        whisker.moveTo(kCx + side * 34, cy + 20 + k * 8);
                        // The upper whisker (k = 0) rises outward from cy + 20 to cy + 14, while
                        // the lower one stays level at cy + 28.
                        whisker.lineTo(kCx + side * 76, cy + 14 + k * 14);
                        stroke(p, whisker, QColor(80, 60, 60), 2);
                    }
            break;
        }
        case Kind::Rabbit: {
            const QColor fur(246, 244, 248);
            fill(p, ellipse(kCx, 254, 80, 48), QColor(170, 210, 240));
            for (int side : {-1, 1}) {
                p.save();
                // Moves the origin to the root of the ear, so the same two ellipses serve both
                // sides and the rotation leans each ear outward. The face, painted next, covers
                // their lower ends.
                p.translate(kCx + side * 30, cy - 80);
                p.rotate(side * 12);
                fill(p, ellipse(0, -20, 20, 52), fur);
                fill(p, ellipse(0, -16, 9, 38), QColor(255, 190, 200), 0);
                p.restore();
            }
            fill(p, ellipse(kCx, cy + 4, 78, 70), fur);
            animal_eyes(p, pose, cy - 4, 28, QColor());
            blush(p, kCx, cy + 22, 46);
            snout(p, pose, cy + 20, QColor(), QColor(240, 130, 150));
            break;
        }
        default: break;
    }
    p.restore();
}

QImage draw(const Face& f, const Pose& pose) {
    QImage img(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the corners outside the badge are never painted.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing);
    badge(p, f.background);
    p.setClipPath(badge_clip());
    // Saved after the clip is set, so restore() undoes the transforms of the figure but keeps the
    // clip.
    p.save();
    if (f.kind == Kind::Person)
        draw_person(p, f, pose);
    else
        draw_animal(p, f, pose);
    p.restore();
    // With the clip still on, the rim would be cut away, since the clip ends at its inner edge.
    p.setClipping(false);
    // The rim over everything that reaches the edge.
    p.setPen(QPen(QColor(255, 255, 255), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(128, 128), 122, 122);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    asset_gen::set_tool_name("make_avatars");
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_avatars AVATAR_DIR\n");
        return 2;
    }
    // Must come before QGuiApplication, which picks its platform plugin when it is constructed.
    // The offscreen plugin lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]) + "/";
    asset_gen::make_dir(dir);
    const std::vector<Face> faces = all_faces();
    for (int i = 0; i < kCount; ++i)
        asset_gen::save_png(draw(faces[std::size_t(i)], Pose{}), dir + QString("avatar_%1.png").arg(i));
    // The order here is the order of the archive entries, and the first pose is the one used for
    // the still, so "0.png" shows the same picture. Designated initialisers must name the fields
    // in the order Pose declares them.
    const std::array<Pose, 5> poses = {Pose{}, Pose{.closed_eyes = true}, Pose{.glance = -4, .tilt = -4},
                                       Pose{.laugh = true, .tilt = 3}, Pose{.wink = true, .laugh = true}};
    for (int i : kAnimated) {
        std::vector<QImage> frames;
        for (const Pose& pose : poses) frames.push_back(draw(faces[std::size_t(i)], pose));
        asset_gen::save_frame_archive(frames, dir + QString("avatar_%1.zip").arg(i));
    }
    return 0;
}
