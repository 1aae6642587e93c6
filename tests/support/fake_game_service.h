#pragma once
// A loopback stand-in for the game service's HTTP side, for tests and benches.
//
//   tessaro_test::FakeGameService service;                 // listens on 127.0.0.1, OS-chosen port
//   service.script("POST", "/login/", ScriptedReply::json(200, {...}));
//   SecureAPIClient client(service.api_url(), tokens);     // api_url() = site_url() + "/api"
//   ...
//   auto seen = service.requests();                        // method, raw target, headers, body, parts
//
// Routes are matched on the method and the path below the API prefix (the
// query left out), e.g. "/table/join/42/". An unscripted route gets the
// built-in answer: "/token/refresh/" renews (a fresh access JWT, the refresh
// token never rotated), "/login/" hands out a token pair, "/session/activate/"
// a session id; the friends routes ("/friends/", "/friends/requests/incoming/"
// and ".../outgoing/") list nothing, a friend request by address
// ("/friends/requests/") is sent (201, "exists" true), request actions
// ("/friends/requests/<id>/accept/", "decline/", "cancel/") and
// "/friends/<id>/unfriend/" succeed; anything else 404 {"error": "Not found"}. Every request is
// logged, scripted or not. Destroying the service (or stop()) ends stalls and
// trickles first, then joins the server thread.
//
// The same port serves the two socket paths: "/ws/presence/" and
// "/ws/gametable/<table id>/" (any other "/ws/" path is refused with 404).
// Frames for the client are queued per channel and go, in order, to the
// newest open connection of that channel, or wait for the next one:
//
//   service.send_frame(SocketChannel::table, R"({"type":"notify","event":"table.started"})");
//   service.close_socket(SocketChannel::presence, 4001, "elsewhere");
//   service.play_round(round);          // a round file's steps, on a thread of its own
//   auto sent = service.frames(SocketChannel::table);   // every frame the client sent
//
// {"type":"ping"} is answered with {"type":"pong"} (and logged like any frame).
// Waits of the service (a round's awaits, wait_frames) end at socket_deadline.
// With tls the sockets are not served (every connection goes to the REST side).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tessaro_test {

struct RecordedPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query, not decoded ("/api//x/?a=1")
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                 // raw body (empty for a multipart upload)
    std::vector<RecordedPart> parts;  // multipart/form-data parts

    // The first header of that name (any case), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
    // The path below the API prefix without the query.
    std::string route(const std::string& api_prefix = "/api") const;
};

// What a route answers.
struct ScriptedReply {
    enum class Kind { normal, stall, trickle, redirect };

    int status = 200;
    std::string body{};
    std::string content_type = "application/json";
    std::string location{};                // redirect target
    std::chrono::milliseconds delay{0};    // before answering
    Kind kind = Kind::normal;

    static ScriptedReply json(int status, const nlohmann::ordered_json& body);
    static ScriptedReply text(int status, std::string body, std::string content_type = "text/plain");
    static ScriptedReply html(int status = 502);           // a proxy's error page
    static ScriptedReply empty(int status = 200);          // no body at all
    static ScriptedReply json_list(int status = 200);      // [1, 2, 3]
    static ScriptedReply huge(std::size_t bytes = 9u << 20);  // a JSON text of that size
    static ScriptedReply stall();                          // accepts, never answers (until stop)
    static ScriptedReply trickle();                        // 200, then one byte every 200 ms
    static ScriptedReply redirect(std::string location, int status = 302);

    ScriptedReply after(std::chrono::milliseconds wait) &&;
};

struct ServiceOptions {
    bool tls = false;                          // https with a test CA made at start-up
    std::string api_prefix = "/api";
    std::chrono::seconds access_lifetime{300};  // exp of the access tokens it issues
    // Longest wait of the socket side: it only ends a round or a wait that
    // hangs, far above what a loaded machine takes.
    std::chrono::milliseconds socket_deadline{60000};
    int port = 0;  // the loopback port to listen on; 0: one the system picks
};

enum class SocketChannel { presence, table };

// One opening handshake on a socket path.
struct SocketConnect {
    int id = 0;  // 1, 2, ... over both channels
    SocketChannel channel = SocketChannel::presence;
    std::string target;    // as sent
    std::string table_id;  // table channel: the path's id, percent-decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<int> refused;  // the HTTP status it was refused with
    std::optional<std::string> header(const std::string& name) const;
};

// One frame the client sent.
struct ReceivedFrame {
    SocketChannel channel = SocketChannel::presence;
    int connection = 0;  // SocketConnect::id
    std::string text;
    bool binary = false;
};

// A close frame received from the client.
struct SocketClose {
    SocketChannel channel = SocketChannel::presence;
    int connection = 0;  // SocketConnect::id
    int code = 0;        // 1005: none in the frame
};

// How the round being played stands.
struct RoundPlay {
    bool running = false;
    bool done = false;     // every step carried out
    bool failed = false;   // a wait reached the deadline or a step was malformed
    std::string what{};    // why it failed
    std::size_t steps = 0;  // steps carried out
    bool waiting = false;   // at an await, the client having read every frame sent before it
    std::size_t timed_out = 0;  // awaits whose "or_after" time passed, their fallback sent
};

class FakeGameService {
public:
    explicit FakeGameService(ServiceOptions options = {});
    ~FakeGameService();
    FakeGameService(const FakeGameService&) = delete;
    FakeGameService& operator=(const FakeGameService&) = delete;

    int port() const { return port_; }
    std::string site_url() const;  // "http(s)://127.0.0.1:<port>"
    std::string api_url() const;   // site_url() + api prefix
    // The base address a client is given (its REST calls and its sockets): api_url().
    std::string base_url() const { return api_url(); }
    // TLS only: the CA that signed the server's certificate, and one that did not.
    std::string ca_file() const;
    std::string other_ca_file() const;

    void script(const std::string& method, const std::string& route, ScriptedReply reply);
    void unscript(const std::string& method, const std::string& route);
    // What every route without a script of its own answers, built-in routes
    // included; nullopt: the built-in answers again.
    void script_every_route(std::optional<ScriptedReply> reply);

    // Answers the requests that no script names, before the built-in
    // answers (nullopt: the built-in one). Runs on the server's threads.
    using Handler = std::function<std::optional<ScriptedReply>(const RecordedRequest&)>;
    void set_handler(Handler handler);
    // Told of every request with the status it is answered with (server threads).
    using Observer = std::function<void(const RecordedRequest&, int status)>;
    void set_observer(Observer observer);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& route) const;
    std::size_t request_count() const;
    void clear_log();

    // Tokens as the built-in routes hand them out: HS256 JWTs with a real
    // "exp" (the signature is never checked by the client).
    std::string issue_access_token(std::chrono::seconds lifetime, int user_id = 1);
    std::string issue_access_token() { return issue_access_token(options_.access_lifetime); }
    std::string issue_refresh_token(int user_id = 1);
    void revoke_refresh_tokens();  // /token/refresh/ answers 401 from now on
    std::size_t renewals() const;  // successful /token/refresh/ answers

    // --- sockets ---
    // Queues a text frame, sent verbatim.
    void send_frame(SocketChannel channel, std::string text);
    void send_frame(SocketChannel channel, const nlohmann::ordered_json& frame);  // compact ASCII
    // Queues a close with this code and reason (after the frames queued before it).
    void close_socket(SocketChannel channel, int code, std::string reason = {});
    // Upgrades on the channel are answered with this HTTP status; nullopt: accepted again.
    void refuse_sockets(SocketChannel channel, std::optional<int> status);

    // Plays the steps of a round file on a thread of its own (a running play
    // is ended first). A step is one object:
    //   {"presence": frame} / {"table": frame}   queue the frame (an object, or a text sent verbatim)
    //   {"await": {members}}                     wait for the next table frame from the client
    //                                            holding these members (earlier frames are passed)
    //   {"await": {..}, "or_after": {"seconds": S, "steps": [frame steps]}}
    //                                            as above for at most S seconds; then the client's
    //                                            frames so far are passed, the steps' frames sent
    //                                            and the play goes on (a service acting for a
    //                                            player whose time is up)
    //   {"await_connect": "table"|"presence"}    wait for the next connection of the channel
    //   {"close": {"channel": .., "code": .., "reason": ..}}
    //   {"await_release": "name"}                wait until release_round("name") (or "*")
    // The frames of an await are counted from the start of the play. The two
    // sockets keep the steps' order: a frame that follows frames of the other
    // socket is sent once the client has read those (a WebSocket ping after
    // them has its pong), as with a real service whose notifications are far
    // apart; a close ends that wait for what came before it.
    void play_round(nlohmann::ordered_json steps);
    // Opens a gate of the round for good; "*" opens every gate.
    void release_round(const std::string& gate);
    // Reads a round file (a JSON array of steps) and plays it.
    void play_round_file(const std::string& path);
    RoundPlay round_play() const;
    // Waits until the play is no longer running (true) or `limit` passed.
    bool wait_round(std::chrono::milliseconds limit);

    std::vector<ReceivedFrame> frames(std::optional<SocketChannel> channel = {}) const;
    std::vector<SocketConnect> socket_connects() const;
    std::size_t open_sockets(SocketChannel channel) const;
    // Waits until `pred(frames())` holds; false at the socket deadline.
    bool wait_frames(const std::function<bool(const std::vector<ReceivedFrame>&)>& pred) const;
    bool wait_open(SocketChannel channel, std::size_t count = 1) const;
    // The close frames received, in order; waits until `count` came (false at the deadline).
    std::vector<SocketClose> socket_closes() const;
    bool wait_closes(std::size_t count) const;

    // Ends stalls and trickles and stops serving; the destructor calls it.
    void stop();

    class Sockets;  // the socket side and the shared port (fake_game_sockets.cpp)

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    ScriptedReply builtin(const RecordedRequest& request);
    void wait_stoppable(std::chrono::milliseconds wait);

    ServiceOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::unique_ptr<Sockets> sockets_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    // Shared with the requests being answered: a large body is sent from here, not copied per request.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const ScriptedReply>> routes_;
    std::shared_ptr<const ScriptedReply> every_route_;
    Handler handler_;
    Observer observer_;
    std::vector<RecordedRequest> log_;
    std::vector<std::string> refresh_tokens_;
    std::size_t renewals_ = 0;
    std::size_t serial_ = 0;
};

// A JWT signed with HS256 under a fixed test key: header {"alg","typ"}, payload
// {"token_type", "exp", "iat", "jti", "user_id"}.
std::string make_test_jwt(const std::string& token_type, std::chrono::system_clock::time_point exp,
                          const std::string& jti, int user_id = 1);

// The "exp" of a JWT (payload decoded without checking), or nullopt.
std::optional<long long> jwt_exp(const std::string& token);
// The claims of a JWT that make_test_jwt signed and that has not expired;
// nullopt for any other text.
std::optional<nlohmann::ordered_json> verified_jwt_claims(const std::string& token);

// Loopback ports that take a connection and never answer.
class SilentListener {
public:
    // full_backlog: connecting never completes (a time-out while connecting).
    // Otherwise the connection is accepted and nothing is ever sent.
    explicit SilentListener(bool full_backlog);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& scheme = "http") const;

private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::vector<int> held_;
    std::thread acceptor_;
    std::atomic<bool> stop_{false};
};

// A loopback URL on a port that nothing listens on (a refused connection).
std::string closed_port_url();

}  // namespace tessaro_test
