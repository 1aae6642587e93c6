#pragma once
// Small records and a recording service for the saved-round tests.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessaro/round/round_service.h"
#include "tessaro/round/saved_round.h"

namespace record_test {

// Cards written as "A♠", "10♦", "BJ", "RJ".
rules_engine::Card card(std::string_view text);
std::vector<rules_engine::Card> cards(std::initializer_list<std::string_view> texts);

// The small round of the golden file: one finished trick, one card per hand.
tessaro::SavedRound golden_record();
// Its bytes as a standard encoder writes them.
extern const char* const GOLDEN_TEXT;

// A reachable record of a round at the start of trick `tricks_done + 1` with
// 25 - tricks_done cards per hand: the decks dealt in order, host 0, hearts
// called, the holders of the called card defending, each seat playing its
// first card and each trick's winner leading the next.
tessaro::SavedRound dealt_record(int tricks_done);

// Records every call with its argument as JSON.
class RecordingService final : public tessaro::RoundService {
public:
    bool connected = true;
    std::optional<nlohmann::ordered_json> game_state_copy = nlohmann::ordered_json::object();
    std::optional<nlohmann::ordered_json> update_reply = nlohmann::ordered_json::object();
    std::optional<nlohmann::ordered_json> progress_reply = nlohmann::ordered_json::object();
    std::vector<std::string> calls;               // "is_connected", "get_game_state", ...
    std::vector<nlohmann::ordered_json> bodies;   // one per update call, in order

    bool is_connected() override;
    std::optional<nlohmann::ordered_json> get_game_state() override;
    std::optional<nlohmann::ordered_json> update_game_state(const api_link::GameStateUpdate& update) override;
    std::optional<nlohmann::ordered_json> update_game_progress(const nlohmann::ordered_json& records_data) override;
};

}  // namespace record_test
