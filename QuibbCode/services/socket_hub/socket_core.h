#pragma once
// What the presence and table managers share on top of a RunHost: the REST
// client, the status callback and the connected flag, the opening
// handshake's address and headers, the attempt with its messages and the
// reconnect cycle (internal to socket_hub). A manager gives only what is its
// own: the address's path and parameters, the step before connecting (the
// presence session's activation), its events and the endings of an attempt
// by close code and upgrade status.
//
// The cycle: "connecting", the token renewal ("auth_failed" and a hard stop
// when it fails), the manager's own step before connecting, one attempt,
// its ending. Between attempts a wait on the game clock that doubles from
// the base delay up to the maximum; a normal end of the connected phase
// starts it again from the base. A stop or a final ending ends the cycle.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/api_link/secure_api_client.h"
#include "services/socket_hub/socket_hub.h"
#include "services/socket_hub/socket_link.h"

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub::detail {

// The status an attempt ends with; a final one ends the cycle with a hard stop.
struct Ending {
    std::string status;
    bool final = false;
};

class SocketCore : public RunHost {
public:
    // What is the manager's own.
    struct Own {
        // A pong watchdog; "pong" messages are consumed.
        bool pong_watchdog = false;
        // Endings of a close by its code (others: "disconnected"), of a
        // refused upgrade by its HTTP status (others: error_status), and of
        // every other failure.
        std::map<int, Ending> close_codes;
        std::map<int, Ending> upgrade_statuses;
        std::string error_status;
        // Told the HTTP status of every refused upgrade, before its status.
        std::function<void(int)> on_refused;
    };
    struct Settings {
        std::string thread_name;
        Timing timing;
        Deliver deliver;
        double reconnect_base_delay;
        double reconnect_max_delay;
        std::function<void(const std::string&)> on_status;
        std::string ca_bundle;
        double ping_interval;
        Own own;
    };
    // The settings from the fields both managers' options have.
    template <class Options>
    SocketCore(std::shared_ptr<api_link::SecureAPIClient> client, std::string thread_name, const Options& o, Own own)
        : SocketCore(std::move(client), Settings{std::move(thread_name), o.timing, o.deliver, o.reconnect_base_delay,
                                                 o.reconnect_max_delay, o.on_status, o.ca_bundle, o.ping_interval,
                                                 std::move(own)}) {}
    SocketCore(std::shared_ptr<api_link::SecureAPIClient> client, Settings settings);

    const std::shared_ptr<api_link::SecureAPIClient> api_client;
    std::atomic<bool> connected{false};

    // Hands `status` to the status callback; "connected" sets the flag, any
    // other status clears it.
    void emit_status(const std::shared_ptr<Link>& link, const std::string& status);
    // The bearer token and the language, as the REST client sends them.
    HeaderList build_ws_headers() const;
    // The address of an attempt made now.
    virtual std::string build_ws_url() const = 0;

protected:
    enum class Next { connect, wait, wait_from_base, end };

    // The socket base of the REST client's address, `path` (trimmed, with a
    // leading "/"; empty: std::runtime_error(`empty_path`)) and the query.
    std::string ws_url(std::string_view path, const char* empty_path,
                       const std::vector<std::pair<std::string, std::string>>& query) const;

    // The step before an attempt (the presence session's activation):
    // Next::connect to go on; Next::wait skips the attempt.
    virtual Next before_connect(const std::shared_ptr<Link>&) { return Next::connect; }
    // The connection is open and "connected" emitted.
    virtual void opened(const std::shared_ptr<Link>&) {}
    // One received message, on the socket thread.
    virtual void emit_event(const std::shared_ptr<Link>& link, std::string type, Json data) = 0;
    // A final ending, after its status and before the hard stop.
    virtual void ended(const std::shared_ptr<Link>&, const AttemptResult&) {}

    // Hands `event` to `callback` (none: dropped), moved: the frame parsed
    // here reaches the receiving thread without a copy.
    template <class Callback, class Event>
    void hand_event(const std::shared_ptr<Link>& link, const Callback& callback, Event event) const {
        if (!callback) return;
        hand_over(link, [cb = callback, ev = std::move(event)]() mutable { cb(std::move(ev)); });
    }

private:
    class Hooks;
    void run_cycle(const std::shared_ptr<Link>& link) final;
    bool refresh_token_if_needed();
    // One attempt; an exception counts as a failed attempt.
    AttemptResult attempt(const std::shared_ptr<Link>& link);
    // What follows an attempt; emits its status.
    Next after_attempt(const std::shared_ptr<Link>& link, const AttemptResult& result);
    Next end_with(const std::shared_ptr<Link>& link, const AttemptResult& result, const Ending& ending);

    const Settings settings_;
};

// A manager's core over `client`, which must not be null
// (std::invalid_argument naming `manager`).
template <class Core, class... Args>
std::shared_ptr<Core> make_core(const char* manager, std::shared_ptr<api_link::SecureAPIClient> client,
                                Args&&... args) {
    if (!client) throw std::invalid_argument(std::string(manager) + " needs a REST client");
    return std::make_shared<Core>(std::move(client), std::forward<Args>(args)...);
}

}  // namespace socket_hub::detail

#pragma GCC visibility pop
