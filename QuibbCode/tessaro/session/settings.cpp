/*
 * Reads, checks and creates the settings record. At start-up load_or_create_params reads the
 * stored file, params_fault judges the kinds of its entries, and a usable record is wrapped as
 * Params; a faulty file goes to keep_damaged_file and the defaults are saved instead. The typed
 * readers convert without testing the kind first, so they rely on that judgement. Nothing here
 * takes a lock.
 */
#include "tessaro/session/settings.h"

#include <stdexcept>
#include <system_error>

#include "tessaro_storage/json_files.h"
#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/named_logger.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/session/themes.h"

namespace tessaro {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

Params::Params(ordered_json record) : json_(std::move(record)) {
    // Tests json_, since record has been moved from by now; the finds and key writes of the
    // accessors rely on an object.
    if (!json_.is_object()) throw std::invalid_argument("the settings record must be a JSON object");
}

Params Params::defaults(const std::string& music_file) {
    Params p;
    p.json_["first_time_run"] = true;
    p.json_["language"] = "ENG";
    p.json_["background_theme"] = std::string(DEFAULT_THEME);
    ordered_json avatars = ordered_json::array();
    for (auto name : avatar_files_default) avatars.push_back(std::string(name));
    p.json_["avatar_files"] = std::move(avatars);
    p.json_["nickname"] = "Player";
    p.json_["music_file"] = music_file;
    p.json_["music_on"] = false;
    p.json_["sound_effect_on"] = true;
    return p;
}

namespace {

template <class T>
std::optional<T> entry(const ordered_json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    // get throws when the stored kind does not convert, null included; only an absent key gives
    // nullopt.
    return it->get<T>();
}

}  // namespace

bool Params::first_time_run() const { return entry<bool>(json_, "first_time_run").value_or(true); }
std::string Params::language() const { return entry<std::string>(json_, "language").value_or("ENG"); }
std::optional<std::string> Params::background_theme() const { return entry<std::string>(json_, "background_theme"); }
std::optional<std::string> Params::nickname() const { return entry<std::string>(json_, "nickname"); }
std::optional<std::string> Params::music_file() const { return entry<std::string>(json_, "music_file"); }
std::optional<bool> Params::music_on() const { return entry<bool>(json_, "music_on"); }
std::optional<bool> Params::sound_effect_on() const { return entry<bool>(json_, "sound_effect_on"); }

std::optional<std::vector<std::string>> Params::avatar_files() const {
    const auto it = json_.find("avatar_files");
    if (it == json_.end()) return std::nullopt;
    std::vector<std::string> out;
    // An item that is no text becomes an empty one instead of being dropped, so indices keep
    // matching seats: [null, "a", "b", "c"] gives "", "a", "b", "c".
    for (const auto& item : *it) out.push_back(item.is_string() ? item.get<std::string>() : std::string());
    return out;
}

std::optional<std::string> params_fault(const ordered_json& record) {
    if (!record.is_object()) return "not a JSON object";
    struct Kind {
        const char* key;
        bool (ordered_json::*test)() const noexcept;
    };
    static constexpr Kind kinds[] = {{"first_time_run", &ordered_json::is_boolean},
                                     {"language", &ordered_json::is_string},
                                     {"background_theme", &ordered_json::is_string},
                                     {"nickname", &ordered_json::is_string},
                                     {"music_file", &ordered_json::is_string},
                                     {"music_on", &ordered_json::is_boolean},
                                     {"sound_effect_on", &ordered_json::is_boolean}};
    for (const Kind& k : kinds) {
        const auto it = record.find(k.key);
        // An absent key passes, but a present null fails its test; music_on stored as 1 is refused
        // too, a number being no boolean.
        if (it != record.end() && !((*it).*(k.test))()) return std::string("\"") + k.key + "\" has the wrong kind";
    }
    const auto av = record.find("avatar_files");
    if (av != record.end()) {
        // The array test is needed beside the size: an object with four keys also has size 4.
        if (!av->is_array() || av->size() != avatar_files_default.size())
            return "\"avatar_files\" is not a list of four texts";
        for (std::size_t i = 0; i < av->size(); ++i) {
            const ordered_json& item = (*av)[i];
            if (!(item.is_string() || (i == 0 && item.is_null())))
                return "\"avatar_files\" is not a list of four texts";
        }
    }
    return std::nullopt;
}

std::optional<fs::path> keep_damaged_file(const fs::path& file, const std::string& why) {
    fs::path bad = file;
    // Appends to the name itself, so params.dat becomes params.dat.bad; /= would give a path below
    // the file.
    bad += ".bad";
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, so loading goes on to the
    // defaults even when the move fails.
    fs::rename(file, bad, ec);
    if (ec) {
        tessaro_log::tessaro()->error("Damaged file {} ({}) could not be kept as {}: {}", file.string(), why,
                                      bad.string(), ec.message());
        return std::nullopt;
    }
    tessaro_log::tessaro()->warn("Damaged file {} ({}) kept as {}", file.string(), why, bad.string());
    return bad;
}

LoadedParams load_or_create_params(const Params& defaults) {
    const fs::path path = tessaro_storage::params_path();
    auto log = tessaro_log::tessaro();
    LoadedParams out;
    std::error_code ec;
    if (fs::exists(path, ec)) {
        log->info("Loading params from file: {}", path.string());
        const tessaro_storage::JsonFile stored = tessaro_storage::read_json_file(path, tessaro_storage::PARAMS_READ_LIMIT);
        // An empty fault lets the next step dereference value, so a read that gives no value must
        // carry a fault.
        const std::optional<std::string> fault = stored.value ? params_fault(*stored.value) : stored.fault;
        if (!fault) {
            out.params = Params(*stored.value);
            // Filled in memory only: the file gains the entry at a later save. The defaults passed
            // in must hold music_file, as those from Params::defaults do.
            if (!out.params.music_file()) out.params.set_music_file(*defaults.music_file());
            out.from_file = true;
            return out;
        }
        out.kept_as = keep_damaged_file(path, *fault);
    }
    // Reached for a missing file and a damaged one alike; kept_as is set only when a damaged file
    // was moved.
    out.params = defaults;
    log->info("No saved params found. Using default params.");
    ordered_json record = out.params.json();
    tessaro_storage::save_params(record);
    return out;
}

}  // namespace tessaro
