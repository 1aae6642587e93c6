/*
 * Holds the state the running program shares and fills it at startup. Plain values sit in a
 * SharedState reached through functions passed to read and write, while the interface texts are
 * immutable objects behind shared pointers, swapped under a mutex of their own. A language change
 * loads the file, swaps the texts, updates the state and saves the settings, and is rolled back if
 * the save fails. Hooks are copied under language_mutex_ and called after its release.
 * init_session has to run before a language change, because it sets the file paths that one reads.
 */
#include "tessaro/session/session.h"

#include <cstdlib>
#include <stdexcept>

#include "tessaro/session/deployment.h"
#include "tessaro_storage/json_files.h"
#include "tessaro_storage/named_logger.h"
#include "tessaro_storage/platform_name.h"
#include "tessaro/session/shared_constants.h"

#if TESSARO_LINKS_AD_RELAY
#include "ad_relay/ad_relay.h"
#endif

namespace tessaro {

namespace fs = std::filesystem;

ordered_json player_records_default() {
    ordered_json r = ordered_json::object();
    r["current_level"] = 1;
    r["current_exp"] = 0;
    r["next_level_exp"] = 150;
    r["current_title_level"] = 0;
    r["total_winning_rounds"] = 0;
    r["total_losing_rounds"] = 0;
    r["best_winning_score"] = 0;
    r["worst_losing_score"] = 0;
    return r;
}

// Seats are keyed by the strings "0" to "3", and seat 2 starts as "Player_2" with the third
// default avatar. These names are not the plain "Player" that shown_nickname replaces, so they are
// displayed unchanged. A null user_id or title_level stands until something sets it.
ordered_json table_seats_default() {
    ordered_json seats = ordered_json::object();
    for (int n = 0; n < 4; ++n) {
        ordered_json seat = ordered_json::object();
        seat["user_id"] = nullptr;
        seat["nickname"] = "Player_" + std::to_string(n);
        seat["avatar"] = std::string(avatar_files_default[static_cast<std::size_t>(n)]);
        seat["title_level"] = nullptr;
        seats[std::to_string(n)] = std::move(seat);
    }
    return seats;
}

std::vector<std::string> avatar_files_default_list() {
    return {avatar_files_default.begin(), avatar_files_default.end()};
}

// Starts with empty texts rather than a null pointer, because set_gui_language dereferences
// texts() as the base of the very first load.
Session::Session() : texts_(std::make_shared<const Texts>()) {}

// Prefers the finder given at startup; without one the process-wide lookup is used.
std::string Session::must_find(const std::string& relpath) const {
    if (finder_) return finder_->must_find(relpath);
    return asset_finder::must_find(relpath);
}

// Like the getters after it, this hands out a copy, so later changes do not reach the caller. Two
// getter calls can straddle a change; values that must belong together need a single read, as in
// apply_language.
std::string Session::language() const {
    return read([](const SharedState& s) { return s.language; });
}
bool Session::is_chinese() const {
    return read([](const SharedState& s) { return s.is_chinese(); });
}
std::string Session::preferred_language() const {
    return read([](const SharedState& s) { return s.preferred_language; });
}
ThemeColours Session::colours() const {
    return read([](const SharedState& s) { return s.colours; });
}
Params Session::params() const {
    return read([](const SharedState& s) { return s.params; });
}
ordered_json Session::player_records() const {
    return read([](const SharedState& s) { return s.player_records; });
}
ordered_json Session::game_params() const {
    return read([](const SharedState& s) { return s.game_params; });
}
Tunables Session::tunables() const {
    return read([](const SharedState& s) { return s.tunables; });
}

// The mutex is taken before the snapshot, not just around the write. Otherwise two savers could
// finish in the wrong order and leave the older settings on disk.
void Session::save_params() {
    std::lock_guard saving(save_mutex_);
    ordered_json record = read([](const SharedState& s) { return s.params.json(); });
    tessaro_storage::save_params(record);
}

// Record and tunables change inside one write, so a reader does not meet the new record with the
// old numbers. The kept keys are only collected there and are logged once the write is over.
bool Session::apply_service_game_params(const ordered_json& record) {
    std::vector<std::string> kept;
    const bool applied = write([&](SharedState& s) {
        return tessaro::apply_service_game_params(record, s.game_params, s.tunables, &kept);
    });
    auto log = tessaro_log::tessaro();
    if (!applied) {
        log->warn("Game parameters from the service are not an object; the current ones stay.");
    } else {
        for (const auto& key : kept)
            log->warn("Game parameters from the service lack {}; its current value stays.", key);
    }
    return applied;
}

void Session::use_default_avatars() {
    write([](SharedState& s) { s.avatar_files = avatar_files_default_list(); });
}

std::shared_ptr<const Texts> Session::texts() const {
    std::lock_guard lock(texts_mutex_);
    return texts_;
}

// Falls back to the ordinary texts until set_gui_language has stored a screen set.
std::shared_ptr<const Texts> Session::screen_texts() const {
    std::lock_guard lock(texts_mutex_);
    return screen_texts_ ? screen_texts_ : texts_;
}

void Session::set_profile_language_hook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(language_mutex_);
    profile_language_hook_ = std::move(hook);
}

void Session::set_language_switch_hook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(language_mutex_);
    language_switch_hook_ = std::move(hook);
}

// An installed hook takes over the whole switch and its exceptions reach the caller. Without one
// the language is applied here, and a failure ends as a log line.
void Session::switch_language(const std::string& to_language) {
    std::function<void(const std::string&)> hook;
    {
        // Only the copy is made under the lock, so the hook is free to call functions that take
        // language_mutex_ themselves.
        std::lock_guard lock(language_mutex_);
        hook = language_switch_hook_;
    }
    if (hook) {
        hook(to_language);
        return;
    }
    try {
        apply_language(to_language, false);
    } catch (const std::exception& e) {
        // Covers both an unusable file and a failed save. In either case the old language is in
        // force again by now, so language() names the one that stays.
        tessaro_log::root()->warn("The language {} could not be applied; {} stays: {}", to_language, language(), e.what());
    }
}

// Loads one language's texts and publishes them together with the preferred language. It leaves
// SharedState::language alone, so callers set that themselves. All file errors arise before the
// first assignment, so a failed load changes nothing. language_mutex_ is held throughout the load
// to keep two changes from mixing.
void Session::set_gui_language(std::string_view to_language, bool is_initialization, bool tell_service) {
    std::function<void(const std::string&)> hook;
    std::string preferred;
    {
        std::lock_guard changing(language_mutex_);
        // Every value but "CHN" selects English.
        const bool chinese = to_language == "CHN";
        preferred = chinese ? "zh-hans" : "en";
        const std::string& file = chinese ? paths_.language_file_chn : paths_.language_file_eng;
        auto next = std::make_shared<const Texts>(read_language_file(file, is_initialization, *texts()));
        // At initialisation both pointers share one object. On a later switch `next` still carries
        // the initialisation texts of its base, so the file is read again in full: going from ENG
        // to CHN, texts() keeps the former call_label_text while screen_texts() has the Chinese
        // one.
        auto every = next;
        if (!is_initialization) {
            // A file good for a switch but short of an initialisation text
            // still switches: the screens keep that text from before.
            try {
                every = std::make_shared<const Texts>(read_language_file(file, true, *next));
            } catch (const LanguageFileError&) {
            }
        }
        {
            // Both pointers change under one lock, which keeps them a matching pair for
            // apply_language's backup. A caller still holding the former pointer goes on using
            // valid texts.
            std::lock_guard lock(texts_mutex_);
            texts_ = std::move(next);
            screen_texts_ = std::move(every);
        }
        write([&](SharedState& s) { s.preferred_language = preferred; });
        hook = profile_language_hook_;
    }
    // Called after the lock has gone, with the local copies, so a slow hook does not hold up other
    // language calls.
    if (tell_service && IS_LOGGED_IN.load() && hook) hook(preferred);
}

// Switches the language as a unit: back up, load, change the state, save, and restore on a failed
// save. The service is told last, so it does not hear of a language that was then taken back.
void Session::apply_language(const std::string& to_language, bool tell_service) {
    std::shared_ptr<const Texts> kept_texts;
    std::shared_ptr<const Texts> kept_screen_texts;
    {
        std::lock_guard lock(texts_mutex_);
        kept_texts = texts_;
        kept_screen_texts = screen_texts_;
    }
    struct InForce {
        std::string language;
        std::string preferred_language;
        Params params;
    };
    // One read takes all three values, so the backup cannot mix two states.
    const InForce before =
        read([](const SharedState& s) { return InForce{s.language, s.preferred_language, s.params}; });
    // Stands outside the try block because a bad file throws before anything has changed and
    // leaves nothing to restore. It passes false for telling the service, since the save is still
    // to come.
    set_gui_language(to_language, false, false);
    const std::string preferred = to_language == "CHN" ? "zh-hans" : "en";
    Params switched;
    // `switched` remembers the settings exactly as this change left them; the rollback compares
    // against it to see whether someone else has changed them since.
    write([&](SharedState& s) {
        s.language = to_language;
        s.preferred_language = preferred;
        s.params.set_language(to_language);
        switched = s.params;
    });
    try {
        save_params();
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(texts_mutex_);
            texts_ = std::move(kept_texts);
            screen_texts_ = std::move(kept_screen_texts);
        }
        write([&](SharedState& s) {
            s.language = before.language;
            s.preferred_language = before.preferred_language;
            // Settings changed meanwhile keep that change.
            if (s.params == switched) {
                // Equal settings mean nobody else touched them, so the whole backup can return.
                s.params = before.params;
            } else {
                // Here only the language goes back: music chosen during the save stays, while
                // "CHN" becomes "ENG" again.
                s.params.set_language(before.params.language());
            }
        });
        throw LanguageNotSaved(e.what());
    }
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(language_mutex_);
        hook = profile_language_hook_;
    }
    if (tell_service && IS_LOGGED_IN.load() && hook) hook(preferred);
}

namespace {

// The advertising bridge of phone and tablet builds.
std::function<void(const AdStartRequest&)> linked_ad_start() {
#if TESSARO_LINKS_AD_RELAY
    return [](const AdStartRequest& request) {
        ad_relay::TessaroAdMobBridge::initialize(
            {.debug_eea = request.debug_eea, .test_device_hash = request.test_device_hash.value_or("")});
    };
#else
    // An empty function tests as false, which init_session turns into an error on phones and
    // tablets.
    return {};
#endif
}

// Keeps an unset variable (nullopt) apart from one set to an empty text. The value is copied
// because the pointer from getenv may not survive later changes to the environment.
std::optional<std::string> process_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

// Brings a Session to its starting state; the order of steps matters. The asset finder comes
// before the paths, the paths before settings and texts, and the device class before advertising
// and layout. An exception leaves the steps already done in place.
void init_session(Session& s, const SessionStartup& startup) {
    auto root = tessaro_log::root();
    auto log = tessaro_log::tessaro();
    const auto getenv = startup.getenv ? startup.getenv : process_env;

    s.platform_ = startup.platform.empty() ? tessaro_platform::identifier() : startup.platform;
    s.debug_ = startup.debug;
    s.units_ = startup.units;
    // Has to precede every must_find below. The reset drops a finder left by an earlier
    // initialisation.
    if (startup.assets) s.finder_.emplace(*startup.assets);
    else s.finder_.reset();

    // Game constants and counter; the sign-in reminder's period.
    s.register_reminder_count = 0;
    s.write([](SharedState& st) { st.tunables.REGISTER_REMINDER_ROUNDS = 5; });

    // No sound device when the audio driver is exactly "dummy".
    s.NO_AUDIO_DRIVER = getenv("SDL_AUDIODRIVER") == std::optional<std::string>("dummy");

    // Device class and window sizes; phones and tablets have sound.
    s.window_sizes_ = tessaro::window_sizes(s.units_);
    s.device_ = classify_device(s.platform_, startup.device_queries, s.units_);
    if (s.device_.IS_MOBILE) s.NO_AUDIO_DRIVER = false;
    root->info("{}", device_log_line(s.device_));
    if (startup.after_device_class) startup.after_device_class();

    // The built-in game parameters.
    s.write([](SharedState& st) { st.game_params = builtin_game_params(); });

    // Advertising consent and SDK start, phones and tablets only.
    if (s.device_.IS_MOBILE) {
        // A start function supplied by the caller wins over the one linked into the build.
        const auto start = startup.start_advertising ? startup.start_advertising : linked_ad_start();
        if (!start) throw std::runtime_error("the advertising bridge is not available");
        AdStartRequest request;
        if (s.device_.IS_IOS) request.test_device_hash = std::string(deployment::ios_test_device_hash);
        start(request);
    }

    // Asset folders.
    const asset_finder::Finder& finder = s.finder_ ? *s.finder_ : asset_finder::process_finder();
    // A reference, so each path set here is at once visible to set_gui_language, which takes its
    // file names from paths_.
    AssetPaths& p = s.paths_;
    p.card_path = finder.join({"cards"});
    p.img_path = finder.join({"images"});
    p.avatar_path = finder.join({"avatars"});
    p.sound_path = finder.join({"sound"});
    p.bgmusic_path = finder.join({"bgmusic"});

    // Language files and the window icon; the language's first value.
    p.language_file_eng = s.must_find("locales/language_eng.json");
    p.language_file_chn = s.must_find("locales/language_chn.json");
    p.language_file = s.must_find("locales/language.json");
    p.icon_file = s.must_find((p.img_path / "icon.png").string());
    s.write([](SharedState& st) { st.language = "ENG"; });

    // Setting defaults.
    const std::string default_music = (p.bgmusic_path / ("bg_music" + std::string(SOUND_FILE_EXT))).string();
    s.write([&](SharedState& st) {
        st.background_theme = std::string(DEFAULT_THEME);
        st.avatar_files = avatar_files_default_list();
        st.music_file = default_music;
    });
    s.music_on = false;
    s.sound_effect_on = true;

    // The settings, loaded or created.
    s.params_default_ = Params::defaults(default_music);
    // The settings are worked on as a local copy, and enter the shared state only after the avatar
    // corrections below.
    LoadedParams loaded = load_or_create_params(s.params_default_);
    Params params = std::move(loaded.params);
    s.write([&](SharedState& st) {
        st.language = params.language();
        // A key missing from the file yields no value, and the default set just before stays.
        if (loaded.from_file) {
            if (auto v = params.background_theme()) st.background_theme = *v;
            if (auto v = params.avatar_files()) st.avatar_files = *v;
            if (auto v = params.music_file()) st.music_file = *v;
        }
    });
    if (loaded.from_file) {
        if (auto v = params.music_on()) s.music_on = *v;
        if (auto v = params.sound_effect_on()) s.sound_effect_on = *v;
    }
    s.IS_FIRST_TIME_RUN = params.first_time_run();
    s.write([&](SharedState& st) {
        // The player's own avatar: never empty, and a service picture only in
        // development builds.
        const std::string first_default(avatar_files_default[0]);
        if (st.avatar_files[0].empty()) {
            st.avatar_files[0] = first_default;
            params.set_avatar_files(st.avatar_files);
        }
        // With position 0, rfind tests only the start of the text, so "https" addresses match as
        // well. The correction goes into both the avatar list and the settings to keep them equal.
        if (!s.debug_ && st.avatar_files[0].rfind("http", 0) == 0) {
            st.avatar_files[0] = first_default;
            params.set_avatar_files(st.avatar_files);
        }
        st.colours = colours_of(theme_or_default(st.background_theme));
        // Last in this step: after the move `params` must not be read, which is why the code below
        // takes the language from st.params.
        st.params = std::move(params);
    });

    // Sign-in flags; the interface language from the settings.
    s.IS_LOGGED_IN = false;
    // The tunables set here deliberately stand apart from the built-in record: that one has 20 for
    // num_tricks_to_show, the tunable is 0. Session::apply_service_game_params can replace them
    // later.
    s.write([](SharedState& st) {
        st.LOGGED_IN_METHOD = "pass";
        st.language = st.params.language();
        st.preferred_language = st.is_chinese() ? "zh-hans" : "en";
        // Tunables of a player who has not signed in.
        st.tunables.NUM_TRICKS_TO_SHOW = 0;
        st.tunables.EXP_BONUS = 0;
        st.tunables.MAX_LOAD_COUNT = 1;
        st.tunables.EXP_ADDITIONAL_MAX = 1000;
        st.tunables.BASE_LEVEL_EXP = 200;
        st.tunables.num_tricks_chosen = st.tunables.NUM_TRICKS_TO_SHOW;
    });

    // Runs with settings and sign-in flags ready, but before the table state is set and the
    // language texts are loaded, so a callback cannot count on either.
    if (startup.service_connections) startup.service_connections(s);

    // Online table state; player progress defaults.
    s.write([](SharedState& st) {
        st.table_seats = table_seats_default();
        st.my_seat_no.reset();
        st.is_table_host = false;
        st.player_records = player_records_default();
    });

    // The language texts.
    s.set_gui_language(s.language(), true);

    // The stop event, the table's fixed images and the layout sizes.
    s.shutdown_flag.clear();
    p.EMPTY_IMAGE = s.must_find((p.img_path / "empty.png").string());
    p.CARD_BACK = s.must_find((p.img_path / "cardback.png").string());
    // Needs the device class and units stored at the top of this function.
    s.layout_ = layout_sizes(s.device_, s.units_);
}

}  // namespace tessaro
