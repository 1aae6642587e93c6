// Google and Apple sign-in exchanges and the client id fetches.
#include "api_link_fixture.h"

namespace api_link_test {
namespace {

using api_link::Reply;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A complete result of the Google sign-in step, as passed to the exchange. It includes "provider",
// which the expected bodies below do not contain: the exchange picks out the code, verifier and
// redirect address and does not forward the object whole.
const Json kGoogleFlow = {{"provider", "google"}, {"code", "C"}, {"code_verifier", "V"}, {"redirect_uri", "http://127.0.0.1:5/cb"}};

// Fetches both ids from their own routes, then runs replies that must give nullopt. The header
// check shows that the fetch goes out without a bearer token, so it works before sign-in.
TEST_F(ApiLinkTest, ClientIdsArePublicGetsReadOnlyFrom200) {
    const auto client = make_client();
    service.script("GET", "/auth/gclientid/android/", ScriptedReply::json(200, {{"google_client_id", "g-1"}}));
    service.script("GET", "/auth/aclientid/desktop/", ScriptedReply::json(200, {{"apple_client_id", "a-1"}}));
    EXPECT_EQ(client->get_google_client_id("android"), "g-1");
    EXPECT_EQ(client->get_apple_client_id("desktop"), "a-1");
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api/auth/gclientid/android/");
    EXPECT_EQ(seen[1].target, "/api/auth/aclientid/desktop/");
    EXPECT_FALSE(seen[0].header("Authorization"));

    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    // The 404 and 201 rows carry a valid id, so only the status can reject them. The later rows
    // have status 200 and fail on the body: not JSON, not an object, no key, or a value that is
    // not text.
    const Case nulls[] = {
        {"404", ScriptedReply::json(404, {{"google_client_id", "g-1"}})},
        {"201", ScriptedReply::json(201, {{"google_client_id", "g-1"}})},
        {"200 HTML", ScriptedReply::html(200)},
        {"200 list", ScriptedReply::json_list()},
        {"200 without the key", ScriptedReply::json(200, Json::object())},
        {"200 with a number", ScriptedReply::json(200, {{"google_client_id", 7}})},
    };
    for (const Case& c : nulls) {
        service.script("GET", "/auth/gclientid/ios/", c.reply);
        EXPECT_EQ(client->get_google_client_id("ios"), std::nullopt) << c.name;
    }
    // Nothing listens at this address, so the connection fails. The fetch must report that as
    // nullopt and not let an exception out.
    auto offline = std::make_unique<api_link::SecureAPIClient>(tessaro_test::closed_port_url() + "/api", tokens);
    EXPECT_EQ(offline->get_apple_client_id("ios"), std::nullopt);
}

TEST_F(ApiLinkTest, PlatformInPathsIsEncoded) {
    const auto client = make_client();
    client->get_google_client_id("../../account/cancel");
    // Dots and slashes are both escaped, so "../.." becomes %2E%2E%2F%2E%2E and the value stays
    // one path segment. Unescaped, the dot segments could climb out of /auth/gclientid/ and reach
    // another endpoint.
    EXPECT_EQ(only_request().target, "/api/auth/gclientid/%2E%2E%2F%2E%2E%2Faccount%2Fcancel/");
}

TEST_F(ApiLinkTest, GoogleExchangeWithoutCodeSendsNothing) {
    const auto client = make_client();
    const Json flow_failure = {{"error", "Sign-in cancelled"}};
    // Without a "code" the flow result is itself the answer: it comes back unchanged in a reply
    // with status 0, so the caller can show its error. With no flow result at all, the reply holds
    // an empty object.
    Reply reply = client->login_with_google_backend("desktop", flow_failure);
    EXPECT_EQ(reply.status_code(), 0);
    EXPECT_EQ(reply.json(), flow_failure);
    reply = client->login_with_google_backend("desktop");
    EXPECT_EQ(reply.json(), Json::object());
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_TRUE(lines().empty());
}

// Covers both success statuses, 201 with two tokens and 200 with one. Both expected bodies are
// compared as text, so the key order is part of the check.
TEST_F(ApiLinkTest, GoogleExchangeBodyAndTokens) {
    const auto client = make_client("zh-hans");
    const Json both = {{"access_token", "A"}, {"refresh_token", "R"}};
    service.script("POST", "/auth/google/callback/", ScriptedReply::json(201, both));
    const Reply reply = client->login_with_google_backend("android", kGoogleFlow, "zh-hans", "inst-1");
    EXPECT_EQ(reply.status_code(), 201);
    EXPECT_EQ(reply.json(), both);
    // The extra parentheses are needed: the comma inside the braces would otherwise split the
    // macro's argument.
    EXPECT_EQ(tokens->saved(), (Pairs{{"A", "R"}}));
    const RecordedRequest seen = only_request();
    EXPECT_EQ(seen.body,
              R"({"code":"C","code_verifier":"V","redirect_uri":"http://127.0.0.1:5/cb","install_id":"inst-1","platform":"android","language":"zh-hans"})");
    EXPECT_FALSE(seen.header("Authorization"));

    service.clear_log();
    service.script("POST", "/auth/google/callback/", ScriptedReply::json(200, {{"access_token", "A2"}}));
    client->login_with_google_backend("desktop", kGoogleFlow);
    EXPECT_EQ(tokens->saved().size(), 1u);  // an access token alone is not stored
    // The client was made for zh-hans, yet the body says "en": the language sent is the call's own
    // argument and its default, not the client's setting. A missing install id is sent as null and
    // not left out.
    EXPECT_EQ(only_request().body,
              R"({"code":"C","code_verifier":"V","redirect_uri":"http://127.0.0.1:5/cb","install_id":null,"platform":"desktop","language":"en"})");
    EXPECT_TRUE(lines().empty());
}

TEST_F(ApiLinkTest, GoogleExchangeFailures) {
    struct Case {
        const char* name;
        Json flow;
        // Nullopt means the case fails before sending, so nothing is scripted.
        std::optional<ScriptedReply> reply;
        // Zero marks a reply built by the client. That includes the "200 HTML" case, where the
        // service did answer but its body could not be parsed.
        long status;
        std::optional<Json> json;  // nullopt: the unexpected-error FakeResponse
        std::string line_start;
        bool sent;
    };
    // Has a code, so it gets past the check for a missing one and fails later, when the absent
    // verifier is looked up. That lookup throws the JSON library's out_of_range error 403, which
    // has nothing to do with an HTTP status.
    const Json no_verifier = {{"code", "C"}, {"redirect_uri", "x"}};
    const Json refused = {{"error", "invalid_grant"}};
    const Case cases[] = {
        {"missing code_verifier", no_verifier, std::nullopt, 0, std::nullopt,
         "Exception during Google login: [json.exception.out_of_range.403]", false},
        {"400 with error", kGoogleFlow, ScriptedReply::json(400, refused), 400, refused,
         R"(Google login failed: {"error":"invalid_grant"})", true},
        {"502 HTML", kGoogleFlow, ScriptedReply::html(502), 502, std::nullopt,
         "Google login failed: <html><head><title>502 Bad Gateway</title>", true},
        {"200 HTML", kGoogleFlow, ScriptedReply::html(200), 0, std::nullopt,
         "Exception during Google login: [json.exception.parse_error", true},
    };
    // The calls below pass no language, so the Chinese error text expected for status 0 must come
    // from the client's own setting.
    const auto client = make_client("zh-hans");
    for (const Case& c : cases) {
        log.clear();
        service.clear_log();
        if (c.reply) service.script("POST", "/auth/google/callback/", *c.reply);
        const Reply reply = client->login_with_google_backend("desktop", c.flow);
        EXPECT_EQ(reply.status_code(), c.status) << c.name;
        // Three outcomes: a made-up reply with the localized error, the service's JSON passed
        // through, or a page that is not JSON, where only the presence of text is checked.
        // Json::object() is spelled out because value_or cannot deduce a type from bare braces.
        if (c.status == 0) {
            EXPECT_EQ(reply.json(), c.json.value_or(Json::object({{"error", "发生了意外错误。"}}))) << c.name;
        } else if (c.json) {
            EXPECT_EQ(reply.json(), *c.json) << c.name;
        } else {
            EXPECT_TRUE(reply.has_text()) << c.name << ": the service's own reply";
        }
        const auto seen = lines();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_TRUE(seen[0].starts_with(error_line(c.line_start))) << c.name << ": " << seen[0];
        EXPECT_EQ(service.request_count(), c.sent ? 1u : 0u) << c.name;
    }
    // The token source is shared by the four cases, so this shows that none of them stored
    // anything.
    EXPECT_TRUE(tokens->saved().empty());

    log.clear();
    auto offline = std::make_unique<api_link::SecureAPIClient>(tessaro_test::closed_port_url() + "/api", tokens);
    const Reply reply = offline->login_with_google_backend("desktop", kGoogleFlow);
    EXPECT_EQ(reply.json(), Json::parse(R"({"error": "Connection not available. "})"));
    // Takes the last line, because a failed connection can write a line of its own first. The
    // space before the closing quote is part of the text.
    EXPECT_EQ(lines().back(), error_line(R"(Google login failed: {"error":"Connection not available. "})"));
}

TEST_F(ApiLinkTest, AppleExchangeWithoutTicketSendsNothing) {
    const auto client = make_client();
    // The same answer is expected for no argument, an empty object, an empty ticket and a JSON
    // null, so an empty ticket counts as missing.
    const Json missing = {{"success", false}, {"error", "Missing Apple login ticket."}};
    EXPECT_EQ(client->login_with_apple_backend("ios"), missing);
    EXPECT_EQ(client->login_with_apple_backend("ios", Json::object()), missing);
    EXPECT_EQ(client->login_with_apple_backend("ios", Json{{"apple_login_ticket", ""}}), missing);
    EXPECT_EQ(client->login_with_apple_backend("ios", Json(nullptr)), missing);
    EXPECT_EQ(service.request_count(), 0u);
}

// Unlike the Google exchange, this one returns plain JSON, not a reply with a status. A failure
// therefore has to show in the object itself.
TEST_F(ApiLinkTest, AppleExchange) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        Json result;
        Pairs saved;
    };
    const Json both = {{"access_token", "A"}, {"refresh_token", "R"}, {"success", true}};
    // An access token without a refresh token is saved here with an empty second half, {"A", ""},
    // where the Google exchange stores nothing. A JSON error passes through as sent, while an HTML
    // page is replaced by an object naming the status, such as 502.
    const Case cases[] = {
        {"200 with both tokens", ScriptedReply::json(200, both), both, {{"A", "R"}}},
        {"201 access token only", ScriptedReply::json(201, {{"access_token", "A"}}), {{"access_token", "A"}}, {{"A", ""}}},
        {"400 with error", ScriptedReply::json(400, {{"error", "bad ticket"}}), {{"error", "bad ticket"}}, {}},
        {"502 HTML", ScriptedReply::html(502), {{"success", false}, {"error", "Apple login failed with status 502"}}, {}},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        service.clear_log();
        // A fresh token source for each case, so saved() holds only what this exchange stored. The
        // fixture's own source stays empty for the check near the end.
        auto own_tokens = std::make_shared<tessaro_test::ScriptedTokenSource>("", "");
        api_link::SecureAPIClient own(service.api_url(), own_tokens, "en", fast_options());
        service.script("POST", "/auth/apple/mobile/", c.reply);
        EXPECT_EQ(own.login_with_apple_backend("ios", Json{{"apple_login_ticket", "T"}, {"provider", "apple"}}), c.result)
            << c.name;
        EXPECT_EQ(own_tokens->saved(), c.saved) << c.name;
        // "provider" is not forwarded, and the absent state and install id are sent as null.
        EXPECT_EQ(only_request().body,
                  R"({"apple_login_ticket":"T","state":null,"install_id":null,"platform":"ios","language":"en"})")
            << c.name;
        EXPECT_FALSE(only_request().header("Authorization")) << c.name;
    }

    service.clear_log();
    service.script("POST", "/auth/apple/mobile/", ScriptedReply::html(200));
    // The body is scripted as HTML with status 200, so parsing throws. The exchange catches that
    // and returns the exception text under "error". This call also fills in the state, language
    // and install id left out above.
    const Json parse_failure = client->login_with_apple_backend("ios", Json{{"apple_login_ticket", "T"}, {"state", "st"}},
                                                                 "zh-hans", "inst-1");
    // The object is const, and reading an absent key from a const object with [] is undefined in
    // the JSON library. The result must therefore contain both keys.
    EXPECT_EQ(parse_failure["success"], false);
    EXPECT_TRUE(parse_failure["error"].get<std::string>().starts_with("[json.exception.parse_error"));
    EXPECT_EQ(only_request().body,
              R"({"apple_login_ticket":"T","state":"st","install_id":"inst-1","platform":"ios","language":"zh-hans"})");
    EXPECT_TRUE(tokens->saved().empty());
    EXPECT_TRUE(lines().empty());  // the Apple exchange writes no line

    auto offline = std::make_unique<api_link::SecureAPIClient>(tessaro_test::closed_port_url() + "/api", tokens);
    // With no connection the object has just "error"; the "success" key of the other built
    // failures is absent.
    EXPECT_EQ(offline->login_with_apple_backend("ios", Json{{"apple_login_ticket", "T"}}),
              Json::parse(R"({"error": "Connection not available. "})"));
}

}  // namespace
}  // namespace api_link_test
