/*
 * Checks what the table draws and where: bottom cards, seat labels, trick areas, score and suit
 * icons, and card backs in flight. A test writes the round state with set_fields or the sizes with
 * set_metrics, calls a display method on the root, and reads the layer items or label texts back.
 * Trick cards and the face-up bottom are drawn on a later GUI pass, so pump has to run before
 * their items are read. Positions are window coordinates with y counted up from the bottom edge,
 * and are compared with a tolerance of one unit.
 */
#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QPushButton>

#include <thread>

#include "tessaro/round/live_round.h"
#include "game_clock/game_clock.h"
#include "widget_kit/gui_dispatcher.h"
#include "tessaro/scene/card_pictures.h"
#include "table_fixture.h"

using namespace table_test;
using tessaro::GameScreen;
using tessaro::LiveRound;

namespace {
void set_fields(TestTable& t, const std::function<void(LiveRound&)>& fn) { t.live.with(fn); }
void set_metrics(TestTable& t, const std::function<void(tessaro::TableMetrics&)>& fn) { t.context.state().with(fn); }
// Compares icons and avatars by the path they were given, so no picture has to be loaded for a
// check.
QString src(const QPointer<widget_kit::AsyncImage>& img) { return img->source(); }
}  // namespace

// --- bottom and seats ----------------------------------------------------------

TEST(BottomDisplay, ModesZeroOneTwoAndInvalid) {
    TestTable t(1600, 1200);
    set_metrics(t, [](tessaro::TableMetrics& f) {
        f.card_width = 100;
        f.card_height = 150;
        f.overlap_step_width = 30;
        f.overlap_step_height = 25;
    });
    set_fields(t, [](LiveRound& f) { f.bottom_cards = cards("AS KS QS JS 10S 9S 8S 6S"); });
    // Half the window height, plus 0.2 of the card height, plus 0.8 of the step: 600 + 30 + 20 =
    // 650.
    const double y = 600 + 150 * 0.2 + 25 * 0.8;

    t.root->update_bottom_display(1);
    auto items = t.root->bottom_layer()->items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(items[0]->card.has_value());  // the back
    EXPECT_NEAR(window_geometry(items[0], t.root.get()).x(), 0.44 * 1600, 1.0);
    EXPECT_NEAR(window_geometry(items[0], t.root.get()).y(), y, 1.0);
    EXPECT_FALSE(t.root->deck_img->isVisible());

    // Unlike the single back of mode 1, which is read at once, the face-up cards are read only
    // after a pump.
    t.root->update_bottom_display(2);
    pump();
    items = t.root->bottom_layer()->items();
    ASSERT_EQ(items.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const QRectF g = window_geometry(items[i], t.root.get());
        // Neighbours are 24 apart, the step of 30 times 0.8. A face is 64 × 96, the card's 100 ×
        // 150 scaled by 0.8 twice.
        EXPECT_NEAR(g.x(), 656.64 + 24 * i, 1.0);
        EXPECT_NEAR(g.y(), y, 1.0);
        EXPECT_NEAR(g.width(), 64, 1.0);
        EXPECT_NEAR(g.height(), 96, 1.0);
    }
    // The faces keep the order of bottom_cards, so the last one drawn is the last one stored.
    EXPECT_EQ(items[7]->card, card("6S"));

    t.root->update_bottom_display(0);  // leaves the face-up bottom
    t.root->update_bottom_display(3);  // not a mode
    pump();
    EXPECT_EQ(t.root->bottom_layer()->items().size(), 8);

    // Mode 2 with no bottom cards is valid and empties the layer, unlike modes 0 and 3 above,
    // which leave it alone.
    set_fields(t, [](LiveRound& f) { f.bottom_cards.clear(); });
    t.root->update_bottom_display(2);
    pump();
    EXPECT_TRUE(t.root->bottom_layer()->items().isEmpty());

    t.root->update_bottom_display(1);
    t.root->clear_bottom_area();
    pump();
    EXPECT_TRUE(t.root->bottom_layer()->items().isEmpty());
}

TEST(BottomDisplay, MobileBaseLineAndResizeRedraw) {
    TestTable t(800, 600);
    auto env = test_environment(t.live);
    env.is_mobile = true;
    // init starts the metrics anew from the environment, so this test works with its sizes: a card
    // height of 100 and a step of 25.
    t.context.init(env);
    set_fields(t, [&](LiveRound& f) { f.human_input = t.seat; });
    t.root->update_bottom_display(1);
    auto g = window_geometry(t.root->bottom_layer()->items()[0], t.root.get());
    // The mobile line subtracts 0.4 of the step where the desktop line adds 0.8 of it: 300 + 20 -
    // 10 = 310, against 340 on a desktop with the same metrics.
    EXPECT_NEAR(g.y(), 300 + 100 * 0.2 - 25 * 0.4, 1.0);

    // is_showing_bottom 0: a resize keeps the old drawing; 1 redraws it.
    set_fields(t, [](LiveRound& f) { f.is_showing_bottom = 0; });
    t.resize(1000, 700);
    t.root->update_ui();
    pump();
    EXPECT_NEAR(window_geometry(t.root->bottom_layer()->items()[0], t.root.get()).x(), g.x(), 1.0);
    set_fields(t, [](LiveRound& f) { f.is_showing_bottom = 1; });
    t.root->update_ui();
    pump();
    // The back sits at 0.44 of the width, so it moves from 352 at 800 to 440 at 1000, but only
    // once the flag asks for a redraw.
    EXPECT_NEAR(window_geometry(t.root->bottom_layer()->items()[0], t.root.get()).x(), 440, 1.0);
    // The card back keeps the table screens' size, card × 0.8 (not the bottom's 0.8²).
    EXPECT_EQ(t.root->deck_img->size(), QSize(56, 80));
}

TEST(SeatDisplay, FontsFollowTheTableAndOnlyTheOwnButton) {
    TestTable t;
    set_metrics(t, [](tessaro::TableMetrics& f) { f.font_size = 21; });
    // The flag picks which button takes the new font: false sets the auto-play button, true the
    // chat button. The other one keeps the size it had.
    t.root->update_ui(false);
    EXPECT_EQ(t.root->auto_play_button->font().pixelSize(), 21);
    EXPECT_NE(t.root->chat_button->font().pixelSize(), 21);
    EXPECT_EQ(t.root->player_title_label[3]->font().pixelSize(), 21);
    EXPECT_EQ(t.root->message_label->font().pixelSize(), 21);
    set_metrics(t, [](tessaro::TableMetrics& f) { f.font_size = 9; });
    t.root->update_ui(true);
    EXPECT_EQ(t.root->chat_button->font().pixelSize(), 9);
    // Still 21 from the first call, although the table's font size is 9 by now.
    EXPECT_EQ(t.root->auto_play_button->font().pixelSize(), 21);
}

TEST(SeatDisplay, LocalDisplayDefaultsAndRanges) {
    TestTable t;
    // With only a seat given, the name, avatar and title all come from defaults.
    t.root->update_player_local_display(0);
    EXPECT_EQ(t.root->player_name_label[0]->text(), "Robin");
    EXPECT_EQ(src(t.root->player_img[0]), "avatars/avatar_0.png");
    EXPECT_EQ(t.root->player_title_label[0]->text(), "Apprentice");

    // A picture set beforehand shows that a missing avatar argument restores the seat's default
    // and does not mean "leave as it is".
    t.root->player_img[2]->set_source("keep.png");
    t.root->update_player_local_display(2, "<b>Kim</b>", std::nullopt, 3);
    EXPECT_EQ(t.root->player_name_label[2]->text(), "<b>Kim</b>");
    // A name is shown letter by letter. With QLabel's automatic format the tags would turn into
    // bold text.
    EXPECT_EQ(t.root->player_name_label[2]->textFormat(), Qt::PlainText);
    EXPECT_EQ(t.root->player_title_label[2]->text(), "Expert");
    EXPECT_EQ(src(t.root->player_img[2]), "avatars/avatar_2.png");  // default avatar of the seat

    // Seat out of range: nothing; title out of range: title unchanged.
    t.root->update_player_local_display(4, "X");
    t.root->update_player_local_display(-1, "X");
    for (auto& l : t.root->player_name_label) EXPECT_NE(l->text(), "X");
    // Each part is judged on its own: the bad title index 99 is ignored, while the name in the
    // same call still changes.
    t.root->update_player_local_display(2, "Lee", std::nullopt, 99);
    EXPECT_EQ(t.root->player_name_label[2]->text(), "Lee");
    EXPECT_EQ(t.root->player_title_label[2]->text(), "Expert");
    EXPECT_EQ(t.root->player_host_label[2]->text(), "");
}

// --- host and score labels ---------------------------------------------------------

TEST(HostLabels, ClearResetsTheTableForOneOrTheOtherScreen) {
    for (bool multi : {false, true}) {
        TestTable t;
        auto env = test_environment(t.live);
        t.context.init(env);
        set_fields(t, [&](LiveRound& f) {
            f.human_input = t.seat;
            f.is_auto_play = true;
        });
        t.seat->set_hand(cards("AS KS"));
        t.root->update_hand_display();
        // Every label and button gets a value that clearing must change, so no check passes merely
        // because of a starting state.
        for (auto& l : t.root->player_host_label) l->setText("x");
        for (auto& b : t.root->calling_buttons) b->setEnabled(true);
        t.root->message_label->setText("m");
        t.root->score_label_2->setText("40");
        t.root->auto_play_button->setText("Manual");

        // The argument decides the save, history and auto-play buttons. With true they end enabled
        // and the text "Manual" stays; with false they end disabled and the text returns to
        // "Auto". The rest of the reset is the same for both.
        t.root->clear_host_label(multi);
        pump();
        const bool auto_play = t.live.with([](const LiveRound& f) { return f.is_auto_play; });
        EXPECT_FALSE(auto_play);
        EXPECT_TRUE(t.root->hand_layer()->items().isEmpty());
        for (auto& l : t.root->player_host_label) EXPECT_EQ(l->text(), "");
        for (auto& b : t.root->calling_buttons) EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(t.root->play_button->isEnabled());
        EXPECT_FALSE(t.root->assign_button->isEnabled());
        // Only the end of the path is compared, since the directory in front depends on the asset
        // finder.
        EXPECT_TRUE(src(t.root->called_img).endsWith("empty.png"));
        EXPECT_TRUE(src(t.root->trump_img).endsWith("empty.png"));
        EXPECT_EQ(t.root->message_label->text(), "");
        EXPECT_EQ(t.root->score_label_2->text(), "");
        EXPECT_EQ(t.root->save_button->isEnabled(), multi);
        EXPECT_EQ(t.root->history_button->isEnabled(), multi);
        EXPECT_EQ(t.root->auto_play_button->isEnabled(), multi);
        EXPECT_EQ(t.root->auto_play_button->text(), multi ? "Manual" : "Auto");
    }
}

TEST(HostLabels, HostMarkAndSeatScores) {
    TestTable t;
    set_fields(t, [](LiveRound& f) { f.host_player = 2; });
    t.root->message_label->setText("m");
    t.root->assign_button->setEnabled(true);
    t.root->update_host_label();
    EXPECT_EQ(t.root->player_host_label[2]->text(), "Host");
    EXPECT_EQ(t.root->message_label->text(), "");
    EXPECT_FALSE(t.root->assign_button->isEnabled());

    // Seat 2 is the host, so its label keeps "Host" and its score of 35 is not shown. The other
    // three seats show theirs.
    t.root->update_player_score(std::array{15, 0, 35, 10});
    const char* shown[] = {"15", "0", "Host", "10"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.root->player_host_label[i]->text(), shown[i]);

    set_fields(t, [](LiveRound& f) { f.host_partner = 1; });
    t.root->player_host_label[1]->setText("Partner");
    // No scores plus the clear flag wipes the score texts of seats 0 and 3, but the marks of the
    // host and the partner remain.
    t.root->update_player_score(std::nullopt, true);
    const char* cleared[] = {"", "Partner", "Host", ""};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.root->player_host_label[i]->text(), cleared[i]);

    // No host known: all four seats are written.
    set_fields(t, [](LiveRound& f) { f.host_player.reset(); f.host_partner.reset(); });
    t.root->update_player_score(std::array{1, 2, 3, 4});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.root->player_host_label[i]->text(), QString::number(i + 1));
    // A caller error is logged, nothing changes.
    LogCapture log;
    t.root->update_player_score();
    EXPECT_EQ(t.root->player_host_label[0]->text(), "1");
}

// --- trick display --------------------------------------------------------------------

TEST(TrickDisplay, EverySeatAtItsPlace) {
    TestTable t;  // 800 × 600, displayed cards 56 × 80, steps 25
    set_fields(t, [](LiveRound& f) { f.trump_suit = Suit::Heart; });
    const rules_engine::Trick trick{{2, cards("5S AS KS")}, {1, cards("2C 3C 4C 5C")}, {3, cards("9D")},
                                    {0, cards("QS")}};
    // The whole trick is passed each time, and the second argument picks the seat whose cards are
    // drawn.
    for (int seat = 0; seat < 4; ++seat) t.root->update_trick_display(trick, seat);
    EXPECT_TRUE(t.root->trick_layer(2)->items().isEmpty());  // drawn on the next pass only
    pump();

    auto top = t.root->trick_layer(2)->items();
    ASSERT_EQ(top.size(), 3);
    // The cards are sorted for display, not shown as played: 5S AS KS comes out with the ace first
    // and the five last.
    EXPECT_EQ(top[0]->card, card("AS"));
    EXPECT_EQ(top[2]->card, card("5S"));
    for (int i = 0; i < 3; ++i) {
        const QRectF g = window_geometry(top[i], t.root.get());
        // Three cards span 56 + 2 × 20 = 96, since the step of 25 is scaled by 0.8. Centring gives
        // (800 - 96) / 2 = 352, and half a card to the left of that is 324.
        EXPECT_NEAR(g.x(), 324 + 20 * i, 1.0);
        EXPECT_NEAR(g.y(), 600 - 36 - 96 - 10, 1.0);
    }
    auto right = t.root->trick_layer(1)->items();
    ASSERT_EQ(right.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QRectF g = window_geometry(right[i], t.root.get());
        EXPECT_NEAR(g.x(), 480, 1.0);
        // The right-hand seat stacks its cards in a column. Each one is 20 lower, so the four sit
        // at 352, 332, 312 and 292.
        EXPECT_NEAR(g.y(), 352 - 20 * i, 1.0);
    }
    const QRectF left = window_geometry(t.root->trick_layer(3)->items()[0], t.root.get());
    EXPECT_NEAR(left.x(), 211.2, 1.0);
    EXPECT_NEAR(left.y(), (600 + 80) * 0.5 - 18, 1.0);
    const QRectF own = window_geometry(t.root->trick_layer(0)->items()[0], t.root.get());
    EXPECT_NEAR(own.x(), (800 - 56) * 0.5 - 28, 1.0);
    EXPECT_NEAR(own.y(), 300 - 64, 1.0);
    EXPECT_NEAR(own.width(), 56, 1.0);

    // Seat 1 again with one card: one card left there.
    t.root->update_trick_display({{1, cards("AC")}}, 1);
    pump();
    EXPECT_EQ(t.root->trick_layer(1)->items().size(), 1);
    // An empty trick or a seat without cards changes nothing.
    t.root->update_trick_display({}, 2);
    t.root->update_trick_display({{1, {}}}, 1);
    // Seat 7 does not exist, so this call is dropped and the cards counted below are the earlier
    // ones.
    t.root->update_trick_display(trick, 7);
    pump();
    EXPECT_EQ(t.root->trick_layer(2)->items().size(), 3);
    EXPECT_EQ(t.root->trick_layer(1)->items().size(), 1);

    t.root->clear_trick_display();
    pump();
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(t.root->trick_layer(s)->items().isEmpty());
}

TEST(TrickDisplay, CalledCardModesAndInvalidSeat) {
    TestTable t;
    struct Case {
        std::optional<int> status;
        int count;
        bool face;
    };
    // Status 0 shows one card face down, 1 shows one face up, 2 shows a pair face up, and 3 or no
    // status shows nothing. Status 3 follows the pair, so its zero count proves that the old cards
    // are removed.
    const std::vector<Case> cases{{0, 1, false}, {1, 1, true}, {2, 2, true}, {3, 0, false}, {std::nullopt, 0, false}};
    for (const auto& c : cases) {
        t.root->update_trick_display({}, 2, card("7H"), c.status);
        pump();
        auto items = t.root->trick_layer(2)->items();
        ASSERT_EQ(items.size(), c.count) << c.status.value_or(-1);
        // Even a card lying face down carries its value, so only the picture tells the two sides
        // apart.
        for (auto* item : items) EXPECT_EQ(item->card.has_value(), true);
        if (c.count == 2) {
            EXPECT_NEAR(items[1]->x() - items[0]->x(), 25 * 0.8, 1.0);
        }
        if (c.count == 1) {
            const QString back = QString::fromStdString(test_environment().card_back);
            // The picture is the card back exactly when the case expects no face.
            EXPECT_EQ(items[0]->face().file() == back, !c.face);
        }
    }

    // Leaves one card at seat 1, so the bad call for seat 4 can be seen to touch no neighbour.
    t.root->update_trick_display({}, 1, card("7H"), 1);
    pump();
    LogCapture log;
    t.root->update_trick_display({}, 4, card("7H"), 1);
    pump();
    bool logged = false;
    for (const auto& l : log.lines())
        logged |= l.find("Invalid player id: 4. Cannot update trick display.") != std::string::npos &&
                  l.find("error") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(t.root->trick_layer(1)->items().size(), 1);
}

TEST(TrickDisplay, RequestKeepsItsCardSizeAcrossAResize) {
    TestTable t;
    t.root->update_trick_display({{0, cards("AS")}}, 0);
    // The request is still waiting for its pass when the sizes change. The card keeps 70 × 0.8 =
    // 56 and does not become 112, but its place uses the new window: (1600 - 56) / 2 - 28 = 744.
    set_metrics(t, [](tessaro::TableMetrics& f) { f.card_width = 140; f.card_height = 200; });
    t.resize(1600, 1200);
    pump();
    const QRectF g = window_geometry(t.root->trick_layer(0)->items()[0], t.root.get());
    EXPECT_NEAR(g.width(), 56, 1.0);                       // captured size
    EXPECT_NEAR(g.x(), (1600 - 56) * 0.5 - 28, 1.0);        // window read at drawing
}

namespace {
// The geometry of every card on show: the hand, the bottom, the four trick areas.
std::vector<std::vector<QRectF>> cards_on_show(const TestTable& t) {
    // The order fixes the layer numbers in the failure messages: 0 is the hand, 1 the bottom, and
    // 2 to 5 are the trick areas of seats 0 to 3.
    std::vector<tessaro::CardLayer*> layers = {t.root->hand_layer(), t.root->bottom_layer()};
    for (int seat = 0; seat < 4; ++seat) layers.push_back(t.root->trick_layer(seat));
    std::vector<std::vector<QRectF>> out;
    for (auto* layer : layers) {
        std::vector<QRectF> rects;
        for (auto* item : layer->items()) rects.push_back(window_geometry(item, t.root.get()));
        out.push_back(rects);
    }
    return out;
}

// Fills all six layers, so a resize has something to move in each. The state is written before the
// display calls that read it.
void lay_cards(TestTable& t) {
    t.seat->set_hand(cards("2S 3S 4H 5H 6C 8C 9D 10D BJ"));
    set_fields(t, [&](LiveRound& f) {
        f.human_input = t.seat;
        f.trump_suit = Suit::Heart;
        f.bottom_cards = cards("2C 3C 4C 5C 6D 8D 9S 10S");
        // A resize leaves the bottom as it is while this flag is 0, so it has to match the mode
        // drawn below.
        f.is_showing_bottom = 2;
    });
    t.root->update_hand_display();
    t.root->update_bottom_display(2);
    const rules_engine::Trick trick{{2, cards("5S AS")}, {1, cards("2C 3C 4C")}, {3, cards("9D")}, {0, cards("QS")}};
    for (int seat = 0; seat < 4; ++seat) t.root->update_trick_display(trick, seat);
    pump();
}
}  // namespace

// Cards laid at one size and scale, then the table resized with the metrics
// of the new size: every card sits where a table laid at that size puts it.
TEST(TableResize, CardsOnShowArePlacedAsAFreshLayoutAtTheNewSize) {
    struct Case {
        QSize from, to;
        double card_width, card_height, step;  // the metrics at `to`
    };
    // One growth and one shrink by a factor of two, and one step whose width and height change by
    // different ratios, where scaling both by one number would fail.
    const std::vector<Case> cases = {{{800, 600}, {1600, 1200}, 140, 200, 50},
                                     {{1600, 1200}, {800, 600}, 70, 100, 25},
                                     {{800, 600}, {1000, 700}, 80, 115, 28}};
    const auto metrics_of = [](const Case& c) {
        // Captures the case by value, because the returned function outlives this call's reference
        // parameter.
        return [c](tessaro::TableMetrics& f) {
            f.card_width = c.card_width;
            f.card_height = c.card_height;
            f.overlap_step_width = f.overlap_step_height = c.step;
        };
    };
    for (const Case& c : cases) {
        std::vector<std::vector<QRectF>> resized, fresh;
        {
            TestTable t(c.from.width(), c.from.height());
            lay_cards(t);
            const auto before = cards_on_show(t);
            // The new metrics come before the resize, so the layout that the resize starts already
            // reads them. No display method is called again; the resize and one pump must be
            // enough.
            set_metrics(t, metrics_of(c));
            t.resize(c.to.width(), c.to.height());
            pump();
            resized = cards_on_show(t);
            // Guards against a resize that moves nothing.
            EXPECT_NE(resized, before) << c.to.width();
        }
        {
            TestTable t(c.to.width(), c.to.height());
            // The reference table has its final size and metrics before any card is laid, so
            // nothing in it was ever moved.
            set_metrics(t, metrics_of(c));
            lay_cards(t);
            fresh = cards_on_show(t);
        }
        ASSERT_EQ(resized.size(), fresh.size());
        for (std::size_t l = 0; l < fresh.size(); ++l) {
            ASSERT_EQ(resized[l].size(), fresh[l].size()) << "layer " << l;
            // Two empty layers would match without testing anything, so each layer must hold
            // cards.
            EXPECT_FALSE(fresh[l].empty()) << "layer " << l;
            for (std::size_t i = 0; i < fresh[l].size(); ++i) {
                const QRectF& a = resized[l][i];
                const QRectF& b = fresh[l][i];
                EXPECT_NEAR(a.x(), b.x(), 1.0) << c.to.width() << " layer " << l << " card " << i;
                EXPECT_NEAR(a.y(), b.y(), 1.0) << c.to.width() << " layer " << l << " card " << i;
                EXPECT_NEAR(a.width(), b.width(), 1.0) << c.to.width() << " layer " << l << " card " << i;
                EXPECT_NEAR(a.height(), b.height(), 1.0) << c.to.width() << " layer " << l << " card " << i;
            }
        }
    }
}

// After the trick area is cleared a resize brings no card back.
TEST(TableResize, AClearedTrickStaysClearedAcrossAResize) {
    TestTable t;
    lay_cards(t);
    // No pump before the resize: the clearing has to hold even if the resize arrives before the
    // next pass.
    t.root->clear_trick_display();
    t.resize(1000, 700);
    t.root->update_ui();
    pump();
    for (int seat = 0; seat < 4; ++seat) EXPECT_TRUE(t.root->trick_layer(seat)->items().isEmpty()) << seat;
    // The hand still being there shows that only the trick areas were emptied.
    EXPECT_FALSE(t.root->hand_layer()->items().isEmpty());
}

TEST(TrickDisplay, MissingFaceKeepsTheSeatAndIsLogged) {
    TestTable t;
    t.root->update_trick_display({{3, cards("AS")}}, 3);
    pump();
    auto env = test_environment(t.live);
    // From here on, each asset lookup throws, so the king drawn below cannot get its picture.
    env.must_find = [](std::string_view rel) -> std::string {
        throw std::runtime_error("Asset not found: " + std::string(rel));
    };
    t.context.init(env);
    LogCapture log;
    t.root->update_trick_display({{3, cards("KS")}}, 3);
    pump();
    // The failed drawing must not clear the seat first: the ace from the earlier call is still
    // there, and the exception ends up in the log without leaving the GUI pass.
    ASSERT_EQ(t.root->trick_layer(3)->items().size(), 1);
    EXPECT_EQ(t.root->trick_layer(3)->items()[0]->card, card("AS"));
    bool logged = false;
    for (const auto& l : log.lines()) logged |= l.find("Asset not found: cards/K1.png") != std::string::npos;
    EXPECT_TRUE(logged);
}

// --- indicators ----------------------------------------------------------------------

TEST(Indicators, ScoreAndTrumpIcons) {
    TestTable t;
    std::optional<Suit> called;
    auto env = test_environment(t.live);
    t.context.init(env);
    set_fields(t, [&](LiveRound& f) { f.human_input = t.seat; f.total_attack_score = 45; });

    // Without an argument the score comes from the round state, here 45. An explicit 0 is a real
    // score and is not taken for a missing one.
    t.root->update_score_display();
    EXPECT_EQ(t.root->score_label_2->text(), "45");
    t.root->update_score_display(0);
    EXPECT_EQ(t.root->score_label_2->text(), "0");

    t.root->called_img->set_source("old");
    // Each flag allows one icon to be updated, so two false flags leave the old source in place.
    t.root->update_trump_display(false, false);
    EXPECT_EQ(src(t.root->called_img), "old");
    // No suit is called and no trump is set yet, so both icons fall back to the empty picture.
    t.root->update_trump_display(true, true);
    EXPECT_TRUE(src(t.root->called_img).endsWith("cards/empty.png"));
    EXPECT_TRUE(src(t.root->trump_img).endsWith("cards/empty.png"));

    called = Suit::Spade;
    set_fields(t, [&](LiveRound& f) { f.called_suit = called; });
    // A trump without a suit has an icon too: the joker's own picture stands in for a suit sign.
    set_fields(t, [](LiveRound& f) { f.trump_suit = Suit::RJ; });
    t.root->update_trump_display(true, true);
    EXPECT_TRUE(src(t.root->called_img).endsWith("cards/spade.png"));
    EXPECT_TRUE(src(t.root->trump_img).endsWith("cards/RJ2.png"));
}

// --- flights -----------------------------------------------------------------------

namespace {
// Relies on the animation being a child of the flying back, which also means that it is deleted
// together with the back.
QPropertyAnimation* animation_of(QWidget* back) { return back->findChild<QPropertyAnimation*>(); }
// Turns Qt's top-left position into the bottom-left point used by window_geometry. A back 80 high
// at y 180 in a window 600 high gives 600 - 180 - 80 = 340.
QPointF bl_point(QPoint top_left, double h, double H) { return {double(top_left.x()), H - top_left.y() - h}; }
}  // namespace

TEST(Flights, PointsDurationsAndCurves) {
    TestTable t;  // backs 56 × 80, centre (344, 340)
    // A pickup flies from the centre to a seat, an assignment from a seat to the centre. Without
    // further arguments both last 0.4 s, each with its own curve; the third call sets its own time
    // and curve. The backs are listed in the order they were started.
    t.root->animate_pickup_bottom(0);
    t.root->animate_assign_bottom(2);
    t.root->animate_pickup_bottom(1, 0.1, "linear");
    auto backs = t.root->flight_layer()->items();
    ASSERT_EQ(backs.size(), 3);

    auto* to_own = animation_of(backs[0]);
    EXPECT_EQ(to_own->duration(), 400);
    EXPECT_EQ(to_own->easingCurve().type(), QEasingCurve::InBack);
    // There has been no pump since the start, so the back is still at its first point.
    const QPointF start = bl_point(backs[0]->pos(), 80, 600);
    EXPECT_NEAR(start.x(), 344, 1.0);
    EXPECT_NEAR(start.y(), 340, 1.0);
    const QPointF end = bl_point(to_own->endValue().toPoint(), 80, 600);
    EXPECT_NEAR(end.x(), 344, 1.0);  // straight down
    // The flight to the player's own seat ends at the upper edge of the bottom bar, not at a
    // picture.
    EXPECT_NEAR(end.y(), t.root->bottom_bar->height(), 1.0);

    auto* burial = animation_of(backs[1]);
    EXPECT_EQ(burial->duration(), 400);
    EXPECT_EQ(burial->easingCurve().type(), QEasingCurve::OutBack);
    const QRectF p2 = window_geometry(t.root->player_img[2], t.root.get());
    const QPointF from2 = bl_point(backs[1]->pos(), 80, 600);
    // The flight starts beside the seat's picture, 0.8 of a displayed back to the right (44.8) and
    // 0.8 of one below (64).
    EXPECT_NEAR(from2.x(), p2.x() + 56 * 0.8, 1.0);
    EXPECT_NEAR(from2.y(), p2.y() - 80 * 0.8, 1.0);
    EXPECT_NEAR(bl_point(burial->endValue().toPoint(), 80, 600).x(), 344, 1.0);

    auto* deal = animation_of(backs[2]);
    EXPECT_EQ(deal->duration(), 100);
    EXPECT_EQ(deal->easingCurve().type(), QEasingCurve::Linear);
    const QRectF p1 = window_geometry(t.root->player_img[1], t.root.get());
    const QPointF end1 = bl_point(deal->endValue().toPoint(), 80, 600);
    // For seat 1 the offset is mirrored: 44.8 to the left of the picture and 64 above it.
    EXPECT_NEAR(end1.x(), p1.x() - 56 * 0.8, 1.0);
    EXPECT_NEAR(end1.y(), p1.y() + 80 * 0.8, 1.0);
}

TEST(Flights, HundredCardDealLeavesNothingBehindAlsoAcrossATableChange) {
    game_clock::ScopedSpeed fast(20);
    TestTable t;
    for (int i = 0; i < 100; ++i) t.root->animate_pickup_bottom(i % 4, 0.1, "linear");
    // All hundred backs exist at once, since starting a flight does not wait for the one before.
    EXPECT_EQ(t.root->flight_layer()->items().size(), 100);
    EXPECT_TRUE(pump_until([&] { return t.root->flight_layer()->items().isEmpty(); }));

    // A flight that ends after another table came on display removes itself.
    t.root->animate_assign_bottom(3);
    tessaro::GameScreen other(t.context);
    // The table on display changes while the back is still in the air, so its removal cannot
    // depend on which table is shown when it lands.
    t.shown.set(&other);
    EXPECT_TRUE(pump_until([&] { return t.root->flight_layer()->items().isEmpty(); }));
    // The local table goes at the end of the test, so the fixture's own table is put back on
    // display.
    t.shown.set(t.root.get());
    // No seat point: nothing flies.
    t.root->animate_pickup_bottom(5);
    EXPECT_TRUE(t.root->flight_layer()->items().isEmpty());
}

// --- threads ------------------------------------------------------------------------

TEST(TableThreads, WorkerDrivesTheDisplaysThroughTheDispatcher) {
    TestTable t;
    t.seat->set_hand(cards("AS KS QS JS 10S"));
    set_fields(t, [](LiveRound& f) { f.host_player = 0; f.total_attack_score = 0; });
    std::atomic<bool> done{false};
    std::jthread worker([&] {
        for (int i = 1; i <= 200; ++i) {
            t.root->update_trick_display({{i % 4, cards(i % 2 ? "AS KS" : "2C")}}, i % 4);
            t.live.with([i](LiveRound& f) { f.total_attack_score = i; });
            t.root->update_score_display();
            t.root->update_player_score(std::array{i, i, i, i});
            t.seat->set_hand(i % 2 ? cards("AS KS QS") : cards("2C 3C"));
            // The hand is redrawn on the GUI thread through a post, whereas the trick and score
            // displays are called straight from the worker.
            widget_kit::post([&t] { t.root->update_hand_display(); });
        }
        done = true;
    });
    while (!done) {
        t.root->update_hand_display();
        pump();
        // The hand changes between passes, so the layer is checked for cards and the first one is
        // fetched anew each time. No item is kept across a pump.
        if (!t.root->hand_layer()->items().isEmpty()) t.root->toggle_card_selection(t.root->hand_layer()->items()[0]);
    }
    worker.join();
    // The last posts may still be queued when the worker ends, so one more pump is needed before
    // reading the result.
    pump();
    EXPECT_EQ(t.root->score_label_2->text(), "200");
    // Seat 0 is the host and shows no score, so another seat is checked.
    EXPECT_EQ(t.root->player_host_label[3]->text(), "200");
    // The last round, 200, is even, so the hand is "2C 3C".
    EXPECT_EQ(t.root->hand_layer()->items().size(), 2);
    EXPECT_EQ(t.root->trick_layer(0)->items().size(), 1);  // i = 200: seat 0, "2C"
}
