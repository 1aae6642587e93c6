/*
 * Checks when a renewal request is sent, what it contains and what the reply does to the held
 * pair. Most tests take a manager from expiring(), set the reply of the local service and then
 * call refresh_if_needed(), which either puts in a new access token or signs out by clearing
 * memory and file. Log lines are the third thing compared, so expiring() clears them after its own
 * save. A signed-out manager sends nothing more, so a test that needs another renewal saves a new
 * pair or builds a new manager.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vault_fixture.h"

using namespace std::chrono_literals;
using namespace token_vault;
using vault_test::jwt_with_exp;
using vault_test::lines_starting;
using vault_test::NOW;
using vault_test::RenewalService;

namespace {

class Renewal : public vault_test::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault_test::note_secret(REFRESH);
        vault_test::note_secret(NEW_ACCESS);
    }
    // A vault holding an access token with 59 s left. The limit is short only
    // where a case waits for it; elsewhere a loaded machine must not reach it.
    std::unique_ptr<SecureTokenManager> expiring(const std::string& base_url, std::chrono::milliseconds limit = 10000ms) {
        auto vault = make(base_url, limit);
        vault->save_tokens(old_access, REFRESH);
        vault_test::clear_log();
        return vault;
    }

    const std::string REFRESH = "refresh-token-R1-0123456789";
    const std::string NEW_ACCESS = jwt_with_exp(NOW + 3600);
    // One second below the 60 s that still count as enough, so a manager holding it renews on the
    // first call.
    const std::string old_access = jwt_with_exp(NOW + 59);
    RenewalService service;
};

TEST_F(Renewal, RepliesDecideBetweenTheNewTokenAndSigningOut) {
    struct Case {
        const char* name;
        RenewalService::Reply reply;
        bool renewed;
        const char* line;  // the one log line, by its start; nullptr: none
    };
    // Left without its closing brace so that a case can either close the object or add another
    // member first.
    const std::string access_member = R"({"access": ")" + NEW_ACCESS + "\"";
    // Only status 200 with a non-empty access string renews. A 200 object without one signs out
    // silently, while a 200 body that is not an object, another status or a timeout also logs a
    // line. Status 201 counts as a failure even with a token in it, and that token is masked in
    // the log. The bodies nested 100,000 deep have to end as ordinary failures and not exhaust the
    // stack.
    const Case cases[] = {
        {"200 with access", {200, access_member + "}"}, true, nullptr},
        {"200 with access and refresh", {200, access_member + R"(, "refresh": "rotated-refresh-token"})"}, true, nullptr},
        {"200 empty object", {200, "{}"}, false, nullptr},
        {"200 access null", {200, R"({"access": null})"}, false, nullptr},
        {"200 access empty", {200, R"({"access": ""})"}, false, nullptr},
        {"200 not JSON", {200, "<html>oops</html>"}, false, "Exception during token refresh: "},
        {"200 JSON list", {200, R"(["a"])"}, false, "Exception during token refresh: "},
        {"200 nested 100,000 deep", {200, std::string(100'000, '[') + std::string(100'000, ']')}, false,
         "Exception during token refresh: the reply is not a JSON object"},
        {"401 nested 100,000 deep", {401, std::string(100'000, '[') + std::string(100'000, ']')}, false,
         "Token refresh failed: 401 [[[["},
        {"201 with access", {201, access_member + "}"}, false, R"(Token refresh failed: 201 {"access":"***"})"},
        {"401", {401, R"({"detail": "Token is invalid or expired"})"}, false,
         R"(Token refresh failed: 401 {"detail": "Token is invalid or expired"})"},
        {"stall", {200, access_member + "}", 3s}, false, "Exception during token refresh: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The short limit for the stalled reply only: a loaded machine may take longer over the others.
        auto vault = expiring(service.base_url(), c.reply.delay > 0ms ? 300ms : 10000ms);
        // The service is shared by all the cases, so the reply is replaced before each call.
        service.reply_with(c.reply);
        // The stalled reply would renew (200 with access) had the call
        // waited for it: not renewed, the limit ended the call.
        EXPECT_EQ(vault->refresh_if_needed(), c.renewed);
        const auto lines = vault_test::log_lines();
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u) << vault_test::log_dump();
            EXPECT_EQ(lines[0].level, "error");
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // rest of the line may vary.
            EXPECT_EQ(lines[0].text.rfind(c.line, 0), 0u) << lines[0].text;
        } else {
            EXPECT_TRUE(lines.empty()) << vault_test::log_dump();
        }
        if (c.renewed) {
            EXPECT_EQ(vault->access_token(), NEW_ACCESS);
            EXPECT_EQ(vault->refresh_token(), REFRESH);  // the reply's refresh token is dropped
            // Reads the file through a second manager, showing that the new access token was
            // stored and not just held in memory.
            const auto stored = make();
            EXPECT_EQ(stored->access_token(), NEW_ACCESS);
            EXPECT_EQ(stored->refresh_token(), REFRESH);
        } else {
            EXPECT_EQ(vault->access_token(), "");
            EXPECT_EQ(vault->refresh_token(), "");
            EXPECT_FALSE(std::filesystem::exists(token_file()));
            EXPECT_FALSE(vault->refresh_if_needed());  // signed out: nothing more is sent
        }
    }
    // One request for each case, the stalled one included. The extra call made after a sign-out
    // would raise this number if it sent anything.
    EXPECT_EQ(service.requests(), static_cast<int>(std::size(cases)));
}

TEST_F(Renewal, RequestCarriesOnlyTheRefreshToken) {
    auto vault = expiring(service.base_url());
    service.reply_with({200, R"({"access": ")" + NEW_ACCESS + "\"}"});
    ASSERT_TRUE(vault->refresh_if_needed());
    const auto seen = service.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/token/refresh/");
    // The exact text is compared, so a further member in the body would fail here.
    EXPECT_EQ(seen[0].body, R"({"refresh": ")" + REFRESH + "\"}");
    std::vector<std::string> names;
    for (const auto& [name, value] : seen[0].headers) {
        std::string lower = name;
        // Header names are case-insensitive, so they are compared in lower case. The cast to
        // unsigned char is needed because std::tolower is undefined for negative values.
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        names.push_back(lower);
        if (lower == "content-type") {
            EXPECT_EQ(value, "application/json");
        }
    }
    for (const char* forbidden : {"authorization", "accept-language", "x-session-id", "x-device-id"})
        EXPECT_EQ(std::count(names.begin(), names.end(), forbidden), 0) << forbidden;
    EXPECT_EQ(std::count(names.begin(), names.end(), "content-type"), 1);
}

TEST_F(Renewal, WhenARenewalIsSent) {
    service.reply_with({200, R"({"access": ")" + NEW_ACCESS + "\"}"});
    auto vault = make(service.base_url());
    // The lower edge of what counts as fresh: 60 s left sends nothing, while the 59 s used by
    // expiring() do.
    vault->save_tokens(jwt_with_exp(NOW + 60), REFRESH);
    EXPECT_TRUE(vault->refresh_if_needed());
    EXPECT_EQ(service.requests(), 0);  // 60 s left is enough
    vault->save_tokens("", REFRESH);
    EXPECT_TRUE(vault->refresh_if_needed());
    EXPECT_EQ(service.requests(), 1);  // no access token
    vault->save_tokens(jwt_with_exp(NOW + 3600), REFRESH);
    // The token has an hour left, so refresh_if_needed() would send nothing; this method skips
    // that check and renews regardless.
    EXPECT_TRUE(vault->refresh_access_token());
    EXPECT_EQ(service.requests(), 2);  // asked for directly
    vault->save_tokens("not-a-jwt-access-token", REFRESH);
    EXPECT_TRUE(vault->refresh_if_needed());
    EXPECT_EQ(service.requests(), 3);  // undecodable counts as expired
}

TEST_F(Renewal, RefusedConnectionSignsOut) {
    // Nothing listens on this port, so the connection is refused at once and the call need not run
    // into its time limit.
    auto vault = expiring("http://127.0.0.1:" + std::to_string(vault_test::unused_port()) + "/api");
    EXPECT_FALSE(vault->refresh_if_needed());
    EXPECT_EQ(lines_starting("Exception during token refresh: ").size(), 1u) << vault_test::log_dump();
    // Failing to reach the service is treated like a refusal by it: the pair is dropped from
    // memory and from disk.
    EXPECT_EQ(vault->refresh_token(), "");
    EXPECT_FALSE(std::filesystem::exists(token_file()));
}

TEST_F(Renewal, ARefreshTokenThatCannotBeSentTakesTheFailurePath) {
    auto vault = make(service.base_url());
    // The byte ff never occurs in UTF-8. The save throws, yet the pair is held in memory, so the
    // call below still attempts a renewal and fails while the request is being made, before
    // anything is sent.
    EXPECT_THROW(vault->save_tokens(old_access, "not UTF-8 \xff"), std::invalid_argument);  // not storable either
    vault_test::clear_log();
    EXPECT_FALSE(vault->refresh_if_needed());
    EXPECT_EQ(service.requests(), 0);
    EXPECT_EQ(vault->refresh_token(), "");
    EXPECT_EQ(lines_starting("Exception during token refresh: ").size(), 1u) << vault_test::log_dump();
}

TEST_F(Renewal, AFailingClearIsCaughtOnlyWhereTheAnswerMustBeAnAnswer) {
    // A refused refresh token makes both methods clear the pair, which is the step that is made to
    // fail here.
    service.reply_with({401, "{}"});
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "refresh_access_token" : "refresh_if_needed");
        auto vault = expiring(service.base_url());
        std::filesystem::remove(token_file());
        // A folder that is not empty takes the file's place, and removing it as a single file
        // fails with an error derived from std::system_error.
        std::filesystem::create_directories(token_file() / "in-the-way");  // the token file cannot be removed
        if (direct) {
            // The direct call passes the error on, while refresh_if_needed() turns it into a
            // logged line and the answer false.
            EXPECT_THROW(vault->refresh_access_token(), std::system_error);
        } else {
            EXPECT_FALSE(vault->refresh_if_needed());
            EXPECT_EQ(lines_starting("Exception during token refresh: remove ").size(), 1u) << vault_test::log_dump();
        }
        EXPECT_EQ(vault->refresh_token(), "");  // cleared in memory all the same
        // Clears the way for the second round, where expiring() has to write its token file at
        // this path again.
        std::filesystem::remove_all(token_file());
    }
}

TEST_F(Renewal, LoggedBodiesAreRedactedAndCut) {
    auto vault = expiring(service.base_url());
    // The service echoes the refresh token in a long text body.
    service.reply_with({400, "bad token " + REFRESH + " " + std::string(2000, 'x')});
    EXPECT_FALSE(vault->refresh_if_needed());
    auto lines = lines_starting("Token refresh failed: 400 ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.find(REFRESH), std::string::npos);
    EXPECT_EQ(lines[0].text.rfind("Token refresh failed: 400 bad token *** xxx", 0), 0u);
    // The masked body is 10 + 3 + 1 + 2000 = 2014 characters long and is cut to 512. Masking has
    // to come first: cutting before it would leave 512 - 27 + 3 = 488, and a cut through the
    // middle of a token could leave a part that no longer matches.
    EXPECT_EQ(lines[0].text.size(), std::string("Token refresh failed: 400 ").size() + 512);

    // The failed renewal signed the first manager out, so a new one is needed to send a second
    // request.
    vault = expiring(service.base_url());
    vault_test::clear_log();
    service.reply_with({500, R"({"error": {"refresh_token": "r", "password": "p", "ok": "\u00e9"}})"});
    EXPECT_FALSE(vault->refresh_if_needed());
    lines = lines_starting("Token refresh failed: 500 ");
    ASSERT_EQ(lines.size(), 1u);
    // Members are masked by name at depth too, even a value as short as "r". A JSON body with
    // masked members is written anew, compact and with non-ASCII escaped; the 401 case with
    // "detail" further up keeps its spacing because nothing in it is masked.
    EXPECT_EQ(lines[0].text, R"(Token refresh failed: 500 {"error":{"refresh_token":"***","password":"***","ok":"\u00e9"}})");
}

TEST_F(Renewal, TheBaseAddressIsUsedAsGiven) {
    RenewalService slash("/api/");
    slash.reply_with({200, R"({"access": ")" + NEW_ACCESS + "\"}"});
    auto vault = expiring(slash.base_url());
    EXPECT_TRUE(vault->refresh_if_needed());
    ASSERT_EQ(slash.seen().size(), 1u);
    // The path is appended without joining slashes: "/api/" and "/token/refresh/" give
    // "/api//token/refresh/".
    EXPECT_EQ(slash.seen()[0].path, "/api//token/refresh/");
}

}  // namespace
