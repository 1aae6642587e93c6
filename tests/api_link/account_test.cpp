// Account and session calls against the fake service.
#include "api_link_fixture.h"

namespace api_link_test {
namespace {

using api_link::ActivationError;
using api_link::Reply;

// Log wording for a refused connection. It stays English for a zh-hans client too, while the
// reply's error text is localized.
const std::string kConnectionLine = "Connection error: Server is not reachable.";

// Adds an unreachable service to the shared fixture. Tests script a reply, make one call, then
// check four things: what was sent, what came back, what the token source holds and which lines
// were logged.
class AccountTest : public ApiLinkTest {
protected:
    // Points the client at a closed port: every call is refused.
    std::unique_ptr<api_link::SecureAPIClient> offline_client(const std::string& language = "en") const {
        // Shares the fixture's token source, so a test can check what an offline call did to the
        // tokens.
        return std::make_unique<api_link::SecureAPIClient>(tessaro_test::closed_port_url() + "/api", tokens, language,
                                                           fast_options());
    }
};

TEST_F(AccountTest, LoginSendsItsBodyPubliclyAndStoresThePairOn200) {
    const Json pair = {{"access_token", "A"}, {"refresh_token", "R"}, {"message", "Welcome"}};
    service.script("POST", "/login/", ScriptedReply::json(200, pair));
    const auto client = make_client();
    const Reply reply = client->login("a@b.c", "pw", "zh-hans", "inst-1");
    EXPECT_EQ(reply.status_code(), 200);
    EXPECT_EQ(reply.json(), pair);
    // One save with both tokens together, in the order access, refresh.
    EXPECT_EQ(tokens->saved(), (std::vector<std::pair<std::string, std::string>>{{"A", "R"}}));
    const RecordedRequest seen = only_request();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/api/login/");
    // Compared as text, so a change in key order fails the test as surely as a changed value.
    EXPECT_EQ(seen.body, R"({"email":"a@b.c","password":"pw","language":"zh-hans","install_id":"inst-1"})");
    // Login goes out without a token even though the fixture's source holds one; other tests see
    // "Bearer access-1" without setting it.
    EXPECT_FALSE(seen.header("Authorization"));
    EXPECT_TRUE(lines().empty());

    service.clear_log();
    client->login("a@b.c", "pw");
    // Without the optional arguments the language is sent as "en" and install_id as an explicit
    // null, not left out.
    EXPECT_EQ(only_request().body, R"({"email":"a@b.c","password":"pw","language":"en","install_id":null})");
}

// Login accepts a 200 with both tokens and nothing else. Other outcomes come back as a reply with
// status 0 and a lone error field, plus one ERROR line.
TEST_F(AccountTest, LoginFailures) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool vault_fails;
        Json error;
        std::string line_start;
    };
    // Two kinds of failure. A readable object with another status gives its message, or "Login
    // failed" when it has none: the 400 with {"error":"bad"} ignores "bad". Anything that throws
    // on the way, such as a missing token, HTML, a list or a failing vault, gives the general text
    // and leaves the cause to the log.
    const Case cases[] = {
        {"201 with tokens is refused, tokens kept out of the log",
         ScriptedReply::json(201, {{"access_token", "A"}, {"refresh_token", "R"}, {"message", "Check mail"}}), false,
         "Check mail", R"( Login failed: {"access_token":"***","refresh_token":"***","message":"Check mail"})"},
        {"400 without message", ScriptedReply::json(400, {{"error", "bad"}}), false, "Login failed",
         R"( Login failed: {"error":"bad"})"},
        {"200 without refresh token", ScriptedReply::json(200, {{"access_token", "A"}}), false,
         "An unexpected error occurred.", "Exception during login: [json.exception.out_of_range.403]"},
        {"502 HTML", ScriptedReply::html(502), false, "An unexpected error occurred.",
         "Exception during login: [json.exception.parse_error"},
        {"200 with a list", ScriptedReply::json_list(), false, "An unexpected error occurred.",
         "Exception during login: reply is not a JSON object"},
        {"vault cannot store", ScriptedReply::json(200, {{"access_token", "A"}, {"refresh_token", "R"}}), true,
         "An unexpected error occurred.", "Exception during login: token store failed"},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        log.clear();
        // Set for every case because the token source is shared by the whole loop.
        tokens->fail_saving(c.vault_fails);
        service.script("POST", "/login/", c.reply);
        const Reply reply = client->login("a@b.c", "pw");
        // Zero even where the service answered 201 or 502, so a caller cannot take the status for
        // the service's own.
        EXPECT_EQ(reply.status_code(), 0) << c.name;
        EXPECT_EQ(reply.json(), Json::object({{"error", c.error}})) << c.name;
        const auto seen = lines();
        // ASSERT stops the test here, because seen[0] below needs an element.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        // Compares the beginning only, since the rest of an exception line is the JSON library's
        // wording.
        EXPECT_TRUE(seen[0].starts_with(error_line(c.line_start))) << c.name << ": " << seen[0];
    }
    // The 200 that lacked a refresh token added nothing, so half a pair is not saved.
    EXPECT_EQ(tokens->saved().size(), 1u);  // only the pair the failing vault was handed

    const auto zh = make_client("zh-hans");
    // The last case left the vault failing; switched back so that the missing refresh token is the
    // sole cause of this error.
    tokens->fail_saving(false);
    service.script("POST", "/login/", ScriptedReply::json(200, {{"access_token", "A"}}));
    EXPECT_EQ(zh->login("a@b.c", "pw").json()["error"], "发生了意外错误。");
}

TEST_F(AccountTest, LoginOfflineIsLoginFailedNotTheLocalizedText) {
    // The localized text sits in the error field of the offline reply, and login looks for
    // message. So the caller gets the English "Login failed", while the second log line keeps the
    // Chinese text.
    const Reply reply = offline_client("zh-hans")->login("a@b.c", "pw");
    EXPECT_EQ(reply.json(), Json::parse(R"({"error": "Login failed"})"));
    EXPECT_EQ(lines(), (std::vector<std::string>{error_line(kConnectionLine),
                                                 error_line(R"( Login failed: {"error":"无法连接到服务器。"})")}));
}

// Whatever the service answers, the tokens and session id are gone afterwards and the last line
// says so. The returned value tells just how the server part went.
TEST_F(AccountTest, LogoutAlwaysClearsTokensAndSession) {
    struct Case {
        const char* name;
        std::optional<ScriptedReply> reply;  // nullopt: no refresh token, nothing sent
        std::optional<Json> result;          // nullopt: nothing returned
        std::string line_start;              // the ERROR line, empty for none
        bool error = true;                   // false: the line is INFO
    };
    // 205 is the one success and returns nothing. A 200 counts as failed, and its message "Bye"
    // comes back as the error. Unreadable replies (HTML, a list) also return nothing, so the log
    // alone tells them from success.
    const Case cases[] = {
        {"205", ScriptedReply::empty(205), std::nullopt, ""},
        {"200 with message", ScriptedReply::json(200, {{"message", "Bye"}}), Json("Bye"),
         R"(Server logout failed: {"message":"Bye"})"},
        {"200 without message", ScriptedReply::json(200, Json::object()), Json("Logout failed"),
         "Server logout failed: {}"},
        {"500 HTML", ScriptedReply::html(500), std::nullopt, "Server logout failed: [json.exception.parse_error"},
        {"list", ScriptedReply::json_list(400), std::nullopt, "Server logout failed: reply is not a JSON object: [1,2,3]"},
        {"no refresh token", std::nullopt, Json("Logout failed"),
         R"(Server logout failed: {"error":"Authentication required. "})"},
        // The sign-in the service no longer holds, as after an account deletion: told, no error.
        {"401 after a deletion", ScriptedReply::json(401, {{"detail", "User not found"}}), Json("Logout failed"),
         R"(Server logout failed: {"detail":"User not found"})", false},
    };
    for (const Case& c : cases) {
        service.clear_log();
        log.clear();
        // Filled again for each case, as the logout before it emptied them. An empty refresh token
        // stands for a user who has none.
        tokens->set_tokens("access-1", c.reply ? "refresh-1" : "");
        if (c.reply) service.script("POST", "/logout/", *c.reply);
        const auto client = make_client();
        // Gives logout a session id to clear; otherwise the check for "" below would prove
        // nothing.
        client->set_session_id("s-1");
        const std::optional<Reply> result = client->logout();
        EXPECT_EQ(result.has_value(), c.result.has_value()) << c.name;
        if (result && c.result) {
            EXPECT_EQ(result->json(), Json::object({{"error", *c.result}})) << c.name;
        }
        EXPECT_EQ(tokens->access_token(), "") << c.name;
        EXPECT_EQ(tokens->refresh_token(), "") << c.name;
        EXPECT_EQ(client->session_id(), "") << c.name;
        std::vector<std::string> expected;
        const auto seen = lines();
        if (!c.line_start.empty()) {
            ASSERT_EQ(seen.size(), 2u) << c.name;
            const std::string line = c.error ? error_line(c.line_start) : info_line(c.line_start);
            EXPECT_TRUE(seen[0].starts_with(line)) << c.name << ": " << seen[0];
        }
        // Guards seen.back(), which must not be called on an empty vector; the 205 case skips the
        // size check above.
        ASSERT_FALSE(seen.empty()) << c.name;
        EXPECT_EQ(seen.back(), info_line("Local tokens cleared. User logged out.")) << c.name;
        if (!c.reply) {
            // Without a refresh token the failure is decided locally, so only_request() below
            // would have nothing to return.
            EXPECT_EQ(service.request_count(), 0u) << c.name;
            continue;
        }
        const RecordedRequest sent = only_request();
        EXPECT_EQ(sent.body, R"({"refresh":"refresh-1"})") << c.name;
        // The access token still goes with the request, so it must be cleared after sending, not
        // before.
        EXPECT_EQ(sent.header("Authorization"), "Bearer access-1") << c.name;
        // A session id was set, yet logout does not send it; cancel_account does.
        EXPECT_FALSE(sent.header("X-Session-ID")) << c.name;
    }
}

TEST_F(AccountTest, LogoutOfflineStillClearsTokens) {
    const std::optional<Reply> result = offline_client()->logout();
    // Unlike an unreadable reply, a refused connection yields an error reply, so there is a value
    // to look into.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->json(), Json::parse(R"({"error": "Logout failed"})"));
    EXPECT_EQ(tokens->clear_calls(), 1);
    // Order matters: the connection error, then the failed server logout, then the local clearing,
    // which goes ahead regardless.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           error_line(kConnectionLine),
                           error_line(R"(Server logout failed: {"error":"Connection not available. "})"),
                           info_line("Local tokens cleared. User logged out.")}));
}

// Register passes the service's reply through with its status, where login replaces a failed one.
// Success or failure shows in the log line.
TEST_F(AccountTest, RegisterReturnsTheReplyWhateverItsStatus) {
    const auto client = make_client();
    service.script("POST", "/register/", ScriptedReply::json(201, {{"message", "Check your mail"}}));
    Reply reply = client->register_("a@b.c", "pw");
    EXPECT_EQ(reply.status_code(), 201);
    // A nickname that was not given is sent as null.
    EXPECT_EQ(only_request().body, R"({"email":"a@b.c","password":"pw","nickname":null,"language":"en"})");
    EXPECT_EQ(lines(), std::vector<std::string>{info_line("Registration successful")});

    log.clear();
    const Json refused = {{"error", {{"email", {"This e-mail is taken."}}, {"password", {"Too short."}}}}};
    service.script("POST", "/register/", ScriptedReply::json(400, refused));
    reply = client->register_("a@b.c", "pw", "Ann", "zh-hans");
    EXPECT_EQ(reply.status_code(), 400);
    EXPECT_EQ(reply.json(), refused);
    // The field errors are logged whole, in compact JSON, and the reply keeps their structure for
    // the caller.
    EXPECT_EQ(lines(), std::vector<std::string>{error_line("Registration failed: " + refused.dump())});

    log.clear();
    // A body that is not JSON is logged as it came; the reply stays the service's.
    service.script("POST", "/register/", ScriptedReply::html(500));
    reply = client->register_("a@b.c", "pw");
    EXPECT_EQ(reply.status_code(), 500);
    EXPECT_TRUE(reply.has_text());
    // html(500) sends a page whose own text says 502, so the status check above and this line show
    // different numbers.
    EXPECT_EQ(lines(), std::vector<std::string>{error_line(
                           "Registration failed: <html><head><title>502 Bad Gateway</title></head><body><h1>Bad "
                           "Gateway</h1></body></html>")});
    log.clear();
    // An empty body gets a placeholder, so the log line does not end in nothing.
    service.script("POST", "/register/", ScriptedReply::empty(503));
    reply = client->register_("a@b.c", "pw");
    EXPECT_EQ(reply.status_code(), 503);
    EXPECT_EQ(lines(), std::vector<std::string>{error_line("Registration failed: (empty body)")});
    log.clear();
    // Long text is cut for the log: of 300 characters the first 200 are kept, followed by the full
    // size, "... (300 bytes)".
    service.script("POST", "/register/", ScriptedReply::text(500, std::string(300, 'x')));
    reply = client->register_("a@b.c", "pw");
    EXPECT_EQ(reply.status_code(), 500);
    EXPECT_EQ(lines(), std::vector<std::string>{
                           error_line("Registration failed: " + std::string(200, 'x') + "... (300 bytes)")});

    log.clear();
    reply = offline_client()->register_("a@b.c", "pw");
    // With no service reply to pass on, the client's own error object is returned; its text ends
    // in a space.
    EXPECT_EQ(reply.json(), Json::parse(R"({"error": "Connection not available. "})"));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           error_line(kConnectionLine),
                           error_line(R"(Registration failed: {"error":"Connection not available. "})")}));
}

TEST_F(AccountTest, VerifyEmailCodeNormalisesAndStoresTokensWhenGiven) {
    const auto client = make_client();
    const Json accepted = {{"message", "Verified"}, {"access_token", "A"}, {"refresh_token", "R"}};
    service.script("POST", "/auth/verify-code/", ScriptedReply::json(200, accepted));
    // The address is trimmed and put in lower case before sending, and a code given as a number
    // goes out as the text "123456".
    EXPECT_EQ(client->verify_email_code("  User@Example.COM ", 123456), accepted);
    EXPECT_EQ(only_request().body, R"({"email":"user@example.com","code":"123456","language":"en","install_id":null})");
    EXPECT_FALSE(only_request().header("Authorization"));
    EXPECT_EQ(tokens->saved().size(), 1u);

    service.clear_log();
    const Json no_tokens = {{"message", "Verified, please sign in"}};
    // 201 is accepted here as well as 200, and tokens are optional: without them the reply is
    // still a success.
    service.script("POST", "/auth/verify-code/", ScriptedReply::json(201, no_tokens));
    EXPECT_EQ(client->verify_email_code("a@b.c", " 654321 ", "zh-hans", "inst-1"), no_tokens);
    EXPECT_EQ(only_request().body, R"({"email":"a@b.c","code":"654321","language":"zh-hans","install_id":"inst-1"})");
    // Still the one pair from the first call; a reply without tokens saves nothing.
    EXPECT_EQ(tokens->saved().size(), 1u);
    EXPECT_TRUE(lines().empty());
}

// Failures come back as {"ok":false,"error":...} and not as an exception, even when the reply
// cannot be used.
TEST_F(AccountTest, VerifyEmailCodeFailures) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* language;
        Json error;
        bool logged;
    };
    // A plain refusal carries the service's error, or a text in the client's language, and is not
    // logged. A 200 that cannot be used (HTML, or an access token without its partner) reads as a
    // connection problem to the caller, so the log line is what tells the two apart.
    const Case cases[] = {
        {"400 without error", ScriptedReply::json(400, Json::object()), "en", "Verification failed.", false},
        {"400 without error, Chinese", ScriptedReply::json(400, Json::object()), "zh-hans", "验证码 验证失败。", false},
        {"400 with error", ScriptedReply::json(400, {{"error", "Code expired"}}), "en", "Code expired", false},
        {"200 HTML", ScriptedReply::html(200), "en", "Connection not available. ", true},
        {"200 token without refresh token", ScriptedReply::json(200, {{"access_token", "A"}}), "en",
         "Connection not available. ", true},
    };
    for (const Case& c : cases) {
        log.clear();
        service.script("POST", "/auth/verify-code/", c.reply);
        // A new client per case, because the language is fixed when the client is made.
        const Json result = make_client(c.language)->verify_email_code("a@b.c", "1");
        EXPECT_EQ(result, Json::object({{"ok", false}, {"error", c.error}})) << c.name;
        EXPECT_EQ(lines().size(), c.logged ? 1u : 0u) << c.name;
        if (c.logged) {
            EXPECT_TRUE(lines()[0].starts_with(error_line("verify_email_code failed: "))) << c.name;
        }
    }
    // Covers the case with a lone access token too: nothing was stored from it.
    EXPECT_TRUE(tokens->saved().empty());
    EXPECT_EQ(offline_client()->verify_email_code("a@b.c", "1"),
              Json::parse(R"({"ok": false, "error": "Connection not available. "})"));
}

TEST_F(AccountTest, ResendEmailCode) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        Json result;
        std::string line;
    };
    // An object with status 200 is returned unchanged. Another status gives ok false with the
    // service's error or a fixed text, and a body that is not an object gives "Invalid server
    // response." at any status, even 200. The invalid body is logged as received, "[1, 2, 3]" with
    // its spaces, where logout logs the parsed form "[1,2,3]".
    const Case cases[] = {
        {"200", ScriptedReply::json(200, {{"message", "Sent"}}), {{"message", "Sent"}}, ""},
        {"429 with error", ScriptedReply::json(429, {{"error", "Slow down"}}), {{"ok", false}, {"error", "Slow down"}},
         R"([resend_email_code] Failed: {"error":"Slow down"})"},
        {"400 without error", ScriptedReply::json(400, Json::object()),
         {{"ok", false}, {"error", "Failed to resend verification code."}}, "[resend_email_code] Failed: {}"},
        {"502 HTML", ScriptedReply::html(502), {{"ok", false}, {"error", "Invalid server response."}},
         "[resend_email_code] Invalid JSON response: " + ScriptedReply::html(502).body},
        {"200 list", ScriptedReply::json_list(), {{"ok", false}, {"error", "Invalid server response."}},
         "[resend_email_code] Invalid JSON response: [1, 2, 3]"},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        log.clear();
        service.clear_log();
        service.script("POST", "/auth/resend-email-code/", c.reply);
        EXPECT_EQ(client->resend_email_code(" Ann@B.c "), c.result) << c.name;
        // The address goes out exactly as typed, spaces and capitals included; verify_email_code
        // is the call that normalises it.
        EXPECT_EQ(only_request().body, R"({"email":" Ann@B.c "})") << c.name;
        EXPECT_EQ(lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{error_line(c.line)})
            << c.name;
    }
    log.clear();
    EXPECT_EQ(offline_client()->resend_email_code("a@b.c"),
              Json::parse(R"({"ok": false, "error": "Connection not available. "})"));
    // Looks at the last line alone; the connection error logged before it is left to other tests.
    EXPECT_EQ(lines().back(), error_line(R"([resend_email_code] Failed: {"error":"Connection not available. "})"));
}

TEST_F(AccountTest, CancelAccountRenewsThenSendsItsOwnRequest) {
    tokens->set_tokens("stale", "refresh-1");
    // Stands in for a successful renewal: it swaps the stale access token and reports true.
    tokens->on_refresh([](tessaro_test::ScriptedTokenSource& source) {
        source.set_tokens("renewed", "refresh-1");
        return true;
    });
    service.script("POST", "/account/cancel/", ScriptedReply::empty(204));
    const auto client = make_client("zh-hans");
    client->set_session_id("s-1");
    // The outcome is English text although the client speaks zh-hans; the same string is kept in
    // status().
    EXPECT_EQ(client->cancel_account(), "Account deleted.");
    EXPECT_EQ(client->status(), "Account deleted.");
    EXPECT_EQ(tokens->refresh_calls(), 1);
    // Exactly one request reached the service and it carried the renewed token, so the renewal
    // comes before sending and not after a refusal.
    const RecordedRequest seen = only_request();
    EXPECT_EQ(seen.target, "/api/account/cancel/");
    // The defaults do not follow the client: locale is "en" here while Accept-Language below is
    // zh-hans.
    EXPECT_EQ(seen.body, R"({"reason":"no_reason","platform":"unknown","app_version":"1.0","locale":"en"})");
    EXPECT_EQ(seen.header("Authorization"), "Bearer renewed");
    EXPECT_EQ(seen.header("Accept-Language"), "zh-hans");
    EXPECT_EQ(seen.header("X-Session-ID"), "s-1");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_TRUE(lines().empty());

    service.clear_log();
    client->cancel_account("too_many_ads", "ios", "1.1", "zh-hans");
    EXPECT_EQ(only_request().body, R"({"reason":"too_many_ads","platform":"ios","app_version":"1.1","locale":"zh-hans"})");
}

TEST_F(AccountTest, CancelAccountFailures) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string status;
    };
    // The wording tells who failed. "Error cancel failed: " plus the body means the service
    // answered with another status; "Error cancel: " plus the transport's text means no answer
    // came. The 302 has an empty body, so nothing follows the colon, and the redirect is not taken
    // for a deletion.
    const Case cases[] = {
        {"403", ScriptedReply::text(403, "Forbidden: not yours"), "Error cancel failed: Forbidden: not yours"},
        {"302 is not a deletion", ScriptedReply::redirect("http://127.0.0.1:1/elsewhere"), "Error cancel failed: "},
        {"stall", ScriptedReply::stall(), "Error cancel: Timeout was reached"},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        log.clear();
        service.script("POST", "/account/cancel/", c.reply);
        EXPECT_EQ(client->cancel_account(), c.status) << c.name;
        EXPECT_EQ(client->status(), c.status) << c.name;
        // Return value, status() and log line must be the same string.
        EXPECT_EQ(lines(), std::vector<std::string>{error_line(c.status)}) << c.name;
    }
    log.clear();
    const std::string refused = offline_client()->cancel_account();
    // Checks the prefix alone, because the text for a refused connection comes from the transport;
    // the log must still match it exactly.
    EXPECT_TRUE(refused.starts_with("Error cancel: ")) << refused;
    EXPECT_EQ(lines(), std::vector<std::string>{error_line(refused)});
}

TEST_F(AccountTest, CancelAccountHasItsOwnTimeLimit) {
    api_link::ClientOptions options = fast_options();
    options.cancel_time_limit = 4s;
    options.total_limit = 0s;
    // The reply comes after 1.5 s, well inside the 4 s allowed for cancelling.
    service.script("POST", "/account/cancel/", ScriptedReply::empty(204).after(1500ms));
    const auto client = make_client("en", options);
    EXPECT_EQ(client->cancel_account(), "Account deleted.");
    // The control: the same path through request() runs out of time, so the success above is owed
    // to cancel_time_limit and not to a quick reply.
    EXPECT_EQ(client->request("POST", "/account/cancel/").json()["error"], "Request timed out. ");
}

TEST_F(AccountTest, ChangePassword) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool changed;
    };
    // Here 1 counts as true, while the text "true" does not; activate_session is stricter and
    // refuses 1. The status plays no part in these cases: a 200 with ok false is logged as a
    // failure.
    const Case cases[] = {
        {"ok true", ScriptedReply::json(200, {{"ok", true}, {"message", "Done"}}), true},
        {"ok 1", ScriptedReply::json(200, {{"ok", 1}}), true},
        {"ok text", ScriptedReply::json(200, {{"ok", "true"}}), false},
        {"ok absent", ScriptedReply::json(400, {{"error", {{"non_field_errors", {"Wrong password"}}}}}), false},
        {"ok false", ScriptedReply::json(200, {{"ok", false}}), false},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        log.clear();
        service.clear_log();
        service.script("POST", "/auth/change_password_app/", c.reply);
        const Reply reply = client->change_password("old", "new1", "new1");
        EXPECT_EQ(reply.status_code(), c.reply.status) << c.name;
        // The body comes back byte for byte, so the caller can show the service's field errors
        // itself.
        EXPECT_EQ(reply.text(), c.reply.body) << c.name;
        EXPECT_EQ(lines(), std::vector<std::string>{c.changed ? info_line("Password changed successfully.")
                                                              : error_line("Password change failed.")})
            << c.name;
        EXPECT_EQ(only_request().body, R"({"current_password":"old","new_password":"new1","confirm_password":"new1"})");
        EXPECT_EQ(only_request().header("Authorization"), "Bearer access-1");
    }
    log.clear();
    service.script("POST", "/auth/change_password_app/", ScriptedReply::html(502));
    // A body that is not JSON is replaced by a general error object, where register_ hands the
    // page on.
    EXPECT_EQ(client->change_password("a", "b", "b").json(), Json::parse(R"({"error": "An unexpected error occurred."})"));
    EXPECT_EQ(lines(), std::vector<std::string>{error_line("Password change failed.")});

    const Reply offline = offline_client()->change_password("a", "b", "b");
    EXPECT_EQ(offline.json(), Json::parse(R"({"error": "Connection not available. "})"));
}

// Activation identifies the device by header, with no body and so no Content-Type either.
TEST_F(AccountTest, ActivateSessionPostsNoBodyWithTheDeviceHeader) {
    const Json activated = {{"ok", true}, {"session_id", "S-9"}};
    service.script("POST", "/session/activate/", ScriptedReply::json(200, activated));
    const auto client = make_client();
    client->set_session_id("S-8");
    const Reply reply = client->activate_session("inst-1");
    EXPECT_EQ(reply.json(), activated);
    // The argument becomes the client's device id and outlasts the call.
    EXPECT_EQ(client->device_id(), "inst-1");
    RecordedRequest seen = only_request();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "");
    EXPECT_FALSE(seen.header("Content-Type"));
    EXPECT_EQ(seen.header("X-Device-ID"), "inst-1");
    // The session id held before the call is sent; S-9 arrives with the reply.
    EXPECT_EQ(seen.header("X-Session-ID"), "S-8");
    EXPECT_EQ(seen.header("Authorization"), "Bearer access-1");
    EXPECT_EQ(lines(), std::vector<std::string>{info_line("Session activated successfully.")});

    service.clear_log();
    client->activate_session();
    // Calling without an id resets the stored one, so inst-1 does not linger, and the header is
    // left out, not sent empty.
    EXPECT_EQ(client->device_id(), "");
    EXPECT_FALSE(only_request().header("X-Device-ID"));
}

// Failure is reported by exception here, unlike the other account calls, so callers have to catch
// ActivationError.
TEST_F(AccountTest, ActivateSessionThrowsUnlessOkIsExactlyTrue) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string message;
    };
    // The message is the service's error field when present, else "Activation failed.": the 403
    // holds just a detail, which is not used. For a list the parse problem itself becomes the
    // message.
    const Case cases[] = {
        {"ok 1", ScriptedReply::json(200, {{"ok", 1}}), "Activation failed."},
        {"ok false with error", ScriptedReply::json(200, {{"ok", false}, {"error", "Device banned"}}), "Device banned"},
        {"403 without error", ScriptedReply::json(403, {{"detail", "no"}}), "Activation failed."},
        {"list", ScriptedReply::json_list(), "reply is not a JSON object: [1,2,3]"},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        service.script("POST", "/session/activate/", c.reply);
        try {
            client->activate_session("inst-1");
            // Reached when nothing was thrown. ADD_FAILURE notes it and lets the loop go on to the
            // remaining cases.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ActivationError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
    service.script("POST", "/session/activate/", ScriptedReply::html(502));
    // Checks the type alone, since the message for an HTML page is not pinned down here.
    EXPECT_THROW(client->activate_session("inst-1"), ActivationError);
    try {
        offline_client()->activate_session("inst-1");
        ADD_FAILURE() << "offline: no error";
    } catch (const ActivationError& e) {
        // Being offline raises the same type, so one catch covers it; the text keeps its trailing
        // space.
        EXPECT_EQ(std::string(e.what()), "Connection not available. ");
    }
}

}  // namespace
}  // namespace api_link_test
