/*
 * Checks HTTP transfers against a small server on the loopback address: what is sent, what comes
 * back, the size limit and how failures are classified. The fixture starts a fresh server on its
 * own thread for each test; its handlers and the test bodies share the atomics stalls and
 * stop_stalling. The last two tests use bare sockets and look at which libraries the process has
 * mapped. They show that libcurl arrives only with a transfer, so they skip themselves once one
 * has run.
 */
#include "services/http_fetch/http_fetch.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mapped_files.h"

using namespace std::chrono_literals;
using http_fetch::Failure;
using http_fetch::Request;

namespace {

// A loopback port that nothing listens on.
int unused_port() {
    // Binding to port 0 lets the system pick a free port and getsockname reads its number. Closing
    // the socket, which never listened, leaves a port that refuses connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// `n` bytes that differ from place to place.
std::string pattern(std::size_t n) {
    std::string out(n, '\0');
    // i * 7 alone repeats every 26 bytes, so a piece lost or moved by a multiple of 26 would go
    // unseen. i / 4096 shifts each block by one more letter: byte 4096 is 'v' where it would
    // otherwise be 'u'.
    for (std::size_t i = 0; i < n; ++i) out[i] = char('a' + (i * 7 + i / 4096) % 26);
    return out;
}

// A loopback server on an OS-chosen port, stopped with the fixture.
class HttpFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Answer", "42");
            res.set_content("hi", "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            std::string parts;
            for (const auto& [name, file] : req.files) parts += name + "=" + file.content + ";" + file.filename + ";";
            // The reply spells out what arrived, so one string comparison checks it. Without a
            // token or a body their places stay empty, which is why the form test expects two
            // spaces after POST.
            res.set_content(req.method + " " + req.get_header_value("X-Token") + " " + req.body + parts, "text/plain");
        });
        server.Delete("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method, "text/plain");
        });
        server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello");
        });
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the wait, so a test can tell that its request has reached the server
            // while the answer is still held back.
            ++stalls;
            // At most 400 steps of 10 ms, about 4 s, which is well beyond the 1000 ms stall limit
            // tested below.
            for (int i = 0; i < 400 && !stop_stalling; ++i) std::this_thread::sleep_for(10ms);
            res.set_content("late", "text/plain");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(64 * 1024, 'x'), "text/plain");
        });
        // ?n=N bytes of a pattern, with their length announced or in chunks.
        server.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(pattern(std::stoul(req.get_param_value("n"))), "text/plain");
        });
        server.Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
            // The provider is called after this handler has returned, so it shares ownership of
            // the body; a reference to a local would dangle.
            auto body = std::make_shared<std::string>(pattern(std::stoul(req.get_param_value("n"))));
            res.set_chunked_content_provider("text/plain", [body, at = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                // A body of 3145728 bytes goes out as 31 pieces of 100000 and a last one of 45728.
                // An empty body writes nothing and is done at the first call.
                const std::size_t n = std::min<std::size_t>(100000, body->size() - at);
                if (n > 0) sink.write(body->data() + at, n);
                at += n;
                if (at == body->size()) sink.done();
                return true;
            });
        });
        // The port is bound before the thread starts, so its number is known here;
        // listen_after_bind blocks and therefore needs a thread of its own.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        // Set first, so a handler still in /stall gives up at its next step and the join need not
        // wait out the 4 s.
        stop_stalling = true;
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    httplib::Server server;
    std::thread thread;
    std::atomic<bool> stop_stalling{false};
    std::atomic<int> stalls{0};  // requests of /stall received
    int port = 0;
};

TEST_F(HttpFetchTest, ReadsStatusBodyAndHeaders) {
    auto r = http_fetch::perform({.url = url("/hello")});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hi");
    // The server sent the name as X-Answer; the lookup ignores case.
    EXPECT_EQ(r.header("x-answer"), "42");

    r = http_fetch::perform({.url = url("/missing")});
    // ok() speaks of the transfer, not of the status: a 404 is a complete answer.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 404);
}

TEST_F(HttpFetchTest, SendsMethodHeadersBodyAndForm) {
    auto r = http_fetch::perform({.method = "POST", .url = url("/echo"), .headers = {"X-Token: t1"}, .body = "{\"a\": 1}"});
    EXPECT_EQ(r.body, "POST t1 {\"a\": 1}");
    r = http_fetch::perform({.method = "POST", .url = url("/echo"), .form = {{"avatar", "PNG", "a.png", "image/png"}}});
    EXPECT_EQ(r.body, "POST  avatar=PNG;a.png;");
    r = http_fetch::perform({.method = "DELETE", .url = url("/echo")});
    EXPECT_EQ(r.body, "DELETE");
}

// A body arrives whole up to the limit, whether its length is announced
// (its room taken at once) or not; past the limit it is refused either way.
TEST_F(HttpFetchTest, BodiesArriveWholeUpToTheLimit) {
    constexpr std::size_t limit = 3u << 20;
    const struct {
        const char* path;
        std::size_t bytes;
    } cases[] = {{"/sized", 5}, {"/sized", limit - 1}, {"/sized", limit}, {"/sized", limit + 1}, {"/sized", 2 * limit},
                 {"/chunked", limit}, {"/chunked", limit + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.bytes));
        const auto r =
            http_fetch::perform({.url = url(std::string(c.path) + "?n=" + std::to_string(c.bytes)), .max_body_bytes = limit});
        // The limit is inclusive: 3145728 bytes pass and one more is refused.
        if (c.bytes > limit) {
            EXPECT_EQ(r.failure, Failure::too_large) << r.error;
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), c.bytes);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of text.
        EXPECT_TRUE(r.body == pattern(c.bytes));
    }
}

TEST_F(HttpFetchTest, NeverFollowsRedirectsUnlessAsked) {
    auto r = http_fetch::perform({.url = url("/moved")});
    EXPECT_EQ(r.status, 302);
    r = http_fetch::perform({.url = url("/moved"), .follow_redirects = true});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hi");
}

TEST_F(HttpFetchTest, FailuresAreClassified) {
    auto r = http_fetch::perform({.url = url("/stall"), .stall_timeout = 1000ms});
    EXPECT_EQ(r.failure, Failure::timeout) << r.error;
    // No status line came before the timeout, so the status stays 0.
    EXPECT_EQ(r.status, 0);

    r = http_fetch::perform({.url = url("/big"), .max_body_bytes = 1000});
    EXPECT_EQ(r.failure, Failure::too_large);

    std::atomic<bool> cancel{false};
    // The timeout check above has already raised the counter, so the canceller waits for a change
    // from this value and not for a first request. It must be read before the new request starts.
    const int stalled = stalls.load();
    std::thread canceller([&] {
        // Cancelled once the request is under way: the service has it.
        while (stalls.load() == stalled) std::this_thread::sleep_for(1ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    r = http_fetch::perform({.url = url("/stall"), .cancelled = [&] { return cancel.load(); }});
    canceller.join();
    // Cancelled, not ended by the stall limit (10 s) with a timeout.
    EXPECT_EQ(r.failure, Failure::cancelled)
        << r.error << ", after " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
        << " s";

    const int free_port = unused_port();
    r = http_fetch::perform({.url = "http://127.0.0.1:" + std::to_string(free_port) + "/"});
    EXPECT_EQ(r.failure, Failure::connection) << r.error;

    r = http_fetch::perform({.url = "file:///etc/passwd"});
    // A file address gets the same failure class as a host that cannot be reached.
    EXPECT_EQ(r.failure, Failure::connection);
}

}  // namespace

using test_support::mapped;

// libcurl comes with the first transfer, not with the program. ctest runs
// the suite in a process of its own; after another suite's transfer in the
// same process there is nothing left to see.
TEST(TransferModule, LoadedByTheFirstTransfer) {
    if (mapped("/libhttp_fetch_curl.so")) GTEST_SKIP() << "a transfer ran before in this process";
    // Must come before perform, which loads the library for the rest of the process.
    EXPECT_FALSE(mapped("/libcurl.so")) << "libcurl loaded before any transfer";
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(unused_port()) + "/";
    r.connect_timeout = 2000ms;
    const auto reply = http_fetch::perform(r);
    EXPECT_EQ(reply.failure, Failure::connection) << reply.error;
    EXPECT_TRUE(mapped("/libhttp_fetch_curl.so"));
    EXPECT_TRUE(mapped("/libcurl.so"));
}

// The connection check before the transfer module: the host and port of the
// address, a proxy, an address it cannot read, cancellation. Nothing of it
// loads libcurl. ctest runs the suite in a process of its own.
TEST(HostCheck, TellsWhetherTheHostTakesAConnection) {
    if (mapped("/libhttp_fetch_curl.so")) GTEST_SKIP() << "a transfer ran before in this process";
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The system completes connections to a listening socket by itself, up to the backlog, so the
    // test never has to accept one.
    ASSERT_EQ(::listen(listening, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string open_port = std::to_string(ntohs(addr.sin_port));
    const std::string closed_port = std::to_string(unused_port());
    struct Case {
        const char* what;
        std::string url;
        bool expected;
    };
    // False means that the host was tried and found unreachable. An address the check cannot read,
    // like port 8x, or another scheme gives true, even with a closed port, and so leaves the
    // verdict to the transfer. The second case needs the host taken from after the user name and
    // the port ended at the question mark. Names under .invalid are reserved and never resolve.
    const std::vector<Case> cases = {
        {"a listening port", "http://127.0.0.1:" + open_port + "/health/", true},
        {"a user, a query and capitals", "HTTP://me@127.0.0.1:" + open_port + "?x=1", true},
        {"a closed port", "http://127.0.0.1:" + closed_port + "/health/", false},
        {"a name that does not resolve", "https://no-such-host.invalid/health/", false},
        {"a port that is no number", "http://127.0.0.1:8x/", true},
        {"another scheme", "ftp://127.0.0.1:" + closed_port + "/", true},
    };
    for (const Case& c : cases) EXPECT_EQ(http_fetch::accepts_connection(c.url, 2000ms), c.expected) << c.what;
    // The port is open, so only the cancellation can make this false.
    EXPECT_FALSE(http_fetch::accepts_connection("http://127.0.0.1:" + open_port + "/", 2000ms, [] { return true; }))
        << "cancelled";
    {
        setenv("http_proxy", ("http://127.0.0.1:" + closed_port).c_str(), 1);
        // Target and proxy ports are both closed, yet the answer is true: with a proxy set the
        // check doesn't judge the host.
        EXPECT_TRUE(http_fetch::accepts_connection("http://127.0.0.1:" + closed_port + "/", 2000ms)) << "a proxy";
        // The environment belongs to the whole process, so the proxy must not remain for later
        // tests.
        unsetenv("http_proxy");
    }
    ::close(listening);
    EXPECT_FALSE(http_fetch::transfer_loaded());
    EXPECT_FALSE(mapped("/libcurl.so"));
}
