#pragma once
// SecureAPIClient: the one client of the game service's REST interface.
//
// Every call is synchronous on the caller's thread (any thread) and blocks it
// until the reply, a failure or the end of a token renewal. No call throws,
// except activate_session (ActivationError) and logout when the token
// source's clear_tokens throws. Calls that were not sent or did not complete
// come back as a FakeResponse (status 0, {"error": localized text}) or as the
// call's own failure result; replies that are not what a call expects (not
// JSON, not an object) take that call's failure path.
//
// Pipeline of request(): auth gate (refresh_if_needed() false -> the
// auth_required text, nothing sent or logged), headers (Authorization,
// Accept-Language, X-Session-ID, X-Device-ID), base_url + endpoint joined as
// text, a second refresh_if_needed(), then one libcurl transfer: connect limit
// L, a stall limit of L (no byte moved either way for L once connected, so a
// peer that takes a body and never answers ends at L), a total ceiling of
// 6 x L, replies up to 8 MiB, TLS always verified, redirects never followed.
// Replies are read as JSON up to MAX_JSON_DEPTH levels; deeper ones are
// unreadable replies.
// Failures are logged at ERROR on "tessaro" and classified: "Connection error:
// Server is not reachable." (refused, unresolved, TLS, a time-out while
// connecting), "Request timed out." (connected, then no data for L or the
// total ceiling), "Unexpected error: <what>" (anything else).
//
// Objects in log lines are compact JSON with the text values of "access_token",
// "refresh_token", "access", "refresh" and "password" written as "***".
// Ids placed in paths (PathId) are percent-encoded.
//
// Cancellation: a call made on a thread inside a CancelScope ends when the
// scope's stop token is stopped, and cancel_running_calls() ends every call
// in flight. Either aborts the transfer within 0.2 s (a call whose token is
// stopped already sends nothing); the call takes its failure path with the
// connection_error text and logs no error.
//
// Thread safety: every member may be called from several threads at once.
// The changing attributes (session_id, device_id, profile, dataprofile,
// status) sit behind one mutex and are read as copies; a call uses the values
// it reads when it builds its headers.
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/api_link/reply.h"
#include "services/http_fetch/http_fetch.h"
#include "services/api_link/token_source.h"

namespace api_link {

// The five localized client-side texts ("en" and "zh-hans").
enum class MessageKey { auth_required, connection_error, timeout_error, unexpected_error, verification_failed };

struct ClientOptions {
    // L: connect limit and stall limit of every call; total ceiling 6 x L.
    // Whole seconds.
    std::chrono::seconds time_limit{10};
    // L of cancel_account.
    std::chrono::seconds cancel_time_limit{30};
    // CA bundle for https; empty: $REQUESTS_CA_BUNDLE, else $SSL_CERT_FILE
    // (read at construction), else the system's store.
    std::string ca_bundle{};
    std::size_t max_reply_bytes = 8u << 20;
    // Total ceiling of one call; zero: 6 x the call's L.
    std::chrono::milliseconds total_limit{0};
};

// The named options of request().
struct RequestOptions {
    // The start of the header map; the pipeline's headers replace entries of
    // the same name (compared without case).
    std::vector<std::pair<std::string, std::string>> headers{};
    // Sent as the body, compact ASCII JSON, "Content-Type: application/json".
    std::optional<Json> json{};
    // Multipart form upload; replaces `json` when not empty.
    std::vector<http_fetch::FormPart> files{};
};

// An id placed in a path: a text, or an integer in decimal. Percent-encoded
// there byte by byte except [A-Za-z0-9_~-], so "../x" stays one segment.
class PathId {
public:
    PathId(std::string text) : text_(std::move(text)) {}
    PathId(const char* text) : text_(text) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    PathId(T number) : text_(std::to_string(number)) {}
    // A text as it is, a number in decimal, anything else as compact JSON.
    explicit PathId(const Json& value);

    const std::string& text() const { return text_; }
    // The percent-encoded form placed in a path.
    std::string encoded() const;

private:
    std::string text_;
};

// Arguments of update_profile_settings: absent or empty texts are left out;
// consecutive_login_days is sent whenever given (0 included).
struct ProfileSettings {
    std::optional<std::string> language{};
    std::optional<std::string> avatar{};
    std::optional<std::string> nickname{};
    std::optional<std::string> last_login_date{};
    std::optional<std::int64_t> consecutive_login_days{};
};

// Arguments of update_game_state: game_state_id when non-empty, the two
// numbers whenever given.
struct GameStateUpdate {
    std::optional<std::string> game_state_id{};
    std::optional<std::int64_t> load_count{};
    std::optional<std::int64_t> game_state_total_score{};
};

// Result of upload_avatar and send_feedback: exactly one text is non-empty.
struct MessageErrorResult {
    std::string message;
    std::string error;
    bool operator==(const MessageErrorResult&) const = default;
};

// Thrown by activate_session when the reply's "ok" is not exactly true.
class ActivationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// While it lives, the calls its thread makes (of any client) end when `stop`
// is stopped. Scopes nest; a call ends when any of them is stopped. Make and
// destroy it on the same thread, inner scopes first.
class CancelScope {
public:
    explicit CancelScope(std::stop_token stop);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

    // Whether a scope of this thread has its stop requested.
    static bool stop_requested();

private:
    friend class SecureAPIClient;
    std::stop_token stop_;
    const CancelScope* outer_;
};

class SecureAPIClient {
public:
    // Sends nothing and reads no file; initialises libcurl once per process.
    // `token_manager` must not be null (std::invalid_argument).
    SecureAPIClient(std::string base_url, std::shared_ptr<TokenSource> token_manager, std::string language = "en",
                    ClientOptions options = {});

    // Attributes. base_url, token_manager, language and options never change.
    const std::string& base_url() const { return base_url_; }
    const std::shared_ptr<TokenSource>& token_manager() const { return token_manager_; }
    const std::string& language() const { return language_; }
    const ClientOptions& options() const { return options_; }
    // The "profile" of the last 200 reply to update_profile_settings or
    // update_game_state; nullopt before.
    std::optional<Json> profile() const;
    // The "profile" of the last 200 reply to update_game_progress.
    std::optional<Json> dataprofile() const;
    // Empty: not set (no "X-Session-ID" / "X-Device-ID").
    std::string session_id() const;
    void set_session_id(std::string session_id);
    std::string device_id() const;
    // The outcome of the last cancel_account; empty before.
    std::string status() const;

    // --- core -------------------------------------------------------------
    static FakeResponse mock_offline_response(Json message = "Offline");
    // The text of `key` in the client's language ("zh-hans", else "en").
    std::string get_localized_message(MessageKey key) const;
    // The pipeline (see the top of this file). `method` "GET", "POST",
    // "PATCH"...; `endpoint` is appended to base_url as it is.
    Reply request(std::string_view method, std::string_view endpoint, bool require_auth = true,
                  RequestOptions options = {});
    // Ends every call of this client that is in flight now (any thread);
    // calls made afterwards run as usual.
    void cancel_running_calls();

    // --- calls, in the order of the service's interface ---------------------
    // GET /gameparams/: "payload" of a 200 reply ({} when absent), else nullopt.
    std::optional<Json> get_game_params();
    // POST /login/ (public): on 200 stores the token pair and returns the
    // reply; otherwise a FakeResponse of the reply's "message", else
    // "Login failed"; a malformed reply gives the unexpected_error text.
    Reply login(const std::string& email, const std::string& password, const std::string& language = "en",
                const std::optional<std::string>& install_id = std::nullopt);
    // POST /logout/ {"refresh"}: nullopt on 205 (and for a non-JSON reply),
    // else a FakeResponse of the reply's "message", else "Logout failed".
    // Always ends with session_id empty and the tokens cleared.
    std::optional<Reply> logout();
    // POST /register/ (public): the reply itself, whatever its status.
    // (`register` is a keyword in C++.)
    Reply register_(const std::string& email, const std::string& password,
                    const std::optional<std::string>& nickname = std::nullopt, const std::string& language = "en");
    // POST /auth/verify-code/ (public): the reply's object on 200/201 (tokens
    // stored when it holds "access_token"), else {"ok": false, "error": ...}.
    // `code` is a text or a number.
    Json verify_email_code(const std::string& email, const Json& code, const std::string& language = "en",
                           const std::optional<std::string>& install_id = std::nullopt);
    // POST /auth/resend-email-code/ (public): the reply's object on 200/201,
    // else {"ok": false, "error": ...}.
    Json resend_email_code(const std::string& email);
    // POST /account/cancel/, sent directly with L = cancel_time_limit after a
    // token renewal: "Account deleted." on 2xx, "Error cancel failed: <body>"
    // on another reply, "Error cancel: <failure>" without one. Also kept in status().
    std::string cancel_account(const std::string& reason = "no_reason", const std::string& platform = "unknown",
                               const std::string& app_version = "1.0", const std::string& language = "en");
    // GET /dataprofile/: "user" of a 200 reply ({} when absent), else nullopt.
    std::optional<Json> get_data_profile();
    // PATCH /profile/update/: "profile" of a 200 reply, also kept in profile().
    std::optional<Json> update_profile_settings(const ProfileSettings& settings = {});
    // PATCH /profile/progress/: a copy of records_data (when non-empty) plus
    // "bonus_exp" (false or "login"); "profile" of a 200 reply, also kept in
    // dataprofile(). Without records and with bonus_exp false: a WARNING, nothing sent.
    std::optional<Json> update_game_progress(const std::optional<Json>& records_data = std::nullopt,
                                             const Json& bonus_exp = false);
    // GET /profile/gamestate/: "user" of a 200 reply ({} when absent).
    std::optional<Json> get_game_state();
    // PATCH /profile/gamestate/: "profile" of a 200 reply, also kept in profile().
    std::optional<Json> update_game_state(const GameStateUpdate& update = {});
    // POST /me/avatar/: the image as an RGBA PNG (shrunk to fit 512 x 512 when
    // the file is over ONE_MB), multipart "avatar" / "avatar.png" / "image/png".
    MessageErrorResult upload_avatar(const std::optional<std::string>& file_path = std::nullopt);
    // POST /feedback/: accepted when the reply's "ok" equals true.
    MessageErrorResult send_feedback(const std::string& language, const std::string& subject,
                                     const std::string& message, const std::string& app_ver = "",
                                     const std::string& platform = "");
    // GET /auth/gclientid/<platform>/ (public): "google_client_id" of a 200 reply.
    std::optional<std::string> get_google_client_id(const PathId& platform);
    // POST /auth/google/callback/ (public). A callback_result without "code"
    // comes back as a local reply whose json() is callback_result.
    Reply login_with_google_backend(const PathId& platform, const Json& callback_result = Json::object(),
                                    const std::string& language = "en",
                                    const std::optional<std::string>& install_id = std::nullopt);
    // GET /auth/aclientid/<platform>/ (public): "apple_client_id" of a 200 reply.
    std::optional<std::string> get_apple_client_id(const PathId& platform);
    // POST /auth/apple/mobile/ (public): the reply's object, or
    // {"success": false, "error": ...}.
    Json login_with_apple_backend(const PathId& platform, const std::optional<Json>& callback_result = std::nullopt,
                                  const std::string& language = "en",
                                  const std::optional<std::string>& install_id = std::nullopt);
    // POST /auth/change_password_app/: the reply itself (a FakeResponse with
    // the unexpected_error text when its body is not a JSON object).
    Reply change_password(const std::string& current_password, const std::string& new_password,
                          const std::string& confirm_password);
    // Sets device_id (empty: none), then POST /session/activate/ with no body.
    // Returns the reply when its "ok" is exactly true; otherwise throws
    // ActivationError with the reply's "error", else "Activation failed.".
    Reply activate_session(const std::optional<std::string>& device_id = std::nullopt);
    // The table calls: the service's object on 200, else their failure map
    // {"ok": false, "message": "", "error": fixed text}.
    Json get_leaderboard(int num_to_show = 20, bool is_around_me = false);
    // The same call with the body of a 200 reply read by `read` in place of
    // the parse here (a caller's own reading, one that keeps only what it
    // shows, say): the result is what `read` returns, which must be a JSON
    // object. A body nested deeper than MAX_JSON_DEPTH, a `read` that
    // throws and a result that is no object fail as an unreadable reply does.
    Json get_leaderboard(int num_to_show, bool is_around_me, const std::function<Json(std::string_view body)>& read);
    Json create_game_table(const std::optional<Json>& together_list = std::nullopt);
    Json join_game_table(const PathId& table_id);
    // `table_may_be_gone`: the caller knows the service may no longer hold
    // the table; a reply of 404 or 410 is then logged as a warning.
    Json leave_game_table(const PathId& table_id, bool table_may_be_gone = false);
    Json decline_game_table(const PathId& table_id, const Json& host_id = nullptr,
                            const std::string& user_nickname = "Player");
    Json request_join_game_table(const PathId& table_id, const std::string& nickname = "Player");
    Json respond_join_request(const PathId& request_id, const std::string& decision);
    // Failure "error": the reply's non-empty "error", else the fixed text.
    Json send_table_message(const PathId& table_id, const std::string& sender_nickname, const std::string& message);
    // Failure map {"ok": false, "players": [], "error": reply's "error" or null},
    // also for a 200 reply that is not a JSON object.
    Json get_table_human_players(const PathId& table_id);
    // Failure map {"ok": false, "muted": false, "error": reply's "error" or null},
    // also for a 200 reply that is not a JSON object.
    Json mute_table_player(const PathId& table_id, const Json& muted_id, const std::string& muted_name);

private:
    using HeaderList = std::vector<std::pair<std::string, std::string>>;
    HeaderList build_headers(bool with_bearer, HeaderList start) const;
    http_fetch::Request make_transfer(std::string_view method, std::string url, const HeaderList& headers,
                                      RequestOptions options, std::chrono::seconds limit) const;
    // The cancel test of a transfer starting now.
    std::function<bool()> cancel_test() const;
    std::optional<Json> read_member(const char* endpoint, const char* member, const char* failed_prefix,
                                    const char* exception_prefix);
    std::optional<Json> update_profile(const char* endpoint, Json body, bool into_dataprofile,
                                       const char* failed_prefix, const char* exception_prefix);
    std::optional<std::string> client_id(const std::string& endpoint, const char* key);
    Json table_call(std::string_view method, const std::string& endpoint, std::optional<Json> body,
                    const char* failure_text, const char* log_prefix, bool gone_expected = false);
    Json player_call(std::string_view method, const std::string& endpoint, std::optional<Json> body,
                     const char* second_key, Json second_value, const char* log_prefix);

    const std::string base_url_;
    const std::shared_ptr<TokenSource> token_manager_;
    const std::string language_;
    const ClientOptions options_;
    const std::string ca_bundle_;

    std::atomic<std::uint64_t> cancel_epoch_{0};

    mutable std::mutex mutex_;
    std::optional<Json> profile_;
    std::optional<Json> dataprofile_;
    std::string session_id_;
    std::string device_id_;
    std::string status_;
};

}  // namespace api_link
