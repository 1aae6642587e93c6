// The Beast and Asio side of socket_link.h: the connection of an attempt,
// its TLS context and the run's io_context. The module
// libsocket_hub_beast.so, which the first connection of the process loads
// (with OpenSSL): the one unit that includes Beast or Asio (they compile
// slowly); no header of the library names them. It reaches the library only
// through the interfaces of socket_link.h.
#include <utility>  // before any Asio header under C++20

#include "services/socket_hub/socket_link.h"

#include <array>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <type_traits>

#include <boost/asio/compose.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "services/socket_hub/socket_wire.h"

namespace socket_hub::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A new client context that verifies the peer's chain against `ca_bundle`
// and nothing else; the host name is checked per connection. Reads the file
// at each call; a missing or unreadable file throws
// boost::system::system_error.
asio::ssl::context make_ssl_context(const std::string& ca_bundle) {
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    context.set_verify_mode(asio::ssl::verify_peer);
    context.load_verify_file(ca_bundle);
    return context;
}

constexpr std::size_t kMaxMessage = 1u << 20;
constexpr const char* kPing = "{\"type\":\"ping\"}";

bool normal_close(int code) { return code == 1000 || code == 1001 || code == 0 || code == 1005; }

// A lost connection and everything that ends the transport without a close frame.
bool transport_lost(const error_code& ec) {
    return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
           ec == asio::error::connection_aborted || ec == asio::error::operation_aborted ||
           ec == asio::error::not_connected || ec == asio::error::bad_descriptor || ec == beast::error::timeout ||
           ec == asio::ssl::error::stream_truncated || ec == websocket::error::closed;
}

AttemptResult closed_result(int code, std::string reason = {}) {
    AttemptResult r;
    r.kind = AttemptResult::Kind::closed;
    r.close_code = code;
    r.reason = std::move(reason);
    return r;
}

AttemptResult failed_result(std::string what) {
    AttemptResult r;
    r.kind = AttemptResult::Kind::failed;
    r.what = std::move(what);
    return r;
}

// The transport under both kinds of socket: a plain Beast stream whose
// closing reads until the peer ends before the socket goes (see
// async_teardown below); the policy itself limits nothing.
class LingerPolicy {
public:
    std::chrono::steady_clock::duration linger = std::chrono::seconds(5);

private:
    friend class beast::rate_policy_access;
    static constexpr std::size_t all = std::numeric_limits<std::size_t>::max();
    std::size_t available_read_bytes() const noexcept { return all; }
    std::size_t available_write_bytes() const noexcept { return all; }
    void transfer_read_bytes(std::size_t) const noexcept {}
    void transfer_write_bytes(std::size_t) const noexcept {}
    void on_timer() const noexcept {}
};

using TcpStream = beast::basic_stream<tcp, asio::any_io_executor, LingerPolicy>;

// Half-closes, reads and drops until the peer ends the connection or the
// policy's time is up, then closes.
struct LingerOp {
    TcpStream& stream;
    std::unique_ptr<std::array<char, 16384>> buffer = std::make_unique<std::array<char, 16384>>();
    bool started = false;

    template <class Self>
    void operator()(Self& self, error_code ec = {}, std::size_t = 0) {
        if (!started) {
            started = true;
            error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream.expires_after(stream.rate_policy().linger);
        } else if (ec) {
            error_code ignored;
            stream.socket().close(ignored);
            self.complete(error_code{});  // the close frame is out, whatever the drain met
            return;
        }
        stream.async_read_some(asio::buffer(*buffer), std::move(self));
    }
};

// Found by argument-dependent lookup in place of Beast's teardown, which
// closes the socket after a single read: what the peer was still sending (the
// rest of a message too big to take, say) is then unread, the kernel answers
// with a reset and the peer may lose our close frame with it.
template <class Handler>
void async_teardown(beast::role_type, TcpStream& stream, Handler&& handler) {
    asio::async_compose<Handler, void(error_code)>(LingerOp{stream}, handler, stream);
}

template <class Handler>
void async_teardown(beast::role_type, beast::ssl_stream<TcpStream>& stream, Handler&& handler) {
    // The WebSocket close ends the session; the TLS close alert is left out.
    TcpStream& lowest = beast::get_lowest_layer(stream);
    asio::async_compose<Handler, void(error_code)>(LingerOp{lowest}, handler, lowest);
}

}  // namespace

// One run's io_context, reused by its attempts.
struct BeastTransport final : Transport {
    asio::io_context ioc{1};
    // The phase running now, for request_stop's close and push's wake-up.
    std::function<void()> on_stop;
    std::function<void()> on_push;

    void wake_for_push() override {
        asio::post(ioc, [this] {
            if (on_push) on_push();
        });
    }
    void wake_for_stop() override {
        asio::post(ioc, [this] {
            if (on_stop) on_stop();
        });
    }
    AttemptResult connect_and_run(LinkSide& link, const ConnectSpec& spec, const UrlParts& url,
                                  const std::string& ca_bundle, ConnectionHooks& hooks) override;
};

namespace {

template <class WsStream>
class Session {
public:
    Session(LinkSide& link, BeastTransport& impl, const ConnectSpec& spec, ConnectionHooks& hooks, UrlParts url,
            WsStream& ws)
        : link_(link),
          impl_(impl),
          spec_(spec),
          hooks_(hooks),
          url_(std::move(url)),
          ws_(ws),
          resolver_(impl.ioc),
          open_timer_(impl.ioc),
          signal_(impl.ioc),
          heartbeat_(impl.ioc),
          poll_(impl.ioc),
          close_timer_(impl.ioc) {}

    AttemptResult run() {
        impl_.on_stop = [this] { stop_requested(); };
        impl_.on_push = [this] { signal_.cancel(); };
        asio::co_spawn(impl_.ioc, open(), asio::detached);
        impl_.ioc.restart();
        impl_.ioc.run();
        impl_.on_stop = nullptr;
        impl_.on_push = nullptr;
        return result_.value_or(AttemptResult{});
    }

private:
    using Clock = std::chrono::steady_clock;

    void force_close() {
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void stop_requested() {
        if (!open_done_) {
            aborted_ = true;
            resolver_.cancel();
            force_close();
            open_timer_.cancel();
        } else {
            end(AttemptResult{});
        }
    }

    asio::awaitable<void> open() {
        open_timer_.expires_after(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(link_.timing().open_limit)));
        open_timer_.async_wait([this](error_code ec) {
            if (ec || open_done_) return;
            timed_out_ = true;
            resolver_.cancel();
            force_close();
        });
        std::optional<AttemptResult> failure;
        try {
            co_await open_steps(failure);
        } catch (const std::exception& e) {
            failure = failed_result(e.what());
        }
        open_done_ = true;
        open_timer_.cancel();
        if (!failure && link_.stop_requested() && aborted_) failure = failed_result("stopped");
        if (failure) {
            force_close();
            result_ = std::move(*failure);
            if (result_->kind == AttemptResult::Kind::failed && !link_.stop_requested()) trace(result_->what);
            co_return;
        }
        connected_phase();
    }

    asio::awaitable<void> open_steps(std::optional<AttemptResult>& failure) {
        error_code ec;
        auto redirect = asio::redirect_error(asio::use_awaitable, ec);
        auto results = co_await resolver_.async_resolve(url_.host, url_.port, redirect);
        if (ec) {
            failure = failed_result(open_error("resolving", ec));
            co_return;
        }
        co_await beast::get_lowest_layer(ws_).async_connect(results, redirect);
        if (ec) {
            failure = failed_result(open_error("connecting", ec));
            co_return;
        }
        if constexpr (!std::is_same_v<WsStream, websocket::stream<TcpStream>>) {
            auto& tls = ws_.next_layer();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
            const long named = SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str());
#pragma GCC diagnostic pop
            if (!named)
                throw std::runtime_error("TLS: cannot set the server name");
            tls.set_verify_mode(asio::ssl::verify_peer);
            tls.set_verify_callback(asio::ssl::host_name_verification(url_.host));
            co_await tls.async_handshake(asio::ssl::stream_base::client, redirect);
            if (ec) {
                failure = failed_result(open_error("TLS handshake", ec));
                co_return;
            }
        }
        const HeaderList headers = spec_.headers;
        ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            for (const auto& [name, value] : headers) req.set(name, value);
        }));
        websocket::response_type response;
        co_await ws_.async_handshake(response, url_.authority, url_.target, redirect);
        if (ec == websocket::error::upgrade_declined) {
            AttemptResult r;
            r.kind = AttemptResult::Kind::refused;
            r.http_status = static_cast<int>(response.result_int());
            failure = r;
            co_return;
        }
        if (ec) {
            failure = failed_result(open_error("upgrade", ec));
            co_return;
        }
        if (aborted_) failure = failed_result("stopped");
    }

    std::string open_error(const char* step, const error_code& ec) const {
        if (timed_out_) return std::string("opening timed out (") + step + ")";
        return std::string(step) + ": " + ec.message();
    }

    void trace(const std::string& what) const {
        // The host only: the query carries the session and device ids.
        std::fprintf(stderr, "%s: connection to %s failed: %s\n", spec_.name, url_.authority.c_str(), what.c_str());
        std::fflush(stderr);
    }

    void connected_phase() {
        websocket::stream_base::timeout limits{};
        limits.handshake_timeout = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(link_.timing().close_limit));
        limits.idle_timeout = websocket::stream_base::none();
        limits.keep_alive_pings = false;
        ws_.set_option(limits);
        ws_.read_message_max(kMaxMessage);
        beast::get_lowest_layer(ws_).rate_policy().linger = limits.handshake_timeout;
        last_pong_ = Clock::now();
        hooks_.opened();
        running_ = 4;
        spawn(reader());
        spawn(writer());
        spawn(heartbeat());
        spawn(stop_watcher());
    }

    void spawn(asio::awaitable<AttemptResult> task) {
        asio::co_spawn(impl_.ioc, std::move(task), [this](std::exception_ptr error, AttemptResult r) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    r = failed_result(e.what());
                } catch (...) {
                    r = failed_result("unknown failure");
                }
                if (!link_.stop_requested()) trace(r.what);
            }
            end(std::move(r));
            if (--running_ == 0) {
                close_timer_.cancel();
                open_timer_.cancel();
            }
        });
    }

    // The first task to end decides the outcome; the others are woken and
    // the connection closed.
    void end(AttemptResult r) {
        if (over_) return;
        over_ = true;
        result_ = std::move(r);
        heartbeat_.cancel();
        poll_.cancel();
        signal_.cancel();
        if (!ws_.is_open()) force_close();
        close_timer_.expires_after(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(link_.timing().close_limit)));
        close_timer_.async_wait([this](error_code ec) {
            if (!ec) force_close();
        });
    }

    asio::awaitable<AttemptResult> reader() {
        beast::flat_buffer buffer;
        for (;;) {
            error_code ec;
            co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == websocket::error::closed) {
                const auto& why = ws_.reason();
                const int code = static_cast<int>(why.code);
                if (normal_close(code)) co_return AttemptResult{};
                co_return closed_result(code, std::string(why.reason.c_str()));
            }
            if (ec == websocket::error::message_too_big) co_return closed_result(1009);
            if (ec == websocket::error::bad_frame_payload) co_return closed_result(1007);
            // Every other violation (a masked or reserved frame, an oversized or
            // fragmented control frame, a bad close code...): Beast has sent 1002.
            if (ec == websocket::condition::protocol_violation) co_return closed_result(1002);
            if (ec) {
                if (transport_lost(ec) || over_) co_return closed_result(1006);
                throw boost::system::system_error(ec);
            }
            std::string text = beast::buffers_to_string(buffer.data());
            buffer.consume(buffer.size());
            if (over_) continue;
            if (hooks_.message(std::move(text), !ws_.got_text())) last_pong_ = Clock::now();
        }
    }

    asio::awaitable<AttemptResult> writer() {
        for (;;) {
            error_code ec;
            auto redirect = asio::redirect_error(asio::use_awaitable, ec);
            if (over_) {
                std::string text;
                if (link_.take(text, true)) {
                    ws_.text(true);
                    co_await ws_.async_write(asio::buffer(text), redirect);
                    if (!ec) continue;
                } else if (ws_.is_open()) {
                    co_await ws_.async_close(websocket::close_code::normal, redirect);
                }
                co_return AttemptResult{};
            }
            if (ping_due_) {
                ping_due_ = false;
                ws_.text(true);
                co_await ws_.async_write(asio::buffer(kPing, 15), redirect);
                if (ec) co_return write_failure(ec);
                if (spec_.pong_watchdog &&
                    Clock::now() - last_pong_ > link_.scaled(spec_.ping_interval * 2.2)) {
                    end(AttemptResult{});
                }
                continue;
            }
            std::string text;
            if (!link_.stop_requested() && link_.take(text, false)) {
                ws_.text(true);
                co_await ws_.async_write(asio::buffer(text), redirect);
                if (ec) co_return write_failure(ec);
                continue;
            }
            if (link_.stop_requested()) {
                end(AttemptResult{});
                continue;
            }
            signal_.expires_at(Clock::time_point::max());
            co_await signal_.async_wait(redirect);
        }
    }

    AttemptResult write_failure(const error_code& ec) {
        if (transport_lost(ec)) {
            // The reader reports how the connection ended; this only ends the phase.
            return closed_result(1006);
        }
        throw boost::system::system_error(ec);
    }

    asio::awaitable<AttemptResult> heartbeat() {
        for (;;) {
            if (link_.stop_requested()) co_return AttemptResult{};
            error_code ec;
            heartbeat_.expires_after(link_.scaled(spec_.ping_interval));
            co_await heartbeat_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (over_) co_return AttemptResult{};
            if (ec) continue;
            ping_due_ = true;
            signal_.cancel();
        }
    }

    // Ends the phase on a stop. A stop comes as on_stop, posted to this
    // thread, whose end() cancels the wait: nothing is polled, so a quiet
    // connection does not wake the thread.
    asio::awaitable<AttemptResult> stop_watcher() {
        for (;;) {
            if (link_.stop_requested() || over_) co_return AttemptResult{};
            error_code ec;
            poll_.expires_at(Clock::time_point::max());
            co_await poll_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    LinkSide& link_;
    BeastTransport& impl_;
    const ConnectSpec& spec_;
    ConnectionHooks& hooks_;
    const UrlParts url_;
    WsStream& ws_;
    tcp::resolver resolver_;
    asio::steady_timer open_timer_;
    asio::steady_timer signal_;
    asio::steady_timer heartbeat_;
    asio::steady_timer poll_;
    asio::steady_timer close_timer_;
    std::optional<AttemptResult> result_;
    Clock::time_point last_pong_{};
    int running_ = 0;
    bool open_done_ = false;
    bool timed_out_ = false;
    bool aborted_ = false;
    bool over_ = false;
    bool ping_due_ = false;
};

}  // namespace

AttemptResult BeastTransport::connect_and_run(LinkSide& link, const ConnectSpec& spec, const UrlParts& url,
                                              const std::string& ca_bundle, ConnectionHooks& hooks) {
    std::optional<asio::ssl::context> tls;
    try {
        if (url.tls) tls.emplace(make_ssl_context(ca_bundle));
    } catch (const std::exception& e) {
        return failed_result(e.what());
    }
    if (tls) {
        websocket::stream<beast::ssl_stream<TcpStream>> ws(ioc, *tls);
        Session session(link, *this, spec, hooks, url, ws);
        return session.run();
    }
    websocket::stream<TcpStream> ws(ioc);
    Session session(link, *this, spec, hooks, url, ws);
    return session.run();
}

}  // namespace socket_hub::detail

extern "C" __attribute__((visibility("default"))) socket_hub::detail::Transport* tessaro_socket_transport_new() {
    try {
        return new socket_hub::detail::BeastTransport;
    } catch (...) {
        return nullptr;
    }
}
