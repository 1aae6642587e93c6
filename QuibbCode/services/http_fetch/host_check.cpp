// Whether a service's host takes a connection, without libcurl (http_fetch.h).
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "services/http_fetch/http_fetch.h"

namespace http_fetch {
namespace {

using Clock = std::chrono::steady_clock;
// Longest sleep between two looks at the cancel test, both while the name is looked up and while a
// connection is pending.
constexpr auto kPollStep = std::chrono::milliseconds(40);

// The port stays text because getaddrinfo takes it that way; the host has no brackets, even for an
// IPv6 literal.
struct HostPort {
    std::string host;
    std::string port;
};

// The host and port of an http or https address; nullopt for anything else.
std::optional<HostPort> host_port(const std::string& url) {
    std::string lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::size_t at = 0;
    HostPort out;
    if (lower.rfind("http://", 0) == 0) {
        at = 7;
        out.port = "80";
    } else if (lower.rfind("https://", 0) == 0) {
        at = 8;
        out.port = "443";
    } else {
        return std::nullopt;
    }
    std::string authority = url.substr(at, url.find_first_of("/?#", at) - at);
    if (const auto user = authority.rfind('@'); user != std::string::npos) authority.erase(0, user + 1);
    std::string rest;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        out.host = authority.substr(1, close - 1);
        rest = authority.substr(close + 1);
    } else {
        const auto colon = authority.find(':');
        out.host = authority.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : authority.substr(colon);
    }
    if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        rest.erase(0, 1);
        // A colon with nothing after it keeps the scheme's default port.
        if (!rest.empty()) {
            if (rest.size() > 5 || !std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); }))
                return std::nullopt;
            out.port = rest;
        }
    }
    if (out.host.empty()) return std::nullopt;
    return out;
}

// Looks at the environment variables libcurl takes its proxy from. For http the upper-case slot is
// an empty name and is skipped, as libcurl does not read HTTP_PROXY. A variable set to an empty
// string counts as not set.
bool proxy_configured(bool https) {
    for (const char* name : {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : "", "all_proxy", "ALL_PROXY"}) {
        if (!*name) continue;
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

// One name lookup on a thread of its own, which the waiter may leave behind.
struct Lookup {
    // Guards done and result, which the lookup thread writes and the waiter reads.
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    addrinfo* result = nullptr;
    // Runs when the last of the waiter and the lookup thread lets go, so the address list is freed
    // once, even if the waiter left long before.
    ~Lookup() {
        if (result) freeaddrinfo(result);
    }
};

// The thread is detached and holds its own shared_ptr and a copy of the host and port, so it never
// touches the stack of a caller that has stopped waiting.
std::shared_ptr<Lookup> start_lookup(const HostPort& where) {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, where] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        if (getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found) != 0) found = nullptr;
        // Taken after getaddrinfo returns, so a slow lookup does not hold up the waiter. A failed
        // lookup still sets done, with a null result that leaves no address to try.
        std::lock_guard lock(lookup->mutex);
        lookup->result = found;
        lookup->done = true;
        lookup->done_cv.notify_all();
    }).detach();
    return lookup;
}

bool stopped(const std::function<bool()>& cancelled) { return cancelled && cancelled(); }

// Connects to one address before `deadline`.
bool connects(const addrinfo& address, Clock::time_point deadline, const std::function<bool()>& cancelled) {
    // Non-blocking, so connect returns at once and the wait below can watch both the deadline and
    // the cancel test.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return false;
    bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        while (!stopped(cancelled)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            // The extra millisecond makes up for the cast's rounding down, so the last wait
            // reaches the deadline instead of waking just short of it.
            const int ready = ::poll(&p, 1, int(std::min(left, kPollStep).count()) + 1);
            // A signal is no reason to give up: on EINTR the loop tests the deadline and the
            // cancel function again.
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0) {
                int error = 0;
                socklen_t size = sizeof error;
                // The socket also becomes writable when the connect fails, so the pending error
                // decides: 0 means connected, ECONNREFUSED for example does not.
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                break;
            }
        }
    }
    ::close(fd);
    return connected;
}

}  // namespace

bool accepts_connection(const std::string& url, std::chrono::milliseconds limit, const std::function<bool()>& cancelled) {
    const std::optional<HostPort> where = host_port(url);
    if (!where) return true;  // not for this check to tell
    // host_port accepted the address, so it starts with "http" and index 4 holds either the s of
    // https or the colon.
    if (proxy_configured(url[4] == 's' || url[4] == 'S')) return true;
    // One deadline covers the lookup and all addresses together: with a limit of 3000 ms and a
    // lookup of 1200 ms, 1800 ms remain for every connect attempt combined.
    const Clock::time_point deadline = Clock::now() + limit;
    const std::shared_ptr<Lookup> lookup = start_lookup(*where);
    std::unique_lock lock(lookup->mutex);
    while (!lookup->done) {
        if (stopped(cancelled) || Clock::now() >= deadline) return false;
        // Sleeps at most one step so that a cancel is noticed during the lookup; the surrounding
        // loop also absorbs spurious wakeups.
        lookup->done_cv.wait_until(lock, std::min(deadline, Clock::now() + kPollStep));
    }
    // Can be read without the lock from here on: the thread writes result once, before done, and
    // the local lookup keeps the list alive until return.
    const addrinfo* found = lookup->result;
    lock.unlock();
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (stopped(cancelled) || Clock::now() >= deadline) return false;
        if (connects(*a, deadline, cancelled)) return true;
    }
    return false;
}

}  // namespace http_fetch
