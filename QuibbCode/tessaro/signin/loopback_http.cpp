// The loopback server's serving with the HTTP library, as a module that the
// first sign-in that listens loads (see loopback_engine.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "game_clock/game_clock.h"
#include "tessaro/signin/loopback_engine.h"

namespace tessaro::signin {

namespace {

using Duration = std::chrono::steady_clock::duration;

Duration game_duration(double seconds) {
    return std::chrono::duration_cast<Duration>(game_clock::Seconds(seconds));
}

// One wait in real milliseconds towards a game-time deadline, at most a
// second, so that a change of the clock's speed or mode is seen soon.
int wait_ms(game_clock::TimePoint deadline) {
    const auto real = game_clock::real_duration(deadline - game_clock::now());
    return static_cast<int>(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(real).count(), 1, 1000));
}

void set_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::string address_text(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

constexpr char kHeadTooLarge[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// A connection as the library reads and writes it, starting with the bytes
// received already: every wait ends at the connection's deadline or when the
// server closes, and the library gets at most `head_cap` bytes; past them
// reads fail and its reply is suppressed, so that the caller answers 431.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, std::string received, game_clock::TimePoint deadline, std::size_t head_cap,
                   const std::atomic<bool>& closing)
        : fd_(fd), deadline_(deadline), head_cap_(head_cap), closing_(closing), buffer_(std::move(received)) {}

    bool capped() const { return capped_; }

    bool is_readable() const override { return position_ < buffer_.size() || wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (delivered_ >= head_cap_) {
            capped_ = true;
            return -1;
        }
        size = std::min(size, head_cap_ - delivered_);
        if (position_ == buffer_.size()) {
            if (!wait(POLLIN)) return -1;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return n < 0 ? -1 : 0;
            buffer_.assign(chunk, static_cast<std::size_t>(n));
            position_ = 0;
        }
        const std::size_t n = std::min(size, buffer_.size() - position_);
        std::copy_n(buffer_.data() + position_, n, ptr);
        position_ += n;
        delivered_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (capped_) return -1;
        return send_all(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }

    bool send_all(const char* ptr, std::size_t size) {
        std::size_t sent = 0;
        while (sent < size) {
            if (!wait(POLLOUT)) return false;
            const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(::getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    // Whether `events` came before the deadline and the server's close.
    bool wait(short events) const {
        for (;;) {
            if (closing_.load() || game_clock::now() >= deadline_) return false;
            pollfd p{fd_, events, 0};
            const int ready = ::poll(&p, 1, wait_ms(deadline_));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (query(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET) return;
        ip = address_text(address);
        port = ntohs(address.sin_port);
    }

    const int fd_;
    const game_clock::TimePoint deadline_;
    const std::size_t head_cap_;
    const std::atomic<bool>& closing_;
    std::string buffer_;
    std::size_t position_ = 0;  // in buffer_
    std::size_t delivered_ = 0;
    bool capped_ = false;
};

// Takes what the peer sent into `in` without waiting, at most `cap` + 1
// bytes in all; false once the peer closed or failed.
bool receive(int fd, std::string& in, std::size_t cap) {
    char chunk[4096];
    while (in.size() <= cap) {
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, cap + 1 - in.size()), MSG_DONTWAIT);
        if (n > 0) {
            in.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

void shut(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace

// The server: the library's, with the connection handling above.
class HttpEngine final : public LoopbackEngine {
public:
    HttpEngine(LoopbackOptions options, RequestHandler handler);
    ~HttpEngine() override;

    int port() const override { return port_; }
    void serve_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done,
                     std::stop_token stop) override;
    void close() override;

private:
    class Http;
    class Worker;
    // Ends the serving when it should end (the library's threads only).
    void check_stop(bool after_request);
    // Stops the library's server and shuts down the connection being served.
    void end_serving();

    LoopbackOptions options_;
    RequestHandler handler_;
    std::unique_ptr<Http> http_;
    Worker* worker_ = nullptr;  // the library's, while it serves
    int port_ = 0;
    std::atomic<bool> closing_{false};
    std::atomic<bool> stop_sent_{false};
    // Set by serve_until before the library's threads start.
    std::chrono::steady_clock::time_point deadline_{};
    std::stop_token stop_{};
    const std::function<bool()>* done_ = nullptr;
    std::mutex connection_mutex_;
    int connection_fd_ = -1;  // the connection being served, or -1
};

// The library's server; each accepted connection goes to the worker, which
// has it read through a DeadlineStream, one request, then closed.
class HttpEngine::Http final : public httplib::Server {
public:
    explicit Http(HttpEngine& owner) : owner_(owner) {}
    ~Http() override { close_listening(); }

    // The accept time of the connection the worker takes next (worker thread).
    game_clock::TimePoint accepted_at{};

    void close_listening() {
        const socket_t fd = svr_sock_.exchange(INVALID_SOCKET);
        if (fd != INVALID_SOCKET) ::close(fd);
    }

    // One request on `sock`, whose head arrived as `received`, then the
    // socket closes.
    void serve(int sock, std::string received, game_clock::TimePoint accepted) {
        {
            std::lock_guard lock(owner_.connection_mutex_);
            owner_.connection_fd_ = sock;
        }
        if (!owner_.closing_.load() && !owner_.stop_sent_.load()) {
            DeadlineStream stream(sock, std::move(received), accepted + game_duration(owner_.options_.connection_seconds),
                                  owner_.options_.max_head_bytes, owner_.closing_);
            bool closed = false;
            process_request(stream, true, closed, [](httplib::Request& req) {
                // The pages go out whole and uncompressed.
                req.headers.erase("Accept-Encoding");
                req.ranges.clear();
            });
            if (stream.capped()) stream.send_all(kHeadTooLarge, sizeof kHeadTooLarge - 1);
        }
        {
            std::lock_guard lock(owner_.connection_mutex_);
            owner_.connection_fd_ = -1;
        }
        shut(sock);
        owner_.check_stop(true);
    }

private:
    bool process_and_close_socket(socket_t sock) override;

    HttpEngine& owner_;
};

// The one worker thread. The library hands it the accepted connections in
// their order; it reads their heads side by side and serves each once its
// head is whole, or closes it without a reply once its deadline, counted
// from the accept, passes, so that silent and trickling peers never hold up
// the others. The library checks the serving's end through it, at every
// accept and after each quiet wait of the listening socket.
class HttpEngine::Worker final : public httplib::TaskQueue {
public:
    explicit Worker(HttpEngine& owner)
        : owner_(owner), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { run(); }) {}
    ~Worker() override {
        shutdown();
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(fn), game_clock::now()});
        }
        wake();
        owner_.check_stop(false);
    }

    // Closes the waiting connections and ends the thread.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
        }
        wake();
        if (thread_.joinable()) thread_.join();
    }

    void on_idle() override { owner_.check_stop(false); }

    // From the library's call on the worker thread: `sock` waits for its head.
    void arrive(int sock) {
        set_cloexec(sock);
        waiting_.push_back({sock, owner_.http_->accepted_at, {}, false});
    }

private:
    struct Job {
        std::function<void()> fn;
        game_clock::TimePoint accepted;
    };
    struct Waiting {
        int fd;
        game_clock::TimePoint accepted;
        std::string in;
        bool ended;  // the peer closed or failed
    };

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }

    bool complete(const Waiting& w) const {
        return w.ended || w.in.size() > owner_.options_.max_head_bytes || w.in.find("\r\n\r\n") != std::string::npos;
    }

    // Serves every waiting connection whose head is whole; closes those past
    // their deadline, and all of them once the serving ends.
    void serve_ready() {
        const auto life = game_duration(owner_.options_.connection_seconds);
        for (std::size_t i = 0; i < waiting_.size();) {
            Waiting& w = waiting_[i];
            const bool ending = owner_.closing_.load() || owner_.stop_sent_.load();
            if (ending || game_clock::now() >= w.accepted + life) {
                shut(w.fd);
            } else if (complete(w)) {
                owner_.http_->serve(w.fd, std::move(w.in), w.accepted);
            } else {
                ++i;
                continue;
            }
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    void run() {
        const auto life = game_duration(owner_.options_.connection_seconds);
        std::vector<pollfd> fds;
        for (;;) {
            std::deque<Job> jobs;
            bool stopping = false;
            {
                std::lock_guard lock(mutex_);
                jobs.swap(jobs_);
                stopping = shutdown_;
            }
            for (Job& job : jobs) {
                owner_.http_->accepted_at = job.accepted;
                job.fn();  // arrive()
            }
            if (stopping) break;
            serve_ready();

            auto wake_at = game_clock::now() + game_duration(1.0);
            fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
            for (const Waiting& w : waiting_) {
                fds.push_back({w.fd, POLLIN, 0});
                wake_at = std::min(wake_at, w.accepted + life);
            }
            if (::poll(fds.data(), fds.size(), wait_ms(wake_at)) < 0 && errno != EINTR) break;
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
            }
            for (std::size_t i = 0; i < waiting_.size(); ++i)
                if (fds[i + 1].revents != 0 && !receive(waiting_[i].fd, waiting_[i].in, owner_.options_.max_head_bytes))
                    waiting_[i].ended = true;
        }
        for (const Waiting& w : waiting_) shut(w.fd);
        waiting_.clear();
    }

    HttpEngine& owner_;
    const int wake_fd_;
    std::mutex mutex_;
    std::deque<Job> jobs_;
    bool shutdown_ = false;
    std::vector<Waiting> waiting_;  // worker thread only
    std::thread thread_;
};

bool HttpEngine::Http::process_and_close_socket(socket_t sock) {
    owner_.worker_->arrive(sock);
    return true;
}

namespace {

HttpReply plain_reply(int status, std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpReply reply;
    reply.status = status;
    reply.headers = std::move(headers);
    return reply;
}

}  // namespace

HttpEngine::HttpEngine(LoopbackOptions options, RequestHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
    if (options_.bind_address != "127.0.0.1")
        throw std::invalid_argument("the sign-in callback listens on 127.0.0.1 only");
    http_ = std::make_unique<Http>(*this);
    const auto connection_real = game_clock::real_duration(game_clock::Seconds(options_.connection_seconds));
    http_->new_task_queue = [this] {
        worker_ = new Worker(*this);
        return worker_;
    };
    // A plain socket, not shared with another process nor with a child.
    http_->set_socket_options([](socket_t fd) { set_cloexec(fd); });
    http_->set_logger(httplib::Logger{});
    http_->set_idle_interval(std::max<Duration>(game_clock::real_duration(game_clock::Seconds(options_.poll_seconds)),
                                                std::chrono::milliseconds(1)));
    // The socket time-outs of the accepted connections; the waits themselves
    // end at each connection's deadline. One request per connection, no body.
    http_->set_read_timeout(connection_real);
    http_->set_write_timeout(connection_real);
    http_->set_keep_alive_max_count(1);
    http_->set_payload_max_length(0);
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        HttpReply reply;
        if (req.method != "GET") {
            reply = plain_reply(405, {{"Allow", "GET"}});
        } else {
            try {
                reply = handler_(req.method, req.target);
            } catch (...) {
                reply = plain_reply(400);
            }
        }
        res.status = reply.status;
        // The library writes the length of the body itself.
        for (auto& [name, value] : reply.headers)
            if (::strcasecmp(name.c_str(), "Content-Length") != 0) res.set_header(name, value);
        res.body = std::move(reply.body);
        return httplib::Server::HandlerResponse::Handled;
    });
    http_->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 204) res.headers.erase("Content-Length");
    });
    port_ = http_->bind_to_any_port(options_.bind_address);
    if (port_ <= 0) throw std::system_error(errno ? errno : EADDRNOTAVAIL, std::generic_category(), "bind");
    if (options_.on_listening) options_.on_listening(port_);
}

HttpEngine::~HttpEngine() = default;

void HttpEngine::check_stop(bool after_request) {
    if (closing_.load() || stop_.stop_requested() || game_clock::now() >= deadline_ ||
        (after_request && done_ && *done_ && (*done_)()))
        end_serving();
}

void HttpEngine::end_serving() {
    // The library's stop acts on a running server only, and must come once;
    // one that comes too early is repeated by the next check.
    if (http_->is_running() && !stop_sent_.exchange(true)) http_->stop();
    std::lock_guard lock(connection_mutex_);
    if (connection_fd_ >= 0) ::shutdown(connection_fd_, SHUT_RDWR);
}

void HttpEngine::close() {
    closing_.store(true);
    end_serving();
}

void HttpEngine::serve_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done,
                                 std::stop_token stop) {
    deadline_ = deadline;
    stop_ = stop;
    done_ = &done;
    const std::stop_callback on_stop(stop, [this] { end_serving(); });
    const bool ended = closing_.load() || stop.stop_requested() || game_clock::now() >= deadline || (done && done());
    if (!ended) http_->listen_after_bind();
    http_->close_listening();
    done_ = nullptr;
}

}  // namespace tessaro::signin

tessaro::signin::LoopbackEngine* tessaro_loopback_open(const tessaro::signin::LoopbackOptions& options,
                                                       tessaro::signin::RequestHandler handler) {
    return new tessaro::signin::HttpEngine(options, std::move(handler));
}
