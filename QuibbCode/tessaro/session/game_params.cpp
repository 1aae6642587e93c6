/*
 * Builds the parameter record the program starts with and lets a record from the service take its
 * place. A replacement has two results: the JSON is copied whole, and selected integers are read
 * from it into the tunables. The two can differ afterwards, because a key the service leaves out
 * is gone from the JSON while its tunable may keep an earlier number.
 */
#include "tessaro/session/game_params.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaro/session/deployment.h"

namespace tessaro {

using nlohmann::ordered_json;

ordered_json builtin_game_params() {
    namespace d = deployment;
    ordered_json gp = ordered_json::object();
    gp["game"] = {{"max_rooms", 200},     {"reconnect_grace_seconds", 90}, {"max_load_count", 3},
                  {"num_tricks_to_show", 20}, {"base_level_exp", 200},     {"exp_bonus", 200}};
    gp["network"] = {{"web_base", std::string(d::web_base)}, {"ws_base", std::string(d::ws_base)}};
    gp["ui"] = {{"banner_text_en", "Welcome to Tessaro v1.0!"},
                {"banner_text_zh", "欢迎使用青岚 v1.0！"},
                {"num_leaderboard_entries", 20}};
    gp["ad"] = {{"android", {{"int_id_test", std::string(d::ad_android_test)},
                             {"int_id_real", std::string(d::ad_android_real)}}},
                {"ios", {{"int_id_test", std::string(d::ad_ios_test)}, {"int_id_real", std::string(d::ad_ios_real)}}},
                {"register_reminder_rounds", 5}};
    // Joins base, language and key with slashes, so "demo_1" for "chn" ends in "/chn/demo_1"; each
    // key doubles as the last part of its address.
    auto videos = [](std::string_view lang) {
        const std::string base = std::string(deployment::video_base) + "/" + std::string(lang) + "/";
        ordered_json v = ordered_json::object();
        for (const char* key : {"demo_1", "demo_2", "demo_3", "demo_4", "more"}) v[key] = base + key;
        return v;
    };
    gp["video"] = {{"chn", videos("chn")}, {"eng", videos("eng")}};
    return gp;
}

namespace {

// The pointer leads into `record`, so it is good only while that record lives unchanged. A section
// of the wrong kind counts as absent.
const ordered_json* section(const ordered_json& record, const char* name) {
    const auto it = record.find(name);
    return it != record.end() && it->is_object() ? &*it : nullptr;
}

// Accepts JSON integers only: 20 is read, while 20.0 and "20" give nullopt just as a missing key
// does.
std::optional<std::int64_t> integer(const ordered_json* sec, const char* key) {
    if (!sec) return std::nullopt;
    const auto it = sec->find(key);
    if (it == sec->end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

}  // namespace

bool apply_service_game_params(const ordered_json& record, ordered_json& game_params, Tunables& t,
                               std::vector<std::string>* kept) {
    if (!record.is_object()) return false;
    game_params = record;
    const ordered_json* game = section(record, "game");
    const ordered_json* ad = section(record, "ad");
    // Tries the record's integer, then the fallback, then leaves the value alone and notes the
    // key. The fallback needs its section: {"game": {}} sets BASE_LEVEL_EXP to 200 without a note,
    // but REGISTER_REMINDER_ROUNDS stays and is noted, as "ad" is absent.
    auto take = [&](std::int64_t& into, const ordered_json* sec, const char* key,
                    std::optional<std::int64_t> fallback = std::nullopt) {
        if (auto v = integer(sec, key)) {
            into = *v;
        } else if (sec && fallback) {
            into = *fallback;
        } else if (kept) {
            kept->push_back(key);
        }
    };
    take(t.EXP_ADDITIONAL_MAX, game, "exp_additional_max");
    take(t.NUM_TRICKS_TO_SHOW, game, "num_tricks_to_show");
    take(t.EXP_BONUS, game, "exp_bonus");
    take(t.MAX_LOAD_COUNT, game, "max_load_count");
    // Runs after NUM_TRICKS_TO_SHOW is settled, so the choice is reset to it even when the record
    // lacks the key.
    t.num_tricks_chosen = t.NUM_TRICKS_TO_SHOW;
    take(t.BASE_LEVEL_EXP, game, "base_level_exp", 200);
    take(t.REGISTER_REMINDER_ROUNDS, ad, "register_reminder_rounds", 5);
    return true;
}

}  // namespace tessaro
