#pragma once
// PresenceWebSocketManager: the signed-in player's presence socket.
//
// Built idle; start() begins a run on the thread "PresenceWS" (its own
// io_context and send queue, both made in start(), so a send_json right after
// it is kept). Each attempt renews the token, activates a session when none
// is held, connects with the bearer token, sends {"type":"ping"} every
// ping_interval and hands every message to on_event. Statuses: "connecting",
// "connected", "disconnected", "auth_failed", "kicked", "error: no session",
// "error: exception in connection". Back-off base, 2 x ... up to the maximum;
// the cycle ends on a stop, a failed renewal or a kick (4001).
//
// stop() returns at once; no callback of the stopped run follows it; its
// thread ends within the stop poll, after a renewal or activation under way
// and the closing handshake when connected. start() while a stopped run is
// still ending starts a new run as soon as it has ended. Dropping the manager
// never joins; shutdown(deadline) stops and joins (for the application's stop).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "services/api_link/secure_api_client.h"
#include "services/socket_hub/socket_hub.h"

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub {

struct PresenceOptions {
    std::string ws_path = "/ws/presence/";
    double ping_interval = 30.0;
    double reconnect_base_delay = 1.0;
    double reconnect_max_delay = 30.0;
    std::function<void(const PresenceEvent&)> on_event{};
    std::function<void(const std::string&)> on_status{};
    std::function<void(const std::string& reason, int code)> on_kicked{};
    Deliver deliver{};
    Timing timing{};
    std::string ca_bundle{};  // empty: default_ca_bundle(), read at each attempt
};

class PresenceWebSocketManager : public SocketHandle {
public:
    static constexpr int CODE_KICKED = 4001;
    static constexpr int CODE_UNAUTH = 4401;
    static constexpr int CODE_FORBIDDEN = 4403;

    // `api_client` must not be null (std::invalid_argument).
    PresenceWebSocketManager(std::shared_ptr<api_link::SecureAPIClient> api_client, std::string device_id,
                             PresenceOptions options = {});

    void stop();

    // The presence session id (empty: none). Thread-safe.
    std::string session_id() const;
    void set_session_id(std::string session_id);

    const std::string& device_id() const;
    const PresenceOptions& options() const;

    struct Core;

private:
    Core& core() const;
};

}  // namespace socket_hub

#pragma GCC visibility pop
