// Transfers against a name server that never answers end within their own
// limits, and the program shows its table after its probe's 3 s, without
// waiting for the resolver.
//
// The test runs itself again inside new user, mount and network namespaces
// (`unshare`), where /etc/resolv.conf is replaced by one that names a local
// UDP port that swallows every query. Where such namespaces are not
// available the test is skipped and says why.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/http_fetch/http_fetch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* INSIDE = "TESSARO_SILENT_RESOLVER_INSIDE";
constexpr const char* SILENT_SITE = "http://silent-resolver.test:8080";
// The resolver's own wait for the silent server: the longest it allows, 30 s
// for each of its 5 attempts. A limit not applied to the lookup leaves a
// transfer waiting that long, which no load comes near.
constexpr int RESOLVER_TIMEOUT = 30;
constexpr int RESOLVER_ATTEMPTS = 5;
constexpr double RESOLVER_WAIT = RESOLVER_TIMEOUT * RESOLVER_ATTEMPTS;
// The program's bound on its start-up probe.
constexpr double PROBE_LIMIT = 3;

// The bound on a transfer with `limit` that, were the limit not applied to the
// lookup, would end only at `fault`: halfway between the two, a minute or
// more beyond the limit, so that only a missed limit reaches it.
constexpr double halfway(double limit, double fault = RESOLVER_WAIT) { return limit + (fault - limit) / 2; }

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a command line, its output into `out`; the exit status, or -1.
int run(const std::string& command, std::string& out) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// ---- outside: start the namespaced run ----------------------------------------

TEST(SilentResolver, TransfersAndStartUpInANamespaceWithASilentNameServer) {
    if (std::getenv(INSIDE)) GTEST_SKIP() << "the namespaced run itself";
    std::string probe;
    if (run("unshare --user --map-root-user --mount --net true", probe) != 0)
        GTEST_SKIP() << "user, mount and network namespaces are not available here: " << probe;
    std::string out;
    const int status = run(std::string("unshare --user --map-root-user --mount --net env ") + INSIDE + "=1 '" +
                               self_path() + "' --gtest_filter='SilentResolverInside.*'",
                           out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 3 tests"), std::string::npos) << out;
}

// ---- inside: the silent name server and the checks ---------------------------------

class SilentResolverInside : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv(INSIDE)) return;
        // Loopback up, a name server on it that takes queries and never answers.
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
        if (::ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
            ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
            ::ioctl(s, SIOCSIFFLAGS, &ifr);
        }
        ::close(s);
        dns_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(53);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(dns_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            setup_error = "cannot listen on 127.0.0.1:53";
            return;
        }
        conf = fs::temp_directory_path() / ("silent_resolv." + std::to_string(::getpid()));
        std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:" << RESOLVER_TIMEOUT
                            << " attempts:" << RESOLVER_ATTEMPTS << "\n";
        if (::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            setup_error = "cannot put a resolv.conf in place";
    }
    static void TearDownTestSuite() {
        if (dns_fd >= 0) ::close(dns_fd);
        if (!conf.empty()) fs::remove(conf);
    }
    void SetUp() override {
        if (!std::getenv(INSIDE)) GTEST_SKIP() << "runs inside the namespace only";
        ASSERT_TRUE(setup_error.empty()) << setup_error;
    }
    // Whether the name server was asked (the lookups went to the silent server).
    static bool queried() {
        int pending = 0;
        return ::ioctl(dns_fd, FIONREAD, &pending) == 0 && pending > 0;
    }

    static inline int dns_fd = -1;
    static inline fs::path conf;
    static inline std::string setup_error;
};

TEST_F(SilentResolverInside, TheProbeEndsAtItsThreeSeconds) {
    http_fetch::Request probe;
    probe.url = std::string(SILENT_SITE) + "/health/";
    probe.connect_timeout = 3s;
    probe.stall_timeout = 3s;
    probe.total_timeout = 3s;
    const auto start = Clock::now();
    const http_fetch::Response r = http_fetch::perform(probe);
    const double took = seconds_since(start);
    EXPECT_FALSE(r.ok());
    // Without a bound on the lookup the probe takes the resolver's wait.
    EXPECT_GE(took, 2.5) << http_fetch::failure_name(r.failure) << " " << r.error;
    EXPECT_LT(took, halfway(PROBE_LIMIT)) << http_fetch::failure_name(r.failure) << " " << r.error;
    EXPECT_TRUE(queried());
}

TEST_F(SilentResolverInside, EveryTransferEndsWithinItsLimit) {
    struct Case {
        const char* name;
        http_fetch::Request request;
        double limit;
    };
    // The other limits of each case lie far beyond the one that should end it.
    const std::string url = std::string(SILENT_SITE) + "/api/x/";
    const Case cases[] = {
        {"connect limit, no total", {.method = "GET", .url = url, .connect_timeout = 1s, .stall_timeout = 1s}, 1},
        {"total limit", {.method = "POST", .url = url, .body = "{}", .connect_timeout = 120s, .stall_timeout = 120s,
                         .total_timeout = 2s}, 2},
        {"connect limit under a longer total",
         {.url = url, .connect_timeout = 1500ms, .stall_timeout = 1500ms, .total_timeout = 120s}, 1.5},
        {"all three alike", {.url = url, .connect_timeout = 2s, .stall_timeout = 2s, .total_timeout = 2s}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        const http_fetch::Response r = http_fetch::perform(c.request);
        EXPECT_EQ(r.failure, http_fetch::Failure::timeout) << r.error;
        EXPECT_FALSE(r.connected);
        // Past its limit only a longer limit of the lookup or the resolver would end it.
        double fault = RESOLVER_WAIT;
        for (const auto other : {c.request.connect_timeout, c.request.total_timeout}) {
            const double s = std::chrono::duration<double>(other).count();
            if (s > c.limit) fault = std::min(fault, s);
        }
        EXPECT_LT(seconds_since(start), halfway(c.limit, fault));
    }
    // A cancel during the lookup ends it, long before the connect limit.
    const auto start = Clock::now();
    const http_fetch::Response r = http_fetch::perform(
        {.url = url, .connect_timeout = 120s, .cancelled = [start] { return Clock::now() - start > 200ms; }});
    EXPECT_EQ(r.failure, http_fetch::Failure::cancelled);
    EXPECT_LT(seconds_since(start), halfway(0.2, 120));
}

struct ProgramRun {
    double shown_after = -1;  // seconds from the start to the table, -1: never
    std::string facts;
    int status = -1;
};

// The whole program against `site` at real speed, until it has closed itself.
ProgramRun run_program(const std::string& site_url) {
    ProgramRun result;
    const fs::path home = fs::temp_directory_path() / ("silent_home." + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    int out[2];
    if (::pipe(out) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = {"HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
                                    "LANG=C", "PATH=/usr/bin:/bin", "TMPDIR=" + fs::temp_directory_path().string()};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TESSARO_APP_RUN, site = site_url, speed = "1";
    char* argv[] = {program.data(), site.data(), speed.data(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TESSARO_APP_RUN, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The program prints its one line of facts when the table is shown.
    char buf[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        result.facts.append(buf, static_cast<std::size_t>(n));
        if (result.shown_after < 0 && result.facts.find("\"screen\"") != std::string::npos)
            result.shown_after = seconds_since(start);
    }
    ::close(out[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    fs::remove_all(home);
    return result;
}

// The program waits for its probe's 3 s (the table comes about 4 s after start
// on an idle machine), not for the resolver's wait. The delay is taken against
// the same program's start with a connection refused at once, run just before,
// so that a loaded machine slows both alike; the bound lies halfway between the
// probe's limit and the resolver's wait, far from either, so machine load does
// not decide the outcome.
TEST_F(SilentResolverInside, TheTableWaitsForTheProbeAndNotForTheResolver) {
    const ProgramRun refused = run_program("http://127.0.0.1:9");
    ASSERT_GE(refused.shown_after, 0) << refused.facts;
    const ProgramRun silent = run_program(SILENT_SITE);
    ASSERT_GE(silent.shown_after, 0) << silent.facts;
    std::printf("table shown after %.2f s (refused at once: %.2f s)\n", silent.shown_after, refused.shown_after);
    EXPECT_LT(silent.shown_after - refused.shown_after, halfway(PROBE_LIMIT)) << silent.facts;
    EXPECT_NE(silent.facts.find("\"screen\":\"single_player\""), std::string::npos) << silent.facts;
    EXPECT_NE(silent.facts.find("\"isConnected\":false"), std::string::npos) << silent.facts;
    EXPECT_EQ(silent.status, 0);
    EXPECT_TRUE(queried());
}

}  // namespace
