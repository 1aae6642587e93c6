#include "services/socket_hub/socket_core.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace socket_hub::detail {

SocketCore::SocketCore(std::shared_ptr<api_link::SecureAPIClient> client, Settings settings)
    : RunHost(std::move(settings.thread_name), settings.timing, std::move(settings.deliver)),
      api_client(std::move(client)),
      base_delay_(settings.reconnect_base_delay),
      max_delay_(settings.reconnect_max_delay),
      on_status_(std::move(settings.on_status)) {}

void SocketCore::emit_status(const std::shared_ptr<Link>& link, const std::string& status) {
    connected.store(status == "connected");
    if (!on_status_) return;
    hand_over(link, [cb = on_status_, status] { cb(status); });
}

HeaderList SocketCore::build_ws_headers() const {
    HeaderList headers;
    const std::string token = api_client->token_manager()->access_token();
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    if (!api_client->language().empty()) headers.emplace_back("Accept-Language", api_client->language());
    return headers;
}

bool SocketCore::refresh_token_if_needed() {
    try {
        return api_client->token_manager()->refresh_if_needed();
    } catch (...) {
        return false;
    }
}

void SocketCore::run_cycle(const std::shared_ptr<Link>& link) {
    Link& run = *link;
    double delay = base_delay_;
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
            connected.store(false);
            if (run.stop_requested()) return;
            next = after_attempt(link, result);
        }
        if (next == Next::end) return;
        if (next == Next::wait_from_base) delay = base_delay_;
        if (!run.wait(delay)) return;
        delay = std::min(delay * 2, max_delay_);
    }
}

}  // namespace socket_hub::detail
