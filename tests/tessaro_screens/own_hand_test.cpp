// The human's hand beside the own avatar on the single-player table: the
// host's 33 cards (with the bottom) and a dealt hand of 25.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>

#include <chrono>

#include <memory>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "tessaro/round/live_round.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/table/session_environment.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/scene/card_pictures.h"
#include "widget_kit/gui_dispatcher.h"

namespace {

using tessaro::GameScreen;
using namespace screens_test;
using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;

std::vector<Card> hand_of(int n) {
    std::vector<Card> out;
    for (int i = 0; i < n; ++i) out.push_back({static_cast<Rank>(12 - i % 13), static_cast<Suit>((i / 13) % 4)});
    return out;
}

TEST(OwnHand, NeitherTheHandNorTheOwnAvatarCoversTheOther) {
    staged();
    const tessaro::TableEnvironment staged_env = staged_tables().environment();
    tessaro::RoundStore live;
    tessaro::TableEnvironment env = tessaro::table_environment_from(tessaro::session());
    env.round = tessaro::live_table_round(live);
    staged_tables().init(env);
    struct Case {
        QSize size;
        int cards;
        bool centred;  // the fan keeps the table's centre
        QSize built;   // where not empty: shown there first, then resized
    };
    const std::vector<Case> cases = {{{800, 600}, 33, false, {}},   {{1600, 1200}, 33, false, {}},
                                     {{800, 600}, 25, true, {}},    {{1600, 1200}, 25, true, {}},
                                     {{800, 600}, 1, true, {}},     {{1000, 600}, 33, false, {}},
                                     {{1600, 1200}, 33, false, {800, 600}}};
    const auto metrics_at = [](QSize s) {
        return tessaro::scale_for_window(s.width(), s.height(), {800, 600}, tessaro::session().layout());
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) + ", " +
                                  std::to_string(c.cards) + " cards" + (c.built.isEmpty() ? "" : ", resized");
        const QSize first = c.built.isEmpty() ? c.size : c.built;
        tessaro::publish_table_scale(staged_tables().state(), metrics_at(first));
        tessaro::SinglePlayerScreen screen(staged_tables(), {}, first);
        show_at(screen, first);
        staged_shown().set(screen.root);
        auto seat = std::make_shared<tessaro::HumanInput>(0);
        live.with([&](tessaro::LiveRound& r) { r.human_input = seat; });
        seat->set_hand(hand_of(c.cards));
        screen.root->update_hand_display();
        QApplication::processEvents();
        const tessaro::TableMetrics f = metrics_at(c.size);
        if (first != c.size) {  // the table places the cards again by itself
            tessaro::publish_table_scale(staged_tables().state(), f);
            show_at(screen, c.size);
        }

        const auto items = screen.root->hand_layer()->items();
        ASSERT_EQ(items.size(), c.cards) << where;
        const QRectF avatar = rect_in(screen.root->player_img[0], screen.root);
        ASSERT_FALSE(avatar.isEmpty());
        const double W = c.size.width();
        std::vector<QRectF> at;
        for (auto* item : items) at.push_back(rect_in(item, screen.root));
        for (std::size_t i = 0; i < at.size(); ++i) {
            EXPECT_FALSE(at[i].intersects(avatar)) << where << ": card " << i << " on the avatar";
            EXPECT_GE(at[i].left(), 0) << where << ": card " << i;
            EXPECT_LE(at[i].right(), W) << where << ": card " << i;
            EXPECT_NEAR(at[i].width(), f.card_width, 1.0) << where;
            // Every card shows its corner: the step between cards stays as wide.
            if (i > 0) {
                EXPECT_NEAR(at[i].left() - at[i - 1].left(), f.overlap_step_width, 1.0) << where << ": card " << i;
            }
        }
        const double left = at.front().left(), right = at.back().right();
        if (c.centred) {
            EXPECT_NEAR(left + right, W, 2.0) << where;
        } else {
            EXPECT_LT(left + right, W) << where << ": the fan moves away from the avatar";
        }
        // Raised for the selection, a card stays clear of the avatar too.
        screen.root->toggle_card_selection(items.back());
        EXPECT_FALSE(rect_in(items.back(), screen.root).intersects(avatar)) << where;
        live.with([](tessaro::LiveRound& r) { r.human_input.reset(); });
        staged_shown().set(nullptr);
        delete_records(screen);
    }
    staged_tables().init(staged_env);
}

// The hand's faces readied ahead (as a Load does while the service is asked
// and the stop window runs): decoded off the GUI thread and handed to the
// picture cache, so that drawing the hand there decodes none of them. A
// second card of a face, and a face the cache keeps already, are decoded once.
TEST(OwnHand, FacesReadiedAheadLeaveTheHandsDrawingNothingToDecode) {
    staged();
    const tessaro::TableEnvironment staged_env = staged_tables().environment();
    tessaro::RoundStore live;
    tessaro::TableEnvironment env = tessaro::table_environment_from(tessaro::session());
    env.round = tessaro::live_table_round(live);
    staged_tables().init(env);
    const QSize size(800, 600);
    tessaro::publish_table_scale(staged_tables().state(),
                                 tessaro::scale_for_window(size.width(), size.height(), {800, 600},
                                                           tessaro::session().layout()));
    tessaro::SinglePlayerScreen screen(staged_tables(), {}, size);
    show_at(screen, size);
    staged_shown().set(screen.root);
    tessaro::PictureCache& pictures = screen.root->scene().pictures();
    pictures.clear();
    const int before = pictures.decoded_count();  // counted over the cache's life

    std::vector<Card> hand = hand_of(20);
    hand.push_back(hand.front());  // a second copy of a face
    const int faces = before + 20;
    screen.root->prepare_hand_faces(hand);
    // The faces reach the cache only through posted steps: the call decoded none here.
    EXPECT_EQ(pictures.decoded_count(), before) << "readying decoded on the calling thread";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pictures.decoded_count() < faces && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        widget_kit::run_due_callbacks();
    }
    ASSERT_EQ(pictures.decoded_count(), faces) << "the readied faces did not all reach the cache";
    EXPECT_EQ(pictures.drawn_count(), 20);

    auto seat = std::make_shared<tessaro::HumanInput>(0);
    live.with([&](tessaro::LiveRound& r) { r.human_input = seat; });
    seat->set_hand(hand);
    screen.root->update_hand_display();
    const auto items = screen.root->hand_layer()->items();
    ASSERT_EQ(items.size(), qsizetype(hand.size()));
    for (auto* item : items) {
        (void)item->grab();  // painted: the item takes its copy from the cache
        EXPECT_FALSE(item->drawn().isNull());
    }
    EXPECT_EQ(pictures.decoded_count(), faces) << "drawing the hand decoded faces again";

    // Readied again with nothing new to decode: no thread's work, nothing changes.
    screen.root->prepare_hand_faces(hand);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(pictures.decoded_count(), faces);

    live.with([](tessaro::LiveRound& r) { r.human_input.reset(); });
    staged_shown().set(nullptr);
    delete_records(screen);
    staged_tables().init(staged_env);
}

}  // namespace
