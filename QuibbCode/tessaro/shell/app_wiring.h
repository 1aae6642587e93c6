#pragma once
// The subsystems joined into the running program: the single-player table's
// buttons, the table view's environment and its screen-switch hooks, the
// round driver's hooks and service, the progress services, the language
// switch's targets, the presence socket manager, and the workers that the
// application's stop joins.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QSize>

#include <nlohmann/json.hpp>

#include "tessaro/round/round_driver.h"
#include "tessaro/shell/help_popup.h"
#include "tessaro/shell/round_handlers.h"  // stop_round_workers
#include "tessaro/round/trick_history.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/table/table_environment.h"

namespace tessaro {

struct AppRoot;
struct OnlineWiring;
class MultiPlayerScreen;
class TableEntry;
namespace dashboard {
struct DashboardDeps;
}
class RavelinApp;
class BoundedWorker;
class Session;
class SoundBank;

// What the presence socket's messages reach (on the GUI thread); the online
// table client fills them. Empty: nothing happens.
struct PresenceCallbacks {
    std::function<void(const std::string&)> on_status{};
    std::function<void(const nlohmann::ordered_json&)> on_event{};
    std::function<void(const std::string& reason, int code)> on_kicked{};
};

// ws_mgr on the socket hub: built idle, every callback handed to the GUI
// thread through widget_kit::post, then to `args`' callbacks and to
// `callbacks` (read at each message; it must outlive the socket).
std::shared_ptr<PresenceSocket> make_presence_socket(const PresenceSocketArgs& args,
                                                     const PresenceCallbacks& callbacks);

// Before the session's start-up: `root`'s table handlers and stop hooks,
// each unless already set.
void wire_before_startup(AppRoot& root);
// Before the connections are made: the presence socket factory on
// `callbacks` (which must outlive the socket), unless set.
void wire_connections(ServiceConnections& c, const PresenceCallbacks& callbacks);
// Once the session and `root`'s service objects exist: the table view's
// environment, the round driver's hooks, the progress and settings services.
void wire_after_startup(AppRoot& root, Session& s);
// The friends panel's Create Table and Join Table on `entry` (which must
// outlive `deps`): a table id that is neither a text nor a whole number names
// no table.
void connect_panel_table_entry(dashboard::DashboardDeps& deps, TableEntry& entry);

// The signed-in language switch's profile update, as the session's profile
// language hook: on `worker`, whose stop ends its REST calls, the probe of
// `site`, then update_profile_settings with the language code alone when the
// service answers. A newer switch stops the update still under way.
void install_profile_language_update(Session& s, BoundedWorker& worker,
                                     std::shared_ptr<api_link::SecureAPIClient> client, std::string site);

// The table view's environment: the session's, the round's hooks over
// `online`'s live round, the sound effects of `sounds`, the suit buttons'
// table socket of `online`'s session.
TableEnvironment application_table_environment(Session& s, OnlineWiring& online, SoundBank& sounds);
// The round driver's hooks: a fresh reachability probe (cut short by the
// shutdown flag), the sign-in state, the number of tricks the history shows.
RoundHooks application_round_hooks(Session& s, ServiceConnections& c);
// The single-player table's buttons: the round's, the suit buttons through
// the table view, the settings popup, the language switch and the help popup. Sign-in, friends and the dashboard stay
// inert until their subsystems exist. They reach `root`'s parts (the game
// service, the settings services, the switch targets, the after-round replays,
// the sounds, the warning popup, the service connections).
SinglePlayerHandlers application_single_player_handlers(AppRoot& root);

// The help popup's links: the site of `root`'s connections, the pages in
// the system browser and, with `app`, its window and the tour of `root`'s
// link on its overlay over its table screen, as they stand at the call.
HelpLinks help_links(const AppRoot& root, const RavelinApp* app = nullptr);

// The first text of a table screen's message line: app_version_msg (in the
// language now in force) when it is not empty, else exp_award_msg.
std::string first_table_message(const ServiceConnections& c);
// The multiplayer table screen as the application builds it (the screen
// switch, on first use): the online wiring's buttons, the message line
// starting with first_table_message. Its caller wires it to the session.
MultiPlayerScreen* application_multi_player_screen(AppRoot& root, QSize window);

// build(): the window for the theme and language switches, the screen
// manager for the screen switch.
void wire_window(RavelinApp& app);
// load_gui_single(): the table's buttons for the round driver, the table
// screens for the screen switch.
void wire_single_player_table(RavelinApp& app);

// The application object is gone: the hooks that reached it and its root's parts are emptied.
void unwire_app(RavelinApp& app);

// Stops the round worker, `root`'s replays and profile update and joins them,
// together within `bound`; returns whether all of them ended in time. Those
// that did not are joined later on their own: `root` must outlive them.
bool stop_round_workers(AppRoot& root, std::chrono::milliseconds bound);

}  // namespace tessaro
