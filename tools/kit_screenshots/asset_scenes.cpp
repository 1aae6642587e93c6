// Scenes of the shipped pictures: the kit's widgets showing them as the table
// does, and one contact sheet of the whole set.
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPainter>

#include "scene_registry.h"
#include "widget_kit/widget_kit.h"

using namespace widget_kit;

namespace {

// Gives a null image when the picture does not decode and records the problem, which main() counts
// as a failure of the running scene. The sheet is still finished, so one run reports all broken
// pictures.
QImage first_frame(const QString& relpath) {
    const DecodedPicture picture = decode_picture_file(kit_shots::asset(relpath));
    if (!picture.ok()) {
        kit_shots::problems().push_back(relpath + " does not decode: " + picture.error);
        return {};
    }
    return picture.frames.front();
}

// The shipped bold face, for the sheet's captions.
QString caption_family() {
    // The static runs the lambda once, so the font is registered on the first caption and not
    // again for each of the following ones. If the file does not load, the family list is empty
    // and so is the name returned.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(kit_shots::asset("fonts/NotoSansSC-Bold.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    return family;
}

// The strings are the first part of the card file names as well as the order of the columns: rank
// 10 with digit 2 is cards/102.png.
const QStringList kRanks = {"A", "K", "Q", "J", "10", "9", "8", "7", "6", "5", "4", "3", "2"};

// Lays out the sheet: pictures in rows under section titles.
class Sheet {
public:
    // The image starts 4200 pixels high as working space and finish() crops it. Anything drawn
    // below that height is lost, so a longer sheet needs a larger number here. painter_ is
    // declared after image_ and thus destroyed first, as a painter must not outlive the image it
    // draws on.
    explicit Sheet(int width) : width_(width), image_(width, 4200, QImage::Format_ARGB32) {
        image_.fill(QColor(34, 96, 66));
        painter_.begin(&image_);
        painter_.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    }

    // Closes an open row first, so a title never lands beside pictures. The first title finds no
    // row open: y_ goes from 0 to 16, the text takes 40 pixels from there, and the first row
    // starts at 64.
    void title(const QString& text) {
        next_row();
        y_ += 16;
        QFont font(caption_family());
        font.setPixelSize(30);
        painter_.setFont(font);
        painter_.setPen(QColor(255, 236, 170));
        painter_.drawText(QRectF(kMargin, y_, width_ - 2 * kMargin, 40), Qt::AlignLeft | Qt::AlignVCenter, text);
        y_ += 48;
    }

    // One picture fitted into a cell of `cell` size, with its caption below.
    void add(const QImage& picture, QSize cell, const QString& caption) {
        // Wraps before drawing if the cell would pass the right margin. On the 1720 wide sheet the
        // limit is 1696: the thirteenth card starts at 24 + 12 * 128 = 1560 and ends at 1676, so a
        // suit just fits.
        if (x_ + cell.width() > width_ - kMargin) next_row();
        const QRectF box(x_, y_, cell.width(), cell.height());
        // A null picture leaves its cell empty but keeps the caption and the place, so the gap
        // shows which file failed.
        if (!picture.isNull()) {
            const QSizeF size = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
            painter_.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size), picture);
        }
        QFont font(caption_family());
        font.setPixelSize(13);
        painter_.setFont(font);
        painter_.setPen(QColor(225, 235, 228));
        // The caption may reach 6 pixels past the cell on both sides. That is half of kGap, so the
        // captions of neighbours meet but do not overlap.
        painter_.drawText(QRectF(x_ - 6, y_ + cell.height() + 2, cell.width() + 12, 18), Qt::AlignCenter, caption);
        x_ += cell.width() + kGap;
        // The tallest cell sets the row's height. With the 158 high jokers and the 72 high suit
        // signs in one row it is 158 + 22 = 180, where the 22 covers the caption below the cell.
        row_height_ = std::max(row_height_, cell.height() + 22);
    }

    void next_row() {
        // x_ beyond the margin means the row holds something. On an empty row the call adds no
        // height, so next_row() followed by title() does not leave a double gap.
        if (x_ > kMargin) y_ += row_height_ + kGap;
        x_ = kMargin;
        row_height_ = 0;
    }

    // Closes the last row so that its height counts, and ends the painter before the image is
    // copied. The sheet cannot be drawn on afterwards.
    QImage finish() {
        next_row();
        painter_.end();
        return image_.copy(0, 0, width_, y_ + kMargin);
    }

private:
    static constexpr int kMargin = 24;
    static constexpr int kGap = 12;
    int width_;
    QImage image_;
    QPainter painter_;
    int x_ = kMargin, y_ = 0, row_height_ = 0;
};

}  // namespace

// Returns its image directly instead of going through kit_shots::render(), so the check for blank
// widgets does not apply here. Broken pictures are reported by first_frame() alone.
KIT_SCENE(asset_contact_sheet) {
    Sheet sheet(1720);
    const QSize card(116, 158);
    const char* const suits[] = {"♠", "♥", "♣", "♦"};
    sheet.title("Cards: 52 faces and the jokers");
    for (int digit = 1; digit <= 4; ++digit) {
        // Digit 1 is spades, so the suit sign is suits[digit - 1]. The caption's three-argument
        // arg() fills %1 to %3 in one go and the next one fills %4: ace and 1 give "A♠  A1.png".
        for (const QString& rank : kRanks)
            sheet.add(first_frame(QString("cards/%1%2.png").arg(rank).arg(digit)), card,
                      QString("%1%2  %3%4.png").arg(rank, suits[digit - 1], rank).arg(digit));
        sheet.next_row();
    }
    sheet.add(first_frame("cards/BJ.png"), card, "BJ.png");
    sheet.add(first_frame("cards/RJ.png"), card, "RJ.png");
    sheet.add(first_frame("images/cardback.png"), card, "cardback.png");
    for (const char* name : {"spade", "heart", "club", "diamond", "BJ2", "RJ2", "empty"})
        sheet.add(first_frame(QString("cards/%1.png").arg(name)), QSize(72, 72), QString("%1.png").arg(name));

    sheet.title("Title belts 1 to 13");
    for (int n = 1; n <= 13; ++n)
        sheet.add(first_frame(QString("images/title_belt_%1.png").arg(n)), QSize(236, 118),
                  QString("title_belt_%1.png").arg(n));

    sheet.title("Avatars (first frames; * animated)");
    for (int i = 0; i <= 60; ++i) {
        // These four avatars are shipped as .zip animations, the others as .png. The list has to
        // follow the package: a wrong entry asks for a file that is not there, which asset()
        // records.
        const bool animated = i == 22 || i == 26 || i == 47 || i == 48;
        const QString name = QString("avatar_%1").arg(i);
        sheet.add(first_frame("avatars/" + name + (animated ? ".zip" : ".png")), QSize(128, 128),
                  name + (animated ? " *" : ""));
    }

    sheet.title("Other pictures (first frames of the animations)");
    const QSize big(150, 150);
    sheet.add(first_frame("images/icon.png"), big, "icon.png");
    sheet.add(first_frame("images/icon.zip"), big, "icon.zip");
    sheet.add(first_frame("images/level_star.png"), big, "level_star.png");
    sheet.add(first_frame("images/level_up.zip"), big, "level_up.zip");
    sheet.add(first_frame("images/title_up.zip"), big, "title_up.zip");
    sheet.add(first_frame("images/eye_open.png"), QSize(90, 90), "eye_open.png");
    sheet.add(first_frame("images/eye_closed.png"), QSize(90, 90), "eye_closed.png");
    sheet.add(first_frame("images/logo_google.png"), QSize(90, 90), "logo_google.png");
    sheet.add(first_frame("images/logo_apple.png"), QSize(90, 90), "logo_apple.png");
    sheet.add(first_frame("images/empty.png"), QSize(90, 90), "empty.png");
    return sheet.finish();
}

// A corner of the table built from kit widgets and the shipped pictures: the
// hand fanned out with one card raised, the called and trump boxes, a seat
// and the deck.
KIT_SCENE(table_with_shipped_pictures) {
    // No layout here: each widget gets a parent and fixed coordinates. render() then puts the
    // table into its own window, which deletes the whole tree when it returns.
    auto* table = new QWidget;
    const QSize card(98, 150);
    const QStringList hand = {"RJ", "BJ", "72", "71", "A2", "K2", "102", "Q1", "J3", "93", "54", "34"};
    const int step = 34;
    const int left = 40;
    // A step of 34 under cards 98 wide leaves 34 pixels of each covered card visible, since later
    // siblings are stacked on top. The twelfth card starts at 40 + 11 * 34 = 414 and ends at 512.
    // Card 4 sits 30 pixels higher, as the raised one.
    for (int i = 0; i < hand.size(); ++i) {
        auto* button = new ImageButton({.source = kit_shots::asset("cards/" + hand[i] + ".png"),
                                        .fit_mode = FitMode::Fill,
                                        .hover_enabled = false,
                                        .size = card});
        button->setParent(table);
        button->setGeometry(left + i * step, i == 4 ? 200 : 230, card.width(), card.height());
    }
    auto* called = new RoundedLabel({.text = "Called", .font_size = 16, .size = {90, 34}});
    called->set_bg_color({0.45, 0.35, 0.25, 1});
    called->setParent(table);
    called->setGeometry(20, 16, 90, 34);
    auto* called_img = new ImageButton({.source = kit_shots::asset("cards/heart.png"), .hover_enabled = false,
                                        .size = {90, 56}});
    called_img->setParent(table);
    called_img->setGeometry(20, 54, 90, 56);
    auto* trump = new RoundedLabel({.text = "Trump", .font_size = 16, .size = {90, 34}});
    trump->set_bg_color({0.45, 0.35, 0.25, 1});
    trump->setParent(table);
    trump->setGeometry(120, 16, 90, 34);
    auto* trump_img = new ImageButton({.source = kit_shots::asset("cards/RJ2.png"), .hover_enabled = false,
                                       .size = {90, 56}});
    trump_img->setParent(table);
    trump_img->setGeometry(120, 54, 90, 56);
    // Both paths go through asset(), so a missing fallback is reported even when the animation
    // loads and the fallback is never shown.
    auto* seat = new RobustImage({.source = kit_shots::asset("avatars/avatar_22.zip"),
                                  .fallback_source = kit_shots::asset("avatars/avatar_22.png"),
                                  .fit_mode = FitMode::Contain});
    seat->setParent(table);
    seat->setGeometry(300, 10, 100, 100);
    auto* name = new RoundedLabel({.text = "Player 2", .font_size = 16, .size = {110, 34}});
    name->set_bg_color({0, 0, 0, 0});
    name->setParent(table);
    name->setGeometry(404, 40, 110, 34);
    auto* deck = new ImageButton({.source = kit_shots::asset("images/cardback.png"), .fit_mode = FitMode::Fill,
                                  .hover_enabled = false, .size = {78, 120}});
    deck->setParent(table);
    deck->setGeometry(560, 40, 78, 120);
    auto* star = new ImageButton({.source = kit_shots::asset("images/level_star.png"), .hover_enabled = false,
                                  .size = {60, 60}});
    star->setParent(table);
    star->setGeometry(650, 60, 60, 60);
    return kit_shots::render(table, QSize(760, 420), [=](QWidget*) {
        // The avatar loads on a worker thread, which a loaded machine may hold up for seconds.
        QElapsedTimer waited;
        // The 20 seconds bound the wait and running out is no failure in itself. If the seat is
        // still empty then, render() reports it as drawing nothing.
        waited.start();
        while (seat->loading() && waited.elapsed() < 20000) kit_shots::settle(10);
        kit_shots::settle(200);
    });
}
