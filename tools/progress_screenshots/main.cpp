// progress_screenshots [out_dir]: the records popup and the settings popup in
// both languages, and the single-player table in each theme and language; the
// table and the settings popup also at 800x600, with a burial and a trick
// under way, the trick also after a resize to 1600x1200; the popups of online
// play and the records popup with its level-up picture over the multiplayer
// table, at 800x600 and 1600x1200.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QThread>

#include <cstdio>
#include <filesystem>

#include "asset_finder/asset_finder.h"
#include "game_clock/game_clock.h"
#include "shot_support/shot_support.h"
#include "tessaro/app_services/startup_state.h"
#include "tessaro/online/online_parts.h"
#include "tessaro/progress/player_records.h"
#include "tessaro/progress/records_popup.h"
#include "tessaro/progress/records_widgets.h"
#include "tessaro/screens/multi_player_screen.h"
#include "widget_kit/async_image.h"
#include "widget_kit/styled_spinner.h"
#include "tessaro/progress/settings_popup.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/round/live_round.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/window_scaling.h"

using namespace tessaro;

namespace {

// Twenty passes rather than one, because handling an event can post further events, such as a
// layout request after a resize, and those may be left for a later pass.
void settle(QApplication& app) {
    for (int i = 0; i < 20; ++i) app.processEvents();
}

// Lets the window come to rest through both settle calls, then grabs it into the file and prints
// the path. A failed write is reported and returns false. Callers collect the result with ok &=,
// which still makes the call after an earlier failure, so one unwritable file does not stop the
// later pictures.
bool shoot(QApplication& app, QWidget& window, const QString& file) {
    settle(app);
    shot_support::settle();
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;

// Deals n cards in a fixed order: within a suit the rank index runs from 12 down to 0, and i / 13
// moves on to the next suit. For n = 21 that gives thirteen cards of the first suit and eight of
// the second, ending at rank index 5. From the 53rd card on the order repeats, and n = 0 gives an
// empty hand.
std::vector<Card> some_cards(int n) {
    std::vector<Card> out;
    for (int i = 0; i < n; ++i) out.push_back({rules_engine::RANKS[std::size_t(12 - i % 13)], rules_engine::SUITS[std::size_t((i / 13) % 4)]});
    return out;
}

// Takes the window and the table to a new size together. The scale for that size is in the table's
// state before update_ui runs, and the settle between them lets the resize events through first,
// so the refresh starts from the new geometry.
void resize_table(QApplication& app, QWidget& window, SinglePlayerScreen& screen, QSize size) {
    window.resize(size);
    screen.resize(size);
    publish_table_scale(screen.root->state(), scale_for_window(size.width(), size.height(),
                                                               session().window_sizes().INITIAL_WINDOW_SIZE,
                                                               session().layout()));
    settle(app);
    screen.root->update_ui(false);
    settle(app);
}

// The round on the table at 800x600: the host's burial with 33 cards, then a
// trick under way with the longest call message, also after a resize to
// 1600x1200.
bool shoot_round(QApplication& app, RoundStore& live, QWidget& window, SinglePlayerScreen& screen, const QString& out,
                 const QString& tag) {
    // The round is staged by hand, without a game running: the fields of the live round, the
    // seat's hand and the labels are set separately here and must agree with one another.
    GameScreen* root = screen.root;
    const auto t = session().texts();
    const bool chinese = session().is_chinese();
    auto seat = std::make_shared<HumanInput>(0);
    // The round shares ownership of the seat's input, so the hand set through the local pointer
    // below is the one the table finds in the round.
    live.with([&](LiveRound& r) {
        r.human_input = seat;
        r.trump_suit = Suit::Heart;
        r.called_suit = Suit::Heart;
        r.host_player = 0;
    });
    bool ok = true;
    root->player_host_label[0]->setText(QString::fromStdString(t->player_host_text));
    root->update_trump_display(true, true);
    seat->set_hand(some_cards(33));
    root->update_hand_display();
    // Positions in the displayed hand, so update_hand_display has to fill the layer with the 33
    // cards first. Three are selected, to match the count in the message below.
    for (std::size_t i : {3u, 9u, 14u}) root->toggle_card_selection(root->hand_layer()->items()[int(i)]);
    root->message_label->setText(QString::fromStdString(chinese ? "你选了 3 张牌，点击“确定”按钮将其放到底牌。"
                                                                : "You've selected 3 cards, click the 'Assign' "
                                                                  "button to put them to the bottom."));
    ok &= shoot(app, window, out + QString("/table_burial_800x600_%1.png").arg(tag));

    // The host moves from seat 0 to seat 2. The label and the host_player field are independent,
    // so both change, and the old label is emptied so that two seats are not marked at once.
    root->player_host_label[0]->setText("");
    root->player_host_label[2]->setText(QString::fromStdString(t->player_host_text));
    live.with([](LiveRound& r) { r.host_player = 2; });
    // Replaces the burial hand; the redraw that follows works from the 21 new cards.
    seat->set_hand(some_cards(21));
    root->update_hand_display();
    root->message_label->setText(QString::fromStdString(
        chinese ? "玩家 2 亮牌了，是本轮的庄家。" : "Player 2 called the card and is the host of this round."));
    // Seat 2 leads a pair of club aces and seat 3 follows with two unpaired clubs, so each of
    // these seats shows two cards. Seats 0 and 1 have not played.
    const rules_engine::Trick trick{{2, {Card{Rank::A, Suit::Club}, Card{Rank::A, Suit::Club}}},
                                    {3, {Card{Rank::R3, Suit::Club}, Card{Rank::R4, Suit::Club}}}};
    // One call for each seat that has played, here 2 and 3, both given the whole trick.
    for (int s = 2; s < 4; ++s) root->update_trick_display(trick, s);
    root->update_player_score(std::array{15, 0, 0, 10});
    ok &= shoot(app, window, out + QString("/table_mid_trick_800x600_%1.png").arg(tag));
    resize_table(app, window, screen, {1600, 1200});
    ok &= shoot(app, window, out + QString("/table_mid_trick_resized_1600x1200_%1.png").arg(tag));
    // Back to the small size, so that the caller gets the table as it handed it over and the next
    // language starts from 800x600.
    resize_table(app, window, screen, {800, 600});

    // Undoes what would show up in later pictures: the trick, the host label and the seat's input.
    // The suits and the host stay in the store, and the next call sets them again before its first
    // picture.
    root->clear_trick_display();
    root->clear_host_label();
    live.with([](LiveRound& r) { r.human_input.reset(); });
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is constructed, so it has to be set before that. A
    // platform chosen by the caller is kept; unset or empty becomes offscreen, which needs no
    // display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    shot_support::hold_still();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("progress_screenshots");
    QDir().mkpath(out);
    // Declared in order of dependence: shown refers to the context and the hooks, and the records
    // slot points at shown. Locals are destroyed in reverse, so neither outlives what it refers
    // to.
    TableViewHooks table_hooks;
    TableContext tables;
    ShownTable shown{tables, table_hooks};
    RecordsPopupSlot records;
    records.shown = &shown;
    // The session startup gets a pointer to this finder and the must_find callback below captures
    // it by reference, so it has to live as long as they are used.
    asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    SessionStartup startup;
    startup.assets = &finder;
    init_session(startup);
    RoundStore live;
    TableEnvironment env;
    env.round = tessaro::live_table_round(live);
    env.must_find = [&finder](std::string_view rel) { return finder.must_find(rel); };
    // These paths come from the session, so init_session has to run before the environment is
    // filled.
    env.card_back = session().paths().CARD_BACK;
    env.empty_image = session().paths().EMPTY_IMAGE;
    tables.init(env);
    // Fixed progress, so the records popup shows the same figures on each run: 31 rounds won and
    // 17 lost, with 1340 experience points against the 2600 of the next level.
    session().write([](SharedState& st) {
        st.language = "ENG";
        st.player_records["current_level"] = 12;
        st.player_records["current_exp"] = 1340;
        st.player_records["next_level_exp"] = 2600;
        st.player_records["current_title_level"] = 1;
        st.player_records["total_winning_rounds"] = 31;
        st.player_records["total_losing_rounds"] = 17;
        st.player_records["best_winning_score"] = 240;
        st.player_records["worst_losing_score"] = 75;
    });
    session().set_gui_language("ENG", true);

    QWidget window;
    window.resize(1280, 800);
    // The hooks and the switch targets take the address of this window, which is why they are
    // completed only after it exists.
    table_hooks.app_window = &window;
    SwitchTargets targets{.shown = &shown, .window = &window, .live_round = &live};
    const SettingsServices settings_services;
    // A child of the window, created before window.show() and therefore shown along with it. The
    // tables built later, under a window already visible, need a show() of their own.
    auto* screen = new SinglePlayerScreen(tables, {}, QSize(1280, 800), QStringLiteral("You gained 400 EXP!"), &window);
    shown.set(screen->root);
    window.show();
    settle(app);

    bool ok = true;
    for (const char* lang : {"ENG", "CHN"}) {
        const QString tag = QString::fromLatin1(lang).toLower();
        // The session starts in English, so the first pass skips the switch and the second makes
        // it on the running table.
        if (session().language() != lang) change_gui_language(targets, nullptr);
        for (const Theme& theme : THEMES) {
            on_theme_selected(targets, nullptr, std::string(theme.name));
            // The theme's name is passed with its length, because it need not end in a null
            // character. A theme named Evening gives /table_evening_eng.png in the English pass.
            ok &= shoot(app, window, out + QString("/table_%1_%2.png").arg(QString::fromLatin1(theme.name.data(),
                                                                                             int(theme.name.size()))
                                                                                    .toLower(), tag));
        }
        // The loop above leaves the last theme in force; the popup pictures start from a known
        // one.
        on_theme_selected(targets, nullptr, "Afternoon");
        {
            // The records popup closes by itself after a while; the clock stands still until the shot.
            game_clock::ScopedManual still;
            open_records_popup(records, true, lang);
            update_records_popup(records, false, false);
            ok &= shoot(app, window, out + QString("/records_popup_%1.png").arg(tag));
            // Dismissed while the clock still stands, and before the block ends, so the popup is
            // gone when time runs on.
            if (auto p = records.popup) p->dismiss();
        }
        on_theme_selected(targets, nullptr, "Evening");
        {
            game_clock::ScopedManual still;
            open_records_popup(records, false, lang);
            ok &= shoot(app, window, out + QString("/records_popup_lost_evening_%1.png").arg(tag));
            if (auto p = records.popup) p->dismiss();
        }
        on_theme_selected(targets, nullptr, "Afternoon");
        // The pointer is used until dismiss() below. The avatar chooser belongs to this popup, so
        // it is closed first, and the settle at the end lets both closings finish before the next
        // theme change.
        SettingsPopup* settings = open_settings_popup(settings_services, targets);
        ok &= shoot(app, window, out + QString("/settings_popup_%1.png").arg(tag));
        select_avatar_popup(settings, settings->player_name_list.at(1));
        ok &= shoot(app, window, out + QString("/avatar_chooser_%1.png").arg(tag));
        if (settings->avatar_popup) settings->avatar_popup->dismiss();
        settings->dismiss();
        settle(app);
    }

    // The smallest window: the table and the settings popup at 800x600.
    window.resize(800, 600);
    // Published to the shared context rather than through a screen, since the tables of the next
    // loop are built after this and start from these metrics.
    publish_table_scale(tables.state(), scale_for_window(800, 600, session().window_sizes().INITIAL_WINDOW_SIZE, session().layout()));
    for (const char* lang : {"ENG", "CHN"}) {
        const QString tag = QString::fromLatin1(lang).toLower();
        if (session().language() != lang) change_gui_language(targets, nullptr);
        // A table built now takes its captions in that language, as at a start in it.
        session().set_gui_language(lang, true);
        // The shown table is cleared before the delete, so that shown does not keep a pointer to a
        // root that no longer exists. The new root is registered once its screen is built.
        shown.set(nullptr);
        delete screen;
        screen = new SinglePlayerScreen(tables, {}, QSize(800, 600),
                                        QString::fromStdString(exp_award_message(400, session().is_chinese())), &window);
        screen->show();
        shown.set(screen->root);
        // Thirty rounds with a pause of 10 ms, at least 300 ms in all: the sleep gives the loading
        // time to go on, and settle delivers what it posts.
        for (int i = 0; i < 30; ++i) {  // the avatars load in the background
            settle(app);
            QThread::msleep(10);
        }
        ok &= shoot(app, window, out + QString("/table_800x600_%1.png").arg(tag));
        SettingsPopup* settings = open_settings_popup(settings_services, targets);
        ok &= shoot(app, window, out + QString("/settings_popup_800x600_%1.png").arg(tag));
        settings->dismiss();
        settle(app);
        ok &= shoot_round(app, live, window, *screen, out, tag);
    }

    // Online play: the four popups and the round's records over the multiplayer table.
    const StartupState startup_values;  // the default font
    // No table is connected here: both callbacks return null, which is enough for building popups
    // that are only photographed.
    auto parts = online::make_online_parts(
        session(), startup_values, nullptr, [] { return static_cast<online::TableSession*>(nullptr); },
        [] { return static_cast<OnlineTable*>(nullptr); }, {}, shown);
    using Kind = online::OnlinePopups::Kind;
    // Clears the online popups between pictures, whichever kind was open, so that none shows up in
    // the next one. The records popup is not among these kinds and is dismissed separately.
    const auto close_all = [&] {
        for (const Kind k : {Kind::invite, Kind::join_request, Kind::chat, Kind::mute})
            for (auto* p : parts->popups.open_popups(k)) p->dismiss();
        settle(app);
    };
    // The previous loop ended in Chinese and each round of the inner loop does too, so all four
    // passes of the language switch below really change the language.
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200)}) {
        window.resize(size);
        publish_table_scale(tables.state(), scale_for_window(size.width(), size.height(),
                                                             session().window_sizes().INITIAL_WINDOW_SIZE,
                                                             session().layout()));
        const QString dim = QString("%1x%2").arg(size.width()).arg(size.height());
        for (const char* lang : {"ENG", "CHN"}) {
            const QString tag = QString::fromLatin1(lang).toLower();
            if (session().language() != lang) change_gui_language(targets, nullptr);
            // Only the first pass has a single-player table to delete. The pointer is then null,
            // and deleting null does nothing in the passes that follow.
            shown.set(nullptr);
            delete screen;
            screen = nullptr;
            auto* multi = new MultiPlayerScreen(tables, {}, size, QStringLiteral("Bob says: see you at the next round"), &window);
            multi->show();
            // Has to come before records_widgets(multi->root) further down, which looks up the
            // widgets of this table.
            register_records_widgets(*multi);
            shown.set(multi->root);
            for (int i = 0; i < 30; ++i) {
                settle(app);
                QThread::msleep(10);
            }
            parts->popups.on_table_invite_popup(7, "Alice", "t1");
            ok &= shoot(app, window, out + QString("/online_invite_%1_%2.png").arg(dim, tag));
            close_all();
            // The name contains markup, so the picture shows how the popup treats a name with tags
            // in it.
            parts->popups.on_join_request_popup("r1", "<b>Bob</b>");
            ok &= shoot(app, window, out + QString("/online_join_request_%1_%2.png").arg(dim, tag));
            close_all();
            parts->popups.build_chat_popup("t1");
            // The text box is found by its object name, so msg_input here must match the name the
            // chat popup gives it. The text has a line break, to show two lines in the box.
            if (auto open = parts->popups.open_popups(Kind::chat); !open.empty())
                open[0]->findChild<QPlainTextEdit*>("msg_input")->setPlainText(
                    QString::fromUtf8(std::string(lang) == "CHN" ? "下一局我先走了。\n谢谢大家！" : "I leave after this round.\nThanks all!"));
            ok &= shoot(app, window, out + QString("/online_chat_%1_%2.png").arg(dim, tag));
            close_all();
            parts->popups.build_mute_popup("t1", {{"Alice", 1}, {"Bob", 2}, {"Player", 3}});
            ok &= shoot(app, window, out + QString("/online_mute_%1_%2.png").arg(dim, tag));
            // The same mute popup is shot twice: closed above, then with the list of names dropped
            // down.
            if (auto open = parts->popups.open_popups(Kind::mute); !open.empty())
                open[0]->findChild<widget_kit::StyledSpinner*>("mute_spinner")->open_dropdown();
            ok &= shoot(app, window, out + QString("/online_mute_list_%1_%2.png").arg(dim, tag));
            close_all();
            // The records popup as the online round end leaves it, with the level-up picture.
            game_clock::ScopedManual still;
            open_records_popup(records, true, lang);
            update_records_popup(records, true, false);
            // The picture belongs to the multiplayer table's registered widgets; it is looked up
            // for this root and then shown on the open popup.
            const RecordsWidgets w = records_widgets(multi->root);
            show_on_records_popup(records, w.level_up_img, true);
            // Waits for the level-up picture for up to 100 rounds of at least 10 ms, and ends
            // early once it is loaded or if there is none. The game clock stands still meanwhile,
            // so the wait uses real sleeps.
            for (int i = 0; i < 100 && w.level_up_img && w.level_up_img->loading(); ++i) {
                settle(app);
                QThread::msleep(10);
            }
            ok &= shoot(app, window, out + QString("/online_records_%1_%2.png").arg(dim, tag));
            // The popup goes first, then the events of its closing are handled, then the table is
            // taken off shown, and last it is deleted; each step still finds what it refers to.
            if (auto p = records.popup) p->dismiss();
            settle(app);
            shown.set(nullptr);
            delete multi;
        }
    }
    // Pictures that could not be written turn the exit status to 1, after all the others have been
    // tried.
    return ok ? 0 : 1;
}
