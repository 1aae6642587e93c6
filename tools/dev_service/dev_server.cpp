#include <utility>  // before Asio under C++20

#include "dev_server.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <list>
#include <stdexcept>

#include <sys/resource.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace dev_service {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// HTTP field names ignore case, so "Content-Type" equals "content-type". The casts are needed
// because tolower() is undefined for negative values, which a plain char above 127 can be.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string json_error(const std::string& text) {
    std::string out = "{\"error\": \"";
    for (const char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"}";
}

}  // namespace

// Gives the first field of that name in the order received. No value means the field is absent,
// which differs from a field that is empty.
std::optional<std::string> HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

// A connection that waits for its client and may make room for a newcomer.
class Evictable {
public:
    virtual ~Evictable() = default;
    // Ends the wait (on the connection's own strand; any thread may call it).
    virtual void evict() = 0;
};

struct Server::Impl {
    Impl(ServerOptions o, ServerHooks h) : options(std::move(o)), hooks(std::move(h)), acceptor(io) {
        // Twice the limit below the descriptor limit, with room for the
        // listener, the 503 answers and the rest of the process.
        rlimit files{};
        // With a descriptor limit of 1024 this allows (1024 - 64 - 64) / 2 = 448 connections; at
        // 160 or below it allows 16. The configured number is only ever lowered, and it stands as
        // it is when the limit is unlimited or cannot be read.
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            options.max_connections = std::min<std::size_t>(
                options.max_connections, files.rlim_cur > kRefusing + 96 ? (files.rlim_cur - kRefusing - 64) / 2 : 16);
        tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(options.port));
        acceptor.open(at.protocol());
        // Lets a restarted server bind its port while connections of the former run are still in
        // TIME_WAIT.
        acceptor.set_option(asio::socket_base::reuse_address(true));
        beast::error_code ec;
        acceptor.bind(at, ec);
        // Thrown before a thread is started, so there is nothing to join when the constructor
        // fails.
        if (ec) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + ec.message());
        acceptor.listen(asio::socket_base::max_listen_connections);
        // Read back from the socket, because port 0 asks the system to choose a free one.
        port = acceptor.local_endpoint().port();
        // Queued before the threads start: io.run() returns at once when there is no work, and the
        // workers would end.
        accept();
        const int n = std::max(1, options.workers);
        for (int i = 0; i < n; ++i) threads.emplace_back([this] { io.run(); });
    }

    // One accept is pending at a time, and its handler starts the next. The new socket gets a
    // strand as its executor, so the handlers of one connection never overlap although several
    // threads run io.
    void accept() {
        acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
            if (stopping) return;
            if (ec) {
                // Out of descriptors, say: try again a little later.
                auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(50));
                // The handler holds the timer, which would otherwise be destroyed and cancelled on
                // return. Accepting again without the pause would spin for as long as the error
                // lasts.
                timer->async_wait([this, timer](beast::error_code) {
                    if (!stopping) accept();
                });
                return;
            }
            // Full: the connection that has waited longest for its client makes
            // room. Those making room end a moment later, so that up to twice
            // the limit may be open for a while.
            const std::size_t held = connections.load();
            // With a limit of 100, a newcomer starts freely while 0 to 99 are held. From 100 to
            // 199 it starts only if a waiting connection can be told to go, and from 200 on it is
            // refused without evicting anyone.
            if (held >= options.max_connections && (held >= 2 * options.max_connections || !evict_one()))
                refuse(std::move(socket));
            else
                start_http(std::move(socket));
            accept();
        });
    }

    void start_http(tcp::socket socket);
    void refuse(tcp::socket socket);

    // Waiting connections, the one waiting longest first.
    using Waiting = std::list<std::weak_ptr<Evictable>>;
    // An entry at the head is the next to be evicted; entries added at the tail keep the order of
    // waiting. The iterator stays valid while others come and go, as std::list promises, and an
    // entry leaves the list only through wait_end().
    Waiting::iterator wait_start(const std::shared_ptr<Evictable>& who, bool first) {
        std::lock_guard lock(waiting_mutex);
        return waiting.insert(first ? waiting.begin() : waiting.end(), who);
    }
    // Does nothing when the connection is not in the list, so several paths and the destructor can
    // call it; the reset keeps an entry from being erased twice. The mutex covers the list, not
    // the optional, which belongs to the connection.
    void wait_end(std::optional<Waiting::iterator>& at) {
        if (!at) return;
        std::lock_guard lock(waiting_mutex);
        waiting.erase(*at);
        at.reset();
    }
    // Passes over entries whose connection is gone or was picked before, as lock() gives null for
    // both. False means that nobody can make room. True means only that one was asked to: its
    // place becomes free later, on its own strand.
    bool evict_one() {
        // Declared outside the locked block: if this turns out to be the last reference, letting
        // go of it runs the destructor, which calls wait_end() and locks the same mutex.
        std::shared_ptr<Evictable> who;
        {
            // The entry stays till its connection ends its wait; emptied, it is not picked twice.
            std::lock_guard lock(waiting_mutex);
            for (auto it = waiting.begin(); it != waiting.end() && !who; ++it) {
                who = it->lock();
                it->reset();
            }
        }
        if (!who) return false;
        who->evict();
        return true;
    }

    void log(const std::string& line) const {
        if (hooks.log) hooks.log(line);
    }

    static constexpr std::size_t kRefusing = 64;  // 503 answers being written at once

    ServerOptions options;
    ServerHooks hooks;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> refusing{0};
    // Source of the WebSocket ids, the first being 1.
    std::atomic<int> serial{0};
    std::mutex waiting_mutex;
    Waiting waiting;
    // Declared after the counters and the waiting list, and so destroyed before them. Destroying
    // it drops the handlers left over, and with them sessions whose destructors still count down
    // and leave the list.
    asio::io_context io;
    tcp::acceptor acceptor;
    int port = 0;
    std::vector<std::thread> threads;
    std::mutex stop_mutex;
};

namespace {

// Rounds down: 8388608 bytes give "8 MiB", and 1048575, one byte short of a MiB, "1023 KiB".
std::string size_text(std::size_t bytes) {
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

// An accepted WebSocket: one strand runs its reads and writes.
// A socket being closed waits for its client's closing frame; it makes room
// for a newcomer first.
class WsSession final : public WsConnection, public Evictable, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(Server::Impl& owner, beast::tcp_stream stream) : owner_(owner), ws_(std::move(stream)) {}
    ~WsSession() override {
        owner_.wait_end(waiting_at_);
        // Takes off the count that the HttpSession added on arrival and left standing when it
        // handed the stream over.
        --owner_.connections;
    }

    // Posted, as the call comes from another connection's thread. Closing the TCP socket cuts the
    // closing handshake short: the pending operations fail and let go of the session.
    void evict() override {
        asio::post(ws_.get_executor(), [self = shared_from_this()] {
            if (!self->closing_) return;
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
    }

    void start(http::request<http::string_body> request) {
        auto self = shared_from_this();
        // The WebSocket stream brings its own timeouts, set below, and Beast asks that the TCP
        // stream's expiry be off while they are used.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = owner_.options.head_limit;  // the upgrade's answer and the closing handshake
        limits.idle_timeout = owner_.options.socket_silence;
        // A quiet peer is pinged before the idle time runs out, and its pong counts as activity.
        // Only a peer that does not answer at all is dropped.
        limits.keep_alive_pings = true;
        ws_.set_option(limits);
        ws_.read_message_max(kFrameLimit);
        // Runs inside a read, so pongs are noticed only while read() is under way. It captures a
        // plain pointer because the stream that keeps it is a member; a shared_ptr here would be a
        // cycle and the session would never end.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind != websocket::frame_type::pong) return;
            {
                std::lock_guard lock(mutex_);
                ++pongs_;
            }
            cv_.notify_all();
        });
        auto req = std::make_shared<http::request<http::string_body>>(std::move(request));
        // Known to the service before the peer learns it is accepted; what is
        // sent meanwhile waits for the handshake.
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        if (owner_.hooks.ws_open) owner_.hooks.ws_open(self);
        ws_.async_accept(*req, [self, req](beast::error_code ec) {
            // A handshake that fails goes through ended() too, so a service that was told of the
            // opening is also told of the end.
            if (ec) return self->ended();
            self->accepted_ = true;
            self->write_next();
            self->read();
        });
    }

    void send(std::string text) override { push({Kind::text, std::move(text)}); }
    void close(int code, std::string reason) override { push({Kind::close, std::move(reason), code}); }

    // Queues a ping behind the texts already sent and waits till as many pongs as pings are
    // counted. It must not be called from a hook of this same socket: that hook occupies the
    // strand on which the pong would be read, and the wait could only time out. False means closed
    // or out of time.
    bool sync(std::chrono::milliseconds limit) override {
        std::size_t want = 0;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return false;
            want = ++pings_;
        }
        push({Kind::ping, {}});
        std::unique_lock lock(mutex_);
        // Both the pong callback and ended() notify. The last test turns a socket that closed
        // during the wait into false.
        return cv_.wait_for(lock, limit, [&] { return !open_ || pongs_ >= want; }) && open_;
    }

    bool is_open() const override {
        std::lock_guard lock(mutex_);
        return open_;
    }

private:
    enum class Kind { text, ping, close };
    struct Out {
        Kind kind;
        std::string text;
        // 1000 is the WebSocket code for a normal closure; only Kind::close uses this field.
        int code = 1000;
    };

    // Brings the message onto the strand, so any thread may send, and one thread's messages keep
    // their order. Once the closing frame is started, later ones are dropped.
    void push(Out out) {
        asio::post(ws_.get_executor(), [self = shared_from_this(), out = std::move(out)]() mutable {
            if (self->closing_) return;
            self->queue_.push_back(std::move(out));
            self->write_next();
        });
    }

    // Keeps one write going at a time, since Beast allows no second one of the same stream
    // meanwhile; each completion calls this again until the queue is empty. After a failed write
    // it does not go on, and it is the read loop that reports the end.
    void write_next() {
        if (!accepted_ || writing_ || closing_ || queue_.empty()) return;
        Out out = std::move(queue_.front());
        queue_.pop_front();
        auto self = shared_from_this();
        if (out.kind == Kind::close) {
            // Never set back, so the closing frame is the last thing sent, and what was queued
            // behind it is thrown away.
            closing_ = true;
            queue_.clear();
            waiting_at_.emplace(owner_.wait_start(self, true));
            // The handler does nothing but hold the session during the handshake. The pending read
            // ends with an error when the socket is closed, and that leads to ended().
            ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(out.code), out.text),
                            [self](beast::error_code) {});
            return;
        }
        writing_ = true;
        if (out.kind == Kind::ping) {
            ws_.async_ping({}, [self](beast::error_code ec) {
                self->writing_ = false;
                if (!ec) self->write_next();
            });
            return;
        }
        // async_write() only borrows its buffer, so the handler keeps the text alive until it is
        // written.
        auto text = std::make_shared<std::string>(std::move(out.text));
        ws_.text(true);
        ws_.async_write(asio::buffer(*text), [self, text](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            if (!ec) self->write_next();
        });
    }

    // Handles one message a round. The next read starts after the hook returns, so a slow hook
    // holds up this socket only. Binary messages are read and dropped. Each error ends the loop, a
    // normal closure included.
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->ended();
            std::string text = beast::buffers_to_string(self->buffer_.data());
            // Emptied because async_read() appends: the next message would otherwise begin with
            // this one.
            self->buffer_.consume(self->buffer_.size());
            if (self->ws_.got_text() && self->owner_.hooks.ws_message) self->owner_.hooks.ws_message(self, text);
            self->read();
        });
    }

    // Remembers the former state under the lock, so that ws_closed is called at most once. The
    // hook runs after the lock is released, since it may call is_open(), which takes the same
    // mutex.
    void ended() {
        bool was_open = false;
        {
            std::lock_guard lock(mutex_);
            was_open = open_;
            open_ = false;
        }
        cv_.notify_all();
        if (was_open && owner_.hooks.ws_closed) owner_.hooks.ws_closed(shared_from_this());
    }

    // Not owned, and used by the destructor: a service that keeps pointers to its sockets has to
    // let go of them before the server is destroyed.
    Server::Impl& owner_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<Out> queue_;  // strand only
    bool accepted_ = false;  // strand only, as the two below
    bool writing_ = false;
    bool closing_ = false;
    std::optional<Server::Impl::Waiting::iterator> waiting_at_;  // strand only: while closing
    // Guards open_, pings_ and pongs_, which other threads use through sync() and is_open().
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    std::size_t pings_ = 0;
    std::size_t pongs_ = 0;
};

// One HTTP connection: requests read one after the other, each answered
// before the next is read. Its own timer bounds each wait for the client;
// the stream's expiry bounds the writes.
class HttpSession : public Evictable, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server::Impl& owner, tcp::socket socket)
        : owner_(owner), stream_(std::move(socket)), timer_(stream_.get_executor()) {
        ++owner_.connections;
    }
    ~HttpSession() override {
        owner_.wait_end(waiting_at_);
        // After an upgrade the WsSession takes the count off; doing it here as well would count
        // one connection down twice.
        if (!handed_over_) --owner_.connections;
    }

    void read() {
        // A parser takes a single message, so each request gets a new one. The buffer stays, as it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kHeadLimit));
        parser_->body_limit(kBodyLimit);
        why_ = Why::none;
        waiting_at_.emplace(owner_.wait_start(shared_from_this(), false));
        wait_for_client(answered_ ? owner_.options.idle_limit : owner_.options.head_limit);
        // Reads are bounded by the session's own timer because an expired Beast stream closes its
        // socket, and then no 408 could be written.
        stream_.expires_never();
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

    // By the time the posted part runs, the request may have come in; it is then answered as
    // usual. A waiting read is cancelled with the reason set first, so that on_read() can tell why
    // it ended. A lingering connection has had its reply and is simply closed.
    void evict() override {
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->reading_ && self->why_ == Why::none) {
                self->why_ = Why::evicted;
                self->cancel_io();
            } else if (self->lingering_) {
                self->shut();
            }
        });
    }

private:
    enum class Why { none, timeout, evicted };

    // The client's next bytes are due within `limit`.
    void wait_for_client(std::chrono::milliseconds limit) {
        reading_ = true;
        // A timer handler that is already queued can no longer be cancelled and arrives without an
        // error. Its number then differs from the current one, and it leaves the newer wait alone.
        const unsigned round = ++round_;
        timer_.expires_after(limit);
        timer_.async_wait([self = shared_from_this(), round](beast::error_code ec) {
            if (ec || round != self->round_ || !self->reading_ || self->why_ != Why::none) return;
            self->why_ = Why::timeout;
            self->cancel_io();
        });
    }
    void done_waiting() {
        reading_ = false;
        ++round_;
        timer_.cancel();
        owner_.wait_end(waiting_at_);
    }
    void cancel_io() {
        beast::error_code ignored;
        // Ends the pending read with operation_aborted but leaves the socket open, so an answer
        // can still be written.
        stream_.socket().cancel(ignored);
    }

    // The head is in: a body without a length, or longer than the route
    // takes, is refused before it is waited for; "Expect: 100-continue" is
    // answered.
    void on_head(beast::error_code ec) {
        if (ec) return on_read(ec);
        const auto& head = parser_->get();
        const std::string method(head.method_string());
        const bool sends_body = method == "POST" || method == "PUT" || method == "PATCH";
        if (sends_body && !parser_->content_length() && !parser_->chunked() && !websocket::is_upgrade(head)) {
            owner_.log(method + " " + std::string(head.target()) + " 411");
            return refuse({411, json_error("A request body needs a Content-Length.")});
        }
        const std::string target(head.target());
        // The hook can lower the limit for a route but not raise it above kBodyLimit. It is given
        // the path without the query: "/a?b=1" asks for "/a".
        const std::size_t limit =
            owner_.hooks.body_limit ? std::min(kBodyLimit, owner_.hooks.body_limit(method, target.substr(0, target.find('?'))))
                                    : kBodyLimit;
        if (parser_->content_length() && *parser_->content_length() > limit) {
            owner_.log(method + " " + target + " 413");
            return refuse({413, json_error("The body is larger than " + size_text(limit) + ".")});
        }
        // A chunked body announces no length and passes the test above; the parser stops it at
        // this limit while reading.
        parser_->body_limit(limit);
        if (parser_->content_length().value_or(0) > 0 || parser_->chunked()) {
            // Room for 64 KiB a read: the parser reads what the buffer has room
            // for (512 bytes at least), so a buffer left at its size after the
            // head would read a body of 1 MiB in 2,000 reads.
            buffer_.reserve(64u << 10);
            // Starts a new limit for the body. It is set once and not renewed by each read, so it
            // bounds the body as a whole.
            wait_for_client(owner_.options.idle_limit);
        }
        const auto read_body = [self = shared_from_this()] {
            http::async_read(self->stream_, self->buffer_, *self->parser_,
                             [self](beast::error_code e, std::size_t) { self->on_read(e); });
        };
        const auto expect = head.find(http::field::expect);
        // Not answered when the parser has the complete message already, as there is nothing left
        // to invite.
        if (expect != head.end() && same_name(std::string(expect->value()), "100-continue") && !parser_->is_done()) {
            auto res = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            stream_.expires_after(owner_.options.idle_limit);
            http::async_write(stream_, *res, [self = shared_from_this(), res, read_body](beast::error_code e, std::size_t) {
                self->stream_.expires_never();
                if (e) return self->shut();
                read_body();
            });
            return;
        }
        read_body();
    }

    // The reads of head and body both report here when they fail, and a complete request passes
    // through as well. The reason is tested together with the error: a request that came in just
    // before it was to be cancelled is still answered.
    void on_read(beast::error_code ec) {
        const Why why = why_;
        done_waiting();
        if (why != Why::none && ec) {
            // Part of a request had come: it is told why it gets no answer.
            beast::error_code ignored;
            // Looks also at bytes that have arrived but were not read yet. A connection on which
            // nothing has come is closed without a word, since there is no request to answer.
            const bool partial = parser_->got_some() || buffer_.size() > 0 || stream_.socket().available(ignored) > 0;
            if (!partial) return shut();
            const auto& head = parser_->get();
            const std::string what = parser_->is_header_done()
                                         ? std::string(head.method_string()) + " " + std::string(head.target())
                                         : std::string("(a request head not complete)");
            if (why == Why::timeout) {
                owner_.log(what + " 408");
                return refuse({408, json_error("The request did not arrive in time.")});
            }
            owner_.log(what + " 503");
            return refuse({503, json_error("The service is busy; try again.")});
        }
        // The client has left or the connection broke, so nobody is there to read an answer.
        if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::eof)
            return shut();
        if (ec == http::error::partial_message) {
            const auto& head = parser_->get();
            owner_.log(std::string(head.method_string()) + " " + std::string(head.target()) + " 400");
            return refuse({400, json_error("The request ended before its announced length.")});
        }
        if (ec == http::error::body_limit) {
            const auto& head = parser_->get();
            owner_.log(std::string(head.method_string()) + " " + std::string(head.target()) + " 413");
            return refuse({413, json_error("The body is larger than 8 MiB.")});
        }
        if (ec == http::error::header_limit) {
            owner_.log("(a request head over 16 KiB) 431");
            return refuse({431, json_error("The request head is larger than 16 KiB.")});
        }
        if (ec) {
            if (buffer_.size() == 0 && !parser_->got_some()) return shut();
            owner_.log("(a request that is not HTTP) 400");
            return refuse({400, json_error("Malformed request.")});
        }
        http::request<http::string_body> request = parser_->release();
        // Upgrades branch off here and do not reach the http hook.
        if (websocket::is_upgrade(request)) return upgrade(std::move(request));

        HttpRequest r;
        r.method = std::string(request.method_string());
        r.target = std::string(request.target());
        r.path = r.target.substr(0, r.target.find('?'));
        for (const auto& field : request) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        const bool keep = request.keep_alive();
        r.body = std::move(request.body());
        request = {};
        HttpReply answer;
        // An exception that left this handler would pass through io.run() and end the program, so
        // it becomes a 500.
        try {
            answer = owner_.hooks.http ? owner_.hooks.http(r) : HttpReply{404, json_error("Not found")};
        } catch (const std::exception& e) {
            answer = {500, json_error(std::string("Internal error: ") + e.what())};
        }
        owner_.log(r.method + " " + r.target + " " + std::to_string(answer.status));
        const bool head_only = r.method == "HEAD";
        // Lets go of the request before the answer is written, so that a large body is not held
        // for as long as a slow client takes to read.
        r = {};
        reply(std::move(answer), keep, head_only);
    }

    // The ws_check hook returns 0 to accept or the HTTP status of the refusal, and may fill in the
    // info. Without the hook the answer is 404, and after an exception 500.
    void upgrade(http::request<http::string_body> request) {
        HttpRequest r;
        r.method = std::string(request.method_string());
        r.target = std::string(request.target());
        r.path = r.target.substr(0, r.target.find('?'));
        for (const auto& field : request) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        SocketInfo info;
        int refusal = 404;
        try {
            refusal = owner_.hooks.ws_check ? owner_.hooks.ws_check(r, info) : 404;
        } catch (const std::exception&) {
            refusal = 500;
        }
        owner_.log("WS " + r.target + " " + (refusal ? std::to_string(refusal) : std::string("101")));
        if (refusal) {
            HttpReply answer{refusal, json_error("The socket was refused.")};
            return reply(std::move(answer), false, false);
        }
        // The stream leaves with its socket, so nothing here may use stream_ from now on. This
        // HttpSession ends when the handler that led here returns.
        auto session = std::make_shared<WsSession>(owner_, std::move(stream_));
        handed_over_ = true;  // the socket session counts the connection from here
        // Number, target and info have to be set before start(), which hands the session to the
        // ws_open hook.
        session->id = ++owner_.serial;
        session->target = r.target;
        session->info = std::move(info);
        session->start(std::move(request));
    }

    static std::shared_ptr<http::response<http::string_body>> response(HttpReply& answer, bool keep, bool head_only) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
        res->set(http::field::server, "dev_service");
        // set() replaces a field of the same name: a header of the reply can override the server
        // name, and of two equal names the last one stays.
        for (const auto& [name, value] : answer.headers) res->set(name, value);
        if (!answer.body.empty()) res->set(http::field::content_type, answer.content_type);
        res->keep_alive(keep);
        if (head_only) {
            // A HEAD reply announces the length its body would have but carries none.
            res->content_length(answer.body.size());
        } else {
            res->body() = std::move(answer.body);
            res->prepare_payload();
        }
        return res;
    }

    // The handler holds the response, which the write only borrows. Afterwards the session reads
    // the next request, or closes if the client or the caller does not want to keep the
    // connection.
    void reply(HttpReply answer, bool keep, bool head_only) {
        auto res = response(answer, keep, head_only);
        answered_ = true;
        stream_.expires_after(owner_.options.idle_limit);
        http::async_write(stream_, *res, [self = shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
            self->stream_.expires_never();
            if (ec || !keep) return self->shut();
            self->read();
        });
    }

    // A reply after which the rest of the request is not read: written, then
    // what the client still sends is read and dropped for a while, so that
    // closing does not reset the connection before the client has the reply.
    void refuse(HttpReply answer) {
        auto res = response(answer, false, false);
        answered_ = true;
        stream_.expires_after(owner_.options.head_limit);
        http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec) return self->shut();
            self->linger();
        });
    }

    void linger() {
        beast::error_code ignored;
        // Closes only the sending side: the client sees the end of the reply, while its remaining
        // bytes can still be read.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        lingering_ = true;
        // First to make room for a newcomer.
        waiting_at_.emplace(owner_.wait_start(shared_from_this(), true));
        // Set once and not renewed by drain(), so two seconds bound the whole of it, however
        // steadily the client sends.
        stream_.expires_after(std::chrono::seconds(2));
        drain();
    }
    void drain() {
        scratch_.resize(64u << 10);
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            // Ends when the client closes, when the time is up, or when more than kBodyLimit bytes
            // have been dropped.
            if (ec || self->drained_ > kBodyLimit) return self->shut();
            self->drain();
        });
    }

    // Can be reached from any state, and more than once, as errors are ignored. It starts no new
    // operation, so the session ends with its last handler. A late evict() finds both flags
    // cleared and does nothing.
    void shut() {
        lingering_ = false;
        reading_ = false;
        timer_.cancel();
        owner_.wait_end(waiting_at_);
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    Server::Impl& owner_;
    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<Server::Impl::Waiting::iterator> waiting_at_;
    std::string scratch_;
    std::size_t drained_ = 0;
    unsigned round_ = 0;
    Why why_ = Why::none;
    bool reading_ = false;
    bool lingering_ = false;
    bool answered_ = false;  // a reply was written: the next head may wait `idle_limit`
    bool handed_over_ = false;
};

// A connection turned away on arrival: a 503, then closed.
class Refusal : public std::enable_shared_from_this<Refusal> {
public:
    // Counted in refusing and not in connections, so refusals take no place from real connections.
    Refusal(Server::Impl& owner, tcp::socket socket) : owner_(owner), stream_(std::move(socket)) { ++owner_.refusing; }
    ~Refusal() { --owner_.refusing; }
    void start() {
        res_.set(http::field::server, "dev_service");
        res_.set(http::field::content_type, "application/json");
        res_.body() = json_error("The service is busy; try again.");
        res_.keep_alive(false);
        res_.prepare_payload();
        // Covers both the write and the reading after it, as drain() does not renew it.
        stream_.expires_after(std::chrono::seconds(2));
        http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            beast::error_code ignored;
            self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            if (ec) return;
            self->drain();
        });
    }

private:
    // Drops what the client still sends until it closes or the two seconds are over. The last
    // handler then lets go of the object, and its destructor closes the socket.
    void drain() {
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->drain();
        });
    }
    Server::Impl& owner_;
    beast::tcp_stream stream_;
    http::response<http::string_body> res_{http::status::service_unavailable, 11};
    char scratch_[4096];
};

}  // namespace

void Server::Impl::refuse(tcp::socket socket) {
    // While 64 refusals are being written, a further newcomer is closed without an answer, which
    // keeps the descriptors used for refusals within the number set aside.
    if (refusing.load() >= kRefusing) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
    }
    log("(a connection over the limit) 503");
    std::make_shared<Refusal>(*this, std::move(socket))->start();
}

void Server::Impl::start_http(tcp::socket socket) {
    // The session has to be in a shared_ptr before read() calls shared_from_this(). No pointer is
    // kept here: the pending read and timer hold it.
    std::make_shared<HttpSession>(*this, std::move(socket))->read();
}

Server::Server(ServerOptions options, ServerHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(hooks))) {}

Server::~Server() { stop(); }

int Server::port() const { return impl_->port; }

// Includes WebSockets and connections that were told to make room but have not ended yet, so it
// can exceed the limit for a while.
std::size_t Server::open_connections() const { return impl_->connections.load(); }

// Must not be called from a hook, since hooks run on the worker threads and a thread cannot join
// itself. Handlers that have not run yet are dropped, so ws_closed is not called for sockets that
// are still open.
void Server::stop() {
    // Held until the threads are joined: a second caller waits here and returns only when the
    // server has really stopped.
    std::lock_guard lock(impl_->stop_mutex);
    if (impl_->stopping.exchange(true)) return;
    asio::post(impl_->io, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
    });
    impl_->io.stop();
    for (auto& t : impl_->threads)
        if (t.joinable()) t.join();
}

}  // namespace dev_service
