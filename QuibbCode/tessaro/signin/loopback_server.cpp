/*
 * Turns a browser's sign-in redirect into one recorded outcome and a reply page, and forwards the
 * listening server's work to an engine in a separately loaded module. begin_flow claims the
 * process-wide flag and hands out a FlowState, which handle_callback fills from the query of the
 * request target. Replies are plain HttpReply values, so the callback logic touches no socket.
 * LoopbackServer loads the module on first use and holds the engine that its other calls go to.
 * end_flow must follow a successful begin_flow before another flow can start.
 */
#include "tessaro/signin/loopback_server.h"

#include <stdexcept>

#include "host_env/sibling_module.h"
#include "tessaro/signin/loopback_engine.h"
#include "tessaro/signin/pkce.h"

namespace tessaro::signin {

// ---- flow state ----------------------------------------------------------

bool FlowState::record(CallbackOutcome outcome) {
    std::lock_guard lock(mutex_);
    // Test and store share one lock, so of two racing callbacks exactly one gets true.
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
    // Swaps false for true in one step, so two threads can't both claim the flow. The flag isn't
    // tied to the FlowState: dropping the last pointer to it doesn't release the reservation.
    if (!taken_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return nullptr;
    return std::make_shared<FlowState>(mode, std::move(state));
}

void FlowReservation::end_flow() { taken_.store(false, std::memory_order_release); }

// A snapshot that may be outdated on return; only begin_flow's result decides who owns the flow.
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
    // A shortcut for late requests; the record calls below still settle a race between two
    // callbacks.
    if (flow.has_outcome()) return reply_no_content();
    const std::size_t mark = target.find('?');
    // For "/callback?code=a" mark is 9, which gives path "/callback" and query "code=a". Without a
    // '?' mark is npos and the path is the whole target.
    const std::string_view path = target.substr(0, mark);
    if (path != "/callback") return reply_no_content();
    const FormPairs query = parse_form(mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1));

    // The prepared reply goes out only if this call recorded the error; when another outcome came
    // first, the browser gets 204.
    auto refuse = [&flow](std::string error, HttpReply reply) {
        CallbackOutcome outcome;
        outcome.auth_error = std::move(error);
        return flow.record(std::move(outcome)) ? reply : reply_no_content();
    };

    if (auto error = first_value(query, "error"))
        return refuse(*error, reply_ok(text(chinese, "登录取消或失败。您可以关闭此窗口。",
                                            "Login canceled or failed. You can close this window.")));

    const std::optional<std::string> state = first_value(query, "state");
    // A missing state is an empty optional, which equals no string, so it is refused like a wrong
    // one.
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
            // The order sets the precedence: a query with both access_token and identity_token
            // yields only the access record. Optional values stay in the record as null, so the
            // keys of each shape are fixed.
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
    // An outcome may have been recorded since the check at the top; that one stands and this one
    // is dropped.
    if (!flow.record(std::move(outcome))) return reply_no_content();
    return reply_ok(text(chinese, "登录完成。您可以关闭此窗口。", "Login complete. You can close this window now."));
}

// ---- the server --------------------------------------------------------------

namespace {

constexpr const char* kServingModule = "libloopback_http.so";

using OpenFn = LoopbackEngine* (*)(const LoopbackOptions&, RequestHandler);

struct ServingModule {
    OpenFn open = nullptr;
    std::string error{};
};

// Loaded by the first server, once, and kept.
const ServingModule& serving_module() {
    // The static is initialized once even with concurrent callers. A failed load is kept too, so
    // later servers throw the same error without a retry.
    static const ServingModule module = [] {
        ServingModule m;
        const host_env::LoadedModule loaded =
            host_env::open_sibling_module(reinterpret_cast<const void*>(&serving_module), kServingModule);
        m.open = reinterpret_cast<OpenFn>(host_env::module_symbol(loaded, "tessaro_loopback_open"));
        // A null entry is the sign of failure; an empty loaded.error then means the entry was not
        // found.
        if (!m.open)
            m.error = "cannot load the sign-in callback server: " +
                      (loaded.error.empty() ? std::string(kServingModule) + " has no entry" : loaded.error);
        return m;
    }();
    return module;
}

}  // namespace

LoopbackServer::LoopbackServer(LoopbackOptions options, RequestHandler handler) {
    // Checked before the module loads, so a wrong address costs no load.
    if (options.bind_address != "127.0.0.1")
        throw std::invalid_argument("the sign-in callback listens on 127.0.0.1 only");
    const ServingModule& module = serving_module();
    if (!module.open) throw std::runtime_error(module.error);
    // engine_ takes ownership of the object the module allocates. on_listening runs inside this
    // call, while engine_ is still null, so it must not use this server.
    engine_.reset(module.open(options, std::move(handler)));
}

// Defined here because the header only declares LoopbackEngine, and unique_ptr needs the full type
// to delete it.
LoopbackServer::~LoopbackServer() = default;

int LoopbackServer::port() const { return engine_->port(); }

void LoopbackServer::serve_until(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done,
                                 std::stop_token stop) {
    // The engine keeps a pointer to `done` while this call blocks, and calls it on its worker
    // thread.
    engine_->serve_until(deadline, done, stop);
}

// The engine's closing flag is never reset, so a serve_until begun after this returns without
// serving.
void LoopbackServer::close() { engine_->close(); }

}  // namespace tessaro::signin
