#pragma once
// Shared pieces of the sign-in tests: the session on the staged assets (with
// a home of its own), a REST client on the loopback fake service, and the
// requests the fake saw, as method, route and body.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "asset_finder/asset_finder.h"
#include "services/api_link/secure_api_client.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/scripted_token_source.h"


namespace signin_test {

using Json = nlohmann::ordered_json;

// Once per process: the session initialised on the staged assets, desktop.
void ensure_session();
// The session's changing state back to its start: defaults, English, signed
// out, the built-in game parameters, no exp_award_msg, no guest file.
void reset_session();

struct Seen {
    std::string method;
    std::string route;
    Json body;  // null when the body is empty or not JSON
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s);

// A REST client with a token pair on a fresh fake service.
struct ServiceRig {
    explicit ServiceRig(std::string access = "acc", std::string refresh = "r",
                        std::chrono::seconds limit = std::chrono::seconds(10));
    std::vector<Seen> seen(bool with_token_routes = false) const;

    tessaro_test::FakeGameService service;
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens;
    std::shared_ptr<api_link::SecureAPIClient> client;
};

}  // namespace signin_test
