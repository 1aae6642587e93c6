/*
 * Gives the shared connection cycle what the presence socket needs of its own: a session id, the
 * address parameters and an ending for each known close code. Before an attempt the core activates
 * a session over REST if it holds none, and the id then goes into the query of the address.
 * Messages come back through emit_event to the on_event callback. A kick clears the session, so a
 * later start() has to activate a new one. The session id is shared between the socket thread and
 * callers, so it has its own mutex.
 */
#include "services/socket_hub/presence_socket.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "services/socket_hub/socket_core.h"
#include "services/socket_hub/socket_link.h"
#include "services/socket_hub/socket_wire.h"

namespace socket_hub {

using detail::AttemptResult;
using detail::Link;

struct PresenceWebSocketManager::Core final : detail::SocketCore {
    // The base copies its settings out of opts before the members are initialised, so opts can be
    // moved into options afterwards. Of the three close codes only 4001 is final; 4401 and 4403
    // report "auth_failed" and the cycle tries again after the back-off.
    Core(std::shared_ptr<api_link::SecureAPIClient> client, std::string device, PresenceOptions opts)
        : SocketCore(std::move(client), "PresenceWS", opts,
                     {.pong_watchdog = false,
                      .close_codes = {{CODE_KICKED, {"kicked", true}},
                                      {CODE_UNAUTH, {"auth_failed"}},
                                      {CODE_FORBIDDEN, {"auth_failed"}}},
                      .upgrade_statuses = {},
                      .error_status = "error: exception in connection",
                      .on_refused = {}}),
          device_id(std::move(device)),
          options(std::move(opts)) {}

    const std::string device_id;
    const PresenceOptions options;
    mutable std::mutex session_mutex;
    std::string session;

    std::string session_id() const {
        std::lock_guard lock(session_mutex);
        return session;
    }
    void set_session_id(std::string id) {
        std::lock_guard lock(session_mutex);
        session = std::move(id);
    }

    std::string build_ws_url() const override {
        return ws_url(options.ws_path, "PresenceWS ws_path is empty. Expected something like '/ws/presence/'",
                      {{"session_id", session_id()},
                       {"device_id", device_id},
                       {"lang", api_client->language()},
                       {"ts", detail::unix_seconds_text()}});
    }

    void emit_event(const std::shared_ptr<Link>& link, std::string type, Json data) override {
        hand_event(link, options.on_event, PresenceEvent{std::move(type), std::move(data)});
    }

    // The kick: told to on_kicked, and the session is dropped.
    void ended(const std::shared_ptr<Link>& link, const AttemptResult& result) override {
        if (options.on_kicked) {
            // The callback, reason and code are captured by value because the call may run later
            // on another thread, when result is gone.
            hand_over(link, [cb = options.on_kicked, reason = result.reason.empty() ? std::string("kicked") : result.reason,
                             code = result.close_code] { cb(reason, code); });
        }
        set_session_id("");
        api_client->set_session_id("");
    }

    // Returns the new session id, or nullopt for anything that gives no usable one, including an
    // exception from the REST call. The caller therefore sees one kind of failure and retries it.
    std::optional<std::string> activate_session() {
        try {
            const api_link::Reply reply = api_client->activate_session(device_id);
            const long status = reply.status_code();
            const Json& body = reply.json();
            if (!body.is_object()) return std::nullopt;
            const auto ok = body.find("ok");
            // Only an explicit boolean false in "ok" counts as a refusal; a missing or non-boolean
            // "ok" passes. A status of 0 passes too, while 400 and above fails.
            if ((ok != body.end() && ok->is_boolean() && !ok->get<bool>()) || (status != 0 && status >= 400))
                return std::nullopt;
            const auto sid = body.find("session_id");
            std::string text;
            if (sid != body.end() && sid->is_string()) text = sid->get<std::string>();
            else if (sid != body.end() && !sid->is_null()) text = sid->dump();
            api_client->set_session_id(text);
            if (sid == body.end() || !sid->is_string() || text.empty()) return std::nullopt;
            return text;
        } catch (...) {
            return std::nullopt;
        }
    }

    // A held session is reused across reconnects. Activation can block, so the stop is checked
    // right after it: a stopped run neither stores the id in this core nor emits a status.
    // Next::wait skips the attempt, and the next round starts again with the token renewal.
    Next before_connect(const std::shared_ptr<Link>& link) override {
        if (!session_id().empty()) return Next::connect;
        const auto sid = activate_session();
        if (link->stop_requested()) return Next::end;
        if (!sid) {
            emit_status(link, "error: no session");
            return Next::wait;
        }
        set_session_id(*sid);
        api_client->set_session_id(*sid);
        return Next::connect;
    }
};

PresenceWebSocketManager::PresenceWebSocketManager(std::shared_ptr<api_link::SecureAPIClient> api_client,
                                                   std::string device_id, PresenceOptions options)
    : SocketHandle(detail::make_core<Core>("PresenceWebSocketManager", std::move(api_client), std::move(device_id),
                                           std::move(options))) {}

// The cast holds because the constructor passes make_core<Core> to the base and core_ is const.
PresenceWebSocketManager::Core& PresenceWebSocketManager::core() const { return static_cast<Core&>(*core_); }

void PresenceWebSocketManager::stop() { core_->stop(); }
std::string PresenceWebSocketManager::session_id() const { return core().session_id(); }
void PresenceWebSocketManager::set_session_id(std::string session_id) { core().set_session_id(std::move(session_id)); }
const std::string& PresenceWebSocketManager::device_id() const { return core().device_id; }
const PresenceOptions& PresenceWebSocketManager::options() const { return core().options; }

}  // namespace socket_hub
