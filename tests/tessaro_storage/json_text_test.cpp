/*
 * Pins down the exact bytes json_text writes and the texts parse_json_text accepts. The writer
 * keeps members in insertion order, escapes characters outside ASCII and refuses what it cannot
 * express by throwing; the reader answers bad input with an empty optional. Both share the
 * spellings NaN, Infinity and -Infinity and the same nesting limit, so the later tests feed the
 * output of one to the other.
 */
#include "tessaro_storage/json_text.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using nlohmann::ordered_json;
using tessaro_storage::json_text;
using tessaro_storage::parse_json_text;

TEST(JsonText, SettingsExampleIsSixtySixBytes) {
    ordered_json record;
    record["language"] = "CHN";
    record["nickname"] = "小明";
    record["music_on"] = false;
    const std::string text = json_text(record);
    EXPECT_EQ(text, R"({"language": "CHN", "nickname": "\u5c0f\u660e", "music_on": false})");
    // Each of the two Chinese characters takes six bytes as an escape instead of three in UTF-8.
    EXPECT_EQ(text.size(), 66u);
}

TEST(JsonText, NestedRecordGoldenBytes) {
    ordered_json player;
    player["name"] = "Zoë ☃";
    player["hand"] = ordered_json::array({ordered_json::array({"A", "♠"}), ordered_json::array({10, "♥"})});
    player["score"] = 12.5;
    player["level"] = 3;
    player["ratio"] = 1e-05;
    // The three reals show the form: 1e16 is the first power of ten written with an exponent, a
    // whole value keeps ".0", and negative zero keeps its sign.
    player["big"] = 1e16;
    player["whole"] = 100.0;
    player["neg"] = -0.0;
    // This character lies above U+FFFF, so it is written as two escapes, a surrogate pair.
    player["emoji"] = "😀";
    player["ctl"] = "a\tb\"c\\d\x07\x7f/";
    ordered_json record;
    record["player"] = player;
    record["n"] = nullptr;
    record["ok"] = true;
    record["empty"] = ordered_json::object();
    record["none"] = ordered_json::array();
    record["名"] = -7;
    EXPECT_EQ(json_text(record),
              R"({"player": {"name": "Zo\u00eb \u2603", "hand": [["A", "\u2660"], [10, "\u2665"]], )"
              R"("score": 12.5, "level": 3, "ratio": 1e-05, "big": 1e+16, "whole": 100.0, "neg": -0.0, )"
              R"("emoji": "\ud83d\ude00", "ctl": "a\tb\"c\\d\u0007\u007f/"}, "n": null, "ok": true, )"
              R"("empty": {}, "none": [], "\u540d": -7})");
}

TEST(JsonText, NumbersInShortestRoundTripForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.7, "1234567890123456.8"},
        {1e16, "1e+16"},
        {0.0001, "0.0001"},
        {2.5e-7, "2.5e-07"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-0.0, "-0.0"},
        {-2.75, "-2.75"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text(ordered_json(c.value)), c.text) << c.text;
    EXPECT_EQ(json_text(ordered_json(-42)), "-42");
    // Going through a double would round this value to 18446744073709551616, so integers need a
    // path of their own.
    EXPECT_EQ(json_text(ordered_json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
}

TEST(JsonText, RefusesTextThatIsNotUtf8) {
    EXPECT_THROW(json_text(ordered_json("bad \xff byte")), std::invalid_argument);
    EXPECT_THROW(json_text(ordered_json("\xed\xa0\x80")), std::invalid_argument);  // encoded surrogate
    // Binary is a kind of value the library can hold but JSON has no text for.
    EXPECT_THROW(json_text(ordered_json::binary({1, 2})), std::invalid_argument);
}

TEST(JsonReader, AcceptsOneValueOfAnyKind) {
    EXPECT_EQ(parse_json_text("[1, 2]"), ordered_json::array({1, 2}));
    EXPECT_EQ(parse_json_text(" \t\r\n\"x\"\n"), ordered_json("x"));
    EXPECT_EQ(parse_json_text("null"), ordered_json(nullptr));
    EXPECT_EQ(parse_json_text("-0"), ordered_json(0));
    // The spelling decides the type: a fraction makes a real, plain digits an integer, and 30
    // digits, too many for 64 bits, fall back to a real.
    EXPECT_TRUE(parse_json_text("1.0")->is_number_float());
    EXPECT_TRUE(parse_json_text("12")->is_number_integer());
    EXPECT_TRUE(parse_json_text("123456789012345678901234567890")->is_number_float());
    // The raw string passes the escapes to the reader untouched; the surrogate pair must join into
    // one character.
    EXPECT_EQ(parse_json_text(R"("\ud83d\ude00 \u00e9\/")"), ordered_json("😀 é/"));
    EXPECT_EQ(parse_json_text("\"小明\""), ordered_json("小明"));

    auto special = parse_json_text(R"({"a": NaN, "b": Infinity, "c": -Infinity})");
    ASSERT_TRUE(special);
    EXPECT_TRUE(std::isnan((*special)["a"].get<double>()));
    EXPECT_EQ((*special)["b"].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ((*special)["c"].get<double>(), -std::numeric_limits<double>::infinity());

    // A repeated name keeps its first place and takes the last value.
    auto repeated = parse_json_text(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(json_text(*repeated), R"({"a": 3, "b": 2})");
}

TEST(JsonReader, RejectsEverythingElse) {
    // Among these are a byte-order mark, a second value, a trailing comma, numbers spelled in ways
    // JSON does not allow, a raw tab inside a string, either half of a surrogate pair alone, and
    // the escape \x41, which JSON does not have.
    const char* bad[] = {
        "",
        "   ",
        "\xEF\xBB\xBF{}",
        "{} x",
        "1 2",
        "[1, 2,]",
        "{\"a\" 1}",
        "{'a': 1}",
        "nan",
        "infinity",
        "01",
        "1.",
        ".5",
        "+1",
        "\"\xff\"",
        "\"tab\there\"",
        R"("\ud83d")",
        R"("\ude00")",
        R"("\x41")",
        "[",
        "{\"a\": }",
        "tru",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_json_text(text)) << text;
}

TEST(JsonReader, DeepNestingFailsWithoutCrashing) {
    // The unclosed text would be refused at its end anyway. The balanced one below has nothing
    // wrong except its depth.
    EXPECT_FALSE(parse_json_text(std::string(100000, '[')));
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_FALSE(parse_json_text(deep));
}

TEST(JsonReader, WrittenTextReadsBackToTheSameRecord) {
    const std::string text =
        R"({"first_time_run": false, "language": "CHN", "background_theme": "\u6df1\u84dd", )"
        R"("avatar_files": ["avatar_47.zip", "a.png"], "nickname": "\ud83c\udccf p", "music_file": "/music/x.ogg", )"
        R"("music_on": true, "sound_effect_on": 0.75, "misc": [NaN, -Infinity, 1e+16, 1e-05]})";
    auto parsed = parse_json_text(text);
    ASSERT_TRUE(parsed);
    // Texts are compared, not records, because a record holding NaN does not equal itself.
    EXPECT_EQ(json_text(*parsed), text);
}

namespace {

// n arrays, one inside the other, around the number 1.
ordered_json nested_arrays(int n) {
    ordered_json v = 1;
    for (int i = 0; i < n; ++i) {
        ordered_json outer = ordered_json::array();
        // Moving hands over the nest built so far; a copy would duplicate all of it at each level.
        outer.push_back(std::move(v));
        v = std::move(outer);
    }
    return v;
}

// The text of nested_arrays(n): n = 2 gives "[[1]]".
std::string nested_text(int n) { return std::string(n, '[') + "1" + std::string(n, ']'); }

}  // namespace

TEST(JsonWriter, WritesExactlyWhatTheReaderAccepts) {
    // Finds the reader's limit by trying one level more until it refuses, so deepest ends as the
    // last depth accepted. The writer is then held to that same depth.
    int deepest = 0;
    while (parse_json_text(nested_text(deepest + 1))) ++deepest;
    ASSERT_GE(deepest, 500);
    EXPECT_EQ(json_text(nested_arrays(deepest)), nested_text(deepest));
    EXPECT_THROW(json_text(nested_arrays(deepest + 1)), std::invalid_argument);

    // One object around deepest - 1 arrays reaches the limit exactly; the record after it goes one
    // level over.
    ordered_json record = {{"k", nested_arrays(deepest - 1)}};  // an object counts as a level too
    EXPECT_EQ(parse_json_text(json_text(record)), record);
    record = {{"k", nested_arrays(deepest)}};
    EXPECT_THROW(json_text(record), std::invalid_argument);
}

TEST(JsonWriter, AHundredThousandLevelsAreRefusedWithoutCrashing) {
    // Built in a loop, so making the value needs no deep recursion; only the writer is put to the
    // test.
    const ordered_json deep = nested_arrays(100000);
    try {
        json_text(deep);
        ADD_FAILURE() << "written";
    } catch (const std::invalid_argument& e) {
        // Catching by hand, where EXPECT_THROW would do for the type, lets the test check that the
        // message names the limit.
        EXPECT_NE(std::string(e.what()).find("512"), std::string::npos) << e.what();
    }
}

TEST(JsonReader, WideObjectsInOrderAndRepeatedNames) {
    // ordered_json stores members in a vector and finds a name by scanning it. A reader that
    // looked up each new name that way would make about 12.8 billion comparisons here.
    constexpr int members = 160000;
    std::string text = "{";
    for (int i = 0; i < members; ++i) text += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
    text += "}";
    const auto wide = parse_json_text(text);
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->size(), static_cast<std::size_t>(members));
    int expected = 0;
    for (const auto& [key, value] : wide->items()) {
        ASSERT_EQ(key, "k" + std::to_string(expected));
        ASSERT_EQ(value, expected);
        ++expected;
    }
    EXPECT_EQ(json_text(*wide), text);

    // A repeated name: the last value, at the place of the first.
    const auto repeated = parse_json_text(R"({"a": 1, "b": 2, "a": {"x": 3}, "c": 4, "b": [5]})");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(json_text(*repeated), R"({"a": {"x": 3}, "b": [5], "c": 4})");
}
