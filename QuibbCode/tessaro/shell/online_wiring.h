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

// What other parts of the online client will open: the invitation and
// join-request popups, the round results and the chat and mute popups. Until
// they exist these are the placeholders below, all in one place.
struct OnlinePopups {
    std::function<void(const nlohmann::ordered_json& host_id, const std::string& host_name,
                       const nlohmann::ordered_json& table_id)>
        invite_popup;
    std::function<void(const nlohmann::ordered_json& request_id, const std::string& requester_nickname)>
        join_request_popup;
    std::function<void(const nlohmann::ordered_json& is_winner, const nlohmann::ordered_json& is_1v3,
                       const nlohmann::ordered_json& total_attack_score, const nlohmann::ordered_json& num_user)>
        round_results;
    ButtonHandler open_chat_popup;
    ButtonHandler open_mute_popup;
};
OnlinePopups online_popup_placeholders();

}  // namespace tessaro
