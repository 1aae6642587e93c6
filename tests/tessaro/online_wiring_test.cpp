// The online table as the program joins it: the one session over the REST
// client, the friends panel's table entry, the presence socket's events, the
// multiplayer table's suit buttons, Start and Leave, the stop's table socket.
#include <QApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "asset_finder/asset_finder.h"
#include "services/api_link/secure_api_client.h"
#include "tessaro/round/live_round.h"
#include "tessaro/screens/multi_player_screen.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/screens/table_entry.h"
#include "tessaro/session/session.h"
#include "tessaro/shell/app_wiring.h"
#include "tessaro/shell/online_wiring.h"
#include "tessaro/signin/login_popup.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/app_services/sound_bank.h"
#include "tessaro/app_services/startup_state.h"
#include "tessaro/app_services/warning_popup.h"
#include "tessaro/table/game_screen.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"
#include "widget_kit/gui_dispatcher.h"

using namespace tessaro;
using Json = nlohmann::ordered_json;

namespace {

// Runs Qt's events and the kit's due callbacks on the calling thread until `done` holds or `ms`
// has passed. A timeout is not reported, so each caller checks its condition again afterwards.
void spin_until(const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
}

TEST(OnlineWiring, TheProgramsSessionEntersTakesThePresenceAndLeaves) {
    static asset_finder::Finder finder(asset_finder::Platform::current(), std::filesystem::path(TESSARO_PACKAGE_DIR));
    SessionStartup startup;
    startup.assets = &finder;
    startup.platform = "linux";
    // Every variable reads as unset, so the session start-up gets nothing from the machine's
    // environment through this hook.
    startup.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    init_session(startup);
    session().write([](SharedState& st) { st.language = "ENG"; });
    session().set_gui_language("ENG", true);
    // The table environment keeps reaching it after the test.
    static RoundStore live;
    // Holds a reference to `live`, which therefore has to be declared first.
    static OnlineWiring online{live};
    static SignInSession sign_in;
    static signin::SignInDeps sign_in_deps;
    static TableViewHooks table_hooks;
    static TableContext tables;
    static ShownTable shown(tables, table_hooks);
    static TableEntry table_entry(shown, tables);
    static PresenceCallbacks presence;
    static SoundBank sounds;
    static WarningPopup warnings{tables.state(), &table_hooks};
    static StartupState startup_state;
    static ServiceConnections connections;
    tables.init(application_table_environment(session(), online, sounds));

    tessaro_test::FakeGameService service;
    // The fake service seats the player at seat 1 of table 7. The same number is expected from
    // my_seat_no() and in the call_card frame below.
    service.script("POST", "/table/join/7/", tessaro_test::ScriptedReply::json(200, {{"ok", true}, {"seat_no", 1}}));
    service.script("POST", "/table/leave/7/", tessaro_test::ScriptedReply::json(200, {{"ok", true}}));
    ServiceConnections& c = connections;
    // The client talks to the fake service with a scripted token pair. It is owned by the static
    // connections, so it would outlive this test's service if it were not reset at the end.
    c.api_client = std::make_shared<api_link::SecureAPIClient>(
        service.base_url(), std::make_shared<tessaro_test::ScriptedTokenSource>("acc", "ref"), "en");
    wire_online(online, session(), c,
                OnlineReach{sign_in, sign_in_deps, table_entry, presence, sounds, warnings, startup_state, shown});
    ASSERT_TRUE(online.table_session());

    auto single = std::make_unique<SinglePlayerScreen>(tables, SinglePlayerHandlers{}, QSize(800, 600));
    std::unique_ptr<MultiPlayerScreen> multi;
    wire_online_single_player_screen(online, *single);
    auto& entry = table_entry.hooks;
    entry.single_player_screen = {single.get(), single->root};
    // The factory stores the screen in the local `multi`, so the test can press its buttons. It
    // captures that local by reference and is cleared before the test returns.
    entry.make_multi_player_screen = [&multi] {
        multi = std::make_unique<MultiPlayerScreen>(tables, online_multi_player_handlers(online), QSize(800, 600));
        wire_online_multi_player_screen(online, *multi);
        return TableScreenRef{multi.get(), multi->root};
    };
    // The single-player table is the one shown at first, and the one expected back after leaving.
    shown.set(single->root);

    // The friends panel's way in: joined, seated, the stop's table socket named.
    ASSERT_TRUE(entry.on_enter_table);
    entry.on_enter_table(std::string("7"), false, std::nullopt);
    // Joining finishes later, while events are being processed, so the test spins before it looks
    // at the session.
    spin_until([] { return online.table_session()->at_table(); });
    ASSERT_TRUE(online.table_session()->at_table());
    ASSERT_TRUE(multi);
    EXPECT_EQ(shown.get(), multi->root);
    ASSERT_TRUE(c.table_ws());
    EXPECT_EQ(c.table_ws()->table_id(), "7");
    EXPECT_EQ(online.table_session()->my_seat_no(), 1);

    // A presence notification through the shell's callbacks.
    ASSERT_TRUE(presence.on_event);
    // One card is dealt and one suit has a count: the hand snapshot should reach size 1 and the ♣
    // button should become enabled.
    presence.on_event({{"type", "notify"},
                       {"event", "card.dealt"},
                       {"hand", Json::array({Json::array({"7", "♣"})})},
                       {"calling_card_counts", {{"♣", 1}}}});
    spin_until([] {
        // The seat may not exist yet on the first polls, so the pointer is tested before the hand
        // is read.
        auto seat = live.human_input();
        return seat && seat->hand_snapshot().size() == 1;
    });
    ASSERT_TRUE(live.human_input());
    EXPECT_EQ(live.human_input()->hand_snapshot().size(), 1u);
    ASSERT_TRUE(multi->calling_buttons[2]->isEnabled());

    // The suit button sends the call on the table socket with the seat.
    multi->root->calling_trump_multi(multi->calling_buttons[2], 2);
    EXPECT_TRUE(service.wait_frames([](const std::vector<tessaro_test::ReceivedFrame>& frames) {
        // Parsing with exceptions off turns text that is not JSON into a discarded value, which
        // matches nothing. ordered_json also compares key order, so the frame must hold type, suit
        // and seat_no in this order.
        for (const auto& f : frames)
            if (Json::parse(f.text, nullptr, false) == Json{{"type", "call_card"}, {"suit", "♣"}, {"seat_no", 1}})
                return true;
        return false;
    }));

    // Start: the stop flag held for a second (a single-player round would end),
    // then the session's start on the table socket.
    const auto start_sent = [&service] {
        // Looks at the table channel only, so a start sent on another socket would not count.
        for (const auto& f : service.frames(tessaro_test::SocketChannel::table))
            if (Json::parse(f.text, nullptr, false) == Json{{"type", "start_game"}}) return true;
        return false;
    };
    ASSERT_TRUE(multi->start_button);
    // QAbstractButton::click() does nothing on a disabled button, so it is enabled by hand,
    // whatever state the events so far left it in.
    multi->start_button->setEnabled(true);
    multi->start_button->click();
    // The flag must be up as soon as click() returns, before any event is processed.
    EXPECT_TRUE(session().shutdown_flag.is_set());
    EXPECT_FALSE(start_sent()) << "not before the clearing's second";
    // Waits for both effects, as the flag's clearing and the frame's arrival at the service need
    // not coincide.
    spin_until([&] { return !session().shutdown_flag.is_set() && start_sent(); });
    EXPECT_FALSE(session().shutdown_flag.is_set());
    EXPECT_TRUE(start_sent());

    // Leave: the service told, the single-player table back, no table socket for the stop.
    multi->leave_button->click();
    // Two waits: the session first leaves the table, then the shown table has to become the
    // single-player one, which may take further events.
    spin_until([] { return !online.table_session()->at_table() && shown.get() != nullptr; });
    spin_until([&] { return shown.get() == single->root; });
    EXPECT_FALSE(online.table_session()->at_table());
    EXPECT_EQ(shown.get(), single->root);
    EXPECT_FALSE(c.table_ws());
    bool left = false;
    // Leaving on screen is not enough: the service must also have received the leave request for
    // table 7.
    for (const auto& r : service.requests()) left = left || r.target.find("/table/leave/7/") != std::string::npos;
    EXPECT_TRUE(left);

    // The wired objects are static and outlive this test, while the screens and the service are
    // locals. Unwiring ends the table session and takes the presence callback away; the lines
    // after it drop the remaining pointers and the factory before those locals are destroyed.
    unwire_online(online);
    EXPECT_FALSE(online.table_session());
    EXPECT_FALSE(presence.on_event);
    entry.single_player_screen = {};
    entry.make_multi_player_screen = {};
    shown.set(nullptr);
    c.api_client.reset();
}

}  // namespace
