/*
 * Runs the Android token storage against an in-memory keystore and a temporary directory. Each
 * test has a fresh fixture, saves through the store, and then checks three things: what loads
 * back, the raw bytes of the file, and the log lines. Tokens and named secrets live in two
 * separate files, both written as a JSON envelope with an IV and a ciphertext. The log is shared
 * between tests, so it is cleared before each test and again wherever a later step's lines are
 * counted.
 */
#include "services/token_vault/android_token_storage.h"

#include <regex>

#include <gtest/gtest.h>

#include "services/token_vault/memory_keystore.h"
#include "services/token_vault/vault_crypto.h"
#include "vault_test_support.h"

using namespace token_vault;
using nlohmann::ordered_json;
using vault_test::lines_starting;

namespace {

class AndroidStorage : public ::testing::Test {
protected:
    void SetUp() override { vault_test::clear_log(); }

    std::filesystem::path token_path() const { return dir.path() / "auth_secure.json"; }
    std::filesystem::path secrets_path() const { return dir.path() / "device_secrets_secure.json"; }

    // The decoded ciphertext of the file's envelope.
    std::string sealed_bytes(const std::filesystem::path& file) const {
        // For intact envelopes only: the decoded value is dereferenced unchecked, and broken JSON
        // throws out of parse().
        const auto env = ordered_json::parse(vault_test::read_file(file));
        return *base64_decode(env["ciphertext"].get<std::string>(), Base64Alphabet::standard,
                              Base64Skip::ascii_non_alphabet);
    }

    // The member order matters. The store is built from keystore and its lookup reads dir and
    // lookups, so all three are declared first and destroyed after it.
    vault_test::TempDir dir;
    int lookups = 0;
    std::shared_ptr<MemoryKeystore> keystore = MemoryKeystore::create();
    // Counts each request for the directory, which lets a test tell a lookup at construction from
    // one made on first use.
    AndroidTokenStorage store{keystore, [this] { return ++lookups, dir.path(); }, nullptr};
};

// Neither the key nor the directory is asked for until an operation needs it.
TEST_F(AndroidStorage, ConstructionTouchesNothing) {
    EXPECT_EQ(keystore->generated_keys(), 0);
    EXPECT_EQ(lookups, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(vault_test::log_lines().empty());
}

TEST_F(AndroidStorage, EnvelopeHoldsTheIvAndTheSealedCompactPair) {
    // The token holds a two-byte UTF-8 letter, to show how non-ASCII text travels through the
    // file.
    vault_test::note_secret("access-\xc3\xa9-token");
    ASSERT_TRUE(store.save_token_android("access-\xc3\xa9-token", std::string("refresh-token-1")));
    const std::string text = vault_test::read_file(token_path());
    // Pins the file's exact text: iv first, one space after each colon and comma, standard Base64
    // and no trailing newline.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"iv": "[A-Za-z0-9+/]+=*", "ciphertext": "[A-Za-z0-9+/]+=*"\})")))
        << text;
    const auto env = ordered_json::parse(text);
    EXPECT_EQ(base64_decode(env["iv"].get<std::string>(), Base64Alphabet::standard, Base64Skip::ascii_white_space)->size(),
              12u);
    // The plaintext is compact and ASCII-escaped; the tag follows it.
    const std::string plain = R"({"access":"access-\u00e9-token","refresh":"refresh-token-1"})";
    // The length shows the form of the plaintext without decrypting it: 60 characters plus a
    // 16-byte tag make 76. With the letter left as raw UTF-8 it would be 56 + 16, as the escape
    // takes six characters instead of two bytes.
    EXPECT_EQ(sealed_bytes(token_path()).size(), plain.size() + 16);

    const auto loaded = store.load_token_android();
    ASSERT_TRUE(loaded);
    // Parsing turns the escape back into the letter, so the caller gets the token as it was saved.
    EXPECT_EQ(loaded->dump(), R"({"access":"access-é-token","refresh":"refresh-token-1"})");
    EXPECT_EQ(lines_starting("Created Android Keystore AES key: quibb_token_aes_key").size(), 1u);
    EXPECT_EQ(lines_starting("Saved encrypted token file: " + token_path().string()).size(), 1u);
    EXPECT_EQ(lines_starting("Loaded and decrypted token file successfully").size(), 1u);
    // The save created the key and the load reused it.
    EXPECT_EQ(keystore->generated_keys(), 1);
}

TEST_F(AndroidStorage, MissingRefreshIsNullAndEverySaveHasItsOwnIv) {
    ASSERT_TRUE(store.save_token_android("only-access"));
    const std::string first = vault_test::read_file(token_path());
    // The refresh member is written as null and not left out: 39 characters plus the tag.
    EXPECT_EQ(sealed_bytes(token_path()).size(), std::string(R"({"access":"only-access","refresh":null})").size() + 16);
    ASSERT_TRUE(store.save_token_android("only-access"));
    // Key and plaintext are the same in both saves, so a repeated IV would have produced the same
    // file.
    EXPECT_NE(vault_test::read_file(token_path()), first);
    const auto loaded = store.load_token_android();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE((*loaded)["refresh"].is_null());
    EXPECT_EQ((*loaded)["access"], "only-access");
}

TEST_F(AndroidStorage, DamagedTokenFilesGiveNothingAndStay) {
    ASSERT_TRUE(store.save_token_android("a-token", std::string("r-token")));
    const auto good = ordered_json::parse(vault_test::read_file(token_path()));
    std::string flipped = sealed_bytes(token_path());
    // Flips a single bit. The Base64 and the length stay valid, so only the authentication tag can
    // reveal the change.
    flipped[3] = static_cast<char>(flipped[3] ^ 0x20);
    const std::string iv = good["iv"], ct = good["ciphertext"];
    struct Case {
        const char* name;
        std::string text;
        const char* level;
        const char* line;
    };
    // Two kinds of failure are told apart by log level. An iv or ciphertext that is absent, empty
    // or zero counts as missing and gives a warning. A number such as 5 passes that check and
    // fails later, like broken JSON or a bad tag, with an error.
    const Case cases[] = {
        {"one changed byte", R"({"iv": ")" + iv + R"(", "ciphertext": ")" + base64_encode(flipped, Base64Alphabet::standard) + "\"}",
         "error", "load_token_android failed"},
        {"empty iv", R"({"iv": "", "ciphertext": ")" + ct + "\"}", "warning", "Token file missing iv/ciphertext"},
        {"no ciphertext", R"({"iv": ")" + iv + "\"}", "warning", "Token file missing iv/ciphertext"},
        {"iv zero", R"({"iv": 0, "ciphertext": ")" + ct + "\"}", "warning", "Token file missing iv/ciphertext"},
        {"iv a number", R"({"iv": 5, "ciphertext": ")" + ct + "\"}", "error", "load_token_android failed"},
        {"array", "[1, 2]", "error", "load_token_android failed"},
        {"not JSON", "not json at all", "error", "load_token_android failed"},
        {"empty", "", "error", "load_token_android failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault_test::write_file(token_path(), c.text);
        // Cleared after the file is in place, so that the single line counted below comes from
        // this load.
        vault_test::clear_log();
        EXPECT_FALSE(store.load_token_android());
        const auto lines = lines_starting(c.line);
        // Must stop the test on a mismatch, since the next line reads lines[0].
        ASSERT_EQ(lines.size(), 1u) << vault_test::log_dump();
        EXPECT_EQ(lines[0].level, c.level);
        // A failed load neither deletes nor rewrites the file.
        EXPECT_EQ(vault_test::read_file(token_path()), c.text);
    }
    // Extra members are passed over; line breaks inside the Base64 are skipped.
    vault_test::write_file(token_path(), R"({"v": 2, "iv": ")" + iv.substr(0, 4) + "\\n" + iv.substr(4) +
                                             R"(", "ciphertext": ")" + ct + R"(", "x": null})");
    const auto loaded = store.load_token_android();
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["access"], "a-token");
}

TEST_F(AndroidStorage, DeletedKeyMakesOldFilesUnreadableUntilTheNextSave) {
    ASSERT_TRUE(store.save_token_android("a-token", std::string("r-token")));
    vault_test::clear_log();
    EXPECT_TRUE(store.delete_keystore_key_android());
    EXPECT_EQ(lines_starting("Deleted Android Keystore key: quibb_token_aes_key").size(), 1u);
    // The load asks for the key, finds none and creates a new one, which cannot open what the old
    // key sealed. Hence both a "Created" line and a failure are logged.
    EXPECT_FALSE(store.load_token_android());
    EXPECT_EQ(lines_starting("Created Android Keystore AES key: quibb_token_aes_key").size(), 1u);
    EXPECT_EQ(lines_starting("load_token_android failed").size(), 1u);
    ASSERT_TRUE(store.save_token_android("b-token", std::string("r-token")));
    // The save replaced the file using the key that the failed load had created, so loading works
    // again.
    EXPECT_EQ((*store.load_token_android())["access"], "b-token");

    ASSERT_TRUE(store.delete_keystore_key_android());
    vault_test::clear_log();
    EXPECT_TRUE(store.delete_keystore_key_android());  // no key: true, nothing logged
    EXPECT_TRUE(vault_test::log_lines().empty());
}

TEST_F(AndroidStorage, ClearRemovesOnlyTheTokenFile) {
    // Clearing when there is no file is a success and logs nothing.
    EXPECT_TRUE(store.clear_token_android());
    EXPECT_TRUE(vault_test::log_lines().empty());
    ASSERT_TRUE(store.save_token_android("a-token", std::string("r-token")));
    ASSERT_TRUE(store.set_secret_android("device_encryption_key", "k"));
    vault_test::clear_log();
    EXPECT_TRUE(store.clear_token_android());
    EXPECT_FALSE(std::filesystem::exists(token_path()));
    // The secrets have their own file, so clearing the token leaves them alone.
    EXPECT_TRUE(std::filesystem::exists(secrets_path()));
    EXPECT_EQ(lines_starting("Deleted token file: " + token_path().string()).size(), 1u);
    vault_test::clear_log();
    // A missing file has its own log line with the path, unlike the damaged files, which report a
    // failed load.
    EXPECT_FALSE(store.load_token_android());
    EXPECT_EQ(lines_starting("Token file not found: " + token_path().string()).size(), 1u);
}

TEST_F(AndroidStorage, SecretsMapKeepsItsOrder) {
    // Deleting an unknown name succeeds, and it must not create a file just to store an empty map.
    EXPECT_TRUE(store.delete_secret_android("absent"));
    EXPECT_FALSE(std::filesystem::exists(secrets_path()));  // nothing written
    EXPECT_FALSE(store.get_secret_android("first"));

    ASSERT_TRUE(store.set_secret_android("first", "1"));
    ASSERT_TRUE(store.set_secret_android("second", "2"));
    // Setting a known name again replaces the value in place; "first" stays ahead of "second" in
    // the dump below.
    ASSERT_TRUE(store.set_secret_android("first", "one"));
    EXPECT_EQ(store.decrypt_json_from_file(secrets_path())->dump(), R"({"first":"one","second":"2"})");
    EXPECT_EQ(store.get_secret_android("first"), "one");

    ASSERT_TRUE(store.delete_secret_android("first"));
    ASSERT_TRUE(store.delete_secret_android("second"));
    // Removing the last secret leaves a sealed empty object, not a deleted file.
    EXPECT_EQ(store.decrypt_json_from_file(secrets_path())->dump(), "{}");

    // Written past set_secret_android, which is called here with text values only, to get a number
    // into the map.
    ASSERT_TRUE(store.encrypt_json_to_file(ordered_json{{"n", 5}, {"t", "x"}}, secrets_path()));
    EXPECT_FALSE(store.get_secret_android("n"));  // not text
    EXPECT_EQ(store.get_secret_android("t"), "x");

    // An unreadable map counts as empty: the next set keeps only its own name.
    vault_test::write_file(secrets_path(), "garbage");
    vault_test::clear_log();
    // The get reports an unreadable file as an absent secret; the cause appears only in the log.
    EXPECT_FALSE(store.get_secret_android("t"));
    EXPECT_EQ(lines_starting("_decrypt_json_from_file failed: " + secrets_path().string()).size(), 1u);
    // This overwrites the unreadable file, so whatever it held is gone for good.
    ASSERT_TRUE(store.set_secret_android("new", "v"));
    EXPECT_EQ(store.decrypt_json_from_file(secrets_path())->dump(), R"({"new":"v"})");

    vault_test::write_file(secrets_path(), R"({"iv": "", "ciphertext": "AAAA"})");
    vault_test::clear_log();
    // Well-formed JSON with an empty iv is logged as missing fields, not as a failed decryption.
    EXPECT_FALSE(store.decrypt_json_from_file(secrets_path()));
    EXPECT_EQ(lines_starting("Encrypted file missing iv/ciphertext: " + secrets_path().string()).size(), 1u);
    // A top level that is not an object is a caller's mistake, so it throws instead of returning
    // false.
    EXPECT_THROW(store.encrypt_json_to_file(ordered_json::array(), secrets_path()), std::invalid_argument);
}

TEST_F(AndroidStorage, FailuresAreLoggedAndReportedByResult) {
    ASSERT_TRUE(store.save_token_android("a-token", std::string("r-token")));
    const std::string before = vault_test::read_file(token_path());
    // The keystore now fails although the earlier save worked, which leaves a good file on disk to
    // compare with.
    keystore->fail_next_key_store(true);
    vault_test::clear_log();
    EXPECT_FALSE(store.save_token_android("b-token", std::string("r-token")));
    EXPECT_EQ(lines_starting("save_token_android failed").size(), 1u);
    // The failure comes before the file is touched, so the old token survives a failed save.
    EXPECT_EQ(vault_test::read_file(token_path()), before);

    std::filesystem::remove(token_path());
    std::filesystem::create_directory(token_path());  // a folder where the file belongs
    vault_test::clear_log();
    // The folder is empty, and std::filesystem::remove would delete it, but the clear must still
    // report a failure.
    EXPECT_FALSE(store.clear_token_android());
    EXPECT_EQ(lines_starting("clear_token_android failed").size(), 1u);

    // The directory lookup's failure reaches the callers of the secret operations.
    AndroidTokenStorage broken(keystore, []() -> std::filesystem::path { throw std::runtime_error("no data dir"); },
                               nullptr);
    EXPECT_THROW(broken.get_secret_android("x"), std::runtime_error);
    EXPECT_THROW(broken.set_secret_android("x", "y"), std::runtime_error);
    // The token operations catch the same exception and turn it into a false or empty result, so
    // callers must handle the two groups differently.
    EXPECT_FALSE(broken.save_token_android("a-token"));
    EXPECT_FALSE(broken.load_token_android());
}

}  // namespace
