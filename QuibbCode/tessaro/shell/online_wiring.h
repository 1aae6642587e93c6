#pragma once
// The online table joined into the program: the one table session, the two
// table screens as its tables, the presence socket's events and kick, the
// table entry of the friends panel, the multiplayer table's buttons, the
// suit buttons' table socket, sign-out after a kick and the stop's leave.
// GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/online/table_session.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/round_progress.h"
#include "tessaro/screens/multi_player_screen.h"

namespace tessaro {

namespace online {
class OnlineParts;
}  // namespace online
namespace signin {
struct SignInDeps;
}  // namespace signin
struct PresenceCallbacks;
class ScreenOnlineTable;
class ShownTable;
struct RecordsPopupSlot;
struct ServiceConnections;
class Session;
struct SignInSession;
class SoundBank;
struct StartupState;
class TableEntry;
class TableScreen;
class WarningPopup;

// The application's parts the online wiring reaches: the sign-out after a
// kick, the sign-in popup, the screen switch and the friends panel's table
// entry, the presence socket's callbacks, the table on display. They must
// outlive its hooks.
struct OnlineReach {
    SignInSession& sign_in;
    const signin::SignInDeps& sign_in_deps;
    TableEntry& table_entry;
    PresenceCallbacks& presence;
    SoundBank& sounds;
    WarningPopup& warnings;
    const StartupState& startup;
    const ShownTable& shown_table;
};

// The online parts of the running program, owned by the application. The
// hooks filled below reach them through a reference: they must outlive those
// hooks (unwire_online empties the ones it filled).
struct OnlineWiring {
    // The session and the table screens write `live_round`, which must outlive them.
    explicit OnlineWiring(RoundStore& live_round);
    ~OnlineWiring();
    OnlineWiring(const OnlineWiring&) = delete;
    OnlineWiring& operator=(const OnlineWiring&) = delete;

    // The session; null before wire_online and after unwire_online.
    online::TableSession* table_session() const { return session.get(); }

    std::unique_ptr<ScreenOnlineTable> single;
    std::unique_ptr<ScreenOnlineTable> multi;
    std::unique_ptr<online::TableSession> session;
    // The popups and the round end; they outlive the session that calls them.
    std::unique_ptr<online::OnlineParts> parts;
    // Set by wire_online, dropped by unwire_online.
    std::optional<OnlineReach> reach;
    // The round end's records update; set before wire_online.
    ProgressHook progress;
    // The records popup of the table screens; set before they are wired.
    RecordsPopupSlot* records_popup = nullptr;
    RoundStore& live_round;
    // The anti-call prompt the online tables opened last.
    AntiCallPopupSlot anticall_popup;
    // The connections' table socket, which the Start press asks for; set by wire_online.
    ServiceConnections* connections = nullptr;
    // Start presses; a later one supersedes one still within its clearing (GUI thread).
    std::uint64_t start_presses = 0;
    // The Start press's clearing skips a wiring that is gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

// Builds the session over the REST client and fills the hooks that reach it
// and `reach`'s table entry and presence callbacks.
void wire_online(OnlineWiring& w, Session& s, ServiceConnections& c, const OnlineReach& reach);
// The table screens, once built, as the session's tables.
void wire_online_single_player_screen(OnlineWiring& w, TableScreen& screen);
void wire_online_multi_player_screen(OnlineWiring& w, TableScreen& screen);
// The multiplayer table's own buttons: Start, Leave, Chat, Mute and the suit buttons.
MultiPlayerHandlers online_multi_player_handlers(OnlineWiring& w);
// The Start press: without a table socket, or with one whose table id is not
// known, only the refusal on the message line of the table on display;
// otherwise shutdown_flag is raised for 1 s (a running single-player round
// ends), then the session resets the table and sends the start.
void start_playing_with_friends(OnlineWiring& w);
// The session and its tables are dropped (the application is gone).
void unwire_online(OnlineWiring& w);


}  // namespace tessaro
