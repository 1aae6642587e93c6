// table_screenshots OUTDIR: writes table_800x600.png and table_1600x1200.png, the
// host's 33 cards with one and with several raised at both sizes
// (table_hand33_one_*.png, table_hand33_several_*.png), the call and anti-call
// pictures, and the card scene on its own (scene_800x600.png).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>

#include <cstdio>
#include <cstdlib>

#include "tessaro/round/live_round.h"
#include "game_clock/game_clock.h"
#include "tessaro/scene/card_pictures.h"
#include "tessaro/scene/card_scene.h"
#include "tessaro/session/session.h"
#include "table_fixture.h"
#include "shot_support/shot_support.h"

using namespace table_test;
using tessaro::GameScreen;

namespace {

// Builds live table widgets from the test fixture, puts them by hand into a chosen state and saves
// a grab of each as a PNG. main picks the sizes and cases; shoot draws a trick in play,
// shoot_calls a call followed by an anti-call, and shoot_scene a card scene without a table. Each
// of these makes its own table or host widget, so no hand or selection carries over from one run
// to the next. The order inside them matters: metrics and round state are written first, then the
// display is updated, then events are pumped and settled, and only then is the widget grabbed.
std::vector<Card> deal_hand() {
    return cards("BJ 7H 7H 7S 7D AH KH 10H 5H AS QS JS 9S 5S KC QC 10C 8C 4C AD KD 10D 6D 3D 2D");
}

// The hand after the bottom was taken: the 25 cards and the bottom's 8.
std::vector<Card> host_hand() {
    // The eight cards appended here are the same ones shoot writes to bottom_cards, so the two
    // lists have to be changed together. With 33 cards the highest index that can be raised is 32.
    std::vector<Card> hand = deal_hand();
    const std::vector<Card> bottom = cards("KS 10S 5C 5D JD 9C 3C 2S");
    hand.insert(hand.end(), bottom.begin(), bottom.end());
    return hand;
}

void shoot(int w, int h, const QString& file, const std::vector<Card>& hand = deal_hand(),
           const std::vector<int>& raised = {5, 6}) {
    // The values in raised are positions in the hand layer's item list, not card ranks, and each
    // must be below the number of cards. Index 31, for example, works with the 33-card hand but
    // not with the default 25.
    TestTable t(w, h);
    // Scaling follows the width alone, which fits because both sizes are 4:3. At 1600 wide s is 2,
    // so cards become 140 by 200 with an overlap step of 50 and a font size of 30.
    const double s = w / 800.0;
    t.context.state().with([&](tessaro::TableMetrics& f) {
        f.card_width = 70 * s;
        f.card_height = 100 * s;
        f.overlap_step_width = 25 * s;
        f.overlap_step_height = 25 * s;
        f.font_size = 15 * s;
    });
    t.live.with([&](tessaro::LiveRound& f) {
        f.trump_suit = Suit::Heart;
        f.host_player = 2;
        f.bottom_cards = cards("KS 10S 5C 5D JD 9C 3C 2S");
    });
    auto* r = t.root.get();
    r->setAutoFillBackground(true);
    QPalette pal = r->palette();
    pal.setColor(QPalette::Window, QColor(18, 92, 60));
    r->setPalette(pal);
    const char* names[] = {"Robin", "Kim", "Lee", "Sam"};
    // Label boxes are fractions of the window, cut to whole pixels. For seat 0 at 800x600 that
    // gives x 16, y 576, width 160 and height 24, ending exactly at the bottom edge.
    const QRect name_at[4] = {{int(w * 0.02), int(h * 0.96), int(w * 0.2), int(h * 0.04)},
                              {int(w * 0.86), int(h * 0.56), int(w * 0.14), int(h * 0.04)},
                              {int(w * 0.56), int(h * 0.1), int(w * 0.2), int(h * 0.04)},
                              {int(w * 0.02), int(h * 0.56), int(w * 0.14), int(h * 0.04)}};
    for (int i = 0; i < 4; ++i) {
        r->player_name_label[i]->setGeometry(name_at[i]);
        r->player_name_label[i]->setStyleSheet("color: white;");
        // Moved up by one label height, so the host label sits directly above the name: y 552 over
        // 576 for seat 0 at 800x600.
        r->player_host_label[i]->setGeometry(name_at[i].translated(0, -int(h * 0.04)));
        r->player_host_label[i]->setStyleSheet("color: yellow;");
        QPalette avatar = r->player_img[i]->palette();
        avatar.setColor(QPalette::Window, QColor(208, 208, 224));
        r->player_img[i]->setPalette(avatar);
        // A child widget does not paint its palette's Window colour unless auto-fill is on, so the
        // colour set above needs this flag to show.
        r->player_img[i]->setAutoFillBackground(true);
    }
    // The table's buttons belong to the screens; this picture shows the cards.
    for (QWidget* b : std::initializer_list<QWidget*>{r->play_button, r->assign_button, r->save_button,
                                                      r->history_button, r->auto_play_button, r->chat_button})
        b->hide();
    for (auto& b : r->calling_buttons) b->hide();
    for (int i = 0; i < 4; ++i) r->player_name_label[i]->setText(names[i]);
    r->update_ui();
    r->update_host_label();
    r->update_player_score(std::array{15, 0, 35, 10});
    // update_hand_display takes no cards, so the seat must hold the hand before it is called.
    t.seat->set_hand(hand);
    r->update_hand_display();
    // Entries pair a seat with its two cards and run 2, 3, 0, 1, starting from the host set above.
    // The loop below passes the whole trick once per seat number.
    const rules_engine::Trick trick{{2, cards("AC AC")}, {3, cards("3C 3C")}, {0, cards("KC QC")}, {1, cards("7C 7C")}};
    for (int seat = 0; seat < 4; ++seat) r->update_trick_display(trick, seat);
    r->update_bottom_display(2);
    pump();
    // Cards of the hand raised, as a player would see a selection.
    auto items = r->hand_layer()->items();
    // The item list is read after the pump and copied, so an index keeps meaning the same card
    // while others are being toggled.
    for (int i : raised) r->toggle_card_selection(items[i]);
    pump();
    shot_support::settle();
    // A failed save, for instance into a folder that cannot be written, ends the whole run with
    // status 1; pictures already written stay.
    if (!r->grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    std::printf("%s\n", qPrintable(file));
}

// The human's call during the deal (message, called-suit icon, the call face
// down at the human's seat), then an anti-call with the red jokers.
void shoot_calls(int w, int h, const QString& call_file, const QString& anti_file) {
    TestTable t(w, h);
    auto env = test_environment(t.live);
    // The names stand in index order: Clubs is 2 and Red Joker is 5, the numbers passed to
    // calling_trump below. The function captures nothing, so it can be called after this scope
    // ends.
    env.texts = [] {
        auto texts = std::make_shared<tessaro::Texts>();
        texts->suit_names = {"Spades", "Hearts", "Clubs", "Diamonds", "Black Joker", "Red Joker"};
        return std::shared_ptr<const tessaro::Texts>(texts);
    };
    t.context.init(env);
    t.live.with([&](tessaro::LiveRound& f) { f.human_input = t.seat; });
    auto* r = t.root.get();
    r->setAutoFillBackground(true);
    QPalette pal = r->palette();
    pal.setColor(QPalette::Window, QColor(18, 92, 60));
    r->setPalette(pal);
    r->message_label->setGeometry(int(w * 0.05), int(h * 0.74), int(w * 0.9), int(h * 0.05));
    r->message_label->setAlignment(Qt::AlignCenter);
    r->message_label->setStyleSheet("color: white; font-weight: bold;");
    r->called_img->setGeometry(int(w * 0.12), int(h * 0.005), int(h * 0.05), int(h * 0.05));
    r->trump_img->setGeometry(int(w * 0.24), int(h * 0.005), int(h * 0.05), int(h * 0.05));
    r->player_host_label[0]->setGeometry(int(w * 0.02), int(h * 0.92), int(w * 0.2), int(h * 0.04));
    r->player_host_label[0]->setStyleSheet("color: yellow;");
    for (QWidget* b : std::initializer_list<QWidget*>{r->play_button, r->assign_button, r->save_button,
                                                      r->history_button, r->auto_play_button, r->chat_button})
        b->hide();
    for (auto& b : r->calling_buttons) b->hide();
    r->update_ui();
    t.seat->set_hand(cards("7C AH KH 10H 5H AS QS JS 9S KC QC 10C"));
    r->update_hand_display();
    // Declared after t, so it is destroyed while t.live still exists.
    ScopedLiveRound live(t.live);  // a deal that takes the call, then the anti-call prompt
    r->calling_trump(r->calling_buttons[2], 2);
    {
        // The inner block limits the faster game clock to the wait for the called card on layer 0;
        // normal speed is back before the icon wait.
        game_clock::ScopedSpeed fast(10);
        pump_until([&] { return !r->trick_layer(0)->items().isEmpty(); });
    }
    // The icons load asynchronously.
    QElapsedTimer settle;
    settle.start();
    pump_until([&] { return settle.elapsed() > 300; });
    shot_support::settle();
    r->grab().save(call_file);
    std::printf("%s\n", qPrintable(call_file));

    t.live.with([&](tessaro::LiveRound& f) {
        f.host_player = 2;
        f.bottom_cards = cards("KS 10S 5C 5D JD 9C 3C 2S");
    });
    // The same table serves both pictures, so the first call's label and cards are cleared before
    // the anti-call is made.
    r->player_host_label[0]->setText("");
    r->clear_trick_display();
    live.close_deal();
    // The deal is closed before the prompt opens, and the prompt has to be open before button 5 is
    // pressed.
    live.open_prompt(t.seat, {Suit::RJ});
    r->calling_trump(r->calling_buttons[5], 5);
    pump();
    // Without the restart the timer would already be past 300 ms and the second wait would end at
    // once.
    settle.restart();
    pump_until([&] { return settle.elapsed() > 300; });
    shot_support::settle();
    r->grab().save(anti_file);
    std::printf("%s\n", qPrintable(anti_file));
}

// The card scene on its own, on a bare host: a fanned hand with two cards
// raised, a trick placed beside it and a flight under way.
void shoot_scene(int w, int h, const QString& file) {
    QWidget host;
    host.resize(w, h);
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(18, 92, 60));
    host.setPalette(pal);
    const auto env = test_environment();
    auto* scene = new tessaro::CardScene(&host, env.pictures);
    const auto face = [&](Card c) {
        return tessaro::CardFace(QString::fromStdString(env.must_find("cards/" + tessaro::card_picture_name(c))));
    };
    const auto hand = cards("BJ 7H AH KH 10H AS QS JS 9S KC QC 10C AD KD");
    const double cw = 70, ch = 100, step = 25, base_y = 0.02 * h;
    // Centres the fan: all cards but the last show one step, the last its full width. Fourteen
    // cards take 13 * 25 + 70 = 395, so at 800 wide the fan starts at 202.5 and ends at 597.5.
    const double x0 = 0.5 * (w - (double(hand.size() - 1) * step + cw));
    std::vector<tessaro::CardItem*> items;
    for (std::size_t i = 0; i < hand.size(); ++i)
        items.push_back(scene->add_hand_card(face(hand[i]), hand[i], int(i), x0 + double(i) * step, base_y, cw, ch));
    scene->set_raised(items[3], base_y, 20, true);
    scene->set_raised(items[4], base_y, 20, true);
    // Comes after both raises so that the mask is worked out from the final card positions.
    scene->hand_layer()->update_mask();
    const auto trick = cards("AC 3C KC 7C");
    for (std::size_t i = 0; i < trick.size(); ++i) {
        auto* item = new tessaro::CardItem(scene->pictures(), face(trick[i]), trick[i], false,
                                           scene->trick_layer(int(i)));
        // Trick cards start a tenth of the width apart: 240, 320, 400 and 480 at 800 wide. Each is
        // 56 wide, which leaves gaps of 24.
        scene->trick_layer(int(i))->place(item, 0.3 * w + double(i) * 0.1 * w, 0.5 * h, 0.8 * cw, 0.8 * ch);
        item->show();
    }
    scene->fly(tessaro::CardFace(QString::fromStdString(env.card_back)), QPointF(0.08 * w, 0.62 * h),
               QPointF(0.8 * w, 0.8 * h), QSizeF(0.8 * cw, 0.8 * ch), 1000.0, QEasingCurve(QEasingCurve::Linear));
    scene->raise_layers();
    host.show();
    pump();
    shot_support::freeze_animations(host);  // the flight held where it starts
    shot_support::settle();
    if (!host.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    std::printf("%s\n", qPrintable(file));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform name when QApplication is constructed, so this must come first.
    // Offscreen needs no display, and a value set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The staged card faces, back and avatars, not the tests' stand-ins.
    if (!std::getenv("TESSARO_TABLE_ASSETS")) setenv("TESSARO_TABLE_ASSETS", TESSARO_PACKAGE_DIR, 1);
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("table_screenshots");
    QDir().mkpath(out);
    shoot(800, 600, out + "/table_800x600.png");
    shoot(1600, 1200, out + "/table_1600x1200.png");
    for (const int w : {800, 1600}) {
        // Multiplying before dividing keeps the integer height exact: 1600 * 3 / 4 is 1200.
        const QString size = QString("%1x%2.png").arg(w).arg(w * 3 / 4);
        // The braces make a list holding the single index 16, not sixteen entries. It is the
        // middle of 33 cards, with 16 on either side.
        shoot(w, w * 3 / 4, out + "/table_hand33_one_" + size, host_hand(), {16});
        // Covers neighbours (9 and 10), cards raised alone, and one next to the end.
        shoot(w, w * 3 / 4, out + "/table_hand33_several_" + size, host_hand(), {3, 9, 10, 20, 31});
    }
    shoot_calls(800, 600, out + "/table_call_800x600.png", out + "/table_anticall_800x600.png");
    shoot_scene(800, 600, out + "/scene_800x600.png");
    return 0;
}
