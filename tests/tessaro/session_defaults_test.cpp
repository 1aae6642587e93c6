// Every fixed default of the session, and its order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessaro/session/device_layout.h"
#include "tessaro/session/game_params.h"
#include "tessaro_storage/json_text.h"
#include "tessaro/session/session.h"
#include "tessaro/session/settings.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/session/themes.h"

using namespace tessaro;
using nlohmann::ordered_json;
using rules_engine::Suit;

namespace {

// Returns the keys in stored order. ordered_json keeps insertion order, so comparing the result
// with a vector checks the order of the sections as well as their names; a plain nlohmann::json
// would sort the keys and hide a reordering.
std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

}  // namespace

// Walks THEMES and a local table side by side, so a theme that moves fails just as one with a
// changed colour does. Each theme is then looked up again by name, which ties theme_or_default and
// colours_of to the same rows.
TEST(SessionDefaults, ThemesInOrderWithTheirColours) {
    struct Row {
        const char* name;
        Colour bg, text, button, button_text;
    };
    const Row expected[] = {
        {"Morning", {0.85, 0.9, 0.85, 1}, {0.1, 0.1, 0.1, 1}, {0.3, 0.5, 0.3, 1}, {0.9, 0.1, 0.1, 1}},
        {"Noon", {0.85, 0.95, 1, 1}, {0.1, 0.1, 0.1, 1}, {0.3, 0.6, 0.7, 1}, {0.9, 0.1, 0.1, 1}},
        {"Afternoon", {0.55, 0.5, 0.45, 1}, {0.9, 0.9, 0.9, 1}, {0.45, 0.35, 0.25, 1}, {0.9, 0.9, 0.9, 1}},
        {"Evening", {0.9, 0.9, 1, 1}, {0.1, 0.1, 0.1, 1}, {0.2, 0.4, 0.7, 1}, {0.9, 0.9, 0.1, 1}},
        {"Night", {0.4, 0.4, 0.4, 1}, {0.9, 0.9, 0.9, 1}, {0.4, 0.4, 0.3, 1}, {1, 1, 1, 1}},
    };
    // Has to be an ASSERT: the loop runs to THEMES.size() and indexes the local array, so a longer
    // THEMES would read past its end.
    ASSERT_EQ(THEMES.size(), std::size(expected));
    for (std::size_t i = 0; i < THEMES.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(THEMES[i].name, expected[i].name);
        EXPECT_EQ(THEMES[i].window_bg, expected[i].bg);
        EXPECT_EQ(THEMES[i].window_text_color, expected[i].text);
        EXPECT_EQ(THEMES[i].button_bg, expected[i].button);
        EXPECT_EQ(THEMES[i].bn_text_color, expected[i].button_text);
        // Only two of the four colours are compared on this path, the window background and the
        // button text; the other two are covered by the direct comparisons above.
        const ThemeColours c = colours_of(theme_or_default(expected[i].name));
        EXPECT_EQ(c.background_color, expected[i].bg);
        EXPECT_EQ(c.bn_text_color, expected[i].button_text);
    }
    // Unknown names and the empty name take Afternoon's colours.
    for (const char* name : {"Midnight", "", "afternoon"}) EXPECT_EQ(theme_or_default(name).name, "Afternoon");
}

// Comparing the whole JSON text pins the key order, the spacing and the values in one go. The path
// given to Params::defaults must come back unchanged as music_file.
TEST(SessionDefaults, SettingsDefaultsInFileOrder) {
    const Params p = Params::defaults("/assets/bgmusic/bg_music.ogg");
    EXPECT_EQ(tessaro_storage::json_text(p.json()),
              "{\"first_time_run\": true, \"language\": \"ENG\", \"background_theme\": \"Afternoon\", "
              "\"avatar_files\": [\"avatar_47.zip\", \"avatar_22.zip\", \"avatar_48.zip\", \"avatar_26.zip\"], "
              "\"nickname\": \"Player\", \"music_file\": \"/assets/bgmusic/bg_music.ogg\", \"music_on\": false, "
              "\"sound_effect_on\": true}");
    // Readers of an empty record: the stated values, or none.
    const Params empty;
    // A default-constructed Params has no entries, so these values come from the readers
    // themselves. avatar_files() has no such fallback: it tests false instead of giving the four
    // names that Params::defaults stores.
    EXPECT_TRUE(empty.first_time_run());
    EXPECT_EQ(empty.language(), "ENG");
    EXPECT_FALSE(empty.music_on());
    EXPECT_FALSE(empty.avatar_files());
}

// Both records are compared as text, so a null must stay a null: user_id and title_level are
// present in every seat without a value. Seat keys are the texts "0" to "3", and the avatars
// follow the same order as avatar_files in the settings.
TEST(SessionDefaults, ProgressSeatsAndAvatars) {
    EXPECT_EQ(tessaro_storage::json_text(player_records_default()),
              "{\"current_level\": 1, \"current_exp\": 0, \"next_level_exp\": 150, \"current_title_level\": 0, "
              "\"total_winning_rounds\": 0, \"total_losing_rounds\": 0, \"best_winning_score\": 0, "
              "\"worst_losing_score\": 0}");
    EXPECT_EQ(tessaro_storage::json_text(table_seats_default()),
              "{\"0\": {\"user_id\": null, \"nickname\": \"Player_0\", \"avatar\": \"avatar_47.zip\", \"title_level\": null}, "
              "\"1\": {\"user_id\": null, \"nickname\": \"Player_1\", \"avatar\": \"avatar_22.zip\", \"title_level\": null}, "
              "\"2\": {\"user_id\": null, \"nickname\": \"Player_2\", \"avatar\": \"avatar_48.zip\", \"title_level\": null}, "
              "\"3\": {\"user_id\": null, \"nickname\": \"Player_3\", \"avatar\": \"avatar_26.zip\", \"title_level\": null}}");
    // Each call is a fresh copy: changing one leaves the next untouched.
    ordered_json records = player_records_default();
    records["current_level"] = 7;
    EXPECT_EQ(player_records_default()["current_level"], 1);
    std::vector<std::string> avatars = avatar_files_default_list();
    avatars[0] = "mine.zip";
    EXPECT_EQ(avatar_files_default_list()[0], "avatar_47.zip");
}

// Integers and texts are compared exactly. The two durations use EXPECT_DOUBLE_EQ, which tolerates
// a difference of a few units in the last place.
TEST(SessionDefaults, GameConstantsTunablesAndSuitMaps) {
    EXPECT_EQ(NUM_DECKS, 2);
    EXPECT_EQ(NUM_DEAL_ROUNDS, 25);
    EXPECT_DOUBLE_EQ(DEAL_WAIT_TIME, 0.2);
    EXPECT_DOUBLE_EQ(PICKUP_BOTTOM_DURATION, 0.4);
    EXPECT_EQ(LOGIN_REMINDER_LEVEL, 10);
    EXPECT_EQ(SOUND_FILE_EXT, ".ogg");
    EXPECT_EQ(int_id_str, "int_id_test");

    // These are the values before any service record is applied, and they are not the same as the
    // built-in game parameters: MAX_LOAD_COUNT is 1 here against max_load_count 3 there, and
    // EXP_BONUS is 0 against 200.
    const Tunables t;
    EXPECT_EQ(t.REGISTER_REMINDER_ROUNDS, 5);
    EXPECT_EQ(t.NUM_TRICKS_TO_SHOW, 0);
    EXPECT_EQ(t.EXP_BONUS, 0);
    EXPECT_EQ(t.MAX_LOAD_COUNT, 1);
    EXPECT_EQ(t.EXP_ADDITIONAL_MAX, 1000);
    EXPECT_EQ(t.BASE_LEVEL_EXP, 200);
    EXPECT_EQ(t.num_tricks_chosen, 0);

    // A list of pairs instead of a map, so that position counts too. The key is optional because
    // the table also has an icon for "no suit", stored under nullopt as the last entry.
    const std::vector<std::pair<std::optional<Suit>, std::string>> icons = {
        {Suit::Spade, "spade.png"}, {Suit::Heart, "heart.png"}, {Suit::Club, "club.png"},
        {Suit::Diamond, "diamond.png"}, {Suit::BJ, "BJ2.png"}, {Suit::RJ, "RJ2.png"}, {std::nullopt, "empty.png"}};
    ASSERT_EQ(suit_icons.size(), icons.size());
    for (std::size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(suit_icons[i].first, icons[i].first);
        EXPECT_EQ(suit_icons[i].second, icons[i].second);
        // The lookup by key must agree with the table, also for nullopt, which gives "empty.png"
        // and not an error.
        EXPECT_EQ(suit_icon(icons[i].first), icons[i].second);
    }
    // The four suits count from 1, not 0, in the order spade, heart, club, diamond. The joker BJ
    // has no index and gives nullopt, so callers have to test the result before using it.
    EXPECT_EQ(suit_index_of(Suit::Spade), 1);
    EXPECT_EQ(suit_index_of(Suit::Heart), 2);
    EXPECT_EQ(suit_index_of(Suit::Club), 3);
    EXPECT_EQ(suit_index_of(Suit::Diamond), 4);
    EXPECT_EQ(suit_index_of(Suit::BJ), std::nullopt);
    // Turning each suit into its text first makes a failure readable and checks the order of
    // suit_and_jokers together with the texts of rules_engine.
    std::vector<std::string> calling;
    for (Suit s : suit_and_jokers) calling.emplace_back(rules_engine::text(s));
    EXPECT_EQ(calling, (std::vector<std::string>{"♠", "♥", "♣", "♦", "BJ", "RJ"}));
}

// Follows one path for every case: platform name and queries go into classify_device, and its
// DeviceInfo feeds both the log line and layout_sizes. The later part repeats this with a dense
// display and with failing queries.
TEST(SessionDefaults, DeviceClassesAndTheirSizes) {
    // The expected sizes of the table hold for default Units only. There they grow with the scale:
    // spacing is 10 at 0.5 and 18 at 0.9 (20 times the scale), card width is 65 and 117 (130 times
    // the scale).
    const Units units{};
    struct Case {
        const char* name;
        std::string platform;
        DeviceQueries queries;
        const char* type;
        bool mobile;
        double scale, spacing, font, card_w, card_h, overlap;
        const char* line;
    };
    // The Android pair sits on both sides of the boundary: a smallest width of 499 is a phone, 500
    // is a tablet. On iOS idiom 1 is the tablet, while 0, 2 and no value at all are phones. Phones
    // share the desktop scale of 0.5 but have a lower card, 80 instead of 100.
    const Case cases[] = {
        {"linux", "linux", {}, "desktop", false, 0.5, 10.0, 12.5, 65, 100, 15,
         "==== Device type: desktop, Mobile: False, Scale factor: 0.5 ===="},
        {"windows", "win", {}, "desktop", false, 0.5, 10.0, 12.5, 65, 100, 15,
         "==== Device type: desktop, Mobile: False, Scale factor: 0.5 ===="},
        {"android phone 499", "android", {.android_smallest_screen_width_dp = [] { return 499; }}, "phone", true,
         0.5, 10.0, 12.5, 65, 80, 15, "==== Device type: phone, Mobile: True, Scale factor: 0.5 ===="},
        {"android tablet 500", "android", {.android_smallest_screen_width_dp = [] { return 500; }}, "tablet", true,
         0.9, 18.0, 22.5, 117, 180, 27, "==== Device type: tablet, Mobile: True, Scale factor: 0.9 ===="},
        {"ipad idiom 1", "ios", {.ios_user_interface_idiom = [] { return std::optional<long>(1); }}, "tablet", true,
         0.9, 18.0, 22.5, 117, 180, 27, "==== Device type: tablet, Mobile: True, Scale factor: 0.9 ===="},
        {"iphone idiom 0", "ios", {.ios_user_interface_idiom = [] { return std::optional<long>(0); }}, "phone", true,
         0.5, 10.0, 12.5, 65, 80, 15, "==== Device type: phone, Mobile: True, Scale factor: 0.5 ===="},
        {"ios idiom 2", "ios", {.ios_user_interface_idiom = [] { return std::optional<long>(2); }}, "phone", true,
         0.5, 10.0, 12.5, 65, 80, 15, "==== Device type: phone, Mobile: True, Scale factor: 0.5 ===="},
        {"ios without idiom", "ios", {.ios_user_interface_idiom = [] { return std::optional<long>(); }}, "phone",
         true, 0.5, 10.0, 12.5, 65, 80, 15, "==== Device type: phone, Mobile: True, Scale factor: 0.5 ===="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The desktop cases pass an empty set of queries, so classify_device must get by without
        // calling one on those platforms.
        const DeviceInfo d = classify_device(c.platform, c.queries, units);
        EXPECT_EQ(d.DEVICE_TYPE, c.type);
        EXPECT_EQ(d.IS_MOBILE, c.mobile);
        EXPECT_EQ(d.IS_ANDROID, c.platform == "android");
        EXPECT_EQ(d.IS_IOS, c.platform == "ios");
        EXPECT_DOUBLE_EQ(d.SIZE_SCALE, c.scale);
        // The line is compared to the character, including the capitalised True and False and the
        // scale written as "0.5".
        EXPECT_EQ(device_log_line(d), c.line);
        const LayoutSizes l = layout_sizes(d, units);
        // Stays 0.8 in every case, whatever the device type or scale.
        EXPECT_DOUBLE_EQ(l.CARD_DISPLAY_SCALE, 0.8);
        EXPECT_DOUBLE_EQ(l.SPACING_SIZE, c.spacing);
        EXPECT_DOUBLE_EQ(l.FONT_SIZE, c.font);
        EXPECT_DOUBLE_EQ(l.CARD_WIDTH, c.card_w);
        EXPECT_DOUBLE_EQ(l.CARD_HEIGHT, c.card_h);
        EXPECT_DOUBLE_EQ(l.overlap_step_width, c.overlap);
        EXPECT_DOUBLE_EQ(l.overlap_step_height, c.overlap);
    }
    // The window sizes follow the density; the scale does not.
    const Units dense{.density = 2.0, .font_scale = 1.5};
    // With density 2.0 the desired, initial and running widths are 3200, 1600 and 800. The running
    // size is a pair of ints, the other two are pairs of doubles.
    const WindowSizes w = window_sizes(dense);
    EXPECT_EQ(w.DESIRED_WINDOW_SIZE, (std::pair<double, double>(3200, 2400)));
    EXPECT_EQ(w.INITIAL_WINDOW_SIZE, (std::pair<double, double>(1600, 1200)));
    EXPECT_EQ(w.RUNNING_WINDOW_SIZE, (std::pair<int, int>(800, 600)));
    const DeviceInfo desktop = classify_device("linux", {}, dense);
    EXPECT_DOUBLE_EQ(desktop.SIZE_SCALE, 0.5);
    // The font takes both factors: 12.5 * 2.0 * 1.5 = 37.5. The card width takes the density
    // alone: 65 * 2.0 = 130.
    EXPECT_DOUBLE_EQ(layout_sizes(desktop, dense).FONT_SIZE, 12.5 * 3.0);
    EXPECT_DOUBLE_EQ(layout_sizes(desktop, dense).CARD_WIDTH, 130.0);
    // A phone or tablet whose platform query is missing or fails does not start.
    EXPECT_THROW(classify_device("android", {}, units), std::runtime_error);
    // Here the query exists but throws, whereas the check above passes none. Both must end in a
    // std::runtime_error and not in a guessed device type.
    EXPECT_THROW(classify_device("ios", {.ios_user_interface_idiom = []() -> std::optional<long> {
                                     throw std::runtime_error("no UIDevice");
                                 }},
                                 units),
                 std::runtime_error);
}

// Game and ui sections are fixed as full text. For the addresses, ad ids and videos only the shape
// or the key names are checked, so their values can change without touching this test.
TEST(SessionDefaults, BuiltInGameParametersInSectionOrder) {
    const ordered_json gp = builtin_game_params();
    EXPECT_EQ(keys_of(gp), (std::vector<std::string>{"game", "network", "ui", "ad", "video"}));
    EXPECT_EQ(tessaro_storage::json_text(gp["game"]),
              "{\"max_rooms\": 200, \"reconnect_grace_seconds\": 90, \"max_load_count\": 3, "
              "\"num_tricks_to_show\": 20, \"base_level_exp\": 200, \"exp_bonus\": 200}");
    EXPECT_EQ(keys_of(gp["network"]), (std::vector<std::string>{"web_base", "ws_base"}));
    const std::string web = gp["network"]["web_base"];
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with"; any other text gives npos.
    EXPECT_EQ(web.rfind("https://", 0), 0u);
    EXPECT_NE(web.back(), '/');
    const std::string ws = gp["network"]["ws_base"];
    EXPECT_EQ(ws.rfind("wss://", 0), 0u);
    // The last three characters are compared. On a text shorter than that the subtraction would
    // wrap round and substr would throw, which also fails the test.
    EXPECT_EQ(ws.substr(ws.size() - 3), "/ws");
    EXPECT_EQ(tessaro_storage::json_text(gp["ui"]),
              "{\"banner_text_en\": \"Welcome to Tessaro v1.0!\", "
              "\"banner_text_zh\": \"\\u6b22\\u8fce\\u4f7f\\u7528\\u9752\\u5c9a v1.0\\uff01\", "
              "\"num_leaderboard_entries\": 20}");
    EXPECT_EQ(keys_of(gp["ad"]), (std::vector<std::string>{"android", "ios", "register_reminder_rounds"}));
    EXPECT_EQ(keys_of(gp["ad"]["android"]), (std::vector<std::string>{"int_id_test", "int_id_real"}));
    EXPECT_EQ(keys_of(gp["ad"]["ios"]), (std::vector<std::string>{"int_id_test", "int_id_real"}));
    EXPECT_EQ(gp["ad"]["register_reminder_rounds"], 5);
    EXPECT_EQ(keys_of(gp["video"]), (std::vector<std::string>{"chn", "eng"}));
    for (const char* lang : {"chn", "eng"})
        EXPECT_EQ(keys_of(gp["video"][lang]), (std::vector<std::string>{"demo_1", "demo_2", "demo_3", "demo_4", "more"}));
}

// Each case applies one service record to fresh copies and checks three results: the parameters
// now held, the tunables, and the names of the values that were kept because the record gave
// nothing usable.
TEST(SessionDefaults, ServiceGameParametersSetTheTunables) {
    struct Case {
        const char* name;
        ordered_json record;
        Tunables expected;
        std::vector<std::string> kept;
    };
    // The built-in game section plus exp_additional_max, which builtin_game_params does not have.
    // With it every tunable finds a value and the kept list stays empty.
    const ordered_json full_game = {{"max_rooms", 200},     {"reconnect_grace_seconds", 90}, {"max_load_count", 3},
                                    {"num_tricks_to_show", 20}, {"base_level_exp", 200},     {"exp_bonus", 200},
                                    {"exp_additional_max", 1000}};
    Tunables start;  // a player who has not signed in
    // Both start values differ from the defaults 5 and 200 on purpose: a result of 5 or 200 shows
    // that the default was taken, while 9 or 300 shows that the old value stayed.
    start.REGISTER_REMINDER_ROUNDS = 9;
    start.BASE_LEVEL_EXP = 300;
    // The braces fill Tunables in the order reminder rounds, tricks to show, bonus, load count,
    // additional maximum, base level, chosen tricks; the last follows num_tricks_to_show. In the
    // fourth case base_level_exp is missing from a present section, so it becomes 200 and is not
    // listed as kept, while the text "lots" leaves 1000 in place and is listed.
    const Case cases[] = {
        {"the built-in game values", {{"game", full_game}, {"ad", {{"register_reminder_rounds", 5}}}},
         {5, 20, 200, 3, 1000, 200, 20}, {}},
        {"no base_level_exp and no register_reminder_rounds: their defaults",
         {{"game", {{"exp_additional_max", 50}, {"num_tricks_to_show", 4}, {"exp_bonus", 1}, {"max_load_count", 2}}},
          {"ad", ordered_json::object()}},
         {5, 4, 1, 2, 50, 200, 4}, {}},
        {"no sections at all: every value stays", {{"video", ordered_json::object()}},
         {9, 0, 0, 1, 1000, 300, 0},
         {"exp_additional_max", "num_tricks_to_show", "exp_bonus", "max_load_count", "base_level_exp",
          "register_reminder_rounds"}},
        {"a missing key and a text in place of a number stay",
         {{"game", {{"exp_additional_max", "lots"}, {"num_tricks_to_show", 8}, {"exp_bonus", 2}}},
          {"ad", {{"register_reminder_rounds", 3}}}},
         {3, 8, 2, 1, 1000, 200, 8}, {"exp_additional_max", "max_load_count"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ordered_json gp = builtin_game_params();
        Tunables t = start;
        std::vector<std::string> kept;
        ASSERT_TRUE(apply_service_game_params(c.record, gp, t, &kept));
        EXPECT_EQ(gp, c.record);  // replaced whole, no merge
        EXPECT_EQ(t, c.expected);
        // The order of the names matters too: it is the one spelled out in full in the case
        // without sections.
        EXPECT_EQ(kept, c.kept);
    }
    // Something other than an object changes nothing.
    ordered_json gp = builtin_game_params();
    Tunables t = start;
    // An array is refused with false. The list of kept names is left out here, so that argument is
    // optional.
    EXPECT_FALSE(apply_service_game_params(ordered_json::array(), gp, t));
    EXPECT_EQ(gp, builtin_game_params());
    EXPECT_EQ(t, start);
}

// A whole number keeps its ".0", so 1.0 does not turn into "1". The sum 0.1 + 0.2 is a different
// double from 0.3 and needs all 17 digits to be read back as the same value.
TEST(SessionDefaults, FloatTextIsTheShortestRoundTrip) {
    EXPECT_EQ(float_text(0.5), "0.5");
    EXPECT_EQ(float_text(0.9), "0.9");
    EXPECT_EQ(float_text(1.0), "1.0");
    EXPECT_EQ(float_text(0.1 + 0.2), "0.30000000000000004");
}
