#pragma once
// The leaderboard data as the panel keeps it: for each category ("all",
// "monthly", "weekly") the entries that are objects, in their order, each
// reduced to what its row shows and the id the player's own row is found by
// (80 bytes an entry, its texts back to back in one buffer of the Standings,
// where a parsed JSON entry takes several times that in allocations of its
// own). Made from a results_by_category mapping, or straight from the text
// of the service's reply by read_leaderboard_reply, which never holds the
// parsed entries. Plain values: safe to make on a worker and move to the
// GUI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "widget_kit/number_text.h"

namespace ranking_view {

// Where a text of an entry lies in the texts of the Standings holding it.
struct TextSpan {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::uint32_t offset = 0;  // kNone: no text at all
    std::uint32_t length = 0;
};

struct StandingsEntry {
    // "rank" and "level": 0 when missing or not a number.
    widget_kit::Number rank{0};
    widget_kit::Number level{0};
    // "player" and "score": a text as it is, a number in its caption form,
    // empty when missing or of another kind (UTF-8).
    TextSpan player;
    TextSpan score;
    // "status" when it is a text (Standings::status).
    TextSpan status{TextSpan::kNone, 0};
    std::optional<nlohmann::ordered_json> user_id;
};

class Standings {
public:
    static constexpr int kCategories = 3;
    // 0, 1, 2 for "all", "monthly", "weekly"; -1 for any other key.
    static int category_index(std::string_view key);

    static Standings from_json(const nlohmann::ordered_json& lst_players);
    // An entry of a parsed list, its texts kept here.
    StandingsEntry entry_of(const nlohmann::ordered_json& entry);

    // An entry's texts.
    std::string_view text(TextSpan span) const;
    std::string_view player(const StandingsEntry& e) const { return text(e.player); }
    std::string_view score(const StandingsEntry& e) const { return text(e.score); }
    std::optional<std::string_view> status(const StandingsEntry& e) const;
    // Keeps a text for an entry (the texts' room is taken up front by
    // reserve_texts when their total is known to be at most so much).
    TextSpan keep(std::string_view text);
    void reserve_texts(std::size_t bytes);

    // The mapping held at least one key (any key).
    bool has_keys() const { return has_keys_; }
    void set_has_keys(bool on) { has_keys_ = on; }
    // A category's entries; null when the mapping has no list under its key.
    const std::vector<StandingsEntry>* list(int category) const;
    // A category's list starts empty (again, for a repeated key: the last
    // counts), with room for `reserve` entries.
    void start_list(int category, std::size_t reserve = 0);
    // Gives back the room of lists far below what was reserved for them.
    void fit();
    // A category's key holds no list (a later value that is not one).
    void drop_list(int category);
    // Appends to a started list.
    void add(int category, StandingsEntry entry);

private:
    bool has_keys_ = false;
    std::array<std::optional<std::vector<StandingsEntry>>, kCategories> lists_{};
    std::string texts_;
};

// Reads the service's leaderboard reply (a JSON text) without parsing its
// entries into JSON: the entries of the three category lists under
// "results_by_category" go into `out` (replacing what it held), and the
// result is the rest of the reply with those lists left empty, for the
// caller's checks ("error", the mapping's keys). Throws
// nlohmann::json::parse_error for a text that is not JSON.
nlohmann::ordered_json read_leaderboard_reply(std::string_view text, Standings& out);

}  // namespace ranking_view
