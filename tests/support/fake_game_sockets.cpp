/*
 * Listens on a loopback port and gives each accepted connection a thread that either copies bytes
 * to and from the REST port or, for a WebSocket upgrade under /ws/, logs it and hands the
 * descriptor to one Asio thread. Outgoing actions queue per channel and go to that channel's
 * newest open connection, so they may be queued before a client connects. A player thread can work
 * through a JSON list of steps that sends and waits. One mutex guards logs, queues and status, and
 * one condition variable wakes the waiters. stop() ends the player, then the socket threads, then
 * Asio.
 */
#include <utility>  // before Asio under C++20

#include "fake_game_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <array>
#include <cctype>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace tessaro_test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// read_head() stops asking for more once it holds this much, even if the blank line has not come.
// The last chunk may carry the text a little past it.
constexpr std::size_t kHeadLimit = 64 * 1024;

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return, where the default SIGPIPE would end the whole process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const auto b = text.find_first_not_of(" \t");
    // A text of blanks only has no first character to keep, and substr() would throw on npos.
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes only a percent sign with two hex digits after it: "a%2Fb" becomes "a/b", while
        // "50%" or "%zz" is copied unchanged. The check on i + 2 keeps both lookups inside the
        // text, and checking the digits first keeps stoi() from throwing.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Header names stay as the client wrote them, so a lookup has to ignore case. `upgrade` is set
// only by an Upgrade header whose whole value is "websocket" in any case.
struct Head {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    bool upgrade = false;
};

// Splits the request line at blanks, so "GET /ws/presence/ HTTP/1.1" gives the method and the
// target and the version is dropped. It never fails: a cut-off head just yields fewer or empty
// fields, and a line without a colon is skipped.
Head parse_head(const std::string& text) {
    Head head;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    first >> head.method >> head.target;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The blank line ends the headers. Bytes after it are not parsed, but they remain in the
        // caller's raw text and are passed on with it.
        if (line.empty()) break;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        head.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        if (lower(line.substr(0, colon)) == "upgrade" && lower(trim(line.substr(colon + 1))) == "websocket")
            head.upgrade = true;
    }
    return head;
}

const char* status_text(int status) {
    switch (status) {
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        default: return "Refused";
    }
}

std::string channel_name(SocketChannel channel) { return channel == SocketChannel::table ? "table" : "presence"; }

// Whether `frame` (a received text) holds every member of `want`.
bool frame_matches(const std::string& text, const Json& want) {
    // With exceptions turned off, invalid JSON gives a discarded value, which is not an object and
    // so does not match. Clients may thus send any text without breaking a wait.
    const Json got = Json::parse(text, nullptr, false);
    if (!got.is_object() || !want.is_object()) return false;
    // Extra members of the frame are ignored: {"type":"ping"} matches {"type":"ping","n":1}. Each
    // wanted value is compared whole, and an empty `want` matches any object.
    for (const auto& [key, value] : want.items())
        if (!got.contains(key) || got[key] != value) return false;
    return true;
}

}  // namespace

// Returns the first header of that name, ignoring case; a header sent with an empty value still
// counts as present.
std::optional<std::string> SocketConnect::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name)) return value;
    return std::nullopt;
}

struct FakeGameService::Sockets::Impl {
    // One thing for a connection to do. write_next() looks at `close` first, then at `ping`, and
    // sends `text` only if neither is set; `code` and `reason` matter only for a close.
    struct Action {
        bool close = false;
        bool ping = false;  // a WebSocket ping, to learn when the client has read what came before
        std::string text{};
        int code = 0;
        std::string reason{};
    };

    // One WebSocket client. Its handlers hold shared pointers to it, so it outlives its pending
    // operations, and it refers back to Impl, which must therefore outlive the io thread.
    struct Conn : std::enable_shared_from_this<Conn> {
        Conn(Impl& owner, tcp::socket socket, int id, SocketChannel channel)
            : owner(owner), ws(std::move(socket)), id(id), channel(channel) {}
        Impl& owner;
        websocket::stream<tcp::socket> ws;
        beast::flat_buffer buffer;
        std::deque<Action> out;  // io thread only
        // True while a text or ping is on its way. Beast allows just one such write at a time, so
        // the others wait in `out`.
        bool writing = false;
        bool closing = false;
        bool open = false;  // guarded by owner.mutex
        // The id of this connection's entry in connect_log, by which count_open_after() finds out
        // whether a logged connect is still open.
        int id;
        SocketChannel channel;

        // Completes the handshake from `head`, the bytes that serve() has already taken off the
        // socket; without them Beast would wait for a request that is not coming again. The shared
        // string keeps those bytes alive until the accept handler has run, since asio::buffer()
        // does not own them.
        void start(std::string head) {
            auto self = shared_from_this();
            auto data = std::make_shared<std::string>(std::move(head));
            ws.read_message_max(1 << 20);
            // The client's WebSocket layer answers a ping once its reader has taken every earlier frame.
            ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
                // Pings and closes from the client arrive here as well and are not counted. The
                // callback is stored in `ws`, so it captures a plain `this`; a shared pointer
                // would make the connection keep itself alive.
                if (kind != websocket::frame_type::pong) return;
                {
                    std::lock_guard lock(owner.mutex);
                    ++owner.pongs[this->channel];
                }
                owner.cv.notify_all();
            });
            ws.async_accept(asio::buffer(*data), [self, data](beast::error_code ec) {
                // A failed handshake leaves the entry in connect_log, but the connection does not
                // count as open and gets no actions.
                if (ec) return;
                {
                    // The connection has to be in open_conns before flush() below, which looks
                    // there for a target. That flush delivers what was queued while no client was
                    // connected.
                    std::lock_guard lock(self->owner.mutex);
                    self->open = true;
                    self->owner.open_conns.push_back(self);
                }
                self->owner.cv.notify_all();
                self->read();
                self->owner.flush(self->channel);
            });
        }

        // Keeps one read pending for as long as the connection lasts, each handler starting the
        // next. Beast handles pongs and closes inside a read, so without one client_read() would
        // wait until its deadline.
        void read() {
            auto self = shared_from_this();
            ws.async_read(buffer, [self](beast::error_code ec, std::size_t) {
                if (ec) {
                    // Only a finished close handshake is logged, with the code the client gave. A
                    // connection that simply breaks off leaves open_conns without an entry in
                    // `closes`.
                    if (ec == websocket::error::closed) {
                        std::lock_guard lock(self->owner.mutex);
                        self->owner.closes.push_back(
                            {self->channel, self->id, static_cast<int>(self->ws.reason().code)});
                    }
                    self->ended();
                    return;
                }
                std::string text = beast::buffers_to_string(self->buffer.data());
                // The buffer collects across reads, so it is emptied here; otherwise the next
                // frame would arrive with this one in front of it.
                self->buffer.consume(self->buffer.size());
                const bool binary = !self->ws.got_text();
                // This is the game's own JSON ping, not the WebSocket one. It is logged like any
                // other frame and then answered with a JSON pong through the same queue as the
                // other output.
                const bool ping = !binary && frame_matches(text, Json{{"type", "ping"}});
                {
                    std::lock_guard lock(self->owner.mutex);
                    self->owner.received.push_back({self->channel, self->id, text, binary});
                }
                self->owner.cv.notify_all();
                if (ping) self->push({.text = R"({"type":"pong"})"});
                self->read();
            });
        }

        // Takes the connection out of open_conns so that later actions wait for a new one.
        // all_conns still holds it until stop().
        void ended() {
            {
                std::lock_guard lock(owner.mutex);
                open = false;
                auto& v = owner.open_conns;
                v.erase(std::remove_if(v.begin(), v.end(), [this](const auto& c) { return c.get() == this; }), v.end());
            }
            owner.cv.notify_all();
        }

        // io thread
        void push(Action action) {
            // `out`, `writing` and `closing` have no lock, so this may be called only on the io
            // thread; other threads go through queue().
            out.push_back(std::move(action));
            write_next();
        }

        // Starts at most one action and returns. The completion handler calls it again for the
        // next, which keeps the order of `out`. After a write error it does not go on, and the
        // pending read is left to notice the end.
        void write_next() {
            if (writing || closing || out.empty()) return;
            Action action = std::move(out.front());
            out.pop_front();
            auto self = shared_from_this();
            if (action.close) {
                // Set before the close starts, so whatever is still in `out` or is pushed later is
                // not sent on this connection.
                closing = true;
                {
                    // Leaves open_conns at once, without waiting for the client's answer to the
                    // close. A flush from now on passes this connection by and keeps its actions
                    // for the next one.
                    std::lock_guard lock(owner.mutex);
                    auto& v = owner.open_conns;
                    v.erase(std::remove_if(v.begin(), v.end(), [this](const auto& c) { return c.get() == this; }),
                            v.end());
                }
                ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(action.code), action.reason),
                               [self](beast::error_code) {});
                return;
            }
            writing = true;
            if (action.ping) {
                ws.async_ping({}, [self](beast::error_code ec) {
                    self->writing = false;
                    if (ec) return;
                    self->write_next();
                });
                return;
            }
            // The text must stay in place until the write has finished, so the handler holds it
            // through a shared pointer.
            auto text = std::make_shared<std::string>(std::move(action.text));
            ws.text(true);
            ws.async_write(asio::buffer(*text), [self, text](beast::error_code ec, std::size_t) {
                self->writing = false;
                if (ec) return;
                self->write_next();
            });
        }
    };

    // Binds and listens before any thread starts, so a port that is taken throws while there is no
    // thread to join. The work guard keeps io.run() from returning while there are no connections
    // yet.
    Impl(int rest_port, bool peek, std::chrono::milliseconds deadline, int public_port)
        : rest_port(rest_port), peek(peek), deadline(deadline), guard(asio::make_work_guard(io)) {
        // stop() writes one byte into this pipe and nobody reads it. The read end therefore stays
        // readable and wakes every poll() that watches it, not just the first.
        if (::pipe(stop_pipe) != 0) throw std::runtime_error("fake game service: pipe");
        listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one; the number it picked is read back below.
        addr.sin_port = htons(static_cast<std::uint16_t>(public_port));
        if (listen_fd >= 0) {
            // A port of a run that just ended can be taken again, also while
            // its accepted connections are still closing.
            const int on = 1;
            ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_fd, 64) != 0)
            throw std::runtime_error("fake game service: cannot listen on 127.0.0.1:" + std::to_string(public_port));
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        io_thread = std::thread([this] { io.run(); });
        acceptor = std::thread([this] { accept_loop(); });
    }

    ~Impl() { stop(); }

    // The order matters: the player goes first, while the io thread can still run what it posts,
    // then the acceptor, then the connection threads, and the io thread last. A second call
    // returns at once.
    void stop() {
        {
            std::lock_guard lock(mutex);
            if (stopped) return;
            stopped = true;
        }
        cv.notify_all();
        if (player.joinable()) player.join();
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
        if (acceptor.joinable()) acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex);
            // No thread can be added now, as the acceptor has ended. The list is swapped out so
            // that the joins run without the mutex, which upgrade() may need before its thread can
            // finish.
            threads.swap(conn_threads);
        }
        for (auto& t : threads) t.join();
        // Streams are touched only on the io thread, so the closing is posted there. It makes the
        // pending reads fail, and once the guard is gone run() returns when the last handler is
        // done.
        asio::post(io, [this] {
            std::lock_guard lock(mutex);
            for (auto& c : all_conns) {
                beast::error_code ec;
                beast::get_lowest_layer(c->ws).close(ec);
            }
        });
        guard.reset();
        if (io_thread.joinable()) io_thread.join();
        {
            // Cleared only after the io thread has ended, so no handler is still using a
            // connection.
            std::lock_guard lock(mutex);
            all_conns.clear();
            open_conns.clear();
        }
        ::close(listen_fd);
        ::close(stop_pipe[0]);
        ::close(stop_pipe[1]);
    }

    void accept_loop() {
        while (true) {
            pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
            // An error here, such as an interrupting signal, just leads to another poll.
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents) return;
            if (!(p[0].revents & POLLIN)) continue;
            const int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            // A finished thread stays in the list until stop() joins it, so the list grows with
            // every connection.
            conn_threads.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads the request head without consuming more than the client sent.
    bool read_head(int fd, std::string& head) {
        char chunk[4096];
        // Searches the whole text each time, so a blank line split between two recv() calls is
        // still found. The head may end up with bytes of the body behind it; the callers pass on
        // the full string, so nothing is lost.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < kHeadLimit) {
            pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) return false;
            if (p[1].revents) return false;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // If the client ends early, what it did send still goes on to the REST side; only a
            // connection without any bytes is dropped.
            if (n <= 0) return !head.empty();
            head.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Decides where a connection goes, and whoever takes it also closes `fd`. With `peek` off
    // nothing is read here, and splice() starts with an empty head. An upgrade for a path outside
    // /ws/ goes to the REST side like any other request.
    void serve(int fd) {
        std::string head;
        if (peek) {
            if (!read_head(fd, head)) {
                ::close(fd);
                return;
            }
            const Head parsed = parse_head(head);
            if (parsed.upgrade && parsed.target.rfind("/ws/", 0) == 0) {
                upgrade(fd, parsed, std::move(head));
                return;
            }
        }
        splice(fd, head);
    }

    // Owns `fd`: it either answers a refusal and closes it or hands it to the io thread. `raw` is
    // the head as received, needed again for the handshake.
    void upgrade(int fd, const Head& head, std::string raw) {
        SocketConnect connect;
        connect.target = head.target;
        connect.headers = head.headers;
        // Without a question mark find() gives npos, and the whole target is the path.
        const std::string path = head.target.substr(0, head.target.find('?'));
        std::optional<int> refusal;
        if (path == "/ws/presence/") {
            connect.channel = SocketChannel::presence;
        } else if (path.rfind("/ws/gametable/", 0) == 0 && path.size() > 15 && path.back() == '/') {
            connect.channel = SocketChannel::table;
            // "/ws/gametable/" has 14 characters, and the closing slash makes 15. For
            // "/ws/gametable/a%2Fb/", with 20, substr(14, 5) gives "a%2Fb", decoded to "a/b". A
            // path with nothing between the slashes has 15 and is refused.
            connect.table_id = percent_decode(path.substr(14, path.size() - 15));
        } else {
            refusal = 404;
        }
        {
            // Id and log entry are made under one lock, so connect_log is in the order of the ids.
            // Refused attempts are logged too, with their status.
            std::lock_guard lock(mutex);
            connect.id = ++serial;
            if (!refusal) {
                const auto it = refusals.find(connect.channel);
                if (it != refusals.end()) refusal = it->second;
            }
            connect.refused = refusal;
            connect_log.push_back(connect);
        }
        cv.notify_all();
        if (refusal) {
            // A plain HTTP answer in place of the 101 makes the client's handshake fail with this
            // status. It has no body and announces the close.
            const std::string answer = "HTTP/1.1 " + std::to_string(*refusal) + " " + status_text(*refusal) +
                                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            send_all(fd, answer.data(), answer.size());
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
            return;
        }
        // The descriptor belongs to the Asio socket once assign() has succeeded; until then it
        // must be closed by hand.
        asio::post(io, [this, fd, id = connect.id, channel = connect.channel, raw = std::move(raw)]() mutable {
            tcp::socket socket(io);
            beast::error_code ec;
            socket.assign(tcp::v4(), fd, ec);
            if (ec) {
                ::close(fd);
                return;
            }
            auto conn = std::make_shared<Conn>(*this, std::move(socket), id, channel);
            {
                // Entered before the handshake, so that stop() can also close a connection that is
                // still in the middle of it.
                std::lock_guard lock(mutex);
                all_conns.push_back(conn);
            }
            conn->start(std::move(raw));
        });
    }

    // The REST side: both directions copied until both ended.
    void splice(int client, const std::string& head) {
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(rest_port));
        // The bytes already read as the head go out first, so the REST server sees the request
        // from its start. An empty head counts as sent.
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            !send_all(upstream, head.data(), head.size())) {
            if (upstream >= 0) ::close(upstream);
            ::close(client);
            return;
        }
        // Until the REST side ends the connection; the client's end only ends its direction.
        bool client_open = true;
        char chunk[16384];
        while (true) {
            // poll() ignores a negative descriptor. After the client has ended its direction its
            // socket would be readable all the time, and this loop would spin.
            pollfd p[3] = {{client_open ? client : -1, POLLIN, 0}, {upstream, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
            if (::poll(p, 3, -1) < 0) continue;
            if (p[2].revents) break;
            if (p[0].revents) {
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    // Passing on the half-close tells the REST server that no more is coming,
                    // while its answer can still flow back to the client.
                    client_open = false;
                    ::shutdown(upstream, SHUT_WR);
                } else if (!send_all(upstream, chunk, static_cast<std::size_t>(n))) {
                    break;
                }
            }
            if (p[1].revents) {
                const ssize_t n = ::recv(upstream, chunk, sizeof chunk, 0);
                if (n <= 0 || !send_all(client, chunk, static_cast<std::size_t>(n))) break;
            }
        }
        ::close(upstream);
        ::close(client);
    }

    // Hands the channel's queued actions to its newest open connection.
    void flush(SocketChannel channel) {
        // Posted because push() must run on the io thread. This also lets a send return at once,
        // whether or not a client is connected.
        asio::post(io, [this, channel] {
            std::shared_ptr<Conn> target;
            std::deque<Action> actions;
            {
                std::lock_guard lock(mutex);
                // New connections are appended, so the search from the back finds the newest one
                // that is still open.
                for (auto it = open_conns.rbegin(); it != open_conns.rend(); ++it)
                    if ((*it)->channel == channel) {
                        target = *it;
                        break;
                    }
                // The actions stay in `pending`; the next connection of this channel flushes again
                // when its handshake is done.
                if (!target) return;
                auto& queue = pending[channel];
                // Stop after a close: what follows it waits for the next connection.
                while (!queue.empty()) {
                    actions.push_back(std::move(queue.front()));
                    queue.pop_front();
                    if (actions.back().close) break;
                }
            }
            // Pushed after the mutex is released: a close makes write_next() lock it again, and
            // std::mutex is not recursive.
            for (auto& a : actions) target->push(std::move(a));
        });
    }

    void queue(SocketChannel channel, Action action) {
        {
            std::lock_guard lock(mutex);
            pending[channel].push_back(std::move(action));
        }
        flush(channel);
    }

    // --- the round player ---
    void play(Json steps) {
        // A play still running is cancelled and joined first; it then ends as failed with "ended".
        // A finished one needs the join as well, because assigning to a joinable std::thread would
        // terminate the process.
        if (player.joinable()) {
            {
                std::lock_guard lock(mutex);
                cancel_play = true;
            }
            cv.notify_all();
            player.join();
        }
        // The connections so far, counted before play() returns: a connection
        // the client makes while the player thread starts counts as awaited.
        std::array<std::size_t, 2> connects{};
        {
            std::lock_guard lock(mutex);
            // Reset only after the old player has been joined, as it might otherwise miss the
            // request to end. `released` is not cleared, so gates opened earlier are open for this
            // play too.
            cancel_play = false;
            status = RoundPlay{.running = true};
            // Index 0 is presence and 1 is table, the same order as `k` in run_play().
            connects = {count_connects(SocketChannel::presence), count_connects(SocketChannel::table)};
        }
        player = std::thread([this, steps = std::move(steps), connects] { run_play(steps, connects); });
    }

    // Takes the mutex itself, so a caller must have let go of it first. The step counts in
    // `status` are kept and show how far the play came.
    void finish_play(bool failed, std::string what) {
        {
            std::lock_guard lock(mutex);
            status.running = false;
            status.done = !failed;
            status.failed = failed;
            status.what = std::move(what);
        }
        cv.notify_all();
    }

    // Runs on the player thread. The member a step contains decides its kind, tested in the order
    // of the branches below, and the first step that fails ends the play.
    void run_play(const Json& steps, std::array<std::size_t, 2> connect_cursor) {
        if (!steps.is_array()) return finish_play(true, "the round is not a list of steps");
        // Starts at the beginning of `received`, so frames that came in before this play can
        // satisfy an await too.
        std::size_t frame_cursor = 0;
        // The channel of the last frame step, while no close came after it.
        std::optional<SocketChannel> last_frames;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Json& step = steps[i];
            const auto frame_text = [](const Json& frame) {
                // A string goes out exactly as written, which allows frames that are not valid
                // JSON. Other values are sent as compact JSON with non-ASCII characters escaped.
                return frame.is_string() ? frame.get<std::string>() : frame.dump(-1, ' ', true);
            };
            // A frame step; an error text when the play ends instead.
            const auto send_frame_step = [&](const Json& frame_step) -> std::optional<std::string> {
                const SocketChannel ch =
                    frame_step.contains("presence") ? SocketChannel::presence : SocketChannel::table;
                // The two sockets keep the steps' order: a frame follows the other
                // socket's frames only once the client has read them.
                if (last_frames && *last_frames != ch)
                    if (auto e = frames_read(last_frames, i)) return e;
                queue(ch, {.text = frame_text(frame_step[ch == SocketChannel::presence ? "presence" : "table"])});
                last_frames = ch;
                return std::nullopt;
            };
            const auto is_frame_step = [](const Json& s) {
                return s.is_object() && (s.contains("presence") || s.contains("table"));
            };
            if (!step.is_object() || step.empty()) return finish_play(true, "step " + std::to_string(i) + " is malformed");
            if (step.contains("presence") || step.contains("table")) {
                if (const auto e = send_frame_step(step)) return finish_play(true, *e);
            } else if (step.contains("close")) {
                const Json& c = step["close"];
                const SocketChannel ch = c.value("channel", "table") == "presence" ? SocketChannel::presence
                                                                                    : SocketChannel::table;
                // Without its own values a close goes to the table channel with code 1000 and no
                // reason.
                queue(ch, {.close = true, .code = c.value("code", 1000), .reason = c.value("reason", "")});
                last_frames.reset();  // what follows waits for the next connection
            } else if (step.contains("await_connect")) {
                const SocketChannel ch =
                    step["await_connect"] == "presence" ? SocketChannel::presence : SocketChannel::table;
                const int k = ch == SocketChannel::table ? 1 : 0;
                if (const auto e = frames_read(last_frames, i)) return finish_play(true, *e);
                std::unique_lock lock(mutex);
                const bool ok = await_client(lock, [&] {
                    // The connection must be newer than the cursor and still open; one that came
                    // and went in the meantime does not count.
                    return cancel_play || stopped || count_open_after(ch, connect_cursor[k]);
                });
                if (cancel_play || stopped) {
                    // finish_play() locks the same mutex, so holding on to it here would deadlock.
                    lock.unlock();
                    return finish_play(true, "ended");
                }
                if (!ok) {
                    lock.unlock();
                    return finish_play(true, "deadline waiting for a " + channel_name(ch) + " connection (step " +
                                                 std::to_string(i) + ")");
                }
                // Uses up all connects so far: if two are logged by now the cursor becomes 2, and
                // the next await_connect for this channel needs a third.
                connect_cursor[k] = count_connects(ch);
            } else if (step.contains("await_release")) {
                const Json name = step["await_release"];
                if (const auto e = frames_read(last_frames, i)) return finish_play(true, *e);
                std::unique_lock lock(mutex);
                const bool ok = await_client(lock, [&] {
                    // A gate opened before the play got here lets it pass at once. The name "*"
                    // opens them all.
                    return cancel_play || stopped || released.count("*") ||
                           (name.is_string() && released.count(name.get<std::string>()));
                });
                if (cancel_play || stopped || !ok) {
                    lock.unlock();
                    return finish_play(true, ok ? "ended"
                                                : "deadline waiting for the release " + name.dump() + " (step " +
                                                      std::to_string(i) + ")");
                }
            } else if (step.contains("await")) {
                const Json want = step["await"];
                // "or_after": the wait's own limit and the frames sent when it passes.
                std::optional<std::chrono::milliseconds> limit;
                Json fallback = Json::array();
                if (step.contains("or_after")) {
                    const Json& o = step["or_after"];
                    if (!o.is_object() || !o.contains("seconds") || !o["seconds"].is_number() ||
                        o["seconds"].get<double>() < 0 || (o.contains("steps") && !o["steps"].is_array()))
                        return finish_play(true, "step " + std::to_string(i) + " is malformed");
                    // Fractions of a second are kept to the millisecond: 1.5 becomes 1500.
                    limit = std::chrono::milliseconds(static_cast<long long>(o["seconds"].get<double>() * 1000));
                    fallback = o.value("steps", Json::array());
                    // The fallback may hold frame steps only, and it is checked before the wait,
                    // so a bad list fails at once and not only when the time runs out.
                    if (!std::all_of(fallback.begin(), fallback.end(), is_frame_step))
                        return finish_play(true, "step " + std::to_string(i) + " is malformed");
                }
                // The client must have read the earlier frames before the wait begins, so its time
                // to answer does not include their delivery.
                if (const auto e = frames_read(last_frames, i)) return finish_play(true, *e);
                std::unique_lock lock(mutex);
                bool found = false;
                const bool ok = await_client(
                    lock,
                    [&] {
                        if (cancel_play || stopped) return true;
                        for (std::size_t k = frame_cursor; k < received.size(); ++k) {
                            if (received[k].channel == SocketChannel::table && frame_matches(received[k].text, want)) {
                                // Goes past the match, so one frame satisfies one await at most
                                // and frames skipped on the way are used up. With a, b, c
                                // received, awaiting b sets the cursor to 2, and a later await for
                                // a does not find the first one.
                                frame_cursor = k + 1;
                                found = true;
                                return true;
                            }
                        }
                        return false;
                    },
                    limit);
                // await_client() uses the shorter of limit and deadline, so with a limit given
                // this branch is taken whichever of the two ran out.
                if (!found && limit && !ok) {
                    // The client's time is up: its frames so far are passed and the fallback goes out.
                    frame_cursor = received.size();
                    ++status.timed_out;
                    // Sending a frame step queues it, and that needs the mutex.
                    lock.unlock();
                    for (const Json& f : fallback)
                        if (const auto e = send_frame_step(f)) return finish_play(true, *e);
                } else if (!found) {
                    lock.unlock();
                    return finish_play(true, ok ? "ended"
                                                : "deadline waiting for " + want.dump(-1, ' ', true) + " (step " +
                                                      std::to_string(i) + ")");
                }
            } else {
                return finish_play(true, "step " + std::to_string(i) + " is malformed");
            }
            // The locks of the branches above have ended with them, so the mutex is free. Only a
            // step that has completed is counted.
            std::lock_guard lock(mutex);
            ++status.steps;
        }
        // The play is reported as done only when the client has also read the last frames, not
        // merely when they were queued.
        if (const auto e = frames_read(last_frames, steps.size())) return finish_play(true, *e);
        finish_play(false, {});
    }

    // Before an await: the client has read the frames sent so far (an error
    // text for the play's end otherwise). `last` is cleared once they are.
    std::optional<std::string> frames_read(std::optional<SocketChannel>& last, std::size_t step) {
        if (!last) return std::nullopt;
        const auto ended = client_read(*last);
        // An ended play keeps its bare text; a missed deadline also names the step that was
        // waiting.
        if (ended) return *ended == "ended" ? *ended : *ended + " (step " + std::to_string(step) + ")";
        last.reset();
        return std::nullopt;
    }

    // Waits for `pred` up to the deadline (or `limit`, if shorter), shown as waiting meanwhile
    // (mutex held by `lock`).
    template <class Pred>
    bool await_client(std::unique_lock<std::mutex>& lock, Pred pred,
                      std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        status.waiting = true;
        // Returns what `pred` gives at the end, so false means that the time ran out. The wait
        // lets go of the mutex meanwhile, which is how round_play() can see `waiting` set.
        const bool ok = cv.wait_for(lock, limit ? std::min(*limit, deadline) : deadline, pred);
        status.waiting = false;
        return ok;
    }

    // Queues a ping after the frames of `channel` and waits for its pong:
    // nullopt once the client's reader has taken them, else why not.
    std::optional<std::string> client_read(SocketChannel channel) {
        std::size_t want = 0;
        {
            std::lock_guard lock(mutex);
            // Pongs are only counted, not matched to their pings: after two so far it waits for
            // the third. This relies on the player sending one ping at a time.
            want = pongs[channel] + 1;
        }
        // Goes through the same queue as the frames and so is sent behind them. With no connection
        // open it stays queued, and the wait runs to its deadline.
        queue(channel, {.ping = true});
        std::unique_lock lock(mutex);
        const bool ok = cv.wait_for(lock, deadline, [&] { return cancel_play || stopped || pongs[channel] >= want; });
        if (cancel_play || stopped) return "ended";
        if (!ok) return "deadline waiting for the client to read the " + channel_name(channel) + " frames";
        return std::nullopt;
    }

    // mutex held
    std::size_t count_connects(SocketChannel ch) const {
        // An accepted upgrade counts from the moment it is logged, even if its handshake has not
        // finished; refused ones do not count.
        return static_cast<std::size_t>(std::count_if(connect_log.begin(), connect_log.end(), [&](const auto& c) {
            return c.channel == ch && !c.refused;
        }));
    }
    // mutex held: a connection of `ch` that came after the first `after` ones is open
    bool count_open_after(SocketChannel ch, std::size_t after) const {
        std::size_t n = 0;
        for (const auto& c : connect_log) {
            if (c.channel != ch || c.refused) continue;
            // Skips the first `after` accepted connects. With accepted ids 3 and 7 and `after` 1,
            // only 7 is looked up among the open ones.
            if (n++ < after) continue;
            for (const auto& o : open_conns)
                if (o->id == c.id) return true;
        }
        return false;
    }

    const int rest_port;
    const bool peek;
    const std::chrono::milliseconds deadline;
    int port = 0;
    int listen_fd = -1;
    int stop_pipe[2] = {-1, -1};

    // Declared before the guard and the threads, because members are built in this order and the
    // guard is made from it.
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::thread io_thread;
    std::thread acceptor;
    std::thread player;

    // Guards the members below. It is mutable so that the const queries can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    bool stopped = false;
    bool cancel_play = false;
    std::set<std::string> released;  // the round's gates opened so far ("*": all)
    std::vector<std::thread> conn_threads;
    // Holds closed connections too until stop(), while open_conns has just those past their
    // handshake and not yet closing.
    std::vector<std::shared_ptr<Conn>> all_conns;
    std::vector<std::shared_ptr<Conn>> open_conns;
    // Belongs to the channel and not to a connection, so what is queued survives a disconnect.
    std::map<SocketChannel, std::deque<Action>> pending;
    std::map<SocketChannel, int> refusals;
    std::map<SocketChannel, std::size_t> pongs;  // answers to the pings of client_read()
    std::vector<SocketConnect> connect_log;
    // Entries are only appended: run_play() keeps an index into this list, and removing one would
    // shift it.
    std::vector<ReceivedFrame> received;
    std::vector<SocketClose> closes;
    RoundPlay status;
    int serial = 0;
};

FakeGameService::Sockets::Sockets(int rest_port, bool peek, std::chrono::milliseconds deadline, int port)
    : impl_(std::make_unique<Impl>(rest_port, peek, deadline, port)) {}

// Defined here, where Impl is a complete type, because the unique_ptr needs that to delete it.
FakeGameService::Sockets::~Sockets() = default;

int FakeGameService::Sockets::port() const { return impl_->port; }

void FakeGameService::Sockets::stop() { impl_->stop(); }

void FakeGameService::Sockets::send(SocketChannel channel, std::string text) {
    impl_->queue(channel, {.text = std::move(text)});
}

void FakeGameService::Sockets::close(SocketChannel channel, int code, std::string reason) {
    impl_->queue(channel, {.close = true, .code = code, .reason = std::move(reason)});
}

// Applies to upgrades that come after the call; connections already open stay. No status lifts the
// refusal again.
void FakeGameService::Sockets::refuse(SocketChannel channel, std::optional<int> status) {
    std::lock_guard lock(impl_->mutex);
    if (status) impl_->refusals[channel] = *status;
    else impl_->refusals.erase(channel);
}

void FakeGameService::Sockets::play(nlohmann::ordered_json steps) { impl_->play(std::move(steps)); }

void FakeGameService::Sockets::release(const std::string& gate) {
    {
        // The gate stays open from now on, also for later plays, so it may be released before the
        // step that awaits it is reached.
        std::lock_guard lock(impl_->mutex);
        impl_->released.insert(gate);
    }
    impl_->cv.notify_all();
}

RoundPlay FakeGameService::Sockets::round_play() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

bool FakeGameService::Sockets::wait_round(std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->mutex);
    // False means that the round was still running at the limit. A failed round also counts as
    // over, so the caller has to look at round_play() for the outcome.
    return impl_->cv.wait_for(lock, limit, [this] { return !impl_->status.running; });
}

std::vector<ReceivedFrame> FakeGameService::Sockets::frames(std::optional<SocketChannel> channel) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<ReceivedFrame> out;
    for (const auto& f : impl_->received)
        if (!channel || f.channel == *channel) out.push_back(f);
    return out;
}

std::vector<SocketConnect> FakeGameService::Sockets::connects() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connect_log;
}

std::size_t FakeGameService::Sockets::open_count(SocketChannel channel) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->open_conns.begin(), impl_->open_conns.end(),
                                                  [&](const auto& c) { return c->channel == channel; }));
}

bool FakeGameService::Sockets::wait_frames(const std::function<bool(const std::vector<ReceivedFrame>&)>& pred) const {
    std::unique_lock lock(impl_->mutex);
    // `pred` sees all frames since the start and runs with the mutex held, so it must not call the
    // service's other socket queries, which lock it too.
    return impl_->cv.wait_for(lock, impl_->deadline, [&] { return pred(impl_->received); });
}

bool FakeGameService::Sockets::wait_open(SocketChannel channel, std::size_t count) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->cv.wait_for(lock, impl_->deadline, [&] {
        return static_cast<std::size_t>(std::count_if(impl_->open_conns.begin(), impl_->open_conns.end(), [&](const auto& c) {
                   return c->channel == channel;
               })) >= count;
    });
}

std::vector<SocketClose> FakeGameService::Sockets::closes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closes;
}

bool FakeGameService::Sockets::wait_closes(std::size_t count) const {
    std::unique_lock lock(impl_->mutex);
    // Counts all logged closes since the start, so a caller waiting for one more must add to the
    // number it already has.
    return impl_->cv.wait_for(lock, impl_->deadline, [&] { return impl_->closes.size() >= count; });
}

// --- FakeGameService's socket side ---------------------------------------------------

void FakeGameService::send_frame(SocketChannel channel, std::string text) { sockets_->send(channel, std::move(text)); }

void FakeGameService::send_frame(SocketChannel channel, const nlohmann::ordered_json& frame) {
    // Compact, with non-ASCII characters escaped, the same form in which the round player sends
    // its frames.
    sockets_->send(channel, frame.dump(-1, ' ', true));
}

void FakeGameService::close_socket(SocketChannel channel, int code, std::string reason) {
    sockets_->close(channel, code, std::move(reason));
}

void FakeGameService::refuse_sockets(SocketChannel channel, std::optional<int> status) {
    sockets_->refuse(channel, status);
}

void FakeGameService::play_round(nlohmann::ordered_json steps) { sockets_->play(std::move(steps)); }

void FakeGameService::play_round_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Both an unreadable file and invalid JSON throw before play() is reached, so a round already
    // running goes on undisturbed.
    if (!in) throw std::runtime_error("fake game service: cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    sockets_->play(Json::parse(text.str()));
}

void FakeGameService::release_round(const std::string& gate) { sockets_->release(gate); }

RoundPlay FakeGameService::round_play() const { return sockets_->round_play(); }

bool FakeGameService::wait_round(std::chrono::milliseconds limit) { return sockets_->wait_round(limit); }

std::vector<ReceivedFrame> FakeGameService::frames(std::optional<SocketChannel> channel) const {
    return sockets_->frames(channel);
}

std::vector<SocketConnect> FakeGameService::socket_connects() const { return sockets_->connects(); }

std::size_t FakeGameService::open_sockets(SocketChannel channel) const { return sockets_->open_count(channel); }

bool FakeGameService::wait_frames(const std::function<bool(const std::vector<ReceivedFrame>&)>& pred) const {
    return sockets_->wait_frames(pred);
}

bool FakeGameService::wait_open(SocketChannel channel, std::size_t count) const {
    return sockets_->wait_open(channel, count);
}

std::vector<SocketClose> FakeGameService::socket_closes() const { return sockets_->closes(); }

bool FakeGameService::wait_closes(std::size_t count) const { return sockets_->wait_closes(count); }

}  // namespace tessaro_test
