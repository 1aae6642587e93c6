#pragma once
// The development service's network side: one loopback port for HTTP and
// WebSockets, served by a fixed number of worker threads over asynchronous
// connections. A request is read with limits (head 16 KiB, body what its
// route takes and 8 MiB at most; a body beyond the limit is answered 413 as
// soon as its length is known, a POST, PUT or PATCH without a length 411) and
// handed to the handler whole; nothing of it is kept after the reply but the
// one line told to `log`. A request not complete in time is answered 408.
//
// Connections are bounded: at most `max_connections` at once. When they are
// all taken, the one that has waited longest for its client's request makes
// room (answered 503 when part of a request had come, closed when it was
// idle); a newcomer that finds nothing of the kind is answered 503. A socket
// that answers no ping for `socket_silence` is closed.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dev_service {

inline constexpr std::size_t kBodyLimit = 8u << 20;
inline constexpr std::size_t kHeadLimit = 16u << 10;
inline constexpr std::size_t kFrameLimit = 64u << 10;

struct HttpRequest {
    std::string method;
    std::string target;  // as sent
    std::string path;    // the target without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (any case), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    std::string body;  // empty: no body
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};  // more fields ("Allow")
};

// What an accepted socket belongs to, as the upgrade check found it.
struct SocketInfo {
    int user_id = 0;
    std::string channel;  // "presence" or "table"
    std::string table_id;
    std::string device_id;
};

// One open WebSocket. Sends are queued and written in order; every member
// function may be called from any thread.
class WsConnection {
public:
    virtual ~WsConnection() = default;
    virtual void send(std::string text) = 0;
    // Sends a close frame with this code after the frames queued before it.
    virtual void close(int code, std::string reason) = 0;
    // A ping after the queued frames; true once its pong came (the peer has
    // read what was sent before), false after `limit` or on a closed socket.
    virtual bool sync(std::chrono::milliseconds limit) = 0;
    virtual bool is_open() const = 0;
    int id = 0;
    std::string target;
    SocketInfo info;
};

struct ServerHooks {
    // A request that is not an upgrade. Runs on a worker thread. A HEAD
    // request's reply is sent without its body.
    std::function<HttpReply(const HttpRequest&)> http;
    // The largest body a request to `path` with `method` may carry; unset: kBodyLimit.
    std::function<std::size_t(const std::string& method, const std::string& path)> body_limit;
    // An upgrade request: 0 accepts it (after filling in `info`), any other
    // value is the HTTP status it is refused with.
    std::function<int(const HttpRequest&, SocketInfo& info)> ws_check;
    std::function<void(const std::shared_ptr<WsConnection>&)> ws_open;
    std::function<void(const std::shared_ptr<WsConnection>&, const std::string&)> ws_message;
    std::function<void(const std::shared_ptr<WsConnection>&)> ws_closed;
    // One line per request ("METHOD target status") and per upgrade ("WS target status").
    std::function<void(const std::string&)> log;
};

struct ServerOptions {
    int port = 8000;  // 0: one the system picks
    int workers = 4;
    // A connection between requests, and a request's body after its head.
    std::chrono::milliseconds idle_limit{30000};
    // A new connection's first request head.
    std::chrono::milliseconds head_limit{10000};
    // A socket that has received nothing, not even the pong of the ping sent
    // half-way, is closed: past the clients' own pings (every 30 s on the
    // presence socket, 70 s on a table socket).
    std::chrono::milliseconds socket_silence{150000};
    // Held at once (also kept below the process's descriptor limit).
    std::size_t max_connections = 1024;
};

class Server {
public:
    Server(ServerOptions options, ServerHooks hooks);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int port() const;
    std::size_t open_connections() const;
    // Closes every connection and joins the workers; the destructor calls it.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace dev_service
