// What sits at a vault file's path is read only when it is a regular file of
// a size the file can have: a FIFO, a folder or an oversized file is a damaged
// file (logged, the file left as it is), and nothing blocks on a FIFO.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "services/token_vault/vault_files.h"
#include "vault_fixture.h"

using namespace token_vault;
using nlohmann::ordered_json;
using vault_test::lines_starting;
using vault_test::read_file;
using vault_test::write_file;

namespace {

namespace fs = std::filesystem;

enum class Odd { fifo, folder, oversized };

const char* odd_name(Odd odd) {
    switch (odd) {
        case Odd::fifo: return "FIFO";
        case Odd::folder: return "folder";
        case Odd::oversized: return "oversized file";
    }
    return "?";
}

// Puts an odd thing at `path`; an oversized file is sparse (no disk, no memory).
void place(Odd odd, const fs::path& path, std::size_t limit) {
    fs::remove_all(path);
    switch (odd) {
        case Odd::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Odd::folder: fs::create_directory(path); break;
        case Odd::oversized: {
            write_file(path, "x");
            fs::resize_file(path, std::max<std::size_t>(limit + 1, 200u << 20));
            break;
        }
    }
}

// What is at the path afterwards, to show it was left alone.
std::string state_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_mode) + "/" + std::to_string(st.st_size);
}

// Runs `step` and fails instead of hanging when it blocks on a FIFO: the
// FIFOs are opened for writing then, which releases a reader stuck on them.
template <class Step>
void without_blocking(Step step, const std::vector<fs::path>& fifos) {
    auto done = std::async(std::launch::async, step);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return done.get();
    ADD_FAILURE() << "blocked on a FIFO";
    for (const auto& f : fifos) {
        const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    done.wait();
}

class FileLimits : public vault_test::VaultFixture {
protected:
    fs::path records() const { return home.path() / ".player_records.dat"; }
    // A token file and a key that read back.
    void store_pair() {
        auto vault = make();
        vault->save_tokens("access-kept", "refresh-kept");
    }
};

TEST_F(FileLimits, TheStoredPairIsReadOnlyFromRegularFilesOfItsSize) {
    struct Case {
        const char* file;
        fs::path path;
        std::size_t limit;
    };
    const Case cases[] = {
        {"token file", token_file(), vault_files::TOKEN_FILE_LIMIT},
        {"key beside the token file", key_file(), vault_files::KEY_FILE_LIMIT},
    };
    for (const Case& c : cases) {
        for (const Odd odd : {Odd::fifo, Odd::folder, Odd::oversized}) {
            SCOPED_TRACE(std::string(odd_name(odd)) + " at the " + c.file);
            store_pair();
            place(odd, c.path, c.limit);
            const std::string before = state_of(c.path);
            vault_test::clear_log();
            std::unique_ptr<SecureTokenManager> vault;
            without_blocking([&] { vault = make(); }, {c.path});
            ASSERT_TRUE(vault);
            EXPECT_EQ(vault->access_token(), "");
            EXPECT_EQ(vault->refresh_token(), "");
            EXPECT_EQ(lines_starting("Failed to load desktop tokens: ").size(), 1u) << vault_test::log_dump();
            EXPECT_EQ(vault_test::log_lines().size(), 1u) << vault_test::log_dump();
            EXPECT_EQ(state_of(c.path), before);
            fs::remove_all(c.path);
        }
    }
    // Saving with a key that cannot be read fails before the token file is touched.
    store_pair();
    const std::string token_before = read_file(token_file());
    place(Odd::fifo, key_file(), vault_files::KEY_FILE_LIMIT);
    auto vault = make();
    without_blocking([&] { EXPECT_THROW(vault->save_tokens("a", "r"), std::system_error); }, {key_file()});
    EXPECT_EQ(read_file(token_file()), token_before);
}

TEST_F(FileLimits, EncryptedRecordsAndTheirKeyAreReadOnlyFromRegularFilesOfTheirSize) {
    const ordered_json record = ordered_json{{"current_level", 4}};
    struct Case {
        const char* file;
        fs::path path;
        std::size_t limit;
        const char* key_line;  // logged besides the load's own line
    };
    const Case cases[] = {
        {"record", records(), vault_files::RECORD_FILE_LIMIT, nullptr},
        {"device key", device_key_file(), vault_files::KEY_FILE_LIMIT,
         "Failed to get/create desktop device encryption key: "},
    };
    const ordered_json fallback = ordered_json{{"default", true}};
    for (const Case& c : cases) {
        for (const Odd odd : {Odd::fifo, Odd::folder, Odd::oversized}) {
            SCOPED_TRACE(std::string(odd_name(odd)) + " at the " + c.file);
            auto vault = make();
            ASSERT_TRUE(vault->save_encrypted_local_json(record, records()));
            place(odd, c.path, c.limit);
            const std::string before = state_of(c.path);
            vault_test::clear_log();
            ordered_json loaded;
            without_blocking([&] { loaded = vault->load_encrypted_local_json(records(), fallback); }, {c.path});
            EXPECT_EQ(loaded, fallback);
            EXPECT_EQ(lines_starting("load_encrypted_local_json failed: " + records().string()).size(), 1u)
                << vault_test::log_dump();
            if (c.key_line) {
                EXPECT_EQ(lines_starting(c.key_line).size(), 1u) << vault_test::log_dump();
                vault_test::clear_log();
                bool saved = true;
                without_blocking([&] { saved = vault->save_encrypted_local_json(record, records()); }, {c.path});
                EXPECT_FALSE(saved);
            }
            EXPECT_EQ(state_of(c.path), before);
            fs::remove_all(c.path);
            fs::remove_all(records());
        }
    }
}

TEST_F(FileLimits, ReadAllTakesAFileOfExactlyItsLimit) {
    const fs::path p = home.path() / "exact";
    write_file(p, std::string(100, 'k'));
    EXPECT_EQ(vault_files::read_all(p, 100).size(), 100u);
    EXPECT_THROW(vault_files::read_all(p, 99), std::system_error);
    EXPECT_THROW(vault_files::read_all(home.path() / "missing", 100), std::system_error);
}

}  // namespace
