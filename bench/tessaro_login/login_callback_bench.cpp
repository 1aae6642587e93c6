// Desktop sign-in callback figures: for N flows in a row, the time from the
// browser's callback request to the flow's result (p50, p99, max), and the
// open descriptors and threads before and after, which must be equal.
// Usage: tessaro_login_bench [flows, default 100]
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tessaro/signin/google_desktop.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tessaro::signin;

// Names that start with a dot are skipped, which leaves out "." and "..". A directory that can't
// be opened counts as 0. When reading /proc/self/fd, the descriptor that opendir itself holds is
// counted too; it adds one to both the before and the after figure, so the comparison still holds.
int count_entries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// Blocks until the listener closes the connection or the read fails; the reply is read and thrown
// away. If the connection is refused, nothing is sent and the flow gets no callback from here.
void send_callback(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[1024];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const int flows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    std::vector<double> us;
    int fds_before = 0, threads_before = 0;
    // Runs flows + 1 times. Flow 0 is neither timed nor in the "before" counts, so whatever the
    // first flow sets up once doesn't look like a leak.
    for (int i = 0; i <= flows; ++i) {
        if (i == 1) {  // after one warm-up flow
            fds_before = count_entries("/proc/self/fd");
            threads_before = count_entries("/proc/self/task");
        }
        Clock::time_point sent{};
        std::thread browser;
        GoogleDesktopEnv env;
        env.auth_endpoint = "https://auth.example.test/o/oauth2/auth";
        env.open_urls = [&](const std::string& url) {
            const FormPairs query = parse_form(url.substr(url.find('?') + 1));
            const std::string redirect = *first_value(query, "redirect_uri");
            // stoi stops at the first non-digit, so a path after the port does no harm: ":5000/x"
            // gives 5000.
            const int port = std::stoi(redirect.substr(redirect.rfind(':') + 1));
            const std::string target = "/callback?code=c&state=" + *first_value(query, "state");
            // A thread of its own lets open_urls return without waiting for the reply. port and
            // target are copied because they end with this call; sent outlives the thread, which
            // is joined below.
            browser = std::thread([&sent, port, target] {
                sent = Clock::now();
                send_callback(port, target);
            });
        };
        const auto result = start_google_login_desktop("client", env);
        const auto done = Clock::now();
        // done is taken before the join, so the browser's last reads aren't timed. The join must
        // come before sent is read, as the other thread writes it.
        browser.join();
        if (!result.contains("code")) {
            std::fprintf(stderr, "flow %d failed: %s\n", i, result.dump().c_str());
            return 1;
        }
        if (i > 0) us.push_back(std::chrono::duration<double, std::micro>(done - sent).count());
    }
    std::sort(us.begin(), us.end());
    // The index is rounded down: with 100 flows, p50 takes index 49 (49.5) and p99 index 98
    // (98.01). At least one flow is timed, so us is never empty.
    const auto at = [&](double q) { return us[static_cast<std::size_t>(q * static_cast<double>(us.size() - 1))]; };
    std::printf("flows %d: callback to result p50 %.0f us, p99 %.0f us, max %.0f us\n", flows, at(0.5), at(0.99),
                us.back());
    std::printf("descriptors %d -> %d, threads %d -> %d\n", fds_before, count_entries("/proc/self/fd"), threads_before,
                count_entries("/proc/self/task"));
    return 0;
}
