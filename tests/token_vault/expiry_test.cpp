/*
 * Checks how a token's exp claim becomes a remaining time, and when refresh_if_needed can answer
 * without a request. Tokens are built on the spot from JSON, since claims are read without
 * checking a signature. Remaining time is exp minus the fixture's clock, which tests move through
 * `now`, so no test has to wait.
 */
#include <gtest/gtest.h>

#include "vault_fixture.h"

using namespace token_vault;
using vault_test::jwt_with_exp;
using vault_test::make_jwt;
using vault_test::NOW;

namespace {

TEST(DecodeJwt, ReadsClaimsWithoutAKeyAndGivesNothingForOtherTexts) {
    const auto claims = SecureTokenManager::decode_jwt(make_jwt(R"({"user_id":7,"exp":1700000059})"));
    EXPECT_EQ(claims["exp"], 1700000059);
    EXPECT_EQ(claims["user_id"], 7);
    EXPECT_EQ(SecureTokenManager::decode_jwt(make_jwt(R"({"exp":1.7e9})"))["exp"].get<double>(), 1.7e9);
    for (const std::string& text : {std::string(), std::string("not-a-jwt"), std::string("a.b"), make_jwt("[1,2]"),
                                   make_jwt("\"text\""), std::string("e30.e30.x")})
        EXPECT_EQ(SecureTokenManager::decode_jwt(text), nlohmann::ordered_json::object()) << text;
    // A payload nested deeper than the client reads gives nothing; 100 levels are read.
    const auto nested = [](int depth) {
        // The arrays sit inside the claims object, so depth 100 means 101 levels in all. The exp
        // member comes before them, yet a payload that is too deep must give no claims rather than
        // the ones already seen.
        return R"({"exp": 1700000059, "x": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_EQ(SecureTokenManager::decode_jwt(make_jwt(nested(100)))["exp"], 1700000059);
    for (const int depth : {200, 1500, 100'000})
        EXPECT_EQ(SecureTokenManager::decode_jwt(make_jwt(nested(depth))), nlohmann::ordered_json::object()) << depth;
}

class Expiry : public vault_test::VaultFixture {};

TEST_F(Expiry, RemainingTimeFollowsTheExpClaim) {
    struct Case {
        const char* name;
        std::string access;
        double remaining;
    };
    // A missing, non-numeric or unreadable exp counts as 0, which leaves minus NOW. Having no
    // access token at all gives 0 instead. Both count as expired.
    const Case cases[] = {
        {"no access token", "", 0},
        {"59 s left", jwt_with_exp(NOW + 59), 59},
        {"60 s left", jwt_with_exp(NOW + 60), 60},
        {"0 s left", jwt_with_exp(NOW), 0},
        {"expired", jwt_with_exp(NOW - 100), -100},
        {"float exp", make_jwt(R"({"exp":1700000059.5})"), 59.5},
        {"no exp", make_jwt(R"({"user_id":7})"), -static_cast<double>(NOW)},
        {"text exp", make_jwt(R"({"exp":"soon"})"), -static_cast<double>(NOW)},
        {"not a JWT", "opaque-access-token", -static_cast<double>(NOW)},
    };
    auto vault = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault_test::note_secret(c.access);
        vault->save_tokens(c.access, "refresh-token-of-the-test");
        EXPECT_EQ(vault->get_remaining_time(), c.remaining);
        // Zero seconds left is already expired; the token is valid only while time remains.
        EXPECT_EQ(vault->is_expired(), c.remaining <= 0);
    }
    // The clock is read at every call.
    vault->save_tokens(jwt_with_exp(NOW + 120), "refresh-token-of-the-test");
    now = NOW + 61;
    // The claim is NOW + 120 and the clock stands at NOW + 61, which leaves 59 without another
    // save.
    EXPECT_EQ(vault->get_remaining_time(), 59);
}

TEST_F(Expiry, NoRequestWithoutARefreshTokenOrWhileTheTokenIsFresh) {
    vault_test::note_secret("refresh-token-of-the-test");
    // Nothing listens on this port, so a request sent by mistake fails instead of being answered.
    auto vault = make("http://127.0.0.1:" + std::to_string(vault_test::unused_port()) + "/api");
    const std::string expired = jwt_with_exp(NOW - 5);
    vault->save_tokens(expired, "");
    EXPECT_FALSE(vault->refresh_if_needed());
    EXPECT_EQ(vault->access_token(), expired);  // left as it is

    const std::string fresh = jwt_with_exp(NOW + 60);
    vault->save_tokens(fresh, "refresh-token-of-the-test");
    // True means the access token is usable, not that a new one was fetched. With 60 seconds left
    // it still counts as fresh.
    EXPECT_TRUE(vault->refresh_if_needed());
    EXPECT_EQ(vault->access_token(), fresh);
    EXPECT_TRUE(vault_test::log_lines().empty()) << vault_test::log_dump();  // nothing was sent
}

}  // namespace
