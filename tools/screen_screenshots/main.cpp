// screen_screenshots [out_dir [ENG|CHN]]: the splash in both languages, and the
// single-player and the multiplayer table, each built at 800x600 with a dealt
// hand, a trick on the table and the seats named; each shot at that size and
// again after a resize to 1600x1200. Without a language, also a computer's
// call during the deal, the partner marks, the multiplayer table's first
// message and its refused Start, in both languages; and a language switch
// mid-burial on the multiplayer table, then a multiplayer table first built
// after that switch, into each language.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "tessaro/round/human_turn.h"
#include "tessaro/round/live_round.h"
#include "tessaro/progress/theme_language.h"
#include "asset_finder/asset_finder.h"
#include "shot_support/shot_support.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/round/trick_history_popup.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/screens/splash_screen.h"
#include "tessaro/session/deployment.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/round/live_table_round.h"
#include "widget_kit/kit_types.h"
#include "table_fixture.h"

namespace {

using table_test::cards;
using tessaro::GameScreen;

// Thirty passes, since events handled in one can post more for the next.
void pump(QApplication& app) {
    for (int i = 0; i < 30; ++i) app.processEvents();
}

// The table fields the shell's resize handling gives a window of this size.
void size_table(tessaro::TableContext& tables, QSize size) {
    // The scale is worked out against a fixed base of 800x600, so the smaller of the two picture
    // sizes is the base itself.
    const auto t = tessaro::scale_for_window(size.width(), size.height(), {800, 600}, tessaro::session().layout());
    // The fields are copied within one call on the store, so the metrics change together. Nothing
    // is redrawn here; callers follow with a resize and update_ui.
    tables.state().with([&](tessaro::TableMetrics& f) {
        f.scale_x = t.scale_x;
        f.scale_y = t.scale_y;
        f.card_width = t.card_width;
        f.card_height = t.card_height;
        f.overlap_step_width = t.overlap_step_width;
        f.overlap_step_height = t.overlap_step_height;
        f.font_size = t.font_size;
    });
}

// Dresses one table and shoots it at both sizes. It returns 0 on success and 1 on a failed write,
// so callers write if (shoot(...)) return 1. After a failure the screen stays shown, as the
// program then ends.
int shoot(QApplication& app, tessaro::RoundStore& live, tessaro::ShownTable& shown, tessaro::TableScreen& screen,
          bool multi, const QString& stem, const QString& out) {
    shown.set(screen.root);
    // The round holds this input too, so the cards given to it further down are the hand the table
    // draws.
    auto seat = std::make_shared<tessaro::HumanInput>(0);
    live.with([&](tessaro::LiveRound& f) {
        f.human_input = seat;
        f.trump_suit = rules_engine::Suit::Heart;
        f.host_player = 2;
    });
    screen.show();
    const char* names[] = {"Robin", "Kim", "Lee", "Sam"};
    for (std::size_t i = 0; i < 4; ++i) screen.root->player_name_label[i]->setText(names[i]);
    // The two longest titles in the side seats.
    const auto titles = tessaro::session().texts()->player_level_titles;
    // With an empty list of titles, size() - 1 wraps round to the largest value, and the bound
    // check in the loop then leaves the label alone.
    const std::size_t title_of[] = {0, titles.size() - 1, 1, 3};
    // Starts at 1, so seat 0 keeps the title its table gave it.
    for (std::size_t i = 1; i < 4; ++i)
        if (title_of[i] < titles.size())
            screen.root->player_title_label[i]->setText(QString::fromStdString(titles[title_of[i]]));
    screen.message_label->setText(QString::fromStdString(tessaro::session().texts()->play_message_0));
    // Twenty-five cards, with the seven of hearts twice, so that a pair is in the hand.
    seat->set_hand(cards("BJ 7H 7H 7S 7D AH KH 10H 5H AS QS JS 9S 5S KC QC 10C 8C 4C AD KD 10D 6D 3D 2D"));
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        // The metrics come before the resize, so that whatever the resize sets off already finds
        // the new card size. The hand and the trick are then drawn again for each size, after
        // update_ui.
        size_table(screen.root->context(), size);
        screen.resize(size);
        pump(app);
        screen.root->update_ui(multi);
        screen.root->update_hand_display();
        // The second size would otherwise start with the trick left from the first.
        screen.root->clear_trick_display();
        const rules_engine::Trick trick{{2, cards("AC")}, {3, cards("3C")}};
        for (int s = 2; s < 4; ++s) screen.root->update_trick_display(trick, s);
        // The drawing calls above can post layout and paint work, which has to be done before the
        // grab.
        pump(app);
        shot_support::settle();
        const QString file = out + QString("/%1_%2x%3.png").arg(stem).arg(size.width()).arg(size.height());
        if (!screen.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    // Leaves no table shown, so the next one can be registered without two being visible. The seat
    // stays in the round after this function returns, because the round shares it.
    screen.hide();
    shown.set(nullptr);
    return 0;
}

// The trick-history popup over the single-player table, with 25 finished tricks
// and the default limit of 20, in both languages.
int shoot_history_popup(QApplication& app, tessaro::RoundStore& live, tessaro::ShownTable& shown,
                        tessaro::SinglePlayerScreen& screen, const QString& out) {
    // Takes over the screen that shoot hid and left at 1600x1200, so the metrics and the size are
    // set back first.
    shown.set(screen.root);
    size_table(screen.root->context(), {800, 600});
    screen.resize(800, 600);
    screen.show();
    // The same limit is passed in the popup's environment below; the two have to agree.
    tessaro::session().write([](tessaro::SharedState& st) { st.tunables.NUM_TRICKS_TO_SHOW = 20; });
    // The leading seat moves on by one with each trick, for example k = 5 is led by seat 1 and
    // followed by 2, 3 and 0. With 25 tricks against a limit of 20, there are five more than the
    // popup may show.
    live.with([](tessaro::LiveRound& r) {
        r.trick_history.clear();
        for (int k = 0; k < 25; ++k) r.trick_history.push_back({{k % 4, cards("AC")}, {(k + 1) % 4, cards("3C")},
                                                                {(k + 2) % 4, cards("4C")}, {(k + 3) % 4, cards("5C")}});
    });
    // Outside the loop, since it holds the open popup between showing and dismissing; each pass
    // leaves it closed for the next.
    tessaro::TrickHistoryPopup history;
    for (const char* language : {"ENG", "CHN"}) {
        tessaro::session().write([language](tessaro::SharedState& st) { st.language = language; });
        tessaro::TrickHistoryPopupEnv env;
        env.num_tricks_to_show = 20;
        env.shown = &shown;
        // Returns a copy made inside with(), so the popup does not read the store's own list after
        // the call has ended.
        env.confirm.trick_history = [&live] {
            return live.with([](const tessaro::LiveRound& r) { return r.trick_history; });
        };
        tessaro::show_trick_history(history, env);
        pump(app);
        shot_support::settle();
        const QString file = out + QString("/trick_history_popup_%1_800x600.png").arg(language);
        // The top-level window is grabbed, to take in the popup laid over the table. The result is
        // kept until the popup is dismissed, so that happens after a failed write as well.
        const bool saved = screen.window()->grab().save(file);
        if (auto& p = history.popup) p->dismiss();
        pump(app);
        if (!saved) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    // Back to English, because the loop ends in Chinese and the tables that follow read the
    // language from the session.
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
    screen.hide();
    shown.set(nullptr);
    return 0;
}

// The splash over the window's background colour, as the shell shows it, with
// the offline status line (two lines) and its logo loaded.
int shoot_splash(QApplication& app, const QString& out) {
    // Needs the session but no table, so main can run it before the first table is built.
    tessaro::Session& s = tessaro::session();
    for (const bool chinese : {false, true}) {
        tessaro::SplashInputs inputs;
        inputs.chinese = chinese;
        inputs.site_base_url = std::string(tessaro::deployment::web_base);
        inputs.spacing_size = s.layout().SPACING_SIZE;
        inputs.font_size = s.layout().FONT_SIZE;
        // must_find turns the path from the session into the file the splash loads its logo from.
        inputs.logo_file = s.must_find((s.paths().img_path / "icon.zip").string());
        QWidget window;
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, widget_kit::to_qcolor(s.colours().background_color));
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding it to the layout makes it a child of the window, which deletes it at the end of
        // the pass.
        auto* splash = new tessaro::SplashScreen(inputs);
        layout->addWidget(splash);
        window.show();
        // Handles events while it waits, up to ten seconds. A logo that has not loaded is reported
        // but does not end the run: the pictures are taken without it.
        if (!QTest::qWaitFor([&] { return !splash->logo_splash->loading(); }, 10000))
            std::fprintf(stderr, "the splash logo did not load\n");
        for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
            window.resize(size);
            pump(app);
            shot_support::settle();
            const QString file = out + QString("/splash_%1_%2x%3.png")
                                           .arg(chinese ? "CHN" : "ENG")
                                           .arg(size.width())
                                           .arg(size.height());
            if (!window.grab().save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            std::printf("%s\n", qPrintable(file));
        }
    }
    return 0;
}

// One table state in both languages at both sizes: `state` sets it after
// the table was laid out for the size.
int shoot_state(QApplication& app, tessaro::ShownTable& shown, tessaro::TableScreen& screen, bool multi,
                const QString& stem, const QString& out, const std::function<void()>& state) {
    // The state callback runs once for each size, so it has to give the same picture when
    // repeated; the ones passed in clear the trick before they draw.
    shown.set(screen.root);
    screen.show();
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        size_table(screen.root->context(), size);
        screen.resize(size);
        pump(app);
        screen.root->update_ui(multi);
        // After update_ui, so that the state's labels and cards are laid on top of the refreshed
        // table and not replaced by it.
        state();
        pump(app);
        shot_support::settle();
        // The first arg call fills in the stem and the language together, the next two the width
        // and the height, as in single_player_computer_call_ENG_800x600.png. The language is read
        // at this point, so a switch made before the call shows in the name.
        const QString file = out + QString("/%1_%2_%3x%4.png")
                                       .arg(stem, QString::fromStdString(tessaro::session().language()))
                                       .arg(size.width())
                                       .arg(size.height());
        if (!screen.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    screen.hide();
    shown.set(nullptr);
    return 0;
}

// In both languages: a computer seat's call during the deal (the called box
// and the message), the partner marks after a language switch, and the
// multiplayer table refusing Start without a table socket.
int shoot_round_states(QApplication& app, tessaro::RoundStore& live, tessaro::TableContext& tables,
                       tessaro::ShownTable& shown, const QString& out) {
    tessaro::Session& s = tessaro::session();
    auto seat = std::make_shared<tessaro::HumanInput>(0);
    // Twenty-one cards, fewer than the 25 in shoot, since the deal is still going on. One seat
    // serves both languages; the local pointer keeps it alive when the round is reset.
    seat->set_hand(cards("BJ 7H 7S 7D AH KH 10H 5H AS QS JS 9S 5S KC QC 10C 8C 4C AD KD 10D"));
    for (const char* language : {"ENG", "CHN"}) {
        // Both settings are made before the table is built, because a table takes its captions at
        // that time.
        s.write([language](tessaro::SharedState& st) { st.language = language; });
        s.set_gui_language(language, true);
        const bool zh = s.is_chinese();
        const auto texts = s.texts();
        tessaro::SinglePlayerScreen single(tables, {}, QSize(800, 600));
        // reset() comes first, so that the partners of the previous language do not carry over
        // into the picture of the call.
        live.with([&](tessaro::LiveRound& r) {
            r.reset();
            r.human_input = seat;
            r.is_called = true;
            r.host_player = 1;
            r.called_suit = rules_engine::Suit::Heart;
            r.trump_suit = rules_engine::Suit::Heart;
        });
        const auto call_state = [&] {
            single.root->update_hand_display();
            single.root->clear_trick_display();
            // No trick exists yet: an empty one is passed, and the called card, the lead rank in
            // hearts, is given separately to be shown at seat 1.
            single.root->update_trick_display({}, 1, rules_engine::Card{rules_engine::LEAD_RANK, rules_engine::Suit::Heart}, 0);
            // The label, host_player and the message all name seat 1; they are set independently
            // and have to be changed together.
            single.root->player_host_label[1]->setText(QString::fromStdString(texts->player_host_text));
            single.root->update_trump_display(true, false);
            single.message_label->setText(QString::fromUtf8(zh ? "玩家 1 亮牌了，是本轮的庄家。"
                                                               : "Player 1 called the card and is the host of this round."));
        };
        if (shoot_state(app, shown, single, false, "single_player_computer_call", out, call_state)) return 1;

        // Added to the call above, which stays in the round. saved_partners is indexed by seat:
        // seat 1 has partner 3 and seat 3 has partner 1, while seats 0 and 2 have none.
        live.with([&](tessaro::LiveRound& r) {
            r.defense_team = {1, 3};
            r.attack_team = {0, 2};
            r.saved_partners = {std::vector<int>{}, std::vector<int>{3}, std::vector<int>{}, std::vector<int>{1}};
            r.is_partner_revealed = true;
        });
        const auto partner_state = [&] {
            single.root->update_hand_display();
            single.root->clear_trick_display();
            single.root->update_trump_display(true, true);
            single.root->player_host_label[1]->setText(QString::fromStdString(texts->player_host_text));
            single.root->player_host_label[3]->setText(QString::fromStdString(texts->player_partner_text_1));
            // Emptied, because the same screen still carries the message of the call.
            single.message_label->setText(QString());
        };
        if (shoot_state(app, shown, single, false, "single_player_partner_marks", out, partner_state)) return 1;

        // The first message is handed to the constructor, so the picture shows what a new table
        // displays before anything else has set its text.
        tessaro::MultiPlayerScreen multi(tables, {}, QSize(800, 600), QString::fromUtf8(zh ? "没法连接到服务器。" : "Cannot connect to server."));
        // Clears the host and the partners, so that the multiplayer pictures start from a round
        // without a call.
        live.with([](tessaro::LiveRound& r) { r.reset(); });
        // Nothing to set: the picture is the table as it was built.
        if (shoot_state(app, shown, multi, true, "multi_player_first_message", out, [] {})) return 1;
        // Uses the same table as the picture before, with only the message replaced. Start is not
        // pressed here; the refusal is shown by its text.
        const auto refused = [&] {
            multi.message_label->setText(QString::fromUtf8(zh ? "需要牌桌的服务器链接才能开始游戏。"
                                                              : "Need Table's server connection to start a new game."));
        };
        if (shoot_state(app, shown, multi, true, "multi_player_start_refused", out, refused)) return 1;
    }
    // Later steps expect English and an empty round. The round also lets go of the seat here.
    s.write([](tessaro::SharedState& st) { st.language = "ENG"; });
    s.set_gui_language("ENG", true);
    live.with([](tessaro::LiveRound& r) { r.reset(); });
    return 0;
}

// Seat names and titles, the titles of the language in force.
void name_seats(tessaro::GameScreen& root) {
    // Fills all four seats, seat 0 included. It has to run after a language change, since the
    // titles are taken from the texts of the moment.
    const char* names[] = {"Robin", "Kim", "Lee", "Sam"};
    const auto titles = tessaro::session().texts()->player_level_titles;
    // An empty list makes size() - 1 wrap to a huge index, which the check below turns away.
    const std::size_t title_of[] = {0, titles.size() - 1, 1, 3};
    for (std::size_t i = 0; i < 4; ++i) {
        root.player_name_label[i]->setText(names[i]);
        if (title_of[i] < titles.size()) root.player_title_label[i]->setText(QString::fromStdString(titles[title_of[i]]));
    }
}

// Into each language from the other: the multiplayer table mid-burial (three
// cards selected) through the switch, then a multiplayer table first built
// after it, with its seats named.
int shoot_language_switch(QApplication& app, tessaro::RoundStore& live, tessaro::TableContext& tables,
                          tessaro::ShownTable& shown, const QString& out) {
    tessaro::Session& s = tessaro::session();
    // The loop names the language to start from, not the one in the picture: starting in English
    // gives the files marked CHN.
    for (const char* start : {"ENG", "CHN"}) {
        s.write([start](tessaro::SharedState& st) { st.language = start; });
        s.set_gui_language(start, true);
        // The pictures of the previous pass left the metrics at 1600x1200, and the table below is
        // built for 800x600.
        size_table(tables, {800, 600});
        auto seat = std::make_shared<tessaro::HumanInput>(0);
        // Thirty-three cards: the 25 of a dealt hand and eight more for the host to put back.
        seat->set_hand(cards("BJ 7H 7S 7D AH KH 10H 5H AS QS JS 9S 5S KC QC 10C 8C 4C AD KD 10D 6D 3D 2D 9D 8D 5D 4D 3C 2C 9C 6C 5C"));
        live.with([&](tessaro::LiveRound& r) {
            r.reset();
            r.human_input = seat;
            r.trump_suit = rules_engine::Suit::Heart;
            r.host_player = 0;
        });
        tessaro::MultiPlayerScreen burying(tables, {}, QSize(800, 600));
        name_seats(*burying.root);
        // Selection goes by index into a given hand, so one snapshot serves all three calls and
        // the indices mean the same cards throughout.
        const auto hand = seat->hand_snapshot();
        for (std::size_t i : {0, 1, 2}) seat->toggle_selected(i, hand);
        seat->set_awaiting_bottom(true);
        // The count in the prompt has to match the three cards selected above.
        burying.message_label->setText(QString::fromStdString(tessaro::burial_prompt(s.is_chinese(), 3)));
        shown.set(burying.root);
        tessaro::SwitchTargets targets{.shown = &shown, .multi_player_root = burying.root, .live_round = &live};
        // The switch happens with the selection and the prompt in place, so the picture shows how
        // a burial under way comes through it.
        tessaro::change_gui_language(targets, nullptr);
        // Only the cards are drawn again. The message is left alone, so the picture shows the text
        // as the switch left it.
        const auto burial = [&] {
            burying.root->update_hand_display();
            burying.root->clear_trick_display();
        };
        if (shoot_state(app, shown, burying, true, "multi_player_burial_switched", out, burial)) return 1;
        burying.hide();
        // Ends the burial, so that the next table does not start in the middle of it.
        seat->set_awaiting_bottom(false);
        live.with([](tessaro::LiveRound& r) { r.reset(); });

        // shoot_state finished at 1600x1200, so the metrics go back before the next table is
        // built.
        size_table(tables, {800, 600});
        // Built with the new language already in force, to compare with the table above that lived
        // through the switch.
        tessaro::MultiPlayerScreen built(tables, {}, QSize(800, 600));
        name_seats(*built.root);
        if (shoot_state(app, shown, built, true, "multi_player_built_after_switch", out, [] {})) return 1;
    }
    s.write([](tessaro::SharedState& st) { st.language = "ENG"; });
    s.set_gui_language("ENG", true);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin from this variable. A value
    // set by the caller wins; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screen_screenshots");
    QDir().mkpath(out);
    // The session startup and the callback below refer to this finder, so it is kept for the whole
    // of main.
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    tessaro::SessionStartup startup;
    startup.assets = &finder;
    tessaro::init_session(startup);
    // The session has to exist before its language can be set, and the tables have to be built
    // after it.
    if (argc > 2) tessaro::session().set_gui_language(argv[2], true);
    tessaro::TableEnvironment env;
    env.must_find = [&finder](std::string_view rel) { return finder.must_find(rel); };
    env.card_back = tessaro::session().paths().CARD_BACK;
    env.empty_image = tessaro::session().paths().EMPTY_IMAGE;
    // Asked anew at each call, so the tables get the texts of the language in force and not those
    // from the start.
    env.texts = [] { return tessaro::session().texts(); };
    tessaro::RoundStore live;
    env.round = tessaro::live_table_round(live);
    tessaro::TableViewHooks table_hooks;
    tessaro::TableContext tables;
    tessaro::ShownTable shown{tables, table_hooks};
    tables.init(env);
    // The tables take their first measurements from the context, so it is filled before one is
    // built.
    size_table(tables, {800, 600});
    if (shoot_splash(app, out)) return 1;

    {
        // In a block of its own, so that this table is destroyed before the following steps build
        // theirs. The history popup uses the same screen and needs it alive.
        tessaro::SinglePlayerScreen screen(tables, {}, QSize(800, 600), QStringLiteral("Welcome to the table"));
        if (shoot(app, live, shown, screen, false, "single_player", out)) return 1;
        if (shoot_history_popup(app, live, shown, screen, out)) return 1;
    }
    // These steps run through both languages themselves, so they are left out when one language
    // was asked for. Unlike a missing picture in a list, a failure here ends the program at once
    // with status 1.
    if (argc <= 2 && shoot_round_states(app, live, tables, shown, out)) return 1;
    if (argc <= 2 && shoot_language_switch(app, live, tables, shown, out)) return 1;
    // The earlier steps end at 1600x1200, and this table is built for 800x600 again.
    size_table(tables, {800, 600});
    tessaro::MultiPlayerScreen screen(tables, {}, QSize(800, 600), QStringLiteral("Welcome to the table"));
    return shoot(app, live, shown, screen, true, "multi_player", out);
}
