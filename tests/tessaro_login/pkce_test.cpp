/*
 * Pins the PKCE verifier and challenge, the random state, the base64url encoder and the form
 * decoder to exact results. make_pkce runs once on a fixed byte source for known values, then a
 * thousand times on its default source for shape and uniqueness. The decoder table goes through
 * parse_form, and first_value then reads from the pairs it returns.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessaro/signin/pkce.h"

using namespace tessaro::signin;

TEST(Pkce, PublishedExampleFromItsThirtyTwoOctets) {
    const std::vector<unsigned char> octets = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                               125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                               191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    const std::string bytes(octets.begin(), octets.end());
    // The lambda replaces the random source and checks the size asked for: 32 octets are 256 bits,
    // which fill 43 unpadded base64url characters.
    const Pkce pkce = make_pkce([&](std::size_t n) {
        EXPECT_EQ(n, 32u);
        return bytes;
    });
    EXPECT_EQ(pkce.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pkce.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, ThousandPairsAreDistinctAndWellFormed) {
    std::set<std::string> verifiers;
    for (int i = 0; i < 1000; ++i) {
        const Pkce pkce = make_pkce();
        ASSERT_EQ(pkce.verifier.size(), 43u);
        ASSERT_EQ(pkce.challenge.size(), 43u);
        ASSERT_EQ(pkce.verifier.find_first_of("=+/"), std::string::npos);
        ASSERT_EQ(pkce.challenge.find_first_of("=+/"), std::string::npos);
        ASSERT_EQ(pkce.challenge, s256_challenge(pkce.verifier));
        verifiers.insert(pkce.verifier);
    }
    EXPECT_EQ(verifiers.size(), 1000u);
    const std::string state = random_state();
    EXPECT_EQ(state.size(), 22u);
    EXPECT_EQ(state.find_first_of("=+/"), std::string::npos);
    // The bits of FB FF split into 62, 63 and 60, so the output needs both characters that differ
    // from plain base64, and no padding.
    EXPECT_EQ(b64url(std::string(1, '\xfb') + "\xff"), "-_8");
}

TEST(FormDecoder, Table) {
    struct Case {
        const char* query;
        FormPairs pairs;
    };
    // Order and duplicates survive, pairs with a blank or absent value are dropped, only the first
    // = splits, broken escapes stay as text, and invalid UTF-8 becomes U+FFFD.
    const std::vector<Case> cases = {
        {"", {}},
        {"code=a%2Fb&state=s", {{"code", "a/b"}, {"state", "s"}}},
        {"code=first&code=second", {{"code", "first"}, {"code", "second"}}},
        {"error=&code=x", {{"code", "x"}}},
        {"flag&code=x", {{"code", "x"}}},
        {"msg=a+b%20c", {{"msg", "a b c"}}},
        {"t=%E4%BD%A0%E5%A5%BD", {{"t", "你好"}}},
        {"t=%FF%41", {{"t", "\xEF\xBF\xBD" "A"}}},
        {"t=%E4%BD", {{"t", "\xEF\xBF\xBD"}}},
        {"t=100%&u=%zz", {{"t", "100%"}, {"u", "%zz"}}},
        {"a+b=c", {{"a b", "c"}}},
        {"x=1=2", {{"x", "1=2"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_form(c.query), c.pairs) << c.query;
    const FormPairs pairs = parse_form("code=first&code=second");
    EXPECT_EQ(first_value(pairs, "code"), "first");
    EXPECT_EQ(first_value(pairs, "state"), std::nullopt);
}
