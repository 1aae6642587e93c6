#pragma once
// The online table joined into the program: the one table session, the two
// table screens as its tables, the presence socket's events and kick, the
// table entry of the friends panel, the multiplayer table's buttons, the
// suit buttons' table socket, sign-out after a kick and the stop's leave.
// GUI thread.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/online/table_session.h"
#include "tessaro/screens/multi_player_screen.h"

namespace tessaro {

class ScreenOnlineTable;
struct ServiceConnections;
class Session;
class TableScreen;

// The session of the running program; null before wire_online and after unwire_online.
online::TableSession* table_session();

// Builds the session over the REST client and fills the hooks that reach it.
void wire_online(Session& s, ServiceConnections& c);
// The table screens, once built, as the session's tables.
void wire_online_single_player_screen(TableScreen& screen);
void wire_online_multi_player_screen(TableScreen& screen);
// The multiplayer table's own buttons: Start, Leave, Chat, Mute and the suit buttons.
MultiPlayerHandlers online_multi_player_handlers();
// The session and its tables are dropped (the application is gone).
void unwire_online();


}  // namespace tessaro
