#pragma once
// Test helpers for the sockets: the scripted python peer and a plain
// delivery queue standing in for the GUI thread.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game_clock/game_clock.h"

extern char** environ;

namespace socket_test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The python peer, started on 127.0.0.1 port 0, killed at the end. Records
// every line it writes.
class Peer {
public:
    explicit Peer(const Json& config) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);  // O_WRONLY
        const std::string script = std::string(TESSARO_SOURCE_DIR) + "/tests/socket_hub/ws_peer.py";
        const std::string arg = config.dump();
        std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                                const_cast<char*>(arg.c_str()), nullptr};
        if (posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start the peer");
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        file_ = fdopen(fds[0], "r");
        reader_ = std::thread([this] { read_lines(); });
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, 20s, [this] { return port_ != 0 || eof_; }) || port_ == 0)
            throw std::runtime_error("the peer did not start");
    }

    ~Peer() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        reader_.join();
        fclose(file_);
    }

    int port() const { return port_; }
    std::string api_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }

    std::vector<Json> events(const std::string& kind = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<Json> out;
        for (const auto& e : events_)
            if (kind.empty() || e.value("event", "") == kind) out.push_back(e);
        return out;
    }
    std::vector<Json> frames(int n) const {
        std::vector<Json> out;
        for (const auto& e : events("frame"))
            if (e["n"] == n) out.push_back(e);
        return out;
    }

    // Waits until `pred(events)` holds; false after `limit`.
    bool wait(const std::function<bool(const std::vector<Json>&)>& pred, std::chrono::milliseconds limit = 10s) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return pred(events_); });
    }
    bool wait_count(const std::string& kind, std::size_t count, std::chrono::milliseconds limit = 10s) const {
        return wait(
            [&](const std::vector<Json>& all) {
                std::size_t k = 0;
                for (const auto& e : all) k += e.value("event", "") == kind;
                return k >= count;
            },
            limit);
    }

private:
    void read_lines() {
        char line[1 << 16];
        while (std::fgets(line, sizeof line, file_)) {
            Json value = Json::parse(line, nullptr, false);
            std::lock_guard lock(mutex_);
            if (value.is_object() && value.contains("port")) {
                port_ = value["port"].get<int>();
            } else if (value.is_object()) {
                events_.push_back(std::move(value));
            }
            cv_.notify_all();
        }
        std::lock_guard lock(mutex_);
        eof_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = 0;
    FILE* file_ = nullptr;
    std::thread reader_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Json> events_;
    int port_ = 0;
    bool eof_ = false;
};

// A FIFO of delivered callbacks that the test thread runs (the GUI thread's
// stand-in), with what they reported.
class Inbox {
public:
    std::function<void(std::function<void()>)> deliver() {
        return [this](std::function<void()> fn) {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
            cv_.notify_all();
        };
    }

    // Runs queued callbacks until `pred()` holds (checked after each) or `limit` passed.
    bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (pred()) return true;
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                // Short slices: `pred` may turn true without a callback (a thread ending).
                const auto slice = std::min(deadline, std::chrono::steady_clock::now() + 2ms);
                if (!cv_.wait_until(lock, slice, [this] { return !queue_.empty(); })) {
                    if (std::chrono::steady_clock::now() >= deadline) return pred();
                    continue;
                }
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }
    // Runs every callback queued now, and those they queue: once a run's
    // thread has ended, everything it delivered.
    void drain() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }

    // Records, written by the callbacks on the test thread.
    std::vector<std::string> statuses;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::pair<std::string, int>> kicks;

    void on_status(const std::string& s) { statuses.push_back(s); }
    std::size_t count(const std::string& s) const {
        std::size_t k = 0;
        for (const auto& x : statuses) k += x == s;
        return k;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

// Waits (in real time, only as a guard against a hang) until exactly one
// thread sleeps on the manual clock, and returns its deadline.
inline std::optional<game_clock::TimePoint> sleeper_deadline(std::chrono::milliseconds limit = 20s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (game_clock::sleepers() != 1) {
        if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
        std::this_thread::sleep_for(1ms);
    }
    return game_clock::next_wake();
}

// How far ahead of the (manual) clock `t` lies, in seconds.
inline double seconds_ahead(game_clock::TimePoint t) {
    return std::chrono::duration<double>(t - game_clock::now()).count();
}

// Drives a socket's back-off on the manual clock: before each reconnect the
// socket's thread must sleep for exactly the next of `waits` (unscaled
// seconds) times `scale`, and not connect again until the clock reaches it.
inline void expect_back_off(const Peer& peer, const std::vector<double>& waits, double scale) {
    ASSERT_TRUE(game_clock::manual());
    for (std::size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE("wait " + std::to_string(i));
        ASSERT_TRUE(peer.wait_count("connect", i + 1, 20s));
        const auto wake = sleeper_deadline();
        ASSERT_TRUE(wake);
        EXPECT_NEAR(seconds_ahead(*wake), waits[i] * scale, 1e-6);
        EXPECT_EQ(peer.events("connect").size(), i + 1);
        game_clock::advance_to(*wake);
    }
    ASSERT_TRUE(peer.wait_count("connect", waits.size() + 1, 20s));
}

inline int thread_count() {
    int n = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Threads: %d", &n) == 1) break;
        std::fclose(f);
    }
    return n;
}

// Frames no server may send; each is a protocol violation the client closes with 1002.
struct Violation {
    const char* name;
    const char* raw;  // the frame's bytes in hex
};
const Violation kViolations[] = {
    {"masked text frame", "818201020304" "696b"},
    {"ping of 126 bytes", "897e007e" "7878787878787878787878787878787878787878787878787878787878787878"
                          "7878787878787878787878787878787878787878787878787878787878787878"
                          "7878787878787878787878787878787878787878787878787878787878787878"
                          "787878787878787878787878787878787878787878787878787878787878"},
    {"reserved bit without an extension", "c1026869"},
    {"unknown opcode", "83026869"},
    {"fragmented ping", "0900"},
    {"continuation without a start", "80026869"},
    {"close code 999", "880203e7"},
};

}  // namespace socket_test
