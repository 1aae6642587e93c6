/*
 * Runs a loopback HTTP or HTTPS server that logs what a client sends and answers as the test has
 * set up. Each request passes through `handle`, which records it, picks a reply from the route
 * scripts, the catch-all reply, the handler or the built-in routes, in that order, and then sends,
 * delays, stalls or trickles it. The scripts, log, tokens, serial counter and stop flag are shared
 * between test and server threads under `mutex_`, which is not recursive, so callbacks and token
 * issuing run with it released. `stop` raises the flag before joining, because workers may be
 * asleep inside a reply. Separate helpers sign and check HS256 tokens and provide ports that stay
 * silent or refuse connections.
 */
#include "fake_game_service.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <stdexcept>

#include "fake_game_sockets.h"
#include "test_tls.h"

namespace tessaro_test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// `make_test_jwt` and `verified_jwt_claims` must use the same key, or no issued token would
// verify.
constexpr std::string_view kSigningKey = "tessaro-fake-service-signing-key";

// The sizes are compared first because this form of `std::equal` reads as many characters of `b`
// as `a` has. The casts matter too: `std::tolower` is undefined for negative `char` values.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string base64url(std::string_view bytes) {
    // `EVP_EncodeBlock` writes four characters per started group of three bytes, plus a
    // terminating NUL that its result does not count. A 32-byte MAC needs 4 * 11 + 1 = 45 bytes,
    // returns 44, and loses one '=' below to give 43 characters.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::optional<std::string> base64url_decode(std::string text) {
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    // Restores the '=' signs that `base64url` removed. 43 characters give (4 - 3) % 4 = 1; the
    // outer modulo turns a length already divisible by four into 0 instead of 4.
    const std::size_t pad = (4 - text.size() % 4) % 4;
    text.append(pad, '=');
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // `EVP_DecodeBlock` counts padding as decoded zero bytes, so its result is a multiple of
    // three. For the 43-character example it returns 33, and taking off `pad` leaves the 32 real
    // bytes.
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// Port 0 lets the system choose a free port on bind; `bound_port` then reads back which one it
// was.
sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

int bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// cpp-httplib adds these entries to the header map itself, from the socket's addresses. Leaving
// them out keeps the log to what the client sent.
bool is_pseudo_header(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

// --- RecordedRequest --------------------------------------------------------

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return std::nullopt;
}

std::string RecordedRequest::route(const std::string& api_prefix) const {
    // Without a '?' `find` gives `npos` and the whole target is kept. With the prefix "/api",
    // "/api/table/join/42/?a=1" becomes "/table/join/42/"; a target that does not start with the
    // prefix keeps its full path.
    std::string path = target.substr(0, target.find('?'));
    if (path.rfind(api_prefix, 0) == 0) path.erase(0, api_prefix.size());
    return path;
}

// --- ScriptedReply ------------------------------------------------------------

ScriptedReply ScriptedReply::json(int status, const nlohmann::ordered_json& body) {
    return {.status = status, .body = body.dump(-1, ' ', true)};
}

ScriptedReply ScriptedReply::text(int status, std::string body, std::string content_type) {
    return {.status = status, .body = std::move(body), .content_type = std::move(content_type)};
}

ScriptedReply ScriptedReply::html(int status) {
    return text(status, "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>",
                "text/html");
}

ScriptedReply ScriptedReply::empty(int status) { return text(status, "", "application/json"); }

ScriptedReply ScriptedReply::json_list(int status) { return text(status, "[1, 2, 3]", "application/json"); }

// The body is one JSON string whose quotes count towards the size: `huge(5)` gives three letters
// between two quotes. Sizes below 2 are raised to 2, since both quotes need room.
ScriptedReply ScriptedReply::huge(std::size_t bytes) {
    std::string body(std::max<std::size_t>(bytes, 2), 'a');
    body.front() = '"';
    body.back() = '"';
    return text(200, std::move(body), "application/json");
}

ScriptedReply ScriptedReply::stall() { return {.kind = Kind::stall}; }

ScriptedReply ScriptedReply::trickle() { return {.kind = Kind::trickle}; }

ScriptedReply ScriptedReply::redirect(std::string location, int status) {
    return {.status = status, .body = "", .location = std::move(location), .kind = Kind::redirect};
}

// Callable only on an rvalue, as in `ScriptedReply::json(200, body).after(50ms)`. The reply is
// moved out, so its body is not copied.
ScriptedReply ScriptedReply::after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

// --- tokens -------------------------------------------------------------------

std::string make_test_jwt(const std::string& token_type, std::chrono::system_clock::time_point exp,
                          const std::string& jti, int user_id) {
    // Token times are whole seconds since the epoch; the fraction is cut off.
    const auto seconds = [](auto t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    const Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    const Json payload = {{"token_type", token_type},
                          {"exp", seconds(exp)},
                          {"iat", seconds(std::chrono::system_clock::now())},
                          {"jti", jti},
                          {"user_id", user_id}};
    // The signature covers the encoded text, not the JSON, so a checker can work on the token's
    // own characters without serialising anything again.
    const std::string signing_input = base64url(header.dump()) + "." + base64url(payload.dump());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    HMAC(EVP_sha256(), kSigningKey.data(), static_cast<int>(kSigningKey.size()),
         reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac, &mac_len);
    return signing_input + "." + base64url(std::string_view(reinterpret_cast<const char*>(mac), mac_len));
}

std::optional<long long> jwt_exp(const std::string& token) {
    const auto first = token.find('.');
    // When there is no first dot the search starts at `npos` and fails again. Adding 1 to `npos`
    // would wrap to 0 and search from the start.
    const auto second = token.find('.', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    const auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    // With exceptions turned off, malformed JSON gives a discarded value, which fails the
    // `is_object` test below and ends as `nullopt`.
    const Json claims = Json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number()) return std::nullopt;
    return claims["exp"].get<long long>();
}

std::optional<nlohmann::ordered_json> verified_jwt_claims(const std::string& token) {
    const auto first = token.find('.');
    const auto second = token.find('.', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    // Everything before the second dot is signed again and compared with the rest of the token;
    // the payload is decoded only once that matches.
    const std::string signing_input = token.substr(0, second);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    HMAC(EVP_sha256(), kSigningKey.data(), static_cast<int>(kSigningKey.size()),
         reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac, &mac_len);
    const std::string expected = base64url(std::string_view(reinterpret_cast<const char*>(mac), mac_len));
    const std::string given = token.substr(second + 1);
    // The length test must come first, because `CRYPTO_memcmp` reads `given.size()` bytes from
    // both buffers.
    if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0)
        return std::nullopt;
    const auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    Json claims = Json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number()) return std::nullopt;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    // A token is already expired in the second its "exp" names: with "exp" 1000 it passes at 999
    // and fails at 1000.
    if (claims["exp"].get<long long>() <= now) return std::nullopt;
    return claims;
}

std::string FakeGameService::issue_access_token(std::chrono::seconds lifetime, int user_id) {
    std::lock_guard lock(mutex_);
    // The serial makes tokens differ even when issued within the same second. Access tokens,
    // refresh tokens and session ids share the counter, so a first login on a new service yields
    // "a1" and "r2".
    return make_test_jwt("access", std::chrono::system_clock::now() + lifetime, "a" + std::to_string(++serial_), user_id);
}

std::string FakeGameService::issue_refresh_token(int user_id) {
    std::lock_guard lock(mutex_);
    std::string token = make_test_jwt("refresh", std::chrono::system_clock::now() + std::chrono::hours(24 * 7),
                                      "r" + std::to_string(++serial_), user_id);
    // The built-in refresh route accepts exactly the tokens in this list. It looks at membership,
    // not at "exp", so a token keeps working until it is revoked.
    refresh_tokens_.push_back(token);
    return token;
}

// Empties the list only; refresh tokens issued afterwards are accepted.
void FakeGameService::revoke_refresh_tokens() {
    std::lock_guard lock(mutex_);
    refresh_tokens_.clear();
}

// Counts renewals made by the built-in route. A refresh answered by a script or the handler does
// not add to it.
std::size_t FakeGameService::renewals() const {
    std::lock_guard lock(mutex_);
    return renewals_;
}

// The friends routes: empty lists, and every request action accepted.
static std::optional<ScriptedReply> builtin_friends(const std::string& method, const std::string& route) {
    // The id may be any single non-empty path segment. Being static, the expressions are compiled
    // once, on first use.
    static const std::regex request_action(R"(^/friends/requests/[^/]+/(accept|decline|cancel)/$)");
    static const std::regex unfriend(R"(^/friends/[^/]+/unfriend/$)");
    if (method == "GET" && route == "/friends/")
        return ScriptedReply::json(200, {{"friends", Json::array()}, {"tables", Json::object()}});
    if (method == "GET" && (route == "/friends/requests/incoming/" || route == "/friends/requests/outgoing/"))
        return ScriptedReply::json(200, {{"requests", Json::array()}});
    // From here on only POST routes are left; `nullopt` sends the caller on to its 404 answer.
    if (method != "POST") return std::nullopt;
    if (route == "/friends/requests/")
        return ScriptedReply::json(201, {{"message", "Friend request sent."}, {"exists", true}});
    std::smatch match;
    if (std::regex_match(route, match, request_action))
    {
        // "/friends/requests/7/decline/" captures "decline" and is answered with "Friend request
        // declined."
        const std::string done = match[1] == "accept" ? "accepted" : match[1] == "decline" ? "declined" : "cancelled";
        return ScriptedReply::json(200, {{"message", "Friend request " + done + "."}});
    }
    if (std::regex_match(route, unfriend)) return ScriptedReply::json(200, {{"message", "Friend removed."}});
    return std::nullopt;
}

// --- the service ----------------------------------------------------------------

FakeGameService::FakeGameService(ServiceOptions options) : options_(std::move(options)) {
    if (options_.tls) {
        const TestCertificates& certs = test_certificates();
        server_ = std::make_unique<httplib::SSLServer>(certs.server_cert_file.c_str(), certs.server_key_file.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("fake game service: server set-up failed");
    // A stalled, delayed or trickling reply holds its worker thread until it ends, so the pool
    // size limits how many can hang while others are still answered. The server takes ownership of
    // the pool.
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // An idle kept-alive connection also holds a worker, so it is let go after one second.
    server_->set_keep_alive_timeout(1);
    // One handler takes every path of these methods, so unknown routes reach `builtin` and are
    // logged too.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Patch(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    // Binding here, before the thread starts, makes the port known and lets a failure be thrown to
    // the caller.
    const int rest_port = server_->bind_to_any_port("127.0.0.1");
    if (rest_port <= 0) throw std::runtime_error("fake game service: cannot bind 127.0.0.1");
    // The constructor waits until the server runs, since stopping one that is not yet running
    // would have no effect and the join would then hang.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
    try {
        sockets_ = std::make_unique<Sockets>(rest_port, !options_.tls, options_.socket_deadline, options_.port);
    } catch (...) {
        // A port already taken: the server thread ends before the error leaves.
        server_->stop();
        // The destructor does not run when a constructor throws, and destroying a joinable
        // `std::thread` terminates the program, so the join has to happen here.
        thread_.join();
        throw;
    }
    // Clients are given the port of the socket side, not `rest_port`, which stays internal.
    port_ = sockets_->port();
}

FakeGameService::~FakeGameService() { stop(); }

// Can be called again, as the destructor does after an explicit call: the thread is no longer
// joinable, so the server part is skipped. Do not call it from a handler or observer, because the
// join waits for the worker running them.
void FakeGameService::stop() {
    {
        // Setting the flag under the lock means a thread in `wait_stoppable` cannot miss the
        // wake-up between testing the flag and falling asleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    if (sockets_) sockets_->stop();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string FakeGameService::site_url() const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string FakeGameService::api_url() const { return site_url() + options_.api_prefix; }

std::string FakeGameService::ca_file() const { return test_certificates().ca_file; }

std::string FakeGameService::other_ca_file() const { return test_certificates().other_ca_file; }

void FakeGameService::script(const std::string& method, const std::string& route, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    // Replaces the pointer, not the reply behind it: a request already being answered keeps the
    // old reply alive through its own copy.
    routes_.insert_or_assign({method, route}, std::make_shared<const ScriptedReply>(std::move(reply)));
}

// `handle` calls a copy of the function outside the lock, so a request under way may still run the
// previous handler after this returns. What that handler captures has to live long enough; the
// same goes for the observer.
void FakeGameService::set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeGameService::set_observer(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void FakeGameService::unscript(const std::string& method, const std::string& route) {
    std::lock_guard lock(mutex_);
    routes_.erase({method, route});
}

void FakeGameService::script_every_route(std::optional<ScriptedReply> reply) {
    std::lock_guard lock(mutex_);
    every_route_ = reply ? std::make_shared<const ScriptedReply>(std::move(*reply)) : nullptr;
}

std::vector<RecordedRequest> FakeGameService::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<RecordedRequest> FakeGameService::requests_to(const std::string& route) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : log_)
        if (r.route(options_.api_prefix) == route) out.push_back(r);
    return out;
}

std::size_t FakeGameService::request_count() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

void FakeGameService::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Returns early on `stop`, and at once if the service is already stopping. The mutex is released
// while waiting, so other requests carry on.
void FakeGameService::wait_stoppable(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    stopping_cv_.wait_for(lock, wait, [this] { return stopping_; });
}

// Must be entered without holding `mutex_`, since the token functions it calls lock it themselves.
ScriptedReply FakeGameService::builtin(const RecordedRequest& request) {
    const std::string route = request.route(options_.api_prefix);
    if (request.method == "POST" && route == "/token/refresh/") {
        // Parsing does not throw: a body that is not JSON, or has no "refresh" string, simply ends
        // in the 401 answer.
        const Json body = Json::parse(request.body, nullptr, false);
        const std::string refresh =
            body.is_object() && body.contains("refresh") && body["refresh"].is_string() ? body["refresh"].get<std::string>() : "";
        bool known = false;
        {
            // The lock ends with this block because `issue_access_token` takes the same mutex;
            // holding it longer would deadlock.
            std::lock_guard lock(mutex_);
            known = std::find(refresh_tokens_.begin(), refresh_tokens_.end(), refresh) != refresh_tokens_.end();
            if (known) ++renewals_;
        }
        if (!known) return ScriptedReply::json(401, {{"detail", "Token is invalid or expired"}, {"code", "token_not_valid"}});
        return ScriptedReply::json(200, {{"access", issue_access_token()}});
    }
    if (request.method == "POST" && route == "/login/") {
        // Any login succeeds; the request body is not looked at.
        return ScriptedReply::json(200, {{"access_token", issue_access_token()},
                                         {"refresh_token", issue_refresh_token()},
                                         {"message", "Login successful."}});
    }
    if (request.method == "POST" && route == "/session/activate/") {
        std::size_t n = 0;
        {
            std::lock_guard lock(mutex_);
            n = ++serial_;
        }
        return ScriptedReply::json(200, {{"ok", true}, {"session_id", "session-" + std::to_string(n)}});
    }
    if (auto friends = builtin_friends(request.method, route)) return std::move(*friends);
    return ScriptedReply::json(404, {{"error", "Not found"}});
}

void FakeGameService::handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record;
    record.method = req.method;
    record.target = req.target;
    for (const auto& [name, value] : req.headers)
        if (!is_pseudo_header(name)) record.headers.emplace_back(name, value);
    record.body = req.body;
    for (const auto& [name, file] : req.files) record.parts.push_back({file.name, file.filename, file.content_type, file.content});

    std::shared_ptr<const ScriptedReply> scripted;
    Handler handler;
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        // Logged before a reply is chosen, so a test can see a request whose answer is still
        // stalled or delayed.
        log_.push_back(record);
        const auto it = routes_.find({record.method, record.route(options_.api_prefix)});
        // A route's own script wins over the catch-all, and either one keeps the handler and the
        // built-in answers from being asked.
        if (it != routes_.end()) scripted = it->second;
        else if (every_route_) scripted = every_route_;
        handler = handler_;
        observer = observer_;
    }
    // Runs with the mutex free, so a handler may itself call methods such as `requests` or
    // `issue_access_token`.
    if (!scripted && handler)
        if (std::optional<ScriptedReply> made = handler(record)) scripted = std::make_shared<const ScriptedReply>(std::move(*made));
    if (!scripted) scripted = std::make_shared<const ScriptedReply>(builtin(record));
    const ScriptedReply& reply = *scripted;
    // Told before any delay or sending, so a request that will hang is reported straight away.
    if (observer) observer(record, reply.status);

    if (reply.delay.count() > 0) wait_stoppable(reply.delay);
    switch (reply.kind) {
        case ScriptedReply::Kind::stall:
            // Ends when the service stops, or after two minutes at the latest; the 503 only gives
            // the worker something to finish with.
            wait_stoppable(120s);
            res.status = 503;
            return;
        case ScriptedReply::Kind::trickle:
            res.status = 200;
            // The server calls this repeatedly, and each call adds one space after 200 ms, about
            // five bytes a second. Data keeps arriving, yet the body never becomes complete JSON.
            res.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                wait_stoppable(200ms);
                {
                    std::lock_guard lock(mutex_);
                    // Returning false ends the response. Without this test the wait would return
                    // at once after a stop and the loop would write spaces without pause.
                    if (stopping_) return false;
                }
                return sink.write(" ", 1);
            });
            return;
        case ScriptedReply::Kind::redirect:
            res.status = reply.status;
            res.set_header("Location", reply.location);
            return;
        case ScriptedReply::Kind::normal:
            break;
    }
    res.status = reply.status;
    // The body is sent after `handle` has returned, so the lambda holds its own `scripted`
    // pointer; replacing or removing the script meanwhile cannot free the text. An empty body sets
    // no content, so its content type is not sent either.
    if (!reply.body.empty())
        res.set_content_provider(reply.body.size(), reply.content_type,
                                 [scripted](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(scripted->body.data() + offset, length);
                                 });
}

// --- SilentListener ----------------------------------------------------------------

SilentListener::SilentListener(bool full_backlog) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    // A backlog of 0 leaves room for hardly any pending connection, so the few made below are
    // enough to fill it.
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, full_backlog ? 0 : 16) != 0)
        throw std::runtime_error("silent listener: cannot listen on 127.0.0.1");
    port_ = bound_port(listen_fd_);
    if (full_backlog) {
        // Fill the accept queue: later connection attempts are left unanswered.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a connect that finds the queue full gets no answer and would
            // otherwise hang the constructor.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in to = loopback(port_);
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
            // The sockets stay open until the destructor, keeping their places in the queue.
            held_.push_back(fd);
        }
        std::this_thread::sleep_for(50ms);
        // No acceptor thread in this mode: accepting a connection would free a place in the queue.
        return;
    }
    acceptor_ = std::thread([this] {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 20 ms limit makes the loop look at `stop_` regularly, so the destructor waits
            // only briefly for the thread.
            if (::poll(&p, 1, 20) > 0) {
                const int fd = ::accept(listen_fd_, nullptr, nullptr);
                if (fd >= 0) held_.push_back(fd);  // held open, never read or written
            }
        }
    });
}

SilentListener::~SilentListener() {
    stop_ = true;
    // The acceptor adds to `held_` without a lock, so it must have ended before the descriptors
    // are walked and closed.
    if (acceptor_.joinable()) acceptor_.join();
    for (int fd : held_) ::close(fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string SilentListener::url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::string closed_port_url() {
    // Binding without listening finds a port that was free; once the socket is closed, connecting
    // there is refused. Nothing reserves the port afterwards, so the URL is meant for prompt use.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int port = bound_port(fd);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace tessaro_test
