// The fake game service itself: what it records and what it answers.
#include "fake_game_service.h"

#include <gtest/gtest.h>

#include <jwt.h>

#include <thread>

#include "services/http_fetch/http_fetch.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using tessaro_test::FakeGameService;
using tessaro_test::ScriptedReply;

http_fetch::Response post(const std::string& url, const std::string& body) {
    return http_fetch::perform({.method = "POST", .url = url, .headers = {"Content-Type: application/json"}, .body = body});
}

TEST(FakeGameService, RecordsRequestsAsSentAndAnswersAsScripted) {
    FakeGameService service;
    // The reply is stored under method and path without the /api prefix that api_url() puts in
    // front, while the recorded target below keeps that prefix.
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", {{"nickname", "Ann"}}}}));
    auto r = http_fetch::perform({.method = "PATCH",
                                  .url = service.api_url() + "/profile/update/",
                                  .headers = {"X-Session-ID: s-1", "Content-Type: application/json"},
                                  .body = R"({"nickname":"Ann"})"});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Json::parse(r.body)["profile"]["nickname"], "Ann");

    // The doubled slash and the %2F are there to show that the target is recorded as it came,
    // neither merged nor decoded. Nothing is scripted for this path, so the 404 answer is checked
    // by the same request.
    r = http_fetch::perform({.url = service.api_url() + "//table/a%2Fb/?x=1"});
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(Json::parse(r.body), Json::parse(R"({"error": "Not found"})"));

    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "PATCH");
    EXPECT_EQ(seen[0].target, "/api/profile/update/");
    EXPECT_EQ(seen[0].header("x-session-id"), "s-1");
    // A header that the client did not send must come back as absent; a hit here would mean that
    // the record holds more than the request did.
    EXPECT_FALSE(seen[0].header("REMOTE_ADDR"));
    EXPECT_EQ(seen[0].body, R"({"nickname":"Ann"})");
    EXPECT_EQ(seen[1].target, "/api//table/a%2Fb/?x=1");
    // The route drops both the /api prefix and the query, yet keeps the doubled slash and the
    // escape as sent.
    EXPECT_EQ(seen[1].route(), "//table/a%2Fb/");
    EXPECT_EQ(service.requests_to("/profile/update/").size(), 1u);
}

TEST(FakeGameService, RecordsMultipartParts) {
    FakeGameService service;
    // The content holds a zero byte, so its length of 6 is given: a string built from the literal
    // alone would end after the four bytes before the zero.
    http_fetch::perform({.method = "POST",
                         .url = service.api_url() + "/me/avatar/",
                         .form = {{"avatar", std::string("\x89PNG\0\1", 6), "avatar.png", "image/png"}}});
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].parts.size(), 1u);
    EXPECT_EQ(seen[0].parts[0].name, "avatar");
    EXPECT_EQ(seen[0].parts[0].filename, "avatar.png");
    EXPECT_EQ(seen[0].parts[0].content_type, "image/png");
    EXPECT_EQ(seen[0].parts[0].content, std::string("\x89PNG\0\1", 6));
}

TEST(FakeGameService, RenewsAccessTokensWithARealExpAndNeverRotates) {
    FakeGameService service({.access_lifetime = 120s});
    const auto login = post(service.api_url() + "/login/", R"({"email":"a@b.c","password":"pw"})");
    ASSERT_EQ(login.status, 200);
    const Json pair = Json::parse(login.body);
    const std::string refresh = pair["refresh_token"];
    // Taken after the login and before the renewals, so each renewed token should expire about 120
    // s from here. The bounds of 119 and 122 leave room for rounding to whole seconds and for a
    // slow run.
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();

    // The same refresh token is used twice: the second pass succeeds only if the first neither
    // used it up nor replaced it.
    for (int i = 0; i < 2; ++i) {
        const auto renewed = post(service.api_url() + "/token/refresh/", Json{{"refresh", refresh}}.dump());
        ASSERT_EQ(renewed.status, 200);
        const Json answer = Json::parse(renewed.body);
        EXPECT_FALSE(answer.contains("refresh"));
        const std::string access = answer["access"];
        EXPECT_NE(access, pair["access_token"].get<std::string>());
        const auto exp = tessaro_test::jwt_exp(access);
        ASSERT_TRUE(exp);
        EXPECT_GE(*exp, now + 119);
        EXPECT_LE(*exp, now + 122);
        jwt_t* decoded = nullptr;  // the vault's decoder reads it without a key
        // With a null key and length 0 libjwt parses the token without checking its signature, so
        // this shows only that the format and the exp claim can be read.
        ASSERT_EQ(jwt_decode(&decoded, access.c_str(), nullptr, 0), 0);
        EXPECT_EQ(jwt_get_grant_int(decoded, "exp"), *exp);
        jwt_free(decoded);
    }
    // Counted before the refused attempts below, so the number covers just the two renewals of the
    // loop.
    EXPECT_EQ(service.renewals(), 2u);

    EXPECT_EQ(post(service.api_url() + "/token/refresh/", R"({"refresh":"made-up"})").status, 401);
    // The token that worked twice above must now be refused, which tells revocation apart from the
    // unknown token in the line before.
    service.revoke_refresh_tokens();
    EXPECT_EQ(post(service.api_url() + "/token/refresh/", Json{{"refresh", refresh}}.dump()).status, 401);

    // A negative lifetime puts exp in the past, which gives a caller an expired token without
    // waiting.
    const auto expired = service.issue_access_token(-30s);
    EXPECT_LT(*tessaro_test::jwt_exp(expired), now);
}

TEST(FakeGameService, StopEndsAStalledRequest) {
    // Held by pointer so that the service can be destroyed while a request is still waiting on it.
    auto service = std::make_unique<FakeGameService>();
    service->script("GET", "/x/", ScriptedReply::stall());
    http_fetch::Response r;
    // The lambda reads `service` and writes `r` by reference. That works because the service is
    // reset only after its request was counted, and `r` is read only after the join. The long
    // stall timeout keeps the client from giving up first.
    std::thread caller([&] { r = http_fetch::perform({.url = service->api_url() + "/x/", .stall_timeout = 30s}); });
    while (service->request_count() == 0) std::this_thread::sleep_for(5ms);
    service.reset();
    caller.join();
    EXPECT_NE(r.status, 200);
}

TEST(FakeGameService, ServesHttpsWithATestCa) {
    FakeGameService service({.tls = true});
    auto r = http_fetch::perform({.url = service.api_url() + "/x/", .ca_bundle = service.ca_file()});
    EXPECT_EQ(r.failure, http_fetch::Failure::none) << r.error;
    EXPECT_EQ(r.status, 404);
    // A CA that did not sign the server's certificate has to fail as a connection error, before
    // there is an HTTP status.
    r = http_fetch::perform({.url = service.api_url() + "/x/", .ca_bundle = service.other_ca_file()});
    EXPECT_EQ(r.failure, http_fetch::Failure::connection);
    // The certificate must also hold for the name localhost, so the URL is built by hand here.
    r = http_fetch::perform({.url = "https://localhost:" + std::to_string(service.port()) + "/api/x/",
                             .ca_bundle = service.ca_file()});
    EXPECT_EQ(r.status, 404) << r.error;
}

TEST(FakeGameService, ClosedPortAndSilentListeners) {
    auto r = http_fetch::perform({.url = tessaro_test::closed_port_url() + "/"});
    EXPECT_EQ(r.failure, http_fetch::Failure::connection);

    tessaro_test::SilentListener silent(false);
    // This listener lets the TCP connection come about and then says nothing, so the stall timeout
    // ends the request with `connected` set. The next one must time out before it is connected.
    r = http_fetch::perform({.url = silent.url() + "/", .stall_timeout = 1s});
    EXPECT_EQ(r.failure, http_fetch::Failure::timeout);
    EXPECT_TRUE(r.connected);

    tessaro_test::SilentListener full(true);
    r = http_fetch::perform({.url = full.url() + "/", .connect_timeout = 500ms});
    EXPECT_EQ(r.failure, http_fetch::Failure::timeout);
    EXPECT_FALSE(r.connected);
}

// A port already taken is an error the caller can catch, not the end of the process.
TEST(FakeGameService, APortAlreadyTakenThrows) {
    tessaro_test::FakeGameService first;
    tessaro_test::ServiceOptions options;
    options.port = first.port();
    EXPECT_THROW(tessaro_test::FakeGameService second(options), std::runtime_error);
}

}  // namespace

// The development service trusts a token only when this support signed it and
// it has not expired.
TEST(FakeGameService, VerifiedClaimsOnlyForItsOwnUnexpiredTokens) {
    using namespace std::chrono;
    FakeGameService service;
    const std::string good = service.issue_access_token(seconds(60), 42);
    using tessaro_test::make_test_jwt;
    using tessaro_test::verified_jwt_claims;
    const auto claims = verified_jwt_claims(good);
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["user_id"], 42);
    EXPECT_EQ((*claims)["token_type"], "access");

    std::string other_payload = good;
    const auto dot = other_payload.find('.');
    // Changes the third character after the first dot, inside the payload. Choosing between A and
    // B makes sure that the character really differs, so the old signature no longer fits.
    other_payload[dot + 3] = other_payload[dot + 3] == 'A' ? 'B' : 'A';
    std::string other_signature = good;
    other_signature.back() = other_signature.back() == 'A' ? 'B' : 'A';
    // Made by the same signer with exp five seconds ago, so the expiry alone is the reason to
    // refuse it.
    const std::string expired = make_test_jwt("access", system_clock::now() - seconds(5), "x", 42);
    for (const std::string& bad : {other_payload, other_signature, expired, std::string("a.b"), std::string()})
        EXPECT_FALSE(verified_jwt_claims(bad)) << bad;
}
