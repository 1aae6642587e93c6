// A writer killed at random points, round after round: the token file and the
// encrypted record always hold a whole save, never one older than the last
// the writer finished, and what a killed writer leaves behind is at most one
// temporary file, gone after the next save.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vault_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The temporary files in the folder: names holding ".tmp." or ".new.".
std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp.") != std::string::npos || name.find(".new.") != std::string::npos) out.push_back(name);
    }
    return out;
}

// The number n of "<prefix><n>-...", or -1.
long number_in(const std::string& text, const std::string& prefix) {
    if (text.rfind(prefix, 0) != 0) return -1;
    char* end = nullptr;
    const long n = std::strtol(text.c_str() + prefix.size(), &end, 10);
    return end != text.c_str() + prefix.size() && *end == '-' ? n : -1;
}

// One writer: started on HOME at FIRST, its output read line by line.
class Writer {
public:
    Writer(const fs::path& home, long first) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = SAVE_LOOP_CHILD, dir = home.string(), start = std::to_string(first);
        char* argv[] = {program.data(), dir.data(), start.data(), nullptr};
        if (posix_spawn(&pid_, SAVE_LOOP_CHILD, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = ::fdopen(out[0], "r");
    }
    ~Writer() {
        kill();
        if (out_ != nullptr) std::fclose(out_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool started() const { return pid_ > 0 && out_ != nullptr; }
    // The number of the next save the writer reports finished; -1 when it ended.
    long next_finished() {
        char line[64];
        while (std::fgets(line, sizeof line, out_) != nullptr) {
            char* end = nullptr;
            const long n = std::strtol(line, &end, 10);
            if (end != line && *end == '\n') return n;
        }
        return -1;
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
};

TEST(KillLoop, TheTokenFileAndTheRecordsAreNeverTornNorOlderThanTheLastFinishedSave) {
    vault_test::TempDir dir;
    const fs::path home = dir.path();
    const fs::path record = home / ".player_records.dat";
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<int> saves_to_wait(0, 2), pause_us(0, 3000);

    // What the last check found stored (0: nothing yet); a writer starts after it.
    long stored_tokens = 0, stored_record = 0;
    int rounds = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (rounds < 15 || (rounds < 200 && Clock::now() < deadline)) {
        SCOPED_TRACE("round " + std::to_string(rounds));
        ++rounds;
        const long first = stored_record + 1;
        long finished = 0;  // the last save this writer reported finished
        {
            Writer writer(home, first);
            ASSERT_TRUE(writer.started());
            for (int k = saves_to_wait(rng); k > 0; --k) {
                const long n = writer.next_finished();
                ASSERT_EQ(n, finished ? finished + 1 : first) << "the writer ended or skipped a save";
                finished = n;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
            writer.kill();
            // The saves it reported until the kill (a loaded machine may run
            // it well past the pause): all of them finished.
            for (long n = writer.next_finished(); n != -1; n = writer.next_finished()) {
                ASSERT_EQ(n, finished ? finished + 1 : first) << "the writer skipped a save";
                finished = n;
            }
        }
        // The save the kill may have interrupted.
        const long in_flight = finished ? finished + 1 : first;
        // Counted before a token manager starts here and removes them.
        EXPECT_LE(temporaries(home).size(), 1u) << ::testing::PrintToString(temporaries(home));

        vault_test::clear_log();
        token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", {.home = home.string()});
        const long tokens = vault.access_token().empty() ? 0 : number_in(vault.access_token(), "access-");
        EXPECT_EQ(vault.refresh_token().empty() ? 0 : number_in(vault.refresh_token(), "refresh-"), tokens);
        const long record_n = vault.load_encrypted_local_json(record, ordered_json{{"n", 0}}).value("n", -1L);
        // Never torn: both load without a complaint.
        EXPECT_TRUE(vault_test::log_lines().empty()) << vault_test::log_dump();
        // Never older than what was stored or finished, never newer than the save in flight.
        EXPECT_GE(tokens, std::max(stored_tokens, finished));
        EXPECT_LE(tokens, in_flight);
        EXPECT_GE(record_n, std::max(stored_record, finished));
        EXPECT_LE(record_n, in_flight);
        EXPECT_LE(tokens, record_n);  // the record is saved before the pair
        // A start removes what the killed writer left behind.
        EXPECT_TRUE(temporaries(home).empty()) << ::testing::PrintToString(temporaries(home));
        stored_tokens = tokens;
        stored_record = record_n;
        if (HasFailure()) break;
    }
    EXPECT_GT(stored_tokens, 0);  // the writers got somewhere
    RecordProperty("rounds", rounds);

    // The next saves leave nothing behind either.
    token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", {.home = home.string()});
    vault.save_tokens("access-last", "refresh-last");
    EXPECT_TRUE(vault.save_encrypted_local_json({{"n", stored_record + 1}}, record));
    EXPECT_TRUE(temporaries(home).empty()) << ::testing::PrintToString(temporaries(home));
    EXPECT_EQ(vault_test::file_mode(vault.token_file()), 0600u);
    EXPECT_EQ(vault_test::file_mode(record), 0600u);
}

// Temporary files of processes that are gone, and of the form older versions
// left, go with the next save or start; those of a running process stay.
TEST(KillLoop, OnlyTheTemporariesOfProcessesThatAreGoneAreRemoved) {
    vault_test::TempDir dir;
    const fs::path home = dir.path();
    const fs::path record = home / ".player_records.dat";
    // A process that has ended: a child reaped at once.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), live = std::to_string(::getppid());
    const std::vector<std::string> stale = {
        "..secure_tokens.dat.tmp." + dead + ".a1b2c3", "..player_records.dat.tmp." + dead + ".zzzzzz",
        "..player_records.dat.tmp.Qx81aB",  // older versions named no process
        "..tessaro_device_encryption.key.new." + dead + ".k3y000", "..secure_tokens.key.new.Ab12Cd"};
    const std::vector<std::string> kept = {
        "..player_records.dat.tmp." + live + ".r4nn1n",  // a process that still runs
        "..player_records.dat.tmpx.123.abcdef", ".other.dat.tmp." + dead + ".aaaaaa", "notes.tmp.txt"};
    for (const auto& name : stale) vault_test::write_file(home / name, "part of a save");
    for (const auto& name : kept) vault_test::write_file(home / name, "someone else's");

    {
        token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", {.home = home.string()});
        // The start removed those of the vault's own files.
        EXPECT_FALSE(fs::exists(home / stale[0]));
        EXPECT_FALSE(fs::exists(home / stale[3]));
        EXPECT_FALSE(fs::exists(home / stale[4]));
        EXPECT_TRUE(vault.save_encrypted_local_json({{"n", 1}}, record));
    }
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(home / name)) << name;
    for (const auto& name : kept) EXPECT_EQ(vault_test::read_file(home / name), "someone else's") << name;
}

}  // namespace
