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
    Core(std::shared_ptr<api_link::SecureAPIClient> client, std::string device, PresenceOptions opts)
        : SocketCore(std::move(client), {"PresenceWS", opts.timing, opts.deliver, opts.reconnect_base_delay,
                                         opts.reconnect_max_delay, opts.on_status}),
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

    std::string build_ws_url() const {
        std::string base = http_base_to_ws_base(api_client->base_url());
        while (!base.empty() && base.back() == '/') base.pop_back();
        std::string path = detail::trim(options.ws_path);
        if (path.empty()) throw std::runtime_error("PresenceWS ws_path is empty. Expected something like '/ws/presence/'");
        if (path[0] != '/') path.insert(0, "/");
        return base + path + "?" +
               form_encode({{"session_id", session_id()},
                            {"device_id", device_id},
                            {"lang", api_client->language()},
                            {"ts", detail::unix_seconds_text()}});
    }

    void emit_event(const std::shared_ptr<Link>& link, std::string type, Json data) {
        if (!options.on_event) return;
        hand_over(link, [cb = options.on_event, ev = PresenceEvent{std::move(type), std::move(data)}] { cb(ev); });
    }

    void emit_kicked(const std::shared_ptr<Link>& link, std::string reason, int code) {
        if (!options.on_kicked) return;
        hand_over(link, [cb = options.on_kicked, reason = std::move(reason), code] { cb(reason, code); });
    }

    std::optional<std::string> activate_session() {
        try {
            const api_link::Reply reply = api_client->activate_session(device_id);
            const long status = reply.status_code();
            const Json& body = reply.json();
            if (!body.is_object()) return std::nullopt;
            const auto ok = body.find("ok");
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

    class Hooks final : public detail::ConnectionHooks {
    public:
        Hooks(Core& core, const std::shared_ptr<Link>& link) : core_(core), link_(link) {}
        void opened() override { core_.emit_status(link_, "connected"); }
        bool message(std::string text, bool binary) override {
            try {
                auto mapped = detail::map_message(std::move(text), binary);
                if (mapped) core_.emit_event(link_, std::move(mapped->type), std::move(mapped->data));
            } catch (...) {
            }
            return false;
        }

    private:
        Core& core_;
        const std::shared_ptr<Link>& link_;
    };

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

    AttemptResult attempt(const std::shared_ptr<Link>& link) override {
        detail::ConnectSpec spec{build_ws_url(), build_ws_headers(), options.ca_bundle, options.ping_interval, false,
                                 "PresenceWS"};
        Hooks hooks(*this, link);
        return link->connect_and_run(spec, hooks);
    }

    Next after_attempt(const std::shared_ptr<Link>& link, const AttemptResult& result) override {
        switch (result.kind) {
            case AttemptResult::Kind::normal:
                return Next::wait_from_base;
            case AttemptResult::Kind::closed:
                if (result.close_code == CODE_KICKED) {
                    emit_status(link, "kicked");
                    emit_kicked(link, result.reason.empty() ? "kicked" : result.reason, result.close_code);
                    link->set_hard_stop();
                    set_session_id("");
                    api_client->set_session_id("");
                    return Next::end;
                }
                emit_status(link, result.close_code == CODE_UNAUTH || result.close_code == CODE_FORBIDDEN
                                      ? "auth_failed"
                                      : "disconnected");
                return Next::wait;
            case AttemptResult::Kind::refused:
            case AttemptResult::Kind::failed:
                break;
        }
        emit_status(link, "error: exception in connection");
        return Next::wait;
    }
};

PresenceWebSocketManager::PresenceWebSocketManager(std::shared_ptr<api_link::SecureAPIClient> api_client,
                                                   std::string device_id, PresenceOptions options) {
    if (!api_client) throw std::invalid_argument("PresenceWebSocketManager needs a REST client");
    core_ = std::make_shared<Core>(std::move(api_client), std::move(device_id), std::move(options));
}

PresenceWebSocketManager::~PresenceWebSocketManager() { core_->release(); }

void PresenceWebSocketManager::start() { core_->start(); }
void PresenceWebSocketManager::stop() { core_->stop(); }
bool PresenceWebSocketManager::shutdown(std::chrono::milliseconds deadline) { return core_->shutdown(deadline); }

void PresenceWebSocketManager::send_json(const Json& payload) {
    if (!core_->thread_alive()) return;
    core_->push(detail::dump_compact(payload));
}

bool PresenceWebSocketManager::is_connected() const { return core_->connected.load(); }
bool PresenceWebSocketManager::thread_alive() const { return core_->thread_alive(); }
std::string PresenceWebSocketManager::session_id() const { return core_->session_id(); }
void PresenceWebSocketManager::set_session_id(std::string session_id) { core_->set_session_id(std::move(session_id)); }
const std::string& PresenceWebSocketManager::device_id() const { return core_->device_id; }
const PresenceOptions& PresenceWebSocketManager::options() const { return core_->options; }
std::string PresenceWebSocketManager::build_ws_url() const { return core_->build_ws_url(); }
HeaderList PresenceWebSocketManager::build_ws_headers() const { return core_->build_ws_headers(); }

}  // namespace socket_hub
