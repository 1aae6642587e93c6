// Starts the development service (its program, or the one named on the
// command line) on a port of its own and prints:
//  - how long GET /health/ and a signed-in launcher's calls take while 1,000
//    idle connections, 600 connections trickling a header line every 2 s and
//    600 presence sockets of one account (one device) are held open, each
//    opened again within 2 s of the service ending it;
//  - the service's resident memory at the start, its peak while eight bodies
//    of 8 MiB arrive at once (a JSON array of numbers to the login, the same
//    to the saved game, a picture to the avatar), and 3 s after.
// Every figure is measured, none is judged. Run it in a network namespace of
// its own on a shared machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int g_port = 0;

int connect_fd(int timeout_s = 5) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(g_port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return fd;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

struct Answer {
    int status = 0;  // 0: none (closed, or nothing within 5 s)
    std::string body;
};

// One request on a fresh connection, read to the end of its reply.
Answer exchange(const std::string& bytes, bool upgrade = false) {
    const int fd = connect_fd();
    if (fd < 0) return {};
    send_all(fd, bytes);
    std::string in;
    char buf[65536];
    while (true) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        const auto end = in.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        if (upgrade) break;
        const auto cl = in.find("Content-Length: ");
        const std::size_t length = cl != std::string::npos && cl < end ? std::stoul(in.substr(cl + 16)) : 0;
        if (in.size() >= end + 4 + length) break;
    }
    ::close(fd);
    Answer a;
    if (in.rfind("HTTP/1.1 ", 0) == 0) a.status = std::atoi(in.c_str() + 9);
    if (const auto end = in.find("\r\n\r\n"); end != std::string::npos) a.body = in.substr(end + 4);
    return a;
}

std::string request(const std::string& method, const std::string& target, const std::string& body = {},
                    const std::string& token = {}, const std::string& type = "application/json") {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
    if (method != "GET") r += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

std::string upgrade(const std::string& target, const std::string& token) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nAuthorization: Bearer " +
           token + "\r\n\r\n";
}

std::string login(const std::string& email) {
    const Answer a = exchange(request("POST", "/api/login/", Json({{"email", email}, {"password", "pw"}}).dump()));
    const Json j = Json::parse(a.body, nullptr, false);
    return j.is_object() ? j.value("access_token", "") : "";
}

long rss_kib(pid_t pid, const char* key = "VmRSS:") {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

struct Timing {
    std::vector<double> ms;
    int failed = 0;
    std::string why;  // the statuses of the failures (0: no answer)
    void fail(int status) {
        ++failed;
        why += " " + std::to_string(status);
    }
    void print(const char* what) const {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        if (s.empty()) {
            std::printf("  %-34s answered 0, failed %d (%s)\n", what, failed, why.c_str());
            return;
        }
        std::printf("  %-34s answered %zu, failed %d (%s), median %.1f ms, max %.1f ms\n", what, s.size(), failed,
                    why.c_str(), s[s.size() / 2], s.back());
    }
};

// Connections of one kind held open, each opened again once the service ends it.
struct Flood {
    std::vector<int> fds;
    std::function<int()> open;
    std::function<void(int)> tick;  // every 2 s for each open connection
    void refill() {
        std::vector<pollfd> p;
        for (int fd : fds) p.push_back({fd, POLLIN, 0});
        ::poll(p.data(), p.size(), 0);
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i] < 0 || (p[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                if (fds[i] >= 0) ::close(fds[i]);
                fds[i] = open();
            }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : DEV_SERVICE_BIN;
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::signal(SIGPIPE, SIG_IGN);
    int out[2];
    if (::pipe(out) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(program.c_str(), program.c_str(), "--port", "0", "--account", "flood@example.test:pw", "--account",
                "player@example.test:pw", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* lines = ::fdopen(out[0], "r");
    char line[4096];
    while (!g_port && std::fgets(line, sizeof line, lines))
        if (const char* at = std::strstr(line, "http://127.0.0.1:")) g_port = std::atoi(at + 17);
    if (!g_port) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    // Its lines are read and dropped, so that it never waits on a full pipe.
    std::thread drain([lines] {
        // DEV_SERVICE_BENCH_LOG=FILE keeps them.
        const char* keep = std::getenv("DEV_SERVICE_BENCH_LOG");
        FILE* log = keep ? std::fopen(keep, "w") : nullptr;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, lines)) > 0;)
            if (log) std::fwrite(buf, 1, n, log);
        if (log) std::fclose(log);
    });
    std::printf("service %s, pid %d, port %d\n", program.c_str(), pid, g_port);
    std::this_thread::sleep_for(500ms);
    const long start_kib = rss_kib(pid);

    // --- answers under held connections ---
    const std::string flood_token = login("flood@example.test");
    Flood idle{std::vector<int>(1000, -1), [] { return connect_fd(); }, {}};
    Flood trickle{std::vector<int>(600, -1),
                  [] {
                      const int fd = connect_fd();
                      if (fd >= 0) send_all(fd, "GET /health/ HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                      return fd;
                  },
                  [](int fd) { send_all(fd, "X-Trickle: 1\r\n"); }};
    Flood presence{std::vector<int>(600, -1),
                   [&] {
                       const int fd = connect_fd();
                       if (fd >= 0) send_all(fd, upgrade("/ws/presence/?device_id=flood", flood_token));
                       return fd;
                   },
                   {}};
    std::atomic<bool> stop{false};
    // Every 2 s: each trickling connection sends a line, and each connection
    // that the service ended is opened again (as a client that retries).
    std::thread keeper([&] {
        auto next_tick = Clock::now();
        while (!stop) {
            if (Clock::now() >= next_tick) {
                for (Flood* f : {&idle, &trickle, &presence}) f->refill();
                for (int fd : trickle.fds)
                    if (fd >= 0) trickle.tick(fd);
                next_tick += 2s;
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    std::this_thread::sleep_for(3s);
    Timing health, calls, socket;
    std::string player;
    for (int round = 0; round < 20; ++round) {
        const auto timed = [](Timing& t, const std::string& bytes, bool up = false) {
            const auto t0 = Clock::now();
            const Answer a = exchange(bytes, up);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (a.status == 200 || a.status == 101) t.ms.push_back(ms);
            else t.fail(a.status);
        };
        timed(health, request("GET", "/health/"));
        // What a launcher asks to sign in and once signed in.
        const auto t0 = Clock::now();
        player = login("player@example.test");
        bool ok = !player.empty();
        for (const char* target : {"/api/dataprofile/", "/api/gameparams/", "/api/leaderboard/", "/api/friends/"})
            ok = exchange(request("GET", target, {}, player)).status == 200 && ok;
        ok = exchange(request("POST", "/api/session/activate/", "{}", player)).status == 200 && ok;
        if (ok) calls.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        else calls.fail(-1);
        timed(socket, upgrade("/ws/presence/?device_id=player", player), true);
        std::this_thread::sleep_for(250ms);
    }
    std::size_t open_idle = 0, open_trickle = 0;
    for (int fd : idle.fds) open_idle += fd >= 0;
    for (int fd : trickle.fds) open_trickle += fd >= 0;
    stop = true;
    keeper.join();
    std::printf("held open: 1,000 idle, 600 trickling, 600 presence sockets of one account and device\n");
    health.print("GET /health/");
    calls.print("sign-in and the launcher's 5 calls");
    socket.print("the player's presence socket (101)");
    for (Flood* f : {&idle, &trickle, &presence})
        for (int& fd : f->fds)
            if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(3s);

    // --- memory over eight 8 MiB bodies at once ---
    player = login("player@example.test");
    std::printf("resident memory at the start: %.1f MiB\n", start_kib / 1024.0);
    std::string numbers = "[";
    while (numbers.size() < (8u << 20) - 8) numbers += "1,";
    numbers += "1]";
    const std::string picture_part = "--XYZ\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"a.png\"\r\n\r\n"
                                     "\x89PNG\r\n\x1a\n" + std::string((8u << 20) - 200, 'p') + "\r\n--XYZ--\r\n";
    struct Load {
        const char* what;
        std::string bytes;
    };
    const Load loads[] = {
        {"8 MiB of numbers to the login", request("POST", "/api/login/", numbers)},
        {"8 MiB of numbers to the saved game", request("PATCH", "/api/profile/gamestate/", numbers, player)},
        {"8 MiB pictures to the avatar", request("POST", "/api/me/avatar/", picture_part, player,
                                                 "multipart/form-data; boundary=XYZ")},
    };
    for (const Load& load : loads) {
        const long before = rss_kib(pid);
        std::atomic<bool> sending{true};
        long peak = before;
        std::thread sampler([&] {
            while (sending) {
                peak = std::max(peak, rss_kib(pid));
                std::this_thread::sleep_for(2ms);
            }
        });
        std::vector<std::thread> senders;
        std::vector<int> statuses(8);
        for (int i = 0; i < 8; ++i) senders.emplace_back([&, i] { statuses[std::size_t(i)] = exchange(load.bytes).status; });
        for (auto& t : senders) t.join();
        sending = false;
        sampler.join();
        std::this_thread::sleep_for(3s);
        std::printf("  %-38s statuses %d %d %d %d %d %d %d %d: before %.1f MiB, peak %.1f MiB, 3 s after %.1f MiB\n",
                    load.what, statuses[0], statuses[1], statuses[2], statuses[3], statuses[4], statuses[5], statuses[6],
                    statuses[7], before / 1024.0, peak / 1024.0, rss_kib(pid) / 1024.0);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    drain.join();
    return 0;
}
