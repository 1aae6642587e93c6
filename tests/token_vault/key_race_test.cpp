// Eight processes race in a fresh home, fifty times over: each saves an
// encrypted record and a token pair with a token manager of its own. The
// first key file appears whole, every process uses the one key, and every
// record loads back. The processes live through all the rounds, so a round
// costs no process starts; each round's managers are new and find only the
// files of the home.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault_fixture.h"

extern char** environ;

namespace {

using nlohmann::ordered_json;

constexpr int PROCESSES = 8;
constexpr int ROUNDS = 50;

// A descriptor moved to 10 or above, closed on exec: the children's standard
// descriptors and the gate's 3 are free to be made from it.
int high(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

// The eight children, each on a command pipe and a reply pipe of its own, all
// waiting on one gate: eight bytes written at once let them go together.
class Racers {
public:
    Racers() {
        int gate[2];
        if (::pipe(gate) != 0) return;
        const int gate_read = high(gate[0]);
        gate_ = high(gate[1]);
        for (int i = 0; i < PROCESSES; ++i) {
            int command[2], reply[2];
            if (::pipe(command) != 0) break;
            if (::pipe(reply) != 0) {
                ::close(command[0]);
                ::close(command[1]);
                break;
            }
            const int command_read = high(command[0]), reply_write = high(reply[1]);
            Child child{.command = high(command[1]), .reply = ::fdopen(high(reply[0]), "r")};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, command_read, 0);
            posix_spawn_file_actions_adddup2(&actions, reply_write, 1);
            posix_spawn_file_actions_adddup2(&actions, gate_read, 3);
            std::string program = KEY_RACE_CHILD, index = std::to_string(i);
            char* argv[] = {program.data(), index.data(), nullptr};
            if (posix_spawn(&child.pid, KEY_RACE_CHILD, &actions, nullptr, argv, environ) != 0) child.pid = -1;
            posix_spawn_file_actions_destroy(&actions);
            ::close(command_read);
            ::close(reply_write);
            children_.push_back(child);
        }
        ::close(gate_read);
    }
    ~Racers() {
        // Their input ends, and so does the gate for one still waiting on it: they exit.
        for (Child& child : children_) ::close(child.command);
        ::close(gate_);
        for (Child& child : children_) {
            if (child.reply != nullptr) std::fclose(child.reply);
            if (child.pid > 0) ::waitpid(child.pid, nullptr, 0);
        }
    }
    Racers(const Racers&) = delete;
    Racers& operator=(const Racers&) = delete;

    // One round in `home`: every child's verdict ("0" saved, "1" not, or what
    // went wrong with the child).
    std::vector<std::string> race(const std::string& home) {
        std::vector<std::string> verdicts(children_.size());
        const std::string line = home + "\n";
        for (Child& child : children_) {
            if (::write(child.command, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                child.lost = true;
        }
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (read_line(children_[i]) != "ready") verdicts[i] = "not ready";
        }
        const std::string bytes(children_.size(), 'g');
        if (::write(gate_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {"gate"};
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (verdicts[i].empty()) verdicts[i] = read_line(children_[i]);
        }
        return verdicts;
    }

private:
    struct Child {
        pid_t pid = -1;
        int command = -1;
        std::FILE* reply = nullptr;
        bool lost = false;
    };
    static std::string read_line(Child& child) {
        char text[64];
        if (child.lost || child.reply == nullptr || std::fgets(text, sizeof text, child.reply) == nullptr) {
            child.lost = true;
            return "ended";
        }
        std::string line = text;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    std::vector<Child> children_;
    int gate_ = -1;
};

// A child that ends early must fail the test, not end it with SIGPIPE.
class IgnoreBrokenPipes {
public:
    IgnoreBrokenPipes() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &saved_);
    }
    ~IgnoreBrokenPipes() { ::sigaction(SIGPIPE, &saved_, nullptr); }

private:
    struct sigaction saved_ {};
};

TEST(KeyRace, EightProcessesInAFreshHomeShareOneWholeKeyAndLoseNoRecord) {
    const IgnoreBrokenPipes ignore;
    Racers racers;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        vault_test::TempDir home;
        ASSERT_EQ(racers.race(home.path().string()), std::vector<std::string>(PROCESSES, "0"));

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
