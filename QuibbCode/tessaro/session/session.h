#pragma once
// The session: the state the application module's parts share, in one
// object, given its values by one explicit call (init_session) in the order
// of the start-up sequence.
//
// Threads: the GUI thread, the start-up worker, the round worker and the
// socket threads all read through it.
// - Values fixed at start-up (device, layout sizes, asset paths) are written
//   only by init_session, before any other thread exists, and then only read.
// - Settings, player records, game parameters, tunables, language and the
//   online table's seats are behind one lock: read() and write() run a
//   function under it. That function must not block, sleep or post.
// - The language texts are one immutable snapshot, replaced whole.
// - Flags and counters are atomics; shutdown_flag is a manual-reset event.
// - The live round is not here: the round driver owns it.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "asset_finder/asset_finder.h"
#include "tessaro/session/device_layout.h"
#include "game_clock/game_clock.h"
#include "tessaro/session/game_params.h"
#include "tessaro/session/language_texts.h"
#include "rules_engine/card_model.h"
#include "tessaro/session/settings.h"
#include "tessaro/session/themes.h"

namespace tessaro {

using nlohmann::ordered_json;

struct AssetPaths {
    std::filesystem::path card_path;
    std::filesystem::path img_path;
    std::filesystem::path avatar_path;
    std::filesystem::path sound_path;
    std::filesystem::path bgmusic_path;
    std::string language_file_eng;
    std::string language_file_chn;
    std::string language_file;
    std::string icon_file;
    std::string EMPTY_IMAGE;
    std::string CARD_BACK;
};

// Everything behind the session lock.
struct SharedState {
    Params params;
    std::string language = "ENG";
    std::string preferred_language = "en";
    std::string background_theme{DEFAULT_THEME};
    std::vector<std::string> avatar_files;
    std::string music_file;
    ThemeColours colours = colours_of(theme_or_default(DEFAULT_THEME));
    std::string LOGGED_IN_METHOD = "pass";
    ordered_json player_records = ordered_json::object();
    ordered_json game_params = ordered_json::object();
    Tunables tunables;
    // Online table (GUI thread): replaced whole, never changed in place.
    ordered_json table_seats = ordered_json::object();
    std::optional<int> my_seat_no;
    bool is_table_host = false;

    bool is_chinese() const { return language == "CHN"; }
};

// The fixed defaults; each call gives a fresh copy.
ordered_json player_records_default();
ordered_json table_seats_default();
std::vector<std::string> avatar_files_default_list();

// What the request to the advertising bridge carries at start-up.
struct AdStartRequest {
    bool debug_eea = true;
    std::optional<std::string> test_device_hash;  // iOS only
};

struct SessionStartup {
    // The asset lookup; null: the process's.
    const asset_finder::Finder* assets = nullptr;
    std::string platform;  // empty: this build's platform identifier
    bool debug = false;
    Units units{};
    DeviceQueries device_queries{};
    // The environment; empty: the process's.
    std::function<std::optional<std::string>(const std::string&)> getenv{};
    // The advertising bridge's start (phones and tablets only); empty: none
    // is linked, and a phone or tablet start fails.
    std::function<void(const AdStartRequest&)> start_advertising{};
    // The service connections' step, run at its place in the order.
    std::function<void(class Session&)> service_connections{};
    // Run right after the device class is logged (the audio back-ends line).
    std::function<void()> after_device_class{};
};

class Session {
public:
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- fixed at start-up
    const DeviceInfo& device() const { return device_; }
    const WindowSizes& window_sizes() const { return window_sizes_; }
    const LayoutSizes& layout() const { return layout_; }
    const AssetPaths& paths() const { return paths_; }
    const Units& units() const { return units_; }
    const std::string& platform() const { return platform_; }
    bool debug() const { return debug_; }
    const Params& params_default() const { return params_default_; }
    // The session's asset lookup; throws asset_finder::AssetNotFound.
    std::string must_find(const std::string& relpath) const;

    // ---- behind the lock
    template <class F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(static_cast<const SharedState&>(state_));
    }
    template <class F>
    auto write(F&& f) {
        std::lock_guard lock(mutex_);
        return f(state_);
    }

    std::string language() const;
    bool is_chinese() const;
    std::string preferred_language() const;
    ThemeColours colours() const;
    Params params() const;
    ordered_json player_records() const;
    ordered_json game_params() const;
    Tunables tunables() const;

    // Writes the current settings to "params.dat"; saves run one at a time,
    // each writing the record as it stands when its turn comes. Throws what
    // the writer throws.
    void save_params();
    // A record from the service (see apply_service_game_params); logs the
    // keys whose tunables kept their value.
    bool apply_service_game_params(const ordered_json& record);
    // The service was unreachable at start-up: the table shows the default
    // avatars, the settings keep theirs (nothing is saved).
    void use_default_avatars();

    // ---- language texts
    std::shared_ptr<const Texts> texts() const;
    // Every text of the language last loaded, the initialisation texts
    // among them: a table screen built after a language change is built
    // from these, in the language in force.
    std::shared_ptr<const Texts> screen_texts() const;
    // Loads the file of `to_language` ("CHN": Chinese, anything else English)
    // and publishes its texts whole, then preferred_language; with
    // `is_initialization` also the initialisation texts (the screen texts
    // always hold every text of the file). Signed in, the
    // profile hook then gets the new preferred_language unless
    // `tell_service` is false. A file that cannot be used changes nothing and
    // throws LanguageFileError. Does not change language.
    void set_gui_language(std::string_view to_language, bool is_initialization = false, bool tell_service = true);
    // The interface language becomes `to_language`: its texts
    // (set_gui_language), the language, preferred_language and the settings,
    // saved. A file that cannot be used changes nothing and throws
    // LanguageFileError; a save that fails puts back the language in force,
    // its texts and the settings, and throws LanguageNotSaved. Signed in, the
    // profile hook then gets the new preferred_language unless `tell_service`
    // is false.
    void apply_language(const std::string& to_language, bool tell_service);
    // Set by the sign-in session: probes the service and stores the language
    // code in the signed-in player's profile.
    void set_profile_language_hook(std::function<void(const std::string&)> hook);
    // The interface language becomes `to_language` ("CHN" or "ENG") as the
    // language switch makes it, every text at once, without telling the
    // service: through the switch hook when one is set (the shell's, which
    // also relabels the tables), else the language, the settings (saved)
    // and the texts. A language that cannot be used leaves the one in force
    // (logged). Any thread.
    void switch_language(const std::string& to_language);
    void set_language_switch_hook(std::function<void(const std::string&)> hook);

    // ---- flags
    std::atomic<bool> IS_LOGGED_IN{false};
    std::atomic<bool> IS_FIRST_TIME_RUN{true};
    std::atomic<bool> NO_AUDIO_DRIVER{false};
    std::atomic<bool> music_on{false};
    std::atomic<bool> sound_effect_on{true};
    std::atomic<int> register_reminder_count{0};
    // Stops a running single-player round: set, clear, is_set from any thread.
    game_clock::EventFlag shutdown_flag;

private:
    friend void init_session(Session&, const SessionStartup&);

    DeviceInfo device_;
    WindowSizes window_sizes_{};
    LayoutSizes layout_;
    AssetPaths paths_;
    Units units_;
    std::string platform_;
    bool debug_ = false;
    Params params_default_;
    std::optional<asset_finder::Finder> finder_;

    mutable std::mutex mutex_;
    SharedState state_;

    mutable std::mutex texts_mutex_;
    std::shared_ptr<const Texts> texts_;
    std::shared_ptr<const Texts> screen_texts_;
    std::mutex language_mutex_;  // one language change at a time
    std::mutex save_mutex_;      // one settings save at a time
    std::function<void(const std::string&)> profile_language_hook_;
    std::function<void(const std::string&)> language_switch_hook_;
};

// The process's session: the application root's (made by the root as its
// first part, so it outlives every other part), defined beside the root.
Session& session();

// Gives `s` its values in the order of the start-up sequence (settings
// loaded or created, language texts loaded). Runs on the loading thread
// before any other thread uses the session. Throws what the steps throw: a
// missing asset, an unusable language file, a settings file that cannot be
// written.
void init_session(Session& s, const SessionStartup& startup = {});
inline void init_session(const SessionStartup& startup = {}) { init_session(session(), startup); }

}  // namespace tessaro
