/*
 * Builds the multiplayer table screen on the shared staged session and checks its widget names,
 * child order, enabled states, texts, geometry, debouncing and its failure on a missing picture.
 * Most tests get a fresh screen from build_multi; the last one calls the constructor itself to see
 * the exception. Sign-in flag, language and title level belong to the one session of the process
 * and outlast a screen, so the tests that change the language or the title level set them to ENG
 * and 0 at their end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>

#include <map>
#include <memory>
#include <stdexcept>

#include "game_clock/game_clock.h"
#include "screen_fixture.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"

namespace {

using tessaro::MultiPlayerScreen;
using namespace screens_test;

// The session is staged first, and the sign-in flag is written before the constructor runs, so the
// screen is built under that flag. The flag stays as set after the call. The text "notice" is read
// back from message_label in the text test.
std::unique_ptr<MultiPlayerScreen> build_multi(bool logged_in = true, QSize size = {800, 600},
                                         tessaro::MultiPlayerHandlers h = {}) {
    staged();
    tessaro::session().IS_LOGGED_IN = logged_in;
    return std::make_unique<MultiPlayerScreen>(staged_tables(), std::move(h), size, QStringLiteral("notice"));
}

TEST(MultiPlayerScreen, RegistersEveryWidgetOnceUnderItsName) {
    auto screen = build_multi();
    const auto widgets = screen->registered_widgets();
    ASSERT_EQ(widgets.size(), 71u);
    QSet<QString> names;
    for (QWidget* w : widgets) {
        // Fatal, because the next line dereferences the pointer.
        ASSERT_TRUE(w != nullptr);
        names.insert(w->objectName());
    }
    // A set drops repeats, so 71 names from 71 widgets means that no two share a name; one repeat
    // would give 70.
    EXPECT_EQ(names.size(), 71);
    for (const char* n : {"start_box", "start_button", "start_label", "chat_box", "chat_button", "chat_label",
                          "mute_box", "mute_button", "mute_label", "leave_box", "leave_button", "leave_label",
                          "top_bar", "called_box", "player2_host_label", "deck_img", "hand_layout",
                          "player0_host_label", "play_button", "worst_value_label"})
        EXPECT_TRUE(names.contains(n)) << n;
    // The single-player table's own buttons are not on this table.
    for (const char* n : {"help_box", "new_button", "save_button", "history_button", "login_box",
                          "dashboard_button", "auto_play_button"})
        EXPECT_FALSE(names.contains(n)) << n;
    for (int i = 0; i < 6; ++i) {
        ASSERT_FALSE(screen->calling_buttons[i].isNull());
        // Compares addresses: the root must point at the very same button, not at another one with
        // an equal name.
        EXPECT_EQ(screen->root->calling_buttons[i].data(), screen->calling_buttons[i].data());
    }
    EXPECT_EQ(screen->root->chat_button.data(), screen->chat_button.data());
    // The root also has slots for buttons this table does not build. They stay null, so code that
    // reaches them through the root has to check first.
    EXPECT_TRUE(screen->root->auto_play_button.isNull());
    EXPECT_TRUE(screen->root->save_button.isNull());
}

TEST(MultiPlayerScreen, SeatListsRootOrderAndTranslatables) {
    auto screen = build_multi();
    auto* r = screen->root;
    for (int seat = 0; seat < 4; ++seat) {
        const QString p = QString("player%1_").arg(seat);
        EXPECT_EQ(r->player_img[seat]->objectName(), p + "img");
        EXPECT_EQ(r->player_name_label[seat]->objectName(), p + "nickname_label");
        EXPECT_EQ(r->player_title_label[seat]->objectName(), p + "title_label");
        EXPECT_EQ(r->player_host_label[seat]->objectName(), p + "host_label");
        EXPECT_EQ(r->player_trick_box[seat]->objectName(), p + "trick_box");
        EXPECT_EQ(r->player_img[seat].data(), screen->seat_img[seat].data());
        EXPECT_EQ(r->player_host_label[seat].data(), screen->seat_host[seat].data());
    }
    // Written through the seat list and read back by name, which shows that the list entry is the
    // label inside the root's tree.
    r->player_title_label[3]->setText("west");
    EXPECT_EQ(r->findChild<QLabel*>("player3_title_label")->text(), "west");

    QStringList order;
    // children() also returns layouts and other objects that are not widgets; the cast turns those
    // into null and skips them. The order matters because Qt paints later siblings over earlier
    // ones: at 800x600 player2_trick_box ends at y 60, inside the 90 pixel high top_bar, and has
    // to come after it.
    for (QObject* c : r->children())
        if (auto* w = qobject_cast<QWidget*>(c)) order << w->objectName();
    EXPECT_EQ(order, (QStringList{"top_bar", "player2_trick_box", "table_layout", "player0_trick_box",
                                  "message_bar", "calling_layout", "bottom_bar"}));
    QStringList cells;
    for (QObject* c : screen->top_bar->children())
        if (auto* w = qobject_cast<QWidget*>(c)) cells << w->objectName();
    // The ten cells stand in the order of the ten top row fractions in the geometry test. The two
    // empty names are unnamed cells; the second, at index 5, is the one without a fraction.
    EXPECT_EQ(cells, (QStringList{"called_box", "trump_box", "score_box", "", "player2_box", "", "start_box",
                                  "chat_box", "mute_box", "leave_box"}));
    QStringList translatable;
    for (const auto& w : screen->translatable_widgets()) translatable << w->objectName();
    EXPECT_EQ(translatable, (QStringList{"called_label", "trump_label", "score_label", "start_button",
                                         "chat_button", "mute_button", "leave_button", "reselect_button",
                                         "assign_button", "play_button"}));
    // The screen's one child is the root.
    QList<QWidget*> children = screen->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(children, QList<QWidget*>{r});
    // These three are built but have no parent, so Qt does not delete them along with the screen.
    // The casts give the braced list one element type.
    for (QWidget* w : {static_cast<QWidget*>(screen->level_star), static_cast<QWidget*>(screen->title_up_img),
                       static_cast<QWidget*>(screen->exp_progress_bar)})
        EXPECT_EQ(w->parent(), nullptr);
    EXPECT_EQ(screen->title_belt->objectName(), "title_belt");
}

TEST(MultiPlayerScreen, EnabledStatesDoNotFollowSignIn) {
    // The same expectations hold for both values. True comes last, so the shared flag ends as
    // signed in.
    for (bool logged_in : {false, true}) {
        auto screen = build_multi(logged_in);
        EXPECT_TRUE(screen->start_button->isEnabled());
        EXPECT_TRUE(screen->chat_button->isEnabled());
        EXPECT_FALSE(screen->mute_button->isEnabled());
        EXPECT_TRUE(screen->leave_button->isEnabled());
        for (auto& b : screen->calling_buttons) EXPECT_FALSE(b->isEnabled());
        for (auto* b : {screen->reselect_button.data(), screen->assign_button.data(), screen->play_button.data()})
            EXPECT_FALSE(b->isEnabled());
    }
}

TEST(MultiPlayerScreen, InitialTextsInEnglishAndChinese) {
    // Needed here because the session is used before build_multi gets to stage it; the second call
    // there changes nothing.
    staged();
    std::map<std::string, QString> first;
    for (const char* language : {"ENG", "CHN"}) {
        tessaro::session().set_gui_language(language, true);  // as at start-up
        // Built after the language is set, so the check covers the texts a new screen starts with,
        // not the relabelling of a live one.
        auto screen = build_multi();
        const auto t = tessaro::session().texts();
        const std::vector<std::pair<QString, std::string>> shown = {
            {screen->called_label->full_text(), t->call_label_text},
            {screen->trump_label->full_text(), t->trump_label_text},
            {screen->score_label->full_text(), t->score_label_text},
            {screen->start_button->text(), t->start_button_text},
            {screen->chat_button->text(), t->chat_button_text},
            {screen->mute_button->text(), t->mute_button_text},
            {screen->leave_button->text(), t->leave_button_text},
            {screen->reselect_button->text(), t->reselect_button_text},
            {screen->assign_button->text(), t->assign_button_text},
            {screen->play_button->text(), t->play_button_text},
            {screen->seat_nickname[1]->text(), t->player_name_text + "1"},
            {screen->seat_nickname[2]->text(), t->player_name_text + "2"},
            {screen->seat_nickname[3]->text(), t->player_name_text + "3"},
            {screen->seat_title[0]->text(), t->player_level_titles.at(0)},
            {screen->message_label->text(), "notice"},
        };
        for (const auto& [text, want] : shown) EXPECT_EQ(text.toStdString(), want) << language;
        for (auto* l : {screen->start_label.data(), screen->chat_label.data(), screen->mute_label.data(),
                        screen->leave_label.data(), screen->score_label_2.data(), screen->seat_host[2].data()})
            EXPECT_TRUE(l->text().isEmpty());
        first[language] = screen->leave_button->text();
    }
    // Without this the loop would also pass if setting the language had no effect, since both
    // sides of each comparison come from the same texts.
    EXPECT_NE(first["ENG"], first["CHN"]);
    tessaro::session().set_gui_language("ENG", true);
}

TEST(MultiPlayerScreen, GeometryFollowsTheWindow) {
    auto screen = build_multi(true, {800, 600});
    const double p = 6;
    // One screen serves both sizes, so the second pass checks that a resize moves everything.
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        show_at(*screen, size);
        const double W = size.width(), H = size.height();
        const auto top = row_cells(W, p, p, {0.08, 0.08, 0.08, 0.15, 0.25, std::nullopt, 0.1, 0.15, 0.15, 0.1});
        const auto middle = row_cells(W, p, p, {0.02, 0.2, 0.1, 0.3, 0.1, 0.22, 0.05});
        // The last cell has width 0 but still costs a gap. At W = 800 the free space is 800 - 12 -
        // 18 = 770, and player0_box gets 770 * 0.3 / 1.35, about 171.
        const auto bottom = row_cells(W, p, p, {0.7, 0.35, 0.3, std::nullopt}, 0);
        const double bar_h = 0.15 * H - 2 * p;
        // Comes to 0.15 * H, right below the top bar: 90 at a height of 600.
        const double table_top = H - 0.4 * H - 0.45 * H;
        const double row_h = 0.45 * H - 2 * p;
        // Most y values are written as height minus distance from the bottom minus own height. For
        // player2_trick_box at 600 that is 600 - 540 - 96 = -36, so it starts above the window's
        // edge. The message bar stays 100 pixels high at both sizes.
        const std::map<std::string, QRectF> expected = {
            {"top_bar", {0, 0, W, 0.15 * H}},
            {"called_box", {top[0].x, p, top[0].w, bar_h}},
            {"player2_box", {top[4].x, p, top[4].w, bar_h}},
            {"start_box", {top[6].x, p, top[6].w, bar_h}},
            {"leave_box", {top[9].x, p, top[9].w, bar_h}},
            {"player2_trick_box", {0.35 * W, H - 0.9 * H - 0.16 * H, 0.3 * W, 0.16 * H}},
            {"player3_box", {middle[1].x, table_top + p, middle[1].w, row_h}},
            {"player3_trick_box", {middle[2].x, table_top + p, middle[2].w, row_h}},
            {"bottom_card_box", {middle[3].x, table_top + p, middle[3].w, row_h}},
            {"player1_trick_box", {middle[4].x, table_top + p, middle[4].w, row_h}},
            {"player1_box", {middle[5].x, table_top + p, middle[5].w, row_h}},
            {"player0_trick_box", {0.35 * W, H - 0.35 * H - 0.08 * H, 0.3 * W, 0.16 * H}},
            {"message_bar", {0, H - 0.295 * H - 100, W, 100}},
            {"calling_layout", {0.2 * W, H - 0.25 * H - 0.06 * H, 0.6 * W, 0.06 * H}},
            {"bottom_bar", {0, 0.8 * H, W, 0.2 * H}},
            {"player0_box", {bottom[2].x, 0.8 * H + p, bottom[2].w, 0.2 * H - 2 * p}},
        };
        for (const auto& [name, want] : expected) {
            auto* w = screen->root->findChild<QWidget*>(QString::fromStdString(name));
            ASSERT_TRUE(w) << name;
            const QRectF got = rect_in(w, screen->root);
            // Widgets sit on whole pixels while the expected values are fractions, hence the
            // tolerance of 2.
            EXPECT_NEAR(got.x(), want.x(), 2) << name << " at " << W;
            EXPECT_NEAR(got.y(), want.y(), 2) << name << " at " << W;
            EXPECT_NEAR(got.width(), want.width(), 2) << name << " at " << W;
            EXPECT_NEAR(got.height(), want.height(), 2) << name << " at " << W;
        }
        // The default-width cell keeps 100 pixels.
        EXPECT_NEAR(top[5].w, 100, 0.01);
        EXPECT_DOUBLE_EQ(static_cast<widget_kit::GridLayout*>(screen->top_bar->layout())->padding().left(), 6);
        EXPECT_DOUBLE_EQ(static_cast<widget_kit::BoxLayout*>(screen->chat_box->layout())->spacing_px(), 6);
    }
}

// Table buttons run once per interval; the calling row and the actions once
// per half second; the mute button is off at first.
TEST(MultiPlayerScreen, ButtonsAreDebounced) {
    game_clock::ScopedManual manual;  // the clicks see only the time the test moves
    std::map<std::string, int> runs;
    auto count = [&runs](QAbstractButton* b) { ++runs[b->objectName().toStdString()]; };
    std::vector<int> suits;
    tessaro::MultiPlayerHandlers h;
    h.start_new_game_multiplayer = h.open_chat_popup = h.open_mute_popup = h.on_leave_table = count;
    h.reselect_cards = h.confirm_assign = h.confirm_play = count;
    h.calling_trump_multi = [&](QAbstractButton* b, int suit_ind) {
        count(b);
        suits.push_back(suit_ind);
    };
    auto screen = build_multi(true, {800, 600}, h);
    // Qt's click() does nothing on a disabled button, so the handler must not run. The other
    // disabled buttons are enabled below for the same reason.
    screen->mute_button->click();
    EXPECT_EQ(runs["mute_button"], 0);
    screen->mute_button->setEnabled(true);
    for (auto& b : screen->calling_buttons) b->setEnabled(true);
    for (auto* b : {screen->reselect_button.data(), screen->assign_button.data(), screen->play_button.data()})
        b->setEnabled(true);

    // The number is the button's interval in seconds; it only decides how many runs are expected
    // further down.
    std::vector<std::pair<QAbstractButton*, double>> buttons;
    for (auto& b : screen->calling_buttons) buttons.emplace_back(b, 0.5);
    for (auto* b : {screen->reselect_button.data(), screen->assign_button.data(), screen->play_button.data()})
        buttons.emplace_back(b, 0.5);
    buttons.insert(buttons.end(), {{screen->chat_button, 5}, {screen->mute_button, 5}, {screen->leave_button, 5},
                                   {screen->start_button, 10}});
    // Both clicks come at the same moment, so the second falls inside the interval and is dropped.
    for (const auto& [b, interval] : buttons) {
        b->click();
        b->click();
    }
    // Six entries, not twelve: each calling button ran once and passed its own index.
    EXPECT_EQ(suits, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Two seconds is past the 0.5 intervals but short of 5 and 10, so only the calling row and the
    // actions run a second time.
    advance_game_time(2);
    for (const auto& [b, interval] : buttons) {
        b->click();
        EXPECT_EQ(runs[b->objectName().toStdString()], interval < 1 ? 2 : 1) << b->objectName().toStdString();
    }
    // Now 10.5 seconds after the start button's first run but only 8.5 after its dropped click.
    // The second run shows that a dropped click does not restart the interval.
    advance_game_time(8.5);
    screen->start_button->click();
    EXPECT_EQ(runs["start_button"], 2);
}

// A picture that is not installed (no belt for title level 40) stops the
// construction.
TEST(MultiPlayerScreen, MissingAssetStopsTheConstruction) {
    staged();
    set_title_level(40);
    EXPECT_THROW(
        {
            try {
                MultiPlayerScreen screen(staged_tables(), {}, {800, 600});
            } catch (const std::exception& e) {
                // rfind from position 0 can match only at the start, so 0 means the message begins
                // with this prefix. The rethrow below lets EXPECT_THROW see the exception.
                EXPECT_EQ(std::string(e.what()).rfind("Asset not found: ", 0), 0u) << e.what();
                throw;
            }
        },
        std::exception);
    // Later tests share the session and could not build a screen at level 40.
    set_title_level(0);
}

}  // namespace
