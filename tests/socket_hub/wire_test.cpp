// Address conversion, form encoding, message mapping, addresses and headers.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "services/socket_hub/game_table_socket.h"
#include "services/socket_hub/presence_socket.h"
#include "services/socket_hub/socket_wire.h"
#include "tests/support/scripted_token_source.h"

namespace {

using socket_hub::Json;

TEST(SocketWire, RestBaseBecomesSocketBase) {
    // Trailing slashes go first, then one final segment that is exactly api: /api/api keeps its
    // first, and /apix and /API stay. The query, the fragment and a ;p=1 parameter are dropped.
    // Only https, in either case, gives wss; the other inputs here, even wss, give ws.
    const std::pair<const char*, const char*> cases[] = {
        {"https://h.test/api", "wss://h.test"},
        {"https://h.test/api/", "wss://h.test"},
        {"http://h.test/game/api", "ws://h.test/game"},
        {"http://h.test/game/api//", "ws://h.test/game"},
        {"http://h.test/api/api", "ws://h.test/api"},
        {"http://h.test/apix", "ws://h.test/apix"},
        {"http://h.test/API", "ws://h.test/API"},
        {"http://h.test", "ws://h.test"},
        {"HTTPS://h.test:8443/api", "wss://h.test:8443"},
        {"wss://h.test/api", "ws://h.test"},
        {"http://h.test/api?x=1#f", "ws://h.test"},
        {"http://h.test/a/api;p=1", "ws://h.test/a"},
        {"game.example.test/api", "ws://game.example.test"},
        {"", "ws://"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(socket_hub::http_base_to_ws_base(in), out) << in;
}

TEST(SocketWire, FormEncoding) {
    EXPECT_EQ(socket_hub::form_encode({{"session_id", ""}, {"device_id", "dev 1"}, {"lang", "zh-hans"}}),
              "session_id=&device_id=dev+1&lang=zh-hans");
    // Reserved characters become %XX, é becomes its two UTF-8 bytes %C3%A9, and ~ . _ - stay as
    // they are. A space, as in the case above, becomes +.
    EXPECT_EQ(socket_hub::form_encode({{"a", "x/y:z?&=é~._-"}}), "a=x%2Fy%3Az%3F%26%3D%C3%A9~._-");
}

TEST(SocketWire, ReceivedMessagesBecomeEvents) {
    using socket_hub::detail::map_message;
    struct Case {
        const char* text;
        const char* type;
        Json data;
    };
    // An object with a non-empty string as type keeps that type. A missing type, an empty one or 0
    // gives message with the object as data, while 5 puts the whole text under raw. Values that
    // are not objects go under raw parsed, and broken text goes there as it came.
    const Case cases[] = {
        {"[1, 2]", "message", {{"raw", Json::array({1, 2})}}},
        {" 5 ", "message", {{"raw", 5}}},
        {"null", "message", {{"raw", nullptr}}},
        {"{broken", "message", {{"raw", "{broken"}}},
        {"{\"a\":1}", "message", {{"a", 1}}},
        {"{\"type\":\"\",\"a\":1}", "message", {{"type", ""}, {"a", 1}}},
        {"{\"type\":0}", "message", {{"type", 0}}},
        {"{\"type\":5}", "message", {{"raw", "{\"type\":5}"}}},
        {"{\"type\":\"pong\"}", "pong", {{"type", "pong"}}},
        {"{\"type\":\"Pong\"}", "Pong", {{"type", "Pong"}}},
        {"\n {\"type\":\"invite\",\"b\":2,\"a\":1}\t", "invite", {{"type", "invite"}, {"b", 2}, {"a", 1}}},
    };
    for (const auto& c : cases) {
        auto mapped = map_message(c.text, false);
        ASSERT_TRUE(mapped) << c.text;
        EXPECT_EQ(mapped->type, c.type) << c.text;
        // Comparing dumps also pins the key order: b stays before a in the invite row.
        EXPECT_EQ(mapped->data.dump(), c.data.dump()) << c.text;
    }
    // Blank text gives no event at all, not an empty message.
    EXPECT_FALSE(map_message(" \r\n\t ", false));
    // Binary: UTF-8 as text, invalid bytes as U+FFFD before parsing.
    auto binary = map_message("{\"type\":\"x\",\"s\":\"a\xff\"}", true);
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->data["s"], "a\xEF\xBF\xBD");
    // Nested deeper than 128 levels is not parsed.
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(map_message(deep, false)->data, Json({{"raw", deep}}));
    // 128 levels are the last depth that is parsed: raw holds an array here, but the untouched
    // text for 129.
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(map_message(ok, false)->data["raw"].is_array());
}

TEST(SocketWire, CompactAsciiJson) {
    Json payload = Json::object();
    payload["type"] = "call_card";
    payload["suit"] = "♠";
    // Lies beyond U+FFFF, so it is written as a surrogate pair: 1D11E less 10000 is D11E, whose
    // upper bits 34 give d834 and whose lower ten bits 11E give dd1e.
    payload["n"] = "𝄞";
    EXPECT_EQ(socket_hub::detail::dump_compact(payload),
              "{\"type\":\"call_card\",\"suit\":\"\\u2660\",\"n\":\"\\ud834\\udd1e\"}");
}

std::shared_ptr<api_link::SecureAPIClient> client(const std::string& base, const std::string& access,
                                                  const std::string& lang) {
    return std::make_shared<api_link::SecureAPIClient>(
        base, std::make_shared<tessaro_test::ScriptedTokenSource>(access, "r"), lang);
}

TEST(SocketWire, PresenceAddressAndHeaders) {
    socket_hub::PresenceWebSocketManager m(client("https://h.test:8443/api/", "acc", "zh-hans"), "dev 1",
                                           {.ws_path = "  ws/presence/ "});
    // The path is trimmed and gets its leading slash, and the base loses /api/ but keeps the port.
    // ts may be any run of digits, since its value is not fixed.
    EXPECT_TRUE(std::regex_match(m.build_ws_url(),
                                 std::regex(R"(wss://h\.test:8443/ws/presence/\?session_id=&device_id=dev\+1&lang=zh-hans&ts=\d+)")))
        << m.build_ws_url();
    m.set_session_id("s 1");
    // The address is built anew at each call, so an id set after construction shows up.
    EXPECT_NE(m.build_ws_url().find("?session_id=s+1&"), std::string::npos);
    EXPECT_EQ(m.build_ws_headers(),
              (socket_hub::HeaderList{{"Authorization", "Bearer acc"}, {"Accept-Language", "zh-hans"}}));

    socket_hub::PresenceWebSocketManager bare(client("http://h.test", "", ""), "d", {.ws_path = " \t"});
    EXPECT_TRUE(bare.build_ws_headers().empty());
    // The constructor accepts a blank path; the failure comes only when the address is built. A
    // try block is used because the message itself is compared.
    try {
        (void)bare.build_ws_url();
        ADD_FAILURE() << "an empty path must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PresenceWS ws_path is empty. Expected something like '/ws/presence/'");
    }
    // Defaults of the constructor.
    EXPECT_EQ(bare.options().ping_interval, 30.0);
    socket_hub::PresenceWebSocketManager defaults(client("http://h.test", "", ""), "d");
    EXPECT_EQ(defaults.options().ws_path, "/ws/presence/");
    EXPECT_EQ(defaults.options().reconnect_base_delay, 1.0);
    EXPECT_EQ(defaults.options().reconnect_max_delay, 30.0);
    EXPECT_FALSE(defaults.is_connected());
    EXPECT_FALSE(defaults.thread_alive());
}

TEST(SocketWire, TableAddressAndHeaders) {
    socket_hub::GameTableWebSocketManager m(client("https://h.test/api", "acc", "en"), "42");
    EXPECT_TRUE(std::regex_match(m.build_ws_url(),
                                 std::regex(R"(wss://h\.test/ws/gametable/42/\?table_id=42&lang=en&ts=\d+)")))
        << m.build_ws_url();
    EXPECT_EQ(m.options().ws_path_tpl, "/ws/gametable/{table_id}/");
    EXPECT_EQ(m.table_id(), "42");

    // Ids are percent-encoded in the path; no lang header for an empty language.
    socket_hub::GameTableWebSocketManager odd(client("http://h.test/api/", "", ""), "a/b c?",
                                              {.ws_path_tpl = "ws/gametable/{table_id}"});
    // The same id is encoded in two ways: its space is %20 in the path but + in the query. The
    // template gets a leading slash but no trailing one.
    EXPECT_TRUE(std::regex_match(odd.build_ws_url(),
                                 std::regex(R"(ws://h\.test/ws/gametable/a%2Fb%20c%3F\?table_id=a%2Fb\+c%3F&lang=&ts=\d+)")))
        << odd.build_ws_url();
    EXPECT_TRUE(odd.build_ws_headers().empty());

    socket_hub::GameTableWebSocketManager empty(client("http://h.test/api", "", ""), "1", {.ws_path_tpl = "  "});
    EXPECT_THROW((void)empty.build_ws_url(), std::runtime_error);
    // Commands before start are dropped without a failure.
    EXPECT_NO_THROW(m.call_card("♠", 2));
    // The counts have to be an object. They are checked even though the socket was never started
    // and would drop the command, so an array throws here too.
    EXPECT_THROW(m.put_down_bottom(false, {}, Json::array()), std::invalid_argument);
    EXPECT_NO_THROW(m.stop());
    EXPECT_NO_THROW(m.disconnect());
}

}  // namespace
