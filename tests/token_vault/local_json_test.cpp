/*
 * Drives the encrypted record file and the device key behind it through a manager that each test
 * builds with make() on the fixture's temporary home. An object goes from sample() through the
 * save into records() and comes back through the load, while the tests open both files themselves
 * to compare bytes, modes and keys. Log lines are shared state outside the manager, so a test
 * clears them before it counts what one call wrote. The order of save, key change and load
 * matters: the load uses the key found at that moment, not the one the file was written with.
 */
#include <sys/stat.h>

#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "services/token_vault/fernet.h"
#include "vault_fixture.h"

using namespace token_vault;
using nlohmann::ordered_json;
using vault_test::lines_starting;
using vault_test::read_file;
using vault_test::write_file;

namespace {

class LocalJson : public vault_test::VaultFixture {
protected:
    // Two folders on this path do not exist in a fresh home, so the first save has to create them.
    std::filesystem::path records() const { return home.path() / "data" / "deep" / ".player_records.dat"; }
    // The members are deliberately not in alphabetical order, so comparing dump() texts also shows
    // that the order survives. The nickname holds characters of two and of four UTF-8 bytes.
    ordered_json sample() const {
        ordered_json r = ordered_json::object();
        r["current_level"] = 3;
        r["nickname"] = "\xc3\xa9l\xc3\xa8ve \xf0\x9d\x84\x9e";
        r["best_winning_score"] = 120;
        return r;
    }
};

TEST_F(LocalJson, FirstSaveMakesTheKeyAndTheFoldersAndBothSidesReadTheFile) {
    // Under umask 022 a file created with mode 0666 would end up as 0644, so the 0600 checks below
    // cannot pass merely because the surrounding umask was strict.
    const mode_t old = ::umask(022);
    auto vault = make();
    ASSERT_TRUE(vault->save_encrypted_local_json(sample(), records()));
    ::umask(old);
    const std::string key = read_file(device_key_file());
    vault_test::note_secret(key);
    vault_test::note_secret("{\"current_level\":3");
    // A Fernet key is 32 bytes in base64: 11 groups of 4 characters, the last one padded, make 44.
    EXPECT_EQ(key.size(), 44u);
    EXPECT_TRUE(is_fernet_key(key));
    EXPECT_EQ(vault_test::file_mode(device_key_file()), 0600u);
    EXPECT_EQ(vault_test::file_mode(records()), 0600u);
    EXPECT_EQ(vault->get_device_encryption_key(), key);

    // The stored text is compact ASCII. A character beyond U+FFFF becomes a surrogate pair:
    // U+1D11E minus 0x10000 is 0xD11E, which splits into d834 and dd1e.
    const std::string plain = R"({"current_level":3,"nickname":"\u00e9l\u00e8ve \ud834\udd1e","best_winning_score":120})";
    EXPECT_EQ(Fernet(key).decrypt(read_file(records())), plain);
    EXPECT_EQ(vault->load_encrypted_local_json(records()).dump(), sample().dump());  // order kept

    // The other implementation reads our file and writes one we read.
    const std::filesystem::path theirs = home.path() / "theirs.dat";
    // The script gets its three paths on standard input, one per line. The raw string passes the
    // doubled backslash on to Python, which turns it into one, so the encrypted JSON holds an
    // escape that the load must decode to the two bytes compared below.
    const auto py = vault_test::run_python(R"(
import sys
from cryptography.fernet import Fernet
key_path, ours, theirs = sys.stdin.read().split("\n")[:3]
f = Fernet(open(key_path, "rb").read())
print(f.decrypt(open(ours, "rb").read()).decode())
open(theirs, "wb").write(f.encrypt(b'{"b": 1, "a": [true, null], "t": "\\u00e9"}'))
)",
                                           device_key_file().string() + "\n" + records().string() + "\n" +
                                               theirs.string());
    ASSERT_EQ(py.exit_code, 0) << py.err;
    EXPECT_EQ(py.out, plain + "\n");
    EXPECT_EQ(vault->load_encrypted_local_json(theirs).dump(), "{\"b\":1,\"a\":[true,null],\"t\":\"\xc3\xa9\"}");
    EXPECT_TRUE(vault_test::log_lines().empty()) << vault_test::log_dump();
}

TEST_F(LocalJson, MissingFileGivesTheDefaultWithoutALine) {
    auto vault = make();
    // Without a second argument the default is an empty object; with one, that value comes back
    // unchanged.
    EXPECT_EQ(vault->load_encrypted_local_json(records()), ordered_json::object());
    EXPECT_EQ(vault->load_encrypted_local_json(records(), ordered_json{{"current_level", 1}}).dump(),
              R"({"current_level":1})");
    EXPECT_TRUE(vault_test::log_lines().empty());
    EXPECT_FALSE(std::filesystem::exists(device_key_file()));  // nothing needed the key
}

TEST_F(LocalJson, UnreadableFilesGiveTheDefaultWithOneLine) {
    auto vault = make();
    ASSERT_TRUE(vault->save_encrypted_local_json(sample(), records()));
    // Built from the vault's own key, so the last two cases decrypt correctly and fail only at the
    // checks on the decrypted text.
    const Fernet f(read_file(device_key_file()));
    struct Case {
        const char* name;
        std::string content;
        const char* detail;
    };
    const Case cases[] = {
        {"garbage", "garbage", "InvalidToken"},
        {"empty", "", "InvalidToken"},
        {"another key", Fernet(Fernet::generate_key()).encrypt("{}"), "InvalidToken"},
        {"a JSON array", f.encrypt("[1, 2]"), "Decrypted local JSON payload is not a dict"},
        {"not JSON", f.encrypt("{level: 3}"), "Decrypted local JSON payload is not UTF-8 JSON text"},
    };
    // Differs from the built-in empty object, so a load that ignored the caller's default would be
    // noticed.
    const ordered_json fallback{{"fallback", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(records(), c.content);
        vault_test::clear_log();
        EXPECT_EQ(vault->load_encrypted_local_json(records(), fallback), fallback);
        const auto lines = vault_test::log_lines();
        ASSERT_EQ(lines.size(), 1u) << vault_test::log_dump();
        EXPECT_EQ(lines[0].level, "error");
        EXPECT_EQ(lines[0].text, "load_encrypted_local_json failed: " + records().string() + ": " + c.detail);
        // A failed load leaves the file as it was, so content that cannot be read now is not
        // destroyed.
        EXPECT_EQ(read_file(records()), c.content);
    }
}

TEST_F(LocalJson, KeyFileIsReadWithWhiteSpaceAroundItButNotWhenDamaged) {
    auto vault = make();
    ASSERT_TRUE(vault->save_encrypted_local_json(sample(), records()));
    const std::string key = read_file(device_key_file());
    write_file(device_key_file(), " " + key + "\n");
    EXPECT_EQ(vault->get_device_encryption_key(), key);
    EXPECT_EQ(vault->load_encrypted_local_json(records()).dump(), sample().dump());

    // An empty key file is not treated as a missing one, for which a new key would be made. The
    // other value is one character short: 43 of 44, which drops just the padding and is still
    // refused.
    for (const std::string& bad : {std::string(), key.substr(0, 43)}) {
        write_file(device_key_file(), bad);
        vault_test::clear_log();
        // A save answers false and logs twice, once for the key and once for the save itself.
        // Asking for the key directly throws instead, since a string result has no room for a
        // failure.
        EXPECT_FALSE(vault->save_encrypted_local_json(sample(), records()));
        EXPECT_EQ(lines_starting("Failed to get/create desktop device encryption key: ").size(), 1u);
        EXPECT_EQ(lines_starting("save_encrypted_local_json failed: " + records().string()).size(), 1u);
        EXPECT_THROW(vault->get_device_encryption_key(), std::invalid_argument);
        EXPECT_EQ(read_file(device_key_file()), bad);  // never rewritten
    }
}

TEST_F(LocalJson, ResetMakesANewKeyAndOldFilesReadAsTheDefault) {
    auto vault = make();
    EXPECT_TRUE(vault->reset_device_encryption_key());  // no key yet
    ASSERT_TRUE(vault->save_encrypted_local_json(sample(), records()));
    const std::string old_key = read_file(device_key_file());
    EXPECT_TRUE(vault->reset_device_encryption_key());
    EXPECT_FALSE(std::filesystem::exists(device_key_file()));
    // Drops what the earlier calls logged, so the count below belongs to the load alone.
    vault_test::clear_log();
    // The record was encrypted with the key that the reset removed, so it no longer decrypts and
    // the load falls back to the empty object.
    EXPECT_EQ(vault->load_encrypted_local_json(records()), ordered_json::object());
    EXPECT_EQ(lines_starting("load_encrypted_local_json failed: ").size(), 1u);
    EXPECT_NE(read_file(device_key_file()), old_key);
}

TEST_F(LocalJson, WrongArgumentsReachTheCallerAndFailedWritesLeaveNothingBehind) {
    auto vault = make();
    // A value that is not an object is the caller's mistake: it is thrown, not turned into false
    // and a log line, and it is found before a file is created.
    EXPECT_THROW(vault->save_encrypted_local_json(ordered_json::array({1}), records()), std::invalid_argument);
    EXPECT_THROW(vault->encrypt_local_json(5), std::invalid_argument);
    EXPECT_TRUE(vault_test::log_lines().empty());
    EXPECT_FALSE(std::filesystem::exists(records()));

    // A folder holding a file where the target belongs: the rename fails, nothing is left behind.
    const std::filesystem::path target = home.path() / "taken";
    std::filesystem::create_directories(target);
    write_file(target / "inside", "kept");
    EXPECT_FALSE(vault->save_encrypted_local_json(sample(), target));
    EXPECT_EQ(lines_starting("save_encrypted_local_json failed: " + target.string()).size(), 1u);
    EXPECT_EQ(read_file(target / "inside"), "kept");
    // The target sits directly in the home folder, so a temporary file left beside it would show
    // up in this flat listing.
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(LocalJson, SixteenThreadsOnAFreshInstallAgreeOnOneKey) {
    auto vault = make();
    constexpr int THREADS = 16;
    // Holds the threads until all sixteen are running, so that their first requests for a key
    // overlap instead of the first thread finishing before the last one starts.
    std::barrier start(THREADS);
    // Sized before the threads start and never resized: thread i writes slot i alone, so no lock
    // is needed, and the joins come before the slots are read.
    std::vector<std::string> keys(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            keys[i] = vault->get_device_encryption_key();
        });
    for (auto& t : threads) t.join();
    for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
    // The key handed out must also be the stored one, or records encrypted in this run could not
    // be read after a restart.
    EXPECT_EQ(read_file(device_key_file()), keys[0]);
}

}  // namespace
