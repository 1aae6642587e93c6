// Leaderboard and table calls.
#include <functional>

#include "api_link_fixture.h"

namespace api_link_test {
namespace {

using api_link::PathId;
using api_link::SecureAPIClient;
using Call = std::function<Json(SecureAPIClient&)>;

// The failure object most of the table calls share: "ok" false, an empty "message" and the cause
// under "error". The cause is a JSON value and not a string, because a chat failure can carry a
// whole object of field errors.
Json failure(const Json& error) { return Json::object({{"ok", false}, {"message", ""}, {"error", error}}); }

// The leaderboard with a reader of the caller's: here a plain parse.
Json leaderboard_read(SecureAPIClient& c) {
    // Arguments 20 and false match the defaults of the plain call, so both forms hit the same
    // route and can share a scripted reply.
    return c.get_leaderboard(20, false, [](std::string_view body) { return Json::parse(body); });
}

class TableCallsTest : public ApiLinkTest {
protected:
    // Makes a client whose requests cannot connect. It shares the fixture's token source, so the
    // connection is what fails and not the sign-in.
    std::unique_ptr<SecureAPIClient> offline_client() const {
        return std::make_unique<SecureAPIClient>(tessaro_test::closed_port_url() + "/api", tokens, "en", fast_options());
    }
};

TEST_F(TableCallsTest, MethodsPathsAndBodies) {
    struct Case {
        const char* name;
        // Wraps calls with different arguments in one signature, so a single loop can run them
        // against whichever client it is given.
        Call call;
        const char* method;
        const char* target;
        // Empty text means that no body is sent, which is different from the "{}" of a create call
        // with no friends.
        const char* body;
    };
    const Case cases[] = {
        {"leaderboard defaults", [](SecureAPIClient& c) { return c.get_leaderboard(); }, "GET",
         "/api/leaderboard/?num_to_show=20", ""},
        {"leaderboard around me", [](SecureAPIClient& c) { return c.get_leaderboard(5, true); }, "GET",
         "/api/leaderboard/aroundme/?num_to_show=5", ""},
        {"create without friends", [](SecureAPIClient& c) { return c.create_game_table(); }, "POST", "/api/table/create/",
         "{}"},
        {"create with an empty choice", [](SecureAPIClient& c) { return c.create_game_table(Json::object()); }, "POST",
         "/api/table/create/", "{}"},
        {"create with one friend", [](SecureAPIClient& c) { return c.create_game_table(Json{{"7", "Bo"}}); }, "POST",
         "/api/table/create/", R"({"together_list":{"7":"Bo"}})"},
        {"join by integer id", [](SecureAPIClient& c) { return c.join_game_table(42); }, "POST", "/api/table/join/42/", ""},
        {"join by UUID", [](SecureAPIClient& c) { return c.join_game_table("3f2b9c1e-0d4a-4e55-9a7b-1c2d3e4f5a6b"); },
         "POST", "/api/table/join/3f2b9c1e-0d4a-4e55-9a7b-1c2d3e4f5a6b/", ""},
        {"join by JSON id", [](SecureAPIClient& c) { return c.join_game_table(PathId(Json(17))); }, "POST",
         "/api/table/join/17/", ""},
        {"leave", [](SecureAPIClient& c) { return c.leave_game_table("t_1"); }, "POST", "/api/table/leave/t_1/", ""},
        {"decline with defaults", [](SecureAPIClient& c) { return c.decline_game_table("t1"); }, "POST",
         "/api/table/decline/t1/", R"({"host_id":null,"user_nickname":"Player"})"},
        {"decline", [](SecureAPIClient& c) { return c.decline_game_table(5, 9, "Ann"); }, "POST",
         "/api/table/decline/5/", R"({"host_id":9,"user_nickname":"Ann"})"},
        {"request join with default", [](SecureAPIClient& c) { return c.request_join_game_table("t1"); }, "POST",
         "/api/table/request-join/t1/", R"({"nickname":"Player"})"},
        {"respond to a join request", [](SecureAPIClient& c) { return c.respond_join_request(77, "approve"); }, "POST",
         "/api/table/respond-join/77/", R"({"decision":"approve"})"},
        {"chat", [](SecureAPIClient& c) { return c.send_table_message("t1", "Ann", "hi 你好"); }, "POST",
         "/api/table/chat/t1/", R"({"sender_nickname":"Ann","message":"hi \u4f60\u597d"})"},
        {"human players", [](SecureAPIClient& c) { return c.get_table_human_players("t1"); }, "GET",
         "/api/table/t1/human_players/", ""},
        {"mute", [](SecureAPIClient& c) { return c.mute_table_player("t1", 9, "Bo"); }, "POST",
         "/api/table/t1/mute_player/", R"({"muted_id":9,"muted_name":"Bo"})"},
        {"an id cannot reach another endpoint",
         [](SecureAPIClient& c) { return c.leave_game_table("../../account/cancel"); }, "POST",
         "/api/table/leave/%2E%2E%2F%2E%2E%2Faccount%2Fcancel/", ""},
        {"an id is one segment", [](SecureAPIClient& c) { return c.mute_table_player("a/b?c=1#d", 1, "x"); }, "POST",
         "/api/table/a%2Fb%3Fc%3D1%23d/mute_player/", R"({"muted_id":1,"muted_name":"x"})"},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        service.clear_log();
        // The result is ignored: no reply is scripted, and only the recorded request matters here.
        c.call(*client);
        const RecordedRequest seen = only_request();
        EXPECT_EQ(seen.method, c.method) << c.name;
        EXPECT_EQ(seen.target, c.target) << c.name;
        EXPECT_EQ(seen.body, c.body) << c.name;
        EXPECT_EQ(seen.header("Authorization"), "Bearer access-1") << c.name;
        // *c.body is the first character, which is zero for empty text. A join therefore expects
        // no Content-Type header, while a create with "{}" expects application/json.
        EXPECT_EQ(seen.header("Content-Type"), *c.body ? std::optional<std::string>("application/json") : std::nullopt)
            << c.name;
    }
}

// Every call: only status 200 is success, and its object comes back unchanged.
TEST_F(TableCallsTest, Status200ReturnsTheServiceObjectUnchanged) {
    // Deliberately looks like a failure, with "ok" false and an error text. The status decides
    // success, so it must come back as it is, extra "seat_no" included, and must not be rebuilt or
    // logged.
    const Json object = {{"ok", false}, {"error", "Table full"}, {"seat_no", 2}};
    const Call calls[] = {
        [](SecureAPIClient& c) { return c.get_leaderboard(); },
        leaderboard_read,
        [](SecureAPIClient& c) { return c.create_game_table(); },
        [](SecureAPIClient& c) { return c.join_game_table(1); },
        [](SecureAPIClient& c) { return c.leave_game_table(1); },
        [](SecureAPIClient& c) { return c.decline_game_table(1); },
        [](SecureAPIClient& c) { return c.request_join_game_table(1); },
        [](SecureAPIClient& c) { return c.respond_join_request(1, "reject"); },
        [](SecureAPIClient& c) { return c.send_table_message(1, "a", "b"); },
        [](SecureAPIClient& c) { return c.get_table_human_players(1); },
        [](SecureAPIClient& c) { return c.mute_table_player(1, 2, "c"); },
    };
    const auto client = make_client();
    // Scripts the id 1 that the calls above use. A route missing here would leave its call without
    // the expected object. The one leaderboard reply serves both the plain call and the one with a
    // reader.
    for (const char* route : {"/table/create/", "/table/join/1/", "/table/leave/1/", "/table/decline/1/",
                              "/table/request-join/1/", "/table/respond-join/1/", "/table/chat/1/"})
        service.script("POST", route, ScriptedReply::json(200, object));
    service.script("GET", "/leaderboard/", ScriptedReply::json(200, object));
    service.script("GET", "/table/1/human_players/", ScriptedReply::json(200, object));
    service.script("POST", "/table/1/mute_player/", ScriptedReply::json(200, object));
    for (const Call& call : calls) EXPECT_EQ(call(*client), object);
    EXPECT_TRUE(lines().empty());
}

// Runs eight calls against five replies and then once offline. Whatever the service says, the
// result carries the call's own fixed error text; the detail goes to the log alone.
TEST_F(TableCallsTest, FixedTextFailures) {
    struct Op {
        const char* name;
        Call call;
        const char* method;
        const char* route;
        const char* error;
        // Join is the one row without a prefix: it fails with the same kind of object but writes
        // no line of its own.
        const char* prefix;  // nullptr: no log line
    };
    const Op ops[] = {
        {"leaderboard", [](SecureAPIClient& c) { return c.get_leaderboard(); }, "GET", "/leaderboard/",
         "Failed to fetch leaderboard.", "Failed to fetch leaderboard: "},
        {"leaderboard read by the caller", leaderboard_read, "GET", "/leaderboard/", "Failed to fetch leaderboard.",
         "Failed to fetch leaderboard: "},
        {"create", [](SecureAPIClient& c) { return c.create_game_table(); }, "POST", "/table/create/",
         "Failed to create game table.", "Failed to create game table: "},
        {"join", [](SecureAPIClient& c) { return c.join_game_table(42); }, "POST", "/table/join/42/",
         "Failed to join game table.", nullptr},
        {"leave", [](SecureAPIClient& c) { return c.leave_game_table(42); }, "POST", "/table/leave/42/",
         "Failed to leave game table.", "Failed to leave game table: "},
        {"decline", [](SecureAPIClient& c) { return c.decline_game_table(42); }, "POST", "/table/decline/42/",
         "Failed to decline game table.", "Failed to decline game table: "},
        {"request join", [](SecureAPIClient& c) { return c.request_join_game_table(42); }, "POST",
         "/table/request-join/42/", "Failed to request join game table.", "Failed to request join game table: "},
        {"respond", [](SecureAPIClient& c) { return c.respond_join_request(42, "reject"); }, "POST",
         "/table/respond-join/42/", "Failed to respond to join request.", "Failed to respond to join request: "},
    };
    struct Reply {
        const char* name;
        ScriptedReply reply;
        std::string logged;  // what follows the prefix (a start, for parse errors)
    };
    // A 201 with a valid object still fails, since only 200 is success. An empty 204 body cannot
    // be parsed, so its line holds the parse error. The list parses well enough but is refused for
    // not being an object, and that holds for the result of the caller's own reader too.
    const Reply replies[] = {
        {"201 with an object", ScriptedReply::json(201, {{"ok", true}}), R"({"ok":true})"},
        {"204", ScriptedReply::empty(204), "[json.exception.parse_error"},
        {"502 HTML", ScriptedReply::html(502), "[json.exception.parse_error"},
        {"200 HTML", ScriptedReply::html(200), "[json.exception.parse_error"},
        {"200 list", ScriptedReply::json_list(), "reply is not a JSON object: [1,2,3]"},
    };
    const auto client = make_client();
    for (const Op& op : ops) {
        for (const Reply& r : replies) {
            log.clear();
            service.script(op.method, op.route, r.reply);
            EXPECT_EQ(op.call(*client), failure(op.error)) << op.name << ", " << r.name;
            const auto got = lines();
            // For join, the absence of a line is itself the check; the prefix must not be used
            // below when it is null.
            if (!op.prefix) {
                EXPECT_TRUE(got.empty()) << op.name << ", " << r.name;
                continue;
            }
            ASSERT_EQ(got.size(), 1u) << op.name << ", " << r.name;
            EXPECT_TRUE(got[0].starts_with(error_line(op.prefix + r.logged))) << got[0];
        }
        log.clear();
        // The log is emptied just before, because the offline case compares the whole list of
        // lines and not a prefix.
        EXPECT_EQ(op.call(*offline_client()), failure(op.error)) << op.name << " offline";
        // The connection error is logged first and the call's own line second. Join therefore
        // leaves one line offline and the others two.
        std::vector<std::string> expected = {error_line("Connection error: Server is not reachable.")};
        if (op.prefix) expected.push_back(error_line(std::string(op.prefix) + R"({"error":"Connection not available. "})"));
        EXPECT_EQ(lines(), expected) << op.name << " offline";
    }
}

// A leave of a table the service may have dropped: its not found or gone is
// a warning; every other failure stays an error, and a plain leave's 404 too.
TEST_F(TableCallsTest, ALeaveOfATableTheServiceMayHaveDroppedWarnsOfNotFound) {
    // The flag and the status together choose the level: a warning needs both may_be_gone and a
    // 404 or 410. The result is the same failure object in the six cases, so the caller cannot
    // tell the levels apart from it.
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool may_be_gone;
        const char* level;
        std::string logged;
    };
    // The 404 with an HTML body is still a warning, so the level follows the status even when the
    // body cannot be parsed. A 500 with the flag set, and a 404 without it, stay errors.
    const Case cases[] = {
        {"404, may be gone", ScriptedReply::json(404, {{"error", "Not found"}}), true, "WARNING",
         R"({"error":"Not found"})"},
        {"410, may be gone", ScriptedReply::json(410, Json::object()), true, "WARNING", "{}"},
        {"404 HTML, may be gone", ScriptedReply::text(404, "<html></html>", "text/html"), true, "WARNING",
         "[json.exception.parse_error"},
        {"500, may be gone", ScriptedReply::json(500, Json::object()), true, "ERROR", "{}"},
        {"200 list, may be gone", ScriptedReply::json_list(), true, "ERROR", "reply is not a JSON object"},
        {"404, a plain leave", ScriptedReply::json(404, {{"error", "Not found"}}), false, "ERROR",
         R"({"error":"Not found"})"},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        service.script("POST", "/table/leave/t5/", c.reply);
        EXPECT_EQ(client->leave_game_table("t5", c.may_be_gone), failure("Failed to leave game table."));
        const auto got = lines();
        ASSERT_EQ(got.size(), 1u);
        // The line start is written out here instead of using error_line(), because the level
        // differs between cases.
        EXPECT_TRUE(got[0].starts_with(std::string(c.level) + " | tessaro | Failed to leave game table: " + c.logged))
            << got[0];
    }
}

// The caller's reader sees only a 200 reply's body; what it throws is a failure.
TEST_F(TableCallsTest, LeaderboardReaderSeesOnlyA200Body) {
    const auto client = make_client();
    // Counts the reader's runs; comparing results alone would not show that it was called for a
    // failed status.
    int reads = 0;
    // Stands in for a caller's parser: it wraps the body as text, or throws when the body contains
    // "throw".
    const auto read = [&](std::string_view body) {
        ++reads;
        if (body.find("throw") != std::string_view::npos) throw std::runtime_error("cannot read");
        return Json{{"seen", std::string(body)}};
    };
    // "any text" is not JSON. Getting it back wrapped shows that the client hands the raw body to
    // the reader and does not parse it first.
    service.script("GET", "/leaderboard/", ScriptedReply::text(200, "any text", "application/json"));
    EXPECT_EQ(client->get_leaderboard(3, false, read), Json({{"seen", "any text"}}));
    service.script("GET", "/leaderboard/", ScriptedReply::text(200, "throw", "application/json"));
    EXPECT_EQ(client->get_leaderboard(3, false, read), failure("Failed to fetch leaderboard."));
    service.script("GET", "/leaderboard/", ScriptedReply::json(500, Json::object()));
    EXPECT_EQ(client->get_leaderboard(3, false, read), failure("Failed to fetch leaderboard."));
    // Three calls but two reads: the 500 reply never reached the reader.
    EXPECT_EQ(reads, 2);
    const auto got = lines();
    // The first call succeeded and logged nothing, so the lines belong to the throwing reader and
    // the 500. The reader's exception text is logged, but the caller gets the fixed error.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], error_line("Failed to fetch leaderboard: cannot read"));
    EXPECT_EQ(got[1], error_line("Failed to fetch leaderboard: {}"));
}

// Unlike the calls with fixed texts, a chat failure hands the service's own "error" to the caller,
// so a muted player can be told why.
TEST_F(TableCallsTest, TableMessageFailuresCarryTheServiceError) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        Json result;
        std::string line;
    };
    // The inner braces hold a single string, so they make a list: {"message":["Too long."]}. The
    // error is passed on whole, not flattened to text.
    const Json field_errors = {{"message", {"Too long."}}};
    // An empty error text falls back to the fixed sentence, though the log still shows the reply
    // as sent. A page that is not JSON is logged as {}. At status 200 an unreadable body gives an
    // empty object and no line, unlike the other table calls.
    const Case cases[] = {
        {"400 with an empty error", ScriptedReply::json(400, {{"error", ""}}), failure("Failed to send table message."),
         R"(Failed to send table message: {"error":""})"},
        {"403 with an error", ScriptedReply::json(403, {{"error", "You are muted."}}), failure("You are muted."),
         R"(Failed to send table message: {"error":"You are muted."})"},
        {"400 with field errors", ScriptedReply::json(400, {{"error", field_errors}}), failure(field_errors),
         R"(Failed to send table message: {"error":{"message":["Too long."]}})"},
        {"502 HTML", ScriptedReply::html(502), failure("Failed to send table message."), "Failed to send table message: {}"},
        {"200 HTML", ScriptedReply::html(200), Json::object(), ""},
        {"200 list", ScriptedReply::json_list(), Json::object(), ""},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        log.clear();
        service.script("POST", "/table/chat/t1/", c.reply);
        EXPECT_EQ(client->send_table_message("t1", "Ann", "hi"), c.result) << c.name;
        // A case without a line expects an empty log. The comparison is exact, since no parser
        // detail is logged by this call.
        EXPECT_EQ(lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{error_line(c.line)})
            << c.name;
    }
    // Offline, the connection text takes the place of the service's error, trailing space
    // included.
    EXPECT_EQ(offline_client()->send_table_message("t1", "Ann", "hi"), failure("Connection not available. "));
}

TEST_F(TableCallsTest, PlayerListAndMuteFailuresCarryTheServiceErrorOrNull) {
    struct Op {
        const char* name;
        Call call;
        const char* method;
        const char* route;
        // The member that names what the call would have returned, "players" or "muted". A failure
        // still contains it, holding the empty value below, so a caller can read it without
        // testing for it first.
        const char* key;
        Json empty;
        const char* prefix;
    };
    const Op ops[] = {
        {"players", [](SecureAPIClient& c) { return c.get_table_human_players("t1"); }, "GET", "/table/t1/human_players/",
         "players", Json::array(), "Failed to get table human players: "},
        {"mute", [](SecureAPIClient& c) { return c.mute_table_player("t1", 9, "Bo"); }, "POST", "/table/t1/mute_player/",
         "muted", false, "Failed to mute table player: "},
    };
    const auto client = make_client();
    for (const Op& op : ops) {
        // Builds the shape these two calls share, for example
        // {"ok":false,"players":[],"error":null}. There is no "message" member here, so failure()
        // does not fit. It reads the current row through a reference and is used within the same
        // pass.
        const auto expect_failure = [&](const Json& error) {
            Json out = Json::object();
            out["ok"] = false;
            out[op.key] = op.empty;
            out["error"] = error;
            return out;
        };
        struct Case {
            const char* name;
            ScriptedReply reply;
            Json result;
            std::string line;
        };
        // Without an "error" in the reply the result holds null, not a fixed sentence: the
        // "detail" of the first case reaches the log but not the caller. Bodies that are not a
        // JSON object, even the list, are logged as {}.
        const Case cases[] = {
            {"403 without error", ScriptedReply::json(403, {{"detail", "host only"}}), expect_failure(nullptr),
             std::string(op.prefix) + R"({"detail":"host only"})"},
            {"403 with error", ScriptedReply::json(403, {{"error", "Host only."}}), expect_failure("Host only."),
             std::string(op.prefix) + R"({"error":"Host only."})"},
            {"500 HTML", ScriptedReply::html(500), expect_failure(nullptr), std::string(op.prefix) + "{}"},
            // An unreadable reply fails at 200 too, as the other table calls do.
            {"200 HTML", ScriptedReply::html(200), expect_failure(nullptr), std::string(op.prefix) + "{}"},
            {"200 list", ScriptedReply::json_list(200), expect_failure(nullptr), std::string(op.prefix) + "{}"},
            {"200 empty", ScriptedReply::empty(200), expect_failure(nullptr), std::string(op.prefix) + "{}"},
        };
        for (const Case& c : cases) {
            log.clear();
            service.script(op.method, op.route, c.reply);
            EXPECT_EQ(op.call(*client), c.result) << op.name << ", " << c.name;
            EXPECT_EQ(lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{error_line(c.line)})
                << op.name << ", " << c.name;
        }
        // With no reply to read, the error is the connection text and not null, so a caller can
        // tell this from a refusal without a reason.
        EXPECT_EQ(op.call(*offline_client()), expect_failure("Connection not available. ")) << op.name;
    }
}

}  // namespace
}  // namespace api_link_test
