// Construction, attributes, localized texts and the request pipeline.
#include "services/api_link/secure_api_client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "services/api_link/api_link.h"
#include "services/api_link/rest_util.h"

namespace api_link {
namespace {

struct LocalizedText {
    const char* en;
    const char* zh_hans;
};

LocalizedText localized(MessageKey key) {
    switch (key) {
        case MessageKey::auth_required: return {"Authentication required. ", "需要身份验证。"};
        case MessageKey::connection_error: return {"Connection not available. ", "无法连接到服务器。"};
        case MessageKey::timeout_error: return {"Request timed out. ", "请求超时，请稍后再试。"};
        case MessageKey::unexpected_error: return {"An unexpected error occurred.", "发生了意外错误。"};
        case MessageKey::verification_failed: return {"Verification failed.", "验证码 验证失败。"};
    }
    // Reached for a value outside the enumerators, which a cast can produce.
    return {"An unexpected error occurred.", "发生了意外错误。"};
}

// An explicit option wins, then the two environment variables in this order. A variable that is
// set but empty is skipped like an unset one.
std::string ca_bundle_from(const ClientOptions& options) {
    if (!options.ca_bundle.empty()) return options.ca_bundle;
    for (const char* name : {"REQUESTS_CA_BUNDLE", "SSL_CERT_FILE"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

// Header names compare without regard to case. The casts are needed because tolower is undefined
// for negative char values.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Replaces the first header of that name in its place, taking over the new spelling as well, and
// appends when there is none. This keeps a later value from being sent beside an earlier one.
template <class List>
void set_header(List& headers, std::string name, std::string value) {
    for (auto& entry : headers) {
        if (same_name(entry.first, name)) {
            entry = {std::move(name), std::move(value)};
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

bool has_header(const auto& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return same_name(entry.first, name); });
}

// One "Name: value" line for libcurl; a line break or NUL could start another header.
std::string header_line(const std::string& name, const std::string& value) {
    const auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (name.empty() || std::any_of(name.begin(), name.end(), [&](char c) { return bad(c) || c == ':' || c == ' '; }))
        throw std::invalid_argument("invalid header name: " + name);
    // Colons and spaces are fine in a value, so the check here is narrower than the one for the
    // name.
    if (std::any_of(value.begin(), value.end(), bad))
        throw std::invalid_argument("invalid value of header " + name);
    return value.empty() ? name + ";" : name + ": " + value;  // "Name;" sends an empty value
}

// The innermost cancel scope of this thread.
thread_local const CancelScope* innermost_scope = nullptr;
// The stop tokens of the chain, innermost first; set by CancelScope.
}  // namespace

// --- cancellation -------------------------------------------------------

CancelScope::CancelScope(std::stop_token stop) : stop_(std::move(stop)), outer_(innermost_scope) {
    // Scopes form a per-thread stack linked by raw pointers. They must end in reverse order on the
    // thread that created them, or innermost_scope would point to a dead scope.
    innermost_scope = this;
}

CancelScope::~CancelScope() { innermost_scope = outer_; }

// Looks through the whole chain, so a stop asked of an outer scope also stops work inside a nested
// one.
bool CancelScope::stop_requested() {
    for (const CancelScope* s = innermost_scope; s; s = s->outer_)
        if (s->stop_.stop_requested()) return true;
    return false;
}

// Builds the test a transfer polls. The tokens are copied because the scope chain belongs to this
// thread and its scopes may end, while the copies stay usable anywhere. The test holds a pointer
// to the client, which must outlive it.
std::function<bool()> SecureAPIClient::cancel_test() const {
    std::vector<std::stop_token> tokens;
    for (const CancelScope* s = innermost_scope; s; s = s->outer_) tokens.push_back(s->stop_);
    return [this, tokens = std::move(tokens), epoch = cancel_epoch_.load(std::memory_order_acquire)] {
        // If the epoch was 3 when the call began and cancel_running_calls makes it 4, the call
        // sees the difference and stops; a call begun afterwards captures 4 and runs normally.
        if (cancel_epoch_.load(std::memory_order_acquire) != epoch) return true;
        for (const auto& t : tokens)
            if (t.stop_requested()) return true;
        return false;
    };
}

// Marks the calls under way and returns at once, without waiting for them to end. No flag needs
// clearing afterwards.
void SecureAPIClient::cancel_running_calls() { cancel_epoch_.fetch_add(1, std::memory_order_acq_rel); }

// --- PathId -------------------------------------------------------------

PathId::PathId(const Json& value)
    : text_(value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace)) {}

std::string PathId::encoded() const { return detail::percent_encode(text_); }

// --- construction and attributes ------------------------------------------

SecureAPIClient::SecureAPIClient(std::string base_url, std::shared_ptr<TokenSource> token_manager,
                                 std::string language, ClientOptions options)
    : base_url_(std::move(base_url)),
      token_manager_(std::move(token_manager)),
      language_(std::move(language)),
      options_(std::move(options)),
      ca_bundle_(ca_bundle_from(options_)) {
    // Requests use the token source without a null test, so a missing one is refused here.
    if (!token_manager_) throw std::invalid_argument("SecureAPIClient needs a token source");
}

// Returns a copy made under the lock, so an update on another thread cannot change what the caller
// holds.
std::optional<Json> SecureAPIClient::profile() const {
    std::lock_guard lock(mutex_);
    return profile_;
}

std::optional<Json> SecureAPIClient::dataprofile() const {
    std::lock_guard lock(mutex_);
    return dataprofile_;
}

std::string SecureAPIClient::session_id() const {
    std::lock_guard lock(mutex_);
    return session_id_;
}

// Affects requests whose headers are built after this; one already past build_headers keeps the
// old id.
void SecureAPIClient::set_session_id(std::string session_id) {
    std::lock_guard lock(mutex_);
    session_id_ = std::move(session_id);
}

std::string SecureAPIClient::device_id() const {
    std::lock_guard lock(mutex_);
    return device_id_;
}

std::string SecureAPIClient::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// --- core -------------------------------------------------------------------

FakeResponse SecureAPIClient::mock_offline_response(Json message) { return FakeResponse(std::move(message)); }

// Chinese is chosen for exactly "zh-hans"; other language codes get English.
std::string SecureAPIClient::get_localized_message(MessageKey key) const {
    const LocalizedText text = localized(key);
    return language_ == "zh-hans" ? text.zh_hans : text.en;
}

// The caller's headers go in first and the client's own are set over them, so a caller's
// Accept-Language is replaced by the client's language.
SecureAPIClient::HeaderList SecureAPIClient::build_headers(bool with_bearer, HeaderList start) const {
    HeaderList headers = std::move(start);
    if (with_bearer) {
        // Without an access token no Authorization header is added, rather than an empty Bearer
        // one.
        if (std::string access = token_manager_->access_token(); !access.empty())
            set_header(headers, "Authorization", "Bearer " + access);
    }
    set_header(headers, "Accept-Language", language_);
    std::string session, device;
    {
        // Both ids are copied under one lock, so they belong to the same moment, and the header
        // work is done after releasing it.
        std::lock_guard lock(mutex_);
        session = session_id_;
        device = device_id_;
    }
    if (!session.empty()) set_header(headers, "X-Session-ID", std::move(session));
    if (!device.empty()) set_header(headers, "X-Device-ID", std::move(device));
    return headers;
}

http_fetch::Request SecureAPIClient::make_transfer(std::string_view method, std::string url, const HeaderList& headers,
                                                   RequestOptions options, std::chrono::seconds limit) const {
    http_fetch::Request transfer;
    transfer.method = std::string(method);
    transfer.url = std::move(url);
    for (const auto& [name, value] : headers) transfer.headers.push_back(header_line(name, value));
    // Files win over a JSON body when both are given; the JSON is then not sent.
    if (!options.files.empty()) {
        transfer.form = std::move(options.files);
    } else if (options.json) {
        transfer.body = options.json->dump(-1, ' ', true);  // throws for text that is not UTF-8
        if (!has_header(headers, "Content-Type")) transfer.headers.emplace_back("Content-Type: application/json");
    } else if (!has_header(headers, "Content-Type")) {
        transfer.headers.emplace_back("Content-Type:");  // no body: no form content type either
    }
    transfer.connect_timeout = limit;
    transfer.stall_timeout = limit;
    // The limit bounds connecting and stalling separately, and a steady but slow transfer needs
    // its own cap. Unless one is configured it is six times the limit: 10 seconds give 60,000
    // milliseconds.
    transfer.total_timeout = options_.total_limit.count() > 0
                                 ? options_.total_limit
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(limit * 6);
    transfer.ca_bundle = ca_bundle_;
    // A redirect comes back as a reply with its 3xx status, so callers that look for 200 treat it
    // as a failure.
    transfer.follow_redirects = false;
    transfer.max_body_bytes = options_.max_reply_bytes;
    return transfer;
}

// Runs one call from token check to reply. Whatever HTTP status the service sends is returned as
// its reply; a call that is not sent or does not complete becomes a local reply with a localized
// message. Exceptions inside the try block end that way too, while those from the token check and
// header building before it reach the caller.
Reply SecureAPIClient::request(std::string_view method, std::string_view endpoint, bool require_auth,
                               RequestOptions options) {
    // Reset first, so that a cancelled earlier call does not mute the error lines of this one.
    detail::set_call_cancelled(false);
    // Taken before the token refresh, so a cancel that arrives during the refresh is still noticed
    // by the transfer.
    std::function<bool()> cancelled = cancel_test();
    if (require_auth && !token_manager_->refresh_if_needed())
        return mock_offline_response(get_localized_message(MessageKey::auth_required));
    // Moves the headers out of options; the body and files stay there for make_transfer.
    const HeaderList headers = build_headers(require_auth, std::move(options.headers));
    std::string url = base_url_ + std::string(endpoint);
    try {
        token_manager_->refresh_if_needed();  // also for public calls; the answer is not used
        http_fetch::Request transfer = make_transfer(method, std::move(url), headers, std::move(options), options_.time_limit);
        transfer.cancelled = std::move(cancelled);
        http_fetch::Response response = http_fetch::perform(transfer);
        using http_fetch::Failure;
        if (response.failure == Failure::none) return Reply(response.status, std::move(response.body));
        if (response.failure == Failure::cancelled) {
            // Tells log_error and log_warning to stay silent for this call. The user text is the
            // one for a lost connection.
            detail::set_call_cancelled(true);
            return mock_offline_response(get_localized_message(MessageKey::connection_error));
        }
        // A timeout before the connection stood means the server was not reached, so it gets the
        // connection message; one after connecting is reported below as a slow answer.
        if (response.failure == Failure::connection || (response.failure == Failure::timeout && !response.connected)) {
            logger()->error("Connection error: Server is not reachable.");
            return mock_offline_response(get_localized_message(MessageKey::connection_error));
        }
        if (response.failure == Failure::timeout) {
            logger()->error("Request timed out.");
            return mock_offline_response(get_localized_message(MessageKey::timeout_error));
        }
        // An oversized reply is described with the configured limit; the remaining failures use
        // the transfer's own error text.
        const std::string what = response.failure == Failure::too_large
                                     ? "reply larger than " + std::to_string(options_.max_reply_bytes) + " bytes"
                                     : response.error;
        logger()->error("Unexpected error: {}", what);
    } catch (const std::exception& e) {
        logger()->error("Unexpected error: {}", e.what());
    }
    // Shared end for the failures without a message of their own and for exceptions caught above.
    return mock_offline_response(get_localized_message(MessageKey::unexpected_error));
}

}  // namespace api_link
