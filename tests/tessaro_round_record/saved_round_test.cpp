/*
 * Checks that a saved round keeps its form: the exact text the writer gives, the identity, the
 * copy taken at capture and what the reader accepts. Records come from the fixture, either the
 * fixed golden one or one dealt with some tricks played, and go through the JSON tree or a temp
 * file before they are read back and compared. parse_saved_round goes by form, so the golden
 * record passes although its position is no whole round. The last test joins the record to the
 * live round by restoring values into it and capturing them again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "record_fixture.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/saved_round.h"
#include "tessaro_storage/json_text.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::ordered_json;
using namespace record_test;
using tessaro::SavedRound;

// Compares the file with the fixture's fixed text, so a change of spacing, escaping, key order or
// number form shows up even where a reader would accept it.
TEST(SavedRoundFile, GoldenBytesInKeyOrder) {
    test_support::TempDir dir;
    const auto path = dir.path() / "game_state_save.dat";
    tessaro::write_saved_round(golden_record(), path);
    const std::string bytes = test_support::read_file(path);
    EXPECT_EQ(bytes, GOLDEN_TEXT);
    EXPECT_EQ(bytes.size(), 711u);

    // The order is checked on the tree as well, which ordered_json keeps as inserted; a plain json
    // object would sort the keys by name.
    const auto keys = tessaro::saved_round_json(golden_record());
    std::vector<std::string> names;
    for (const auto& item : keys.items()) names.push_back(item.key());
    EXPECT_EQ(names, (std::vector<std::string>{"game_state_id", "is_called", "called_suit", "host_player",
                                               "is_anti_called", "anti_called_trump", "bottom_cards", "trump_rank",
                                               "trump_suit", "saved_scores", "saved_hands", "saved_partners",
                                               "saved_teams", "saved_trick_winner", "trick_history",
                                               "is_partner_revealed", "suit_empty_players"}));
}

// Absent optionals are written as null and not left out. The writer also gives the anti-call suit
// while is_anti_called is false, so the two fields need not agree for a record to be written.
TEST(SavedRoundFile, JokerTrumpAndNoValues) {
    SavedRound r = golden_record();
    r.values.trump_suit = rules_engine::Suit::RJ;
    r.values.anti_called_trump = rules_engine::Suit::RJ;
    r.values.host_player.reset();
    r.values.called_suit.reset();
    const std::string text = tessaro_storage::json_text(tessaro::saved_round_json(r));
    EXPECT_NE(text.find(R"("called_suit": null, "host_player": null, "is_anti_called": false, "anti_called_trump": "RJ")"),
              std::string::npos);
    EXPECT_NE(text.find(R"("trump_suit": "RJ")"), std::string::npos);
}

TEST(SavedRoundIdentity, Forms) {
    EXPECT_EQ(tessaro::game_state_id("Mia", 1700000000), "Quibb-Mia-1700000000");
    // An empty name leaves its place empty, hence the two hyphens.
    EXPECT_EQ(tessaro::game_state_id("", 1700000000), "Quibb--1700000000");
    SavedRound r = golden_record();
    r.game_state_id = tessaro::game_state_id("明", 1700000000);
    const std::string text = tessaro_storage::json_text(tessaro::saved_round_json(r));
    EXPECT_EQ(text.rfind(R"({"game_state_id": "Quibb-\u660e-1700000000", )", 0), 0u);
}

TEST(SavedRoundCapture, IsADeepSnapshotWithTheAttackTotal) {
    tessaro::RoundSnapshot snapshot;
    snapshot.nickname = "Mia";
    snapshot.epoch_seconds = 1700000000;
    snapshot.values = golden_record().values;
    snapshot.total_attack_score = 15;
    // From here on the snapshot is changed in its history, a hand, a void list and the total.
    // Nested lists shared with the record would show the change in the comparisons below.
    const SavedRound record = tessaro::capture_saved_round(snapshot);

    // The round goes on: the trick ends, its cards leave the hands, its points count.
    snapshot.values.trick_history.push_back(snapshot.values.trick_history.front());
    snapshot.values.saved_hands[0].clear();
    snapshot.values.suit_empty_players[rules_engine::LogicalSuit::Spade].push_back(2);
    snapshot.total_attack_score = 40;

    EXPECT_EQ(record.game_state_id, "Quibb-Mia-1700000000");
    EXPECT_EQ(record.values, golden_record().values);
    // The total is kept beside the values in memory; it is none of the keys in the saved text, so
    // a reader cannot recover it from the file.
    EXPECT_EQ(record.attack_total_at_capture, 15);
    EXPECT_EQ(tessaro_storage::json_text(tessaro::saved_round_json(record)), GOLDEN_TEXT);
}

TEST(SavedRoundSlot, ReplacedWholeAndCleared) {
    tessaro::SavedRoundSlot slot;
    EXPECT_EQ(slot.load(), nullptr);
    slot.store(golden_record());
    // Held across the next store, to show that replacing the slot's record does not alter or free
    // one already handed out.
    const auto first = slot.load();
    slot.store(dealt_record(3));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->values, golden_record().values);  // a reader keeps its whole record
    EXPECT_EQ(slot.load()->values.trick_history.size(), 3u);
    slot.clear();
    EXPECT_EQ(slot.load(), nullptr);
}

TEST(SavedRoundLoad, RoundTripOfWrittenRecords) {
    test_support::TempDir dir;
    const auto path = dir.path() / "game_state_save.dat";
    // Before the first trick, after one, and with a single card left in each hand: both ends of
    // the history's length and its smallest filled form.
    for (const SavedRound& r : {dealt_record(0), dealt_record(1), dealt_record(24)}) {
        tessaro::write_saved_round(r, path);
        const auto loaded = tessaro::read_saved_round(path);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->game_state_id, r.game_state_id);
        EXPECT_EQ(loaded->values, r.values);
    }
    // The golden record's form reads back too (its position is no whole round).
    const auto golden = tessaro::parse_saved_round(tessaro::saved_round_json(golden_record()));
    ASSERT_TRUE(golden);
    EXPECT_EQ(golden->values, golden_record().values);
}

// Only saved_hands, saved_partners and saved_teams stay in the tree. They have no default, and
// DamagedRecordsAreRefused shows that a record without one of them is refused.
TEST(SavedRoundLoad, MissingKeysTakeTheDefaults) {
    ordered_json j = tessaro::saved_round_json(golden_record());
    for (const char* key : {"game_state_id", "is_called", "called_suit", "host_player", "is_anti_called",
                            "anti_called_trump", "bottom_cards", "trump_rank", "trump_suit", "saved_scores",
                            "saved_trick_winner", "trick_history", "is_partner_revealed",
                            "suit_empty_players"})
        j.erase(key);
    const auto loaded = tessaro::parse_saved_round(j);
    ASSERT_TRUE(loaded);
    const auto& v = loaded->values;
    EXPECT_FALSE(loaded->game_state_id);
    EXPECT_FALSE(v.is_called);
    EXPECT_FALSE(v.called_suit);
    EXPECT_FALSE(v.host_player);
    EXPECT_FALSE(v.is_anti_called);
    EXPECT_FALSE(v.anti_called_trump);
    EXPECT_TRUE(v.bottom_cards.empty());
    // Not absent like the trump suit: a missing rank reads as 7, the one rank the position check
    // accepts.
    EXPECT_EQ(v.trump_rank, rules_engine::Rank::R7);
    EXPECT_FALSE(v.trump_suit);
    EXPECT_EQ(v.saved_scores, (std::array<std::int64_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(v.saved_partners, golden_record().values.saved_partners);
    EXPECT_EQ(v.saved_trick_winner, 0);
    EXPECT_TRUE(v.trick_history.empty());
    EXPECT_FALSE(v.is_partner_revealed);
    EXPECT_EQ(v.suit_empty_players, rules_engine::SuitEmptyPlayers{});  // the five keys, empty
    EXPECT_EQ(v.saved_hands, golden_record().values.saved_hands);
}

// Each case damages the golden record in one way; every one must be refused.
struct Damage {
    const char* name;
    std::function<void(ordered_json&)> apply;
};

TEST(SavedRoundLoad, DamagedRecordsAreRefused) {
    // Several cases sit at the edge of a conversion. A host of 2^32+1 would become seat 1 if cut
    // to 32 bits, 2^64-1 would become -1 as a signed number, and a leader of 1.0 equals a seat but
    // is not an integer. suit_empty_players may be missing altogether, as
    // MissingKeysTakeTheDefaults shows, but once present it may not lack TRUMP.
    const std::vector<Damage> cases = {
        {"unknown rank", [](ordered_json& j) { j["bottom_cards"][0][0] = "1"; }},
        {"unknown suit", [](ordered_json& j) { j["saved_hands"][0][0][1] = "S"; }},
        {"joker with a suit", [](ordered_json& j) { j["saved_hands"][1][0] = {"BJ", "\xE2\x99\xA0"}; }},
        {"card of three", [](ordered_json& j) { j["bottom_cards"][0] = {"5", "\xE2\x99\xA5", "x"}; }},
        {"host seat 4", [](ordered_json& j) { j["host_player"] = 4; }},
        {"negative leader", [](ordered_json& j) { j["saved_trick_winner"] = -1; }},
        {"partner seat 7", [](ordered_json& j) { j["saved_partners"][0] = {7}; }},
        {"three partner lists", [](ordered_json& j) { j["saved_partners"].erase(3); }},
        {"no partner lists", [](ordered_json& j) { j.erase("saved_partners"); }},
        {"empty partner list", [](ordered_json& j) { j["saved_partners"] = ordered_json::array(); }},
        {"score 2^62", [](ordered_json& j) { j["saved_scores"][1] = std::int64_t{1} << 62; }},
        {"score -2^62", [](ordered_json& j) { j["saved_scores"][1] = -(std::int64_t{1} << 62); }},
        {"score 2^64-1", [](ordered_json& j) { j["saved_scores"][1] = ~std::uint64_t{0}; }},
        {"leader 2^64-1", [](ordered_json& j) { j["saved_trick_winner"] = ~std::uint64_t{0}; }},
        {"host 2^32+1", [](ordered_json& j) { j["host_player"] = (std::uint64_t{1} << 32) + 1; }},
        {"trick seat 5", [](ordered_json& j) { j["trick_history"][0][0][0] = 5; }},
        {"trick of three plays", [](ordered_json& j) { j["trick_history"][0].erase(3); }},
        {"empty play", [](ordered_json& j) { j["trick_history"][0][1][1] = ordered_json::array(); }},
        {"void seat 9", [](ordered_json& j) { j["suit_empty_players"]["TRUMP"] = {9}; }},
        {"three hands", [](ordered_json& j) { j["saved_hands"].erase(3); }},
        {"unequal hands", [](ordered_json& j) { j["saved_hands"][2].push_back({"9", "\xE2\x99\xA6"}); }},
        {"empty hands", [](ordered_json& j) { for (auto& h : j["saved_hands"]) h = ordered_json::array(); }},
        {"no hands", [](ordered_json& j) { j.erase("saved_hands"); }},
        {"no teams", [](ordered_json& j) { j.erase("saved_teams"); }},
        {"seat in both teams", [](ordered_json& j) { j["saved_teams"] = {{0, 2}, {1, 2}}; }},
        {"seat in no team", [](ordered_json& j) { j["saved_teams"] = {{0, 2}, {1}}; }},
        {"one team", [](ordered_json& j) { j["saved_teams"] = {{0, 1, 2, 3}}; }},
        {"void key missing", [](ordered_json& j) { j["suit_empty_players"].erase("TRUMP"); }},
        {"voids as a list", [](ordered_json& j) { j["suit_empty_players"] = ordered_json::array(); }},
        {"three scores", [](ordered_json& j) { j["saved_scores"].erase(0); }},
        {"score as text", [](ordered_json& j) { j["saved_scores"][0] = "0"; }},
        {"flag as number", [](ordered_json& j) { j["is_called"] = 1; }},
        {"trump rank joker", [](ordered_json& j) { j["trump_rank"] = "BJ"; }},
        {"called suit joker", [](ordered_json& j) { j["called_suit"] = "BJ"; }},
        {"identity as number", [](ordered_json& j) { j["game_state_id"] = 5; }},
        {"leader as real", [](ordered_json& j) { j["saved_trick_winner"] = 1.0; }},
    };
    for (const auto& c : cases) {
        ordered_json j = tessaro::saved_round_json(golden_record());
        c.apply(j);
        EXPECT_FALSE(tessaro::parse_saved_round(j)) << c.name;
    }
    // The undamaged record must pass, or the refusals above would prove nothing.
    EXPECT_TRUE(tessaro::parse_saved_round(tessaro::saved_round_json(golden_record())));
    // Well-formed JSON that is no object at all is refused rather than read as a record full of
    // defaults.
    for (const ordered_json& other : {ordered_json::array(), ordered_json(nullptr), ordered_json("x"), ordered_json(3)})
        EXPECT_FALSE(tessaro::parse_saved_round(other)) << other.dump();
}

// A missing path, empty and cut-off text, JSON of the wrong shape and bytes that are no UTF-8 all
// come back as no record, without an exception leaving the reader.
TEST(SavedRoundLoad, FilesThatAreNoRecord) {
    test_support::TempDir dir;
    EXPECT_FALSE(tessaro::read_saved_round(dir.path() / "missing.dat"));
    for (const char* bytes : {"", "{", "[1, 2]", "null", "{\"saved_hands\": 3}", "\xff\xfe"})
        EXPECT_FALSE(tessaro::read_saved_round(dir.file("f.dat", bytes))) << bytes;
}

}  // namespace

// The record is the live round's projection: a record written into a round
// and captured again is the same record, the attack total beside it.
TEST(SavedRound, IsAProjectionOfTheLiveRound) {
    for (const SavedRound& record : {golden_record(), dealt_record(0), dealt_record(7)}) {
        tessaro::LiveRound live;
        // The attack total is passed on its own because the saved values do not hold it.
        tessaro::restore_saved_values(live, record.values, 45);
        EXPECT_EQ(live.total_attack_score, 45);
        // A field added to the saved values has to be handled by both functions, or this
        // comparison fails once a record carries something other than the field's default.
        EXPECT_EQ(tessaro::saved_values_of(live, 3), record.values);
    }
}
