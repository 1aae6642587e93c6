/*
 * Drives a test table the way the game does: a hand goes to the seat or new metrics into the
 * shared state, a redraw is called, and the card widgets in the hand layer are read back. Setting
 * a hand does not draw it, so the tests call update_hand_display before they look. The checks
 * cover the fan's positions, its way around the player's avatar, the sharing of decoded pictures,
 * and raising cards by tapping. Widgets are fetched again after a redraw instead of being kept
 * across it.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <thread>

#include "game_clock/game_clock.h"
#include "tessaro/round/live_round.h"
#include "tessaro/scene/card_pictures.h"
#include "table_fixture.h"
#include "widget_kit/popup.h"
#include "widget_kit/units.h"

using namespace table_test;
using tessaro::CardItem;
using tessaro::GameScreen;

namespace {
// Ranks run from 12 down to 0 and the suit changes after each 13 cards, so card 13 is rank 12 of
// the second suit. The first 52 cards differ; after that they repeat.
std::vector<Card> first_cards(int n) {
    std::vector<Card> out;
    for (int i = 0; i < n; ++i) out.push_back({static_cast<Rank>(12 - i % 13), static_cast<Suit>((i / 13) % 4)});
    return out;
}

// Expects the fan centred in the width: 12 cards at 800 wide take 11 * 25 + 70 = 345, so the first
// starts at 227.5. The one pixel of tolerance covers rounding to whole pixels.
void expect_fan(const TestTable& t, int n, double W, double H, double cw, double ch, double step) {
    auto items = t.root->hand_layer()->items();
    ASSERT_EQ(items.size(), n);
    const double total = (n - 1) * step + cw;
    for (int i = 0; i < n; ++i) {
        const QRectF g = window_geometry(items[i], t.root.get());
        EXPECT_NEAR(g.x(), 0.5 * (W - total) + i * step, 1.0) << "card " << i << " of " << n;
        EXPECT_NEAR(g.y(), 0.01 * H, 1.0);
        EXPECT_NEAR(g.width(), cw, 1.0);
        EXPECT_NEAR(g.height(), ch, 1.0);
    }
}

// The window grown to 1600x1200 with the card metrics of that size, laid out again.
void grow_to_1600x1200(TestTable& t) {
    t.resize(1600, 1200);
    // Twice the 70, 100 and 25 that the 800x600 fan is checked with. They have to be in place
    // before update_ui lays the table out.
    t.context.state().with([](tessaro::TableMetrics& f) {
        f.card_width = 140;
        f.card_height = 200;
        f.overlap_step_width = 50;
    });
    t.root->update_ui(false);
    pump();
}
}  // namespace

TEST(HandDisplay, FanPositionsAt800x600AndAfterResize) {
    // A single card has no step at all, and 25 cards take 670 of the 800 pixels, so the full step
    // fits at either size.
    for (int n : {1, 12, 25}) {
        TestTable t(800, 600);
        t.seat->set_hand(first_cards(n));
        t.root->update_hand_display();
        expect_fan(t, n, 800, 600, 70, 100, 25);

        grow_to_1600x1200(t);
        expect_fan(t, n, 1600, 1200, 140, 200, 50);
    }
}

// The own avatar level with the hand: the fan moves aside, closes up where
// the room is short (never below 0.6 of the step), and where even that is too
// little stays on the table.
TEST(HandDisplay, AFanLevelWithTheOwnAvatarLeavesItClear) {
    struct Case {
        const char* what;
        QRect avatar;  // in the table's coordinates, 800x600
        int cards;
        bool clear;   // room enough: the avatar stays uncovered
        bool closed;  // the step is less than the metrics' one
    };
    // At full step, 20 cards take 545 and would end at 672 when centred, so they shift left to end
    // at 594. 25 cards take 670 and have only 588 between the table's edge gap and the avatar, so
    // the step shrinks to about 21.6. Beside the left avatar the same 670 fit from 86 to 756. 33
    // cards need 550 even at 0.6 of the step, but the avatar at 400 leaves 388 on one side and 324
    // on the other.
    const std::vector<Case> cases = {
        {"right, small hand", {680, 480, 64, 64}, 12, true, false},
        {"right, moved aside", {600, 480, 64, 64}, 20, true, false},
        {"right, closed up", {600, 480, 64, 64}, 25, true, true},
        {"left, moved aside", {16, 492, 64, 64}, 25, true, false},
        {"right, no room", {400, 480, 64, 64}, 33, false, true},
        {"above the hand", {600, 300, 64, 64}, 25, true, false},
    };
    // gap is the space kept between the fan and the avatar, and also between the fan and the
    // table's edge.
    const double W = 800, step = 25, gap = 6;
    for (const Case& c : cases) {
        TestTable t(800, 600);
        // The avatar must be in its place before the redraw, which lays the fan out around it.
        t.root->player_img[0]->setGeometry(c.avatar);
        t.seat->set_hand(first_cards(c.cards));
        t.root->update_hand_display();
        auto items = t.root->hand_layer()->items();
        ASSERT_EQ(items.size(), c.cards) << c.what;
        std::vector<QRectF> at;
        // QRect::right() is one pixel less than left plus width; as QRectF the right edge is the
        // true one, and the comparisons below rely on that.
        for (auto* item : items) at.push_back(QRectF(item->geometry()));
        const QRectF avatar(c.avatar);
        bool covered = false;
        for (const QRectF& r : at) covered |= r.intersects(avatar);
        EXPECT_EQ(!covered, c.clear) << c.what;
        EXPECT_GE(at.front().left(), 0) << c.what;
        EXPECT_LE(at.back().right(), W) << c.what;
        // Even steps, to the pixel.
        const double shown = c.cards > 1 ? (at.back().left() - at.front().left()) / (c.cards - 1) : step;
        for (std::size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i].left() - at[i - 1].left(), shown, 1.0) << c.what;
        // shown is the average over the whole fan, so rounding at the two ends hardly shifts it
        // and half a pixel is enough slack.
        EXPECT_EQ(shown < step - 0.5, c.closed) << c.what << ": step " << shown;
        EXPECT_GE(shown, 0.6 * step - 0.5) << c.what;
        if (!c.clear) {
            EXPECT_NEAR(at.front().left(), gap, 1.0) << c.what << ": from the table's edge";
        }
        // Moved no further than needed: either centred or next to the avatar.
        const bool centred = std::abs(at.front().left() + at.back().right() - W) < 2;
        // Beside means one gap from the avatar: the fan ends at 594 for an avatar starting at 600,
        // or starts at 86 for one that ends at 80.
        const bool beside = std::abs(at.back().right() - (avatar.left() - gap)) < 1.5 ||
                            std::abs(at.front().left() - (avatar.right() + gap)) < 1.5;
        if (c.clear) {
            EXPECT_TRUE(centred || beside) << c.what;
        }
    }
}

TEST(HandDisplay, CardsShowTheirPicturesAndLaterCardsLieOnTop) {
    TestTable t;
    t.seat->set_hand(cards("BJ 10H 2S"));
    t.root->update_hand_display();
    auto items = t.root->hand_layer()->items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->card, card("BJ"));
    EXPECT_FALSE(items[1]->face().is_null());
    // The click point on the overlap of cards 0 and 1 reaches card 1.
    const QRect g1 = items[1]->geometry();
    // The point lies within both cards, and childAt returns the topmost widget there.
    EXPECT_EQ(t.root->childAt(g1.topLeft() + QPoint(5, 5)), items[1]);
    // Outside the cards the hand layer takes no clicks.
    EXPECT_NE(t.root->childAt(QPoint(5, 300)), t.root->hand_layer());
}

// Cards of one face share one copy, decoded at the size they are drawn; a
// redraw decodes nothing again, and a resize back to the first size neither:
// the copies of both sizes are kept.
TEST(HandDisplay, EachFaceIsDecodedOnceAtTheSizeDrawnAndAResizeBackDecodesNothing) {
    TestTable t;
    // Five cards but only three faces; with the back of the bottom card that makes four pictures
    // to decode.
    t.seat->set_hand(cards("AS AS KH 2C KH"));
    t.root->update_hand_display();
    t.root->update_bottom_display(1);  // the face-down bottom beside it
    const tessaro::PictureCache& pictures = t.root->scene().pictures();
    const auto check = [&](QSize hand_card, int decoded, int kept) {
        t.root->grab();  // every card painted
        const auto hand = t.root->hand_layer()->items();
        ASSERT_EQ(hand.size(), 5);
        const auto bottom = t.root->bottom_layer()->items();
        ASSERT_EQ(bottom.size(), 1);
        EXPECT_EQ(pictures.decoded_count(), decoded);
        // Kept: the three hand faces and the back, at each size drawn so far.
        EXPECT_EQ(pictures.drawn_count(), kept);
        QList<QSize> sizes = pictures.drawn_sizes();
        EXPECT_EQ(sizes.count(hand_card), 3);
        // The back has a size of its own: at the hand card's size it would have raised the count
        // above to four.
        EXPECT_EQ(sizes.count(bottom[0]->drawn().size()), 1);
        for (CardItem* a : hand) {
            EXPECT_EQ(a->drawn().size(), hand_card);
            for (CardItem* b : hand)
                EXPECT_EQ(a->drawn().cacheKey() == b->drawn().cacheKey(), a->card == b->card)
                    << a->hand_index << " " << b->hand_index;
        }
    };
    check(QSize(70, 100), 4, 4);
    t.root->update_hand_display();
    t.root->update_hand_display();
    t.root->update_bottom_display(1);
    check(QSize(70, 100), 4, 4);

    // Saved so that the way back restores exactly the first metrics and asks for the very same
    // picture sizes.
    const tessaro::TableMetrics first = t.context.state().snapshot();
    grow_to_1600x1200(t);
    // Four more pictures at the new size, with the first four still kept.
    check(QSize(140, 200), 8, 8);
    t.resize(800, 600);
    t.context.state().with([&](tessaro::TableMetrics& f) { f = first; });
    t.root->update_ui(false);
    pump();
    check(QSize(70, 100), 8, 8);
}

TEST(HandDisplay, NothingWithoutSeatTableOrAnchor) {
    TestTable t;
    t.seat->set_hand(cards("AS"));
    t.live.with([](tessaro::LiveRound& f) { f.human_input.reset(); });
    t.root->update_hand_display();
    EXPECT_TRUE(t.root->hand_layer()->items().isEmpty());

    // The seat is put back first, so the missing anchor alone has to keep the hand empty.
    t.live.with([&](tessaro::LiveRound& f) { f.human_input = t.seat; });
    t.root->hand_layout = nullptr;
    t.root->update_hand_display();
    EXPECT_TRUE(t.root->hand_layer()->items().isEmpty());
}

TEST(HandDisplay, MissingPictureLeavesTheAreaEmpty) {
    TestTable t;
    t.seat->set_hand(cards("AS KS"));
    // Draws the hand once with working pictures, so that there are cards to clear when the next
    // redraw fails.
    t.root->update_hand_display();
    auto env = test_environment(t.live);
    env.must_find = [](std::string_view rel) -> std::string {
        throw std::runtime_error("Asset not found: " + std::string(rel));
    };
    t.context.init(env);
    // The redraw needs the seat in the round to have a hand to show and get as far as looking up a
    // picture.
    t.live.with([&](tessaro::LiveRound& f) { f.human_input = t.seat; });
    EXPECT_THROW(t.root->update_hand_display(), std::runtime_error);
    pump();
    // The exception reaches the caller, yet the cards of the earlier drawing must not stay behind.
    EXPECT_TRUE(t.root->hand_layer()->items().isEmpty());
}

TEST(CardSelection, TapRaisesAndLowersWithDebounce) {
    // With the manual clock, time passes only through advance, so the 0.15 s limit can be tested
    // on both sides without waiting.
    game_clock::ScopedManual manual;
    TestTable t;
    t.seat->set_hand(cards("AS KS QS"));
    t.root->update_hand_display();
    auto items = t.root->hand_layer()->items();
    const double base = window_geometry(items[1], t.root.get()).y();
    const double lift = widget_kit::dp(20) * 1.0;

    QTest::mouseClick(items[1], Qt::LeftButton);
    QTest::mouseClick(items[1], Qt::LeftButton);  // within 0.15 s (none passed): ignored
    // A raised card has the larger y, so window_geometry counts upwards.
    EXPECT_NEAR(window_geometry(items[1], t.root.get()).y(), base + lift, 1.0);
    EXPECT_EQ(t.seat->selected_cards(), cards("KS"));

    game_clock::advance(game_clock::Seconds(0.149));
    QTest::mouseClick(items[1], Qt::LeftButton);  // still within
    EXPECT_EQ(t.seat->selected_cards(), cards("KS"));
    // 0.170 s have now passed since the tap that counted, but only 0.021 s since the ignored one.
    // The card goes down, so an ignored tap does not start the wait again.
    game_clock::advance(game_clock::Seconds(0.021));
    QTest::mouseClick(items[1], Qt::LeftButton);
    EXPECT_NEAR(window_geometry(items[1], t.root.get()).y(), base, 1.0);
    EXPECT_EQ(t.seat->selected_count(), 0u);

    // A redraw re-raises the selection; a new hand clears it.
    QTest::mouseClick(items[2], Qt::LeftButton);
    // The tap on the third card came with no time passed since the one on the second and still
    // counts, as the check below shows: the wait is kept for each card separately.
    t.root->update_hand_display();
    pump();
    items = t.root->hand_layer()->items();
    EXPECT_NEAR(window_geometry(items[2], t.root.get()).y(), base + lift, 1.0);
    EXPECT_NEAR(window_geometry(items[0], t.root.get()).y(), base, 1.0);
    t.seat->set_hand(cards("AS KS QS JS"));
    t.root->update_hand_display();
    pump();
    for (auto* item : t.root->hand_layer()->items())
        EXPECT_NEAR(window_geometry(item, t.root.get()).y(), base, 1.0);
}

TEST(CardSelection, FrozenWhileAPlayIsAwaitedAndLiftFollowsScale) {
    TestTable t;
    t.seat->set_hand(cards("AS KS"));
    t.root->update_hand_display();
    auto items = t.root->hand_layer()->items();
    const double base = window_geometry(items[0], t.root.get()).y();
    // While this is set, toggling neither selects nor moves the card.
    t.seat->ready_to_play.set();
    t.root->toggle_card_selection(items[0]);
    EXPECT_EQ(t.seat->selected_count(), 0u);
    EXPECT_NEAR(window_geometry(items[0], t.root.get()).y(), base, 1.0);

    t.seat->ready_to_play.clear();
    // The card was not redrawn, so base still holds and only the lift doubles, to 40 dp.
    t.context.state().with([](tessaro::TableMetrics& f) { f.scale_y = 2.0; });
    t.root->toggle_card_selection(items[0]);
    EXPECT_NEAR(window_geometry(items[0], t.root.get()).y(), base + widget_kit::dp(20) * 2.0, 1.0);
}

TEST(HandDisplay, BeforeAnyTableOnlyTheSizesChange) {
    TestTable t;
    t.seat->set_hand(cards("AS KS"));
    t.shown.set(nullptr);
    // The metrics live in the shared context and not in the screen, so they can change with no
    // table on display.
    t.context.state().with([](tessaro::TableMetrics& f) { f.card_width = 90; });
    // The table on display, which is none.
    if (GameScreen* shown = t.shown.get()) {
        shown->update_ui(false);
        shown->update_hand_display();
        shown->update_bottom_display(1);
        shown->clear_trick_display();
        shown->animate_pickup_bottom(1);
    }
    pump();
    EXPECT_TRUE(t.root->findChildren<CardItem*>().isEmpty());
    EXPECT_EQ(t.context.state().snapshot().card_width, 90);
}

TEST(HandDisplay, APopupOnTheTableStaysAboveTheCards) {
    TestTable t;  // the test root is itself the window
    auto* popup = new widget_kit::Popup(widget_kit::PopupOptions{});
    popup->open(t.root.get());
    // The cards are drawn after the popup was opened, so a redraw must not bring them in front of
    // it.
    t.seat->set_hand(cards("AS KS"));
    t.root->update_hand_display();
    const QPoint on_card = t.root->hand_layer()->items()[0]->geometry().center();
    // The point may hit the popup itself or a widget inside it; either one shows that it covers
    // the card.
    EXPECT_TRUE(popup->isAncestorOf(t.root->childAt(on_card)) || t.root->childAt(on_card) == popup);
    popup->dismiss();
}
