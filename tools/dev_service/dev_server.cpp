#include <utility>  // before Asio under C++20

#include "dev_server.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <stdexcept>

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

std::optional<std::string> HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

struct Server::Impl {
    Impl(ServerOptions o, ServerHooks h) : options(std::move(o)), hooks(std::move(h)), acceptor(io) {
        tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(options.port));
        acceptor.open(at.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        beast::error_code ec;
        acceptor.bind(at, ec);
        if (ec) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + ec.message());
        acceptor.listen(asio::socket_base::max_listen_connections);
        port = acceptor.local_endpoint().port();
        accept();
        const int n = std::max(1, options.workers);
        for (int i = 0; i < n; ++i) threads.emplace_back([this] { io.run(); });
    }

    void accept() {
        acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
            if (stopping) return;
            if (ec) {
                // Out of descriptors, say: try again a little later.
                auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(50));
                timer->async_wait([this, timer](beast::error_code) {
                    if (!stopping) accept();
                });
                return;
            }
            if (connections.load() >= options.max_connections) {
                beast::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_both, ignored);
                socket.close(ignored);
            } else {
                start_http(std::move(socket));
            }
            accept();
        });
    }

    void start_http(tcp::socket socket);

    void log(const std::string& line) const {
        if (hooks.log) hooks.log(line);
    }

    ServerOptions options;
    ServerHooks hooks;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    std::atomic<int> serial{0};
    asio::io_context io;
    tcp::acceptor acceptor;
    int port = 0;
    std::vector<std::thread> threads;
    std::mutex stop_mutex;
};

namespace {

// An accepted WebSocket: one strand runs its reads and writes.
class WsSession final : public WsConnection, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(Server::Impl& owner, beast::tcp_stream stream) : owner_(owner), ws_(std::move(stream)) {}
    ~WsSession() override { --owner_.connections; }

    void start(http::request<http::string_body> request) {
        auto self = shared_from_this();
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kFrameLimit);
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
            if (ec) return self->ended();
            self->accepted_ = true;
            self->write_next();
            self->read();
        });
    }

    void send(std::string text) override { push({Kind::text, std::move(text)}); }
    void close(int code, std::string reason) override { push({Kind::close, std::move(reason), code}); }

    bool sync(std::chrono::milliseconds limit) override {
        std::size_t want = 0;
        {
            std::lock_guard lock(mutex_);
            if (!open_) return false;
            want = ++pings_;
        }
        push({Kind::ping, {}});
        std::unique_lock lock(mutex_);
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
        int code = 1000;
    };

    void push(Out out) {
        asio::post(ws_.get_executor(), [self = shared_from_this(), out = std::move(out)]() mutable {
            if (self->closing_) return;
            self->queue_.push_back(std::move(out));
            self->write_next();
        });
    }

    void write_next() {
        if (!accepted_ || writing_ || closing_ || queue_.empty()) return;
        Out out = std::move(queue_.front());
        queue_.pop_front();
        auto self = shared_from_this();
        if (out.kind == Kind::close) {
            closing_ = true;
            queue_.clear();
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
        auto text = std::make_shared<std::string>(std::move(out.text));
        ws_.text(true);
        ws_.async_write(asio::buffer(*text), [self, text](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            if (!ec) self->write_next();
        });
    }

    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->ended();
            std::string text = beast::buffers_to_string(self->buffer_.data());
            self->buffer_.consume(self->buffer_.size());
            if (self->ws_.got_text() && self->owner_.hooks.ws_message) self->owner_.hooks.ws_message(self, text);
            self->read();
        });
    }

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

    Server::Impl& owner_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<Out> queue_;  // strand only
    bool accepted_ = false;  // strand only, as the two below
    bool writing_ = false;
    bool closing_ = false;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    std::size_t pings_ = 0;
    std::size_t pongs_ = 0;
};

// One HTTP connection: requests read one after the other, each answered
// before the next is read.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(Server::Impl& owner, tcp::socket socket) : owner_(owner), stream_(std::move(socket)) {
        ++owner_.connections;
    }
    ~HttpSession() {
        if (!handed_over_) --owner_.connections;
    }

    void read() {
        // Room for 64 KiB a read: the parser reads what the buffer has room
        // for (512 bytes at least), so a buffer left at its size after the
        // head would read a body of 1 MiB in 2,000 reads.
        buffer_.reserve(64u << 10);
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kHeadLimit));
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(owner_.options.idle_limit);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

private:
    // The head is in: a body without a length is refused before it is
    // waited for, one over the limit too; "Expect: 100-continue" is answered.
    void on_head(beast::error_code ec) {
        if (ec) return on_read(ec);
        const auto& head = parser_->get();
        const std::string method(head.method_string());
        const bool sends_body = method == "POST" || method == "PUT" || method == "PATCH";
        if (sends_body && !parser_->content_length() && !parser_->chunked() && !websocket::is_upgrade(head)) {
            owner_.log(method + " " + std::string(head.target()) + " 411");
            return reply({411, json_error("A request body needs a Content-Length.")}, false);
        }
        const auto read_body = [self = shared_from_this()] {
            http::async_read(self->stream_, self->buffer_, *self->parser_,
                             [self](beast::error_code e, std::size_t) { self->on_read(e); });
        };
        const auto expect = head.find(http::field::expect);
        if (expect != head.end() && same_name(std::string(expect->value()), "100-continue") && !parser_->is_done()) {
            auto res = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(stream_, *res, [self = shared_from_this(), res, read_body](beast::error_code e, std::size_t) {
                if (e) return self->close();
                read_body();
            });
            return;
        }
        read_body();
    }

    void on_read(beast::error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::eof)
            return close();
        if (ec == http::error::body_limit) {
            const auto& head = parser_->get();
            owner_.log(std::string(head.method_string()) + " " + std::string(head.target()) + " 413");
            return reply({413, json_error("The body is larger than 8 MiB.")}, false);
        }
        if (ec == http::error::header_limit) {
            owner_.log("(a request head over 16 KiB) 431");
            return reply({431, json_error("The request head is larger than 16 KiB.")}, false);
        }
        if (ec) {
            if (buffer_.size() == 0 && !parser_->got_some()) return close();
            owner_.log("(a request that is not HTTP) 400");
            return reply({400, json_error("Malformed request.")}, false);
        }
        http::request<http::string_body> request = parser_->release();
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
        try {
            answer = owner_.hooks.http ? owner_.hooks.http(r) : HttpReply{404, json_error("Not found")};
        } catch (const std::exception& e) {
            answer = {500, json_error(std::string("Internal error: ") + e.what())};
        }
        owner_.log(r.method + " " + r.target + " " + std::to_string(answer.status));
        reply(std::move(answer), keep);
    }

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
            return reply(std::move(answer), false);
        }
        auto session = std::make_shared<WsSession>(owner_, std::move(stream_));
        handed_over_ = true;  // the socket session counts the connection from here
        session->id = ++owner_.serial;
        session->target = r.target;
        session->info = std::move(info);
        session->start(std::move(request));
    }

    void reply(HttpReply answer, bool keep) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), 11);
        res->set(http::field::server, "dev_service");
        if (!answer.body.empty()) res->set(http::field::content_type, answer.content_type);
        res->body() = std::move(answer.body);
        res->keep_alive(keep);
        res->prepare_payload();
        stream_.expires_after(owner_.options.idle_limit);
        http::async_write(stream_, *res, [self = shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
            if (ec || !keep) return self->close();
            self->read();
        });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    Server::Impl& owner_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool handed_over_ = false;
};

}  // namespace

void Server::Impl::start_http(tcp::socket socket) {
    std::make_shared<HttpSession>(*this, std::move(socket))->read();
}

Server::Server(ServerOptions options, ServerHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(hooks))) {}

Server::~Server() { stop(); }

int Server::port() const { return impl_->port; }

std::size_t Server::open_connections() const { return impl_->connections.load(); }

void Server::stop() {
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
