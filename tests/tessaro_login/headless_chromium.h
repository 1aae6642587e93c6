#pragma once
// Headless chromium as the sign-in tests' browser: each page opened in a
// process group of its own, all of them ended (and the profile, with the
// browser's temporary folders, removed) by stop() or the destructor.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace login_test {

inline constexpr const char* kChromium = "/usr/bin/chromium";

// Chromium started in a process group of its own, ended with it.
class HeadlessChromium {
public:
    HeadlessChromium() : profile_(std::filesystem::temp_directory_path() / ("login-test-" + std::to_string(::getpid()))) {}
    ~HeadlessChromium() { stop(); }

    void open(const std::string& url) {
        std::lock_guard lock(mutex_);
        const std::string profile = "--user-data-dir=" + profile_.string();
        // The browser's own temporary folders (org.chromium.Chromium.*, left
        // behind when it is killed) below the profile, which stop() removes.
        // Its singleton socket goes there too, and a socket's path holds at
        // most 107 bytes: from a deep build folder they go to a short folder
        // of the system's, which stop() removes as well.
        tmp_ = profile_ / "tmp";
        if (tmp_.string().size() + kSocketTail > kSocketPathMax)
            tmp_ = std::filesystem::path("/tmp") / ("tessaro-chromium-" + std::to_string(::getpid()));
        const std::filesystem::path tmp = tmp_;
        std::error_code ec;
        std::filesystem::create_directories(tmp, ec);
        // The environment is made here: the child of a process with threads
        // only calls what is safe after fork.
        std::vector<std::string> env_text{"TMPDIR=" + tmp.string()};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env_text.emplace_back(*e);
        std::vector<char*> env;
        for (auto& e : env_text) env.push_back(e.data());
        env.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            // --no-sandbox: CI runs as root.
            ::execle(kChromium, kChromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-extensions", profile.c_str(), "--virtual-time-budget=15000", "--dump-dom", url.c_str(),
                     static_cast<char*>(nullptr), env.data());
            ::_exit(127);
        }
        if (pid > 0) {
            ::setpgid(pid, pid);
            pids_.push_back(pid);
        }
    }

    void stop() {
        std::lock_guard lock(mutex_);
        for (const pid_t pid : pids_) {
            ::kill(-pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        pids_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
        if (!tmp_.empty()) std::filesystem::remove_all(tmp_, ignored);
    }

    // Whether a live (not zombie) process of that group is still there.
    static bool group_alive(pid_t group) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(line.substr(close + 2));
            char state = 0;
            long parent = 0, pgrp = 0;
            fields >> state >> parent >> pgrp;
            if (pgrp == group && state != 'Z') return true;
        }
        return false;
    }
    // Whether the group's last live process ended within `limit`: a process
    // killed ends a moment later, on a loaded machine a long one.
    static bool group_ends(pid_t group, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (group_alive(group)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::vector<pid_t> pids() const {
        std::lock_guard lock(mutex_);
        return pids_;
    }

private:
    // "/.org.chromium.Chromium.XXXXXX/SingletonSocket" below the browser's
    // temporary folder, in a socket address of 108 bytes with its final NUL.
    static constexpr std::size_t kSocketTail = 46;
    static constexpr std::size_t kSocketPathMax = 107;
    std::filesystem::path profile_;
    std::filesystem::path tmp_;
    mutable std::mutex mutex_;
    std::vector<pid_t> pids_;
};

}  // namespace login_test
