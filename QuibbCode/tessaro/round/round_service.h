#pragma once
// The game service as the save, the load and the round end reach it: the
// reachability probe and three calls of the REST client. None of them throws
// for a network failure or an error reply; no value means the call failed.
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "services/api_link/secure_api_client.h"

namespace tessaro {

class RoundService {
public:
    virtual ~RoundService() = default;
    // True only when the service answered its health check.
    virtual bool is_connected() = 0;
    // GET of the service's copy of a saved round (its "user" object).
    virtual std::optional<nlohmann::ordered_json> get_game_state() = 0;
    // PATCH of that copy: identity, load count and score, each only when given.
    virtual std::optional<nlohmann::ordered_json> update_game_state(const api_link::GameStateUpdate& update) = 0;
    // PATCH of the progress with a copy of `records_data` (plus "bonus_exp": false).
    virtual std::optional<nlohmann::ordered_json> update_game_progress(const nlohmann::ordered_json& records_data) = 0;
};

// The application's REST client behind the interface; `probe` is the
// reachability check (its own time-out). Both must outlive this object.
class ApiRoundService final : public RoundService {
public:
    ApiRoundService(api_link::SecureAPIClient& client, std::function<bool()> probe)
        : client_(client), probe_(std::move(probe)) {}
    bool is_connected() override { return probe_ && probe_(); }
    std::optional<nlohmann::ordered_json> get_game_state() override { return client_.get_game_state(); }
    std::optional<nlohmann::ordered_json> update_game_state(const api_link::GameStateUpdate& update) override {
        return client_.update_game_state(update);
    }
    std::optional<nlohmann::ordered_json> update_game_progress(const nlohmann::ordered_json& records_data) override {
        return client_.update_game_progress(records_data);
    }

private:
    api_link::SecureAPIClient& client_;
    std::function<bool()> probe_;
};

}  // namespace tessaro
