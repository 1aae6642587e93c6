// Eight processes started at once in a fresh home each save an encrypted
// record and a token pair: the first key file appears whole, every process
// uses the one key, and every record loads back.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vault_fixture.h"

extern char** environ;

namespace {

using nlohmann::ordered_json;

constexpr int PROCESSES = 8;
constexpr int ROUNDS = 50;

// Starts the children, all waiting on one pipe; closing it lets them go at once.
std::vector<int> race_once(const std::string& home) {
    int gate[2];
    if (::pipe(gate) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, gate[0], 0);
    posix_spawn_file_actions_addclose(&actions, gate[1]);
    std::vector<pid_t> children;
    for (int i = 0; i < PROCESSES; ++i) {
        std::string program = KEY_RACE_CHILD, index = std::to_string(i), h = home;
        char* argv[] = {program.data(), h.data(), index.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, KEY_RACE_CHILD, &actions, nullptr, argv, environ) == 0) children.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(gate[0]);
    // Give every child the time to reach its wait; the race does not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(gate[1]);
    std::vector<int> statuses;
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
}

TEST(KeyRace, EightProcessesInAFreshHomeShareOneWholeKeyAndLoseNoRecord) {
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        vault_test::TempDir home;
        const std::vector<int> statuses = race_once(home.path().string());
        ASSERT_EQ(statuses, std::vector<int>(PROCESSES, 0));

        token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", {.home = home.path().string()});
        for (int i = 0; i < PROCESSES; ++i) {
            const auto record = vault.load_encrypted_local_json(home.path() / ("record." + std::to_string(i)),
                                                                ordered_json{{"writer", "lost"}});
            EXPECT_EQ(record, (ordered_json{{"writer", std::to_string(i)}}));
        }
        std::set<std::string> pairs;
        for (int i = 0; i < PROCESSES; ++i) pairs.insert("access-" + std::to_string(i) + "/refresh-" + std::to_string(i));
        EXPECT_EQ(pairs.count(vault.access_token() + "/" + vault.refresh_token()), 1u)
            << vault.access_token() << " " << vault.refresh_token();
        EXPECT_EQ(vault_test::read_file(vault.key_path()).size(), 44u);
        EXPECT_EQ(vault_test::read_file(vault.device_encryption_key_path()).size(), 44u);
        // No temporary file is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(home.path()))
            EXPECT_EQ(entry.path().filename().string().find(".new."), std::string::npos) << entry.path();
        if (HasFailure()) break;
    }
}

}  // namespace
