// The leaderboard's compact form: read from a reply's text it holds what the
// same reply parsed whole gives, and the rest of the reply stays for the
// caller's checks.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ranking_view/standings.h"

using namespace ranking_view;
using nlohmann::ordered_json;

namespace {

std::string shown(const widget_kit::Number& n) { return widget_kit::number_text(n).toStdString(); }

// Everything an entry keeps, as one text, to compare two readings.
std::string dump(const Standings& s) {
    std::string out = s.has_keys() ? "keys" : "no keys";
    for (int c = 0; c < Standings::kCategories; ++c) {
        const auto* list = s.list(c);
        out += "\n" + std::to_string(c) + (list ? ":" : ": none");
        if (!list) continue;
        for (const StandingsEntry& e : *list) {
            const auto status = s.status(e);
            out += " [" + shown(e.rank) + (e.rank.is_whole_type() ? "i" : "f") + "|" + std::string(s.player(e)) + "|" +
                   shown(e.level) + "|" + std::string(s.score(e)) + "|" + (status ? std::string(*status) : "-") + "|" +
                   (e.user_id ? e.user_id->dump() : "-") + "]";
        }
    }
    return out;
}

// Reads `text` both ways: from the text, and parsed whole (when it is JSON).
void expect_read_as_parsed(const std::string& text) {
    SCOPED_TRACE(text);
    if (!ordered_json::accept(text)) {
        Standings s;
        EXPECT_THROW(read_leaderboard_reply(text, s), ordered_json::parse_error);
        return;
    }
    const ordered_json whole = ordered_json::parse(text);
    const ordered_json* mapping = nullptr;
    if (whole.is_object())
        if (const auto it = whole.find("results_by_category"); it != whole.end()) mapping = &*it;
    const Standings expected = mapping ? Standings::from_json(*mapping) : Standings{};
    Standings read;
    const ordered_json rest = read_leaderboard_reply(text, read);
    // From the text, what a reply that is a mapping of lists holds.
    if (mapping && mapping->is_object()) EXPECT_EQ(dump(read), dump(expected));
    else EXPECT_FALSE(read.has_keys());
    // The rest: the reply with the entries of the lists taken out.
    ordered_json without = whole;
    if (mapping && mapping->is_object())
        for (auto& [key, value] : without["results_by_category"].items())
            if (Standings::category_index(key) >= 0 && value.is_array()) value = ordered_json::array();
    EXPECT_EQ(rest.dump(), without.dump());
}

}  // namespace

TEST(Standings, ReadFromTheTextAsFromTheParsedReply) {
    const std::vector<std::string> replies = {
        R"({"results_by_category": {"all": [{"rank": 1, "player": "Ann", "level": 3, "score": "120", "status": "Online", "user_id": 7},
                                             {"rank": 2, "player": "Bob", "level": 2, "score": "90", "user_id": "7"}],
                                     "monthly": [], "weekly": [{"rank": 57, "player": "Dee", "level": 1, "score": "1"}]}})",
        // Numbers where texts go, texts where numbers go, kinds kept; a status that is no text.
        R"({"results_by_category": {"all": [{"rank": 1.5, "player": 12, "level": "3", "score": 7.25, "status": 1},
                                             {"rank": 18446744073709551615, "player": null, "level": -4, "score": true}]}})",
        // Entries that are not objects are left out; a list that is not one is none.
        R"({"results_by_category": {"all": [1, "x", [{"rank": 9}], null, {"rank": 3}], "monthly": {"rank": 1}, "weekly": 5}})",
        // A repeated key: the last counts, in the mapping and in an entry.
        R"({"results_by_category": {"all": [{"rank": 1}], "all": [{"rank": 2, "rank": 4, "player": "A", "player": 5}]}})",
        R"({"results_by_category": {"all": [{"rank": 1}]}, "results_by_category": {"weekly": [{"rank": 8}]}})",
        R"({"results_by_category": {"all": [{"rank": 1}], "all": "gone"}})",
        // An id of any kind, nested ones built whole; unknown keys ignored.
        R"({"results_by_category": {"all": [{"user_id": {"a": [1, {"b": null}], "c": "d"}, "rank": 2, "extra": [[]]},
                                             {"user_id": [1, 2], "rank": 3}, {"user_id": false}, {"user_id": 1.0}]}})",
        // Mappings without lists: other keys only, empty, missing, of another kind.
        R"({"results_by_category": {"daily": []}})",
        R"({"results_by_category": {}})",
        R"({"error": "no"})",
        R"({"results_by_category": [[{"rank": 1}]]})",
        R"([{"results_by_category": {"all": [{"rank": 1}]}}])",
        R"({"x": {"results_by_category": {"all": [{"rank": 1}]}}})",
    };
    for (const std::string& text : replies) expect_read_as_parsed(text);
}

// The common reply is read without the library's lexer; what that reading
// leaves to the library (escapes, fractions, long numbers, a byte order mark)
// and every malformed text must come out as the library reads it.
TEST(Standings, TheQuickReadingAgreesWithTheLibrary) {
    const std::vector<std::string> texts = {
        // Every kind of value and white space the quick reading takes.
        " \t\r\n{ \"results_by_category\" : { \"all\" : [ { \"rank\" : 1 , \"player\" : \"A\" } ,{\"rank\":-0,"
        "\"level\":-7,\"status\":null,\"user_id\":true},{\"user_id\":false,\"score\":\"\"}],\"weekly\":[]},\"n\":[1,[],{}]} \n",
        // Names in other scripts, and the longest sequences of each length.
        R"({"results_by_category": {"all": [{"player": "张三", "rank": 1}, {"player": "é߿ࠀ￿𐀀􏿿", "rank": 2}]}})",
        // What the library reads: escapes, fractions, exponents, numbers past 18 digits, a byte order mark.
        R"({"results_by_category": {"all": [{"player": "a\"b\u00e9\ud83d\ude00", "rank": 1}]}})",
        R"({"results_by_category": {"all": [{"rank": 1.0, "level": 2e3, "score": 3E-1}]}})",
        R"({"results_by_category": {"all": [{"rank": 999999999999999999, "level": 1000000000000000000,
                                              "user_id": -9223372036854775808, "score": 99999999999999999999}]}})",
        "\xEF\xBB\xBF{\"results_by_category\": {\"all\": [{\"rank\": 1}]}}",
        // Malformed: the library's error.
        R"({"results_by_category": {"all": [{"rank": 01}]}})",
        R"({"results_by_category": {"all": [{"rank": -}]}})",
        R"({"results_by_category": {"all": [{"rank": 1}]}} x)",
        R"({"results_by_category": {"all": [{"rank": 1}]})",
        R"({"results_by_category": {"all": [{"rank" 1}]}})",
        R"({"results_by_category": {"all": [{rank: 1}]}})",
        R"({"results_by_category": {"all": [{"rank": tru}]}})",
        R"({"results_by_category": {"all": [{"rank": 1}}]})",
        "{\"results_by_category\": {\"all\": [{\"player\": \"a\tb\"}]}}",
        "{\"results_by_category\": {\"all\": [{\"player\": \"\xC0\xAF\"}]}}",
        "{\"results_by_category\": {\"all\": [{\"player\": \"\xED\xA0\x80\"}]}}",
        "{\"results_by_category\": {\"all\": [{\"player\": \"\xE0\x9F\xBF\"}]}}",
        "{\"results_by_category\": {\"all\": [{\"player\": \"\xF0\x8F\xBF\xBF\"}]}}",
        "{\"results_by_category\": {\"all\": [{\"player\": \"\xF4\x90\x80\x80\"}]}}",
        "{\"results_by_category\": {\"all\": [{\"player\": \"\xE4\xB8\"}]}}",
        "{\"results_by_category\": {\"all\": [{\"player\": \"\xE4\xB8",
        "[1, 2,",
        "",
        "   ",
    };
    for (const std::string& text : texts) expect_read_as_parsed(text);
}

TEST(Standings, EntryValuesAndOwnIdsCompareByKind) {
    Standings read;
    read_leaderboard_reply(R"({"results_by_category": {"all": [{"rank": 2, "player": "Ann", "user_id": 7},
                                                                 {"rank": 3, "player": 9.0, "score": 1e16, "status": ""}]}})",
                           read);
    // Handed over as the panel takes it: the texts go with the entries.
    const Standings s = std::move(read);
    const auto* all = s.list(0);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ(s.player((*all)[0]), "Ann");
    EXPECT_EQ(s.score((*all)[0]), "");
    EXPECT_EQ(*(*all)[0].user_id, ordered_json(7));
    EXPECT_NE(*(*all)[0].user_id, ordered_json("7"));
    EXPECT_FALSE(s.status((*all)[0]).has_value());
    EXPECT_EQ(s.player((*all)[1]), "9.0");
    EXPECT_EQ(s.score((*all)[1]), "1e+16");
    ASSERT_TRUE(s.status((*all)[1]).has_value());
    EXPECT_EQ(*s.status((*all)[1]), "");
    EXPECT_EQ(s.list(1), nullptr);
}

TEST(Standings, TextsThatAreNoJsonThrow) {
    for (const char* text : {"", "{", R"({"results_by_category": {"all": [{"rank": 1},]}})", "nope"}) {
        Standings s;
        EXPECT_THROW(read_leaderboard_reply(text, s), ordered_json::parse_error) << text;
    }
}
