/*
 * Builds the offline table screen on the staged assets and checks its widget registry, seat lists,
 * sign-in states, avatars, geometry, texts, button timing, hit areas and its failure on an absent
 * picture. The tests share one session, so sign-in, language, avatar files and title level must be
 * set before a screen is constructed, and a changed language, avatar list or title level is put
 * back for the tests that follow. Records widgets are created without a parent, which leaves them
 * to the test rather than to the screen's destructor.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>

#include <map>
#include <memory>
#include <stdexcept>

#include "asset_finder/asset_finder.h"
#include "game_clock/game_clock.h"
#include "screen_fixture.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/table/session_environment.h"

namespace {

using tessaro::SinglePlayerScreen;

using namespace screens_test;

// Staging comes first because it initialises the session that the next line writes to, and the
// sign-in flag comes before the constructor because the enabled states and the login text are
// checked as built. The flag stays in the shared session after the test, so each caller states the
// value it needs. The returned pointer frees the screen and its child widgets, but not the
// parentless records widgets.
std::unique_ptr<SinglePlayerScreen> build_single(bool logged_in, QSize size = {800, 600}) {
    staged();
    tessaro::session().IS_LOGGED_IN = logged_in;
    return std::make_unique<SinglePlayerScreen>(staged_tables(), tessaro::SinglePlayerHandlers{}, size);
}

TEST(SinglePlayerScreen, RegistersEveryWidgetOnceUnderItsName) {
    auto screen = build_single(false);
    const auto widgets = screen->registered_widgets();
    ASSERT_EQ(widgets.size(), 75u);  // with the 7 lists: the registry's 82 names
    // A set drops duplicates, so 75 names from 75 widgets prove that no two widgets share a name.
    // A new or removed widget changes both counts.
    QSet<QString> names;
    for (QWidget* w : widgets) {
        ASSERT_TRUE(w != nullptr);
        EXPECT_FALSE(w->objectName().isEmpty());
        names.insert(w->objectName());
    }
    EXPECT_EQ(names.size(), 75);
    for (const char* n : {"top_bar", "player2_nickname_label", "deck_img", "hand_layout", "player0_host_label",
                          "auto_play_button", "worst_value_label"})
        EXPECT_TRUE(names.contains(n)) << n;
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(screen->calling_buttons[i].isNull());
}

// The root keeps its widgets in lists indexed by seat, while the screen has named members for the
// same widgets. A list filled in the wrong seat order would put one player's name or cards at
// another's place, so the object names are compared seat by seat.
TEST(SinglePlayerScreen, SeatListsHoldTheNamedWidgets) {
    auto screen = build_single(false);
    auto* r = screen->root;
    for (int seat = 0; seat < 4; ++seat) {
        const QString p = QString("player%1_").arg(seat);
        EXPECT_EQ(r->player_img[seat]->objectName(), p + "img");
        EXPECT_EQ(r->player_name_label[seat]->objectName(), p + "nickname_label");
        EXPECT_EQ(r->player_title_label[seat]->objectName(), p + "title_label");
        EXPECT_EQ(r->player_host_label[seat]->objectName(), p + "host_label");
        EXPECT_EQ(r->player_trick_box[seat]->objectName(), p + "trick_box");
        // Compares pointers, not names: a second widget with the same object name would satisfy
        // the checks above but not this one.
        EXPECT_EQ(r->player_img[seat].data(), screen->seat_img[seat].data());
    }
    // Writes through the list and reads through a search by name, which shows that both ways lead
    // to one label and that the label sits in the root's widget tree.
    r->player_name_label[2]->setText("north");
    EXPECT_EQ(r->findChild<QLabel*>("player2_nickname_label")->text(), "north");
    EXPECT_EQ(r->player_trick_box[0].data(), screen->player0_trick_box.data());
}

TEST(SinglePlayerScreen, RootChildrenTranslatablesAndRecords) {
    auto screen = build_single(false);
    // Qt keeps child widgets in stacking order, back to front, so this list also fixes what
    // overlaps what: player2_trick_box comes after top_bar and therefore lies over it. The cast
    // leaves out children that are not widgets, such as a layout.
    QStringList order;
    for (QObject* c : screen->root->children())
        if (auto* w = qobject_cast<QWidget*>(c)) order << w->objectName();
    EXPECT_EQ(order, (QStringList{"top_bar", "player2_trick_box", "table_layout", "player0_trick_box",
                                  "message_bar", "calling_layout", "bottom_bar"}));
    const auto& t = screen->translatable_widgets();
    ASSERT_EQ(t.size(), 17);
    EXPECT_EQ(t.front()->objectName(), "called_label");
    EXPECT_EQ(t.back()->objectName(), "auto_play_button");
    EXPECT_TRUE(screen->root->bottom_label.isNull());
    EXPECT_EQ(screen->root->play_button.data(), screen->play_button.data());
    // These widgets belong to the player records and start without a parent. Giving one a parent
    // at construction would hand its deletion to that parent and change the cleanup below.
    for (QWidget* w : {static_cast<QWidget*>(screen->level_star), static_cast<QWidget*>(screen->level_up_img),
                       static_cast<QWidget*>(screen->exp_progress_bar),
                       static_cast<QWidget*>(screen->worst_value_label)})
        EXPECT_EQ(w->parent(), nullptr);
    // Records widgets have no parent: the test owns them.
    for (QWidget* w : screen->registered_widgets())
        if (!w->parent()) delete w;
}

// Only load and dashboard change with the sign-in. Save and history stay disabled in both cases,
// as do the calling and action buttons, since no game has started on a newly built screen.
TEST(SinglePlayerScreen, EnabledStatesFollowSignIn) {
    for (bool logged_in : {false, true}) {
        auto screen = build_single(logged_in);
        const auto texts = tessaro::session().texts();
        EXPECT_EQ(screen->load_button->isEnabled(), logged_in);
        EXPECT_EQ(screen->dashboard_button->isEnabled(), logged_in);
        EXPECT_FALSE(screen->save_button->isEnabled());
        EXPECT_FALSE(screen->history_button->isEnabled());
        for (auto* b : {screen->help_button.data(), screen->friend_button.data(), screen->new_button.data(),
                        screen->settings_button.data(), screen->language_button.data(),
                        screen->login_button.data()})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        // The login button serves both directions: it stays enabled and changes its caption, so a
        // signed-in player sees the logout text on the same widget.
        EXPECT_EQ(screen->login_button->text().toStdString(),
                  logged_in ? texts->logout_button_text : texts->login_button_text);
        for (auto& b : screen->calling_buttons) EXPECT_FALSE(b->isEnabled());
        for (auto* b : {screen->reselect_button.data(), screen->assign_button.data(), screen->play_button.data(),
                        screen->auto_play_button.data()})
            EXPECT_FALSE(b->isEnabled());
        // Runs inside the loop because each pass builds its own screen with its own set of
        // parentless widgets.
        for (QWidget* w : screen->registered_widgets())
            if (!w->parent()) delete w;
    }
}

// The spacing is worked out once, from the size given to the constructor. Doubling the window must
// leave the padding at 6 and not raise it to 12; the geometry test below counts on this when it
// uses one padding for both window sizes.
TEST(SinglePlayerScreen, SpacingIsFixedAtConstruction) {
    auto screen = build_single(false, {800, 600});
    EXPECT_DOUBLE_EQ(screen->spacing_px(), 6);
    auto* bar = static_cast<widget_kit::GridLayout*>(screen->top_bar->layout());
    EXPECT_DOUBLE_EQ(bar->padding().left(), 6);
    screen->resize(1600, 1200);
    EXPECT_DOUBLE_EQ(bar->padding().left(), 6);
    for (QWidget* w : screen->registered_widgets())
        if (!w->parent()) delete w;
}


// An avatar the game service keeps (the own seat's after an upload, stored
// in the settings as its web address) is loaded from that address; a file
// name from the avatar folder.
TEST(SinglePlayerScreen, SeatAvatarsTakeWebAddressesAsTheyAre) {
    staged();
    // The lambda returns by value, so this is a copy of the list and the write below does not
    // alter it.
    const std::vector<std::string> before = tessaro::session().read([](const tessaro::SharedState& st) { return st.avatar_files; });
    const std::string uploaded = "http://127.0.0.1:9/media/avatars/own_upload.png";
    tessaro::session().write([&](tessaro::SharedState& st) {
        // Seats 0 and 2 hold web addresses, seats 1 and 3 plain file names. Seat 2 has its scheme
        // in capitals, so recognising an address must not depend on case, and the address must
        // come back with its spelling unchanged.
        st.avatar_files = {uploaded, "avatar_22.zip", "HTTPS://127.0.0.1:9/b.png", "avatar_26.zip"};
    });
    // Restoring in a destructor covers every way out of the test, a thrown exception included. As
    // the object is declared before the screen, it is destroyed after it, and the screen lives its
    // whole life with the test's avatars.
    struct Restore {
        std::vector<std::string> files;
        ~Restore() {
            tessaro::session().write([this](tessaro::SharedState& st) { st.avatar_files = files; });
        }
    } restore{before};
    const std::string folder = tessaro::session().paths().avatar_path.string();
    const std::vector<std::string> want = {uploaded, folder + "/avatar_22.zip", "HTTPS://127.0.0.1:9/b.png",
                                           folder + "/avatar_26.zip"};
    // Made after the write, so that it is derived from the four test entries and not from the
    // earlier list.
    const tessaro::TableEnvironment env = tessaro::table_environment_from(tessaro::session());
    for (int seat = 0; seat < 4; ++seat) EXPECT_EQ(env.avatar_file(seat), want[std::size_t(seat)]) << seat;
    auto screen = build_single(true);
    // As built, before any load has finished.
    EXPECT_EQ(screen->seat_img[0]->source().toStdString(), uploaded);
    EXPECT_EQ(screen->seat_img[2]->source().toStdString(), want[2]);
    // The fallback is a file from the avatar folder even when the source is a web address, so the
    // seat has a local picture to turn to.
    EXPECT_EQ(screen->seat_img[0]->fallback_source().toStdString(), folder + "/avatar_47.zip");
    for (QWidget* w : screen->registered_widgets())
        if (!w->parent()) delete w;
}


// The bands, the seat boxes, the trick boxes and the centre box where the
// fractions put them, at the window size of construction and after a resize
// (padding and spacing stay those of 800x600).
TEST(SinglePlayerScreen, GeometryFollowsTheWindow) {
    auto screen = build_single(false, {800, 600});
    const double p = 6;
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        show_at(*screen, size);
        const double W = size.width(), H = size.height();
        // The cell without a fraction takes the default fixed width of 100 pixels, while the
        // bottom row below passes 0 for its own. The fractions need not add up to one: those of
        // the bottom row come to 1.35.
        const auto top = row_cells(W, p, p, {0.12, 0.08, 0.08, 0.08, 0.02, 0.23, std::nullopt, 0.15, 0.13, 0.12, 0.15});
        const auto middle = row_cells(W, p, p, {0.02, 0.2, 0.1, 0.3, 0.1, 0.22, 0.05});
        const auto bottom = row_cells(W, p, p, {0.7, 0.35, 0.3, std::nullopt}, 0);
        // At 600 pixels of height this is 600 - 240 - 270 = 90, exactly where the top bar ends
        // (0.15 * 600). The row inside loses the padding above and below: 270 - 12 = 258.
        const double table_top = H - 0.4 * H - 0.45 * H;
        const double row_h = 0.45 * H - 2 * p;
        // Rectangles are in the root's coordinates, as x, y, width and height. Seat 2's trick box
        // starts above the window: at height 600 its y is 600 - 540 - 96 = -36 and it ends at 60,
        // within the 90 pixels of the top bar. The message bar keeps its 100 pixels at both sizes;
        // only its position follows the height.
        const std::map<std::string, QRectF> expected = {
            {"top_bar", {0, 0, W, 0.15 * H}},
            {"player2_box", {top[5].x, p, top[5].w, 0.15 * H - 2 * p}},
            {"login_box", {top[10].x, p, top[10].w, 0.15 * H - 2 * p}},
            {"player2_trick_box", {0.35 * W, H - 0.9 * H - 0.16 * H, 0.3 * W, 0.16 * H}},
            {"table_layout", {0, table_top, W, 0.45 * H}},
            {"player3_box", {middle[1].x, table_top + p, middle[1].w, row_h}},
            {"player3_trick_box", {middle[2].x, table_top + p, middle[2].w, row_h}},
            {"bottom_card_box", {middle[3].x, table_top + p, middle[3].w, row_h}},
            {"player1_trick_box", {middle[4].x, table_top + p, middle[4].w, row_h}},
            {"player1_box", {middle[5].x, table_top + p, middle[5].w, row_h}},
            {"player0_trick_box", {0.35 * W, H - 0.35 * H - 0.08 * H, 0.3 * W, 0.16 * H}},
            {"message_bar", {0, H - 0.295 * H - 100, W, 100}},
            {"calling_layout", {0.15 * W, H - 0.25 * H - 0.06 * H, 0.7 * W, 0.06 * H}},
            {"bottom_bar", {0, 0.8 * H, W, 0.2 * H}},
            {"hand_layout", {bottom[0].x, 0.8 * H + p, bottom[0].w, 0.2 * H - 2 * p}},
            {"player0_box", {bottom[2].x, 0.8 * H + p, bottom[2].w, 0.2 * H - 2 * p}},
        };
        for (const auto& [name, want] : expected) {
            auto* w = screen->root->findChild<QWidget*>(QString::fromStdString(name));
            ASSERT_TRUE(w) << name;
            const QRectF got = rect_in(w, screen->root);
            // Layouts place widgets on whole pixels while the expected values are fractional,
            // hence the tolerance of two pixels.
            EXPECT_NEAR(got.x(), want.x(), 2) << name << " at " << W;
            EXPECT_NEAR(got.y(), want.y(), 2) << name << " at " << W;
            EXPECT_NEAR(got.width(), want.width(), 2) << name << " at " << W;
            EXPECT_NEAR(got.height(), want.height(), 2) << name << " at " << W;
        }
        // The card back: its right edge on the centre line, its bottom edge
        // 0.4 of its height above the middle.
        const double cds = staged_tables().environment().card_display_scale;
        const QRectF deck = rect_in(screen->deck_img, screen->root);
        // For a QRectF the right edge is x plus width, without the pixel that QRect takes off. The
        // vertical check uses the card's measured height, so it tests the placing and not the
        // size.
        EXPECT_NEAR(deck.right(), 0.5 * W, 2);
        EXPECT_NEAR(deck.bottom(), 0.5 * H - deck.height() * cds / 2, 2);
        EXPECT_TRUE(screen->deck_img->isVisible());
    }
}

// The first texts of the table in both languages.
TEST(SinglePlayerScreen, InitialTextsInEnglishAndChinese) {
    staged();
    std::map<std::string, QString> first;
    for (const char* language : {"ENG", "CHN"}) {
        // Set before the screen is built, so the texts compared below come from construction and
        // not from a later refresh.
        tessaro::session().set_gui_language(language, true);  // as at start-up
        auto screen = build_single(false);
        const auto t = tessaro::session().texts();
        const std::vector<std::pair<QString, std::string>> shown = {
            {screen->called_label->full_text(), t->call_label_text},
            {screen->trump_label->full_text(), t->trump_label_text},
            {screen->score_label->full_text(), t->score_label_text},
            {screen->help_button->text(), t->help_label_text},
            {screen->friend_button->text(), t->friend_label_text},
            {screen->new_button->text(), t->new_button_text},
            {screen->load_button->text(), t->load_button_text},
            {screen->save_button->text(), t->save_button_text},
            {screen->settings_button->text(), t->settings_button_text},
            {screen->history_button->text(), t->history_button_text},
            {screen->language_button->text(), t->language_button_text},
            {screen->login_button->text(), t->login_button_text},
            {screen->dashboard_button->text(), t->dashboard_button_text},
            {screen->reselect_button->text(), t->reselect_button_text},
            {screen->assign_button->text(), t->assign_button_text},
            {screen->play_button->text(), t->play_button_text},
            {screen->auto_play_button->text(), t->auto_button_text},
            {screen->seat_nickname[1]->text(), t->player_name_text + "1"},
            {screen->seat_nickname[2]->text(), t->player_name_text + "2"},
            {screen->seat_nickname[3]->text(), t->player_name_text + "3"},
        };
        for (const auto& [text, want] : shown) EXPECT_EQ(text.toStdString(), want) << language;
        // Two empty strings would compare equal above, so this makes sure that a text was really
        // loaded.
        EXPECT_FALSE(screen->help_button->text().isEmpty());
        first[language] = screen->help_button->text();
        EXPECT_TRUE(screen->score_label_2->text().isEmpty());
        EXPECT_TRUE(screen->seat_title[2]->text().isEmpty());
        EXPECT_TRUE(screen->seat_host[0]->text().isEmpty());
        EXPECT_EQ(screen->seat_title[0]->text().toStdString(), t->player_level_titles.at(0));
    }
    // Guards against both languages loading the same texts, which the comparisons within each
    // language could not notice.
    EXPECT_NE(first["ENG"], first["CHN"]);
    tessaro::session().set_gui_language("ENG", true);
}

// Each top-bar button runs its handler once per interval, however often it is
// pressed in between.
TEST(SinglePlayerScreen, TopBarButtonsAreDebounced) {
    // Declared before the screen because the handlers keep a reference to it. A name that has not
    // been counted reads as 0.
    std::map<std::string, int> runs;
    game_clock::ScopedManual manual;  // the clicks see only the time the test moves
    auto count = [&runs](QAbstractButton* b) { ++runs[b->objectName().toStdString()]; };
    tessaro::SinglePlayerHandlers h;
    // One counter serves all ten handlers: it receives the pressed button and counts under that
    // button's name.
    h.open_help_popup = h.initialize_friend_panel = h.start_new_game = h.load_game = h.save_game_state_local =
        h.open_settings_popup = h.show_trick_history = h.change_gui_language = h.open_login_popup =
            h.initialize_dashboard = count;
    staged();
    tessaro::session().IS_LOGGED_IN = true;
    SinglePlayerScreen screen(staged_tables(), h, {800, 600});
    // A click on a disabled button does nothing, and these two start disabled even when signed in.
    // Load and dashboard are enabled by the sign-in flag set before construction.
    screen.save_button->setEnabled(true);
    screen.history_button->setEnabled(true);
    const std::vector<std::pair<QAbstractButton*, double>> buttons = {
        {screen.help_button, 2},     {screen.friend_button, 2},   {screen.save_button, 2},
        {screen.settings_button, 2}, {screen.language_button, 3}, {screen.history_button, 5},
        {screen.login_button, 5},    {screen.dashboard_button, 5}, {screen.new_button, 10},
        {screen.load_button, 10}};
    for (const auto& [b, interval] : buttons) {
        b->click();
        b->click();
    }
    double elapsed = 0;
    // The clock is moved by differences, so the order must be ascending or a step would be
    // negative. The presses fall at 1.6, 2.4, 4 and 8 seconds, each at 80 percent of its button's
    // interval, and none may run the handler again.
    for (const auto& [b, interval] : buttons) {  // shortest interval first
        advance_game_time(0.8 * interval - elapsed);
        elapsed = 0.8 * interval;
        b->click();
        EXPECT_EQ(runs[b->objectName().toStdString()], 1) << b->objectName().toStdString();
    }
    // Moves from 8 to 10.5 seconds, past the longest interval counted from the first press. The
    // ten-second buttons were last pressed at 8, so their second run also shows that an ignored
    // press does not restart the interval.
    advance_game_time(10.5 - elapsed);
    for (const auto& [b, interval] : buttons) {
        b->click();
        EXPECT_EQ(runs[b->objectName().toStdString()], 2) << b->objectName().toStdString();
    }
    tessaro::session().IS_LOGGED_IN = false;
}

// What lies over the top bar (seat 2's trick area reaches over it) lets a
// press through: the whole of every button takes it, at both sizes.
TEST(SinglePlayerScreen, EveryPointOfATopBarButtonIsThatButton) {
    staged();
    SinglePlayerScreen screen(staged_tables(), {}, {800, 600});
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        show_at(screen, size);
        for (QAbstractButton* b :
             {static_cast<QAbstractButton*>(screen.help_button), static_cast<QAbstractButton*>(screen.friend_button),
              static_cast<QAbstractButton*>(screen.new_button), static_cast<QAbstractButton*>(screen.load_button),
              static_cast<QAbstractButton*>(screen.save_button), static_cast<QAbstractButton*>(screen.settings_button),
              static_cast<QAbstractButton*>(screen.history_button),
              static_cast<QAbstractButton*>(screen.language_button), static_cast<QAbstractButton*>(screen.login_button),
              static_cast<QAbstractButton*>(screen.dashboard_button)}) {
            // Keeps the probes off the outermost pixels. For a button of 60 by 40 the points are
            // (4, 4), (27, 17) and (51, 31).
            const QRect body = b->rect().adjusted(4, 4, -8, -8);
            for (const QPoint at : {body.topLeft(), body.center(), body.bottomRight()}) {
                // childAt passes over hidden widgets and those transparent to the mouse, so it
                // finds the widget a real press would reach. That may be a child of the button,
                // which counts as a hit too.
                QWidget* hit = screen.childAt(b->mapTo(&screen, at));
                EXPECT_TRUE(hit == b || b->isAncestorOf(hit))
                    << b->objectName().toStdString() << " at " << size.width() << ": "
                    << (hit ? hit->objectName().toStdString() : "nothing");
            }
        }
    }
    delete_records(screen);
}

// A title level without a belt picture stops the construction.
TEST(SinglePlayerScreen, MissingAssetStopsTheConstruction) {
    staged();
    // The picture's number is the level plus one, so level 40 asks for title_belt_41.png.
    set_title_level(40);
    try {
        SinglePlayerScreen screen(staged_tables(), {}, {800, 600});
        ADD_FAILURE() << "built without title_belt_41.png";
    } catch (const std::exception& e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix of the message. The file name is looked for anywhere, as a path may stand before
        // it.
        EXPECT_EQ(std::string(e.what()).rfind("Asset not found: ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("title_belt_41.png"), std::string::npos) << e.what();
    }
    // Placed after the catch so that it runs whether or not the constructor threw; with level 40
    // left in the stored records, later screens could not be built.
    set_title_level(0);
}

}  // namespace
