#pragma once
// The service-replaceable parameters and the tunables read from them.
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tessaro {

struct Tunables {
    std::int64_t REGISTER_REMINDER_ROUNDS = 5;
    std::int64_t NUM_TRICKS_TO_SHOW = 0;
    std::int64_t EXP_BONUS = 0;
    std::int64_t MAX_LOAD_COUNT = 1;
    std::int64_t EXP_ADDITIONAL_MAX = 1000;
    std::int64_t BASE_LEVEL_EXP = 200;
    std::int64_t num_tricks_chosen = 0;
    friend bool operator==(const Tunables&, const Tunables&) = default;
};

// The built-in record: sections "game", "network", "ui", "ad", "video".
nlohmann::ordered_json builtin_game_params();

// A record from the service replaces `game_params` whole (any JSON object;
// anything else changes nothing and returns false) and sets the tunables from
// it in the service's order. A missing or non-integer "base_level_exp" of a
// present "game" section gives 200 and a missing "register_reminder_rounds"
// of a present "ad" section 5; every other missing section or key keeps the
// tunable's current value. The names of the kept keys are added to `kept`.
bool apply_service_game_params(const nlohmann::ordered_json& record, nlohmann::ordered_json& game_params,
                               Tunables& tunables, std::vector<std::string>* kept = nullptr);

}  // namespace tessaro
