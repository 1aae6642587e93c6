#pragma once
// The development game service: accounts, friends, the leaderboard, the
// cloud copy of a saved game and the tables a signed-in client uses, on one
// loopback port (REST, the presence socket and the table sockets), with its
// state in memory for the run. Its tables play real rounds by the card rules:
// every seat without a signed-in player is taken by the computer player,
// which also plays for a player whose turn time runs out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules_engine/card_model.h"

namespace dev_service {

struct Options {
    int port = 8000;              // 0: one the system picks
    int workers = 4;              // the threads that serve every connection
    double turn_seconds = 60;     // a player's time for a burial or a play, as the table tells
    double pause_seconds = 0.8;   // between two seats' plays (0: none, for tests)
    std::optional<std::uint64_t> seed;  // the shuffles of a run repeat with it
    std::string version = "1.1";  // what "/version/" answers
    // The key the tokens are signed with; empty: one drawn at random for the run.
    std::string signing_key;
    // Where the service's lines go (one request per line, the verification
    // codes, what the tables do); standard output when empty.
    std::function<void(const std::string&)> out;
};

// The largest body a route takes: a small JSON object, or for the avatar's
// upload a picture of up to kBodyLimit.
inline constexpr std::size_t kJsonBodyLimit = 64u << 10;
std::size_t route_body_limit(const std::string& method, const std::string& path);

// The JSON body of a request as a route reads it: an object (an empty body
// is an empty object); nullopt for text that is not JSON, a JSON value that
// is not an object, or nesting deeper than `max_depth`.
std::optional<nlohmann::ordered_json> parse_body(const std::string& text, int max_depth = 32);

class DevService {
public:
    explicit DevService(Options options);
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    int port() const;
    std::string site() const;  // "http://127.0.0.1:<port>"
    // A verified account (its nickname the address's part before "@").
    void add_account(const std::string& email, const std::string& password);
    // One line of standard input ("help" lists them); false for one it does not know.
    bool command(const std::string& line);
    // Ends the tables and closes every connection; the destructor calls it.
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Where `cards` lie in `hand` as the client's hand on screen shows them,
// as " 3 4": 1-based places, each card once. The client sorts the hand by
// the hand order of `trump` and then shows the trump-rank cards with the
// trump suit's first, then in the order ♠ ♥ ♣ ♦.
std::string places_on_screen(std::vector<rules_engine::Card> hand, std::span<const rules_engine::Card> cards,
                             rules_engine::TrumpSuit trump);

// The lines of "help".
std::vector<std::string> command_help();

}  // namespace dev_service
