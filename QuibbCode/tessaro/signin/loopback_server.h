#pragma once
// The loopback side of a desktop sign-in: the reservation of the one flow a
// process may run, the flow's own outcome, the callback handler that turns a
// browser's redirect into that outcome and a reply page, and the small HTTP
// server that serves it on 127.0.0.1 only.
//
// The server is the HTTP library's, in a module beside this library that the
// first server loads, bound to 127.0.0.1 only, with one worker thread that
// serves the accepted connections one at a time in their order. Each connection has its deadline counted from the accept, for reading the
// head (at most 8 KiB, no body) and for writing the reply, so a silent or
// trickling peer holds the callback up at most until then. Nothing is logged
// about requests: their targets carry codes and tokens.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaro::signin {

class LoopbackEngine;

// What a flow expects at "/callback".
enum class CallbackMode { code, tokens, other };

// The outcome fields of one flow.
struct CallbackOutcome {
    std::optional<std::string> auth_code;
    std::optional<nlohmann::ordered_json> result;
    std::optional<std::string> auth_error;
    bool recorded() const { return auth_code || result || auth_error; }
};

// One flow's state, shared by its worker and its server's handler. The
// first outcome recorded stands; later ones are refused. Thread-safe.
class FlowState {
public:
    FlowState(CallbackMode mode, std::string state_expected)
        : mode_(mode), state_expected_(std::move(state_expected)) {}

    CallbackMode mode() const { return mode_; }
    // Empty: no state check.
    const std::string& state_expected() const { return state_expected_; }

    // Stores `outcome` unless one is stored already; true when stored.
    bool record(CallbackOutcome outcome);
    bool has_outcome() const;
    CallbackOutcome outcome() const;

private:
    const CallbackMode mode_;
    const std::string state_expected_;
    mutable std::mutex mutex_;
    CallbackOutcome outcome_;
};

// The one desktop sign-in flow of the process (Google or Apple): a flag that
// begin_flow takes without waiting and end_flow releases from any thread.
class FlowReservation {
public:
    // A new flow's state, or null when a flow runs already (it is left as it is).
    static std::shared_ptr<FlowState> begin_flow(CallbackMode mode, std::string state);
    // Releases the reservation; harmless when none is held.
    static void end_flow();
    static bool flow_active();

private:
    static std::atomic<bool> taken_;
};

// A complete HTTP reply.
struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The reply page: five lines, the message inserted as it is (only fixed
// texts are ever passed). Title "Done" when ok, else "Error".
std::string reply_page(bool ok, std::string_view message);
HttpReply reply_ok(std::string_view message);   // 200, HTML page
HttpReply reply_bad(std::string_view message);  // 400, HTML page
HttpReply reply_no_content();                   // 204, no headers of its own

// The GET handling of one request target ("/callback?..."). Any other path,
// and every request once the flow has its outcome, gets 204 and changes
// nothing. `chinese` picks the pages' language.
HttpReply handle_callback(FlowState& flow, std::string_view target, bool chinese);

struct LoopbackOptions {
    // Only "127.0.0.1" is accepted; anything else throws std::invalid_argument
    // before a socket exists.
    std::string bind_address = "127.0.0.1";
    // Longest wait of one pass for something to happen (game time).
    double poll_seconds = 0.5;
    // A connection is closed this long after its accept (game time).
    double connection_seconds = 5.0;
    std::size_t max_head_bytes = 8192;
    // Called with the port once the server listens.
    std::function<void(int port)> on_listening{};
};

// Method and target of a request; the reply to send.
using RequestHandler = std::function<HttpReply(std::string_view method, std::string_view target)>;

class LoopbackServer {
public:
    // Binds 127.0.0.1 on a port the system picks and listens. Throws
    // std::invalid_argument (another address), std::system_error, or
    // std::runtime_error when the serving module cannot be loaded.
    LoopbackServer(LoopbackOptions options, RequestHandler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const;

    // Serves until `done()` holds after a handled request (its reply sent, or
    // the connection's deadline passed), until `deadline` on the game clock,
    // a stop request or close(). Then closes every connection and the
    // listening socket. Run it on one thread, once.
    void serve_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done,
                     std::stop_token stop = {});

    // Ends serve_until within a moment, from any thread; the port closes.
    void close();

private:
    std::unique_ptr<LoopbackEngine> engine_;
};

}  // namespace tessaro::signin
