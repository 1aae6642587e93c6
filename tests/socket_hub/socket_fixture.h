#pragma once
// Test helpers for the sockets: the scripted python peers and a plain
// delivery queue standing in for the GUI thread.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game_clock/game_clock.h"

extern char** environ;

namespace socket_test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class Peer;

// The process of the python peers (ws_peer.py), started with the program's
// first Peer and shared by all that follow: each Peer is a server of its
// own in it, on a port of its own, with its own behaviours and counts, so
// that the cases stay apart without an interpreter's start each. It ends
// with the program (the end of its input).
class PeerProcess {
public:
    static PeerProcess& instance() {
        static PeerProcess process;
        return process;
    }

    // Opens a peer for `peer` with `config`; its key (0: no process).
    int open(Peer* peer, const Json& config);
    // Stops the peer of `key` and waits (bounded) until it has stopped;
    // nothing more reaches its Peer.
    void close(int key);

    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

private:
    PeerProcess() = default;
    ~PeerProcess() { stop_process(); }

    bool start_process();  // with mutex_ held
    void stop_process() {
        std::unique_lock lock(mutex_);
        const pid_t pid = std::exchange(pid_, 0);
        if (pid == 0) return;
        kill(pid, SIGKILL);
        if (in_ >= 0) close_fd(in_);
        lock.unlock();
        if (reader_.joinable()) reader_.join();
        int status = 0;
        waitpid(pid, &status, 0);
    }
    static void close_fd(int& fd) {
        ::close(fd);
        fd = -1;
    }
    bool send(const Json& command) {  // with mutex_ held
        const std::string line = command.dump() + "\n";
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // (A descriptor, not a FILE: a FILE's lock held through a blocking read
    // would stall every fflush(nullptr) of the program, as gtest's
    // GetCapturedStderr makes.)
    void read_lines(int fd);
    void take_line(const std::string& line);

    std::mutex mutex_;
    std::condition_variable closed_cv_;
    pid_t pid_ = 0;
    int in_ = -1;
    std::thread reader_;
    int next_key_ = 1;
    std::map<int, Peer*> peers_;
    std::set<int> closed_;
};

// A scripted peer on 127.0.0.1 (a free port), stopped at the end. Records
// every line it writes.
class Peer {
public:
    explicit Peer(const Json& config) {
        key_ = PeerProcess::instance().open(this, config);
        std::unique_lock lock(mutex_);
        if (key_ == 0 || !cv_.wait_for(lock, 20s, [this] { return port_ != 0 || eof_; }) || port_ == 0) {
            lock.unlock();
            if (key_ != 0) PeerProcess::instance().close(key_);
            throw std::runtime_error("the peer did not start");
        }
    }

    ~Peer() { PeerProcess::instance().close(key_); }

    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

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
    friend class PeerProcess;
    // A line of this peer's (the process's reader thread).
    void take(Json value) {
        std::lock_guard lock(mutex_);
        if (value.contains("port")) {
            port_ = value["port"].get<int>();
        } else if (value.contains("event")) {
            value.erase("peer");
            events_.push_back(std::move(value));
        }
        cv_.notify_all();
    }
    void end() {
        std::lock_guard lock(mutex_);
        eof_ = true;
        cv_.notify_all();
    }

    int key_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Json> events_;
    int port_ = 0;
    bool eof_ = false;
};

inline bool PeerProcess::start_process() {
    if (pid_ != 0) return true;
    int to_peer[2], from_peer[2];
    if (pipe2(to_peer, O_CLOEXEC) != 0) return false;
    if (pipe2(from_peer, O_CLOEXEC) != 0) {
        ::close(to_peer[0]);
        ::close(to_peer[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_peer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_peer[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string script = std::string(TESSARO_SOURCE_DIR) + "/tests/socket_hub/ws_peer.py";
    std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    const bool spawned = posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_peer[0]);
    ::close(from_peer[1]);
    if (!spawned) {
        ::close(to_peer[1]);
        ::close(from_peer[0]);
        return false;
    }
    pid_ = pid;
    in_ = to_peer[1];
    if (reader_.joinable()) reader_.join();  // the reader of a process that ended
    reader_ = std::thread([this, fd = from_peer[0]] { read_lines(fd); });
    return true;
}

inline void PeerProcess::read_lines(int fd) {
    std::string pending;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t from = 0;
        for (std::size_t nl; (nl = pending.find('\n', from)) != std::string::npos; from = nl + 1)
            take_line(pending.substr(from, nl - from));
        pending.erase(0, from);
    }
    ::close(fd);
    // The process ended: no peer of it answers any more.
    std::lock_guard lock(mutex_);
    for (auto& [key, peer] : peers_) {
        peer->end();
        closed_.insert(key);
    }
    closed_cv_.notify_all();
    if (in_ >= 0) close_fd(in_);
}

inline void PeerProcess::take_line(const std::string& line) {
    Json value = Json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains("peer") || !value["peer"].is_number_integer()) return;
    const int key = value["peer"].get<int>();
    std::lock_guard lock(mutex_);
    if (value.contains("closed")) {
        closed_.insert(key);
        closed_cv_.notify_all();
    } else if (const auto it = peers_.find(key); it != peers_.end()) {
        it->second->take(std::move(value));
    }
}

inline int PeerProcess::open(Peer* peer, const Json& config) {
    std::lock_guard lock(mutex_);
    if (pid_ != 0 && in_ < 0) {  // a process that ended: its successor
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    if (!start_process()) return 0;
    const int key = next_key_++;
    peers_[key] = peer;
    if (!send(Json{{"open", key}, {"config", config}})) {
        peers_.erase(key);
        return 0;
    }
    return key;
}

inline void PeerProcess::close(int key) {
    std::unique_lock lock(mutex_);
    peers_.erase(key);
    if (in_ >= 0 && send(Json{{"close", key}}))
        closed_cv_.wait_for(lock, 20s, [&] { return closed_.count(key) != 0; });
    closed_.erase(key);
}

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
