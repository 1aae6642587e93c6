/*
 * Runs the reconnect cycle that the managers share. On the socket thread run_cycle renews the
 * token, lets the manager prepare, makes one attempt through the link, turns its result into a
 * status and then waits or ends. While connected, the transport calls Hooks, which passes the
 * opening and the messages on to the manager's overrides. Callbacks leave through hand_over, and
 * the atomic connected flag is what other threads read. SocketHandle at the end is the thin public
 * face that forwards to the core.
 */
#include "services/socket_hub/socket_core.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "services/socket_hub/socket_wire.h"

namespace socket_hub::detail {

// What a connected phase hands back: "connected" and the socket's own step
// on opening, every message as an event (pongs consumed with the watchdog).
class SocketCore::Hooks final : public ConnectionHooks {
public:
    Hooks(SocketCore& core, const std::shared_ptr<Link>& link) : core_(core), link_(link) {}
    void opened() override {
        core_.emit_status(link_, "connected");
        core_.opened(link_);
    }
    // Returns true only for a "pong" consumed with the watchdog on; other messages give false.
    // Whatever parsing or handing over throws is swallowed here, so one bad message does not
    // unwind through the transport and end the connection.
    bool message(std::string text, bool binary) override {
        try {
            auto mapped = map_message(std::move(text), binary);
            if (!mapped) return false;
            if (core_.settings_.own.pong_watchdog && mapped->type == "pong") return true;
            core_.emit_event(link_, std::move(mapped->type), std::move(mapped->data));
        } catch (...) {
        }
        return false;
    }

private:
    SocketCore& core_;
    // A reference to the caller's pointer, valid because Hooks lives on the stack of attempt() for
    // the length of one connection.
    const std::shared_ptr<Link>& link_;
};

// The base is initialised first and copies its three values, so settings can be moved into
// settings_ last.
SocketCore::SocketCore(std::shared_ptr<api_link::SecureAPIClient> client, Settings settings)
    : RunHost(settings.thread_name, settings.timing, settings.deliver),
      api_client(std::move(client)),
      settings_(std::move(settings)) {}

void SocketCore::emit_status(const std::shared_ptr<Link>& link, const std::string& status) {
    // The flag is set before the callback check and the hand-over, so is_connected() is right
    // without a callback and already when the callback runs.
    connected.store(status == "connected");
    if (!settings_.on_status) return;
    hand_over(link, [cb = settings_.on_status, status] { cb(status); });
}

HeaderList SocketCore::build_ws_headers() const {
    HeaderList headers;
    const std::string token = api_client->token_manager()->access_token();
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    if (!api_client->language().empty()) headers.emplace_back("Accept-Language", api_client->language());
    return headers;
}

// Trailing slashes of the base are cut and a leading one is added to the path, so exactly one
// separates them: "ws/presence/" is appended as "/ws/presence/". A path that is empty after
// trimming throws, which run_cycle counts as a failed attempt.
std::string SocketCore::ws_url(std::string_view path_text, const char* empty_path,
                               const std::vector<std::pair<std::string, std::string>>& query) const {
    std::string base = http_base_to_ws_base(api_client->base_url());
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string path = trim(path_text);
    if (path.empty()) throw std::runtime_error(empty_path);
    if (path[0] != '/') path.insert(0, "/");
    return base + path + "?" + form_encode(query);
}

bool SocketCore::refresh_token_if_needed() {
    try {
        return api_client->token_manager()->refresh_if_needed();
    } catch (...) {
        // An exception counts as a failed renewal, and run_cycle treats that as final.
        return false;
    }
}

// Address and headers are built anew for each attempt, so they carry the token just renewed and
// the current session. The spec's name pointer points into settings_, which outlives the call.
AttemptResult SocketCore::attempt(const std::shared_ptr<Link>& link) {
    ConnectSpec spec{build_ws_url(), build_ws_headers(), settings_.ca_bundle, settings_.ping_interval,
                     settings_.own.pong_watchdog, settings_.thread_name.c_str()};
    Hooks hooks(*this, link);
    return link->connect_and_run(spec, hooks);
}

// The order matters to the receiver: the status is emitted first, then ended() hands over its own
// callback, and the hard stop comes last.
SocketCore::Next SocketCore::end_with(const std::shared_ptr<Link>& link, const AttemptResult& result,
                                      const Ending& ending) {
    emit_status(link, ending.status);
    if (!ending.final) return Next::wait;
    ended(link, result);
    link->set_hard_stop();
    return Next::end;
}

// A normal end emits no status and restarts the back-off from the base. A refused upgrade first
// reports its HTTP status if it is above 0; without an entry in upgrade_statuses it then ends like
// a failed attempt, with error_status.
SocketCore::Next SocketCore::after_attempt(const std::shared_ptr<Link>& link, const AttemptResult& result) {
    switch (result.kind) {
        case AttemptResult::Kind::normal:
            return Next::wait_from_base;
        case AttemptResult::Kind::closed: {
            const auto it = settings_.own.close_codes.find(result.close_code);
            return end_with(link, result, it != settings_.own.close_codes.end() ? it->second : Ending{"disconnected"});
        }
        case AttemptResult::Kind::refused:
            if (settings_.own.on_refused && result.http_status > 0)
                hand_over(link, [cb = settings_.own.on_refused, status = result.http_status] { cb(status); });
            if (const auto it = settings_.own.upgrade_statuses.find(result.http_status);
                it != settings_.own.upgrade_statuses.end())
                return end_with(link, result, it->second);
            break;
        case AttemptResult::Kind::failed:
            break;
    }
    return end_with(link, result, Ending{settings_.own.error_status});
}

// The stop is checked after each step that can block, so a stopped run goes no further. With a
// base of 1 and a maximum of 30 the waits are 1, 2, 4, 8, 16, 30, 30 seconds. Only a normal end
// resets them; a close with a code keeps the grown delay.
void SocketCore::run_cycle(const std::shared_ptr<Link>& link) {
    Link& run = *link;
    const double base_delay = settings_.reconnect_base_delay;
    double delay = base_delay;
    while (!run.stop_requested()) {
        emit_status(link, "connecting");
        if (!refresh_token_if_needed()) {
            if (run.stop_requested()) return;
            emit_status(link, "auth_failed");
            run.set_hard_stop();
            return;
        }
        if (run.stop_requested()) return;
        Next next = before_connect(link);
        if (run.stop_requested()) return;
        if (next == Next::connect) {
            AttemptResult result;
            try {
                result = attempt(link);
            } catch (const std::exception& e) {
                result.kind = AttemptResult::Kind::failed;
                result.what = e.what();
            }
            // Cleared here because a stop returns before another status is emitted, and a normal
            // end emits none.
            connected.store(false);
            if (run.stop_requested()) return;
            next = after_attempt(link, result);
        }
        if (next == Next::end) return;
        if (next == Next::wait_from_base) delay = base_delay;
        if (!run.wait(delay)) return;
        delay = std::min(delay * 2, settings_.reconnect_max_delay);
    }
}

}  // namespace socket_hub::detail

namespace socket_hub {

SocketHandle::SocketHandle(std::shared_ptr<detail::SocketCore> core) : core_(std::move(core)) {}

SocketHandle::~SocketHandle() { core_->release(); }

void SocketHandle::start() { core_->start(); }
bool SocketHandle::shutdown(std::chrono::milliseconds deadline) { return core_->shutdown(deadline); }

void SocketHandle::send_json(const Json& payload) {
    // Without a run the payload is not even serialised.
    if (!core_->thread_alive()) return;
    core_->push(detail::dump_compact(payload));
}

bool SocketHandle::is_connected() const { return core_->connected.load(); }
bool SocketHandle::thread_alive() const { return core_->thread_alive(); }
std::string SocketHandle::build_ws_url() const { return core_->build_ws_url(); }
HeaderList SocketHandle::build_ws_headers() const { return core_->build_ws_headers(); }

}  // namespace socket_hub
