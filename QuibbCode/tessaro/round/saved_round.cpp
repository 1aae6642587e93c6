#include "tessaro/round/saved_round.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <type_traits>

#include "tessaro_storage/json_files.h"

namespace tessaro {

using nlohmann::ordered_json;
using rules_engine::Card;
using rules_engine::LogicalSuit;
using rules_engine::Rank;
using rules_engine::Suit;
using rules_engine::Trick;

namespace {

constexpr std::array<LogicalSuit, 5> VOID_KEYS{LogicalSuit::Spade, LogicalSuit::Heart, LogicalSuit::Club,
                                               LogicalSuit::Diamond, LogicalSuit::Trump};

ordered_json text_json(std::string_view text) { return ordered_json(std::string(text)); }

ordered_json card_json(Card card) {
    return ordered_json::array({text_json(rules_engine::text(card.rank)), text_json(rules_engine::text(card.suit))});
}

ordered_json cards_json(const std::vector<Card>& cards) {
    ordered_json out = ordered_json::array();
    for (const Card card : cards) out.push_back(card_json(card));
    return out;
}

ordered_json ints_json(const std::vector<int>& ids) {
    ordered_json out = ordered_json::array();
    for (const int id : ids) out.push_back(id);
    return out;
}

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
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read_seat(const ordered_json& v, int& out) {
    if (!v.is_number_integer()) return false;
    const auto seat = v.get<std::int64_t>();
    if (seat < 0 || seat > 3) return false;
    out = static_cast<int>(seat);
    return true;
}

bool read_seats(const ordered_json& v, std::vector<int>& out) {
    if (!v.is_array()) return false;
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
    if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_string()) return false;
    try {
        out = rules_engine::card_from_text(v[0].get_ref<const std::string&>(), v[1].get_ref<const std::string&>());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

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

bool read_values(const ordered_json& r, LoadedRound& loaded) {
    SavedRoundValues& out = loaded.values;
    const auto has = [&](const char* key) { return r.contains(key); };

    if (has("game_state_id")) {
        const auto& id = r["game_state_id"];
        if (id.is_string())
            loaded.game_state_id = id.get<std::string>();
        else if (!id.is_null())
            return false;
    }
    if (has("is_called") && !read_bool(r["is_called"], out.is_called)) return false;
    if (has("called_suit") && !read_optional_suit(r["called_suit"], false, out.called_suit)) return false;
    if (has("host_player") && !r["host_player"].is_null()) {
        int seat = 0;
        if (!read_seat(r["host_player"], seat)) return false;
        out.host_player = seat;
    }
    if (has("is_anti_called") && !read_bool(r["is_anti_called"], out.is_anti_called)) return false;
    if (has("anti_called_trump") && !read_optional_suit(r["anti_called_trump"], true, out.anti_called_trump))
        return false;
    if (has("bottom_cards") && !read_cards(r["bottom_cards"], out.bottom_cards)) return false;
    if (has("trump_rank")) {
        const auto& rank = r["trump_rank"];
        if (!rank.is_string()) return false;
        const auto parsed = rules_engine::rank_from_text(rank.get_ref<const std::string&>());
        if (!parsed || *parsed == Rank::BJ || *parsed == Rank::RJ) return false;
        out.trump_rank = *parsed;
    }
    if (has("trump_suit") && !read_optional_suit(r["trump_suit"], true, out.trump_suit)) return false;
    if (has("saved_scores")) {
        const auto& scores = r["saved_scores"];
        if (!scores.is_array() || scores.size() != 4) return false;
        for (std::size_t i = 0; i < 4; ++i) {
            if (!scores[i].is_number_integer()) return false;
            out.saved_scores[i] = scores[i].get<std::int64_t>();
        }
    }

    // The hands and the teams have no usable default: a record without them
    // cannot be continued.
    if (!has("saved_hands") || !r["saved_hands"].is_array() || r["saved_hands"].size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (!read_cards(r["saved_hands"][i], out.saved_hands[i])) return false;
    const std::size_t hand_size = out.saved_hands[0].size();
    if (hand_size == 0) return false;
    for (const auto& hand : out.saved_hands)
        if (hand.size() != hand_size) return false;

    if (has("saved_partners")) {
        const auto& partners = r["saved_partners"];
        if (!partners.is_array() || partners.size() != 4) return false;
        out.saved_partners.assign(4, {});
        for (std::size_t i = 0; i < 4; ++i)
            if (!read_seats(partners[i], out.saved_partners[i])) return false;
    }

    if (!has("saved_teams") || !r["saved_teams"].is_array() || r["saved_teams"].size() != 2) return false;
    std::array<int, 4> seen{};
    for (std::size_t t = 0; t < 2; ++t) {
        if (!read_seats(r["saved_teams"][t], out.saved_teams[t])) return false;
        for (const int seat : out.saved_teams[t]) ++seen[static_cast<std::size_t>(seat)];
    }
    if (!std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; })) return false;

    if (has("saved_trick_winner") && !read_seat(r["saved_trick_winner"], out.saved_trick_winner)) return false;
    if (has("trick_history")) {
        const auto& history = r["trick_history"];
        if (!history.is_array()) return false;
        for (const auto& element : history) {
            Trick trick;
            if (!read_trick(element, trick)) return false;
            out.trick_history.push_back(std::move(trick));
        }
    }
    if (has("is_partner_revealed") && !read_bool(r["is_partner_revealed"], out.is_partner_revealed)) return false;
    if (has("suit_empty_players")) {
        const auto& voids = r["suit_empty_players"];
        if (!voids.is_object()) return false;
        for (const LogicalSuit suit : VOID_KEYS) {
            const auto it = voids.find(std::string(rules_engine::text(suit)));
            if (it == voids.end() || !read_seats(*it, out.suit_empty_players[suit])) return false;
        }
    }
    return true;
}

}  // namespace

std::string game_state_id(std::string_view nickname, std::int64_t epoch_seconds) {
    std::string id = "Quibb-";
    id += nickname;
    id += '-';
    id += std::to_string(epoch_seconds);
    return id;
}

SavedRound capture_saved_round(const RoundSnapshot& snapshot) {
    return SavedRound{game_state_id(snapshot.nickname, snapshot.epoch_seconds), snapshot.values,
                      snapshot.total_attack_score};
}

ordered_json saved_round_json(const SavedRound& record) {
    const SavedRoundValues& v = record.values;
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
    out["saved_teams"] = ordered_json::array({ints_json(v.saved_teams[0]), ints_json(v.saved_teams[1])});
    out["saved_trick_winner"] = v.saved_trick_winner;
    ordered_json history = ordered_json::array();
    for (const Trick& trick : v.trick_history) {
        ordered_json plays = ordered_json::array();
        for (const auto& entry : trick) plays.push_back(ordered_json::array({entry.player, cards_json(entry.cards)}));
        history.push_back(std::move(plays));
    }
    out["trick_history"] = std::move(history);
    out["is_partner_revealed"] = v.is_partner_revealed;
    ordered_json voids = ordered_json::object();
    for (const LogicalSuit suit : VOID_KEYS)
        voids[std::string(rules_engine::text(suit))] = ints_json(v.suit_empty_players[suit]);
    out["suit_empty_players"] = std::move(voids);
    return out;
}

void write_saved_round(const SavedRound& record, const std::filesystem::path& path) {
    tessaro_storage::save_json(saved_round_json(record), path);
}

std::optional<LoadedRound> parse_saved_round(const ordered_json& record) {
    try {
        if (!record.is_object()) return std::nullopt;
        LoadedRound loaded;
        if (!read_values(record, loaded)) return std::nullopt;
        return loaded;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<LoadedRound> read_saved_round(const std::filesystem::path& path) {
    const auto parsed = tessaro_storage::load_json(path);
    if (!parsed) return std::nullopt;
    return parse_saved_round(*parsed);
}

}  // namespace tessaro
