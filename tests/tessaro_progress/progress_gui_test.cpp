// The records popup, the theme and the language switch on a real
// single-player table built on the staged assets.
#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "tessaro/round/live_round.h"
#include "asset_finder/asset_finder.h"
#include "game_clock/game_clock.h"
#include "tessaro/progress/records_popup.h"
#include "tessaro/progress/records_widgets.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro_storage/data_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

using namespace tessaro;
namespace wk = widget_kit;

namespace {

// Process-wide base of the tests: it starts the session and one table context on the packaged
// assets. The finder is declared first and so destroyed last among the members; the session holds
// a raw pointer to it and the environment's lambda reaches it through this, so the object must
// stay where it was built. SetUp keeps it in a function static for that.
struct StagedSession {
    StagedSession() {
        // The settings file goes to a home of the test's own.
        static test_support::TempDir home("tessaro-progress-home");
        // The 1 replaces a HOME that is already set. This stands before init_session, so nothing
        // the session looks up through HOME can land in the real home. The folder is a static
        // finished before its owner's constructor ends, so it is removed after the owner is
        // destroyed.
        setenv("HOME", home.path().c_str(), 1);
        finder = std::make_unique<asset_finder::Finder>(asset_finder::Platform::current(),
                                                        std::filesystem::path(TESSARO_PACKAGE_DIR));
        SessionStartup s;
        s.assets = finder.get();
        s.platform = "linux";
        // Answers "not set" for any name, so startup sees nothing of the machine's environment
        // through this hook and the tests do not depend on who runs them.
        s.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        init_session(s);
        TableEnvironment env;
        env.must_find = [this](std::string_view rel) { return finder->must_find(rel); };
        tables.init(env);
    }
    std::unique_ptr<asset_finder::Finder> finder;
    TableViewHooks hooks;
    TableContext tables;
    // Built from references to the two members above it, so it has to stay declared after them.
    ShownTable shown{tables, hooks};
};

// A window holding a stack of two screens (the table on display and a hidden
// one) and, after the stack, an overlay with a kit button.
class Table : public ::testing::Test {
protected:
    // Runs before each test on a session that outlives them, so it first puts back what an earlier
    // test may have changed: the language, the records and the colours. Only then is the window
    // built, since the screens are created from that shared state.
    void SetUp() override {
        // Built at the first test's SetUp and kept to the end of the process, so the session is
        // started once. What a test puts into it stays there until someone takes it out.
        static StagedSession staged_once;
        staged = &staged_once;
        session().write([](SharedState& st) {
            st.language = "ENG";
            st.player_records = player_records_default();
            st.colours = colours_of(theme_or_default("Afternoon"));
        });
        session().set_gui_language("ENG", true);
        // The environment is copied, given this test's round and installed again, which keeps the
        // asset lookup set at startup. The round belongs to the fixture, so TearDown has to take
        // it out again.
        TableEnvironment env = staged->tables.environment();
        env.round = live_table_round(live);
        staged->tables.init(env);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        // The stack and, through it, both screens become children of the window, as does the
        // overlay. The raw pointers of the fixture own nothing, and resetting the window deletes
        // the whole tree.
        stack = new QStackedWidget(window.get());
        stack->setGeometry(0, 0, 1000, 700);
        screen = new SinglePlayerScreen(staged->tables, {}, QSize(1000, 700));
        other = new SinglePlayerScreen(staged->tables, {}, QSize(1000, 700));
        stack->addWidget(screen);
        stack->addWidget(other);
        stack->setCurrentWidget(screen);
        // Made after the stack, so it comes later among the window's children. It lies outside the
        // table's own tree, which lets the theme test see that recolouring reaches past the table.
        overlay = new QWidget(window.get());
        overlay_button = new wk::RoundedButtonImg({.text = "Next"}, overlay);
        register_records_widgets(*screen);
        staged->shown.set(screen->root);
        staged->hooks.app_window = window.get();
        records.shown = &staged->shown;
        // The fields not named here keep their defaults: no multiplayer table and no language file
        // of its own. Tests that need either one set it on this object.
        targets = {.shown = &staged->shown, .window = window.get(), .live_round = &live};
        window->show();
    }
    // Undoes SetUp in an order that matters: first the popup gives back what it borrowed, then the
    // shared hooks let go of the window, then the window dies, and last the tables let go of the
    // round.
    void TearDown() override {
        // The dismissal must come before the delete, because the popup holds widgets of the table
        // as its children and would take them along. The copy is a guarded pointer: if dismissing
        // already destroyed the popup, it is null and the delete does nothing.
        if (auto p = records_popup()) {
            p->dismiss();
            delete p.data();
        }
        // These two live in the static session and would otherwise point at a destroyed table and
        // window when the next test starts.
        staged->shown.set(nullptr);
        staged->hooks.app_window = nullptr;
        window.reset();
        TableEnvironment env = staged->tables.environment();
        env.round = nullptr;
        staged->tables.init(env);
    }

    QPointer<wk::Popup>& records_popup() { return records.popup; }
    // Null when the slot is empty or holds some other kind of popup, which is why tests assert on
    // it before using it.
    RecordsPopup* current_popup() { return qobject_cast<RecordsPopup*>(records.popup.data()); }
    void open_records_popup(bool win, const std::string& language) {
        // The qualification is needed: inside the class the plain name finds this member, which
        // hides the free function and takes no slot.
        tessaro::open_records_popup(records, win, language);
    }
    void show_on_records_popup(wk::AsyncImage* img, bool shown) { tessaro::show_on_records_popup(records, img, shown); }

    RoundStore live;
    // Points at the static in SetUp and is not owned, so TearDown leaves it alone.
    StagedSession* staged = nullptr;
    RecordsPopupSlot records;
    std::unique_ptr<QWidget> window;
    QStackedWidget* stack = nullptr;
    SinglePlayerScreen* screen = nullptr;
    SinglePlayerScreen* other = nullptr;
    QWidget* overlay = nullptr;
    wk::RoundedButtonImg* overlay_button = nullptr;
    SwitchTargets targets;
};

// Reads the outcome line by the label's object name. A missing label gives an empty string, so the
// comparison in the test fails with a readable message instead of a crash.
QString result_text(RecordsPopup* current) {
    auto* l = current->findChild<QLabel*>("records_result_label");
    return l ? l->text() : QString();
}

TEST_F(Table, RecordsPopupTextsByOutcomeAndLanguage) {
    struct C {
        bool win;
        const char* language;
        const char* title;
        const char* line;
    };
    // The rows cover both outcomes in both languages, and a code that is neither: "XYZ" is
    // expected to read as English, so its lost round shows "Oh no!" rather than empty texts.
    for (const C c : {C{true, "ENG", "Congratulations!", "You won this round!"},
                      C{false, "CHN", "很遗憾!", "你输掉了本局。"}, C{true, "CHN", "恭喜!", "你赢得本局！"},
                      C{false, "XYZ", "Oh no!", "You lost this round."}}) {
        open_records_popup(c.win, c.language);
        ASSERT_TRUE(current_popup());
        EXPECT_EQ(current_popup()->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(result_text(current_popup()), QString::fromUtf8(c.line));
        current_popup()->dismiss();
    }
}

TEST_F(Table, TwoPopupsInARowBorrowAndGiveBackTheSameWidgets) {
    session().write([](SharedState& st) {
        st.player_records["current_level"] = 3;
        st.player_records["current_exp"] = 120;
        st.player_records["total_winning_rounds"] = 7;
    });
    // The label's place before any popup has touched it. It is compared after the first popup and
    // again after the third, so a borrower that hands the label back to another popup instead of
    // the table is caught.
    const QPointer<QWidget> before_parent = screen->level_value_label->parentWidget();
    open_records_popup(true, "ENG");
    RecordsPopup* first = current_popup();
    // The popup shows the table's own labels, not copies: while it is open they are its
    // descendants, and the new records are read from the same objects the table holds.
    EXPECT_TRUE(first->isAncestorOf(screen->level_value_label));
    EXPECT_TRUE(first->isAncestorOf(screen->worst_value_label));
    EXPECT_EQ(screen->level_value_label->full_text(), "3");
    EXPECT_EQ(screen->win_value_label->full_text(), "7");
    EXPECT_EQ(screen->exp_progress_bar->max().value, wk::Number(800LL).value);  // the curve at level 3
    // The close button dismisses; the widgets go back where they were.
    auto* close = first->findChild<wk::RoundedButtonImg*>("records_close_button");
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(first->is_open());
    EXPECT_EQ(screen->level_value_label->parentWidget(), before_parent.data());
    // A second popup adopts them again; the first is released.
    QPointer<RecordsPopup> weak_first(first);
    open_records_popup(false, "ENG");
    // The replaced popup is deleted through a posted event, and no event loop runs here to deliver
    // it. Sending the deferred deletions by hand makes it happen now, and the guarded pointer
    // turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(weak_first.isNull());
    EXPECT_TRUE(current_popup()->isAncestorOf(screen->title_value_label));
    // Opening a third while the second is open dismisses the second first.
    RecordsPopup* second = current_popup();
    open_records_popup(true, "ENG");
    // The second popup may be on its way out here, so its pointer is compared by address and not
    // followed.
    EXPECT_NE(current_popup(), second);
    EXPECT_TRUE(current_popup()->isAncestorOf(screen->level_star));
    current_popup()->dismiss();
    // Lets the closed popups really die before the widgets are looked at, so a widget left inside
    // one of them could not pass unnoticed as still at home.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : std::initializer_list<QWidget*>{screen->level_star, screen->title_belt, screen->exp_progress_bar,
                                                      screen->level_value_label, screen->title_value_label,
                                                      screen->win_value_label, screen->lose_value_label,
                                                      screen->best_value_label, screen->worst_value_label})
        ASSERT_TRUE(w != nullptr);
    EXPECT_EQ(screen->level_value_label->parentWidget(), before_parent.data());
}

TEST_F(Table, PopupClosesItselfAfterFiveSeconds) {
    game_clock::ScopedManual manual;
    // Handed to each advance of the manual clock, so that Qt events are served along with the
    // timers that fall due.
    const auto serve = [] { QApplication::processEvents(); };
    widget_kit::advance_clock(5.0, serve);  // the timers of earlier popups are over
    open_records_popup(true, "ENG");
    RecordsPopup* p = current_popup();
    // The two steps stand on either side of the limit: at 4.999 seconds the popup must still be
    // open, and the last 0.001 brings the clock to 5 and starts the close.
    widget_kit::advance_clock(4.999, serve);
    EXPECT_TRUE(p->is_open());
    widget_kit::advance_clock(0.001, serve);
    // The manual clock cannot drive an animation that runs in real time, so the wait is on a real
    // timer; the 3 seconds only bound it if the popup never closes.
    QElapsedTimer t;  // the close may animate in real time
    t.start();
    while (p->is_open() && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(p->is_open());
}

TEST_F(Table, UpdateRecordsPopupByFlags) {
    open_records_popup(true, "ENG");
    // Marker texts no update would write, so a label that still shows its marker was certainly
    // left alone.
    screen->level_value_label->set_text("old level");
    screen->title_value_label->set_text("old title");
    session().write([](SharedState& st) {
        st.player_records["current_level"] = 20;
        st.player_records["current_exp"] = 5;
        st.player_records["next_level_exp"] = 4200;
        st.player_records["current_title_level"] = 2;
        // 2 to the 40th, 1099511627776, does not fit in 32 bits, so a score narrowed on its way to
        // the label would show a different number.
        st.player_records["best_winning_score"] = std::int64_t{1} << 40;
    });
    // Emptied so that the belt found below must have been set by the update and is not left over
    // from opening the popup.
    screen->title_belt->set_source({});
    // With both flags off the level and title labels keep their markers, while the best score and
    // the belt are written all the same. Title level 2 gives title_belt_3.png, since the files
    // count from one.
    update_records_popup(records, false, false);
    EXPECT_EQ(screen->level_value_label->full_text(), "old level");
    EXPECT_EQ(screen->title_value_label->full_text(), "old title");
    EXPECT_EQ(screen->best_value_label->full_text(), "1099511627776");
    EXPECT_TRUE(screen->title_belt->source().endsWith("title_belt_3.png"));
    update_records_popup(records, true, true);
    EXPECT_EQ(screen->level_value_label->full_text(), "20");
    // The titles are indexed from zero by the title level, unlike the belt files: level 2 is the
    // entry at index 2 but belt number 3.
    const QString title = QString::fromStdString(session().texts()->player_level_titles.at(2));
    EXPECT_EQ(screen->title_value_label->full_text(), title);
    current_popup()->dismiss();
    EXPECT_EQ(screen->root->player_title_label[0]->text(), title);  // stays after the popup closed
    EXPECT_EQ(wk::hints_of(screen->level_up_img).pos_hint.center_x, 0.4);
    // The file number is the title level plus one, up to a ceiling: 12 gives 13, and 40 gives 13
    // as well, so a level past the last belt still names a file.
    EXPECT_EQ(title_belt_file(12), "title_belt_13.png");
    EXPECT_EQ(title_belt_file(40), "title_belt_13.png");
}

// Goes through the themes and checks both sides of the border: the displayed table, the overlay
// and the window take the new colours, while an open popup and the hidden screen keep theirs.
TEST_F(Table, ThemeRecoloursTheTableAndWhatFollowsItOnly) {
    tessaro_test::LogCapture log("root");
    auto* popup = new wk::Popup({.title = "open"});
    auto* popup_button = new wk::RoundedButtonImg({.text = "in popup"}, popup);
    popup->open(window.get());
    // Both baselines are taken before the first theme, so each pass is compared with the starting
    // colours and a slow drift over several themes would show.
    const wk::Rgba popup_bg = popup_button->bg_color_value();
    const wk::Rgba hidden_bg = other->new_button->bg_color_value();
    for (const Theme& theme : THEMES) {
        SCOPED_TRACE(std::string(theme.name));
        on_theme_selected(targets, nullptr, std::string(theme.name));
        EXPECT_EQ(session().read([](const SharedState& st) { return st.background_theme; }), theme.name);
        EXPECT_EQ(session().colours().button_color, theme.button_bg);
        int themed = 0;
        for (QWidget* w : theme_visit_order(screen->root))
            if (auto* b = qobject_cast<wk::RoundedButtonImg*>(w)) {
                EXPECT_EQ(b->bg_color_value(), theme.button_bg) << b->objectName().toStdString();
                EXPECT_EQ(b->text_color(), theme.bn_text_color) << b->objectName().toStdString();
                ++themed;
            }
        // Guards the loop above, which would pass without checking anything if the visit order
        // came back empty or short.
        EXPECT_GE(themed, 15);  // the table's buttons and the overlay's
        EXPECT_EQ(overlay_button->bg_color_value(), theme.button_bg);
        EXPECT_EQ(screen->new_button->bg_color_value(), theme.button_bg);
        EXPECT_EQ(screen->called_label->bg_color_value(), theme.button_bg);
        for (int seat = 0; seat < 4; ++seat)
            EXPECT_EQ(screen->root->player_name_label[seat]->palette().color(QPalette::WindowText),
                      wk::to_qcolor(theme.window_text_color));
        EXPECT_EQ(screen->root->message_label->palette().color(QPalette::WindowText),
                  wk::to_qcolor(theme.window_text_color));
        EXPECT_EQ(window->palette().color(QPalette::Window), wk::to_qcolor(theme.window_bg));
        EXPECT_EQ(popup_button->bg_color_value(), popup_bg);
        EXPECT_EQ(other->new_button->bg_color_value(), hidden_bg);
    }
    // The themes were chosen in list order, so the last line belongs to the last one, Night. The
    // text is compared in full, including how whole numbers are written: 1 and not 1.0.
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "INFO | root | Theme selected: Night, theme={'window_bg': [0.4, 0.4, 0.4, 1], 'window_text_color': "
              "[0.9, 0.9, 0.9, 1], 'button_bg': [0.4, 0.4, 0.3, 1], 'bn_text_color': [1, 1, 1, 1]}");
    // An unknown name is logged and changes nothing.
    on_theme_selected(targets, nullptr, "Dusk");
    // The choice is logged before it is known to be usable, with None in place of the colours, and
    // the session stays on Night from the loop's last pass.
    EXPECT_EQ(log.lines().back(), "INFO | root | Theme selected: Dusk, theme=None");
    EXPECT_EQ(session().read([](const SharedState& st) { return st.background_theme; }), "Night");
    popup->dismiss();
    delete popup;
}

// Takes the texts in the order the screen lists its widgets, so two lists taken at different
// moments can be compared entry by entry.
QStringList translatable_texts(const SinglePlayerScreen& s) {
    QStringList out;
    for (const auto& w : s.translatable_widgets()) out << widget_text(w);
    return out;
}

TEST_F(Table, LanguageSwitchTranslatesEveryWidgetAndTwoSwitchesGiveTheFirstTextsBack) {
    tessaro_test::LogCapture log("root");
    const QStringList first = translatable_texts(*screen);
    // Fixes the size of the list, so that a widget dropped from it is noticed; the comparisons
    // below would simply skip it.
    ASSERT_EQ(first.size(), 17);
    // Every text the widgets show has a counterpart that maps back.
    const auto map = nlohmann::json::parse(std::ifstream(session().paths().language_file));
    for (const auto& w : screen->translatable_widgets()) {
        const std::string t = widget_text(w).toStdString();
        ASSERT_TRUE(map.contains(t)) << "no translation for " << w->objectName().toStdString() << ": " << t;
        ASSERT_TRUE(map.contains(map[t].get<std::string>())) << "no way back for " << t;
        EXPECT_EQ(map[map[t].get<std::string>()], t);
    }
    // Sets up marks for the switch to rewrite: seat 2 is the host and seat 1 the revealed partner,
    // both on the defending side. The two seats differ so that swapped marks would be seen.
    live.with([](LiveRound& f) { f.host_player = 2; f.host_partner = 1; });
    live.with([](LiveRound& r) {
        r.is_partner_revealed = true;
        r.defense_team = {2, 1};
    });
    // Some text must be there first, or the check that the switch empties the line would prove
    // nothing.
    screen->root->message_label->setText("something");

    change_gui_language(targets, nullptr);
    EXPECT_EQ(session().language(), "CHN");
    EXPECT_EQ(session().preferred_language(), "zh-hans");
    EXPECT_EQ(session().params().language(), "CHN");
    const QStringList second = translatable_texts(*screen);
    for (int i = 0; i < first.size(); ++i)
        EXPECT_NE(second[i], first[i]) << screen->translatable_widgets()[i]->objectName().toStdString();
    const auto texts = session().texts();
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(texts->window_title));
    EXPECT_EQ(screen->root->message_label->text(), "");
    EXPECT_EQ(screen->root->player_name_label[3]->text(), QString::fromStdString(texts->player_name_text) + "3");
    EXPECT_EQ(screen->root->player_host_label[2]->text(), QString::fromStdString(texts->player_host_text));
    EXPECT_EQ(screen->root->player_host_label[1]->text(), QString::fromStdString(texts->player_partner_text_1));
    EXPECT_EQ(screen->root->player_title_label[0]->text(), QString::fromStdString(texts->player_level_titles.at(0)));
    EXPECT_EQ(screen->title_value_label->full_text(), QString::fromStdString(texts->player_level_titles.at(0)));

    change_gui_language(targets, nullptr);
    EXPECT_EQ(session().language(), "ENG");
    EXPECT_EQ(translatable_texts(*screen), first);
    // No multiplayer table is set in the targets, and the switch is expected to say so in the log
    // and carry on with the single-player one.
    bool no_multi = false;
    for (const auto& l : log.lines()) no_multi |= l == "INFO | root | No multiplayre screen found";
    EXPECT_TRUE(no_multi);

    // A host defending alone gets the second partner mark.
    live.with([](LiveRound& r) { r.defense_team = {2}; });
    // The defending side is now the host's seat alone, so seat 2 carries the second partner text
    // where the earlier switch wrote the host text.
    change_gui_language(targets, nullptr);
    EXPECT_EQ(screen->root->player_host_label[2]->text(),
              QString::fromStdString(session().texts()->player_partner_text_2));
    change_gui_language(targets, nullptr);
    live.with([](LiveRound& f) { f.host_player.reset(); f.host_partner.reset(); });
    live.with([](LiveRound& r) { r.is_partner_revealed = false; r.defense_team.clear(); });
}

// The single-player round keeps the partner only in each seat's partner
// list (the online table names it in host_partner): the switch marks it from there.
TEST_F(Table, LanguageSwitchMarksTheSinglePlayerPartnerFromTheSavedPartners) {
    // The partner lists are indexed by seat: the list at 2 holds 3 and the list at 3 holds 2. With
    // seat 2 as host and host_partner empty, the partner can be found only by reading the host's
    // list, which gives seat 3.
    live.with([](LiveRound& r) {
        r.host_player = 2;
        r.host_partner.reset();
        r.saved_partners = {std::vector<int>{}, std::vector<int>{}, std::vector<int>{3}, std::vector<int>{2}};
        r.defense_team = {2, 3};
        r.is_partner_revealed = true;
    });
    // Blank labels to start with, so a mark found afterwards was written by the switch, and seats
    // 0 and 1, whose lists are empty, can be seen to stay unmarked.
    for (auto& label : screen->root->player_host_label) label->setText("");
    change_gui_language(targets, nullptr);
    const auto texts = session().texts();
    EXPECT_EQ(screen->root->player_host_label[2]->text(), QString::fromStdString(texts->player_host_text));
    EXPECT_EQ(screen->root->player_host_label[3]->text(), QString::fromStdString(texts->player_partner_text_1));
    EXPECT_EQ(screen->root->player_host_label[1]->text(), "");
    EXPECT_EQ(screen->root->player_host_label[0]->text(), "");
    change_gui_language(targets, nullptr);
    EXPECT_EQ(screen->root->player_host_label[3]->text(),
              QString::fromStdString(session().texts()->player_partner_text_1));
    live.with([](LiveRound& r) {
        r.host_player.reset();
        r.saved_partners = {};
        r.is_partner_revealed = false;
        r.defense_team.clear();
    });
}

// The switch empties the line; a turn that waits for the human's play writes
// its prompt again in the new language (none while auto-play plays).
TEST_F(Table, ALanguageSwitchMidTurnWritesTheTurnPromptAgain) {
    // Input for seat 0, held by the test as well as by the round, so each case can set whether a
    // play is awaited without going through the round.
    auto seat = std::make_shared<tessaro::HumanInput>(0);
    live.with([&](LiveRound& r) { r.human_input = seat; r.is_auto_play = false; });
    struct Case {
        const char* name;
        bool awaiting_play;
        bool auto_play;
        bool online;
        // A function rather than a string, because the table of cases is built while the session
        // is still in English; calling it after the switch reads the Chinese text.
        std::function<QString()> expected;  // after the switch to Chinese
    };
    const Case cases[] = {
        {"the player's turn", true, false, false,
         [] { return QString::fromStdString(session().texts()->play_message_0); }},
        {"auto-play on", true, true, false, [] { return QString(); }},
        {"no turn", false, false, false, [] { return QString(); }},
        {"the online table's turn", true, false, true,
         [] { return QStringLiteral("如果用时超过一分钟，系统将自动为你出牌。"); }},
    };
    for (const Case& c : cases) {
        seat->set_awaiting_play(c.awaiting_play);
        live.with([&](LiveRound& r) { r.is_auto_play = c.auto_play; });
        // The online case uses the same table as the multiplayer root, so one label serves all
        // rows. Its flags equal those of the first row, and just this pointer changes the expected
        // prompt.
        targets.multi_player_root = c.online ? screen->root : nullptr;
        screen->root->message_label->setText("Your turn");
        change_gui_language(targets, nullptr);
        ASSERT_EQ(session().language(), "CHN");
        EXPECT_EQ(screen->root->message_label->text(), c.expected()) << c.name;
        // Back to English before the next row, which counts on its first switch going to Chinese.
        change_gui_language(targets, nullptr);
    }
    targets.multi_player_root = nullptr;
    seat->set_awaiting_play(false);
    live.with([](LiveRound& r) { r.human_input.reset(); r.is_auto_play = false; });
}

// The profile's language, from a worker as the session restore brings it:
// the session changes at once, every text together, and the table follows on
// the GUI thread as after the language button, the service not told; the
// language in force does nothing, and an unreadable map keeps it.
TEST_F(Table, TheProfilesLanguageSwitchesTheWholeTableFromAWorker) {
    const QStringList first = translatable_texts(*screen);
    int told = 0;
    // Counts how often the service would be told. The login flag below has to be set for this to
    // mean something: a zero while logged out could simply come from there being no one to tell.
    session().set_profile_language_hook([&told](const std::string&) { ++told; });
    session().IS_LOGGED_IN = true;
    session().set_language_switch_hook(language_switch_hook(targets));
    // Joined at once, so the worker's part is complete when the checks run. The session must
    // already be in Chinese, while the widgets still show English because the GUI thread has not
    // run its queued work.
    std::thread([] { session().switch_language("CHN"); }).join();
    EXPECT_EQ(session().language(), "CHN");
    EXPECT_EQ(session().preferred_language(), "zh-hans");
    EXPECT_EQ(session().params().language(), "CHN");
    EXPECT_EQ(translatable_texts(*screen), first) << "the widgets follow on the GUI thread";
    // Runs the work the switch queued for this thread; only after it do the widgets and the window
    // title follow.
    widget_kit::run_due_callbacks();
    const QStringList second = translatable_texts(*screen);
    for (int i = 0; i < first.size(); ++i) EXPECT_NE(second[i], first[i]);
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(session().texts()->window_title));
    std::thread([] { session().switch_language("CHN"); }).join();
    widget_kit::run_due_callbacks();
    EXPECT_EQ(translatable_texts(*screen), second) << "the language in force";
    EXPECT_EQ(told, 0) << "the profile holds it already";

    test_support::TempDir dir;
    // A copy with an unreadable map, leaving the fixture's targets intact for the switch back to
    // English at the end.
    SwitchTargets broken = targets;
    broken.language_file = dir.file("language.json", "{not json").string();
    session().set_language_switch_hook(language_switch_hook(broken));
    // The target is the other language, so the switch is not skipped as already in force; it has
    // to fail on the map and leave both the session and the widgets in Chinese.
    std::thread([] { session().switch_language("ENG"); }).join();
    widget_kit::run_due_callbacks();
    EXPECT_EQ(session().language(), "CHN") << "kept whole";
    EXPECT_EQ(translatable_texts(*screen), second);

    // The hooks come out before the test ends: one refers to the local counter, and the session
    // lives on after this function returns.
    session().set_language_switch_hook({});
    session().set_profile_language_hook({});
    session().IS_LOGGED_IN = false;
    change_gui_language(targets, nullptr);
    ASSERT_EQ(session().language(), "ENG");
    EXPECT_EQ(translatable_texts(*screen), first);
}

TEST_F(Table, LanguageSwitchWithoutAMapChangesNothing) {
    test_support::TempDir dir;
    const QStringList first = translatable_texts(*screen);
    // Three ways a map can be useless: an empty file, text that does not parse, and valid JSON
    // that is a list instead of an object. Each must throw before anything is changed, so session,
    // settings and widgets are all looked at.
    for (const char* bytes : {"", "{not json", "[1, 2]"}) {
        SCOPED_TRACE(bytes);
        targets.language_file = dir.file("language.json", bytes).string();
        EXPECT_ANY_THROW(change_gui_language(targets, nullptr));
        EXPECT_EQ(session().language(), "ENG");
        EXPECT_EQ(session().preferred_language(), "en");
        EXPECT_EQ(session().params().language(), "ENG");
        EXPECT_EQ(translatable_texts(*screen), first);
    }
    targets.language_file = (dir.path() / "missing.json").string();
    EXPECT_ANY_THROW(change_gui_language(targets, nullptr));
    EXPECT_EQ(session().language(), "ENG");
    // A language other than the two goes to English.
    targets.language_file.clear();
    // The targets name no file of their own again, so the session's map is used as in the other
    // tests. From "FRA" the switch goes to English rather than to Chinese.
    session().write([](SharedState& st) { st.language = "FRA"; });
    change_gui_language(targets, nullptr);
    EXPECT_EQ(session().language(), "ENG");
}

// A folder where the settings file goes: every save fails, as on a full
// disk. The file comes back when this goes.
struct LanguageSaveBlocked {
    // Moves a real settings file aside, if there is one, and puts a folder under its name. The
    // folder gets an entry of its own so that it is not empty, and a plain remove cannot clear the
    // way for a save.
    LanguageSaveBlocked() : path(tessaro_storage::params_path()) {
        if (std::filesystem::exists(path)) std::filesystem::rename(path, kept());
        std::filesystem::create_directories(path / "in the way");
    }
    // Removes the folder before moving the file back, since the file cannot be renamed onto it.
    // The removal and the rename report into an error code instead of throwing, because this is a
    // destructor.
    ~LanguageSaveBlocked() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (std::filesystem::exists(kept())) std::filesystem::rename(kept(), path, ec);
    }
    // Appends to a copy of the path without a separator, so params.dat becomes params.dat.kept in
    // the same folder and the move is a plain rename.
    std::filesystem::path kept() const { return std::filesystem::path(path) += ".kept"; }
    const std::filesystem::path path;
};

// A switch whose settings cannot be saved leaves the language in force
// whole, from either language: the texts, the settings, the table and the
// window; the popup says so in that language in one sentence, the path and
// the error only in the log.
TEST_F(Table, ALanguageSwitchThatCannotBeSavedKeepsTheLanguageInForce) {
    tessaro_test::LogCapture log("root");
    WarningPopup warnings{staged->tables.state(), &staged->hooks};
    struct Case {
        const char* language;
        const char* preferred;
        const char* title;
        const char* message;
    };
    for (const Case& c : {Case{"ENG", "en", "Language switch failed", "The language setting could not be saved."},
                          Case{"CHN", "zh-hans", "语言切换失败", "语言设置无法保存。"}}) {
        SCOPED_TRACE(c.language);
        // Each row starts from its own language: the first is in force already, the second needs
        // one working switch before saving is blocked.
        if (session().language() != c.language) change_gui_language(targets, nullptr);
        ASSERT_EQ(session().language(), c.language);
        const QStringList shown = translatable_texts(*screen);
        const auto texts = session().texts();
        const auto screen_texts = session().screen_texts();
        const QString window_title = window->windowTitle();
        // Drops what the preparing switch wrote, so that the lines searched below come from the
        // failing one.
        log.clear();
        {
            // The inner block limits how long saving is blocked: at its end the settings file is
            // back in place, and the file checks further down rely on that.
            LanguageSaveBlocked blocked;
            // The button's handler is called here instead of the switch itself: a failure must not
            // come out of it as an exception but end in the popup and the log.
            on_language_button(targets, warnings, nullptr);
        }
        EXPECT_EQ(session().language(), c.language);
        EXPECT_EQ(session().preferred_language(), c.preferred);
        EXPECT_EQ(session().params().language(), c.language);
        EXPECT_EQ(session().texts(), texts);
        EXPECT_EQ(session().screen_texts(), screen_texts);
        EXPECT_TRUE(translatable_texts(*screen) == shown);
        EXPECT_EQ(window->windowTitle().toStdString(), window_title.toStdString());

        wk::Popup* popup = nullptr;
        // The warning object gives access to its button but not to the popup, so the search climbs
        // the button's parents until it meets one.
        for (QObject* o = warnings.ok_button(); o && !popup; o = o->parent()) popup = qobject_cast<wk::Popup*>(o);
        ASSERT_TRUE(popup);
        EXPECT_TRUE(popup->is_open());
        EXPECT_EQ(popup->title().toStdString(), c.title);
        std::vector<std::string> lines;
        for (const auto* label : popup->findChildren<wk::RoundedLabel*>()) lines.push_back(label->full_text().toStdString());
        // Comparing the whole list also proves that nothing else is shown: a second label with the
        // path or the system's error would make it longer.
        EXPECT_EQ(lines, std::vector<std::string>{c.message});
        popup->dismiss();

        bool logged = false;
        for (const auto& line : log.lines())
            logged |= line.starts_with("ERROR | root | Language switch failed: ") && line.find("params.dat") != std::string::npos;
        EXPECT_TRUE(logged);
        // The file holds the language in force.
        ASSERT_TRUE(std::filesystem::is_regular_file(tessaro_storage::params_path()));
        // A file without a language entry counts as English, so the English row accepts either
        // form while the Chinese row needs the entry to be there.
        const auto saved = nlohmann::json::parse(std::ifstream(tessaro_storage::params_path()));
        EXPECT_EQ(saved.value("language", "ENG"), c.language);
    }
    if (session().language() != "ENG") change_gui_language(targets, nullptr);
    ASSERT_EQ(session().language(), "ENG");
}

TEST_F(Table, MultiplayerTableIsTranslatedWhenItExists) {
    tessaro_test::LogCapture log("root");
    // The second screen stands in as the multiplayer table. It stays hidden in the stack, so it is
    // translated because the targets name it and not because it is on display.
    targets.multi_player_root = other->root;
    const QStringList first = translatable_texts(*other);
    change_gui_language(targets, nullptr);
    EXPECT_NE(translatable_texts(*other), first);
    change_gui_language(targets, nullptr);
    EXPECT_EQ(translatable_texts(*other), first);
    bool logged = false;
    for (const auto& l : log.lines()) logged |= l == "INFO | root | Translate Multiplayer screen UI";
    EXPECT_TRUE(logged);
}

// The settings' default nickname names the player's seat in the table's
// language, on a table built in either language and after every switch, on
// both tables; a chosen nickname reads as chosen, and the stored one stays.
TEST_F(Table, TheDefaultNicknameReadsInTheTablesLanguage) {
    // Both callbacks ask the session at the moment they are called, so a name drawn after a switch
    // uses the new texts. The empty string covers settings that hold no nickname.
    TableEnvironment env = staged->tables.environment();
    env.texts = [] { return session().texts(); };
    env.nickname = [] { return session().params().nickname().value_or(""); };
    staged->tables.init(env);
    targets.multi_player_root = other->root;
    ASSERT_EQ(session().params().nickname(), "Player");
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Player");
    change_gui_language(targets, nullptr);
    ASSERT_EQ(session().language(), "CHN");
    EXPECT_EQ(screen->root->player_name_label[0]->text(), QStringLiteral("玩家"));
    EXPECT_EQ(other->root->player_name_label[0]->text(), QStringLiteral("玩家"));
    EXPECT_EQ(session().params().nickname(), "Player");
    {
        // A table made while Chinese is in force must show the translated name from the start,
        // with no switch to correct it. It belongs to this block and is gone before the next step.
        SinglePlayerScreen built(staged->tables, {}, QSize(1000, 700));
        EXPECT_EQ(built.root->player_name_label[0]->text(), QStringLiteral("玩家")) << "built in Chinese";
    }
    // A seat the online table names, the player's own or another's.
    other->root->update_player_local_display(0, "Player");
    other->root->update_player_local_display(1, "Lin");
    other->root->update_player_local_display(2, "Player");
    EXPECT_EQ(other->root->player_name_label[0]->text(), QStringLiteral("玩家"));
    EXPECT_EQ(other->root->player_name_label[1]->text(), "Lin");
    EXPECT_EQ(other->root->player_name_label[2]->text(), QStringLiteral("玩家"));
    change_gui_language(targets, nullptr);
    ASSERT_EQ(session().language(), "ENG");
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Player");
    EXPECT_EQ(other->root->player_name_label[0]->text(), "Player");
    EXPECT_EQ(other->root->player_name_label[1]->text(), "Lin");
    EXPECT_EQ(other->root->player_name_label[2]->text(), "Player");
    EXPECT_EQ(screen->root->player_name_label[1]->text(), "Player 1") << "the placeholder seats as before";

    // A chosen nickname is no placeholder: it reads as chosen in both languages.
    session().write([](SharedState& st) { st.params.set_nickname("Lin"); });
    screen->root->update_player_local_display(0);
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Lin");
    change_gui_language(targets, nullptr);
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Lin");
    change_gui_language(targets, nullptr);
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Lin");
    // Puts the default back, as the settings belong to the session and the next test would
    // otherwise start with the chosen name.
    session().write([](SharedState& st) { st.params.set_nickname("Player"); });
    screen->root->update_player_local_display(0);
    EXPECT_EQ(screen->root->player_name_label[0]->text(), "Player");
    targets.multi_player_root = nullptr;
}

}  // namespace

// The level-up and title-up pictures hold no frames until a level-up shows
// them, and let them go when the records popup closes.
TEST_F(Table, LevelUpPicturesAreLoadedOnlyForALevelUp) {
    const std::pair<wk::AsyncImage*, const char*> pictures[] = {{screen->level_up_img, "level_up.zip"},
                                                                {screen->title_up_img, "title_up.zip"}};
    for (const auto& [img, file] : pictures) {
        ASSERT_TRUE(img) << file;
        EXPECT_TRUE(img->source().isEmpty()) << file;
        EXPECT_TRUE(img->picture().is_null()) << file;
    }
    // Until the picture's load has come back (the bound only against a hang).
    const auto loaded = [](wk::AsyncImage* img) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (img->loading() && std::chrono::steady_clock::now() < until) {
            QApplication::processEvents();
            wk::run_due_callbacks();
            QThread::msleep(10);
        }
        return !img->loading();
    };
    open_records_popup(true, "ENG");
    // An ordinary update, with both flags off, must leave the pictures without a source; the next
    // call turns the flags on and names the two files.
    update_records_popup(records, false, false);
    for (const auto& [img, file] : pictures) EXPECT_TRUE(img->source().isEmpty()) << file;
    update_records_popup(records, true, true);
    for (const auto& [img, file] : pictures) {
        EXPECT_TRUE(img->source().endsWith(file)) << img->source().toStdString();
        ASSERT_TRUE(loaded(img)) << file;
        // More than one frame means the archive was read as an animation and not just as a single
        // still picture.
        EXPECT_GT(img->picture().frame_count(), 1) << file;
    }
    // Closing the popup is enough to release the frames: no update or separate call stands between
    // this and the checks that both source and picture are empty.
    current_popup()->dismiss();
    for (const auto& [img, file] : pictures) {
        EXPECT_TRUE(img->source().isEmpty()) << file;
        EXPECT_TRUE(img->picture().is_null()) << file;
    }
}

// The promotion pictures go onto the records popup's content borrowed: the
// popup's close (early, or a popup replaced by the next one) gives them back
// to the table, and taking off a picture that is not there does nothing.
TEST_F(Table, PromotionPicturesNeverGoWithTheRecordsPopup) {
    // Guarded pointers, so that a picture deleted along with a popup shows up as null in the later
    // assertion instead of leaving a dangling address.
    const QPointer<wk::AsyncImage> level(screen->level_up_img);
    const QPointer<wk::AsyncImage> title(screen->title_up_img);
    ASSERT_TRUE(level && title);
    // Where they are kept while not shown (no parent: the screen owns them).
    QWidget* const home = level->parentWidget();
    ASSERT_EQ(title->parentWidget(), home);

    // Closed before the pictures come: adding and removing do nothing.
    open_records_popup(true, "ENG");
    // The closed popup is still in the slot, so the helper has to look at whether it is open and
    // not just whether one exists.
    current_popup()->dismiss();
    show_on_records_popup(level, true);
    show_on_records_popup(level, false);
    EXPECT_EQ(level->parentWidget(), home);

    // Added, then the popup closes at once and the next one replaces it.
    open_records_popup(true, "ENG");
    QWidget* content = current_popup()->content();
    show_on_records_popup(level, true);
    show_on_records_popup(title, true);
    show_on_records_popup(level, true);  // twice: borrowed once
    EXPECT_EQ(level->parentWidget(), content);
    EXPECT_TRUE(level->isVisibleTo(window.get()));
    // The close comes while both pictures are on the popup, the level-up one added twice. Each
    // must be home and hidden right away, before the popup object itself is deleted.
    current_popup()->dismiss();
    EXPECT_EQ(level->parentWidget(), home);
    EXPECT_EQ(title->parentWidget(), home);
    EXPECT_TRUE(level->isHidden());
    open_records_popup(false, "ENG");  // the old popup is deleted now
    // Carries out the old popup's deletion now. Had a picture still been its child, it would have
    // died here, and the assertion below would see the null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(level && title);

    // Removed on time: back home, and a late second removal does nothing.
    show_on_records_popup(level, true);
    show_on_records_popup(level, false);
    EXPECT_EQ(level->parentWidget(), home);
    EXPECT_TRUE(level->isHidden());
    // This picture was not put on the new popup, so taking it off must leave it at home.
    show_on_records_popup(title, false);
    EXPECT_EQ(title->parentWidget(), home);
    current_popup()->dismiss();
    // The slot still reaches the closed popup, as its deletion has not been delivered yet. Its
    // empty list shows that nothing is left for the popup to give back later.
    EXPECT_TRUE(current_popup()->borrowed.empty());
}

// At either window size the level-up and title-up pictures, shown on the
// records popup, lie inside its panel, centred where the round's update put
// them; the larger window shows them larger.
TEST_F(Table, PromotionPicturesLieInsideTheRecordsPopupAtBothSizes) {
    // The scale sits in the table state shared by the whole run, so it is saved here and written
    // back at the end for the tests that follow.
    const TableMetrics saved = staged->tables.state().snapshot();
    double last_width = 0;
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        SCOPED_TRACE(size.width());
        // The new scale is published before the table is built, so that the table is laid out with
        // the measures for this window size.
        publish_table_scale(staged->tables.state(),
                            scale_for_window(size.width(), size.height(), {800, 600}, session().layout()));
        window->resize(size);
        stack->setGeometry(0, 0, size.width(), size.height());
        auto* table = new SinglePlayerScreen(staged->tables, {}, size);
        stack->addWidget(table);
        stack->setCurrentWidget(table);
        // Registration and the displayed root both move to the new table; otherwise the popup
        // would go on working with the widgets of the one from SetUp.
        register_records_widgets(*table);
        staged->shown.set(table->root);
        // Lets the resized window and the new table settle, since the positions measured below
        // depend on their final sizes.
        QApplication::processEvents();
        open_records_popup(true, "ENG");
        update_records_popup(records, true, true);
        RecordsPopup* popup = current_popup();
        ASSERT_TRUE(popup);
        const QRect panel = popup->panel_rect();
        // The content's rectangle is moved into the popup's coordinates, the same system the
        // pictures are mapped to, so that the rectangles can be compared directly.
        const QRect content(popup->content()->mapTo(popup, QPoint(0, 0)), popup->content()->size());
        const std::pair<wk::AsyncImage*, QPointF> pictures[] = {{table->level_up_img, {0.4, 0.8}},
                                                                 {table->title_up_img, {0.5, 0.6}}};
        for (const auto& [img, centre] : pictures) {
            show_on_records_popup(img, true);
            const QRect pic(img->mapTo(popup, QPoint(0, 0)), img->size());
            EXPECT_TRUE(panel.contains(pic)) << pic.x() << "," << pic.y() << " " << pic.width() << "x" << pic.height()
                                             << " in " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                                             << panel.height();
            EXPECT_TRUE(content.contains(pic));
            // A picture that collapsed to almost nothing would lie inside the panel and be centred
            // too, so a least width is asked for as well.
            EXPECT_GT(pic.width(), content.width() / 4);
            EXPECT_NEAR(pic.center().x(), content.x() + centre.x() * content.width(), 2);
            // The vertical hint counts from the bottom while Qt counts from the top, hence the 1
            // minus. For the level-up picture 0.8 becomes 0.2, so in a content 500 high its centre
            // is 100 below the top edge. The 2 pixels allow for rounding.
            EXPECT_NEAR(pic.center().y(), content.y() + (1 - centre.y()) * content.height(), 2);
            // The growth is followed for the level-up picture alone. The first size is compared
            // with 0, and the second must then give a wider picture than the first.
            if (img == table->level_up_img.data()) {
                EXPECT_GT(pic.width(), last_width);
                last_width = pic.width();
            }
            show_on_records_popup(img, false);
        }
        popup->dismiss();
    }
    staged->tables.state().with([&](TableMetrics& f) { f = saved; });
}
