/*
 * Tests how the vault keeps its token pair on a Linux desktop: a Fernet key file and a token file
 * holding encrypted JSON. Tests save through one vault, then look at the raw files, decrypt them
 * with the key or the Python peer, and load them again through a new vault. The damage and link
 * tests put something wrong at one of the two paths and check the result, the log and that the
 * files were left alone. A load turns damage into an empty pair with one log line, whereas a
 * failing save or clear throws to the caller.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "services/token_vault/fernet.h"
#include "vault_fixture.h"

using namespace token_vault;
using vault_test::lines_starting;
using vault_test::read_file;
using vault_test::write_file;

namespace {

// Decrypts a file with a key file, both read by the peer; prints the plaintext's hex.
const char* const PEER_DECRYPT = R"(
import sys
from cryptography.fernet import Fernet
key_path, token_path = sys.stdin.read().split("\n")[:2]
print(Fernet(open(key_path, "rb").read()).decrypt(open(token_path, "rb").read()).hex())
)";

// Sets the umask for a scope and puts the old one back at its end, also when a fatal assertion
// returns early. It must be a named variable, since a temporary would restore the mask at once.
// The umask belongs to the whole process, so files made by other threads are affected too.
class UmaskScope {
public:
    explicit UmaskScope(mode_t m) : old_(::umask(m)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

class DesktopStore : public vault_test::VaultFixture {};

TEST_F(DesktopStore, FirstStartMakesNoFileAndLogsNothing) {
    auto vault = make();
    EXPECT_EQ(vault->access_token(), "");
    EXPECT_EQ(vault->refresh_token(), "");
    EXPECT_EQ(vault->platform(), "linux");
    EXPECT_EQ(vault->key_path(), key_file());
    EXPECT_EQ(vault->token_file(), token_file());
    EXPECT_EQ(vault->device_encryption_key_path(), device_key_file());
    EXPECT_EQ(vault->device_encryption_key_name(), "device_encryption_key");
    // Without a token file, loading has nothing to decrypt and must not make a key. The key first
    // appears with a save, or with a load that finds a token file but no key.
    EXPECT_FALSE(std::filesystem::exists(key_file()));
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_TRUE(vault_test::log_lines().empty());
}

TEST_F(DesktopStore, TokenFileHoldsExactlyThePairTheOtherImplementationReads) {
    // With this mask a file created with mode 0666 ends up as 0644, so the 0600 checks below hold
    // only if the vault itself narrows the mode. The old token file starts at 0644 and has to be
    // tightened as well.
    const UmaskScope umask(022);
    write_file(token_file(), "left by an older version");
    ::chmod(token_file().c_str(), 0644);
    const std::string access = "acc \xc3\xa9 \xf0\x9d\x84\x9e \"q\" \\ /";
    vault_test::note_secret(access);
    vault_test::note_secret("refresh-token-77");
    {
        auto vault = make();
        vault_test::clear_log();
        vault->save_tokens(access, "refresh-token-77");
    }
    const std::string key = read_file(key_file());
    vault_test::note_secret(key);
    // A key is 32 bytes, which base64 turns into 11 groups of 4 characters, the last one padded.
    EXPECT_EQ(key.size(), 44u);
    EXPECT_TRUE(is_fernet_key(key));
    EXPECT_EQ(key.find('\n'), std::string::npos);
    EXPECT_EQ(vault_test::file_mode(key_file()), 0600u);
    EXPECT_EQ(vault_test::file_mode(token_file()), 0600u);
    EXPECT_EQ(read_file(token_file()).find('\n'), std::string::npos);

    const auto py = vault_test::run_python(PEER_DECRYPT, key_file().string() + "\n" + token_file().string());
    ASSERT_EQ(py.exit_code, 0) << py.err;
    // Python's print ends the hex with a newline, which is cut off before decoding. The comparison
    // is on exact text, so member order, spaces and escapes all count, not just equal JSON values.
    EXPECT_EQ(vault_test::unhex(py.out.substr(0, py.out.size() - 1)),
              R"({"access": "acc \u00e9 \ud834\udd1e \"q\" \\ /", "refresh": "refresh-token-77"})");

    const auto again = make();
    EXPECT_EQ(again->access_token(), access);
    EXPECT_EQ(again->refresh_token(), "refresh-token-77");
}

TEST_F(DesktopStore, ReadsFilesTheOtherImplementationWrote) {
    // Its key with a line end after it, its JSON layout, a null refresh token.
    const auto py = vault_test::run_python(R"(
import sys
from cryptography.fernet import Fernet
key_path, token_path = sys.stdin.read().split("\n")[:2]
k = Fernet.generate_key()
open(key_path, "wb").write(k + b"\n")
open(token_path, "wb").write(Fernet(k).encrypt(b'{"access":"peer-access-token","refresh":null}'))
)",
                                           key_file().string() + "\n" + token_file().string());
    ASSERT_EQ(py.exit_code, 0) << py.err;
    // The file holds the key and a line end; the first 44 characters are the key alone.
    vault_test::note_secret(read_file(key_file()).substr(0, 44));
    vault_test::note_secret("peer-access-token");
    const auto vault = make();
    EXPECT_EQ(vault->access_token(), "peer-access-token");
    EXPECT_EQ(vault->refresh_token(), "");
    EXPECT_TRUE(vault_test::log_lines().empty()) << vault_test::log_dump();
}

TEST_F(DesktopStore, EmptyTokensAreStoredAsEmptyText) {
    auto vault = make();
    vault->save_tokens("", "");
    EXPECT_TRUE(std::filesystem::exists(key_file()));
    const Fernet f(read_file(key_file()));
    EXPECT_EQ(f.decrypt(read_file(token_file())), R"({"access": "", "refresh": ""})");
    vault->save_tokens("access-token-only", "");
    // The Fernet made from the key file after the first save still opens the second one, so a save
    // reuses the stored key instead of making a new one.
    EXPECT_EQ(f.decrypt(read_file(token_file())), R"({"access": "access-token-only", "refresh": ""})");
    const auto again = make();
    EXPECT_EQ(again->access_token(), "access-token-only");
    EXPECT_EQ(again->refresh_token(), "");
}

TEST_F(DesktopStore, DamagedFilesGiveAnEmptyPairAndStayAsTheyAre) {
    {
        auto vault = make();
        vault->save_tokens("good-access-token", "good-refresh-token");
    }
    vault_test::note_secret("good-access-token");
    vault_test::note_secret("good-refresh-token");
    const std::string key = read_file(key_file());
    const std::string good = read_file(token_file());
    const Fernet f(key);
    const Fernet other(Fernet::generate_key());
    struct Case {
        const char* name;
        std::string token_file;
        std::optional<std::string> key_file;  // nullopt: removed
    };
    // The first seven cases keep the right key and spoil the token file, from the encryption down
    // to the JSON's shape. The last three keep a good token file and spoil or remove the key.
    const Case cases[] = {
        {"empty", "", key},
        {"truncated", good.substr(0, good.size() / 2), key},
        {"under another key", other.encrypt(R"({"access": "a", "refresh": "b"})"), key},
        {"not JSON", f.encrypt("not json"), key},
        {"not UTF-8", f.encrypt("{\"access\": \"\xff\"}"), key},
        {"a JSON array", f.encrypt(R"(["a", "b"])"), key},
        {"access not text", f.encrypt(R"({"access": 5, "refresh": "b"})"), key},
        {"key file of 43 characters", good, key.substr(0, 43)},
        {"empty key file", good, std::string()},
        {"key file missing", good, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(token_file(), c.token_file);
        // Each round sets up both files anew, because an earlier round may have left another key.
        // Removing the key first leaves the nullopt case with none.
        std::filesystem::remove(key_file());
        if (c.key_file) write_file(key_file(), *c.key_file);
        vault_test::clear_log();
        const auto vault = make();
        EXPECT_EQ(vault->access_token(), "");
        EXPECT_EQ(vault->refresh_token(), "");
        EXPECT_EQ(lines_starting("Failed to load desktop tokens: ").size(), 1u) << vault_test::log_dump();
        // Together with the check above, this means one damaged file gives one log line and
        // nothing besides it.
        EXPECT_EQ(vault_test::log_lines().size(), 1u);
        EXPECT_EQ(read_file(token_file()), c.token_file);
        if (c.key_file) {
            EXPECT_EQ(read_file(key_file()), *c.key_file);
        } else {
            EXPECT_EQ(read_file(key_file()).size(), 44u) << "a new key is made";
            // The new key cannot open the token file that was kept, so the pair stays empty
            // although a usable key exists again.
            EXPECT_NE(read_file(key_file()), key);
        }
    }
    // The missing "refresh" member reads as none.
    write_file(key_file(), key);
    // This text is encrypted under the original key, which had to be put back first because the
    // last round left a newly made one.
    write_file(token_file(), f.encrypt(R"({"access": "good-access-token"})"));
    const auto vault = make();
    EXPECT_EQ(vault->access_token(), "good-access-token");
    EXPECT_EQ(vault->refresh_token(), "");
}

TEST_F(DesktopStore, SaveWithABadKeyFailsBeforeTheTokenFileIsTouched) {
    auto vault = make();
    vault->save_tokens("first-access-token", "first-refresh-token");
    const std::string before = read_file(token_file());
    write_file(key_file(), "not a key");
    // The key is judged before anything is written, so the old token file survives. The vault's
    // memory already holds the new pair by then, and memory and disk differ after the exception.
    EXPECT_THROW(vault->save_tokens("second-access-token", "second-refresh-token"), std::invalid_argument);
    EXPECT_EQ(vault->access_token(), "second-access-token");  // memory first
    EXPECT_EQ(read_file(token_file()), before);
    EXPECT_EQ(read_file(key_file()), "not a key");
    vault_test::note_secret("second-access-token");
}

TEST_F(DesktopStore, ClearRemovesTheTokenFileAndKeepsTheKey) {
    auto vault = make();
    vault->clear_tokens();  // no file: only the memory changes
    vault->save_tokens("some-access-token", "some-refresh-token");
    vault_test::note_secret("some-access-token");
    const std::string key = read_file(key_file());
    vault->clear_tokens();
    EXPECT_EQ(vault->get_refresh_token(), "");
    EXPECT_EQ(vault->access_token(), "");
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_EQ(read_file(key_file()), key);

    // A folder where the token file belongs: the removal fails and reaches the caller.
    std::filesystem::create_directory(token_file());
    // std::filesystem::remove would delete an empty folder, as the next line does. The expected
    // error therefore depends on clear_tokens using a removal that refuses folders.
    EXPECT_THROW(vault->clear_tokens(), std::system_error);
    std::filesystem::remove(token_file());
}

// A link placed where the token file or the key belongs is not followed: a
// save fails and leaves the file it points at as it was, a load gives the
// empty pair.
TEST_F(DesktopStore, LinksAtTheStoreFilesAreNotFollowed) {
    namespace fs = std::filesystem;
    const fs::path victim = token_file().parent_path() / "victim.txt";
    write_file(victim, "precious");
    {
        // The token file.
        fs::create_symlink(victim, token_file());
        auto vault = make();
        EXPECT_THROW(vault->save_tokens("linked-access-token", "linked-refresh-token"), std::system_error);
        EXPECT_EQ(read_file(victim), "precious");
        // The link itself must survive too: a save that replaced it with a regular file would
        // leave the victim unharmed but still fail here.
        EXPECT_TRUE(fs::is_symlink(token_file()));
        vault_test::note_secret("linked-access-token");
        vault_test::note_secret("linked-refresh-token");
        fs::remove(token_file());
    }
    {
        // A stored pair read through a link is refused.
        make()->save_tokens("real-access-token", "real-refresh-token");
        vault_test::note_secret("real-access-token");
        vault_test::note_secret("real-refresh-token");
        const fs::path moved = token_file().parent_path() / "elsewhere.dat";
        // The pair stays intact under another name and its key is still in place, so the link is
        // the only reason left for the load to fail.
        fs::rename(token_file(), moved);
        fs::create_symlink(moved, token_file());
        vault_test::clear_log();
        const auto vault = make();
        EXPECT_EQ(vault->access_token(), "");
        EXPECT_EQ(lines_starting("Failed to load desktop tokens").size(), 1u);
        // Removes the link only; the file it points at stays.
        fs::remove(token_file());
    }
    {
        // The key file, dangling or not: never read nor written through.
        fs::remove(key_file());
        // Creating a key through a dangling link would make the file it names, hence the check
        // that missing.key does not appear.
        fs::create_symlink(token_file().parent_path() / "missing.key", key_file());
        EXPECT_THROW(make()->save_tokens("a-access-token", "a-refresh-token"), std::system_error);
        EXPECT_FALSE(fs::exists(token_file().parent_path() / "missing.key"));
        fs::remove(key_file());
        fs::create_symlink(victim, key_file());
        // The victim's text is no valid key, and a bad key that has been read gives
        // std::invalid_argument. Getting std::system_error instead shows that the link was refused
        // before its target was read.
        EXPECT_THROW(make()->save_tokens("a-access-token", "a-refresh-token"), std::system_error);
        EXPECT_EQ(read_file(victim), "precious");
        vault_test::note_secret("a-access-token");
        vault_test::note_secret("a-refresh-token");
    }
}

TEST_F(DesktopStore, LoadReReadsTheStore) {
    auto first = make();
    auto second = make();
    first->save_tokens("new-access-token", "new-refresh-token");
    // Each vault holds its own copy of the pair in memory, so a save through one shows in the
    // other only after load_tokens.
    EXPECT_EQ(second->access_token(), "");
    second->load_tokens();
    EXPECT_EQ(second->access_token(), "new-access-token");
    EXPECT_EQ(second->refresh_token(), "new-refresh-token");
    vault_test::note_secret("new-access-token");
}

}  // namespace
