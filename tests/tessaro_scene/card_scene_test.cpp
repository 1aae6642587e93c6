// The card scene on its own: a bare host widget and pictures drawn here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

#include "game_clock/game_clock.h"
#include "tessaro/scene/card_scene.h"

namespace {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;
using tessaro::CardItem;
using tessaro::CardLayer;
using tessaro::CardScene;

// The picture is 40 by 60 pixels, the size most tests here also give their cards.
tessaro::CardFace plain_picture(const QColor& colour) {
    QPixmap p(40, 60);
    p.fill(colour);
    return tessaro::CardFace(p);
}

// A 400 × 300 host with its scene (a child of the host, as on the table).
struct SceneHost {
    // `host` is declared before `scene` and so is built first, which lets the scene take its
    // address. The host deletes the scene as its child, so the raw pointer must not be deleted
    // here.
    SceneHost() : scene(new CardScene(&host, std::make_shared<tessaro::PictureCache>())) {
        host.resize(400, 300);
        host.show();
    }
    QWidget host;
    CardScene* scene;
};

// Outside a running event loop processEvents leaves deleteLater requests pending, so they are
// delivered by hand. Without the second call, objects released that way would still be found in
// their layers.
void pump_events() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(CardScene, AHandCardSitsWhereItIsToldAndItsReleasesAreAnnouncedOncePerDebounce) {
    // With the clock under manual control no game time passes between the clicks, however slow the
    // machine is; only advance() moves it past the debounce.
    game_clock::ScopedManual manual;
    SceneHost h;
    QSignalSpy clicked(h.scene, &CardScene::card_clicked);
    CardItem* item = h.scene->add_hand_card(plain_picture(Qt::red), Card{Rank::A, Suit::Spade}, 3, 10, 20, 40, 60);
    h.scene->hand_layer()->update_mask();
    // Lower-left corner (10, 20) with y up in a 300-high host.
    EXPECT_EQ(item->geometry(), QRect(10, 220, 40, 60));
    EXPECT_EQ(item->hand_index, 3);
    EXPECT_EQ(item->card, (Card{Rank::A, Suit::Spade}));
    EXPECT_EQ(h.scene->hand_layer()->items(), QList<CardItem*>{item});

    QTest::mouseClick(item, Qt::LeftButton);
    QTest::mouseClick(item, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1) << "the second release falls within 0.15 s";
    EXPECT_EQ(clicked.at(0).at(0).value<CardItem*>(), item);
    // 0.16 s lies just beyond the 0.15 s window, so the next release counts again.
    game_clock::advance(game_clock::Seconds(0.16));
    QTest::mouseClick(item, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(CardScene, RaisingAndLoweringAHandCardMovesItByTheLiftAndSaysSo) {
    SceneHost h;
    QSignalSpy changed(h.scene, &CardScene::selection_changed);
    CardItem* item = h.scene->add_hand_card(plain_picture(Qt::red), Card{Rank::K, Suit::Heart}, 5, 10, 20, 40, 60);
    // The 20 is the resting y and the 15 the lift: raised, the upper edge is 300 - (20 + 15) - 60
    // = 205. Since the resting y is passed each time, lowering returns to exactly 220 and lifts do
    // not add up.
    h.scene->set_raised(item, 20, 15, true);
    EXPECT_EQ(item->geometry(), QRect(10, 205, 40, 60));
    h.scene->set_raised(item, 20, 15, false);
    EXPECT_EQ(item->geometry(), QRect(10, 220, 40, 60));
    // One signal per call, carrying the hand index 5 given to add_hand_card and then the new
    // raised state.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 5);
    EXPECT_TRUE(changed.at(0).at(1).toBool());
    EXPECT_EQ(changed.at(1).at(0).toInt(), 5);
    EXPECT_FALSE(changed.at(1).at(1).toBool());
}

TEST(CardScene, AFlightEndsWhereItWasSentAndAnnouncesItsEndOnceItsCardIsGone) {
    game_clock::ScopedSpeed fast(20);  // 0.2 s of game time: 10 ms of animation
    SceneHost h;
    QSignalSpy finished(h.scene, &CardScene::animation_finished);
    h.scene->fly(plain_picture(Qt::blue), QPointF(0, 0), QPointF(100, 50), QSizeF(40, 60), 0.2,
                 QEasingCurve(QEasingCurve::Linear));
    const auto flying = h.scene->flight_layer()->items();
    ASSERT_EQ(flying.size(), 1);
    // Start and end are lower-left corners with y up: the start is at 300 - 0 - 60 = 240 from the
    // top, the end at 300 - 50 - 60 = 190.
    EXPECT_EQ(flying[0]->geometry(), QRect(0, 240, 40, 60));
    auto* anim = flying[0]->findChild<QPropertyAnimation*>();
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->endValue().toPoint(), QPoint(100, 190));
    EXPECT_EQ(anim->duration(), 10);
    // No events have been processed since the flight began, so its end cannot have been announced
    // yet.
    EXPECT_EQ(finished.count(), 0);

    // Real time only guards against a flight that never ends.
    QElapsedTimer guard;
    guard.start();
    while (finished.count() == 0 && guard.elapsed() < 5000) pump_events();
    ASSERT_EQ(finished.count(), 1);
    pump_events();
    EXPECT_TRUE(h.scene->flight_layer()->items().isEmpty());
    // Further rounds of events would bring out a second announcement of the same flight.
    for (int i = 0; i < 5; ++i) pump_events();
    EXPECT_EQ(finished.count(), 1);
}

// Rows as the table lays them: left to right, downwards at a display scale,
// and the hand with raised cards; window coordinates, lower-left corners.
TEST(CardScene, RowsPlaceEachCardAlongTheirStep) {
    struct Case {
        const char* name;
        tessaro::CardRow row;
        std::vector<QRect> expected;  // Qt geometry in the 400 × 300 host
    };
    // The step is multiplied by the scale, but position and card size are given already scaled. In
    // the second case the first card's top is 300 - 200 - 48 = 52, and each step of -25 at 0.8
    // goes 20 pixels down, to 72 and 92.
    const Case cases[] = {
        {"left to right", {QPointF(10, 20), QPointF(25, 0), 1.0, QSizeF(40, 60)},
         {QRect(10, 220, 40, 60), QRect(35, 220, 40, 60), QRect(60, 220, 40, 60)}},
        {"downwards at 0.8", {QPointF(300, 200), QPointF(0, -25), 0.8, QSizeF(32, 48)},
         {QRect(300, 52, 32, 48), QRect(300, 72, 32, 48), QRect(300, 92, 32, 48)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case keeps the count of items on trick layer 1 to this case's three
        // cards.
        SceneHost h;
        const std::vector<tessaro::CardFace> pictures(3, plain_picture(Qt::white));
        // Pictures and cards are matched by position. A card without a value still gets its
        // picture and its place in the row, which is how a back is laid among open cards.
        const auto added = h.scene->add_row(h.scene->trick_layer(1), pictures,
                                            {Card{Rank::A, Suit::Club}, std::nullopt, Card{Rank::R3, Suit::Club}}, c.row);
        ASSERT_EQ(added.size(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(added[i]->geometry(), c.expected[std::size_t(i)]) << i;
        EXPECT_EQ(added[0]->card, (Card{Rank::A, Suit::Club}));
        EXPECT_FALSE(added[1]->card.has_value()) << "a back";
        EXPECT_EQ(h.scene->trick_layer(1)->items().size(), 3);
    }

    SceneHost h;
    const std::vector<tessaro::CardFace> pictures(3, plain_picture(Qt::white));
    const std::vector<Card> hand{{Rank::A, Suit::Spade}, {Rank::K, Suit::Spade}, {Rank::Q, Suit::Spade}};
    // {1} lists the raised positions and 15 is the lift, so only the middle card moves, from 220
    // up to 205. The hand index of each card is its position in the row.
    const auto shown = h.scene->add_hand(pictures, hand, {QPointF(10, 20), QPointF(25, 0), 1.0, QSizeF(40, 60)}, {1}, 15);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->geometry(), QRect(10, 220, 40, 60));
    EXPECT_EQ(shown[1]->geometry(), QRect(35, 205, 40, 60)) << "raised";
    EXPECT_EQ(shown[2]->geometry(), QRect(60, 220, 40, 60));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(shown[i]->hand_index, i);
    EXPECT_EQ(h.scene->hand_layer()->items().size(), 3);
}

TEST(CardScene, LayersStackInDrawingOrderAboveTheHostsWidgetsAndFollowItsSize) {
    SceneHost h;
    // Made out of order, with a widget of the host's own made after them.
    CardLayer* flight = h.scene->flight_layer();
    CardLayer* hand = h.scene->hand_layer();
    CardLayer* trick = h.scene->trick_layer(2);
    CardLayer* bottom = h.scene->bottom_layer();
    EXPECT_EQ(h.scene->hand_layer_if_made(), hand);
    auto* own = new QWidget(&h.host);
    // The host's own widget was made last and would lie above the layers; this call puts them over
    // it and in drawing order, whatever order they were made in.
    h.scene->raise_layers();
    // For widgets Qt keeps the children list in stacking order, so comparing indexes compares what
    // covers what.
    const QObjectList order = h.host.children();  // lowest first
    const auto at = [&](QObject* o) { return order.indexOf(o); };
    EXPECT_LT(at(own), at(bottom));
    EXPECT_LT(at(bottom), at(trick));
    EXPECT_LT(at(trick), at(hand));
    EXPECT_LT(at(hand), at(flight));
    EXPECT_EQ(trick->objectName(), "trick_layer_2");

    h.host.resize(500, 400);
    // Fitting is an explicit call after the host has its new size, and it covers the trick layer
    // as well as the fixed ones.
    h.scene->fit_layers();
    for (CardLayer* l : {flight, hand, trick, bottom}) EXPECT_EQ(l->geometry(), QRect(0, 0, 500, 400));
}

}  // namespace
