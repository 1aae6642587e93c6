#pragma once
// The saved round record: a deep snapshot of a running single-player round
// taken at the start of a trick, its file form (17 keys in a fixed order,
// written by the storage layer's one JSON writer with the atomic write), and
// the checked reading of that file.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules_engine/card_model.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/trick_scoring.h"

namespace tessaro {

// The round values a record holds, besides its identity. Plain values: a
// copy shares nothing with the round it came from.
struct SavedRoundValues {
    bool is_called = false;
    std::optional<rules_engine::Suit> called_suit;
    std::optional<int> host_player;
    bool is_anti_called = false;
    std::optional<rules_engine::Suit> anti_called_trump;  // a suit, BJ or RJ
    std::vector<rules_engine::Card> bottom_cards;
    rules_engine::Rank trump_rank = rules_engine::LEAD_RANK;
    rules_engine::TrumpSuit trump_suit;
    std::array<std::int64_t, 4> saved_scores{};
    std::array<std::vector<rules_engine::Card>, 4> saved_hands;
    // Four lists by player id when captured; empty when a loaded record had none.
    std::vector<std::vector<int>> saved_partners;
    std::array<std::vector<int>, 2> saved_teams;  // defence, attack
    int saved_trick_winner = 0;
    std::vector<rules_engine::Trick> trick_history;
    bool is_partner_revealed = false;
    rules_engine::SuitEmptyPlayers suit_empty_players;

    friend bool operator==(const SavedRoundValues&, const SavedRoundValues&) = default;
};

// What the trick loop hands over at capture.
struct RoundSnapshot {
    std::string nickname;          // the settings' "nickname"
    std::int64_t epoch_seconds{};  // whole seconds since the Unix epoch
    SavedRoundValues values;
    std::int64_t total_attack_score{};  // the attack total at this moment
};

// A captured record, and the attack total at capture kept beside it (not
// part of the file): a save reports that total, so a round resumed from the
// record never counts a trick twice.
struct SavedRound {
    std::string game_state_id;
    SavedRoundValues values;
    std::int64_t attack_total_at_capture{};
};

// "Quibb-" + nickname + "-" + seconds.
std::string game_state_id(std::string_view nickname, std::int64_t epoch_seconds);

// The record of a snapshot (a deep copy).
SavedRound capture_saved_round(const RoundSnapshot& snapshot);

// The record as its 17 keys, in the file's order.
nlohmann::ordered_json saved_round_json(const SavedRound& record);

// Writes the record to `path` through the atomic write (synced, renamed over
// the old file). Throws what the storage layer throws (std::filesystem::
// filesystem_error on a write failure; the old file is then unchanged).
void write_saved_round(const SavedRound& record, const std::filesystem::path& path);

// A record read back: its identity (no value when missing or null) and the
// values, with the defaults of the load for the keys it lacks.
struct LoadedRound {
    std::optional<std::string> game_state_id;
    SavedRoundValues values;
    friend bool operator==(const LoadedRound&, const LoadedRound&) = default;
};

// Checks the form of a parsed record and takes its values. nullopt unless it
// is an object whose present keys have their forms: known cards, seats 0..3,
// whole numbers that fit the round's types (never wrapped), four hands of one
// length (at least one card each), four partner lists, two teams that
// partition the seats, and the five void keys. Keys that may be missing take
// the load's defaults (trump rank "7", seat 0 to lead, the five void keys
// empty, ...); saved_hands, saved_partners and saved_teams must be there.
// On a refusal `fault` (when given) names the key. Never throws.
std::optional<LoadedRound> parse_saved_round(const nlohmann::ordered_json& record, std::string* fault = nullptr);

// The record of the file at `path` when its form is sound and its values are
// a reachable position (saved_round_fault); the file is read within
// GAME_STATE_READ_LIMIT and never changed. nullopt for a missing file (`fault`
// left empty) and for any refusal (`fault` says what was wrong). Never throws.
std::optional<LoadedRound> read_saved_round(const std::filesystem::path& path, std::string* fault = nullptr);

// The record of the running round, replaced whole at each capture and read
// whole by the save on another thread.
class SavedRoundSlot {
public:
    void store(SavedRound record) { slot_.store(std::make_shared<const SavedRound>(std::move(record))); }
    void store(std::shared_ptr<const SavedRound> record) { slot_.store(std::move(record)); }
    void clear() { slot_.store(nullptr); }
    std::shared_ptr<const SavedRound> load() const { return slot_.load(); }

private:
    std::atomic<std::shared_ptr<const SavedRound>> slot_;
};

}  // namespace tessaro
