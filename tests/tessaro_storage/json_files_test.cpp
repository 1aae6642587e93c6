/*
 * Runs the atomic writer, the general JSON save and load, and the named records (params, install
 * meta, game state) against real files. Functions that take a path work in a temporary folder of
 * the test's own; the named records go to the process's data directory under the test HOME. Most
 * checks write, then compare the raw bytes or the loaded value, and the writer tests also look for
 * leftover files whose names start with "tmp". Loading reports trouble by giving the default or an
 * empty optional, while saving throws.
 */
#include "tessaro_storage/json_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tessaro_storage/data_dir.h"
#include "tessaro_storage/json_text.h"
#include "test_home.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using storage_test::read_file;
using storage_test::TempDir;
using storage_test::write_file;
namespace ts = tessaro_storage;

namespace {

// Looks only at the folder itself, not below it, and goes by the name prefix "tmp". A folder that
// does not exist makes directory_iterator throw, so the target's folder must be there.
std::vector<std::string> temp_files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("tmp", 0) == 0) names.push_back(e.path().filename().string());
    return names;
}

// Members are written in the order they are added here. The argument sets both the content and the
// size of the record, which lets a test make records that differ in length.
ordered_json sample_params(const std::string& music) {
    ordered_json p;
    p["first_time_run"] = true;
    p["language"] = "ENG";
    p["background_theme"] = "green";
    p["avatar_files"] = ordered_json::array({"avatar_47.zip"});
    p["nickname"] = "玩家";
    p["music_file"] = music;
    p["music_on"] = true;
    p["sound_effect_on"] = false;
    return p;
}

// Removes the process data directory's record files after each test.
class StoredRecords : public ::testing::Test {
protected:
    void TearDown() override {
        // remove_all takes a missing path without error, so tests that wrote only some of the
        // records pass through here too.
        for (const auto& p : {ts::params_path(), ts::meta_data_path(), ts::game_state_path()}) fs::remove_all(p);
    }
};

}  // namespace

TEST(AtomicWrite, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "sub" / "deeper" / "rec.dat";  // folders created on the way
    ts::atomic_write_bytes(target, "first");
    // The explicit length 7 keeps the zero byte and the text after it; built from the literal
    // alone, the string would end after "se".
    ts::atomic_write_bytes(target, std::string("se\0cond", 7));
    EXPECT_EQ(read_file(target), std::string("se\0cond", 7));
    EXPECT_TRUE(temp_files_in(target.parent_path()).empty());
    // Mode 0600: the owner reads and writes, group and others get nothing.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AtomicWrite, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "rec.dat";
    fs::create_directories(target / "occupied");  // a non-empty folder cannot be replaced by a file
    EXPECT_THROW(ts::atomic_write_bytes(target, "new"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(target / "occupied"));
    // The temporary file has to go on the throwing path as well, not only after a successful
    // rename.
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

TEST(AtomicWrite, FailureToCreateTheFolderIsReported) {
    TempDir dir;
    // A plain file stands where a folder is needed, so the folder cannot be created.
    write_file(dir.path() / "plain", "x");
    EXPECT_THROW(ts::atomic_write_bytes(dir.path() / "plain" / "rec.dat", "new"), fs::filesystem_error);
}

// A writer killed at random moments, many times: every read of the target
// gives one of the complete records, never a mixture or a shortened file.
TEST(AtomicWrite, KilledWriterNeverLeavesATornTarget) {
    TempDir dir;
    const fs::path target = dir.path() / "params.dat";
    // The two records differ in length and in their filler letter, so a shortened file or a mix of
    // both equals neither text. Their size also gives the kill more chance to land in the middle
    // of a write.
    ordered_json a = sample_params(std::string(150000, 'a'));
    ordered_json b = sample_params(std::string(90000, 'b'));
    const std::string text_a = ts::json_text(a);
    const std::string text_b = ts::json_text(b);
    // The target must hold a whole record before the first round, since a child killed at once may
    // not have saved anything.
    ts::save_json(a, target);

    // The fixed seed repeats the same pauses on each run; where in a write the kill lands still
    // depends on scheduling.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause_us(0, 4000);
    for (int round = 0; round < 150; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot return into the test runner and run
            // the remaining tests a second time. It starts with b, as 0 % 2 is 0.
            for (unsigned i = 0;; ++i) ts::save_json(i % 2 ? a : b, target);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
        // SIGKILL cannot be caught, so the child gets no chance to clean up and may leave a
        // temporary file behind.
        kill(child, SIGKILL);
        int status = 0;
        // Reaps the child and makes sure it has ended, so nothing is still writing when the target
        // is read.
        waitpid(child, &status, 0);

        const std::string content = read_file(target);
        ASSERT_TRUE(content == text_a || content == text_b) << "round " << round << ": " << content.size() << " bytes";
        ASSERT_TRUE(ts::load_json(target).has_value());
    }
    // What the killed writers left behind goes with the next write.
    ts::save_json(a, target);
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

TEST(AtomicWrite, OverlappingSavesLeaveOneCompleteRecord) {
    TempDir dir;
    const fs::path target = dir.path() / "params.dat";
    std::vector<std::string> texts;
    // The texts run from 20000 times "a" to 23000 times "d" as the music name, so a file mixed
    // from two savers matches none of them.
    for (int t = 0; t < 4; ++t) texts.push_back(ts::json_text(sample_params(std::string(20000 + t * 1000, 'a' + t))));
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The captured references
        // stay valid because the threads are joined before the test returns.
        savers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) ts::atomic_write_bytes(target, texts[t]);
        });
    }
    for (auto& s : savers) s.join();
    // Which saver comes last is left open; the file only has to equal one of the four texts.
    EXPECT_NE(std::find(texts.begin(), texts.end(), read_file(target)), texts.end());
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

TEST(SaveJson, WritesTheRecordAndRefusesOtherKinds) {
    TempDir dir;
    const fs::path target = dir.path() / "rec.dat";
    ordered_json record;
    // "b" comes before "a" on purpose: the file keeps insertion order and does not sort the names.
    record["b"] = 1;
    record["a"] = "é";
    ts::save_json(record, target);
    EXPECT_EQ(read_file(target), R"({"b": 1, "a": "\u00e9"})");

    // Arrays and texts are valid JSON, but a record has to be an object. load_json is wider and
    // returns a list as it stands.
    EXPECT_THROW(ts::save_json(ordered_json::array({1, 2}), target), std::invalid_argument);
    EXPECT_THROW(ts::save_json(ordered_json("text"), target), std::invalid_argument);
    ordered_json broken;
    broken["x"] = "\xc3";  // cut UTF-8: fails before the file is touched
    EXPECT_THROW(ts::save_json(broken, target), std::invalid_argument);
    EXPECT_EQ(read_file(target), R"({"b": 1, "a": "\u00e9"})");
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

TEST(LoadJson, DamagedOrMissingFilesGiveTheDefault) {
    TempDir dir;
    // A braced list of name and value pairs becomes an object, here {"default": true}.
    const ordered_json fallback = {{"default", true}};
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"empty", ""},
        {"bom", "\xEF\xBB\xBF{\"a\": 1}"},
        {"trailing", "{\"a\": 1} {\"b\": 2}"},
        {"trailing text", "{\"a\": 1}x"},
        {"not utf8", "{\"a\": \"\xff\"}"},
        {"truncated", "{\"a\": [1, 2"},
        {"lower nan", "{\"a\": nan}"},
    };
    // Each file is loaded twice: with a default, which comes back unchanged, and without one,
    // which gives an empty optional.
    for (const auto& d : damaged) {
        write_file(dir.path() / d.name, d.bytes);
        EXPECT_EQ(ts::load_json(dir.path() / d.name, fallback), fallback) << d.name;
        EXPECT_FALSE(ts::load_json(dir.path() / d.name)) << d.name;
    }
    EXPECT_EQ(ts::load_json(dir.path() / "missing", fallback), fallback);
    fs::create_directory(dir.path() / "folder");
    EXPECT_EQ(ts::load_json(dir.path() / "folder", fallback), fallback);

    write_file(dir.path() / "list", "[1, 2]");
    EXPECT_EQ(ts::load_json(dir.path() / "list", fallback), ordered_json::array({1, 2}));
    write_file(dir.path() / "nan", " {\"v\": NaN}\n");
    auto nan = ts::load_json(dir.path() / "nan", fallback);
    // NaN does not compare equal to itself, so the value is taken out and tested with isnan
    // instead of comparing whole records.
    ASSERT_TRUE(nan && nan->contains("v"));
    EXPECT_TRUE(std::isnan((*nan)["v"].get<double>()));
}

TEST_F(StoredRecords, ParamsRoundTripInTheDataDirectory) {
    ordered_json params = sample_params("/home/p/music/x.ogg");
    ts::save_params(params);
    EXPECT_EQ(ts::params_path(), storage_test::test_home() / ".tessaro" / "params.dat");
    EXPECT_EQ(read_file(ts::params_path()), ts::json_text(params));
    EXPECT_EQ(ts::load_params(), params);
}

TEST_F(StoredRecords, ParamsWithoutMusicFileAreRefusedAndNothingIsWritten) {
    ordered_json params = sample_params("x.ogg");
    // The other seven members stay, so the missing music_file alone causes the refusal.
    params.erase("music_file");
    EXPECT_THROW(ts::save_params(params), std::invalid_argument);
    EXPECT_FALSE(fs::exists(ts::params_path()));
}

TEST_F(StoredRecords, UnusableParamsGiveTheDefault) {
    const ordered_json fallback = sample_params("default.ogg");
    // Besides broken JSON and other kinds of value, an object fails when music_file is absent,
    // null or a number.
    for (const char* bytes : {"not json", "[1, 2]", R"({"language": "ENG"})", R"({"music_file": null})",
                              R"({"music_file": 3})", "\"text\""}) {
        write_file(ts::params_path(), bytes);
        EXPECT_FALSE(ts::load_params()) << bytes;
        EXPECT_EQ(ts::load_params(fallback), fallback) << bytes;
    }
}

TEST_F(StoredRecords, InstallMetaAndGameState) {
    EXPECT_FALSE(ts::load_game_state());
    EXPECT_FALSE(ts::load_install_meta());

    ordered_json meta;
    meta["install_id"] = "0f3c";
    meta["first_seen"] = "2026-01-01T00:00:00";
    meta["app_version"] = "1.1";
    meta["platform"] = "linux";
    ts::save_install_meta(meta);
    EXPECT_EQ(read_file(ts::meta_data_path()),
              R"({"install_id": "0f3c", "first_seen": "2026-01-01T00:00:00", "app_version": "1.1", "platform": "linux"})");
    EXPECT_EQ(ts::load_install_meta(), meta);

    ordered_json state;
    state["game_state_id"] = 7;
    // The arrays are spelled out because a braced list such as {{"A", "♠"}} would become an object
    // with the member "A".
    state["hands"] = ordered_json::array({ordered_json::array({ordered_json::array({"A", "♠"})})});
    ts::save_game_state(state);
    EXPECT_EQ(ts::load_game_state(), state);

    // Damaged files and other kinds of value read as the default.
    const ordered_json fallback = {{"fallback", 1}};
    write_file(ts::game_state_path(), "[1, 2]");
    EXPECT_EQ(ts::load_game_state(fallback), fallback);
    write_file(ts::meta_data_path(), "{\"install_id\": ");
    EXPECT_EQ(ts::load_install_meta(fallback), fallback);

    // A whole object one byte beyond each record's limit reads as the default too.
    const auto object_of_size = [](std::size_t size) {
        const std::string head = "{\"pad\": \"", tail = "\"}";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // The limit itself is still accepted; only the byte beyond it makes the record unreadable.
    write_file(ts::meta_data_path(), object_of_size(ts::INSTALL_META_READ_LIMIT));
    EXPECT_NE(ts::load_install_meta(fallback), fallback);
    write_file(ts::meta_data_path(), object_of_size(ts::INSTALL_META_READ_LIMIT + 1));
    EXPECT_EQ(ts::load_install_meta(fallback), fallback);
    write_file(ts::game_state_path(), object_of_size(ts::GAME_STATE_READ_LIMIT + 1));
    EXPECT_EQ(ts::load_game_state(fallback), fallback);
    // The 20 bytes in front replace the opening brace, so the file is 19 bytes over the limit.
    // music_file is a proper text here, which leaves the size as the only reason for the default.
    write_file(ts::params_path(), "{\"music_file\": \"m\", " + object_of_size(ts::PARAMS_READ_LIMIT).substr(1));
    EXPECT_EQ(ts::load_params(fallback), fallback);
}

TEST_F(StoredRecords, SaveRecreatesARemovedDataDirectory) {
    const fs::path dir = ts::ensure_dir();
    // ensure_dir has already made the folder once, so the save has to create it again itself and
    // cannot rely on that earlier call.
    fs::remove_all(dir);
    ordered_json state;
    state["game_state_id"] = 1;
    ts::save_game_state(state);
    EXPECT_EQ(ts::load_game_state(), state);
}
