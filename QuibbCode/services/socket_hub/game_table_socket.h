#pragma once
// GameTableWebSocketManager: the socket of one game table.
//
// Like the presence socket (see presence_socket.h) on the thread
// "GameTableWS", without session activation and kick, with a pong watchdog
// (the connection closes right after a ping sent more than 2.2 intervals
// after the last pong; "pong" messages are consumed) and one
// {"type":"get_table_state"} queued after every connect. Statuses:
// "connecting", "connected", "auth_failed" (renewal failed: final; 4401 or
// upgrade 401: retried), "forbidden" (4403 or upgrade 403: final),
// "disconnected" (other close codes), "error" (everything else).
//
// The table commands queue one compact ASCII JSON text each and never block.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/api_link/secure_api_client.h"
#include "services/socket_hub/socket_hub.h"

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub {

struct TableOptions {
    std::string ws_path_tpl = "/ws/gametable/{table_id}/";
    double ping_interval = 30.0;
    double reconnect_base_delay = 1.0;
    double reconnect_max_delay = 30.0;
    // Each event by value, parsed on the socket thread and moved to the
    // receiver (which may keep it without a copy).
    std::function<void(GameTableEvent)> on_event{};
    // Runs on the socket thread on each event before it is handed over: the
    // receiver's cut of what it does not use, so that a large frame costs the
    // receiving thread nothing it would throw away (none: the event as parsed).
    std::function<void(GameTableEvent&)> prepare{};
    std::function<void(const std::string&)> on_status{};
    // The HTTP status of an upgrade the service refused (delivered before the
    // "error" or other status it ends with): 404 tells that the service does
    // not know the table.
    std::function<void(int)> on_refused{};
    Deliver deliver{};
    Timing timing{};
    std::string ca_bundle{};
};

// A card on the wire: rank first, then suit ("7", "♠").
using WireCard = std::pair<std::string, std::string>;

class GameTableWebSocketManager : public SocketHandle {
public:
    static constexpr int CODE_UNAUTH = 4401;
    static constexpr int CODE_FORBIDDEN = 4403;

    // `api_client` must not be null (std::invalid_argument).
    GameTableWebSocketManager(std::shared_ptr<api_link::SecureAPIClient> api_client, std::string table_id,
                              TableOptions options = {});

    const std::string& table_id() const;
    const TableOptions& options() const;

    // Final stop without a command.
    void disconnect();
    // stop_game(), then disconnect(); the command still goes out when connected.
    void stop();

    // The seven table commands.
    void get_table_state();
    void start_game();
    void call_card(const std::string& suit, int seat_no);
    void anti_call(const std::optional<std::string>& anti_called_trump);
    void play_cards(const std::vector<WireCard>& cards_played);
    // `calling_card_counts` keeps its order (an object of integers; anything
    // else is std::invalid_argument).
    void put_down_bottom(bool is_baguo, const std::vector<WireCard>& bottom_cards, const Json& calling_card_counts);
    void stop_game();

    struct Core;

private:
    Core& core() const;
};

}  // namespace socket_hub

#pragma GCC visibility pop
