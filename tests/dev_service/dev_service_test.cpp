// The development service under bad input and in play: a table of bad
// requests, memory over many large bodies, random requests, its options, and
// rounds played on its sockets by a scripted client.
#include <utility>  // before Asio under C++20

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <deque>
#include <map>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dev_server.h"
#include "dev_service.h"
#include "rules_engine/rules_engine.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

constexpr auto kLimit = 60s;  // upper bound of every wait

// Collects the lines the service prints, from whichever thread prints them, and lets a test block
// until one appears. Lines are kept for the life of the object, so a wait also succeeds on a line
// printed before the wait began.
struct Lines {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> all;
    void add(const std::string& line) {
        {
            std::lock_guard lock(m);
            all.push_back(line);
        }
        // The lock is released before the notification, so a woken waiter can take it at once.
        cv.notify_all();
    }
    bool wait_for(const std::string& part) { return wait_any({part}); }
    // Until a line holds one of `parts`.
    bool wait_any(const std::vector<std::string>& parts) {
        std::unique_lock lock(m);
        // The predicate runs once before the first sleep and again on each wake, with the lock
        // held while it scans all the lines. The result is false when the limit passes without a
        // match.
        return cv.wait_for(lock, kLimit, [&] {
            return std::any_of(all.begin(), all.end(), [&](const auto& l) {
                return std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return l.find(p) != std::string::npos; });
            });
        });
    }
    // Gives a copy of the first line that holds `part`, or an empty string when there is none. It
    // does not wait, so comparing the result with "" shows that a line has not been printed so
    // far; a test that needs the line to be there waits for it first. A copy is needed because the
    // vector may reallocate once the lock is gone.
    std::string find(const std::string& part) {
        std::lock_guard lock(m);
        for (const auto& l : all)
            if (l.find(part) != std::string::npos) return l;
        return {};
    }
};

// What was read of an HTTP answer. A `status` of 0 means that no status line came: the connection
// was refused, or it ended without an answer.
struct Reply {
    int status = 0;
    std::string body;
    std::string head;  // the status line and the fields
    // A field of the head ("Allow: ..."), empty when absent.
    std::string field(const std::string& name) const {
        // The line break before the name keeps a match from starting inside another field's name
        // or value. The 4 added below covers that break and the ": " after the name: for "Allow"
        // the value begins at `at` + 9. The match is case-sensitive.
        const auto at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        const auto from = at + name.size() + 4;
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

// A connected socket that gives up reading after the wait limit; -1 when refused.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// What a connection receives until the service closes it (or the wait limit).
Reply read_reply(int fd) {
    std::string in;
    char buf[65536];
    while (true) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is the end of the stream and a negative value an error or the receive timeout. Either
        // way the loop ends, and what has come so far is parsed below. Content-Length is not
        // looked at here, so the caller waits until the service closes.
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
    }
    Reply r;
    // The status code begins after the 9 characters of "HTTP/1.1 ", and atoi stops at the space
    // behind it: "HTTP/1.1 503 ..." gives 503.
    if (in.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(in.c_str() + 9);
    if (const auto end = in.find("\r\n\r\n"); end != std::string::npos) {
        // The head keeps the line break of its last field, because Reply::field looks for a break
        // to find the end of a value. The body starts after all four characters of the separator.
        r.head = in.substr(0, end + 2);
        r.body = in.substr(end + 4);
    }
    return r;
}

// One request on a fresh connection, the reply read to its end.
Reply raw_request(int port, const std::string& bytes, bool half_close = false) {
    const int fd = connect_to(port);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the service may answer and close before the rest
        sent += static_cast<std::size_t>(n);
    }
    // Tells the service that no more bytes will come, while the reply can still be read. A request
    // shorter than it announced is then settled at once instead of waiting for the rest.
    if (half_close) ::shutdown(fd, SHUT_WR);
    std::string in;
    char buf[65536];
    while (true) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        const auto end = in.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const auto cl = in.find("Content-Length: ");
        // A Content-Length counts only when it stands before the end of the head, so the same
        // words in a body are not taken for the field. Without one the length is 0 and reading
        // stops after the head. With the separator at 80 and a length of 2, the reply is complete
        // at 86 bytes. A reply that announces a body but sends none, as for HEAD, is read until
        // the service closes.
        const std::size_t length = cl != std::string::npos && cl < end ? std::stoul(in.substr(cl + 16)) : 0;
        if (in.size() >= end + 4 + length) break;
    }
    ::close(fd);
    Reply r;
    if (in.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(in.c_str() + 9);
    if (const auto end = in.find("\r\n\r\n"); end != std::string::npos) {
        r.head = in.substr(0, end + 2);
        r.body = in.substr(end + 4);
    }
    return r;
}

// Builds a whole HTTP/1.1 request that asks the service to close afterwards. `extra` must consist
// of complete lines, each with its own line break, because it is put straight into the head. A GET
// gets neither content type nor length, but `body` is appended all the same, so callers pass an
// empty one for it. Other methods, HEAD among them, announce the body's exact size.
std::string request(const std::string& method, const std::string& target, const std::string& body,
                    const std::string& token = {}, const std::string& extra = {}) {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
    r += extra;
    if (method != "GET") r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// The third argument turns exceptions off: malformed text, an empty one included, comes back as a
// discarded value instead of throwing.
bool is_json(const std::string& text) { return !Json::parse(text, nullptr, false).is_discarded(); }

// Starts a fresh service for each test, with two accounts, no pauses, a fixed seed and its printed
// lines collected in `lines`. The tests talk to it over real connections on the loopback
// interface, and a few also give it console commands through `dev`.
class Service : public ::testing::Test {
protected:
    void SetUp() override {
        dev_service::Options o;
        // Port 0 lets the system choose a free port, so tests running at the same time do not
        // collide. The chosen one is read back with `dev->port()`.
        o.port = 0;
        o.pause_seconds = 0;
        o.turn_seconds = 30;
        o.seed = 7;
        o.out = [this](const std::string& line) { lines.add(line); };
        dev = std::make_unique<dev_service::DevService>(o);
        dev->add_account("ann.player@example.test", "pw-1");
        dev->add_account("bob.player@example.test", "pw-2");
    }

    Reply call(const std::string& method, const std::string& target, const Json& body = Json::object(),
               const std::string& token = {}) {
        // A GET is given an empty body here, because the default argument would otherwise be
        // written out as "{}" behind a head that announces no length.
        return raw_request(dev->port(), request(method, target, method == "GET" ? "" : body.dump(), token));
    }

    std::string login(const std::string& email, const std::string& password) {
        const Reply r = call("POST", "/api/login/", {{"email", email}, {"password", password}});
        // A failed login is recorded without ending the test. If the reply is not JSON either, the
        // parse on the next line throws, and the test fails there.
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body).value("access_token", "");
    }

    // Declared before `dev` and so destroyed after it: the service's output callback writes into
    // this object and may still be called while the service shuts down.
    Lines lines;
    std::unique_ptr<dev_service::DevService> dev;
};

// A socket client: frames read on a thread of its own, waited for by content.
// Reads and writes run on that thread only (the stream is not shared between threads).
class Socket {
public:
    // Connects and shakes hands synchronously, and throws when either fails, so a constructed
    // Socket is an accepted one. The first read is started before the thread exists; from then on
    // the stream is used by handlers on that thread alone.
    Socket(int port, const std::string& target, const std::string& token) : ws_(io_) {
        tcp::resolver resolver(io_);
        boost::asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        // The decorator edits the upgrade request, so it has to be set before the handshake sends
        // it. The token is captured by value.
        ws_.set_option(websocket::stream_base::decorator(
            [token](websocket::request_type& req) { req.set(beast::http::field::authorization, "Bearer " + token); }));
        ws_.handshake("127.0.0.1", target);
        read_next();
        reader_ = std::thread([this] { io_.run(); });
    }
    ~Socket() {
        // The shutdown is posted because the stream belongs to the reader thread. Closing the
        // connection makes the pending read end with an error, so read_next() does not start
        // another. No closing handshake takes place: the service sees the connection end.
        boost::asio::post(io_, [this] {
            beast::error_code ec;
            beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ec);
            beast::get_lowest_layer(ws_).close(ec);
        });
        // Without the work guard, run() returns once the posted shutdown and the aborted read have
        // been handled. If the guard were kept, the thread would wait for more work and join()
        // would never return.
        work_.reset();
        if (reader_.joinable()) reader_.join();
    }
    // Hands the write to the reader thread and blocks until it is done, which is why the handler
    // may capture `frame` and `done` by reference. A write error is not reported; it shows later
    // as an answer that does not come. Calling this from the reader thread would make that thread
    // wait for itself.
    void send(const Json& frame) {
        std::promise<void> done;
        boost::asio::post(io_, [&] {
            beast::error_code ec;
            // The temporary string from dump() lives until the end of this statement, which is
            // long enough because write() is synchronous. An asynchronous write would need a
            // string kept elsewhere.
            ws_.write(boost::asio::buffer(frame.dump()), ec);
            done.set_value();
        });
        done.get_future().wait();
    }
    // The next frame (after those taken already) that `pred` accepts; the
    // frames passed over are kept in `seen`.
    std::optional<Json> next(const std::function<bool(const Json&)>& pred,
                             std::chrono::milliseconds within = std::chrono::duration_cast<std::chrono::milliseconds>(kLimit)) {
        std::unique_lock lock(m_);
        std::optional<Json> found;
        // Frames are taken in the order they arrived, and each is taken once: a frame passed over
        // while waiting for something else cannot satisfy a later wait, only a search through
        // `seen`. Two waits for the same event therefore need two frames. The predicate runs on
        // the caller's thread with the lock held.
        cv_.wait_for(lock, within, [&] {
            while (!queue_.empty()) {
                Json f = std::move(queue_.front());
                queue_.pop_front();
                seen.push_back(f);
                if (pred(f)) {
                    found = std::move(f);
                    return true;
                }
            }
            // Looked at only after the queue is empty, so frames that arrived before the close are
            // still handed out. A closed socket then ends the wait early, with no frame.
            return closed_;
        });
        return found;
    }
    // Every frame received so far into `seen`.
    void drain() {
        std::lock_guard lock(m_);
        while (!queue_.empty()) {
            seen.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
    }
    std::optional<Json> event(const std::string& name) {
        // Notifications carry their name under "event" and a table's state carries it under
        // "type", so either key may match.
        return next([&](const Json& f) { return f.value("event", "") == name || f.value("type", "") == name; });
    }
    bool wait_closed() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, kLimit, [&] { return closed_; });
    }
    // Stays 0 until the reader has seen the connection end, so tests call wait_closed() first.
    int close_code() {
        std::lock_guard lock(m_);
        return close_code_;
    }
    // Filled by next() and drain(), which the tests call from their own thread; the reader thread
    // touches only the queue. Tests may therefore walk it without the lock. Frames still in the
    // queue are missing here until one of those two methods is called.
    std::vector<Json> seen;

private:
    void push(const std::string& text) {
        {
            std::lock_guard lock(m_);
            queue_.push_back(Json::parse(text, nullptr, false));
        }
        cv_.notify_all();
    }
    void read_next() {
        ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
            if (ec) {
                {
                    std::lock_guard lock(m_);
                    closed_ = true;
                    // This is the code of the close frame the service sent. A connection that ends
                    // without such a frame leaves it at 0.
                    close_code_ = ws_.reason().code;
                }
                cv_.notify_all();
                return;
            }
            push(beast::buffers_to_string(buffer_.data()));
            // Beast appends the next message to whatever the buffer holds, so the text just copied
            // out is removed first. Otherwise the next frame would be parsed together with this
            // one.
            buffer_.consume(buffer_.size());
            // Starting the next read from the handler of the last keeps exactly one read pending,
            // as the stream requires, and keeps the frames in order.
            read_next();
        });
    }
    // Has to be declared before the work guard and the stream: both are built from it, and both
    // must be destroyed before it.
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Json> queue_;
    bool closed_ = false;
    int close_code_ = 0;
};

// --- bad input ---------------------------------------------------------------------

TEST_F(Service, BadRequestsAreAnsweredAtOnceWithJson) {
    const std::string token = login("ann.player@example.test", "pw-1");
    // 2,000 bytes in all, far under the 64 KiB the route takes, so its size cannot be the reason
    // for refusing it.
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    // The sizes lie just past the limits: 65 KiB where 64 KiB is allowed, and 9 MiB where 8 MiB
    // is. The case that announces 104857600 bytes sends a single one, so its 413 has to come from
    // the announced length. raw_request() leaves the sending side open here, and a service that
    // waited for the rest would answer late or not at all.
    const Case cases[] = {
        {"deep JSON", request("PATCH", "/api/profile/gamestate/", deep, token), 400},
        {"deep object", request("POST", "/api/login/", std::string(40, '{') + std::string(40, '}')), 400},
        {"not JSON", request("PATCH", "/api/profile/gamestate/", "saved game: yes", token), 400},
        {"a JSON list", request("PATCH", "/api/profile/gamestate/", "[1, 2]", token), 400},
        {"a 100 MB body announced", "POST /api/login/ HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n{", 413},
        {"9 MiB sent", request("POST", "/api/feedback/", std::string(9u << 20, 'x'), token), 413},
        // The routes of JSON objects take 64 KiB; the avatar's picture up to 8 MiB.
        {"1 MiB of numbers to the login", request("POST", "/api/login/", "[" + std::string(1u << 20, '1') + "]"), 413},
        {"a saved game of 65 KiB", request("PATCH", "/api/profile/gamestate/", std::string(65u << 10, ' ') + "{}", token), 413},
        {"a picture of 9 MiB", request("POST", "/api/me/avatar/", std::string(9u << 20, 'x'), token), 413},
        {"no length", "POST /api/login/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n\r\n", 411},
        {"a head over 16 KiB", "GET /health/ HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"no token", request("GET", "/api/dataprofile/", ""), 401},
        {"a provider route", request("GET", "/api/auth/gclientid/desktop/", ""), 404},
        {"a provider exchange", request("POST", "/api/auth/google/callback/", "{}"), 400},
    };
    for (const Case& c : cases) {
        const Reply r = raw_request(dev->port(), c.bytes);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_TRUE(is_json(r.body)) << c.what << ": " << r.body;
    }
    // Nothing of the refused bodies was stored.
    const Reply saved = call("GET", "/api/profile/gamestate/", {}, token);
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(Json::parse(saved.body), Json({{"user", Json::object()}}));
}

// Its own suite: the longest of them.
class ServiceMemory : public Service {};

// Measures the heap of this very process, in which the service runs, before and after 1,000
// requests of about 1 MiB. Half of them store a picture for the same account and half are refused
// for their size, so neither path may hold on to its body.
TEST_F(ServiceMemory, RetainsNoMemoryForLargeRequests) {
    const std::string token = login("ann.player@example.test", "pw-1");
    const std::string blob(1u << 20, 'x');
    // The eight bytes of the PNG signature and 1 MiB of filler, wrapped as a form with one part.
    // The Content-Length below is taken from the finished form, so it covers the wrapping as well.
    const std::string picture = "--XYZ\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"avatar.png\"\r\n\r\n"
                                "\x89PNG\r\n\x1a\n" + blob + "\r\n--XYZ--\r\n";
    const std::string saved = "POST /api/me/avatar/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " +
                              token + "\r\nContent-Type: multipart/form-data; boundary=XYZ\r\nContent-Length: " +
                              std::to_string(picture.size()) + "\r\n\r\n" + picture;
    // 1 MiB is far over the 64 KiB the login takes, so this request is answered without being
    // stored.
    const std::string refused = request("POST", "/api/login/", blob);
    const auto retained = [] {
        const auto mi = mallinfo2();
        // glibc counts blocks inside its arenas in `uordblks` and blocks mapped on their own in
        // `hblkhd`. Large bodies may be placed in either, so the sum is needed.
        return mi.uordblks + mi.hblkhd;
    };
    // A warm-up of 25 refused and 25 stored requests. It lets the service make its lasting
    // allocations, the kept picture among them, before the baseline is read; otherwise they would
    // count as growth.
    for (int i = 0; i < 50; ++i) raw_request(dev->port(), i % 2 ? saved : refused);
    const auto before = retained();
    // 1,000 requests from four clients at once.
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int k = 0; k < 4; ++k)
        clients.emplace_back([&, k] {
            // Adding `k` puts neighbouring clients out of step: client 0 starts with a refused
            // request and client 1 with a stored one, so both kinds overlap. Each client sends 125
            // of each, which makes 500 stored pictures in all.
            for (int i = 0; i < 250; ++i)
                if (raw_request(dev->port(), (i + k) % 2 ? saved : refused).status > 0) ++answered;
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(answered.load(), 1000);
    // Read after the clients have been joined, so none of their own buffers is counted. The
    // allowance of 8 MiB is for noise: ten bodies of 1 MiB left behind would already exceed it,
    // and keeping all 500 pictures would add about 500 MiB.
    const auto after = retained();
    // One picture of 1 MiB is kept; the bodies of 1,000 requests are not.
    EXPECT_LT(after, before + (8u << 20)) << "before " << before << ", after " << after;
}

TEST_F(Service, RandomRequestsGetJsonReplies) {
    const std::string token = login("ann.player@example.test", "pw-1");
    // The seed is fixed, and the C++ standard defines the generator's output. Taking remainders,
    // rather than using a library distribution whose results may differ, gives the same requests
    // on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    const char* methods[] = {"GET", "POST", "PATCH", "PUT", "DELETE", "BREW"};
    const char* paths[] = {"/api/login/",          "/api/profile/gamestate/", "/api/table/create/", "/api/table/join/1/",
                           "/api/table/chat/1/",   "/api/table/1/mute_player/", "/api/friends/requests/9/accept/",
                           "/api/me/avatar/",      "/api/register/",          "/api/auth/verify-code/", "/health/",
                           "/api/friends/",        "/api/table/respond-join/x/", "/ws/presence/", "/api/%00/../"};
    const auto random_text = [&](std::size_t n) {
        std::string s;
        // The literal is split before "abc" because these are hex digits and would be read as part
        // of the escape before them. The byte \xff never occurs in valid UTF-8, and the two bytes
        // \xc3\xa9 are drawn one at a time, so broken characters come up as well.
        const std::string alphabet = "{}[]\":,0123456789.-eEtrufalsn \\u\x01\xff" "\xc3\xa9" "abc";
        for (std::size_t i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    // A lambda cannot name itself, so it receives itself as `self` in order to recurse. Lists and
    // objects get children only below depth 4; those at depth 4 stay empty, which limits the
    // nesting to five levels. The numbers run from -50 to 49.
    const auto random_json = [&](int depth, auto& self) -> Json {
        switch (random() % 6) {
            case 0: return static_cast<int>(random() % 100) - 50;
            case 1: return random_text(random() % 12);
            case 2: return random() % 2 == 0;
            case 3: return nullptr;
            case 4: {
                Json a = Json::array();
                if (depth < 4)
                    for (int i = 0, n = random() % 4; i < n; ++i) a.push_back(self(depth + 1, self));
                return a;
            }
            default: {
                Json o = Json::object();
                const char* keys[] = {"email", "password", "code", "together_list", "cards_played", "message", "muted_id",
                                      "decision", "blob", "1", "10"};
                if (depth < 4)
                    for (int i = 0, n = random() % 4; i < n; ++i) o[keys[random() % std::size(keys)]] = self(depth + 1, self);
                return o;
            }
        }
    };
    for (int i = 0; i < 1500; ++i) {
        const std::string method = methods[random() % std::size(methods)];
        const std::string path = paths[random() % std::size(paths)];
        std::string body;
        switch (random() % 3) {
            case 0: body = random_text(random() % 200); break;
            // The random strings may hold invalid UTF-8, on which dump() throws by default. The
            // replace handler writes a replacement character instead, so the body stays valid
            // JSON.
            case 1: body = random_json(0, random_json).dump(-1, ' ', false, Json::error_handler_t::replace); break;
            default: body = ""; break;
        }
        std::string bytes = method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
        if (random() % 2) bytes += "Authorization: Bearer " + token + "\r\n";
        if (random() % 5 == 0) bytes += "Content-Type: multipart/form-data; boundary=" + random_text(8) + "\r\n";
        // About one request in eight leaves the length out, even when a body follows. Further
        // down, about one in ten is replaced as a whole by noise that need not look like HTTP at
        // all.
        if (random() % 8 != 0) bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        bytes += "\r\n" + body;
        if (random() % 10 == 0) bytes = random_text(random() % 300);
        // The sending side is closed after the bytes, so input that is cut short reaches a
        // definite end. Without that, a service expecting more would keep the test waiting for its
        // time limit.
        const Reply r = raw_request(dev->port(), bytes, true);
        if (r.status == 0) continue;  // not HTTP enough to be answered (closed)
        EXPECT_TRUE(r.body.empty() || is_json(r.body)) << bytes.substr(0, 200) << " -> " << r.status << " " << r.body;
    }
    // Still serving.
    EXPECT_EQ(call("GET", "/health/").status, 200);
}

#ifdef DEV_SERVICE_BIN
TEST(DevServiceProgram, OptionsAreParsedStrictly) {
    // Runs the program through the shell and gives its exit status, or -1 when it could not be
    // started or did not exit normally. Input comes from /dev/null so that the program cannot wait
    // for typed commands, and error output is dropped so that usage messages do not clutter the
    // test's own.
    const auto run = [](const std::string& args, std::string* out = nullptr) {
        const std::string cmd = std::string(DEV_SERVICE_BIN) + " " + args + " 2>/dev/null </dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string text;
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p)) text += buf;
        const int status = p ? ::pclose(p) : -1;
        if (out) *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string help;
    EXPECT_EQ(run("--help", &help), 0);
    EXPECT_NE(help.find("usage: dev_service"), std::string::npos);
    // The values fail in different ways: text after a number, a number out of range (ports end at
    // 65535), a value left out, an unknown option, and digits that overflow. 9999999999999999999
    // is more than a signed 64-bit integer holds but would fit an unsigned one, so the longer seed
    // is there to overflow both.
    for (const char* bad : {"--port 8001x", "--port 70000", "--port", "--turn-seconds 1e9", "--turn-seconds abc",
                            "--pause -1", "--seed 12ab", "--account nobody", "--workers 0", "--frobnicate",
                            "--port 9999999999999999999", "--workers 9999999999999999999", "--seed 9999999999999999999",
                            "--seed 123456789012345678901234567890"})
        EXPECT_EQ(run(bad), 2) << bad;
}
#endif

// --- replies -----------------------------------------------------------------------

TEST_F(Service, RepliesCarryWhatTheClientReads) {
    const std::string token = login("ann.player@example.test", "pw-1");
    const Reply changed = call("POST", "/api/auth/change_password_app/",
                               {{"current_password", "pw-1"}, {"new_password", "pw-9"}, {"confirm_password", "pw-9"}}, token);
    EXPECT_EQ(changed.status, 200);
    EXPECT_FALSE(Json::parse(changed.body).value("message", "").empty());
    const Reply wrong = call("POST", "/api/auth/change_password_app/",
                             {{"current_password", "nope"}, {"new_password", "a"}, {"confirm_password", "a"}}, token);
    // The presence of "message" is what tells success from failure here: a refused change must
    // leave the key out altogether, not just leave it empty.
    EXPECT_FALSE(Json::parse(wrong.body).contains("message"));

    // An avatar kept in the profile and served.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
    const std::string multipart = "--XYZ\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"avatar.png\"\r\n"
                                  "Content-Type: image/png\r\n\r\n" + png + "\r\n--XYZ--\r\n";
    const Reply up = raw_request(dev->port(), "POST /api/me/avatar/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                              "Authorization: Bearer " + token +
                                              "\r\nContent-Type: multipart/form-data; boundary=XYZ\r\nContent-Length: " +
                                              std::to_string(multipart.size()) + "\r\n\r\n" + multipart);
    EXPECT_EQ(up.status, 200) << up.body;
    const std::string avatar = Json::parse(call("GET", "/api/dataprofile/", {}, token).body)["user"].value("avatar", "");
    ASSERT_EQ(avatar.rfind("http://127.0.0.1:", 0), 0u) << avatar;
    const Reply picture = call("GET", avatar.substr(avatar.find('/', 7)));
    EXPECT_EQ(picture.body, png);

    // The table's players as a map, chat sent back to the table, a mute notice.
    const Json created = Json::parse(call("POST", "/api/table/create/", Json::object(), token).body);
    const std::string id = created.value("table_id", "");
    ASSERT_FALSE(id.empty());
    // Opened before the chat and mute calls, because their notifications are awaited on this
    // socket.
    Socket table(dev->port(), "/ws/gametable/" + id + "/", token);
    const Json players = Json::parse(call("GET", "/api/table/" + id + "/human_players/", {}, token).body);
    ASSERT_TRUE(players["players"].is_object());
    EXPECT_TRUE(players["players"].contains("ann.player"));
    // The sender's name in the body is "x", yet the event checked below names ann.player: the name
    // comes from the signed-in account and not from what the client claims.
    EXPECT_EQ(call("POST", "/api/table/chat/" + id + "/", {{"sender_nickname", "x"}, {"message", "Hello table"}}, token).status, 200);
    const auto chat = table.event("table.chat_message");
    ASSERT_TRUE(chat);
    EXPECT_EQ((*chat)["message"], "Hello table");
    EXPECT_EQ((*chat)["sender_name"], "ann.player");
    // The manager cannot mute herself; a friend who sat down can be muted.
    const Reply self = call("POST", "/api/table/" + id + "/mute_player/",
                            {{"muted_id", players["players"]["ann.player"]}, {"muted_name", "ann.player"}}, token);
    EXPECT_EQ(self.status, 400);
    EXPECT_EQ(Json::parse(self.body).value("error", ""), "You cannot mute yourself.");
    const std::string bob = login("bob.player@example.test", "pw-2");
    // Bob asks for friendship and Ann accepts it with the id from her incoming list. As her friend
    // he then joins the table directly, without the request and approval that other tests go
    // through.
    ASSERT_EQ(call("POST", "/api/friends/requests/", {{"email", "ann.player@example.test"}}, bob).status, 201);
    const Json asked = Json::parse(call("GET", "/api/friends/requests/incoming/", {}, token).body)["requests"];
    ASSERT_EQ(asked.size(), 1u);
    call("POST", "/api/friends/requests/" + std::to_string(asked[0].value("id", 0)) + "/accept/", Json::object(), token);
    ASSERT_EQ(Json::parse(call("POST", "/api/table/join/" + id + "/", Json::object(), bob).body).value("ok", false), true);
    const Json both = Json::parse(call("GET", "/api/table/" + id + "/human_players/", {}, token).body)["players"];
    ASSERT_TRUE(both.contains("bob.player")) << both.dump();
    // The values of the players map are the ids that this route takes as "muted_id", which ties
    // the two replies together.
    EXPECT_EQ(call("POST", "/api/table/" + id + "/mute_player/", {{"muted_id", both["bob.player"]}, {"muted_name", "bob.player"}}, token).status, 200);
    const auto muted = table.event("table.mute_message");
    ASSERT_TRUE(muted);
    EXPECT_EQ((*muted)["muted_name"], "bob.player");
    // Frames taken up to the awaited notice are in `seen`, in order of arrival. A count of 1
    // therefore also shows that the refused attempt to mute herself sent none before it.
    EXPECT_EQ(std::count_if(table.seen.begin(), table.seen.end(),
                            [](const Json& f) { return f.value("event", "") == "table.mute_message"; }),
              1);
}

// Both sides of one request are read: the receiver's incoming list describes the sender, and the
// sender's outgoing list describes the receiver. The levels differ, 5 for Ann and 3 for Bob, so a
// record that described the wrong side would show.
TEST_F(Service, FriendRequestRecordsCarryTheLevels) {
    const std::string ann = login("ann.player@example.test", "pw-1");
    const std::string bob = login("bob.player@example.test", "pw-2");
    call("PATCH", "/api/profile/progress/", {{"current_level", 5}}, ann);
    call("PATCH", "/api/profile/progress/", {{"current_level", 3}}, bob);
    EXPECT_EQ(call("POST", "/api/friends/requests/", {{"email", "ann.player@example.test"}}, bob).status, 201);
    const Json in = Json::parse(call("GET", "/api/friends/requests/incoming/", {}, ann).body)["requests"];
    const Json out = Json::parse(call("GET", "/api/friends/requests/outgoing/", {}, bob).body)["requests"];
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(in[0]["from_user"].value("nickname", ""), "bob.player");
    EXPECT_EQ(in[0]["from_user"].value("current_level", 0), 3);
    EXPECT_EQ(out[0]["to_user"].value("nickname", ""), "ann.player");
    EXPECT_EQ(out[0]["to_user"].value("current_level", 0), 5);
}

// A seat record without a user id is shown with the client's placeholder
// name, so every seat, computer players' too, names its player.
TEST_F(Service, EverySeatRecordNamesItsPlayer) {
    const std::string ann = login("ann.player@example.test", "pw-1");
    const std::string bob = login("bob.player@example.test", "pw-2");
    // The inner braces make an object with one key, since the JSON library reads a list of pairs
    // that begin with a string as an object. Key "11" goes with the friend Bob, who is then
    // expected on a seat.
    const std::string id =
        Json::parse(call("POST", "/api/table/create/", {{"together_list", {{"11", "Bob"}}}}, ann).body).value("table_id", "");
    ASSERT_FALSE(id.empty());
    Socket table(dev->port(), "/ws/gametable/" + id + "/", ann);
    // Checks one table state. The ids go into a set, so a size of 4 means four seats with four
    // different ids. An ASSERT that fails inside a lambda leaves just the lambda, and the test
    // itself goes on.
    const auto check = [&](const Json& state, const std::set<std::string>& expected) {
        std::set<std::string> names;
        std::set<int> ids;
        for (const auto& [key, seat] : state["seats"].items()) {
            ASSERT_TRUE(seat["user_id"].is_number_integer()) << key << ": " << seat.dump();
            ids.insert(seat["user_id"].get<int>());
            names.insert(seat.value("nickname", ""));
        }
        EXPECT_EQ(ids.size(), 4u) << state.dump();
        for (const auto& name : expected) EXPECT_EQ(names.count(name), 1u) << name << " in " << state.dump();
        for (const auto& name : names) EXPECT_EQ(name.rfind("Player_", 0), std::string::npos) << name;
    };
    table.send({{"type", "get_table_state"}});
    const auto first = table.event("table_state");
    ASSERT_TRUE(first);
    check(*first, {"ann.player", "Bob"});
    // A person who leaves a seat is followed by a computer player with a name of its own.
    ASSERT_TRUE(dev->command("invite dee bob.player@example.test"));
    const Json joined = Json::parse(call("POST", "/api/table/join/A2/", Json::object(), bob).body);
    ASSERT_EQ(joined.value("ok", false), true) << joined.dump();
    Socket dees(dev->port(), "/ws/gametable/A2/", bob);
    dees.send({{"type", "get_table_state"}});
    const auto seated = dees.event("table_state");
    ASSERT_TRUE(seated);
    check(*seated, {"bob.player", "Dee"});
    call("POST", "/api/table/leave/A2/", Json::object(), bob);
    // The earlier state was taken by the wait before, so this waits for a further one, which the
    // service sends without being asked after Bob has left.
    const auto left = dees.event("table_state");
    ASSERT_TRUE(left);
    check(*left, {"Dee"});
    // Searching the seats as text finds the name in any of their fields, not just the nickname.
    EXPECT_EQ((*left)["seats"].dump().find("bob.player"), std::string::npos);
}

// Looks at a table from outside: Bob has no seat at it and reads its status from his own list,
// once before Ann sits down and once while the round is on.
TEST_F(Service, ListedTablesSayWhetherTheirRoundIsOn) {
    const std::string ann = login("ann.player@example.test", "pw-1");
    const std::string bob = login("bob.player@example.test", "pw-2");
    const auto listed = [&] { return Json::parse(call("GET", "/api/friends/", {}, bob).body)["tables"]; };
    ASSERT_TRUE(dev->command("invite dee ann.player@example.test"));
    EXPECT_EQ(listed()["A2"].value("table_status", ""), "waiting");
    ASSERT_EQ(Json::parse(call("POST", "/api/table/join/A2/", Json::object(), ann).body).value("ok", false), true);
    Socket table(dev->port(), "/ws/gametable/A2/", ann);
    // Dee deals by herself; once the cards are called the round waits for Ann (her anti-call, burial or play).
    ASSERT_TRUE(lines.wait_any({" calls ", " is assigned "}));
    // Ann sends nothing, and the turn limit of 30 s holds the round where it is while the list is
    // read. Waiting for the printed line avoids guessing how long the deal takes.
    EXPECT_EQ(listed()["A2"].value("table_status", ""), "started");
}

// Ann sits down at A1 and the round starts; Bob's request is put off until it ends; then Ann
// leaves, so that nobody but computer players is left. The test checks that Bob's waiting request
// keeps the table open until he can sit down.
TEST_F(Service, AJoinWaitingForTheRoundEntersAfterItThoughTheLastPersonLeft) {
    const std::string ann = login("ann.player@example.test", "pw-1");
    const std::string bob = login("bob.player@example.test", "pw-2");
    Socket ann_presence(dev->port(), "/ws/presence/?device_id=a", ann);
    // Opened before Bob asks, because the word that he may come in is sent to his presence socket
    // after the round.
    Socket bob_presence(dev->port(), "/ws/presence/?device_id=b", bob);
    const auto listed = [&] { return Json::parse(call("GET", "/api/friends/", {}, bob).body)["tables"]; };
    ASSERT_TRUE(listed().contains("A1"));
    ASSERT_EQ(Json::parse(call("POST", "/api/table/join/A1/", Json::object(), ann).body).value("ok", false), true);
    Socket table(dev->port(), "/ws/gametable/A1/", ann);
    // Ann's table deals by itself; the round then waits for the player.
    ASSERT_TRUE(ann_presence.next([](const Json& j) {
        const std::string e = j.value("event", "");
        return e == "card.bottom" || e == "card.play" || e == "anti_call.calling";
    }));
    EXPECT_EQ(listed()["A1"].value("table_status", ""), "started");
    const Json asked = Json::parse(call("POST", "/api/table/request-join/A1/", {{"nickname", "bob"}}, bob).body);
    EXPECT_EQ(asked.value("status", ""), "waiting") << asked.dump();
    // The only person leaves while the round is on: it is played out and Bob comes in after it.
    ASSERT_EQ(call("POST", "/api/table/leave/A1/", Json::object(), ann).status, 200);
    const auto ready = bob_presence.event("table.join_request_ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["table_id"], "A1");
    const Json joined = Json::parse(call("POST", "/api/table/join/A1/", Json::object(), bob).body);
    EXPECT_EQ(joined.value("ok", false), true) << joined.dump();
    // An empty result means that the closing line was not printed. A table that closed when Ann
    // left would have taken Bob's request with it.
    EXPECT_EQ(lines.find("Table A1: nobody left; the table closes"), "");
}

// --- rounds ----------------------------------------------------------------------

using rules_engine::Card;

// On the wire a card is a pair of texts, rank first and suit second. An element that is not text
// makes get() throw, which ends the test instead of inventing a card. wire() is the way back.
std::vector<Card> cards_from(const Json& v) {
    std::vector<std::array<std::string, 2>> raw;
    for (const auto& c : v) raw.push_back({c[0].get<std::string>(), c[1].get<std::string>()});
    return rules_engine::freeze_cards(raw);
}

Json wire(const std::vector<Card>& cards) {
    // Starting from an array makes an empty list of cards go out as [] and not as null.
    Json out = Json::array();
    for (const Card c : cards) out.push_back({std::string(rules_engine::text(c.rank)), std::string(rules_engine::text(c.suit))});
    return out;
}

// A person at the table: buries the last eight cards, answers anti-call
// offers with `anti_call` (a skip unless it is set) and plays what the
// computer player would, in reverse order.
struct Player {
    // Prompts come in on the presence socket and the answers go out on the table socket. Both are
    // references, so the sockets have to outlive the player.
    Socket& presence;
    Socket& table;
    int seat = 0;
    // Has no value at the start of a round. It is set by the person's own anti-call, or by the
    // reveal of the called card when a play is due.
    rules_engine::TrumpSuit trump;
    int plays = 0;
    std::vector<Card> first_hand;
    std::function<Json(const Json& anti_suits)> anti_call;

    // Picks the frames that the two loops below react to. Others are passed over but stay in
    // `presence.seen`, where tests look them up afterwards.
    static bool prompt(const Json& j) {
        const std::string e = j.value("event", "");
        return e == "card.bottom" || e == "card.play" || e == "anti_call.calling" || e == "anti_call.called" ||
               e == "round.result" || e == "deal.finished";
    }

    // Plays one round; the table's "round.ended" reason.
    std::string play_round() {
        // A trump suit left from the round before would have the bot choose its cards by the wrong
        // suit.
        trump.reset();
        while (true) {
            const auto f = presence.next(prompt);
            if (!f) return "no frame";
            // The result arrives on the presence socket, while the reason for the end comes on the
            // table socket, so a second wait is needed. "no frame" and "no end" stand for waits
            // that ran out or sockets that closed; callers compare the text with the reason they
            // expect.
            if ((*f)["event"] == "round.result") {
                const auto end = table.event("round.ended");
                return end ? (*end).value("reason", "") : "no end";
            }
            answer(*f);
        }
    }

    // Deals with Start and plays the round, also one that ends early (no
    // call, a buried called card); the table's "round.ended" reason.
    std::string deal_and_play() {
        trump.reset();
        table.drain();
        // Everything received earlier lies before this index. The search below starts from it, so
        // the end of a previous round is not taken for the end of this one.
        const std::size_t from = table.seen.size();
        table.send({{"type", "start_game"}});
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < until) {
            // A round that ends early may bring no further prompt, so waiting on the presence
            // socket alone could use up the whole limit. The loop waits 20 ms for a prompt instead
            // and, when none comes, looks through the table's frames for the end.
            if (const auto f = presence.next(prompt, 20ms)) {
                if ((*f)["event"] != "round.result") answer(*f);
                continue;
            }
            table.drain();
            for (std::size_t i = from; i < table.seen.size(); ++i)
                if (table.seen[i].value("event", "") == "round.ended") return table.seen[i].value("reason", "");
        }
        return "no end";
    }

    void answer(const Json& f) {
        const std::string e = f["event"];
        if (e == "deal.finished") first_hand = cards_from(f["hand"]);
        if (e == "card.bottom" || e == "anti_call.called") {
            if (e == "anti_call.called") trump = rules_engine::suit_from_text(f["anti_called_trump"].get<std::string>());
            auto hand = cards_from(f["hand"]);
            // The hand in these frames includes the cards picked up from the bottom: the anti-call
            // test below counts 33, which is 25 dealt and 8 more. Burying 8 brings it back to 25.
            // The subtraction needs at least 8 cards in the hand.
            std::vector<Card> last8(hand.end() - 8, hand.end());
            table.send({{"type", "put_down_bottom"}, {"is_baguo", false}, {"bottom_cards", wire(last8)},
                        {"calling_card_counts", Json::object()}});
        } else if (e == "anti_call.calling") {
            // A null suit declines the offer.
            table.send({{"type", "anti_call"}, {"anti_called_trump", anti_call ? anti_call(f["anti_suits"]) : Json()}});
        } else if (e == "card.play") {
            const auto hands = f["saved_hands"];
            rules_engine::Trick trick;
            for (const auto& entry : f["trick"]) trick.push_back({entry[0].get<int>(), cards_from(entry[1])});
            // The prompt came on the presence socket and the reveal comes on the table socket, so
            // the table's queue is emptied into `seen` first. The search from the back then finds
            // the newest reveal and not one from an earlier round.
            table.drain();
            const auto reveal = std::find_if(table.seen.rbegin(), table.seen.rend(),
                                             [](const Json& j) { return j.value("event", "") == "called_card.reveal"; });
            if (reveal != table.seen.rend()) trump = rules_engine::suit_from_text((*reveal)["trump_suit"].get<std::string>());
            // A new bot is made for each prompt and given the hand the service reports, so nothing
            // it remembers can drift from the service's view. `saved_hands` is indexed by seat.
            rules_engine::RuleBasedBot bot(seat, trump, rules_engine::LEAD_RANK);
            bot.hand = cards_from(hands[std::size_t(seat)]);
            std::vector<Card> cards = bot.play(trick);
            // The same cards in another order must still count as the same play, so a round played
            // this way also checks that the service does not depend on the order.
            std::reverse(cards.begin(), cards.end());
            ++plays;
            table.send({{"type", "play_cards"}, {"cards_played", wire(cards)}});
        }
    }
};

// Plays two whole rounds at one table, to show that the second starts from a clean state. The deal
// is repeated until a called card is revealed, and from there the scripted player answers each
// prompt until the result. Should ten deals in a row end early, the reason stays empty and the
// check fails.
TEST_F(Service, TwoRoundsInARowArePlayedByTheRules) {
    const std::string token = login("ann.player@example.test", "pw-1");
    Socket presence(dev->port(), "/ws/presence/?session_id=&device_id=one&lang=en&ts=1", token);
    const std::string id = Json::parse(call("POST", "/api/table/create/", Json::object(), token).body).value("table_id", "");
    Socket table(dev->port(), "/ws/gametable/" + id + "/", token);
    // The values follow the order of the fields: seat 0, which is the seat of the table's creator,
    // no trump suit, no plays, no hand, and no anti-call, so offers are skipped.
    Player me{presence, table, 0, {}, 0, {}, {}};
    for (int round = 1; round <= 2; ++round) {
        table.send({{"type", "start_game"}});
        std::string reason;
        // A round without a call, or ended by a buried called card, is dealt again.
        for (int deal = 0; deal < 10; ++deal) {
            const auto started = table.event("table.started");
            ASSERT_TRUE(started);
            // The early ends come before any burial or play of the player.
            const auto first = table.next([](const Json& j) {
                const std::string e = j.value("event", "");
                return e == "round.ended" || e == "called_card.reveal";
            });
            ASSERT_TRUE(first);
            if ((*first)["event"] == "round.ended") {
                table.send({{"type", "start_game"}});
                continue;
            }
            // The waits above took frames from the table socket alone. Prompts that reached the
            // presence socket in the meantime are still queued there, and play_round() works
            // through them in order.
            reason = me.play_round();
            break;
        }
        EXPECT_EQ(reason, "normal") << "round " << round;
        EXPECT_GT(me.plays, 0) << "round " << round;
    }
    // Every play reached the table one seat at a time.
    const auto played = std::count_if(table.seen.begin(), table.seen.end(),
                                      [](const Json& j) { return j.value("event", "") == "card.played"; });
    // That makes 72: two rounds, four seats and at least nine plays each. It is a lower bound
    // because a play may hold several cards, so a hand of 25 can be gone in fewer than 25 plays.
    EXPECT_GE(played, 2 * 4 * 9);
}

TEST_F(Service, APlayTheRulesRefuseEndsTheRound) {
    const std::string token = login("ann.player@example.test", "pw-1");
    Socket presence(dev->port(), "/ws/presence/?device_id=one", token);
    const std::string id = Json::parse(call("POST", "/api/table/create/", Json::object(), token).body).value("table_id", "");
    Socket table(dev->port(), "/ws/gametable/" + id + "/", token);
    std::string reason;
    // A deal that ends before any play leaves `reason` empty, so the next pass deals again. Ten
    // such deals in a row leave it empty for the last check, which then fails.
    for (int deal = 0; deal < 10 && reason.empty(); ++deal) {
        table.send({{"type", "start_game"}});
        const auto first = table.next([](const Json& j) {
            const std::string e = j.value("event", "");
            return e == "round.ended" || e == "called_card.reveal";
        });
        ASSERT_TRUE(first);
        if ((*first)["event"] == "round.ended") continue;
        while (true) {
            const auto f = presence.next([](const Json& j) {
                const std::string e = j.value("event", "");
                return e == "card.bottom" || e == "card.play" || e == "anti_call.calling" || e == "anti_call.called";
            });
            ASSERT_TRUE(f);
            // The prompt to play is left open on purpose: the cards no hand holds, sent below the
            // loop, are the answer to it. The prompts before it are answered properly, so the
            // round cannot end for another reason first.
            if ((*f)["event"] == "card.play") break;
            if ((*f)["event"] == "anti_call.calling") {
                table.send({{"type", "anti_call"}, {"anti_called_trump", nullptr}});
                continue;
            }
            auto hand = cards_from((*f)["hand"]);
            table.send({{"type", "put_down_bottom"}, {"is_baguo", false},
                        {"bottom_cards", wire(std::vector<Card>(hand.begin(), hand.begin() + 8))},
                        {"calling_card_counts", Json::object()}});
        }
        // Three red jokers: never held.
        table.send({{"type", "play_cards"}, {"cards_played", Json::array({{"RJ", "RJ"}, {"RJ", "RJ"}, {"RJ", "RJ"}})}});
        const auto end = table.event("round.ended");
        ASSERT_TRUE(end);
        reason = (*end).value("reason", "");
    }
    EXPECT_EQ(reason, "invalid_play");
}

// Walks through the whole admission of a stranger: the request, the question to the manager, her
// approval, the news to the one who asked, and the join itself. Then one deal is compared between
// the two people's presence sockets, so a hand sent to the wrong person would show.
TEST_F(Service, TwoPeopleAtOneTableEachGetTheirOwnHand) {
    const std::string ann = login("ann.player@example.test", "pw-1");
    const std::string bob = login("bob.player@example.test", "pw-2");
    Socket ann_presence(dev->port(), "/ws/presence/?device_id=a", ann);
    Socket bob_presence(dev->port(), "/ws/presence/?device_id=b", bob);
    const std::string id = Json::parse(call("POST", "/api/table/create/", Json::object(), ann).body).value("table_id", "");
    // Bob asks; Ann is asked and approves; Bob is told and sits down.
    EXPECT_EQ(call("POST", "/api/table/request-join/" + id + "/", {{"nickname", "bob"}}, bob).status, 200);
    const auto asked = ann_presence.event("table.join_request");
    ASSERT_TRUE(asked);
    // Bob's request gave the nickname "bob", but the question names bob.player, so the name comes
    // from his account.
    EXPECT_EQ((*asked)["requester_nickname"], "bob.player");
    EXPECT_EQ(call("POST", "/api/table/respond-join/" + (*asked)["request_id"].get<std::string>() + "/",
                   {{"decision", "approve"}}, ann).status, 200);
    const auto result = bob_presence.event("table.join_request_result");
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["status"], "approved");
    EXPECT_EQ((*result)["table_id"], id);
    // The approval does not seat Bob by itself; he sits down with this call.
    const Json joined = Json::parse(call("POST", "/api/table/join/" + id + "/", Json::object(), bob).body);
    ASSERT_EQ(joined.value("ok", false), true) << joined.dump();
    Socket ann_table(dev->port(), "/ws/gametable/" + id + "/", ann);
    Socket bob_table(dev->port(), "/ws/gametable/" + id + "/", bob);
    ann_table.send({{"type", "start_game"}});
    const auto a = ann_presence.event("deal.finished");
    const auto b = bob_presence.event("deal.finished");
    ASSERT_TRUE(a && b);
    // The cards dealt one by one are the start of the whole hand.
    const auto dealt = std::find_if(ann_presence.seen.rbegin(), ann_presence.seen.rend(),
                                    [](const Json& j) { return j.value("event", "") == "card.dealt"; });
    ASSERT_NE(dealt, ann_presence.seen.rend());
    // A reference into `ann_presence.seen`. Another next() or drain() on that socket could move
    // the vector's contents, so neither is called while it is in use.
    const Json& so_far = (*dealt)["hand"];
    ASSERT_LE(so_far.size(), 25u);
    // Compares card by card: the partial hand has to be a prefix of the final one, so the cards
    // keep their places as more are dealt.
    for (std::size_t i = 0; i < so_far.size(); ++i) EXPECT_EQ(so_far[i], (*a)["hand"][i]) << i;
    EXPECT_EQ((*a)["hand"].size(), 25u);
    EXPECT_EQ((*b)["hand"].size(), 25u);
    EXPECT_NE((*a)["hand"], (*b)["hand"]);
}

// A person offered an anti-call has it taken when the answer names a suit
// offered; an answer naming another one leaves the call in force, and the
// service says so.
TEST_F(Service, AnAntiCallIsTakenOnlyWithASuitOffered) {
    const std::string token = login("ann.player@example.test", "pw-1");
    Socket presence(dev->port(), "/ws/presence/?device_id=one", token);
    const std::string id = Json::parse(call("POST", "/api/table/create/", Json::object(), token).body).value("table_id", "");
    Socket table(dev->port(), "/ws/gametable/" + id + "/", token);
    Player me{presence, table, 0, {}, 0, {}, {}};
    std::vector<Json> offers;
    std::string refused, taken;
    // The first offer is answered with a suit it leaves out, the next with the last one it names.
    me.anti_call = [&](const Json& offered) -> Json {
        offers.push_back(offered);
        // The size is 1 for the first offer, since the offer was added just above. From the second
        // on the last suit offered is taken, and once `taken` holds a text the loop over the
        // rounds stops.
        if (offers.size() == 1) {
            for (const char* s : {"♠", "♥", "♣", "♦", "BJ", "RJ"})
                if (std::find(offered.begin(), offered.end(), s) == offered.end()) return refused = s;
            // Reached when all six are on offer. "7" is a rank and not a suit, so it is still an
            // answer that was not offered.
            return refused = "7";
        }
        return taken = offered.back().get<std::string>();
    };
    // Whether an anti-call is offered depends on the cards dealt, so rounds are played until a
    // second offer has been answered, up to 80. A round may end for any reason but "no end", which
    // would mean that it never finished.
    for (int round = 0; round < 80 && taken.empty(); ++round) ASSERT_NE(me.deal_and_play(), "no end") << round;
    ASSERT_FALSE(taken.empty()) << "fewer than two anti-call offers in 80 rounds";
    EXPECT_NE(lines.find("Table " + id + ": ann.player's anti-call with \"" + refused + "\" is none of those offered; no anti-call"), "");
    EXPECT_NE(lines.find("Table " + id + ": ann.player anti-calls " + taken), "");
    // The bottom went to the person with the anti-call; the table was told who made it.
    const auto called = std::find_if(presence.seen.rbegin(), presence.seen.rend(),
                                     [](const Json& j) { return j.value("event", "") == "anti_call.called"; });
    ASSERT_NE(called, presence.seen.rend());
    EXPECT_EQ((*called)["anti_called_trump"], taken);
    // 25 cards dealt and the 8 of the bottom, which the person now has to bury from.
    EXPECT_EQ((*called)["hand"].size(), 33u);
    const auto told = std::find_if(table.seen.rbegin(), table.seen.rend(),
                                   [](const Json& j) { return j.value("event", "") == "anti_call.called"; });
    ASSERT_NE(told, table.seen.rend());
    EXPECT_EQ((*told)["player"], 0);
    EXPECT_EQ((*told)["anti_called_trump"], taken);
}

// A person who leaves the table during their own turn is named as having
// left, and the computer player that takes the seat as the one who plays;
// nobody's turn time ran out.
TEST_F(Service, APersonLeavingDuringTheirTurnIsNamedAsLeaving) {
    const std::string token = login("ann.player@example.test", "pw-1");
    Socket presence(dev->port(), "/ws/presence/?device_id=one", token);
    const Json joined = Json::parse(call("POST", "/api/table/join/A1/", Json::object(), token).body);
    ASSERT_EQ(joined.value("ok", false), true) << joined.dump();
    // The service picks the seat, so it is taken from the reply. It is needed later to find out
    // who sits there after the person has left.
    const int seat = joined.value("seat_no", -1);
    Socket table(dev->port(), "/ws/gametable/A1/", token);
    // Ann's table deals by itself; the person skips anti-calls and leaves at the first burial or play.
    std::string turn;
    while (turn.empty()) {
        const auto f = presence.next([](const Json& j) {
            const std::string e = j.value("event", "");
            return e == "card.bottom" || e == "card.play" || e == "anti_call.calling" || e == "anti_call.called";
        });
        ASSERT_TRUE(f);
        // `turn` stays empty while anti-calls are declined. The first other prompt ends the loop
        // unanswered, and the word kept is the one the service's line must use: "plays" after a
        // prompt to play, "buries" otherwise.
        if ((*f)["event"] == "anti_call.calling") table.send({{"type", "anti_call"}, {"anti_called_trump", nullptr}});
        else turn = (*f)["event"] == "card.play" ? "plays" : "buries";
    }
    ASSERT_EQ(call("POST", "/api/table/leave/A1/", Json::object(), token).status, 200);
    // States sent before the departure may still be queued, and they show ann.player on the seat.
    // The condition passes over them until another name stands there.
    const auto state = table.next([&](const Json& j) {
        return j.value("type", "") == "table_state" && j["seats"][std::to_string(seat)].value("nickname", "") != "ann.player";
    });
    ASSERT_TRUE(state);
    const std::string computer = (*state)["seats"][std::to_string(seat)].value("nickname", "");
    // Waiting for either line lets the test go on as soon as the wrong one is printed, and the
    // checks below then tell which it was. Waiting for the right one alone would run into the time
    // limit.
    ASSERT_TRUE(lines.wait_any({" left during their turn", "turn time is up"}));
    EXPECT_EQ(lines.find(" left during their turn"),
              "Table A1: ann.player left during their turn; the computer player " + computer + " " + turn + " in their place");
    EXPECT_EQ(lines.find("turn time is up"), "");
}

// No computer seat shows the face of a scripted friend at its table, nor
// that of another computer seat: whichever friends were seated, when one
// more comes in, and when a person's seat goes to a computer player.
TEST_F(Service, ComputerSeatsShowFacesOfTheirOwn) {
    const std::string ann = login("ann.player@example.test", "pw-1");
    const std::string bob = login("bob.player@example.test", "pw-2");
    Socket ann_presence(dev->port(), "/ws/presence/?device_id=a", ann);
    Socket bob_presence(dev->port(), "/ws/presence/?device_id=b", bob);
    // Seats are told apart by these names. A person such as ann.player is in neither set, so that
    // avatar is not compared.
    const std::set<std::string> friends{"Ann", "Bob", "Dee"}, computers{"Cal", "Eve", "Fay", "Gus"};
    const auto check = [&](const std::string& id, const std::string& what) {
        // Each check opens a socket of its own. Its queue starts empty, so the state it waits for
        // cannot be one from before the change being checked.
        Socket table(dev->port(), "/ws/gametable/" + id + "/", ann);
        table.send({{"type", "get_table_state"}});
        const auto state = table.event("table_state");
        ASSERT_TRUE(state) << what;
        std::vector<std::string> of_friends, of_computers;
        for (const auto& [key, seat] : (*state)["seats"].items()) {
            const std::string name = seat.value("nickname", "");
            if (friends.count(name)) of_friends.push_back(seat.value("avatar", ""));
            if (computers.count(name)) of_computers.push_back(seat.value("avatar", ""));
        }
        for (const auto& avatar : of_computers) {
            EXPECT_EQ(std::count(of_friends.begin(), of_friends.end(), avatar), 0) << what << ": " << state->dump();
            // The seat's own avatar is in the list, so a count of 1 means that no other computer
            // seat shares it; 2 would be a face shown twice. Among the friends, checked just
            // above, the count has to be 0.
            EXPECT_EQ(std::count(of_computers.begin(), of_computers.end(), avatar), 1) << what << ": " << state->dump();
        }
    };
    // The lists run from nobody through one and two friends to all three, so that the choice of
    // faces is tried with different ones already in use.
    const Json lists[] = {Json::object(), {{"13", "Dee"}}, {{"10", "Ann"}, {"11", "Bob"}}, {{"11", "Bob"}, {"13", "Dee"}},
                          {{"10", "Ann"}, {"11", "Bob"}, {"13", "Dee"}}};
    std::string id;
    for (const Json& list : lists) {
        id = Json::parse(call("POST", "/api/table/create/", {{"together_list", list}}, ann).body).value("table_id", "");
        ASSERT_FALSE(id.empty());
        check(id, "created with " + list.dump());
    }
    id = Json::parse(call("POST", "/api/table/create/", {{"together_list", {{"13", "Dee"}}}}, ann).body).value("table_id", "");
    // Bob asks to come in and is let in.
    ASSERT_TRUE(dev->command("request bob ann.player@example.test"));
    const auto asked = ann_presence.event("table.join_request");
    ASSERT_TRUE(asked);
    call("POST", "/api/table/respond-join/" + (*asked)["request_id"].get<std::string>() + "/", {{"decision", "approve"}}, ann);
    // The reply to the approval does not show that Bob has sat down yet, but this line does. A
    // state read too early would still show the table without him.
    ASSERT_TRUE(lines.wait_for("Table " + id + ": Bob sits at seat"));
    check(id, "Bob came in");
    // bob.player comes in and leaves: a computer player takes the seat.
    EXPECT_EQ(call("POST", "/api/table/request-join/" + id + "/", {{"nickname", "bob"}}, bob).status, 200);
    // Bob's earlier request was taken by the wait above, so this finds the next one, made by the
    // account bob.player.
    const auto person = ann_presence.event("table.join_request");
    ASSERT_TRUE(person);
    call("POST", "/api/table/respond-join/" + (*person)["request_id"].get<std::string>() + "/", {{"decision", "approve"}}, ann);
    ASSERT_EQ(Json::parse(call("POST", "/api/table/join/" + id + "/", Json::object(), bob).body).value("ok", false), true);
    ASSERT_EQ(call("POST", "/api/table/leave/" + id + "/", Json::object(), bob).status, 200);
    check(id, "bob.player left");
}

// The places the service names are those of the hand on screen: the
// trump-rank cards, which the hand order leaves in the order dealt, stand
// with the trump suit's first and then in the order ♠ ♥ ♣ ♦.
TEST(PlacesOnScreen, FollowTheClientsOrderOfTheTrumpRankCards) {
    using rules_engine::Card;
    using rules_engine::Rank;
    using rules_engine::Suit;
    const Card s7{Rank::R7, Suit::Spade}, h7{Rank::R7, Suit::Heart}, c7{Rank::R7, Suit::Club}, d7{Rank::R7, Suit::Diamond};
    const Card bj{Rank::BJ, Suit::BJ}, ha{Rank::A, Suit::Heart}, s3{Rank::R3, Suit::Spade};
    struct Case {
        const char* what;
        std::vector<Card> hand;  // as dealt
        std::vector<Card> cards;
        rules_engine::TrumpSuit trump;
        const char* places;
    };
    // Places count from 1, each is written with a space before it, and they follow the screen
    // rather than the order asked for. With no trump suit the hand shows the joker, 7♠, 7♣, 7♦, so
    // asking for 7♠ and 7♦ gives " 2 4". In the last case 3♠ stands before A♥ although its rank is
    // lower, so its place is 1.
    const Case cases[] = {
        // On screen: 7♥ 7♠ 7♣ 7♣ A♥ 3♠.
        {"a pair of 7♣ dealt apart, hearts trump", {c7, s7, s3, ha, c7, h7}, {c7, c7}, Suit::Heart, " 3 4"},
        {"the trump suit's 7 first", {s7, h7, c7}, {h7}, Suit::Heart, " 1"},
        // On screen: 7♦ 7♠ 7♥ 7♣.
        {"diamonds trump", {c7, h7, s7, d7}, {s7, c7}, Suit::Diamond, " 2 4"},
        // No trump suit yet (the burial): the 7s by suit, after the joker.
        {"no trump suit", {d7, bj, c7, s7}, {s7, d7}, std::nullopt, " 2 4"},
        // A round without trump suit: the 7s by suit.
        {"jokers trump", {h7, d7, s7}, {s7}, Suit::BJ, " 1"},
        {"no trump-rank card", {ha, s3}, {s3}, Suit::Club, " 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev_service::places_on_screen(c.hand, c.cards, c.trump), c.places) << c.what;
}

// Every screen at the table names and titles a seat as its own screen does:
// a person by the title level of their records (0, the first title, to
// start with), a computer seat by the name the client gives a seat without
// a player.
TEST_F(Service, SeatsCarryTheOwnTitleLevelAndOneNameForEachComputerSeat) {
    const std::string ann = login("ann.player@example.test", "pw-1");
    const std::string bob = login("bob.player@example.test", "pw-2");
    // Set before Bob joins and different from the starting level 0, so that the notice of his
    // arrival can be seen to carry his own level.
    EXPECT_EQ(call("PATCH", "/api/profile/progress/", {{"current_title_level", 2}}, bob).status, 200);
    const std::string id = Json::parse(call("POST", "/api/table/create/", Json::object(), ann).body).value("table_id", "");
    Socket table(dev->port(), "/ws/gametable/" + id + "/", ann);
    table.send({{"type", "get_table_state"}});
    auto state = table.event("table_state");
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["seats"]["0"]["nickname"], "ann.player");
    EXPECT_EQ((*state)["seats"]["0"]["title_level"], 0);
    std::map<int, std::string> names;
    // The names are noted before the game and before Bob comes in, for comparison with the
    // notification of the call.
    for (int seat : {1, 2, 3}) names[seat] = (*state)["seats"][std::to_string(seat)].value("nickname", "");
    // Bob, a friend of nobody here, is let in by the manager's approval.
    Socket ann_presence(dev->port(), "/ws/presence/?device_id=a", ann);
    EXPECT_EQ(call("POST", "/api/table/request-join/" + id + "/", {{"nickname", "bob"}}, bob).status, 200);
    const auto asked = ann_presence.event("table.join_request");
    ASSERT_TRUE(asked);
    call("POST", "/api/table/respond-join/" + (*asked)["request_id"].get<std::string>() + "/", {{"decision", "approve"}}, ann);
    ASSERT_EQ(Json::parse(call("POST", "/api/table/join/" + id + "/", Json::object(), bob).body).value("ok", false), true);
    const auto joined = table.next([](const Json& f) { return f.value("action", "") == "joined"; });
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["nickname"], "bob.player");
    EXPECT_EQ((*joined)["title_level"], 2);
    // The computer seat that calls is named in the notification as on its seat.
    table.send({{"type", "start_game"}});
    const auto called = table.next([](const Json& f) {
        const std::string e = f.value("event", "");
        return e == "card.called" || e == "card.assigned" || e == "round.ended";
    });
    ASSERT_TRUE(called);
    // Seats 0 and 1 are left out: Ann holds the first, and the name noted for the second dates
    // from before Bob came in. A round that ended without a call names nobody, so there is nothing
    // to compare.
    if ((*called)["event"] != "round.ended" && (*called)["host_player"] != 0 && (*called)["host_player"] != 1) {
        EXPECT_EQ((*called)["nickname"], names[(*called)["host_player"].get<int>()]);
    }
}

// Console commands play the part of other people here: an invitation, a refusal and a request to
// join each have to reach the player's presence socket. The last step signs the same account in
// again and expects the older socket to be told why it ends.
TEST_F(Service, PresenceNotificationsFromCommandsAndSignIns) {
    const std::string token = login("ann.player@example.test", "pw-1");
    Socket first(dev->port(), "/ws/presence/?device_id=one", token);
    ASSERT_TRUE(dev->command("invite bob"));
    const auto invite = first.event("table.invite");
    ASSERT_TRUE(invite);
    EXPECT_EQ((*invite)["host_name"], "Bob");
    const std::string id = (*invite)["table_id"];
    EXPECT_EQ(Json::parse(call("POST", "/api/table/join/" + id + "/", Json::object(), token).body).value("ok", false), true);

    // Dee declines the next invitation.
    ASSERT_TRUE(dev->command("decline dee"));
    // The command comes first because it arranges the answer to the next invitation, and creating
    // a table with Dee on the list is what sends it. In the other order she would be asked before
    // she was told to decline.
    call("POST", "/api/table/create/", {{"together_list", {{"13", "Dee"}}}}, token);
    const auto declined = first.event("invite.declined");
    ASSERT_TRUE(declined);
    EXPECT_EQ((*declined)["user_nickname"], "Dee");
    // Bob asks to join the table the player now manages.
    ASSERT_TRUE(dev->command("request bob"));
    const auto asked = first.event("table.join_request");
    ASSERT_TRUE(asked);
    EXPECT_EQ((*asked)["requester_nickname"], "Bob");
    EXPECT_FALSE(dev->command("frobnicate"));

    // A second sign-in of the account from elsewhere closes the first with 4001.
    const std::string again = login("ann.player@example.test", "pw-1");
    Socket second(dev->port(), "/ws/presence/?device_id=two", again);
    ASSERT_TRUE(first.wait_closed());
    EXPECT_EQ(first.close_code(), 4001);
}

// --- tokens --------------------------------------------------------------------------

// A run of the service with these accounts (ids given in this order) and this signing key.
std::unique_ptr<dev_service::DevService> run_with(const std::vector<std::string>& emails, const std::string& key) {
    dev_service::Options o;
    o.port = 0;
    o.pause_seconds = 0;
    o.signing_key = key;
    // Swallows the service's printed lines, which these tests do not look at.
    o.out = [](const std::string&) {};
    auto dev = std::make_unique<dev_service::DevService>(o);
    for (const auto& e : emails) dev->add_account(e, "pw");
    return dev;
}

// A player's tokens restored after a restart act only for the account they
// were issued for: a run with other accounts (or the same ones in another
// order) refuses them, and nothing reaches the account now holding the id.
TEST(ServiceTokens, ATokenOfAnotherRunNeverActsAsAnotherAccount) {
    const std::string x = "xena@example.test", y = "yuri@example.test";
    std::string access, refresh;
    {
        // The block ends the first run before the others start, so nothing but the two token
        // strings is carried over.
        auto first = run_with({x, y}, "same key");
        const Reply r = raw_request(first->port(), request("POST", "/api/login/", Json({{"email", x}, {"password", "pw"}}).dump()));
        ASSERT_EQ(r.status, 200) << r.body;
        access = Json::parse(r.body).value("access_token", "");
        refresh = Json::parse(r.body).value("refresh_token", "");
    }
    struct Run {
        const char* what;
        std::vector<std::string> emails;
        std::string key;
        bool kept;
    };
    // Ids follow the order of the list, so with {y, x} the id that x held in the first run belongs
    // to y. The signing key is the same in the first three runs; a refusal there has to rest on
    // which account the token was issued for and not on its signature.
    const Run runs[] = {
        {"the accounts in the other order", {y, x}, "same key", false},
        {"other accounts", {"zoe@example.test", y}, "same key", false},
        {"the same accounts", {x, y}, "same key", true},
        {"the same accounts, the run's own key", {x, y}, "", false},
    };
    for (const Run& run : runs) {
        auto dev = run_with(run.emails, run.key);
        const int port = dev->port();
        const Reply profile = raw_request(port, request("GET", "/api/dataprofile/", "", access));
        if (run.kept) {
            EXPECT_EQ(profile.status, 200) << run.what;
            EXPECT_EQ(Json::parse(profile.body)["user"].value("email", ""), x) << run.what;
            continue;
        }
        EXPECT_EQ(profile.status, 401) << run.what << ": " << profile.body;
        // Nothing of the sign-out uploads lands anywhere.
        EXPECT_EQ(raw_request(port, request("PATCH", "/api/profile/update/", Json({{"nickname", "xena"}}).dump(), access)).status, 401)
            << run.what;
        EXPECT_EQ(raw_request(port, request("PATCH", "/api/profile/progress/", Json({{"current_exp", 999}}).dump(), access)).status,
                  401)
            << run.what;
        EXPECT_EQ(raw_request(port, request("POST", "/api/token/refresh/", Json({{"refresh", refresh}}).dump())).status, 401)
            << run.what;
        // The upgrade is written by hand because the Socket class throws when it is refused, while
        // a plain request gives the status to compare.
        EXPECT_EQ(raw_request(port, "GET /ws/presence/?device_id=d HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Authorization: Bearer " + access + "\r\n\r\n")
                      .status,
                  401)
            << run.what;
        for (const auto& e : run.emails) {
            const Reply login = raw_request(port, request("POST", "/api/login/", Json({{"email", e}, {"password", "pw"}}).dump()));
            ASSERT_EQ(login.status, 200);
            const std::string own = Json::parse(login.body).value("access_token", "");
            const Json user = Json::parse(raw_request(port, request("GET", "/api/dataprofile/", "", own)).body)["user"];
            EXPECT_EQ(user.value("nickname", ""), e.substr(0, e.find('@'))) << run.what;
            EXPECT_EQ(user.value("current_exp", -1), 0) << run.what;
        }
    }
}

// --- edges of HTTP ---------------------------------------------------------------------

TEST_F(Service, AWrongMethodIsAnswered405WithTheMethodsAllowed) {
    const std::string token = login("ann.player@example.test", "pw-1");
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* allow;  // the Allow field, "" for none
    };
    const Case cases[] = {
        {"DELETE", "/api/login/", 405, "POST"},
        {"GET", "/api/login/", 405, "POST"},
        {"POST", "/health/", 405, "GET, HEAD"},
        {"DELETE", "/api/profile/gamestate/", 405, "GET, HEAD, PATCH"},
        {"PUT", "/api/table/7/human_players/", 405, "GET, HEAD"},
        {"GET", "/api/friends/requests/3/accept/", 405, "POST"},
        {"GET", "/api/table/join/A1/", 405, "POST"},
        {"GET", "/api/no/such/route/", 404, ""},
        {"GET", "/api/dataprofile/", 200, ""},
        {"HEAD", "/api/dataprofile/", 200, ""},
    };
    for (const Case& c : cases) {
        // Turning one side into a std::string compares the text; two char pointers would be
        // compared by address. The token is sent every time, so a missing sign-in cannot hide the
        // status a case is about.
        const Reply r = raw_request(dev->port(), request(c.method, c.target, c.method == std::string("GET") ? "" : "{}", token));
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << ": " << r.body;
        // Reply::field gives an empty string for a field that is absent, which matches the "" of
        // the cases without one.
        EXPECT_EQ(r.field("Allow"), c.allow) << c.method << " " << c.target;
    }
    // HEAD: the fields of GET without the body.
    const Reply get = raw_request(dev->port(), "GET /health/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The reply announces a length that never follows, so raw_request() reads until the connection
    // ends. The "Connection: close" in the request keeps that from taking the whole receive
    // timeout.
    const Reply head = raw_request(dev->port(), "HEAD /health/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty()) << head.body;
    EXPECT_EQ(head.field("Content-Length"), get.field("Content-Length"));
    EXPECT_EQ(head.field("Content-Length"), std::to_string(get.body.size()));
}

// --- connections ----------------------------------------------------------------------

// A bare server with small limits: every request is answered 200 "{}", every
// socket is accepted, and the sockets that end are counted.
struct SmallServer {
    explicit SmallServer(std::size_t max_connections, std::chrono::milliseconds limit = 60s) {
        dev_service::ServerOptions o;
        o.port = 0;
        o.workers = 2;
        o.max_connections = max_connections;
        // One value serves as all three time limits, so a test that passes 300 ms shortens the
        // wait for an idle connection, an unfinished head and a silent socket alike.
        o.idle_limit = limit;
        o.head_limit = limit;
        o.socket_silence = limit;
        dev_service::ServerHooks h;
        h.http = [](const dev_service::HttpRequest&) { return dev_service::HttpReply{200, "{}"}; };
        h.ws_check = [](const dev_service::HttpRequest&, dev_service::SocketInfo& info) {
            info.channel = "presence";
            // Returning 0 lets the socket in; the channel is filled in before that.
            return 0;
        };
        h.ws_closed = [this](const std::shared_ptr<dev_service::WsConnection>&) {
            {
                std::lock_guard lock(m);
                ++closed;
            }
            cv.notify_all();
        };
        h.log = [this](const std::string& line) { lines.add(line); };
        server = std::make_unique<dev_service::Server>(o, std::move(h));
    }
    // Until the server holds exactly `n` connections.
    bool wait_held(std::size_t n) const {
        // No hook reports a new connection, so the count is polled every 10 ms until it matches or
        // the limit passes. The match is exact: a larger number does not end the wait.
        for (const auto until = std::chrono::steady_clock::now() + kLimit; std::chrono::steady_clock::now() < until;) {
            if (server->open_connections() == n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool wait_closed(int n) {
        std::unique_lock lock(m);
        // The counter only grows, so the comparison also holds when more sockets than asked for
        // have ended.
        return cv.wait_for(lock, kLimit, [&] { return closed >= n; });
    }
    std::mutex m;
    std::condition_variable cv;
    int closed = 0;
    Lines lines;
    // Declared last and so destroyed first. The hooks use `m`, `cv`, `closed` and `lines` through
    // `this`, and those must still exist while the server shuts down.
    std::unique_ptr<dev_service::Server> server;
};

// Owns one descriptor and closes it at the end of its life. Moving leaves -1 in the source, so a
// vector that grows does not close a connection it still holds. Declaring the move constructor
// also rules out copies, which would close the same descriptor twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    void send(const std::string& bytes) const { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
};

// Sent over a bare connection so that the test has a socket that does nothing by itself. The Beast
// client keeps reading and would answer pings, which the test for silent sockets must avoid.
const std::string kUpgrade =
    "GET /ws/presence/ HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

// Until the connection has received a whole head (a socket's 101).
bool read_head(const Fd& c) {
    std::string in;
    // Reading one byte at a time stops exactly at the end of the head and leaves what follows in
    // the connection. The function is false when the connection ends first or when the status is
    // not 101.
    char ch;
    while (in.find("\r\n\r\n") == std::string::npos)
        if (::recv(c.fd, &ch, 1, 0) != 1) return false;
        else in += ch;
    return in.rfind("HTTP/1.1 101", 0) == 0;
}

// Fills all eight places twice. The first time they are held by connections that have not sent a
// full request, which can give way to a newcomer. The second time they are held by open sockets,
// which cannot, so the newcomer is the one turned away.
TEST(ServiceConnections, WaitingConnectionsMakeRoomAndTheRestAreAnswered503) {
    SmallServer small(8);
    const int port = small.server->port();
    std::vector<Fd> held;
    // Half a head (the oldest), then idle connections, up to the limit.
    held.emplace_back(connect_to(port));
    // The empty line that would end the head is missing, so the service has to keep waiting for
    // the rest.
    held.back().send("GET /health/ HTTP/1.1\r\nHost: x\r\n");
    for (int i = 1; i < 8; ++i) held.emplace_back(connect_to(port));
    // connect() returns when the system has set up the connection, which may be before the server
    // has taken it. Going on without this wait could find a place still free.
    ASSERT_TRUE(small.wait_held(8)) << "waited for the 8 connections to be taken";
    // Room is made: a newcomer is served, and the half-sent request is told why it is not.
    EXPECT_EQ(raw_request(port, "GET /health/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status, 200);
    EXPECT_EQ(read_reply(held[0].fd).status, 503);

    // Sockets, which wait for nobody, fill every place: the newcomer is answered 503.
    held.clear();
    ASSERT_TRUE(small.wait_held(0)) << "waited for the service to see the closed connections end";
    std::vector<Fd> sockets;
    for (int i = 0; i < 8; ++i) {
        sockets.emplace_back(connect_to(port));
        sockets.back().send(kUpgrade);
        // Waiting for the 101 makes sure that this place is held by a real socket before the next
        // one connects. A connection still in its upgrade might otherwise be treated as a waiting
        // one.
        ASSERT_TRUE(read_head(sockets.back())) << "socket " << i;
    }
    ASSERT_TRUE(small.wait_held(8)) << "waited for the earlier connections to end";
    const Reply turned_away = raw_request(port, "GET /health/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(turned_away.status, 503);
    EXPECT_TRUE(is_json(turned_away.body)) << turned_away.body;
}

// A request that stops coming is answered: 408 when its client waits, 400
// when it ended the connection; a socket that answers no ping is closed.
TEST(ServiceConnections, IncompleteRequestsAndSilentSocketsAreEnded) {
    // With 64 places the limit on connections plays no part here; the 300 ms limits are what ends
    // things.
    SmallServer small(64, 300ms);
    const int port = small.server->port();
    struct Case {
        const char* what;
        std::string bytes;
        bool half_close;
        int status;
    };
    // The first two send the same bytes, 5 of the 100 announced, and differ in what follows. While
    // the client stays connected the time limit decides and gives 408; when it ends its side, the
    // service knows at once that the rest will not come and gives 400.
    const Case cases[] = {
        {"a body shorter than announced", "POST /x/ HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"a\":", false, 408},
        {"a body shorter than announced, then the end", "POST /x/ HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"a\":", true, 400},
        {"half a head", "GET /x/ HTTP/1.1\r\nHost: x\r\nX-Trickle: 1\r\n", false, 408},
    };
    for (const Case& c : cases) {
        const Fd conn(connect_to(port));
        conn.send(c.bytes);
        if (c.half_close) ::shutdown(conn.fd, SHUT_WR);
        const Reply r = read_reply(conn.fd);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.head;
        EXPECT_TRUE(is_json(r.body)) << c.what << ": " << r.body;
    }
    // A socket whose client reads nothing (so answers no ping) is closed.
    const Fd silent(connect_to(port));
    // After the head of the answer nothing more is read from this connection, so pings stay
    // unanswered. The closing is seen through the server's own hook, because the test's side is
    // not listening.
    silent.send(kUpgrade);
    ASSERT_TRUE(read_head(silent));
    EXPECT_TRUE(small.wait_closed(1)) << "waited for the silent socket to be closed";
}

// An account holds one presence socket and one socket for each table: a new
// one replaces the older, told 4001 (presence) or 1000 (table).
TEST_F(Service, AnAccountHoldsOneSocketOfEachKind) {
    const std::string token = login("ann.player@example.test", "pw-1");
    Socket first(dev->port(), "/ws/presence/?device_id=one", token);
    // The token and the device id are the same as before, and the newer socket still replaces the
    // older one.
    Socket again(dev->port(), "/ws/presence/?device_id=one", token);
    ASSERT_TRUE(first.wait_closed());
    EXPECT_EQ(first.close_code(), 4001);
    const std::string id = Json::parse(call("POST", "/api/table/create/", Json::object(), token).body).value("table_id", "");
    ASSERT_FALSE(id.empty());
    Socket table(dev->port(), "/ws/gametable/" + id + "/", token);
    // Same account and same table, so the older table socket gives way. The presence socket
    // `again` is of the other kind and is not affected, which the invitation below confirms.
    Socket newer(dev->port(), "/ws/gametable/" + id + "/", token);
    ASSERT_TRUE(table.wait_closed());
    EXPECT_EQ(table.close_code(), 1000);
    // The newer ones serve on.
    ASSERT_TRUE(dev->command("invite bob"));
    EXPECT_TRUE(again.event("table.invite"));
    newer.send({{"type", "get_table_state"}});
    EXPECT_TRUE(newer.event("table_state"));
}

}  // namespace
