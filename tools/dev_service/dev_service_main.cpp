// The development game service on 127.0.0.1: everything a signed-in client
// asks (REST, the presence socket, the table sockets), its state in memory
// for the run, tables that play real rounds with computer players at every
// free seat. One line per request on standard output, the verification
// codes there too ("Verification code for EMAIL: CODE"); commands on
// standard input ("help" lists them).
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dev_service.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

constexpr const char* kUsage =
    "usage: dev_service [--port N] [--account EMAIL:PASSWORD]... [--turn-seconds S] [--pause S]\n"
    "                   [--seed N] [--workers N] [--help]\n"
    "  --port N                 the loopback port (default 8000; 0: one the system picks)\n"
    "  --account EMAIL:PASSWORD an account, verified already (repeatable)\n"
    "  --turn-seconds S         a player's time for a burial or a play (default 60)\n"
    "  --pause S                the pause between two seats' plays (default 0.8; 0 for tests)\n"
    "  --seed N                 the shuffles of the run repeat with the same N\n"
    "  --workers N              the threads that serve the connections (default 4, 1 to 64)\n";

int bad(const std::string& why) {
    std::cerr << "dev_service: " << why << "\n" << kUsage;
    return 2;
}

// The whole text as a number in [low, high], else nullopt.
std::optional<long long> whole_number(const std::string& text, long long low, long long high) {
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return std::nullopt;
    return v;
}

std::optional<double> seconds(const std::string& text, double high) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !(v >= 0 && v <= high)) return std::nullopt;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    dev_service::Options options;
    std::vector<std::pair<std::string, std::string>> accounts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg != "--port" && arg != "--account" && arg != "--turn-seconds" && arg != "--pause" && arg != "--seed" &&
            arg != "--workers")
            return bad("unknown option " + arg);
        if (i + 1 >= argc) return bad(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--port") {
            const auto v = whole_number(value, 0, 65535);
            if (!v) return bad("--port takes a port number, 0 to 65535 (not " + value + ")");
            options.port = static_cast<int>(*v);
        } else if (arg == "--workers") {
            const auto v = whole_number(value, 1, 64);
            if (!v) return bad("--workers takes a number from 1 to 64 (not " + value + ")");
            options.workers = static_cast<int>(*v);
        } else if (arg == "--seed") {
            const auto v = whole_number(value, 0, 999999999999999999LL);
            if (!v) return bad("--seed takes a whole number (not " + value + ")");
            options.seed = static_cast<std::uint64_t>(*v);
        } else if (arg == "--turn-seconds") {
            const auto v = seconds(value, 3600);
            if (!v || *v < 1) return bad("--turn-seconds takes seconds from 1 to 3600 (not " + value + ")");
            options.turn_seconds = *v;
        } else if (arg == "--pause") {
            const auto v = seconds(value, 10);
            if (!v) return bad("--pause takes seconds from 0 to 10 (not " + value + ")");
            options.pause_seconds = *v;
        } else {
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size() ||
                value.find('@') == std::string::npos || value.find('@') > colon)
                return bad("--account takes EMAIL:PASSWORD (not " + value + ")");
            accounts.emplace_back(value.substr(0, colon), value.substr(colon + 1));
        }
    }
    {
        std::ifstream v(std::string(TESSARO_SOURCE_DIR) + "/QuibbCode/data/VERSION");
        std::string version;
        if (v && std::getline(v, version) && !version.empty()) options.version = version;
    }
    // Room for many connections: the soft descriptor limit raised to the hard one.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Bodies of more than 256 KiB get pages of their own, given back when
    // they are freed (a threshold that follows the sizes freed would keep
    // the next ones in the heap).
    ::mallopt(M_MMAP_THRESHOLD, 256 << 10);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        dev_service::DevService dev(options);
        for (const auto& [email, password] : accounts) dev.add_account(email, password);
        std::cout << "Development game service on " << dev.site() << " (Ctrl+C ends it; \"help\" lists the commands)"
                  << std::endl;
        std::string pending;
        bool input = true;
        auto trimmed = std::chrono::steady_clock::now();
        while (!g_stop) {
            // What the connections and requests of the last seconds left free goes back to the system.
            if (std::chrono::steady_clock::now() - trimmed > std::chrono::seconds(2)) {
                ::malloc_trim(0);
                trimmed = std::chrono::steady_clock::now();
            }
            pollfd p{0, POLLIN, 0};
            const int n = input ? ::poll(&p, 1, 200) : (::usleep(200000), 0);
            if (n <= 0) continue;
            char buf[1024];
            const ssize_t got = ::read(0, buf, sizeof buf);
            if (got <= 0) {
                input = false;  // standard input ended: the service goes on without commands
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(got));
            if (pending.size() > 4096 && pending.find('\n') == std::string::npos) pending.clear();
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!dev.command(line)) std::cout << "Unknown command: " << line << " (\"help\" lists them)" << std::endl;
            }
        }
        std::cout << "Stopping" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "dev_service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
