// The mobile browser sign-in: the starts' addresses and pending flows, the
// redirects' callback results, the URI split and the deep-link text.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessaro/signin/deep_link_text.h"
#include "tessaro/signin/mobile_oauth.h"
#include "tessaro/signin/platform_layers.h"

using namespace tessaro::signin;
using nlohmann::ordered_json;

namespace mobile_oauth_test {

// A reserved example host: the tests compare addresses as text and nothing is contacted.
constexpr const char* kEndpoint = "https://accounts.example.test/o/oauth2/auth";
constexpr const char* kClientId = "123-abc.apps.googleusercontent.com";
// The client id turned round: its ".apps.googleusercontent.com" ending moves to the front, leaving
// "123-abc" last.
constexpr const char* kScheme = "com.googleusercontent.apps.123-abc";
// The state that fixed_bytes leads to: "A" is the base64url digit for six zero bits, and 16 zero
// bytes need 22 of them without padding.
constexpr const char* kZeroState = "AAAAAAAAAAAAAAAAAAAAAA";
// 32 bytes in unpadded base64url, hence 43 characters. The matching S256 challenge is published
// with it, so the start address can be checked against an independent value.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

// The verifier bytes of RFC 7636's example for the 32-byte draws, zeros otherwise.
std::string fixed_bytes(std::size_t n) {
    static const unsigned char rfc[32] = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,
                                          125, 216, 173, 187, 186, 22,  212, 37, 77, 105, 214,
                                          191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    // The requested size tells the two draws apart: 32 bytes are for the verifier, any other size
    // is for the state.
    if (n == 32) return std::string(reinterpret_cast<const char*>(rfc), 32);
    return std::string(n, '\0');
}

// A MobileOAuth with predictable random bytes and a browser that records addresses instead of
// opening them. The lambda captures `this`, so a rig must not be copied or moved. `opened` is
// declared before `oauth` and so outlives it.
struct OAuthRig {
    std::vector<std::string> opened;
    std::unique_ptr<MobileOAuth> oauth;
    explicit OAuthRig(std::string base = "https://site.example") {
        MobileOAuthEnv env;
        env.backend_base = std::move(base);
        env.google_auth_endpoint = kEndpoint;
        env.open_urls = [this](const std::string& url) { opened.push_back(url); };
        env.random = fixed_bytes;
        // Built last, because the environment is moved in and has to be complete by then.
        oauth = std::make_unique<MobileOAuth>(std::move(env));
    }
};

}  // namespace mobile_oauth_test

using namespace mobile_oauth_test;

TEST(MobileOAuth, GoogleStartOpensTheAuthorizationAddress) {
    OAuthRig rig;
    // The platform is matched without regard to case: "Android" here becomes "android" in the
    // pending flow below.
    EXPECT_EQ(rig.oauth->start_google_login_mobile("Android", kClientId), (ordered_json{{"ok", true}}));
    ASSERT_EQ(rig.opened.size(), 1u);
    // The address carries the challenge but not the verifier, which stays in the pending flow
    // until the code comes back. The redirect address is percent-encoded here, ":/" becoming
    // "%3A%2F", while the pending flow holds it plain.
    EXPECT_EQ(rig.opened[0], std::string(kEndpoint) +
                                 "?client_id=123-abc.apps.googleusercontent.com"
                                 "&redirect_uri=com.googleusercontent.apps.123-abc%3A%2Foauth2redirect"
                                 "&response_type=code&scope=openid+email+profile&state=AAAAAAAAAAAAAAAAAAAAAA"
                                 "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                                 "&code_challenge_method=S256&prompt=select_account");
    const ordered_json expected = ordered_json::parse(R"({"provider":"google","platform":"android",
        "client_id":"123-abc.apps.googleusercontent.com","state":"AAAAAAAAAAAAAAAAAAAAAA",
        "code_verifier":"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
        "redirect_uri":"com.googleusercontent.apps.123-abc:/oauth2redirect"})");
    ASSERT_TRUE(rig.oauth->pending());
    EXPECT_EQ(rig.oauth->pending()->dump(), expected.dump());  // keys in order too
    EXPECT_TRUE(rig.oauth->oauth_in_progress());
}

TEST(MobileOAuth, UnsupportedPlatformChangesNothing) {
    OAuthRig rig;
    // The empty string counts as unsupported too; there is no default platform.
    for (const char* platform : {"desktop", "linux", ""}) {
        EXPECT_EQ(rig.oauth->start_google_login_mobile(platform, kClientId),
                  (ordered_json{{"error", "unsupported_platform"}}));
        EXPECT_EQ(rig.oauth->start_apple_login_mobile(platform), (ordered_json{{"error", "unsupported_platform"}}));
    }
    // After six refused starts no browser was opened and no flow is left that could block or
    // confuse a later start.
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_FALSE(rig.oauth->pending());
    EXPECT_FALSE(rig.oauth->oauth_in_progress());
}

TEST(MobileOAuth, AppleStartAddressHasOneSlashBeforeAccount) {
    // No slash, one slash and two slashes at the end of the base must all lead to the same
    // address.
    for (const char* base : {"https://site.example", "https://site.example/", "https://site.example//"}) {
        OAuthRig rig(base);
        EXPECT_EQ(rig.oauth->start_apple_login_mobile("ANDROID"), (ordered_json{{"ok", true}}));
        ASSERT_EQ(rig.opened.size(), 1u);
        EXPECT_EQ(rig.opened[0], "https://site.example/account/apple/start/?platform=android&mobile_state=" +
                                     std::string(kZeroState));
        // An Apple start keeps no verifier, client id or redirect address, so its pending flow is
        // shorter than Google's.
        EXPECT_EQ(rig.oauth->pending()->dump(),
                  R"({"provider":"apple","platform":"android","state":"AAAAAAAAAAAAAAAAAAAAAA"})");
    }
}

TEST(MobileOAuth, RealRandomStatesAndVerifiers) {
    // `random` stays unset, so the states and verifiers come from the built-in generator.
    MobileOAuthEnv env;
    env.google_auth_endpoint = kEndpoint;
    MobileOAuth oauth(env);
    std::vector<std::string> states;
    for (int i = 0; i < 20; ++i) {
        oauth.start_google_login_mobile("ios", kClientId);
        // A copy, because the next start replaces the pending flow.
        const ordered_json flow = *oauth.pending();
        const std::string state = flow["state"], verifier = flow["code_verifier"];
        // Unpadded base64url again: 16 bytes give 22 characters and 32 bytes give 43.
        EXPECT_EQ(state.size(), 22u);
        EXPECT_EQ(verifier.size(), 43u);
        // None of the characters that would need escaping in a query: "+" and "/" belong to plain
        // base64, "=" to its padding.
        EXPECT_EQ((state + verifier).find_first_of("=+/"), std::string::npos);
        states.push_back(state);
    }
    // std::unique removes neighbouring duplicates alone, so the states are sorted first. Getting
    // end() back means that all 20 differ.
    std::sort(states.begin(), states.end());
    EXPECT_EQ(std::unique(states.begin(), states.end()), states.end());
}

TEST(MobileOAuth, RedirectResultsAndThePendingFlowAfterEach) {
    enum class Start { google, apple, none };
    // Some redirects leave the flow waiting for a better one, so each row names what must remain.
    enum class After { none, google, apple };  // what is pending afterwards
    const std::string g = kScheme;
    const std::string s = kZeroState;
    struct Row {
        const char* name;
        Start start;
        std::string url;
        std::string result;
        After after;
    };
    const std::vector<Row> rows = {
        {"google success", Start::google, g + ":/oauth2redirect?code=4%2F0A&state=" + s,
         R"({"provider":"google","code":"4/0A","code_verifier":")" + std::string(kVerifier) +
             R"(","redirect_uri":"com.googleusercontent.apps.123-abc:/oauth2redirect"})",
         After::none},
        {"google provider error", Start::google, g + ":/oauth2redirect?error=access_denied&state=other",
         R"({"provider":"google","error":"access_denied"})", After::none},
        {"google code empty", Start::google, g + ":/oauth2redirect?code=&state=" + s,
         R"({"provider":"google","error":"missing_code_or_state"})", After::google},
        {"google state differs", Start::google, g + ":/oauth2redirect?code=c&state=other",
         R"({"provider":"google","error":"state_mismatch"})", After::none},
        {"google after an apple start", Start::apple, g + ":/oauth2redirect?code=c&state=" + s,
         R"({"error":"no_pending_google_login"})", After::apple},
        {"another client's scheme", Start::google, "com.googleusercontent.apps.999:/oauth2redirect?code=c&state=" + s,
         R"({"error":"unexpected_google_redirect"})", After::google},
        {"apple ticket", Start::google, "tessaro:/appleauth?apple_login_ticket=T1&state=X",
         R"({"provider":"apple","apple_login_ticket":"T1","state":"X"})", After::none},
        {"apple error, longer path", Start::apple, "tessaro:/appleauth/done?error=user_cancelled",
         R"({"provider":"apple","error":"user_cancelled"})", After::none},
        {"apple without ticket", Start::apple, "tessaro:/appleauth?state=X",
         R"({"provider":"apple","error":"missing_apple_login_ticket"})", After::apple},
        {"two slashes after the scheme", Start::apple, "tessaro://appleauth?apple_login_ticket=T1",
         R"({"error":"unexpected_redirect"})", After::apple},
        {"google path with a final slash", Start::google, g + ":/oauth2redirect/?code=c&state=" + s,
         R"({"error":"unexpected_redirect"})", After::google},
        {"apple ticket with no flow", Start::none, "tessaro:/appleauth?apple_login_ticket=T2",
         R"({"provider":"apple","apple_login_ticket":"T2","state":null})", After::none},
        {"google with no flow", Start::none, "com.googleusercontent.apps.999:/oauth2redirect?code=c&state=" + s,
         R"({"error":"no_pending_google_login"})", After::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so a flow left pending by one row cannot decide the next.
        OAuthRig rig;
        // Start::none matches neither line and leaves the rig without a flow.
        if (row.start == Start::google) rig.oauth->start_google_login_mobile("android", kClientId);
        if (row.start == Start::apple) rig.oauth->start_apple_login_mobile("android");
        // Parsing and dumping the expected text removes differences in spacing but keeps the key
        // order, so both are compared in the same form.
        EXPECT_EQ(rig.oauth->handle_redirect_url(row.url).dump(), ordered_json::parse(row.result).dump());
        const auto pending = rig.oauth->pending();
        switch (row.after) {
            case After::none: EXPECT_FALSE(pending); break;
            // ASSERT guards the dereference after it; if it fails, the remaining rows are not run.
            case After::google: ASSERT_TRUE(pending); EXPECT_EQ((*pending)["provider"], "google"); break;
            case After::apple: ASSERT_TRUE(pending); EXPECT_EQ((*pending)["provider"], "apple"); break;
        }
    }
}

TEST(MobileOAuth, IncompleteRedirectKeepsTheFlowAMismatchEndsIt) {
    OAuthRig rig;
    rig.oauth->start_google_login_mobile("android", kClientId);
    const std::string base = std::string(kScheme) + ":/oauth2redirect?";
    // Without a state the redirect is incomplete rather than wrong, so the flow survives and the
    // next line can still finish it.
    EXPECT_EQ(rig.oauth->handle_redirect_url(base + "code=c")["error"], "missing_code_or_state");
    // "%2F" decodes to a slash and "+" to a space, and the first of two codes is taken, which
    // gives "4/0A b".
    EXPECT_EQ(rig.oauth->handle_redirect_url(base + "code=4%2F0A+b&code=second&state=" + kZeroState)["code"],
              "4/0A b");

    // The success above used up the flow, so the mismatch needs a new start.
    rig.oauth->start_google_login_mobile("android", kClientId);
    EXPECT_EQ(rig.oauth->handle_redirect_url(base + "code=c&state=wrong")["error"], "state_mismatch");
    // This redirect would have been accepted a moment earlier; the mismatch has ended the flow, so
    // the right state no longer helps.
    EXPECT_EQ(rig.oauth->handle_redirect_url(base + "code=c&state=" + kZeroState),
              (ordered_json{{"error", "no_pending_google_login"}}));
}

TEST(DeepLinkText, UriSplit) {
    struct Row {
        const char* uri;
        const char* scheme;
        const char* authority;
        const char* path;
        std::optional<std::string> query;
    };
    // The scheme is lowercased and the fragment dropped, while the authority is filled only after
    // two slashes. A scheme cannot begin with a digit, so "1abc:/x" is all path. A URI without a
    // question mark has no query at all, which nullopt keeps apart from an empty one.
    const std::vector<Row> rows = {
        {"TESSARO:/appleauth?a=1#frag", "tessaro", "", "/appleauth", "a=1"},
        {"tessaro://appleauth?x", "tessaro", "appleauth", "", "x"},
        {"com.Google+x-y:/p", "com.google+x-y", "", "/p", std::nullopt},
        {"1abc:/x", "", "", "1abc:/x", std::nullopt},
        {"http://user@host:8/p/q?z=1", "http", "user@host:8", "/p/q", "z=1"},
        {"no-scheme/path?q", "", "", "no-scheme/path", "q"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        const UriParts parts = split_uri(row.uri);
        EXPECT_EQ(parts.scheme, row.scheme);
        EXPECT_EQ(parts.authority, row.authority);
        EXPECT_EQ(parts.path, row.path);
        EXPECT_EQ(parts.query, row.query);
    }
    // The fragment goes along with the query, so the ticket does not appear in the shortened text.
    EXPECT_EQ(without_query("tessaro:/appleauth?apple_login_ticket=T#x"), "tessaro:/appleauth");
    // The id ends in the Google suffix twice and both are removed, leaving "7".
    EXPECT_EQ(google_redirect_uri("7.apps.googleusercontent.com.apps.googleusercontent.com"),
              "com.googleusercontent.apps.7:/oauth2redirect");
}

TEST(DeepLinkText, ConversionTable) {
    using Native = std::shared_ptr<const NativeText>;
    // Builds a native object with a scripted answer (bytes, text or a failure) and a printed form.
    // The rows pass "ignored" as the printed form wherever the answer itself should be used.
    const auto native = [](NativeText::Utf8Answer answer, std::string printed) -> DeepLinkValue {
        return Native(std::make_shared<ScriptedNativeText>(std::move(answer), std::move(printed)));
    };
    struct Row {
        const char* name;
        DeepLinkValue in;
        std::optional<std::string> out;
    };
    // Bytes decode as UTF-8, with U+FFFD (ef bf bd) for an invalid byte and one for a sequence cut
    // short. Text of the form b'...' is unescaped like a Python bytes literal: \x41 and octal \101
    // both give "A", while malformed or unknown escapes stay as written. Its raw bytes count as
    // Latin-1, so c3 a9 becomes two characters, c3 83 c2 a9. Empty input gives nullopt. A literal
    // such as "a\xff" "b" is split because the hex escape would otherwise swallow the "b".
    const std::vector<Row> rows = {
        {"text", std::string("tessaro:/appleauth?a=1"), "tessaro:/appleauth?a=1"},
        {"utf-8 bytes", ByteString{"tessaro:/x?n=\xe7\x89\x8c"}, "tessaro:/x?n=\xe7\x89\x8c"},
        {"invalid byte", ByteString{"a\xff" "b"}, "a\xef\xbf\xbd" "b"},
        {"truncated sequence", ByteString{"a\xe7\x89"}, "a\xef\xbf\xbd"},
        {"printed bytes", std::string("b'tessaro:/x\\x41\\n'"), "tessaro:/xA\n"},
        {"octal, quote, unknown escape", std::string("b'\\101\\'\\q'"), "A'\\q"},
        {"character name", std::string("b'\\N{latin small letter a}\\u00e9'"), "a\xc3\xa9"},
        {"unknown name kept", std::string("b'x\\N{NO SUCH NAME}'"), "x\\N{NO SUCH NAME}"},
        {"short hex kept", std::string("b'\\x4'"), "\\x4"},
        {"beyond unicode kept", std::string("b'\\U00110000'"), "\\U00110000"},
        {"backslash at the end kept", std::string("b'a\\'"), "a\\"},
        {"non-ascii read as latin-1", std::string("b'caf\xc3\xa9'"), "caf\xc3\x83\xc2\xa9"},
        {"empty text", std::string(), std::nullopt},
        {"empty bytes", ByteString{}, std::nullopt},
        {"nothing", std::monostate{}, std::nullopt},
        {"native bytes", native(ByteString{"tessaro:/n\xff"}, "ignored"), "tessaro:/n\xef\xbf\xbd"},
        {"native text", native(std::string("tessaro:/t"), "ignored"), "tessaro:/t"},
        {"native failing", native(NativeText::Failure{"no UTF8String"}, "b'tessaro:/p\\x3f'"), "tessaro:/p?"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares optionals, so a row expecting nullopt fails on an empty string.
        EXPECT_EQ(deeplink_to_text(row.in), row.out);
    }
}
