#pragma once
// The realtime sockets: the records they deliver, their timing options and
// the address conversion both managers build on. The managers themselves are
// in presence_socket.h and game_table_socket.h, the CA bundle in
// ssl_context.h.
//
// Every callback of a manager reaches the application through the Deliver
// function given at construction (the shell passes widget_kit::post, so they
// run on the GUI thread, in the order the socket thread emitted them).
// Without one, callbacks run on the socket thread (tests and tools only).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub {

using Json = nlohmann::ordered_json;

// A received presence message: its type and the whole message (or {"raw": ...}).
struct PresenceEvent {
    std::string type;
    Json data;
    bool operator==(const PresenceEvent&) const = default;
};

// A received table message, built by the same rules ("pong" is consumed).
struct GameTableEvent {
    std::string type;
    Json data;
    // Set by the receiver's TableOptions::prepare for a frame it counts as
    // large (one whose release it moves off its own thread).
    bool large = false;
    bool operator==(const GameTableEvent&) const = default;
};

// Hands a callback to the thread that runs it; safe from any thread, FIFO.
using Deliver = std::function<void(std::function<void()>)>;

// Request headers of the opening handshake, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Limits and waits of a socket run. Seconds.
struct Timing {
    double open_limit = 5.0;   // connection, TLS and upgrade together
    double close_limit = 5.0;  // closing handshake
    // Factor on every wait: back-off, heartbeat and watchdog
    // (tests run at 1/100). The limits above are taken as given. Back-off
    // waits are on the game clock (a manual clock ends them when advanced);
    // the others run on the steady clock at the game clock's speed.
    double time_scale = 1.0;
};

// The socket base address for a REST base address: "wss" for an "https"
// scheme (any case), "ws" otherwise; the authority as written; the path
// without trailing "/", one final "/api" and trailing "/" again; parameters,
// query and fragment dropped. A text without "scheme:" is all path.
std::string http_base_to_ws_base(std::string_view http_base);

// application/x-www-form-urlencoded pairs: [A-Za-z0-9_.~-] kept, space as
// "+", every other byte as %XX.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

namespace detail {
class SocketCore;
}

// What both managers offer over their run (presence_socket.h,
// game_table_socket.h).
class SocketHandle {
public:
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    void start();
    // Stops, then waits up to `deadline` for the thread; true when it ended.
    bool shutdown(std::chrono::milliseconds deadline);
    // Compact ASCII JSON, queued for the current run; dropped without one.
    void send_json(const Json& payload);
    bool is_connected() const;
    bool thread_alive() const;

    // The address and headers of an attempt made now.
    std::string build_ws_url() const;
    HeaderList build_ws_headers() const;

protected:
    explicit SocketHandle(std::shared_ptr<detail::SocketCore> core);
    // Stops the run without joining its thread.
    ~SocketHandle();

    const std::shared_ptr<detail::SocketCore> core_;
};

}  // namespace socket_hub

#pragma GCC visibility pop
