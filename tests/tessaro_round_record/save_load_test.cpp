/*
 * Tests saving a round to a local file and loading it back, with the game's surroundings replaced
 * by recorders. A harness fills the environment with callbacks that append to one event list, so a
 * test can compare both which effects happened and their order. Saving passes its refusals first,
 * then writes the file, then tells the service. Loading clears the table, reads the file, and
 * leaves the service checks to a scheduled callback, which the tests run by hand. The last test
 * joins the two paths by feeding the body sent on saving back as the service's copy.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "record_fixture.h"
#include "tessaro/round/save_load.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::ordered_json;
using namespace record_test;
using tessaro::LoadOutcome;
using tessaro::SaveOutcome;

// The environment of the actions, every effect written into one list.
struct Harness {
    test_support::TempDir dir;
    RecordingService service;
    // The callbacks read these settings when they are called, so a test may change them between
    // two calls on the same harness.
    bool chinese = false;
    bool logged_in = true;
    std::int64_t max_load = 3;
    std::vector<std::string> events;
    // Delay in seconds and the callback. Nothing here runs by itself: a test sees the state before
    // the delay ends and then calls run_scheduled.
    std::vector<std::pair<double, std::function<void()>>> scheduled;
    // Both stay empty until their callback is called, so an empty value proves that the load never
    // got that far.
    std::optional<tessaro::LoadedRound> restored, prepared;
    // Starts at -1 because 0 is a valid restored total, and the two must be told apart.
    std::int64_t restored_total = -1;
    tessaro::SaveLoadEnv env;

    // The callbacks capture this, so a harness must stay where it was built; a copy or a move
    // would leave them pointing at the old object. The callbacks for reading off the GUI thread
    // are left unset here, and load_game then reads the file within the call itself.
    Harness() {
        env.service = &service;
        env.file = dir.path() / "game_state_save.dat";
        env.is_chinese = [this] { return chinese; };
        env.is_logged_in = [this] { return logged_in; };
        env.max_load_count = [this] { return max_load; };
        env.warn = [this](const std::string& t, const std::string& m) { events.push_back("warn " + t + " | " + m); };
        env.set_message = [this](const std::string& m) { events.push_back("message " + m); };
        env.schedule = [this](double s, std::function<void()> fn) {
            // Whole milliseconds keep the text exact to compare: 0.1 becomes "100ms" and 0.5
            // becomes "500ms".
            events.push_back("schedule " + std::to_string(static_cast<int>(s * 1000)) + "ms");
            scheduled.emplace_back(s, std::move(fn));
        };
        // Runs the continuation at once, so the rest of a load follows in the same call and its
        // events come after "clear".
        env.clear_game_state = [this](std::function<void()> then) {
            events.push_back("clear");
            then();
        };
        env.stop_window = [this](std::function<void()> then) {
            events.push_back("stop window");
            then();
        };
        env.restore = [this](const tessaro::LoadedRound& r, std::int64_t total) {
            events.push_back("restore");
            restored = r;
            restored_total = total;
        };
        env.start_worker = [this] { events.push_back("start worker"); };
        env.prepare = [this](const tessaro::LoadedRound& r) {
            events.push_back("prepare");
            prepared = r;
        };
    }
    // Runs the callbacks scheduled so far, in order.
    void run_scheduled() {
        // The list is taken out first because a callback may schedule another one. That would grow
        // the vector during the loop; this way the new entry waits for the next call.
        auto now = std::move(scheduled);
        scheduled.clear();
        for (auto& [s, fn] : now) fn();
    }
};

// Saving takes the record by shared pointer, where null means that there is nothing to save.
std::shared_ptr<const tessaro::SavedRound> shared(tessaro::SavedRound r) {
    return std::make_shared<const tessaro::SavedRound>(std::move(r));
}

TEST(SaveGame, RefusalsWriteNothingAndTellTheServiceNothing) {
    struct Case {
        const char* name;
        bool record;
        // Empty means that no hand is passed at all, which is a different case from a hand with
        // few cards.
        std::optional<std::size_t> hand_size;
        bool connected;
        SaveOutcome outcome;
        const char* warning;
    };
    // The last two rows fix the limit: 8 cards are refused as almost done, while 9 get past that
    // check and reach the connection check.
    const Case cases[] = {
        {"no record", false, 20, true, SaveOutcome::NoRecord, "warn Save Game | No game state to save."},
        {"no hand", true, std::nullopt, true, SaveOutcome::NoHand, "warn Save Game | No game state to save."},
        {"8 cards", true, 8, true, SaveOutcome::AlmostDone,
         "warn Save Game | This round is almost done, no need to save game."},
        {"offline", true, 9, false, SaveOutcome::Offline,
         "warn Save Game | No network connection, unable to save game state."},
    };
    for (const auto& c : cases) {
        Harness h;
        // With earlier content in place, a refusal that touched the file would show up as changed
        // bytes, not just as a new file.
        test_support::write_file(h.env.file, "earlier save");
        h.service.connected = c.connected;
        tessaro_test::LogCapture log("root");
        std::optional<std::vector<rules_engine::Card>> hand;
        // The same card repeated is enough, since these refusals depend on the number of cards.
        if (c.hand_size) hand = std::vector<rules_engine::Card>(*c.hand_size, card("A♠"));
        EXPECT_EQ(tessaro::save_game_state_local(c.record ? shared(dealt_record(2)) : nullptr, hand, h.env),
                  c.outcome)
            << c.name;
        EXPECT_EQ(h.events, std::vector<std::string>{c.warning}) << c.name;
        EXPECT_EQ(test_support::read_file(h.env.file), "earlier save") << c.name;
        EXPECT_TRUE(h.service.bodies.empty()) << c.name;
        // A missing record and a missing hand show the player the same warning. The log line tells
        // them apart, as it is written only for the missing record.
        const auto lines = log.lines();
        const bool warned = std::find(lines.begin(), lines.end(), "WARNING | root | No game state to save.") != lines.end();
        EXPECT_EQ(warned, c.outcome == SaveOutcome::NoRecord) << c.name;
    }
}

TEST(SaveGame, ChineseRefusal) {
    Harness h;
    h.chinese = true;
    // The expected text is the almost-done refusal, so the hand dealt here must hold at most 8
    // cards.
    tessaro::save_game_state_local(shared(dealt_record(20)), dealt_record(20).values.saved_hands[0], h.env);
    EXPECT_EQ(h.events, std::vector<std::string>{"warn 保存游戏 | 这一局马上结束了，没有必要保存游戏状态。"});
}

TEST(SaveGame, WritesTheRecordAndSendsTheTotalAtCapture) {
    // Total at capture and total sent: 120 goes out unchanged, 230 is cut to 200, and 0 is still
    // sent.
    for (const auto& [at_capture, sent] : {std::pair{120, 120}, std::pair{230, 200}, std::pair{0, 0}}) {
        Harness h;
        tessaro_test::LogCapture log("root");
        // Nine cards is the smallest hand that may be saved, so this also covers the accepting
        // side of the limit.
        tessaro::SavedRound record = dealt_record(16);  // 9 cards in each hand
        record.attack_total_at_capture = at_capture;
        EXPECT_EQ(tessaro::save_game_state_local(shared(record), record.values.saved_hands[0], h.env),
                  SaveOutcome::Saved);
        EXPECT_EQ(tessaro::read_saved_round(h.env.file)->values, record.values);
        EXPECT_EQ(h.service.calls, (std::vector<std::string>{"is_connected", "update_game_state"}));
        ASSERT_EQ(h.service.bodies.size(), 1u);
        // A new save starts with a load count of 0. Comparing ordered_json objects also compares
        // the order of the keys, so that order is part of the expectation.
        EXPECT_EQ(h.service.bodies[0], (ordered_json{{"game_state_id", "Quibb-Mia-1700000100"},
                                                     {"game_state_load_count", 0},
                                                     {"game_state_total_score", sent}}));
        // A successful save shows the player nothing.
        EXPECT_TRUE(h.events.empty());
        EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO | root | Saving game state locally"});
    }
}

TEST(SaveGame, AnEmptyIdentityIsLeftOut) {
    Harness h;
    tessaro::SavedRound record = dealt_record(0);
    record.game_state_id.clear();
    tessaro::save_game_state_local(shared(record), record.values.saved_hands[0], h.env);
    ASSERT_EQ(h.service.bodies.size(), 1u);
    // The key must be absent, not present with an empty string.
    EXPECT_FALSE(h.service.bodies[0].contains("game_state_id"));
}

TEST(SaveGame, AWriteFailureIsReportedAndKeepsTheServiceCopy) {
    Harness h;
    // The data folder is a file: nothing can be created below it.
    h.env.file = h.dir.file("not_a_folder") / "game_state_save.dat";
    tessaro_test::LogCapture log("root");
    const auto record = dealt_record(0);
    EXPECT_EQ(tessaro::save_game_state_local(shared(record), record.values.saved_hands[0], h.env),
              SaveOutcome::WriteFailed);
    EXPECT_EQ(h.events, std::vector<std::string>{"warn Save Game | Unable to save game state."});
    // The connection is checked but no update follows, because the file is written before the
    // service is told. A failed write thus leaves the service's copy matching the older save.
    EXPECT_EQ(h.service.calls, std::vector<std::string>{"is_connected"});
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests for a prefix; the rest of the line is the error's own text and
    // is not fixed here.
    EXPECT_EQ(lines[1].rfind("ERROR | root | Unable to save game state: ", 0), 0u) << lines[1];

    h.events.clear();
    h.chinese = true;
    tessaro::save_game_state_local(shared(record), record.values.saved_hands[0], h.env);
    EXPECT_EQ(h.events, std::vector<std::string>{"warn 保存游戏 | 无法保存游戏状态。"});
}

TEST(SaveGame, AReadOnlyFolderKeepsTheOldFile) {
    // Permission bits do not stop root, so the write would succeed and the test would fail for no
    // good reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    Harness h;
    const auto folder = h.dir.dir("ro");
    h.env.file = folder / "game_state_save.dat";
    // The file itself stays writable and only the folder loses its write permission. Overwriting
    // in place would therefore succeed, so the expected failure requires a save that has to create
    // an entry in the folder.
    test_support::write_file(h.env.file, "earlier save");
    ::chmod(folder.c_str(), 0500);
    const auto record = dealt_record(0);
    EXPECT_EQ(tessaro::save_game_state_local(shared(record), record.values.saved_hands[0], h.env),
              SaveOutcome::WriteFailed);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(test_support::read_file(h.env.file), "earlier save");
    EXPECT_TRUE(h.service.bodies.empty());
}

TEST(LoadGame, FilesThatAreNoRecordEndTheRoundAndSayNoSavedGame) {
    // In order: no file, broken syntax, valid JSON that is not an object, and an object that lacks
    // most of the record's fields.
    const char* files[] = {nullptr, "{not json", "[1, 2, 3]", R"({"saved_hands": [[], [], [], []]})"};
    for (const char* bytes : files) {
        Harness h;
        if (bytes) test_support::write_file(h.env.file, bytes);
        tessaro_test::LogCapture log("root");
        EXPECT_EQ(tessaro::load_game(h.env), LoadOutcome::NoRecord);
        // The clearing comes first, so the running round is gone even when nothing can be loaded.
        EXPECT_EQ(h.events, (std::vector<std::string>{"clear", "message No saved game state found."}));
        std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), bytes ? 3u : 2u) << (bytes ? bytes : "no file");
        EXPECT_EQ(lines[0], "INFO | root | Loading saved game state...");
        EXPECT_EQ(lines[1], "INFO | root | Cleared previous game state.");
        // A file that is there but refused says why in one warning line.
        if (bytes) {
            EXPECT_EQ(lines[2].rfind("WARNING | root | Saved game state refused: ", 0), 0u) << lines[2];
        }
        EXPECT_TRUE(h.service.calls.empty());
    }
    // A record with a seat out of range.
    Harness h;
    ordered_json j = tessaro::saved_round_json(dealt_record(1));
    // Seats count from 0 and there are four hands, so 4 is the first value past the end.
    j["saved_trick_winner"] = 4;
    test_support::write_file(h.env.file, j.dump());
    EXPECT_EQ(tessaro::load_game(h.env), LoadOutcome::NoRecord);
    h.chinese = true;
    h.events.clear();
    tessaro::load_game(h.env);
    // Only the last event is compared, as this second load records its own "clear" first.
    EXPECT_EQ(h.events.back(), "message 没有存档资料.");
}

TEST(LoadGame, SignedOutStopsAfterTheClearing) {
    Harness h;
    // A loadable record is on disk, so the stop can only come from being signed out.
    tessaro::write_saved_round(dealt_record(3), h.env.file);
    h.logged_in = false;
    EXPECT_EQ(tessaro::load_game(h.env), LoadOutcome::NotLoggedIn);
    EXPECT_EQ(h.events, (std::vector<std::string>{"clear", "message Please log in first."}));
}

// With a worker the file is read and checked there, not at the press: the
// Load button is out of use until the outcome is back on the GUI thread.
TEST(LoadGame, OffTheGuiThreadTheFileIsReadByTheWorkerWithTheButtonOutOfUse) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;  // after the press, before the worker runs
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"a sound record", [](const auto& file) { tessaro::write_saved_round(dealt_record(3), file); },
         {"load on", "message Verifying saved game state...", "schedule 100ms"}},
        {"a refused record",
         [](const auto& file) {
             ordered_json j = tessaro::saved_round_json(dealt_record(3));
             // This is still well-formed JSON, a list naming player 2 200000 times, so the refusal
             // comes from checking the record and not from its syntax.
             j["suit_empty_players"]["♣"] = ordered_json(std::vector<int>(200000, 2));
             test_support::write_file(file, j.dump());
         },
         {"load on", "message No saved game state found."}},
        {"no file", [](const auto&) {}, {"load on", "message No saved game state found."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        std::function<void()> read, then;
        h.env.set_load_enabled = [&h](bool on) { h.events.push_back(on ? "load on" : "load off"); };
        // Both functions are kept instead of run, which lets the test act between the press, the
        // reading and the return to the GUI thread.
        h.env.off_gui = [&](std::function<void()> r, std::function<void()> t) {
            h.events.push_back("off gui");
            read = std::move(r);
            then = std::move(t);
        };
        EXPECT_EQ(tessaro::load_game(h.env), LoadOutcome::Reading);
        EXPECT_EQ(h.events, (std::vector<std::string>{"clear", "load off", "off gui"}));
        // The file appears only now. A load that had read it at the press would have found
        // nothing, and the sound record would fail its case.
        c.write(h.env.file);
        ASSERT_TRUE(read && then);
        // A real thread does the reading, and joining it before the events are looked at keeps the
        // two threads from using the list at once.
        std::thread(read).join();
        EXPECT_EQ(h.events.size(), 3u);  // the worker itself shows nothing
        then();
        std::vector<std::string> expected = {"clear", "load off", "off gui"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(h.events, expected);
        // Even the sound record has asked the service nothing yet, since its checks wait in the
        // 100ms callback that is not run here.
        EXPECT_TRUE(h.service.calls.empty());
    }
}

TEST(LoadGame, VerifiesThenRestoresAndStartsTheWorker) {
    Harness h;
    const auto record = dealt_record(3);
    tessaro::write_saved_round(record, h.env.file);
    // A count of 3 equals the limit and is still allowed; the load is refused only above it.
    h.service.game_state_copy = ordered_json{
        {"game_state_id", record.game_state_id}, {"game_state_load_count", 3}, {"game_state_total_scores", 35}};
    tessaro_test::LogCapture log("root");
    EXPECT_EQ(tessaro::load_game(h.env), LoadOutcome::Verifying);
    EXPECT_EQ(h.events, (std::vector<std::string>{"clear", "message Verifying saved game state...", "schedule 100ms"}));
    EXPECT_TRUE(h.service.calls.empty());
    h.run_scheduled();
    // What the table draws is readied as soon as the checks pass, before the service's update.
    EXPECT_EQ(h.events, (std::vector<std::string>{"clear", "message Verifying saved game state...", "schedule 100ms",
                                                  "prepare", "stop window", "restore", "schedule 500ms"}));
    ASSERT_TRUE(h.prepared);
    EXPECT_EQ(h.prepared->values, record.values);
    EXPECT_EQ(h.service.calls, (std::vector<std::string>{"get_game_state", "update_game_state"}));
    // The stored 3 goes up by one for this load. With 4 on the service, the next attempt is
    // refused.
    EXPECT_EQ(h.service.bodies.back(), (ordered_json{{"game_state_load_count", 4}}));
    ASSERT_TRUE(h.restored);
    EXPECT_EQ(h.restored->values, record.values);
    EXPECT_EQ(h.restored_total, 35);
    // The first run scheduled the 500ms callback, so a second run is needed to reach the start of
    // the worker.
    h.run_scheduled();
    EXPECT_EQ(h.events.back(), "start worker");
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "INFO | root | Saved game state has been loaded 3 times, max load count is 3."),
              lines.end());
}

TEST(LoadGame, ServiceChecksStopBeforeCounting) {
    const auto record = dealt_record(3);
    struct Case {
        const char* name;
        std::optional<ordered_json> copy;
        LoadOutcome outcome;
        const char* last_event;
    };
    const std::vector<Case> cases = {
        {"no copy", std::nullopt, LoadOutcome::NoServiceCopy, "message Cannot retrieve saved game state."},
        {"other identity", ordered_json{{"game_state_id", "Quibb-Mia-1"}}, LoadOutcome::Mismatch,
         "message Game state does not match the saved one."},
        {"identity missing on the service", ordered_json::object(), LoadOutcome::Mismatch,
         "message Game state does not match the saved one."},
        {"count 4", ordered_json{{"game_state_id", record.game_state_id}, {"game_state_load_count", 4}},
         LoadOutcome::LimitReached,
         "warn Cannot Load Saved Game | The saved game state has been loaded 3 times, \nand cannot be loaded again."},
    };
    for (const auto& c : cases) {
        Harness h;
        h.service.game_state_copy = c.copy;
        // Going through JSON turns the saved record into the loaded form without a file. Calling
        // start_load_game directly also skips the clearing, which is why a single event is
        // expected below.
        const auto loaded = *tessaro::parse_saved_round(tessaro::saved_round_json(record));
        EXPECT_EQ(tessaro::start_load_game(loaded, h.env), c.outcome) << c.name;
        EXPECT_EQ(h.events, std::vector<std::string>{c.last_event}) << c.name;
        // The copy is fetched but no update is sent, so a refused attempt does not use up a load.
        EXPECT_EQ(h.service.calls, std::vector<std::string>{"get_game_state"}) << c.name;
        EXPECT_FALSE(h.restored) << c.name;
    }
    // The message gives one less than the count passed in: 4 is shown as 3 times.
    EXPECT_EQ(tessaro::load_limit_message(4, true), "存档资料已被载入（3次），无法再载入。");
}

TEST(LoadGame, TwoMissingIdentitiesMatch) {
    Harness h;
    tessaro::LoadedRound loaded = *tessaro::parse_saved_round(tessaro::saved_round_json(dealt_record(1)));
    // An identity absent on both sides counts as equal, whereas one absent only on the service is
    // a mismatch.
    loaded.game_state_id.reset();
    h.service.game_state_copy = ordered_json::object();
    EXPECT_EQ(tessaro::start_load_game(loaded, h.env), LoadOutcome::Loaded);
    // A missing count is taken as 0, so 1 is sent; a missing score likewise restores as 0.
    EXPECT_EQ(h.service.bodies.back(), (ordered_json{{"game_state_load_count", 1}}));
    EXPECT_EQ(h.restored_total, 0);
}

TEST(LoadGame, TheSavedScoreFallsBackToTheSingularName) {
    // The plural name wins when both hold numbers. A plural value that is not a number is passed
    // over for the singular, and with neither the score is 0.
    EXPECT_EQ(tessaro::service_total_score({{"game_state_total_scores", 30}, {"game_state_total_score", 50}}), 30);
    EXPECT_EQ(tessaro::service_total_score({{"game_state_total_score", 50}}), 50);
    EXPECT_EQ(tessaro::service_total_score({{"game_state_total_scores", "x"}, {"game_state_total_score", 50}}), 50);
    EXPECT_EQ(tessaro::service_total_score(ordered_json::object()), 0);
}

// Save at the start of a trick, keep playing, then load: the round comes back
// as it was at the capture, with the total the save sent.
TEST(SaveAndLoad, TheResumedRoundIsTheCapturedOne) {
    Harness h;
    tessaro::SavedRoundSlot slot;
    tessaro::SavedRound record = dealt_record(5);
    // Below the cap of 200, so the same 25 must come back after the load.
    record.attack_total_at_capture = 25;
    slot.store(record);
    ASSERT_EQ(tessaro::save_game_state_local(slot.load(), record.values.saved_hands[0], h.env), SaveOutcome::Saved);
    // The service keeps what it was sent; its reply names the score in the plural.
    const ordered_json sent = h.service.bodies.back();
    h.service.game_state_copy = ordered_json{{"game_state_id", sent["game_state_id"]},
                                             {"game_state_load_count", sent["game_state_load_count"]},
                                             {"game_state_total_scores", sent["game_state_total_score"]}};
    ASSERT_EQ(tessaro::load_game(h.env), LoadOutcome::Verifying);
    // One run is enough, because the restore happens in the first callback; the worker's start
    // stays pending.
    h.run_scheduled();
    ASSERT_TRUE(h.restored);
    EXPECT_EQ(h.restored->values, record.values);
    EXPECT_EQ(h.restored_total, 25);
}

}  // namespace
