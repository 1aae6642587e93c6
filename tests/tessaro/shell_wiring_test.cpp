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
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"
#include "tests/support/temp_dir.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "tessaro/dashboard/panel_overlay.h"

#include <QTextDocument>

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

void spin_until(const std::function<bool()>& done, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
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
        spin_until([] { return false; }, 20);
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
    spin_until([&] { return !open_popups<SettingsPopup>(window.get()).empty(); }, 1000);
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
    // The replay ends on its own a little later; the stop does not wait for it.
    // The stop that gave up is left running on the process's parts.
    AppRoot& root = app_root();
    auto replay_ended = std::make_shared<std::atomic<bool>>(false);
    root.post_round_replays.start([replay_ended](std::stop_token) {
        std::this_thread::sleep_for(300ms);
        *replay_ended = true;
    });
    EXPECT_FALSE(stop_round_workers(root, 20ms));
    EXPECT_FALSE(replay_ended->load()) << "the stop returned at its bound";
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
    spin_until([] { return false; }, 50);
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
    spin_until([] { return false; }, 200);
    ASSERT_TRUE(screen->root->message_label);
    // The line reads markup; the text goes there escaped, shown as it is.
    QTextDocument shown;
    shown.setHtml(screen->root->message_label->text());
    EXPECT_EQ(shown.toPlainText(), "Please log in first to use the friends panel.");
    EXPECT_TRUE(screen->root->findChildren<tessaro::dashboard::PanelOverlay*>().empty());
}
