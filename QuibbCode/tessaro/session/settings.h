#pragma once
// The settings record "params.dat": an ordered JSON object with typed
// accessors. Keys keep the file's order; keys this program does not know
// survive every save.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaro {

class Params {
public:
    Params() : json_(nlohmann::ordered_json::object()) {}
    // `record` must be a JSON object (std::invalid_argument otherwise).
    explicit Params(nlohmann::ordered_json record);

    // params_default: the eight entries in their order.
    static Params defaults(const std::string& music_file);

    const nlohmann::ordered_json& json() const { return json_; }

    // Readers: nullopt (or the stated value) when the entry is absent.
    bool first_time_run() const;  // true when absent
    std::string language() const;  // "ENG" when absent
    std::optional<std::string> background_theme() const;
    // A null first entry reads as the empty text.
    std::optional<std::vector<std::string>> avatar_files() const;
    std::optional<std::string> nickname() const;
    std::optional<std::string> music_file() const;
    std::optional<bool> music_on() const;
    std::optional<bool> sound_effect_on() const;

    // Writers replace an entry in place, or add it at the end.
    void set_first_time_run(bool v) { json_["first_time_run"] = v; }
    void set_language(const std::string& v) { json_["language"] = v; }
    void set_background_theme(const std::string& v) { json_["background_theme"] = v; }
    void set_avatar_files(const std::vector<std::string>& v) { json_["avatar_files"] = v; }
    void set_nickname(const std::string& v) { json_["nickname"] = v; }
    void set_music_file(const std::string& v) { json_["music_file"] = v; }
    void set_music_on(bool v) { json_["music_on"] = v; }
    void set_sound_effect_on(bool v) { json_["sound_effect_on"] = v; }

    friend bool operator==(const Params&, const Params&) = default;

private:
    nlohmann::ordered_json json_;
};

// Why a stored settings record cannot be used: not an object, or a known
// entry of the wrong kind ("avatar_files" must be four texts, the first may
// be null). nullopt for a usable record; missing entries are no fault.
std::optional<std::string> params_fault(const nlohmann::ordered_json& record);

struct LoadedParams {
    Params params;
    bool from_file = false;  // false: the defaults, just saved
    std::optional<std::filesystem::path> kept_as;  // a damaged file, moved aside
};

// The settings at start-up. A usable "params.dat" is read as it stands (a
// record without "music_file" gets the default one at its end); a damaged one
// is moved to "params.dat.bad" and then treated like a missing file: the
// defaults are taken and saved. Logs through the "tessaro" logger. Throws
// what saving throws.
LoadedParams load_or_create_params(const Params& defaults);

// Moves a damaged file to "<name>.bad" beside it (replacing an older one).
// Returns the new path; nullopt when the move failed (logged).
std::optional<std::filesystem::path> keep_damaged_file(const std::filesystem::path& file, const std::string& why);

}  // namespace tessaro
