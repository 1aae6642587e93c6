// The subsystems as the application joins them: the single-player table's
// buttons reaching the settings popup, the language switch, the help popup
// and the round driver; the stop joining the round and replay workers within
// its bound; the presence socket following pause, resume and stop, built idle
// and delivering on the GUI thread.
#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessaro/round/live_round.h"
#include "asset_finder/asset_finder.h"
#include "game_clock/game_clock.h"
#include "services/api_link/secure_api_client.h"
#include "tessaro/progress/settings_popup.h"
#include "tessaro/progress/theme_language.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/round/round_state.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/app_root.h"
#include "tessaro/shell/app_wiring.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/shell/tessaro_app.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/round/worker_context.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/shell/online_wiring.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"
#include "tests/support/temp_dir.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "tessaro/dashboard/panel_overlay.h"

#include <QTextDocument>

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

// Runs the GUI thread's events and due callbacks until `done`; `ms` of real
// time only bounds a hang.
void spin_until(const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
}

// One pass over what is queued for the GUI thread now: posted events and the
// callbacks already due.
void flush() {
    QApplication::processEvents();
    widget_kit::run_due_callbacks();
    QApplication::processEvents();
}

// The session on the staged assets, with a home of the test's own.
struct StagedSession {
    StagedSession() {
        static test_support::TempDir home("tessaro-wiring-home");
        setenv("HOME", home.path().c_str(), 1);
        finder = std::make_unique<asset_finder::Finder>(asset_finder::Platform::current(),
                                                        std::filesystem::path(TESSARO_PACKAGE_DIR));
        SessionStartup s;
        s.assets = finder.get();
        s.platform = "linux";
        s.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        init_session(s);
        wire_after_startup(app_root(), session());
    }
    std::unique_ptr<asset_finder::Finder> finder;
};

template <class P>
std::vector<P*> open_popups(QWidget* window) {
    std::vector<P*> out;
    for (P* p : window->findChildren<P*>())
        if (p->is_open()) out.push_back(p);
    return out;
}

// A single-player table built with the application's handlers, on display.
class WiredTable : public ::testing::Test {
protected:
    void SetUp() override {
        static StagedSession staged;
        session().write([](SharedState& st) { st.language = "ENG"; });
        session().set_gui_language("ENG", true);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        screen = new SinglePlayerScreen(root.tables, application_single_player_handlers(root), QSize(1000, 700));
        screen->setParent(window.get());
        screen->setGeometry(0, 0, 1000, 700);
        root.shown_table.set(screen->root);
        root.table_hooks.app_window = window.get();
        root.switch_targets.shown = &root.shown_table;
        root.switch_targets.window = window.get();
        window->show();
    }
    void TearDown() override {
        for (auto* p : window->findChildren<widget_kit::Popup*>()) p->dismiss();
        flush();
        root.round_driver.stop();
        root.shown_table.set(nullptr);
        root.table_hooks.app_window = nullptr;
        root.switch_targets.window = nullptr;
        window.reset();
    }

    // The application's parts the handlers reach: the ones the start-up wired.
    AppRoot& root = app_root();
    std::unique_ptr<QWidget> window;
    SinglePlayerScreen* screen = nullptr;
};

}  // namespace

TEST_F(WiredTable, SettingsButtonOpensOneSettingsPopupPerDebouncedPress) {
    ASSERT_TRUE(screen->settings_button);
    screen->settings_button->click();
    screen->settings_button->click();  // within 2 s: the same press
    spin_until([&] { return !open_popups<SettingsPopup>(window.get()).empty(); });
    const auto popups = open_popups<SettingsPopup>(window.get());
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_TRUE(popups.front()->apply_button);
}

TEST_F(WiredTable, LanguageButtonSwitchesTheTableAndIgnoresPressesWithinThreeSeconds) {
    game_clock::ScopedManual manual;  // the presses see only the time the test moves
    ASSERT_TRUE(screen->language_button);
    const QString english_new = screen->new_button->text();
    screen->language_button->click();
    EXPECT_EQ(session().language(), "CHN");
    EXPECT_NE(screen->new_button->text(), english_new) << "the table is retranslated";
    screen->language_button->click();  // within 3 s: ignored
    EXPECT_EQ(session().language(), "CHN");
    game_clock::advance(game_clock::Seconds(2.99));
    screen->language_button->click();  // still within 3 s
    EXPECT_EQ(session().language(), "CHN");
    game_clock::advance(game_clock::Seconds(0.02));
    screen->language_button->click();
    EXPECT_EQ(session().language(), "ENG");
    EXPECT_EQ(screen->new_button->text(), english_new) << "two switches give the first texts back";
}

TEST_F(WiredTable, ALitSuitButtonCallsThroughTheTableView) {
    auto* spade = screen->root->calling_buttons[0].data();
    ASSERT_TRUE(spade);
    ASSERT_FALSE(root.round_driver.live.with([](const LiveRound& f) { return f.is_called; }));
    // A deal of the live round takes calls.
    RoundStore& live = root.round_driver.live;
    const auto previous = live.gate().live();
    const auto round = live.gate().next_round_number();
    live.gate().set_live(round);
    open_call_window(live, round);
    spade->setEnabled(true);
    spade->click();
    close_call_window(live);
    live.gate().set_live(previous);
    EXPECT_TRUE(root.round_driver.live.with([](const LiveRound& f) { return f.is_called; }))
        << "the press made the call";
    EXPECT_FALSE(spade->isEnabled()) << "the suit buttons go out after the call";
    root.round_driver.live.with([](LiveRound& f) {
        f.is_called = false;
        f.host_player.reset();
    });
}

TEST_F(WiredTable, HelpButtonOpensTheHelpPopup) {
    ASSERT_TRUE(screen->help_button);
    screen->help_button->click();
    auto* help = window->findChild<widget_kit::Popup*>(QStringLiteral("help_popup"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->is_open());
}

TEST_F(WiredTable, NewButtonStartsARoundAndTheStopJoinsItAndTheReplaysWithinTheBound) {
    game_clock::ScopedSpeed fast(20);
    ASSERT_TRUE(screen->new_button);
    screen->new_button->click();
    spin_until([this] { return root.round_driver.running(); });
    ASSERT_TRUE(root.round_driver.running()) << "New reached the round driver";
    auto replay_ended = std::make_shared<std::atomic<bool>>(false);
    root.post_round_replays.start([replay_ended](std::stop_token stop) {
        game_clock::pause(game_clock::Seconds(600), stop);
        *replay_ended = true;
    });
    ASSERT_EQ(root.post_round_replays.running(), 1u);

    EXPECT_TRUE(stop_round_workers(root, RavelinApp::STOP_BOUND));
    EXPECT_FALSE(root.round_driver.running());
    EXPECT_TRUE(replay_ended->load()) << "the replay was stopped and joined";
}

TEST_F(WiredTable, TheRoundHooksFollowTheSessionAndTheRoundKeepsItsOwn) {
    RoundHooks& hooks = root.round_driver.hooks;
    hooks.play_tricks = [](RoundOutcome&, const WorkerContext&) {};
    wire_after_startup(app_root(), session());
    EXPECT_TRUE(hooks.play_tricks) << "the round's trick loop is left in place";
    ASSERT_TRUE(hooks.is_logged_in && hooks.num_tricks_to_show && hooks.is_connected);
    session().IS_LOGGED_IN = true;
    EXPECT_TRUE(hooks.is_logged_in());
    session().IS_LOGGED_IN = false;
    EXPECT_FALSE(hooks.is_logged_in());
    EXPECT_EQ(hooks.num_tricks_to_show(), static_cast<int>(session().tunables().NUM_TRICKS_TO_SHOW));
    EXPECT_FALSE(hooks.is_connected()) << "no service here";
    hooks.play_tricks = {};
}

TEST(ShellStop, AWorkerThatIgnoresTheStopDoesNotHoldTheStopPastItsBound) {
    // The replay ends on its own once the test lets it, after the stop gave
    // up on it; the stop that gave up is left running on the process's parts.
    AppRoot& root = app_root();
    auto replay_ended = std::make_shared<std::atomic<bool>>(false);
    auto let_end = std::make_shared<game_clock::EventFlag>();
    root.post_round_replays.start([replay_ended, let_end](std::stop_token) {
        let_end->wait();  // deaf to the stop
        *replay_ended = true;
    });
    EXPECT_FALSE(stop_round_workers(root, 20ms));
    EXPECT_FALSE(replay_ended->load()) << "the stop returned at its bound";
    let_end->set();
    spin_until([&] { return replay_ended->load(); });
    EXPECT_TRUE(replay_ended->load()) << "and the replay was joined when it ended";
}

TEST(ShellStop, TheTablesLeaveRunsOnAWorkerAndIsCancelledAtItsBound) {
    // A service that takes the leave and never answers, and a REST limit far
    // beyond the test: the stop sends the leave, gives up on it and goes on.
    struct Table final : TableSocket {
        std::string table_id() const override { return "t9"; }
        void disconnect() override { ++disconnects; }
        int disconnects = 0;
    };
    tessaro_test::FakeGameService service;
    service.script("POST", "/table/leave/t9/", tessaro_test::ScriptedReply::stall());
    ServiceConnections& c = app_root().services;
    const auto api_before = c.api_client;
    api_link::ClientOptions options;
    options.time_limit = std::chrono::seconds(600);
    c.api_client = std::make_shared<api_link::SecureAPIClient>(
        service.base_url(), std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "ref"), "en", options);
    auto table = std::make_shared<Table>();
    c.set_table_ws(table);
    // Should the stop wait for the answer, the service's end releases it after a while.
    std::atomic<bool> stop_returned{false}, released{false};
    std::thread guard([&] {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!stop_returned && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
        if (!stop_returned) {
            released = true;
            service.stop();
        }
    });
    {
        RavelinApp app;
        app.on_stop();
    }
    stop_returned = true;
    guard.join();
    EXPECT_FALSE(released) << "the stop waited for the service's answer";
    spin_until([&] { return !service.requests_to("/table/leave/t9/").empty(); });
    EXPECT_EQ(service.requests_to("/table/leave/t9/").size(), 1u);
    EXPECT_EQ(table->disconnects, 1);
    EXPECT_FALSE(c.table_ws());
    session().shutdown_flag.clear();
    c.api_client = api_before;
}

// The stop begins at the close: the leave goes out then, beside the rest of
// the stop, and the GUI thread's queued callbacks are dropped; a service that
// answers has the leave answered, nothing cancelled.
TEST(ShellStop, TheLeaveGoesOutAsTheStopBeginsAndAnAnswerEndsItWithinTheStop) {
    struct Table final : TableSocket {
        std::string table_id() const override { return "t7"; }
        void disconnect() override { ++disconnects; }
        int disconnects = 0;
    };
    tessaro_test::FakeGameService service;
    service.script("POST", "/table/leave/t7/", tessaro_test::ScriptedReply::json(200, {{"ok", true}}));
    ServiceConnections& c = app_root().services;
    const auto api_before = c.api_client;
    c.api_client = std::make_shared<api_link::SecureAPIClient>(
        service.base_url(), std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "ref"), "en");
    auto table = std::make_shared<Table>();
    c.set_table_ws(table);
    tessaro_test::LogCapture log;
    {
        RavelinApp app;
        bool ran = false;
        widget_kit::post([&ran] { ran = true; });
        app.begin_stop();
        EXPECT_TRUE(session().shutdown_flag.is_set());
        // The leave is on its way before the rest of the stop.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (service.requests_to("/table/leave/t7/").empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(service.requests_to("/table/leave/t7/").size(), 1u);
        EXPECT_EQ(table->disconnects, 0);
        flush();  // it was due at once
        EXPECT_FALSE(ran) << "a callback queued before the close ran after it";
        app.on_stop();
        EXPECT_EQ(table->disconnects, 1);
    }
    bool ran_later = false;
    widget_kit::post([&ran_later] { ran_later = true; });
    spin_until([&] { return ran_later; });
    EXPECT_TRUE(ran_later) << "the next application's callbacks run";
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("cancelled"), std::string::npos) << line;
    EXPECT_EQ(service.requests_to("/table/leave/t7/").size(), 1u);
    EXPECT_FALSE(c.table_ws());
    session().shutdown_flag.clear();
    c.api_client = api_before;
}

TEST(ShellPresence, PauseStopsAndResumeStartsTheSocketAndTheStopShutsItDown) {
    ServiceConnections& c = app_root().services;
    auto idle = std::make_shared<IdlePresenceSocket>(PresenceSocketArgs{});
    c.ws_mgr = idle;
    {
        RavelinApp app;
        EXPECT_TRUE(app.on_pause());
        EXPECT_EQ(idle->stops(), 1);
        EXPECT_EQ(idle->starts(), 0);
        EXPECT_TRUE(app.on_resume());
        EXPECT_EQ(idle->starts(), 1);
        EXPECT_TRUE(app.on_pause());
        EXPECT_TRUE(app.on_resume());
        EXPECT_EQ(idle->starts(), 2);
        EXPECT_EQ(idle->stops(), 2);
        app.on_stop();
        EXPECT_GT(idle->stops(), 2);
        EXPECT_EQ(idle->starts(), 2) << "nothing starts it again at stop";
    }
    session().shutdown_flag.clear();

    presence_sign_in(c, "s-1");
    EXPECT_EQ(idle->session_id(), "s-1");
    EXPECT_EQ(idle->starts(), 3);
    const int stops = idle->stops();
    presence_sign_out(c);
    EXPECT_EQ(idle->stops(), stops + 1);
    EXPECT_EQ(idle->session_id(), "");
    c.ws_mgr.reset();
}

TEST(ShellPresence, TheHubSocketIsBuiltIdleAndDeliversItsStatusesOnTheGuiThread) {
    PresenceSocketArgs args;
    args.api_client = std::make_shared<api_link::SecureAPIClient>(tessaro_test::closed_port_url() + "/api",
                                                                  std::make_shared<tessaro_test::ScriptedTokenSource>());
    args.device_id = "dev-1";
    std::vector<std::string> own;
    args.on_status = [&own](const std::string& s) { own.push_back(s); };
    std::vector<std::string> statuses;
    std::vector<std::thread::id> threads;
    // Messages still posted after the test find it emptied.
    static PresenceCallbacks callbacks;
    callbacks.on_status = [&](const std::string& s) {
        statuses.push_back(s);
        threads.push_back(std::this_thread::get_id());
    };

    std::shared_ptr<PresenceSocket> ws = make_presence_socket(args, callbacks);
    EXPECT_FALSE(ws->thread_alive()) << "built, not started";
    EXPECT_FALSE(ws->is_connected());
    flush();  // no thread runs that could post one later
    EXPECT_TRUE(statuses.empty());

    // Without a refresh token the attempt fails its renewal and the cycle ends.
    ws->start();
    spin_until([&] { return statuses.size() >= 2; });
    EXPECT_EQ(statuses, (std::vector<std::string>{"connecting", "auth_failed"}));
    EXPECT_EQ(own, statuses) << "the start-up's own callbacks are called too";
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_TRUE(ws->shutdown(2s));
    EXPECT_FALSE(ws->thread_alive());
    callbacks = {};
}

TEST_F(WiredTable, FriendsButtonWhileSignedOutAsksForASignInOnTheMessageLine) {
    session().IS_LOGGED_IN = false;
    ASSERT_TRUE(screen->friend_button);
    screen->friend_button->click();
    ASSERT_TRUE(screen->root->message_label);
    // The line reads markup; the text goes there escaped, shown as it is.
    const auto shown = [&] {
        QTextDocument doc;
        doc.setHtml(screen->root->message_label->text());
        return doc.toPlainText();
    };
    const QString expected = "Please log in first to use the friends panel.";
    spin_until([&] { return shown() == expected; });
    EXPECT_EQ(shown(), expected);
    EXPECT_TRUE(screen->root->findChildren<tessaro::dashboard::PanelOverlay*>().empty());
}

// The multiplayer table as the screen switch builds it: its message line
// first shows the version notice (in the language in force), else the award.
TEST_F(WiredTable, TheMultiplayerTableOpensWithTheVersionNoticeElseTheAward) {
    struct Case {
        const char* language;
        bool version_notice;
        const char* award;
        QString shown;
    };
    const Case cases[] = {
        {"ENG", true, "", QStringLiteral("Cannot connect to server.")},
        {"CHN", true, "Seven days in a row!", QStringLiteral("没法连接到服务器。")},
        {"ENG", false, "Seven days in a row!", QStringLiteral("Seven days in a row!")},
        {"ENG", false, "", QString()},
    };
    ServiceConnections& c = root.services;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.language) + " " + k.award);
        session().write([&](SharedState& st) { st.language = k.language; });
        if (k.version_notice) c.set_app_version_msg("Cannot connect to server.", "没法连接到服务器。");
        else c.set_app_version_msg("");
        c.set_exp_award_msg(k.award);
        std::unique_ptr<MultiPlayerScreen> multi(application_multi_player_screen(root, QSize(800, 600)));
        ASSERT_TRUE(multi->root && multi->root->message_label);
        EXPECT_EQ(multi->root->message_label->text(), k.shown);
        EXPECT_EQ(multi->objectName(), QStringLiteral("multi_player"));
    }
    c.set_app_version_msg("");
    c.set_exp_award_msg("");
    session().write([](SharedState& st) { st.language = "ENG"; });
}

// The multiplayer table first built after a language switch shows every
// caption in the language switched to, whichever language the program
// started in: the table buttons, the boxes' captions and the action buttons.
TEST_F(WiredTable, TheMultiplayerTableBuiltAfterASwitchIsInTheLanguageInForce) {
    const char* keys[] = {"call_label_text",   "trump_label_text",     "score_label_text", "start_button_text",
                          "chat_button_text",  "mute_button_text",     "leave_button_text",
                          "reselect_button_text", "assign_button_text", "play_button_text"};
    const auto file_texts = [](const std::string& path) {
        std::ifstream in(path);
        return nlohmann::json::parse(in);
    };
    struct Case {
        const char* start;
        const char* switched_to;
        std::string file;
    };
    const Case cases[] = {{"ENG", "CHN", session().paths().language_file_chn},
                          {"CHN", "ENG", session().paths().language_file_eng}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("started in ") + k.start);
        session().write([&](SharedState& st) { st.language = k.start; });
        session().set_gui_language(k.start, true);
        change_gui_language(root.switch_targets, nullptr);
        ASSERT_EQ(session().language(), k.switched_to);
        const nlohmann::json expected = file_texts(k.file);
        std::unique_ptr<MultiPlayerScreen> multi(application_multi_player_screen(root, QSize(800, 600)));
        const auto& widgets = multi->root->translatable_widgets;
        ASSERT_EQ(widgets.size(), std::size(keys));
        for (std::size_t i = 0; i < std::size(keys); ++i)
            EXPECT_EQ(widget_text(widgets[qsizetype(i)]).toStdString(), expected[keys[i]].get<std::string>())
                << keys[i];
    }
    session().write([](SharedState& st) { st.language = "ENG"; });
    session().set_gui_language("ENG", true);
}

namespace {

struct FakeTableSocket final : TableSocket {
    explicit FakeTableSocket(std::string id) : id(std::move(id)) {}
    std::string table_id() const override { return id; }
    void disconnect() override {}
    std::string id;
};

}  // namespace

// The Start press of the multiplayer table refuses without a table socket or
// without a table id, in the language in force, touching nothing else; with
// both it holds the stop flag raised for one second of the clock.
TEST_F(WiredTable, TheStartPressRefusesWithoutATableAndOtherwiseClearsForASecond) {
    game_clock::ScopedManual manual;
    std::unique_ptr<MultiPlayerScreen> multi(application_multi_player_screen(root, QSize(800, 600)));
    root.shown_table.set(multi->root);
    ServiceConnections& c = root.services;
    struct Case {
        const char* language;
        std::shared_ptr<TableSocket> socket;
        QString refusal;
    };
    const Case refusals[] = {
        {"ENG", nullptr, QStringLiteral("Need Table's server connection to start a new game.")},
        {"CHN", nullptr, QStringLiteral("需要牌桌的服务器链接才能开始游戏。")},
        {"ENG", std::make_shared<FakeTableSocket>(""), QStringLiteral("Need Table ID to start a new game.")},
        {"CHN", std::make_shared<FakeTableSocket>(""), QStringLiteral("需要牌桌号才能开始游戏。")},
    };
    bool first = true;
    for (const Case& k : refusals) {
        SCOPED_TRACE(std::string(k.language) + (k.socket ? " without a table id" : " without a table socket"));
        session().write([&](SharedState& st) { st.language = k.language; });
        c.set_table_ws(k.socket);
        multi->root->message_label->setText("before");
        tessaro_test::LogCapture log("root");
        if (first) multi->start_button->click();  // the button reaches the press
        else start_playing_with_friends(root.online);
        first = false;
        EXPECT_EQ(multi->root->message_label->text(), k.refusal);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO | root | ==== Starting playing with friends ... ===="}));
        EXPECT_FALSE(session().shutdown_flag.is_set());
        widget_kit::advance_clock(2.0);
        EXPECT_FALSE(session().shutdown_flag.is_set());
    }

    session().write([](SharedState& st) { st.language = "ENG"; });
    c.set_table_ws(std::make_shared<FakeTableSocket>("7"));
    multi->root->message_label->setText("before");
    start_playing_with_friends(root.online);
    EXPECT_EQ(multi->root->message_label->text(), "before");
    EXPECT_TRUE(session().shutdown_flag.is_set()) << "a running single-player round ends";
    widget_kit::advance_clock(0.9);
    EXPECT_TRUE(session().shutdown_flag.is_set());
    widget_kit::advance_clock(0.2);
    EXPECT_FALSE(session().shutdown_flag.is_set()) << "lowered after one second";

    // A second press within the second supersedes the first: the flag stays up a full second after it.
    start_playing_with_friends(root.online);
    widget_kit::advance_clock(0.6);
    start_playing_with_friends(root.online);
    widget_kit::advance_clock(0.6);
    EXPECT_TRUE(session().shutdown_flag.is_set());
    widget_kit::advance_clock(0.5);
    EXPECT_FALSE(session().shutdown_flag.is_set());

    c.set_table_ws(nullptr);
    root.shown_table.set(screen->root);
}

// A language switch reaches the signed-in player's profile on a worker, when
// the service answers: nothing while signed out or with the service down; a
// newer switch ends a stalled update at once and the profile gets the last.
TEST_F(WiredTable, ASignedInLanguageSwitchIsStoredInTheProfile) {
    tessaro_test::FakeGameService service;
    service.script("GET", "/health/", tessaro_test::ScriptedReply::json(200, {{"status", "ok"}}));
    service.script("PATCH", "/profile/update/", tessaro_test::ScriptedReply::json(200, {{"profile", {{"language", "x"}}}}));
    BoundedWorker worker{"Language update"};
    install_profile_language_update(session(), worker,
                                    std::make_shared<api_link::SecureAPIClient>(
                                        service.base_url(), std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "ref"), "en"),
                                    service.site_url());
    const auto sent = [&service] {
        std::vector<std::string> out;
        for (const auto& r : service.requests_to("/profile/update/")) out.push_back(r.body);
        return out;
    };
    const auto settled = [&worker] { return !worker.running(); };

    // Signed out: the texts change, the service hears nothing.
    session().IS_LOGGED_IN = false;
    change_gui_language(root.switch_targets, nullptr);
    EXPECT_EQ(session().language(), "CHN");
    spin_until(settled);
    EXPECT_TRUE(sent().empty());

    // Signed in: the probe, then the profile update with the new code, off the GUI thread.
    session().IS_LOGGED_IN = true;
    change_gui_language(root.switch_targets, nullptr);
    EXPECT_EQ(session().language(), "ENG");
    spin_until([&] { return sent().size() == 1 && settled(); });
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sent()[0]), (nlohmann::json{{"language", "en"}}));
    EXPECT_EQ(service.requests_to("/health/").size(), 1u);

    // The service down: probed, nothing sent.
    service.script("GET", "/health/", tessaro_test::ScriptedReply::json(503, {{"status", "down"}}));
    change_gui_language(root.switch_targets, nullptr);
    spin_until([&] { return service.requests_to("/health/").size() == 2 && settled(); });
    EXPECT_EQ(service.requests_to("/health/").size(), 2u);
    EXPECT_EQ(sent().size(), 1u);

    // An update that hangs is ended by the next switch, which goes out at once.
    service.script("GET", "/health/", tessaro_test::ScriptedReply::json(200, {{"status", "ok"}}));
    service.script("PATCH", "/profile/update/", tessaro_test::ScriptedReply::stall());
    change_gui_language(root.switch_targets, nullptr);  // ENG
    spin_until([&] { return sent().size() == 2; });
    ASSERT_EQ(sent().size(), 2u);
    service.script("PATCH", "/profile/update/", tessaro_test::ScriptedReply::json(200, {{"profile", {{"language", "x"}}}}));
    change_gui_language(root.switch_targets, nullptr);  // CHN
    spin_until([&] { return sent().size() == 3 && settled(); });
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(sent()[1]), (nlohmann::json{{"language", "en"}}));
    EXPECT_EQ(nlohmann::json::parse(sent()[2]), (nlohmann::json{{"language", "zh-hans"}}));
    EXPECT_TRUE(settled());

    change_gui_language(root.switch_targets, nullptr);  // back to English, signed out below
    spin_until(settled);
    session().IS_LOGGED_IN = false;
    session().set_profile_language_hook({});
}
