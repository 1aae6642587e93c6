#include "tessaro/signin/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "game_clock/game_clock.h"
#include "tessaro/signin/pkce.h"

namespace tessaro::signin {

// ---- flow state ----------------------------------------------------------

bool FlowState::record(CallbackOutcome outcome) {
    std::lock_guard lock(mutex_);
    if (outcome_.recorded()) return false;
    outcome_ = std::move(outcome);
    return true;
}

bool FlowState::has_outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_.recorded();
}

CallbackOutcome FlowState::outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

std::atomic<bool> FlowReservation::taken_{false};

std::shared_ptr<FlowState> FlowReservation::begin_flow(CallbackMode mode, std::string state) {
    bool expected = false;
    if (!taken_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return nullptr;
    return std::make_shared<FlowState>(mode, std::move(state));
}

void FlowReservation::end_flow() { taken_.store(false, std::memory_order_release); }

bool FlowReservation::flow_active() { return taken_.load(std::memory_order_acquire); }

// ---- the callback ----------------------------------------------------------

std::string reply_page(bool ok, std::string_view message) {
    std::string page = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
    page += ok ? "Done" : "Error";
    page += "</title></head>\n<body style=\"font-family: system-ui; padding: 24px;\">\n  <h3>";
    page += message;
    page += "</h3>\n</body></html>";
    return page;
}

namespace {

HttpReply page_reply(int status, bool ok, std::string_view message) {
    HttpReply reply;
    reply.status = status;
    reply.body = reply_page(ok, message);
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Content-Length", std::to_string(reply.body.size())}};
    return reply;
}

const char* text(bool chinese, const char* zh, const char* en) { return chinese ? zh : en; }

// The value of a query parameter as a JSON text, or null.
nlohmann::ordered_json json_or_null(const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

HttpReply reply_ok(std::string_view message) { return page_reply(200, true, message); }
HttpReply reply_bad(std::string_view message) { return page_reply(400, false, message); }
HttpReply reply_no_content() {
    HttpReply reply;
    reply.status = 204;
    return reply;
}

HttpReply handle_callback(FlowState& flow, std::string_view target, bool chinese) {
    if (flow.has_outcome()) return reply_no_content();
    const std::size_t mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    if (path != "/callback") return reply_no_content();
    const FormPairs query = parse_form(mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1));

    auto refuse = [&flow](std::string error, HttpReply reply) {
        CallbackOutcome outcome;
        outcome.auth_error = std::move(error);
        return flow.record(std::move(outcome)) ? reply : reply_no_content();
    };

    if (auto error = first_value(query, "error"))
        return refuse(*error, reply_ok(text(chinese, "登录取消或失败。您可以关闭此窗口。",
                                            "Login canceled or failed. You can close this window.")));

    const std::optional<std::string> state = first_value(query, "state");
    if (!flow.state_expected().empty() && state != flow.state_expected())
        return refuse("state_mismatch", reply_bad(text(chinese, "状态不匹配。请关闭此窗口并重试。",
                                                       "State mismatch. Please close this window and try again.")));

    CallbackOutcome outcome;
    switch (flow.mode()) {
        case CallbackMode::code: {
            auto code = first_value(query, "code");
            if (!code)
                return refuse("missing_code", reply_bad(text(chinese, "缺少授权代码。请重试。",
                                                             "Missing authorization code. Please try again.")));
            outcome.auth_code = std::move(code);
            break;
        }
        case CallbackMode::tokens: {
            const auto access = first_value(query, "access_token");
            const auto refresh = first_value(query, "refresh_token");
            const auto ticket = first_value(query, "apple_login_ticket");
            auto identity = first_value(query, "identity_token");
            if (!identity) identity = first_value(query, "id_token");
            nlohmann::ordered_json record = nlohmann::ordered_json::object();
            if (access) {
                record["access_token"] = *access;
                record["refresh_token"] = json_or_null(refresh);
            } else if (ticket) {
                record["provider"] = "apple";
                record["platform"] = json_or_null(first_value(query, "platform"));
                record["apple_login_ticket"] = *ticket;
                record["state"] = json_or_null(state);
            } else if (identity) {
                record["provider"] = "apple";
                record["identity_token"] = *identity;
                record["id_token"] = *identity;
                record["code"] = json_or_null(first_value(query, "code"));
                record["state"] = json_or_null(state);
            } else {
                return refuse("missing_login_token", reply_bad(text(chinese, "缺少登录令牌。请重试。",
                                                                    "Missing login token. Please try again.")));
            }
            outcome.result = std::move(record);
            break;
        }
        case CallbackMode::other:
            return refuse("invalid_oauth_handler_mode", reply_bad("Invalid OAuth handler mode."));
    }
    if (!flow.record(std::move(outcome))) return reply_no_content();
    return reply_ok(text(chinese, "登录完成。您可以关闭此窗口。", "Login complete. You can close this window now."));
}

// ---- the server --------------------------------------------------------------

namespace {

constexpr std::size_t kMaxConnections = 64;

const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 405: return "Method Not Allowed";
        case 431: return "Request Header Fields Too Large";
        default: return "Status";
    }
}

std::string serialize(const HttpReply& reply) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    return out;
}

HttpReply plain_reply(int status, std::vector<std::pair<std::string, std::string>> extra = {}) {
    HttpReply reply;
    reply.status = status;
    reply.headers = std::move(extra);
    reply.headers.emplace_back("Content-Length", "0");
    return reply;
}

void shut(int fd) {
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

struct LoopbackServer::Connection {
    int fd = -1;
    game_clock::TimePoint deadline;
    std::string in;
    std::string out;
    std::size_t sent = 0;
    bool writing = false;
    bool handled = false;  // went to the handler
};

LoopbackServer::LoopbackServer(LoopbackOptions options, RequestHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
    if (options_.bind_address != "127.0.0.1")
        throw std::invalid_argument("the sign-in callback listens on 127.0.0.1 only");
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) throw_errno("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        const int error = errno;
        close_sockets();
        throw std::system_error(error, std::generic_category(), "bind");
    }
    socklen_t length = sizeof address;
    if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        close_sockets();
        throw std::system_error(error, std::generic_category(), "listen");
    }
    port_ = ntohs(address.sin_port);
    if (options_.on_listening) options_.on_listening(port_);
}

LoopbackServer::~LoopbackServer() { close_sockets(); }

void LoopbackServer::close() {
    closing_.store(true);
    std::lock_guard lock(close_mutex_);
    if (!sockets_closed_ && wake_fds_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fds_[1], &byte, 1);
    }
}

void LoopbackServer::close_sockets() {
    std::lock_guard lock(close_mutex_);
    if (sockets_closed_) return;
    sockets_closed_ = true;
    if (listen_fd_ >= 0) ::close(listen_fd_);
    for (int& fd : wake_fds_)
        if (fd >= 0) ::close(fd);
    listen_fd_ = -1;
    wake_fds_[0] = wake_fds_[1] = -1;
}

bool LoopbackServer::read_from(Connection& c) {
    char buffer[2048];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.in.append(buffer, static_cast<std::size_t>(n));
            if (c.in.find("\r\n\r\n") != std::string::npos || c.in.size() > options_.max_head_bytes) return true;
            continue;
        }
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

void LoopbackServer::respond(Connection& c) {
    const std::size_t end = c.in.find("\r\n\r\n");
    HttpReply reply;
    if (end == std::string::npos || end + 4 > options_.max_head_bytes) {
        reply = plain_reply(431);
    } else {
        const std::string_view head(c.in.data(), end);
        const std::string_view line = head.substr(0, head.find("\r\n"));
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos || line.substr(sp2 + 1).rfind("HTTP/", 0) != 0) {
            reply = plain_reply(400);
        } else {
            const std::string_view method = line.substr(0, sp1);
            const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            if (method != "GET") {
                reply = plain_reply(405, {{"Allow", "GET"}});
            } else {
                c.handled = true;
                try {
                    reply = handler_(method, target);
                } catch (...) {
                    reply = plain_reply(400);
                }
            }
        }
    }
    c.out = serialize(reply);
    c.in.clear();
    c.writing = true;
}

void LoopbackServer::serve_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done,
                                 std::stop_token stop) {
    std::vector<Connection> connections;
    const auto poll_wait = game_clock::Seconds(options_.poll_seconds);
    for (;;) {
        if (closing_.load() || stop.stop_requested()) break;
        const bool writes_pending =
            std::any_of(connections.begin(), connections.end(), [](const Connection& c) { return c.writing; });
        if (!writes_pending && done && done()) break;
        auto now = game_clock::now();
        if (now >= deadline) break;

        // Connections past their deadline are closed without a reply.
        std::erase_if(connections, [now](Connection& c) {
            if (now < c.deadline) return false;
            shut(c.fd);
            return true;
        });

        auto wake_at = std::min(deadline, now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(poll_wait));
        for (const Connection& c : connections) wake_at = std::min(wake_at, c.deadline);
        const auto real = game_clock::real_duration(wake_at - now);
        const int timeout_ms =
            static_cast<int>(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(real).count(), 1, 1000));

        std::vector<pollfd> fds;
        fds.push_back({listen_fd_, POLLIN, 0});
        fds.push_back({wake_fds_[0], POLLIN, 0});
        for (const Connection& c : connections)
            fds.push_back({c.fd, static_cast<short>(c.writing ? POLLOUT : POLLIN), 0});
        const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;  // close()

        now = game_clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            const short revents = fds[i + 2].revents;
            if (revents == 0) continue;
            bool keep = true;
            if (c.writing) {
                while (c.sent < c.out.size()) {
                    const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
                    if (n > 0) {
                        c.sent += static_cast<std::size_t>(n);
                        continue;
                    }
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
                    keep = false;
                    break;
                }
                if (c.sent >= c.out.size()) keep = false;
            } else {
                keep = read_from(c);
                if (keep && (c.in.find("\r\n\r\n") != std::string::npos || c.in.size() > options_.max_head_bytes))
                    respond(c);
            }
            if (!keep) {
                shut(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });

        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                if (connections.size() >= kMaxConnections) {
                    shut(fd);
                    continue;
                }
                Connection c;
                c.fd = fd;
                c.deadline =
                    now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              game_clock::Seconds(options_.connection_seconds));
                connections.push_back(std::move(c));
            }
        }
    }
    for (Connection& c : connections) shut(c.fd);
    close_sockets();
}

}  // namespace tessaro::signin
