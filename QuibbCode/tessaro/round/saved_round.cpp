/*
 * Turns a captured round into ordered JSON and back, and handles the file around it. On the way
 * out, a snapshot gets its id, becomes a record, and small helpers build the JSON handed to the
 * storage layer. On the way in, the storage layer reads the file, the form of its values is
 * checked one by one, and only a well-formed record goes on to saved_round_fault, which judges
 * whether the position can occur. Reading helpers report a bad value by returning false, so one
 * refusal drops the whole record and no half-read round gets out.
 */
#include "tessaro/round/saved_round.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>

#include "tessaro/round/saved_round_check.h"
#include "tessaro_storage/json_files.h"

namespace tessaro {

using nlohmann::ordered_json;
using rules_engine::Card;
using rules_engine::LogicalSuit;
using rules_engine::Rank;
using rules_engine::Suit;
using rules_engine::Trick;

namespace {

// Both the writer and the reader walk this list, so it fixes the order of the void lists in the
// file and the keys a loaded record must have.
constexpr std::array<LogicalSuit, 5> VOID_KEYS{LogicalSuit::Spade, LogicalSuit::Heart, LogicalSuit::Club,
                                               LogicalSuit::Diamond, LogicalSuit::Trump};

ordered_json text_json(std::string_view text) { return ordered_json(std::string(text)); }

// A card is the pair [rank text, suit text], the form read_card expects. The explicit array()
// matters because nlohmann can take a braced list of string-led pairs for an object.
ordered_json card_json(Card card) {
    return ordered_json::array({text_json(rules_engine::text(card.rank)), text_json(rules_engine::text(card.suit))});
}

ordered_json cards_json(const std::vector<Card>& cards) {
    // Starting from array() makes an empty list come out as []; a default-constructed value would
    // be null, which read_cards refuses.
    ordered_json out = ordered_json::array();
    for (const Card card : cards) out.push_back(card_json(card));
    return out;
}

// As in cards_json, an empty list is written as [], so a void list with no seats can be read back.
ordered_json ints_json(const std::vector<int>& ids) {
    ordered_json out = ordered_json::array();
    for (const int id : ids) out.push_back(id);
    return out;
}

// No value becomes null. A suit goes in as its symbol, because nlohmann would store a bare enum as
// its number and read_optional_suit accepts only text.
template <typename T>
ordered_json optional_json(const std::optional<T>& value) {
    if (!value) return nullptr;
    if constexpr (std::is_same_v<T, Suit>)
        return text_json(rules_engine::text(*value));
    else
        return *value;
}

// ---- reading: each helper fails by returning false (nothing throws out)

bool read_bool(const ordered_json& v, bool& out) {
    // Only true and false pass; 0, 1 and "true" are refused. The output is untouched on a refusal.
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

// A whole number within [low, high], taken without wrapping: an unsigned
// value beyond the signed range or any value outside the bounds is refused.
bool read_integer(const ordered_json& v, std::int64_t low, std::int64_t high, std::int64_t& out) {
    // The unsigned case comes first because nlohmann stores a parsed non-negative number as
    // unsigned, and is_number_integer() is true for it as well. The test for a negative upper
    // bound keeps the cast of `high` from turning into a huge limit.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (high < 0 || u > static_cast<std::uint64_t>(high)) return false;
        const auto value = static_cast<std::int64_t>(u);
        if (value < low) return false;
        out = value;
        return true;
    }
    // Numbers with a fraction part stop here, so 3.0 is refused even though its value is whole.
    if (!v.is_number_integer()) return false;
    const auto value = v.get<std::int64_t>();
    if (value < low || value > high) return false;
    out = value;
    return true;
}

// Seats are 0 to 3, so 4 or -1 is refused before the narrowing to int, and later code can use the
// seat as an index.
bool read_seat(const ordered_json& v, int& out) {
    std::int64_t seat = 0;
    if (!read_integer(v, 0, 3, seat)) return false;
    out = static_cast<int>(seat);
    return true;
}

// A list of seats: at most four, as no list of distinct seats holds more.
bool read_seats(const ordered_json& v, std::vector<int>& out) {
    // Repeats such as [0, 0] pass here. The teams are checked for them in read_values, and the
    // other lists in saved_round_fault.
    if (!v.is_array() || v.size() > 4) return false;
    out.clear();
    for (const auto& element : v) {
        int seat = 0;
        if (!read_seat(element, seat)) return false;
        out.push_back(seat);
    }
    return true;
}

// A suit symbol, or also "BJ" / "RJ" when jokers are allowed; null gives no value.
bool read_optional_suit(const ordered_json& v, bool jokers, std::optional<Suit>& out) {
    if (v.is_null()) {
        // Null is a valid form and clears the value; whether the round can do without that suit is
        // decided by saved_round_fault.
        out.reset();
        return true;
    }
    if (!v.is_string()) return false;
    const auto suit = rules_engine::suit_from_text(v.get_ref<const std::string&>());
    if (!suit) return false;
    if (!jokers && (*suit == Suit::BJ || *suit == Suit::RJ)) return false;
    out = suit;
    return true;
}

bool read_card(const ordered_json& v, Card& out) {
    // The size test must come before v[0] and v[1], since indexing a const array past its end is
    // undefined in nlohmann.
    if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_string()) return false;
    // A rank or suit text that makes card_from_text throw becomes an ordinary refusal, so the
    // caller can still name the key.
    try {
        out = rules_engine::card_from_text(v[0].get_ref<const std::string&>(), v[1].get_ref<const std::string&>());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// An empty list is accepted; callers that need cards test for that themselves. After a refusal
// `out` may hold the cards read so far, so it must not be used.
bool read_cards(const ordered_json& v, std::vector<Card>& out) {
    if (!v.is_array()) return false;
    out.clear();
    out.reserve(v.size());
    for (const auto& element : v) {
        Card card{};
        if (!read_card(element, card)) return false;
        out.push_back(card);
    }
    return true;
}

// A trick: its four plays, each [seat, [cards]] with at least one card.
bool read_trick(const ordered_json& v, Trick& out) {
    // Only the shape is checked here. Turn order and equal card counts within the trick are left
    // to history_fault.
    if (!v.is_array() || v.size() != 4) return false;
    out.clear();
    for (const auto& play : v) {
        if (!play.is_array() || play.size() != 2) return false;
        rules_engine::TrickEntry entry;
        if (!read_seat(play[0], entry.player) || !read_cards(play[1], entry.cards) || entry.cards.empty())
            return false;
        out.push_back(std::move(entry));
    }
    return true;
}

// The first key whose value has not its form, or nullopt.
std::optional<std::string> read_values(const ordered_json& r, LoadedRound& loaded) {
    // Values are written in place as they are read, so after a refusal `loaded` is partly filled;
    // parse_saved_round then drops it.
    SavedRoundValues& out = loaded.values;
    // Each lookup below has to be guarded by this test, because operator[] on a const object needs
    // the key to exist. A missing optional key skips its read and leaves the default from
    // SavedRoundValues.
    const auto has = [&](const char* key) { return r.contains(key); };
    const auto bad = [](const char* key) { return std::optional<std::string>(std::string("\"") + key + "\" has the wrong form"); };
    const auto missing = [](const char* key) { return std::optional<std::string>(std::string("\"") + key + "\" is missing"); };

    // A missing id and a null id both leave no value; any other type than text is refused.
    if (has("game_state_id")) {
        const auto& id = r["game_state_id"];
        if (id.is_string())
            loaded.game_state_id = id.get<std::string>();
        else if (!id.is_null())
            return bad("game_state_id");
    }
    if (has("is_called") && !read_bool(r["is_called"], out.is_called)) return bad("is_called");
    // A called suit may not be a joker, while the anti-call and the trump suit below may be, hence
    // the differing flag.
    if (has("called_suit") && !read_optional_suit(r["called_suit"], false, out.called_suit)) return bad("called_suit");
    // Null leaves the host without a value. That is sound in form, but saved_round_fault refuses
    // such a round.
    if (has("host_player") && !r["host_player"].is_null()) {
        int seat = 0;
        if (!read_seat(r["host_player"], seat)) return bad("host_player");
        out.host_player = seat;
    }
    if (has("is_anti_called") && !read_bool(r["is_anti_called"], out.is_anti_called)) return bad("is_anti_called");
    if (has("anti_called_trump") && !read_optional_suit(r["anti_called_trump"], true, out.anti_called_trump))
        return bad("anti_called_trump");
    if (has("bottom_cards") && !read_cards(r["bottom_cards"], out.bottom_cards)) return bad("bottom_cards");
    if (has("trump_rank")) {
        const auto& rank = r["trump_rank"];
        if (!rank.is_string()) return bad("trump_rank");
        // Any printed rank passes as to form; saved_round_fault then narrows it to LEAD_RANK.
        const auto parsed = rules_engine::rank_from_text(rank.get_ref<const std::string&>());
        if (!parsed || *parsed == Rank::BJ || *parsed == Rank::RJ) return bad("trump_rank");
        out.trump_rank = *parsed;
    }
    if (has("trump_suit") && !read_optional_suit(r["trump_suit"], true, out.trump_suit)) return bad("trump_suit");
    if (has("saved_scores")) {
        // The round keeps each score as an int.
        const auto& scores = r["saved_scores"];
        // The bounds are those of int although the field is 64 bits wide. A score of -5 passes
        // here and is refused later by winners_fault.
        if (!scores.is_array() || scores.size() != 4) return bad("saved_scores");
        for (std::size_t i = 0; i < 4; ++i)
            if (!read_integer(scores[i], std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                              out.saved_scores[i]))
                return bad("saved_scores");
    }

    // The hands, the partner lists and the teams have no usable default: a
    // record without them cannot be continued (and an empty partner list
    // would not be written back in a readable form).
    if (!has("saved_hands")) return missing("saved_hands");
    if (!r["saved_hands"].is_array() || r["saved_hands"].size() != 4) return bad("saved_hands");
    for (std::size_t i = 0; i < 4; ++i)
        if (!read_cards(r["saved_hands"][i], out.saved_hands[i])) return bad("saved_hands");
    // The first hand sets the length for all four, so hands of 10, 10, 10 and 9 cards are refused,
    // as are four empty ones.
    const std::size_t hand_size = out.saved_hands[0].size();
    if (hand_size == 0) return bad("saved_hands");
    for (const auto& hand : out.saved_hands)
        if (hand.size() != hand_size) return bad("saved_hands");

    if (!has("saved_partners")) return missing("saved_partners");
    const auto& partners = r["saved_partners"];
    if (!partners.is_array() || partners.size() != 4) return bad("saved_partners");
    // The four empty lists must exist before the loop, which fills them by index.
    out.saved_partners.assign(4, {});
    for (std::size_t i = 0; i < 4; ++i)
        if (!read_seats(partners[i], out.saved_partners[i])) return bad("saved_partners");

    if (!has("saved_teams")) return missing("saved_teams");
    if (!r["saved_teams"].is_array() || r["saved_teams"].size() != 2) return bad("saved_teams");
    // Counts how often each seat is named over both teams. [0, 2] and [1, 3] give 1, 1, 1, 1 and
    // pass; [0, 1] and [1, 3] give 1, 2, 0, 1 and are refused. Teams of one and three seats also
    // pass.
    std::array<int, 4> seen{};
    for (std::size_t t = 0; t < 2; ++t) {
        if (!read_seats(r["saved_teams"][t], out.saved_teams[t])) return bad("saved_teams");
        for (const int seat : out.saved_teams[t]) ++seen[static_cast<std::size_t>(seat)];
    }
    if (!std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; })) return bad("saved_teams");

    if (has("saved_trick_winner") && !read_seat(r["saved_trick_winner"], out.saved_trick_winner))
        return bad("saved_trick_winner");
    if (has("trick_history")) {
        const auto& history = r["trick_history"];
        if (!history.is_array()) return bad("trick_history");
        // Tricks are appended in file order, which must be the order of play, as winners_fault
        // follows the lead from one trick to the next.
        for (const auto& element : history) {
            Trick trick;
            if (!read_trick(element, trick)) return bad("trick_history");
            out.trick_history.push_back(std::move(trick));
        }
    }
    if (has("is_partner_revealed") && !read_bool(r["is_partner_revealed"], out.is_partner_revealed))
        return bad("is_partner_revealed");
    if (has("suit_empty_players")) {
        const auto& voids = r["suit_empty_players"];
        if (!voids.is_object()) return bad("suit_empty_players");
        // The object may be absent, but once it is there it needs all five lists; one missing suit
        // refuses the record. Additional keys are ignored.
        for (const LogicalSuit suit : VOID_KEYS) {
            const auto it = voids.find(std::string(rules_engine::text(suit)));
            if (it == voids.end() || !read_seats(*it, out.suit_empty_players[suit])) return bad("suit_empty_players");
        }
    }
    return std::nullopt;
}

}  // namespace

// Nickname "abc" and second 1700000000 give "Quibb-abc-1700000000". The nickname goes in
// unchanged, hyphens included, so the id cannot be split reliably at its hyphens.
std::string game_state_id(std::string_view nickname, std::int64_t epoch_seconds) {
    std::string id = "Quibb-";
    id += nickname;
    id += '-';
    id += std::to_string(epoch_seconds);
    return id;
}

// The id depends only on the nickname and the whole second, so two captures within one second
// share it.
SavedRound capture_saved_round(const RoundSnapshot& snapshot) {
    return SavedRound{game_state_id(snapshot.nickname, snapshot.epoch_seconds), snapshot.values,
                      snapshot.total_attack_score};
}

ordered_json saved_round_json(const SavedRound& record) {
    const SavedRoundValues& v = record.values;
    // ordered_json keeps keys in the order they are added, so the order of the assignments below
    // is the key order of the file. A renamed key must be renamed in read_values too.
    ordered_json out = ordered_json::object();
    out["game_state_id"] = record.game_state_id;
    out["is_called"] = v.is_called;
    out["called_suit"] = optional_json(v.called_suit);
    out["host_player"] = optional_json(v.host_player);
    out["is_anti_called"] = v.is_anti_called;
    out["anti_called_trump"] = optional_json(v.anti_called_trump);
    out["bottom_cards"] = cards_json(v.bottom_cards);
    out["trump_rank"] = text_json(rules_engine::text(v.trump_rank));
    out["trump_suit"] = optional_json(v.trump_suit);
    ordered_json scores = ordered_json::array();
    for (const auto score : v.saved_scores) scores.push_back(score);
    out["saved_scores"] = std::move(scores);
    ordered_json hands = ordered_json::array();
    for (const auto& hand : v.saved_hands) hands.push_back(cards_json(hand));
    out["saved_hands"] = std::move(hands);
    ordered_json partners = ordered_json::array();
    for (const auto& ids : v.saved_partners) partners.push_back(ints_json(ids));
    out["saved_partners"] = std::move(partners);
    // The defence is written first and the attack second; the reader tells the teams apart by this
    // position alone.
    out["saved_teams"] = ordered_json::array({ints_json(v.saved_teams[0]), ints_json(v.saved_teams[1])});
    out["saved_trick_winner"] = v.saved_trick_winner;
    ordered_json history = ordered_json::array();
    for (const Trick& trick : v.trick_history) {
        ordered_json plays = ordered_json::array();
        // Each play becomes [seat, [cards]], the shape read_trick asks for, with the leader's play
        // first as in the trick itself.
        for (const auto& entry : trick) plays.push_back(ordered_json::array({entry.player, cards_json(entry.cards)}));
        history.push_back(std::move(plays));
    }
    out["trick_history"] = std::move(history);
    out["is_partner_revealed"] = v.is_partner_revealed;
    ordered_json voids = ordered_json::object();
    // All five lists are written, empty ones included, because the reader refuses the object if
    // one is absent.
    for (const LogicalSuit suit : VOID_KEYS)
        voids[std::string(rules_engine::text(suit))] = ints_json(v.suit_empty_players[suit]);
    out["suit_empty_players"] = std::move(voids);
    return out;
}

void write_saved_round(const SavedRound& record, const std::filesystem::path& path) {
    tessaro_storage::save_json(saved_round_json(record), path);
}

// Checks form only; a record accepted here may still be a position that cannot occur. `fault` is
// written on a refusal and otherwise left as it was.
std::optional<LoadedRound> parse_saved_round(const ordered_json& record, std::string* fault) {
    const auto refuse = [&](std::string why) -> std::optional<LoadedRound> {
        if (fault) *fault = std::move(why);
        return std::nullopt;
    };
    // Anything the JSON library throws while values are taken ends as a refusal, which keeps the
    // promise that nothing is thrown.
    try {
        if (!record.is_object()) return refuse("not a JSON object");
        LoadedRound loaded;
        if (auto why = read_values(record, loaded)) return refuse(std::move(*why));
        return loaded;
    } catch (const std::exception&) {
        return refuse("unreadable values");
    }
}

std::optional<LoadedRound> read_saved_round(const std::filesystem::path& path, std::string* fault) {
    // Cleared first so that an empty text after nullopt can mean a missing file and not a leftover
    // from an earlier call.
    if (fault) fault->clear();
    const auto refuse = [&](std::string why) -> std::optional<LoadedRound> {
        if (fault) *fault = std::move(why);
        return std::nullopt;
    };
    try {
        const auto file = tessaro_storage::read_json_file(path, tessaro_storage::GAME_STATE_READ_LIMIT);
        // Must come before the test of the value, or a file that was never saved would be reported
        // as a faulty one.
        if (file.missing) return std::nullopt;
        if (!file.value) return refuse("the file is " + file.fault);
        std::string why;
        auto loaded = parse_saved_round(*file.value, &why);
        if (!loaded) return refuse(std::move(why));
        // Runs only on a record of sound form and covers both its id and its values.
        if (auto position = saved_round_fault(*loaded)) return refuse(std::move(*position));
        return loaded;
    } catch (const std::exception&) {
        return refuse("the file is unreadable");
    }
}

}  // namespace tessaro
