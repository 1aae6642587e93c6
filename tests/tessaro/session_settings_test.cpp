// The settings at start-up: created, loaded, kept byte for byte, and the
// damaged-file cases; the start-up flags that depend on the environment.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/json_text.h"
#include "tessaro/session/session.h"
#include "session_fixture.h"

using namespace tessaro;
using namespace session_test;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// These tests start a session on a temporary asset tree and check what it holds in memory, what it
// logs and which bytes it leaves in the settings file. The usual path is to store a file, run
// init_session, look at the state through read, then call save_params and compare the file as
// text. Two sets of values run side by side: the live fields of SharedState and the params that
// get written back, and several tests make them differ on purpose. The settings path is shared
// between rounds, so loops clear the data files before each case. The later tests replace the
// platform, environment, assets or file type to reach the start-up branches and failures.
class SettingsTest : public ::testing::Test {
protected:
    // A settings file left by an earlier test would be loaded instead of the defaults, so each
    // test starts without one.
    void SetUp() override { remove_data_files(); }

    fs::path params_file() const { return tessaro_storage::params_path(); }
    // The default track lies under the tree's own base directory, so expected JSON holding it has
    // to be put together at run time.
    std::string default_music() const { return (tree.base() / "bgmusic" / "bg_music.ogg").string(); }
    void store(const std::string& bytes) const { write_file(params_file(), bytes); }

    AssetTree tree;
};

}  // namespace

TEST_F(SettingsTest, FirstStartCreatesTheDefaults) {
    // The capture has to exist before init_session, because the lines checked below are logged
    // during the start.
    LogCapture log;
    Session s;
    init_session(s, tree.startup());
    // The comparison is on text, not on parsed JSON, so entry order and the spaces after commas
    // and colons are part of what is kept stable.
    EXPECT_EQ(read_file(params_file()),
              "{\"first_time_run\": true, \"language\": \"ENG\", \"background_theme\": \"Afternoon\", "
              "\"avatar_files\": [\"avatar_47.zip\", \"avatar_22.zip\", \"avatar_48.zip\", \"avatar_26.zip\"], "
              "\"nickname\": \"Player\", \"music_file\": \"" + default_music() + "\", \"music_on\": false, "
              "\"sound_effect_on\": true}");
    EXPECT_TRUE(log.contains("INFO | tessaro | No saved params found. Using default params."));
    EXPECT_TRUE(log.contains("INFO | root | ==== Device type: desktop, Mobile: False, Scale factor: 0.5 ===="));
    EXPECT_TRUE(s.IS_FIRST_TIME_RUN);
    EXPECT_FALSE(s.IS_LOGGED_IN);
    EXPECT_FALSE(s.music_on);
    EXPECT_TRUE(s.sound_effect_on);
    EXPECT_EQ(s.language(), "ENG");
    EXPECT_EQ(s.preferred_language(), "en");
    EXPECT_EQ(s.colours().background_color, (Colour{0.55, 0.5, 0.45, 1}));
    // The live values are compared with the functions that supply the defaults, so a changed
    // default needs no edit here, unlike the literal file text above.
    s.read([&](const SharedState& st) {
        EXPECT_EQ(st.LOGGED_IN_METHOD, "pass");
        EXPECT_EQ(st.music_file, default_music());
        EXPECT_EQ(st.avatar_files, avatar_files_default_list());
        EXPECT_EQ(st.player_records, player_records_default());
        EXPECT_EQ(st.table_seats, table_seats_default());
        EXPECT_EQ(st.game_params, builtin_game_params());
        EXPECT_EQ(st.tunables, Tunables{});
        return 0;
    });
    EXPECT_EQ(s.paths().card_path, tree.base() / "cards");
    EXPECT_EQ(s.paths().icon_file, (tree.base() / "images" / "icon.png").string());
    EXPECT_EQ(s.paths().EMPTY_IMAGE, (tree.base() / "images" / "empty.png").string());
    EXPECT_EQ(s.paths().CARD_BACK, (tree.base() / "images" / "cardback.png").string());
    EXPECT_EQ(s.paths().language_file, (tree.base() / "locales" / "language.json").string());
    EXPECT_FALSE(s.shutdown_flag.is_set());
}

TEST_F(SettingsTest, StoredSettingsRoundTripByteExactWithUnknownKeys) {
    const std::string stored =
        "{\"nickname\": \"\\u5c0f\\u660e\", \"language\": \"CHN\", \"future_key\": {\"a\": [1, 2.5, null]}, "
        "\"background_theme\": \"Night\", \"music_file\": \"/music/mine.ogg\", \"music_on\": true, "
        "\"avatar_files\": [\"avatar_1.zip\", \"avatar_2.zip\", \"avatar_3.zip\", \"avatar_4.zip\"], "
        "\"sound_effect_on\": false, \"first_time_run\": false}";
    store(stored);
    LogCapture log;
    Session s;
    init_session(s, tree.startup());
    EXPECT_TRUE(log.contains("INFO | tessaro | Loading params from file: " + params_file().string()));
    EXPECT_FALSE(s.IS_FIRST_TIME_RUN);
    EXPECT_TRUE(s.music_on);
    EXPECT_FALSE(s.sound_effect_on);
    EXPECT_EQ(s.language(), "CHN");
    EXPECT_EQ(s.preferred_language(), "zh-hans");
    EXPECT_EQ(s.colours().background_color, (Colour{0.4, 0.4, 0.4, 1}));
    EXPECT_EQ(s.texts()->window_title, std::string(CHN_PREFIX) + "window_title");
    // Saving with nothing changed must reproduce the file exactly; a reordered, dropped or
    // reformatted entry would show here.
    s.save_params();
    EXPECT_EQ(read_file(params_file()), stored);

    // A change keeps every other entry where it was.
    s.write([](SharedState& st) { st.params.set_music_on(false); });
    s.save_params();
    std::string changed = stored;
    // 16 is the length of the replaced text: 10 characters for the quoted name, 2 for the colon
    // and space, 4 for true.
    changed.replace(changed.find("\"music_on\": true"), 16, "\"music_on\": false");
    EXPECT_EQ(read_file(params_file()), changed);
}

TEST_F(SettingsTest, MissingEntriesKeepTheirDefaultsAndAreNotAdded) {
    // music_file is present on purpose: it is the one entry that start-up fills in when absent, as
    // the next test shows, and that would alter the file.
    store("{\"music_file\": \"/m.ogg\", \"nickname\": \"Ann\", \"background_theme\": \"Dusk\"}");
    Session s;
    init_session(s, tree.startup());
    // With no first_time_run entry the start counts as a first run, even though a settings file
    // was found.
    EXPECT_TRUE(s.IS_FIRST_TIME_RUN);
    EXPECT_FALSE(s.music_on);
    EXPECT_TRUE(s.sound_effect_on);
    EXPECT_EQ(s.language(), "ENG");
    EXPECT_EQ(s.preferred_language(), "en");
    // An unknown theme name stays; the colours are Afternoon's.
    s.read([](const SharedState& st) {
        EXPECT_EQ(st.background_theme, "Dusk");
        EXPECT_EQ(st.avatar_files, avatar_files_default_list());
        return 0;
    });
    EXPECT_EQ(s.colours().button_color, (Colour{0.45, 0.35, 0.25, 1}));
    s.save_params();
    // The defaults in use for language, avatars and sound live in memory only; a save must not
    // turn them into stored choices.
    EXPECT_EQ(read_file(params_file()), "{\"music_file\": \"/m.ogg\", \"nickname\": \"Ann\", \"background_theme\": \"Dusk\"}");
    // A new entry goes at the end.
    s.write([](SharedState& st) { st.params.set_language("CHN"); });
    s.save_params();
    EXPECT_EQ(read_file(params_file()),
              "{\"music_file\": \"/m.ogg\", \"nickname\": \"Ann\", \"background_theme\": \"Dusk\", \"language\": \"CHN\"}");
}

TEST_F(SettingsTest, ARecordWithoutMusicFileGetsTheDefault) {
    // Unlike other absent entries, a missing music_file is also put into the params, so the save
    // below appends it after music_on.
    store("{\"nickname\": \"Ann\", \"music_on\": true}");
    Session s;
    init_session(s, tree.startup());
    EXPECT_TRUE(s.music_on);
    EXPECT_EQ(s.read([](const SharedState& st) { return st.music_file; }), default_music());
    s.save_params();
    EXPECT_EQ(read_file(params_file()),
              "{\"nickname\": \"Ann\", \"music_on\": true, \"music_file\": \"" + default_music() + "\"}");
    // An absent entry is not damage: the file is completed, not set aside.
    EXPECT_FALSE(fs::exists(params_file().string() + ".bad"));
}

TEST_F(SettingsTest, DamagedFilesAreKeptAsBadAndReplacedByTheDefaults) {
    // One bad entry condemns the whole file. The avatar cases mark the limits: a list of three is
    // refused, as is null in second place or a number in first place, whereas null in first place
    // is repaired, as OwnAvatarRepair shows.
    const char* damaged[] = {
        "{\"nickname\": \"Ann\", ",                       // not JSON
        "\xff\xfe{}",                                     // not UTF-8
        "[\"music_file\"]",                               // not an object
        "\"params\"",                                     // not an object
        "{\"music_on\": \"yes\"}",                        // wrong kind
        "{\"first_time_run\": 1}",
        "{\"language\": null}",
        "{\"music_file\": 3}",
        "{\"avatar_files\": \"avatar_1.zip\"}",
        "{\"avatar_files\": [\"a\", \"b\", \"c\"]}",
        "{\"avatar_files\": [\"a\", null, \"c\", \"d\"]}",
        "{\"avatar_files\": [7, \"b\", \"c\", \"d\"]}",
    };
    for (const char* bytes : damaged) {
        SCOPED_TRACE(bytes);
        // SetUp ran only once for the whole loop, so the previous round's files must go before the
        // next damaged one is stored.
        remove_data_files();
        store(bytes);
        LogCapture log;
        Session s;
        ASSERT_NO_THROW(init_session(s, tree.startup()));
        const fs::path bad = params_file().string() + ".bad";
        // The set-aside copy must hold the original bytes, so that the user's data can still be
        // recovered by hand.
        EXPECT_EQ(read_file(bad), bytes);
        // No save is called here: the start itself has already written the defaults in place of
        // the damaged file.
        EXPECT_EQ(read_file(params_file()), tessaro_storage::json_text(Params::defaults(default_music()).json()));
        EXPECT_TRUE(log.contains("kept as " + bad.string()));
        EXPECT_TRUE(s.IS_FIRST_TIME_RUN);
        EXPECT_EQ(s.language(), "ENG");
    }
}

TEST_F(SettingsTest, OwnAvatarRepair) {
    struct Case {
        const char* first;  // JSON text of the stored first avatar
        bool debug;
        // The first avatar expected in the live list. An empty or null one becomes avatar_47.zip,
        // the first default; a web address does too unless debug is on.
        const char* in_use;
        // True when the repair must reach the params as well as the live list.
        bool params_changed;
    };
    const Case cases[] = {
        {"\"\"", false, "avatar_47.zip", true},
        {"null", false, "avatar_47.zip", true},
        {"\"https://cdn.example/a.png\"", false, "avatar_47.zip", true},
        {"\"https://cdn.example/a.png\"", true, "https://cdn.example/a.png", false},
        {"\"avatar_5.zip\"", false, "avatar_5.zip", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + (c.debug ? " debug" : ""));
        remove_data_files();
        const std::string stored = std::string("{\"avatar_files\": [") + c.first +
                                   ", \"b.zip\", \"c.zip\", \"d.zip\"], \"music_file\": \"/m.ogg\"}";
        store(stored);
        SessionStartup startup = tree.startup();
        startup.debug = c.debug;
        Session s;
        init_session(s, startup);
        // The callback returns a pair of copied lists, so both can be compared after read has
        // ended.
        const auto [in_use, in_params] = s.read([](const SharedState& st) {
            return std::pair(st.avatar_files, *st.params.avatar_files());
        });
        // Only the first avatar is the player's own; the other three must come through untouched
        // in each case.
        EXPECT_EQ(in_use, (std::vector<std::string>{c.in_use, "b.zip", "c.zip", "d.zip"}));
        if (c.params_changed) {
            EXPECT_EQ(in_params, in_use);
        } else {
            EXPECT_EQ(in_params[0], c.in_use);
        }
        // The repair itself saves nothing.
        EXPECT_EQ(read_file(params_file()), stored);
    }
}

TEST_F(SettingsTest, DefaultsNeverChangeWithTheSettings) {
    Session s;
    init_session(s, tree.startup());
    // The params list and the live list get different values, so a mix-up between the two would
    // show in the checks below.
    s.write([](SharedState& st) {
        st.params.set_nickname("Changed");
        st.params.set_avatar_files({"x", "y", "z", "w"});
        st.avatar_files[0] = "mine.zip";
        st.player_records["current_level"] = 12;
        return 0;
    });
    EXPECT_EQ(s.params_default(), Params::defaults(default_music()));
    // The session's records now say level 12; a fresh set of defaults must still say 1, which
    // proves the session changed its own copy.
    EXPECT_EQ(player_records_default()["current_level"], 1);
    // The service was unreachable: the default avatars are shown, the settings keep theirs.
    s.use_default_avatars();
    // The live list loses mine.zip, while the player's x, y, z, w stay in the params and so are
    // not lost at the next save.
    s.read([](const SharedState& st) {
        EXPECT_EQ(st.avatar_files, avatar_files_default_list());
        EXPECT_EQ(*st.params.avatar_files(), (std::vector<std::string>{"x", "y", "z", "w"}));
        return 0;
    });
}

TEST_F(SettingsTest, AudioDriverAndAdvertisingAtStartUp) {
    struct Case {
        const char* platform;
        // An empty optional means the variable is not set at all.
        std::optional<std::string> driver;
        bool no_audio;
    };
    // Audio is off only on linux with exactly "dummy": another case or a leading space does not
    // match, and on the phone platforms the same value is ignored.
    const Case cases[] = {
        {"linux", "dummy", true},  {"linux", std::nullopt, false}, {"linux", "DUMMY", false},
        {"linux", " dummy", false}, {"linux", "disk", false},      {"android", "dummy", false},
        {"ios", "dummy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.driver.value_or("(unset)"));
        remove_data_files();
        SessionStartup startup = tree.startup();
        startup.platform = c.platform;
        // The lookup answers for this one variable and reports others as unset, so the machine's
        // real environment cannot sway the result.
        startup.getenv = [&](const std::string& name) {
            return name == "SDL_AUDIODRIVER" ? c.driver : std::nullopt;
        };
        // Fixed answers replace the device calls, which lets the android and ios branches run on a
        // desktop.
        startup.device_queries = {.android_smallest_screen_width_dp = [] { return 400; },
                                  .ios_user_interface_idiom = [] { return std::optional<long>(0); }};
        // Declared before the session so that the list the callback refers to outlives it.
        std::vector<AdStartRequest> ad_starts;
        startup.start_advertising = [&](const AdStartRequest& r) { ad_starts.push_back(r); };
        Session s;
        init_session(s, startup);
        EXPECT_EQ(s.NO_AUDIO_DRIVER, c.no_audio);
        const std::string platform = c.platform;
        if (platform == "linux") {
            EXPECT_TRUE(ad_starts.empty());
        } else {
            // A hard stop is needed here, because the lines below index the first request.
            ASSERT_EQ(ad_starts.size(), 1u);
            EXPECT_TRUE(ad_starts[0].debug_eea);
            EXPECT_EQ(ad_starts[0].test_device_hash.has_value(), platform == "ios");
            if (platform == "ios") {
                EXPECT_EQ(ad_starts[0].test_device_hash->size(), 36u);
            }
        }
    }
    // A phone build without the advertising bridge does not start.
    SessionStartup phone = tree.startup();
    phone.platform = "android";
    phone.device_queries.android_smallest_screen_width_dp = [] { return 400; };
    Session s;
    EXPECT_THROW(init_session(s, phone), std::runtime_error);
}

TEST_F(SettingsTest, MissingTableImagesOrLanguageFilesStopTheStart) {
    for (const char* rel : {"images/icon.png", "images/cardback.png", "locales/language_chn.json", "locales/language.json"}) {
        SCOPED_TRACE(rel);
        // Each round gets its own tree, so a file removed for one case is present again for the
        // next.
        AssetTree other;
        fs::remove(other.base() / rel);
        Session s;
        // The exception is caught by hand rather than with EXPECT_THROW, so that its message can
        // be checked as well.
        try {
            init_session(s, other.startup());
            ADD_FAILURE() << "start-up went on";
        } catch (const asset_finder::AssetNotFound& e) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind("Asset not found: ", 0), 0u) << e.what();
        }
    }
}

TEST_F(SettingsTest, ServiceRecordThroughTheSession) {
    Session s;
    init_session(s, tree.startup());
    LogCapture log;
    // The record lacks exp_bonus and is still accepted: a gap costs only that one value, not the
    // whole update.
    EXPECT_TRUE(s.apply_service_game_params({{"game", {{"num_tricks_to_show", 20}}}, {"ad", ordered_json::object()}}));
    const Tunables t = s.tunables();
    EXPECT_EQ(t.NUM_TRICKS_TO_SHOW, 20);
    // The single service value 20 sets both the number on offer and the number chosen.
    EXPECT_EQ(t.num_tricks_chosen, 20);
    EXPECT_EQ(t.EXP_BONUS, 0);
    EXPECT_TRUE(log.contains("WARNING | tessaro | Game parameters from the service lack exp_bonus; its current value stays."));
}

TEST_F(SettingsTest, OversizedOrNonRegularSettingsAreKeptAsBadUnread) {
    struct Case {
        const char* name;
        bool fifo;
        // The reason expected in the log, which proves the file was refused for its size or type
        // and not for bad JSON.
        const char* reason;
    };
    for (const Case& c : {Case{"200 MB", false, "larger than 262144 bytes"}, Case{"a FIFO", true, "not a regular file"}}) {
        SCOPED_TRACE(c.name);
        remove_data_files();
        if (c.fifo) {
            // Opening a FIFO for reading normally blocks until a writer appears, so a start that
            // simply read the file would hang here.
            ASSERT_EQ(::mkfifo(params_file().c_str(), 0600), 0);
        } else {
            store("{\"music_file\": \"/m.ogg\", \"nickname\": \"");
            // The size becomes 209715200 bytes against a limit of 262144, with almost no disk
            // space used.
            fs::resize_file(params_file(), 200u * 1024 * 1024);  // sparse
        }
        LogCapture log;
        Session s;
        ASSERT_NO_THROW(init_session(s, tree.startup()));
        const fs::path bad = params_file().string() + ".bad";
        // symlink_status looks at the directory entry without opening it. The contents are not
        // compared, as reading the FIFO would block.
        EXPECT_TRUE(fs::exists(fs::symlink_status(bad)));
        EXPECT_TRUE(log.contains("(" + std::string(c.reason) + ") kept as " + bad.string()));
        EXPECT_EQ(read_file(params_file()), tessaro_storage::json_text(Params::defaults(default_music()).json()));
    }
}
