// The client core: replies, localized texts, the auth gate, headers, address,
// and the classification of every way an exchange can end.
#include <cstdlib>
#include <string>

#include "api_link_fixture.h"
#include "tests/support/mapped_files.h"

namespace api_link_test {
namespace {

using api_link::FakeResponse;
using api_link::MessageKey;
using api_link::Reply;
using api_link::SecureAPIClient;

// A local reply has a JSON map but no body text. Asking for the text is a programming error and
// throws, so callers check has_text() or is_local() first.
TEST(Reply, FakeResponseIsStatusZeroTheSameMapAndNoText) {
    const FakeResponse fake("Connection not available. ");
    EXPECT_EQ(fake.status_code(), 0);
    EXPECT_TRUE(fake.is_local());
    EXPECT_FALSE(fake.has_text());
    EXPECT_THROW((void)fake.text(), std::logic_error);
    EXPECT_EQ(fake.json(), Json::parse(R"({"error": "Connection not available. "})"));
    // Equal addresses show that json() returns a reference to one stored value and does not build
    // a new one per call.
    EXPECT_EQ(&fake.json(), &fake.json());
    // The copy is a plain Reply and still returns the same Json object, so copies share the value
    // instead of duplicating it.
    const Reply copy = fake;
    EXPECT_EQ(&copy.json(), &fake.json());

    EXPECT_EQ(SecureAPIClient::mock_offline_response().json(), Json::parse(R"({"error": "Offline"})"));
}

// Parsing happens in json(), not in the constructor: a Reply can be made from any bytes, and the
// cost or the exception comes when a caller asks for JSON.
TEST(Reply, BodyIsParsedOnDemandAndNonJsonThrowsEachTime) {
    const Reply ok(200, R"({"b": 1, "a": 2})");
    EXPECT_EQ(ok.text(), R"({"b": 1, "a": 2})");
    EXPECT_EQ(ok.json().begin().key(), "b");  // the service's key order is kept
    // A successful parse is kept, so references taken from earlier calls refer to the same object.
    EXPECT_EQ(&ok.json(), &ok.json());

    // A page that is no JSON, an empty body and a truncated object. All three must throw; an empty
    // body does not count as null or as an empty object.
    for (const char* body : {"<html>Bad Gateway</html>", "", "{\"a\":"}) {
        const Reply bad(502, body);
        EXPECT_THROW((void)bad.json(), Json::parse_error) << body;
        // A failed parse is not remembered as a value, so the second call throws too, and the raw
        // text below stays readable afterwards.
        EXPECT_THROW((void)bad.json(), Json::parse_error) << body;
        EXPECT_EQ(bad.text(), body);
    }
}

// The comparison is exact, including the trailing space that some of the English texts carry.
TEST(LocalizedTexts, EveryKeyInEnglishChineseAndFallback) {
    struct Case {
        MessageKey key;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        {MessageKey::auth_required, "Authentication required. ", "需要身份验证。"},
        {MessageKey::connection_error, "Connection not available. ", "无法连接到服务器。"},
        {MessageKey::timeout_error, "Request timed out. ", "请求超时，请稍后再试。"},
        {MessageKey::unexpected_error, "An unexpected error occurred.", "发生了意外错误。"},
        {MessageKey::verification_failed, "Verification failed.", "验证码 验证失败。"},
    };
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>();
    const SecureAPIClient en("http://127.0.0.1:1/api", tokens);
    const SecureAPIClient zh("http://127.0.0.1:1/api", tokens, "zh-hans");
    // There are no French texts, so this client falls back to English.
    const SecureAPIClient fr("http://127.0.0.1:1/api", tokens, "fr");
    for (const Case& c : cases) {
        EXPECT_EQ(en.get_localized_message(c.key), c.en);
        EXPECT_EQ(zh.get_localized_message(c.key), c.zh);
        EXPECT_EQ(fr.get_localized_message(c.key), c.en);
    }
}

// Building a client must have no side effects: no token renewal, no session or device id, no
// profile. The base address is kept as given, with its trailing slash.
TEST(Construction, DefaultsAndAttributes) {
    auto tokens = std::make_shared<tessaro_test::ScriptedTokenSource>();
    const SecureAPIClient client("https://example.invalid/api/", tokens);
    EXPECT_EQ(client.base_url(), "https://example.invalid/api/");
    EXPECT_EQ(client.language(), "en");
    EXPECT_EQ(client.token_manager(), tokens);
    EXPECT_FALSE(client.profile());
    EXPECT_FALSE(client.dataprofile());
    EXPECT_EQ(client.session_id(), "");
    EXPECT_EQ(client.device_id(), "");
    EXPECT_EQ(client.status(), "");
    EXPECT_EQ(tokens->refresh_calls(), 0);

    const api_link::ClientOptions defaults;
    EXPECT_EQ(defaults.time_limit, std::chrono::seconds(10));
    EXPECT_EQ(defaults.cancel_time_limit, std::chrono::seconds(30));
    EXPECT_EQ(defaults.max_reply_bytes, 8u * 1024 * 1024);
    EXPECT_EQ(client.options().time_limit, std::chrono::seconds(10));
    // ONE_MB is decimal, unlike the default reply limit above, which is 8 * 1024 * 1024 = 8388608
    // bytes. The two units must not be mixed up.
    static_assert(api_link::ONE_MB == 1000000);
    EXPECT_EQ(api_link::logger()->name(), "tessaro");

    // A null token source is refused on construction, so the calls need not check for it.
    EXPECT_THROW(SecureAPIClient("http://x/api", nullptr), std::invalid_argument);
}

// The start-up builds the client before its window: libcurl and its TLS
// chain come with the first call, on the thread that makes it.
TEST(Construction, LoadsNoTransferLibraryBeforeTheFirstCall) {
    using test_support::mapped;
    // Tests run from one binary share a process, so an earlier test may already have loaded the
    // library; then the checks below would say nothing about the constructor.
    if (mapped("/libhttp_fetch_curl.so")) GTEST_SKIP() << "a transfer ran before in this process";
    const SecureAPIClient client("https://example.invalid/api/", std::make_shared<tessaro_test::ScriptedTokenSource>());
    EXPECT_FALSE(mapped("/libhttp_fetch_curl.so"));
    EXPECT_FALSE(mapped("/libcurl.so"));
}

// When the gate says no, the caller gets a local reply with status 0 and the localized text. It is
// not logged, as being signed out is an ordinary state and not an error.
TEST_F(ApiLinkTest, GateAnsweringFalseSendsNothingAndLogsNothing) {
    tokens->answer_refresh(false);
    for (const char* language : {"en", "zh-hans"}) {
        const auto client = make_client(language);
        const Reply reply = client->request("GET", "/gameparams/");
        EXPECT_EQ(reply.status_code(), 0);
        EXPECT_EQ(reply.json()["error"], client->get_localized_message(MessageKey::auth_required));
    }
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(tokens->refresh_calls(), 2);  // one check per call, no second one
}

// The header has to be built after the token check. A client that read the token first would send
// "Bearer stale" here.
TEST_F(ApiLinkTest, BearerIsTheTokenHeldAfterRenewal) {
    tokens->set_tokens("stale", "refresh-1");
    tokens->on_refresh([](tessaro_test::ScriptedTokenSource& source) {
        source.set_tokens("renewed", "refresh-1");
        return true;
    });
    const auto client = make_client();
    client->request("GET", "/gameparams/");
    EXPECT_EQ(only_request().header("Authorization"), "Bearer renewed");
    EXPECT_EQ(tokens->refresh_calls(), 2);  // the gate and the second check
}

// An empty token or id leaves its header out altogether instead of sending it empty, which is what
// nullopt stands for in the table.
TEST_F(ApiLinkTest, HeadersByAccessAndAttributes) {
    struct Case {
        const char* name;
        bool require_auth;
        const char* access;
        const char* session;
        const char* device;
        std::optional<std::string> authorization;
        std::optional<std::string> session_header;
        std::optional<std::string> device_header;
    };
    const Case cases[] = {
        {"authenticated with all set", true, "tok", "s-1", "d-1", "Bearer tok", "s-1", "d-1"},
        {"authenticated, empty token and ids", true, "", "", "", std::nullopt, std::nullopt, std::nullopt},
        {"public call never carries the bearer", false, "tok", "s-1", "", std::nullopt, "s-1", std::nullopt},
    };
    for (const Case& c : cases) {
        service.clear_log();
        tokens->set_tokens(c.access, "refresh-1");
        // The language goes out as it is, even though the texts for "fr" fall back to English.
        const auto client = make_client("fr");
        client->set_session_id(c.session);
        // Tests the first character, so an empty device id skips the activation. The client takes
        // its device id from a successful activate_session, which therefore has to be scripted
        // first.
        if (*c.device) {
            service.script("POST", "/session/activate/", ScriptedReply::json(200, {{"ok", true}}));
            client->activate_session(c.device);
            // Drops the activation request, because only_request() below expects a single one.
            service.clear_log();
        }
        client->request("GET", "/x/", c.require_auth);
        const RecordedRequest seen = only_request();
        EXPECT_EQ(seen.header("Authorization"), c.authorization) << c.name;
        EXPECT_EQ(seen.header("Accept-Language"), "fr") << c.name;
        EXPECT_EQ(seen.header("X-Session-ID"), c.session_header) << c.name;
        EXPECT_EQ(seen.header("X-Device-ID"), c.device_header) << c.name;
    }
}

// Header names are matched without regard to case. The caller's "accept-language" and
// "AUTHORIZATION" give way to the client's own values, while a name the client does not set passes
// through.
TEST_F(ApiLinkTest, CallerHeadersAreReplacedByName) {
    const auto client = make_client();
    client->request("GET", "/x/", true,
                    {.headers = {{"accept-language", "de"}, {"X-Extra", "kept"}, {"AUTHORIZATION", "Basic abc"}}});
    const RecordedRequest seen = only_request();
    EXPECT_EQ(seen.header("Accept-Language"), "en");
    EXPECT_EQ(seen.header("Authorization"), "Bearer access-1");
    EXPECT_EQ(seen.header("X-Extra"), "kept");
}

// A public call skips the gate but still makes the check before sending, hence one refresh call
// where an authenticated one makes two. A failed check does not stop it; the request goes out
// without a bearer.
TEST_F(ApiLinkTest, PublicCallMakesTheSecondCheckAndIsSentWhenItFails) {
    tokens->set_tokens("", "");
    tokens->on_refresh([](tessaro_test::ScriptedTokenSource& source) {
        source.clear_tokens();  // a failed renewal clears the stored tokens
        return false;
    });
    const auto client = make_client();
    const Reply reply = client->request("POST", "/register/", false, {.json = Json::object({{"a", 1}})});
    // The route is not scripted, so the 404 is the service's own answer and shows that the request
    // arrived.
    EXPECT_EQ(reply.status_code(), 404);
    EXPECT_EQ(tokens->refresh_calls(), 1);
    // The one clear is the callback's; the client adds none.
    EXPECT_EQ(tokens->clear_calls(), 1);
    const RecordedRequest seen = only_request();
    EXPECT_FALSE(seen.header("Authorization"));
    EXPECT_EQ(seen.header("Accept-Language"), "en");
}

// No slash is added or removed at the joint: a base ending in "/" and an endpoint starting with
// one give "/api//gameparams/".
TEST_F(ApiLinkTest, AddressIsBaseAndEndpointJoinedAsText) {
    auto client = std::make_unique<SecureAPIClient>(service.api_url() + "/", tokens, "en", fast_options());
    client->request("GET", "/gameparams/");
    EXPECT_EQ(only_request().target, "/api//gameparams/");
}

TEST_F(ApiLinkTest, JsonBodyIsCompactAsciiInKeyOrder) {
    const auto client = make_client();
    Json body = Json::object();
    body["zeta"] = "é中";
    body["alpha"] = nullptr;
    client->request("PATCH", "/profile/update/", true, {.json = body});
    const RecordedRequest seen = only_request();
    EXPECT_EQ(seen.method, "PATCH");
    EXPECT_EQ(seen.body, R"({"zeta":"\u00e9\u4e2d","alpha":null})");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
}

// Any reply of the service comes back unchanged, whatever its status, and nothing is logged.
TEST_F(ApiLinkTest, EveryReplyIsReturnedUnchanged) {
    // A second service as the target of the redirect, so that a followed redirect would show up as
    // a request there.
    FakeGameService other;
    // json_ok tells whether the body parses, which does not depend on the status: a 400 can carry
    // JSON and a 200 can be empty.
    struct Case {
        const char* name;
        ScriptedReply reply;
        long status;
        bool json_ok;
    };
    const Case cases[] = {
        {"200", ScriptedReply::json(200, {{"ok", true}}), 200, true},
        {"201", ScriptedReply::json(201, {{"ok", true}}), 201, true},
        {"204", ScriptedReply::empty(204), 204, false},
        {"205", ScriptedReply::empty(205), 205, false},
        {"302 to another origin", ScriptedReply::redirect(other.api_url() + "/gameparams/"), 302, false},
        {"400", ScriptedReply::json(400, {{"error", {{"email", {"bad"}}}}}), 400, true},
        {"401", ScriptedReply::json(401, {{"detail", "expired"}}), 401, true},
        {"413", ScriptedReply::text(413, "Request Entity Too Large"), 413, false},
        {"500 HTML", ScriptedReply::html(500), 500, false},
        {"502 HTML", ScriptedReply::html(502), 502, false},
        {"empty", ScriptedReply::empty(200), 200, false},
        {"list", ScriptedReply::json_list(), 200, true},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        service.clear_log();
        service.script("GET", "/x/", c.reply);
        const Reply reply = client->request("GET", "/x/");
        EXPECT_EQ(reply.status_code(), c.status) << c.name;
        EXPECT_FALSE(reply.is_local()) << c.name;
        EXPECT_EQ(reply.text(), c.reply.body) << c.name;
        if (c.json_ok) {
            EXPECT_NO_THROW((void)reply.json()) << c.name;
        } else {
            EXPECT_THROW((void)reply.json(), Json::parse_error) << c.name;
        }
        // A single request per case also shows that error statuses such as 500 and 502 are not
        // retried.
        EXPECT_EQ(service.request_count(), 1u) << c.name;
    }
    EXPECT_EQ(other.request_count(), 0u);  // the redirect was not followed: the bearer stayed here
    EXPECT_TRUE(lines().empty());
}

// The order of the values has to match the names in ending_name(), which uses them as indexes.
enum class Ending { stall, silent, trickle, refused, connect_timeout, tls_handshake, untrusted, unresolved, huge };

struct EndingCase {
    Ending ending;
    const char* language;
};

// Each parameter is one way to fail in one language; the fixture's client, service and log are set
// up afresh for each.
class ExchangeFailure : public ApiLinkTest, public ::testing::WithParamInterface<EndingCase> {};

// Each way an exchange can fail ends as a FakeResponse with the localized text
// of its class and exactly one ERROR line.
TEST_P(ExchangeFailure, BecomesALocalizedFakeResponse) {
    const auto [ending, language] = GetParam();
    const std::string connection = "Connection error: Server is not reachable.";
    // Declared outside the switch so that the peer made in a case lives until the request below
    // has ended.
    std::optional<tessaro_test::SilentListener> listener;
    std::optional<FakeGameService> tls;
    api_link::ClientOptions options = fast_options();
    std::string base = service.api_url();
    // The connection class is the default. Cases that end in it, such as refused, change just the
    // address or the options; the others set the key and the log line too.
    MessageKey key = MessageKey::connection_error;
    std::string line = connection;
    switch (ending) {
        case Ending::stall:
            service.script("GET", "/x/", ScriptedReply::stall());
            key = MessageKey::timeout_error;
            line = "Request timed out.";
            break;
        // The connection is made and no answer follows, which counts as a timeout and not as a
        // missing connection.
        case Ending::silent:
            listener.emplace(false);
            base = listener->url() + "/api";
            key = MessageKey::timeout_error;
            line = "Request timed out.";
            break;
        case Ending::trickle:
            service.script("GET", "/x/", ScriptedReply::trickle());
            key = MessageKey::timeout_error;
            line = "Request timed out.";
            break;
        case Ending::refused: base = tessaro_test::closed_port_url() + "/api"; break;
        case Ending::connect_timeout:
            listener.emplace(true);
            base = listener->url() + "/api";
            break;
        // The same kind of listener as in the silent case, but over https. The handshake does not
        // finish, so no request was sent yet, and the failure belongs to the connection class.
        case Ending::tls_handshake:
            listener.emplace(false);
            base = listener->url("https") + "/api";
            break;
        // The service is reachable, but its certificate is checked against a different authority.
        // The user sees the connection text, with no separate one for certificates.
        case Ending::untrusted:
            tls.emplace(tessaro_test::ServiceOptions{.tls = true});
            base = tls->api_url();
            options.ca_bundle = tls->other_ca_file();
            break;
        // The .invalid domain is reserved and does not resolve, so this needs no real host.
        case Ending::unresolved: base = "http://no-such-host.invalid/api"; break;
        case Ending::huge:
            service.script("GET", "/x/", ScriptedReply::huge());
            // The size limit is the point, not the clock: a loaded machine may
            // pause the transfer for longer than the fast options allow.
            options.time_limit = 60s;
            options.total_limit = 0s;
            key = MessageKey::unexpected_error;
            line = "Unexpected error: reply larger than 8388608 bytes";
            break;
    }
    // Built after the switch, since the address and the options depend on the case.
    SecureAPIClient client(base, tokens, language, options);
    const Reply reply = client.request("GET", "/x/");
    EXPECT_EQ(reply.status_code(), 0);
    EXPECT_TRUE(reply.is_local());
    EXPECT_EQ(reply.json(), Json::object({{"error", client.get_localized_message(key)}}));
    // The log line stays in English for a zh-hans client as well; the localized text is in the
    // reply. Comparing the whole list also rules out a second line for the same failure.
    EXPECT_EQ(lines(), std::vector<std::string>{error_line(line)});
}

// Test names may hold letters, digits and underscores, so "zh-hans" is shortened to "_zh". For
// example, {Ending::refused, "zh-hans"} has index 3 and becomes "refused_zh".
std::string ending_name(const ::testing::TestParamInfo<EndingCase>& info) {
    static const char* const names[] = {"stall",         "silent",    "trickle",    "refused", "connect_timeout",
                                        "tls_handshake", "untrusted", "unresolved", "huge"};
    return std::string(names[static_cast<int>(info.param.ending)]) +
           (std::string(info.param.language) == "en" ? "_en" : "_zh");
}

// Every ending runs in English. One ending of each message class runs in Chinese too: stall for
// the timeout, refused for the connection and huge for the unexpected error.
const EndingCase kEndings[] = {
    {Ending::stall, "en"},      {Ending::stall, "zh-hans"},   {Ending::silent, "en"},
    {Ending::trickle, "en"},    {Ending::refused, "en"},      {Ending::refused, "zh-hans"},
    {Ending::connect_timeout, "en"}, {Ending::tls_handshake, "en"}, {Ending::untrusted, "en"},
    {Ending::unresolved, "en"}, {Ending::huge, "en"},         {Ending::huge, "zh-hans"},
};

INSTANTIATE_TEST_SUITE_P(Endings, ExchangeFailure, ::testing::ValuesIn(kEndings), ending_name);

// Both requests fail while they are being put together, before anything is sent. The exception
// must not reach the caller; it ends as a local reply and one log line.
TEST_F(ApiLinkTest, RequestsThatCannotBeBuiltAreUnexpectedErrors) {
    const auto client = make_client();
    // The byte 0xff is not valid UTF-8, so writing the body as JSON throws.
    const Reply not_utf8 = client->request("POST", "/x/", true, {.json = Json::object({{"m", "\xff"}})});
    EXPECT_EQ(not_utf8.json()["error"], "An unexpected error occurred.");

    // The setter accepts the value and the check comes when the headers are built. Sent as it is,
    // the line break would end the session header and start another one.
    client->set_session_id("s\r\nX-Injected: 1");
    const Reply injected = client->request("GET", "/x/");
    EXPECT_EQ(injected.json()["error"], "An unexpected error occurred.");

    EXPECT_EQ(service.request_count(), 0u);
    const auto seen = lines();
    ASSERT_EQ(seen.size(), 2u);
    // Just the start is compared, since the rest of the message is worded by the JSON library.
    EXPECT_TRUE(seen[0].starts_with(error_line("Unexpected error: [json.exception.type_error.316]"))) << seen[0];
    EXPECT_EQ(seen[1], error_line("Unexpected error: invalid value of header X-Session-ID"));
}

TEST_F(ApiLinkTest, HttpsVerifiedAgainstTheConfiguredBundle) {
    FakeGameService tls({.tls = true});
    api_link::ClientOptions options = fast_options();
    options.ca_bundle = tls.ca_file();
    SecureAPIClient client(tls.api_url(), tokens, "en", options);
    // The 404 comes from the service itself, so the handshake and the certificate check have
    // passed.
    EXPECT_EQ(client.request("GET", "/x/").status_code(), 404);
    EXPECT_EQ(tls.request_count(), 1u);
}

// The variable is read when a client is built, not at each call. The two clients are built under
// different values, and the variable is gone before either sends, yet each one keeps its own
// bundle.
TEST_F(ApiLinkTest, BundleFromTheEnvironmentWhenNoneIsConfigured) {
    FakeGameService tls({.tls = true});
    ::setenv("REQUESTS_CA_BUNDLE", tls.ca_file().c_str(), 1);
    SecureAPIClient trusting(tls.api_url(), tokens, "en", fast_options());
    ::setenv("REQUESTS_CA_BUNDLE", tls.other_ca_file().c_str(), 1);
    SecureAPIClient distrusting(tls.api_url(), tokens, "en", fast_options());
    ::unsetenv("REQUESTS_CA_BUNDLE");
    EXPECT_EQ(trusting.request("GET", "/x/").status_code(), 404);
    // The same service and options as above; the other bundle alone turns the reply into a
    // connection error.
    EXPECT_EQ(distrusting.request("GET", "/x/").json()["error"], "Connection not available. ");
}

}  // namespace
}  // namespace api_link_test
