#pragma once
// What the presence and table managers share on top of a RunHost: the REST
// client, the status callback and the connected flag, the opening
// handshake's headers, and the reconnect cycle (internal to socket_hub).
//
// The cycle: "connecting", the token renewal ("auth_failed" and a hard stop
// when it fails), the manager's own step before connecting, one attempt,
// the manager's verdict on it. Between attempts a wait on the game clock
// that doubles from the base delay up to the maximum; a verdict of
// Next::wait_from_base starts it again from the base. A stop or a verdict of
// Next::end ends the cycle.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "services/api_link/secure_api_client.h"
#include "services/socket_hub/socket_hub.h"
#include "services/socket_hub/socket_link.h"

#pragma GCC visibility push(default)  // the library hides all but its own names

namespace socket_hub::detail {

class SocketCore : public RunHost {
public:
    struct Settings {
        std::string thread_name;
        Timing timing;
        Deliver deliver;
        double reconnect_base_delay;
        double reconnect_max_delay;
        std::function<void(const std::string&)> on_status;
    };
    SocketCore(std::shared_ptr<api_link::SecureAPIClient> client, Settings settings);

    const std::shared_ptr<api_link::SecureAPIClient> api_client;
    std::atomic<bool> connected{false};

    // Hands `status` to the status callback; "connected" sets the flag, any
    // other status clears it.
    void emit_status(const std::shared_ptr<Link>& link, const std::string& status);
    // The bearer token and the language, as the REST client sends them.
    HeaderList build_ws_headers() const;

protected:
    enum class Next { connect, wait, wait_from_base, end };

    // The step before an attempt (the presence session's activation):
    // Next::connect to go on; the wait verdicts skip the attempt.
    virtual Next before_connect(const std::shared_ptr<Link>&) { return Next::connect; }
    // One attempt; an exception counts as a failed attempt.
    virtual AttemptResult attempt(const std::shared_ptr<Link>& link) = 0;
    // What follows an attempt; emits its status.
    virtual Next after_attempt(const std::shared_ptr<Link>& link, const AttemptResult& result) = 0;

private:
    void run_cycle(const std::shared_ptr<Link>& link) final;
    bool refresh_token_if_needed();

    const double base_delay_;
    const double max_delay_;
    const std::function<void(const std::string&)> on_status_;
};

}  // namespace socket_hub::detail

#pragma GCC visibility pop
