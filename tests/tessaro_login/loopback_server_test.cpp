/*
 * Checks the local callback server of the browser sign-in at three levels: the HTML pages, the
 * handler that turns a callback target into an outcome, and the server on real sockets. A
 * FlowState carries the result between them: the handler records it there, and the serving thread
 * watches it to know when to stop. Handler tests therefore need no socket, while the wire tests
 * use ServedFlow and raw requests. Since a recorded outcome ends the service, each wire test sends
 * the request that produces it last.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "login_test_util.h"
#include "tessaro/signin/loopback_server.h"

using namespace tessaro::signin;
using login_test::get;
using login_test::raw_request;

namespace loopback_test {

std::shared_ptr<FlowState> flow(CallbackMode mode = CallbackMode::code, std::string state = "S") {
    return std::make_shared<FlowState>(mode, std::move(state));
}

// A server for one flow on its own thread, serving until the outcome.
class ServedFlow {
public:
    // `serve_seconds` bounds a test whose flow never gets an outcome. The deadline is in
    // game_clock time, so it shrinks with a ScopedSpeed in force.
    explicit ServedFlow(std::shared_ptr<FlowState> state, LoopbackOptions options = {},
                        double serve_seconds = 60)
        : flow_(std::move(state)) {
        // The request method is ignored here: refusing anything but GET is left to the server, as
        // WireTable checks. The handler runs against this object, so it must stay where it was
        // built.
        server_ = std::make_unique<LoopbackServer>(std::move(options), [this](std::string_view, std::string_view target) {
            return handle_callback(*flow_, target, false);
        });
        const auto deadline = game_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      game_clock::Seconds(serve_seconds));
        // Started last in the constructor, once the server and the flow that the thread uses are
        // in place.
        thread_ = std::thread([this, deadline] {
            server_->serve_until(deadline, [this] { return flow_->has_outcome(); });
        });
    }
    ~ServedFlow() {
        // close() comes first because, with no outcome, the join would wait for serve_until to
        // reach its deadline.
        server_->close();
        if (!joined_) thread_.join();
    }
    int port() const { return server_->port(); }
    FlowState& state() { return *flow_; }
    // Remembers the join, since joining the same std::thread again in the destructor would throw.
    void join() { thread_.join(), joined_ = true; }

private:
    // Declared before the server and the thread: members are destroyed in reverse order, so the
    // state outlives both of its users.
    std::shared_ptr<FlowState> flow_;
    std::unique_ptr<LoopbackServer> server_;
    std::thread thread_;
    bool joined_ = false;
};

// Returns the command's standard output, or an empty string if the pipe cannot be opened. Lines
// longer than the buffer arrive in pieces and join up again in `out`.
std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
        ::pclose(pipe);
    }
    return out;
}

}  // namespace loopback_test

using namespace loopback_test;

TEST(CallbackPages, SizesOfEveryPage) {
    struct Case {
        HttpReply reply;
        int status;
        std::size_t bytes;
    };
    // Sizes are UTF-8 bytes. The empty success page takes 157, so the 46-character English message
    // gives 203, and the 14 Chinese characters at three bytes each give 157 + 42 = 199. The
    // failure page is one byte longer, 158 when empty.
    const std::vector<Case> cases = {
        {reply_ok("Login complete. You can close this window now."), 200, 203},
        {reply_bad("State mismatch. Please close this window and try again."), 400, 213},
        {reply_ok("Login canceled or failed. You can close this window."), 200, 209},
        {reply_bad("Missing authorization code. Please try again."), 400, 203},
        {reply_bad("Missing login token. Please try again."), 400, 196},
        {reply_bad("Invalid OAuth handler mode."), 400, 185},
        {reply_ok("登录完成。您可以关闭此窗口。"), 200, 199},
        {reply_bad("状态不匹配。请关闭此窗口并重试。"), 400, 206},
        {reply_ok(""), 200, 157},
        {reply_bad(""), 400, 158},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reply.status, c.status);
        EXPECT_EQ(c.reply.body.size(), c.bytes) << c.reply.body;
        ASSERT_EQ(c.reply.headers.size(), 2u);
        EXPECT_EQ(c.reply.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
        // Content-Length must equal the byte count; counting characters would cut the Chinese
        // pages short in the browser.
        EXPECT_EQ(c.reply.headers[1].second, std::to_string(c.bytes));
    }
    // Pins the exact markup, because any change in spacing shifts every size in the table above.
    EXPECT_EQ(reply_page(true, "M"),
              "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Done</title></head>\n"
              "<body style=\"font-family: system-ui; padding: 24px;\">\n  <h3>M</h3>\n</body></html>");
}

TEST(CallbackHandler, CodeModeTable) {
    struct Case {
        const char* name;
        const char* expected_state;
        const char* target;
        int status;
        std::optional<std::string> code;
        std::optional<std::string> error;
    };
    // The rows fix the order of the checks. The path comes first, so "/other" gets 204 even with a
    // good code. A non-empty error comes next and wins without a matching state, then the state is
    // compared, and last the code must be present. An empty expected state turns the comparison
    // off.
    const std::vector<Case> cases = {
        {"page icon", "S", "/favicon.ico", 204, {}, {}},
        {"other path with a code", "S", "/other?code=x&state=S", 204, {}, {}},
        {"accepted", "S", "/callback?code=abc&state=S", 200, "abc", {}},
        {"decoded and first wins", "S", "/callback?code=a%2Fb&code=z&state=S", 200, "a/b", {}},
        {"plus as space", "S", "/callback?code=a+b&state=S", 200, "a b", {}},
        {"empty error ignored", "S", "/callback?error=&code=abc&state=S", 200, "abc", {}},
        {"error without state", "S", "/callback?error=access_denied", 200, {}, "access_denied"},
        {"error with a wrong state", "S", "/callback?error=x&state=T", 200, {}, "x"},
        {"state missing", "S", "/callback?code=abc", 400, {}, "state_mismatch"},
        {"state differs", "S", "/callback?code=abc&state=T", 400, {}, "state_mismatch"},
        {"no state expected", "", "/callback?code=abc&state=anything", 200, "abc", {}},
        {"no code", "S", "/callback?state=S", 400, {}, "missing_code"},
    };
    for (const Case& c : cases) {
        // A new state for each row, because a flow accepts one outcome and would answer 204 to
        // every later row.
        FlowState state(CallbackMode::code, c.expected_state);
        const HttpReply reply = handle_callback(state, c.target, false);
        EXPECT_EQ(reply.status, c.status) << c.name;
        const CallbackOutcome outcome = state.outcome();
        // Comparing optionals also checks absence: an ignored request must leave both code and
        // error unset.
        EXPECT_EQ(outcome.auth_code, c.code) << c.name;
        EXPECT_EQ(outcome.auth_error, c.error) << c.name;
        if (c.status == 204) {
            EXPECT_TRUE(reply.headers.empty() && reply.body.empty()) << c.name;
        }
    }
    FlowState state(CallbackMode::code, "S");
    EXPECT_NE(handle_callback(state, "/callback?error=x", false).body.find("Login canceled or failed."),
              std::string::npos);
    // Once the outcome stands, every later request gets 204 and changes nothing.
    EXPECT_EQ(handle_callback(state, "/callback?code=late&state=S", false).status, 204);
    // The late request carried a valid code and state, yet the first error stays and no code
    // appears beside it.
    EXPECT_EQ(state.outcome().auth_error, "x");
    EXPECT_FALSE(state.outcome().auth_code);
    FlowState chinese(CallbackMode::code, "S");
    // The last argument picks the Chinese page; the outcome is recorded the same way.
    EXPECT_NE(handle_callback(chinese, "/callback?code=c&state=S", true).body.find("登录完成。您可以关闭此窗口。"),
              std::string::npos);
}

TEST(CallbackHandler, TokensModeRecords) {
    using J = nlohmann::ordered_json;
    struct Case {
        const char* target;
        std::optional<J> result;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"/callback?access_token=A&apple_login_ticket=T", J{{"access_token", "A"}, {"refresh_token", nullptr}}, {}},
        {"/callback?access_token=A&refresh_token=R", J{{"access_token", "A"}, {"refresh_token", "R"}}, {}},
        {"/callback?apple_login_ticket=T&platform=desktop&state=s",
         J{{"provider", "apple"}, {"platform", "desktop"}, {"apple_login_ticket", "T"}, {"state", "s"}}, {}},
        {"/callback?id_token=I",
         J{{"provider", "apple"}, {"identity_token", "I"}, {"id_token", "I"}, {"code", nullptr}, {"state", nullptr}},
         {}},
        {"/callback?identity_token=I&id_token=J&code=C",
         J{{"provider", "apple"}, {"identity_token", "I"}, {"id_token", "I"}, {"code", "C"}, {"state", nullptr}},
         {}},
        {"/callback?refresh_token=R", {}, "missing_login_token"},
    };
    for (const Case& c : cases) {
        FlowState state(CallbackMode::tokens, "");
        handle_callback(state, c.target, false);
        const CallbackOutcome outcome = state.outcome();
        EXPECT_EQ(outcome.result, c.result) << c.target;
        // Both must hold a value before being dereferenced, since the EXPECT above does not stop
        // the test.
        if (outcome.result && c.result) {
            EXPECT_EQ(outcome.result->dump(), c.result->dump()) << "key order";
        }
        EXPECT_EQ(outcome.auth_error, c.error) << c.target;
    }
    FlowState other(CallbackMode::other, "");
    // A mode that is neither code nor tokens still records an outcome, so whoever waits on the
    // flow is released with an error.
    EXPECT_EQ(handle_callback(other, "/callback?code=x", false).status, 400);
    EXPECT_EQ(other.outcome().auth_error, "invalid_oauth_handler_mode");
}

TEST(FlowReservation, OneFlowAtATimeReleasedFromAnyThread) {
    auto first = FlowReservation::begin_flow(CallbackMode::code, "S1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(FlowReservation::flow_active());
    // The refused second start must leave the first flow as it was, which the two checks below
    // confirm.
    EXPECT_FALSE(FlowReservation::begin_flow(CallbackMode::tokens, "S2"));
    EXPECT_EQ(first->state_expected(), "S1");
    EXPECT_EQ(first->mode(), CallbackMode::code);
    // Joined at once, so the release has finished before the next line runs.
    std::thread([] { FlowReservation::end_flow(); }).join();
    // Ending a flow that has already ended must be harmless and must not block the next start.
    FlowReservation::end_flow();
    EXPECT_FALSE(FlowReservation::flow_active());
    auto second = FlowReservation::begin_flow(CallbackMode::tokens, "");
    ASSERT_TRUE(second);
    FlowReservation::end_flow();
}

TEST(LoopbackServer, OtherBindAddressRefusedBeforeAnySocket) {
    // "localhost" and "::1" are refused as well, although both usually name the local machine.
    for (const char* address : {"0.0.0.0", "localhost", "::1", "192.168.1.2"}) {
        LoopbackOptions options;
        options.bind_address = address;
        bool listened = false;
        // The flag would turn true if the constructor got as far as listening before it threw.
        options.on_listening = [&](int) { listened = true; };
        EXPECT_THROW(LoopbackServer(options, [](auto, auto) { return reply_no_content(); }), std::invalid_argument)
            << address;
        EXPECT_FALSE(listened);
    }
}

TEST(LoopbackServer, WireTable) {
    ServedFlow served(flow());
    const int port = served.port();
    // Listening on the loopback address only.
    const std::string sockets = command_output("ss -Hltn 'sport = :" + std::to_string(port) + "'");
    EXPECT_NE(sockets.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << sockets;
    for (const char* any : {"0.0.0.0:", "*:", "[::]:"})
        EXPECT_EQ(sockets.find(any + std::to_string(port)), std::string::npos) << sockets;

    const auto icon = get(port, "/favicon.ico");
    EXPECT_EQ(icon.status, 204);
    EXPECT_FALSE(icon.has_header("Content-Type"));
    EXPECT_FALSE(icon.has_header("Content-Length"));
    EXPECT_TRUE(icon.body().empty());

    for (const char* method : {"HEAD", "POST", "PUT"}) {
        // The target would complete the flow if sent with GET, so the 405 has to be decided before
        // the handler sees it.
        const auto reply = raw_request(port, std::string(method) + " /callback?code=x&state=S HTTP/1.1\r\nHost: a\r\n\r\n");
        EXPECT_EQ(reply.status, 405) << method;
    }
    EXPECT_EQ(raw_request(port, "garbage\r\n\r\n").status, 400);
    // One request line above 9000 bytes: the limit applies before any line break is found.
    EXPECT_EQ(raw_request(port, "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n").status, 431);
    std::string many_lines = "GET /callback?code=x&state=S HTTP/1.1\r\n";
    // 400 lines of 25 bytes make 10,000 bytes of headers. Each line is short, so nothing but the
    // sum can trigger the 431.
    for (int i = 0; i < 400; ++i) many_lines += "X-Pad: 0123456789abcdef\r\n";
    EXPECT_EQ(raw_request(port, many_lines + "\r\n").status, 431) << "the whole head counts";
    // Several refused requests carried a valid code and state, so this proves that none of them
    // reached the flow.
    EXPECT_FALSE(served.state().has_outcome());

    // Kept for last: a mismatch is an outcome too, and it ends the service.
    const auto mismatch = get(port, "/callback?code=x&state=T");
    EXPECT_EQ(mismatch.status, 400);
    EXPECT_NE(mismatch.head().find("\r\nContent-Length: 213"), std::string::npos);
    EXPECT_EQ(mismatch.body().size(), 213u);
    EXPECT_EQ(served.state().outcome().auth_error, "state_mismatch");
    // Waits for the serving thread to leave serve_until; probing the port earlier would race with
    // the shutdown.
    served.join();
    EXPECT_FALSE(login_test::port_open(port)) << "the port closes after the outcome";
}

TEST(LoopbackServer, SilentAndTricklingPeersDoNotHoldTheCallback) {
    LoopbackOptions options;
    // Also longer than the 30 s the real request may take, so the reply cannot be due to the other
    // connections having timed out.
    options.connection_seconds = 60;  // far longer than the test may take
    ServedFlow served(flow(), options);
    const int port = served.port();
    std::vector<std::unique_ptr<login_test::IdleClient>> idle;
    // Ten connections, eight silent and two trickling, are open before the real one, so a server
    // handling its peers one after another would be stuck on the first.
    for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<login_test::IdleClient>(port));
    std::vector<std::unique_ptr<login_test::IdleClient>> trickling;
    for (int i = 0; i < 2; ++i) trickling.push_back(std::make_unique<login_test::IdleClient>(port));
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        while (!stop) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE
            // would end the whole test process.
            for (auto& t : trickling) ::send(t->fd(), "G", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto reply = login_test::raw_request(port, "GET /callback?code=c&state=S HTTP/1.1\r\n\r\n",
                                               std::chrono::seconds(30));
    // Stopped and joined before the checks, because destroying a running std::thread terminates
    // the program and the thread still uses the sockets.
    stop = true;
    trickler.join();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(served.state().outcome().auth_code, "c");
}

TEST(LoopbackServer, ConnectionDeadlineCountsFromTheAccept) {
    // Declared before the server, so the faster clock is in force for its whole life.
    game_clock::ScopedSpeed fast(20);
    LoopbackOptions options;
    options.connection_seconds = 5;  // 0.25 s of real time
    ServedFlow served(flow(), options);
    login_test::IdleClient trickle(served.port());
    // A byte at a time keeps no connection alive past its deadline.
    char buffer[16];
    bool closed = false;
    for (int i = 0; i < 400 && !closed; ++i) {
        ::send(trickle.fd(), "G", 1, MSG_NOSIGNAL);
        // Each byte follows the last by 25 ms, far below the 250 ms deadline. A timer restarted by
        // every byte would never expire.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const ssize_t n = ::recv(trickle.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        // Zero is an orderly close, and errors such as a reset count as closed too. EAGAIN merely
        // means that nothing has arrived yet on an open connection.
        closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    EXPECT_TRUE(closed);
    // The peer sent a run of "G" without a line break, never a full request, so dropping it must
    // not record anything.
    EXPECT_FALSE(served.state().has_outcome());
}

TEST(LoopbackServer, BrowserHeadersStillGetTheWholePage) {
    ServedFlow served(flow());
    // These two headers could make a general HTTP server compress the page or send its first ten
    // bytes. The reply has to stay plain, complete and 200.
    const auto reply = raw_request(served.port(),
                                   "GET /callback?code=c&state=S HTTP/1.1\r\nHost: localhost\r\n"
                                   "Accept-Encoding: gzip, deflate, br\r\nRange: bytes=0-9\r\n\r\n");
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.has_header("Content-Encoding"));
    const std::string head = reply.head();
    const auto length = head.find("\r\nContent-Length: 203");
    EXPECT_NE(length, std::string::npos) << head;
    // The search resumes just past the first match, so a second Content-Length would be found.
    EXPECT_EQ(head.find("\r\nContent-Length:", length + 1), std::string::npos) << "one length only";
    EXPECT_NE(head.find("\r\nContent-Type: text/html; charset=utf-8"), std::string::npos) << head;
    EXPECT_EQ(reply.body().size(), 203u);
    EXPECT_EQ(served.state().outcome().auth_code, "c");
}
