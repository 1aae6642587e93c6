// FriendsService on the loopback fake: what each operation sends, and how
// every kind of reply comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "friends_backend/friends_backend.h"
#include "services/api_link/api_link.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"

namespace {

using namespace std::chrono_literals;
using friends_backend::FriendsService;
using friends_backend::Json;
using tessaro_test::FakeGameService;
using tessaro_test::ScriptedReply;

// Short limits keep the stall case quick: a reply that never comes has to fail by time limit, and
// these values bound how long the test waits for that.
api_link::ClientOptions fast_options() {
    api_link::ClientOptions options;
    options.time_limit = 1s;
    options.total_limit = 2s;
    return options;
}

// gtest builds a new fixture for each test, so scripted replies, token answers and captured lines
// do not carry over. The services a test makes are locals of its body and die before these
// members, so no client outlives the fake it talks to.
class FriendsServiceTest : public ::testing::Test {
protected:
    // The fixture keeps its own handle to the source that the clients share, so a test can change
    // the refresh answer. The first string is the one expected later in the header as "Bearer
    // access-secret-1".
    std::shared_ptr<tessaro_test::ScriptedTokenSource> tokens =
        std::make_shared<tessaro_test::ScriptedTokenSource>("access-secret-1", "refresh-secret-1");
    FakeGameService service;
    tessaro_test::LogCapture log;

    // An empty base selects the fake's own address. A default argument cannot read the member
    // `service`, so the choice is made in the body.
    FriendsService make(const std::string& language = "en", std::string base = "") {
        if (base.empty()) base = service.api_url();
        return FriendsService(std::make_shared<api_link::SecureAPIClient>(base, tokens, language, fast_options()));
    }
};

// One operation as the panel calls it, with its ok flag and message.
struct Outcome {
    bool ok;
    Json data;  // err of a list, res of an action
};

using Op = std::function<Outcome(FriendsService&)>;

// Lists report a failure in `err` and actions report it in `res`. These wrappers put either one
// into Outcome::data, so that one loop can check both kinds.
Outcome run_list_friends(FriendsService& s) {
    auto r = s.list_friends();
    return {r.ok, r.err};
}
Outcome run_inbox(FriendsService& s) {
    auto r = s.list_inbox();
    return {r.ok, r.err};
}
Outcome run_accept(FriendsService& s) {
    // The id has to stay 5, because the routes table below scripts its replies for
    // /friends/requests/5/accept/.
    auto r = s.accept_request(Json(5));
    return {r.ok, r.res};
}
Outcome run_send(FriendsService& s) {
    auto r = s.send_friend_request("amy@example.org");
    return {r.ok, r.res};
}

// One service object runs through all the rows, so the test also shows that a call leaves nothing
// behind that changes the next one's method, path or body.
TEST_F(FriendsServiceTest, EachOperationSendsItsMethodPathAndBody) {
    struct Case {
        const char* name;
        std::function<void(FriendsService&)> call;
        const char* method;
        const char* target;
        const char* body;
    };
    // Ids become one path segment whatever their JSON type. The number 12.0 is sent as 12, "a b"
    // as a%20b, and "../x" as %2E%2E%2Fx with even the dots encoded, so a text id cannot climb to
    // another path.
    const Case cases[] = {
        {"list_friends", [](FriendsService& s) { s.list_friends(); }, "GET", "/api/friends/", ""},
        {"list_inbox", [](FriendsService& s) { s.list_inbox(); }, "GET", "/api/friends/requests/incoming/", ""},
        {"list_outbox", [](FriendsService& s) { s.list_outbox(); }, "GET", "/api/friends/requests/outgoing/", ""},
        {"send", [](FriendsService& s) { s.send_friend_request("amy@example.org"); }, "POST", "/api/friends/requests/",
         R"({"email":"amy@example.org"})"},
        {"accept", [](FriendsService& s) { s.accept_request(Json(12)); }, "POST", "/api/friends/requests/12/accept/",
         ""},
        {"decline", [](FriendsService& s) { s.decline_request(Json(12.0)); }, "POST",
         "/api/friends/requests/12/decline/", ""},
        {"cancel", [](FriendsService& s) { s.cancel_request(Json("../x")); }, "POST",
         "/api/friends/requests/%2E%2E%2Fx/cancel/", ""},
        {"unfriend", [](FriendsService& s) { s.unfriend(Json(7)); }, "POST", "/api/friends/7/unfriend/", ""},
        {"unfriend text id", [](FriendsService& s) { s.unfriend(Json("a b")); }, "POST",
         "/api/friends/a%20b/unfriend/", ""},
    };
    FriendsService friends = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the size check below would also count the requests of earlier rows.
        service.clear_log();
        c.call(friends);
        const auto seen = service.requests();
        // A fatal check, because the lines after it read seen[0], which does not exist when
        // nothing was sent.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].target, c.target);
        EXPECT_EQ(seen[0].body, c.body);
        // The header comes back as an optional; a missing one turns into empty text and fails the
        // comparison instead of throwing.
        EXPECT_EQ(seen[0].header("Authorization").value_or(""), "Bearer access-secret-1");
    }
}

// Runs each reply against two lists and two actions, since both kinds must choose the failure text
// by the same rule. Each row in the table is a failure.
TEST_F(FriendsServiceTest, RepliesGiveOkOrANonEmptyMessage) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool ok;
        const char* message;  // of a failure
    };
    // The order of choice is a non-empty `message`, then `error`, then a fallback built from the
    // status. In the last row the empty message counts as missing, so a 400 gives "Bad". The list
    // row fails in spite of its 200, and the fallback then names HTTP 200.
    const Case cases[] = {
        {"404 with message", ScriptedReply::json(404, {{"message", "No such user."}, {"error", "x"}}), false,
         "No such user."},
        {"404 with error only", ScriptedReply::json(404, {{"error", "Gone"}}), false, "Gone"},
        {"404 with neither", ScriptedReply::json(404, {{"detail", "x"}}), false,
         "Friends service request failed (HTTP 404)."},
        {"html 500", ScriptedReply::html(500), false, "Friends service request failed (HTTP 500)."},
        {"list body", ScriptedReply::json_list(200), false, "Friends service request failed (HTTP 200)."},
        {"empty message", ScriptedReply::json(400, {{"message", ""}, {"error", "Bad"}}), false, "Bad"},
    };
    struct Route {
        const char* method;
        const char* route;
        Op op;
    };
    // Scripted routes leave out the /api prefix that recorded targets show: /friends/ here is
    // /api/friends/ in the test above.
    const Route routes[] = {{"GET", "/friends/", run_list_friends},
                            {"GET", "/friends/requests/incoming/", run_inbox},
                            {"POST", "/friends/requests/5/accept/", run_accept},
                            {"POST", "/friends/requests/", run_send}};
    FriendsService friends = make();
    for (const Route& route : routes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(route.route) + " " + c.name);
            service.script(route.method, route.route, c.reply);
            const Outcome out = route.op(friends);
            EXPECT_EQ(out.ok, c.ok);
            EXPECT_EQ(out.data.value("message", std::string("<none>")), c.message);
        }
    }
}

// Both 200 and 201 count as success, and `res` is then the reply body as it came, extra fields
// included.
TEST_F(FriendsServiceTest, ActionsSucceedOn200And201AndKeepTheReply) {
    FriendsService friends = make();
    service.script("POST", "/friends/requests/", ScriptedReply::json(201, {{"message", "Sent."}, {"exists", true}}));
    auto sent = friends.send_friend_request("amy@example.org");
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(sent.res, Json::parse(R"({"message": "Sent.", "exists": true})"));

    service.script("POST", "/friends/requests/", ScriptedReply::json(200, {{"exists", false}}));
    sent = friends.send_friend_request("nobody@example.org");
    EXPECT_TRUE(sent.ok);
    // A successful reply without a message stays without one; the fallback text belongs to
    // failures.
    EXPECT_FALSE(sent.res.contains("message"));

    service.script("POST", "/friends/3/unfriend/", ScriptedReply::json(200, {{"message", "Removed."}}));
    const auto gone = friends.unfriend(Json(3));
    EXPECT_TRUE(gone.ok);
    EXPECT_EQ(gone.res["message"], "Removed.");
}

// The expected texts are asked from the client itself, so the test holds the mapping from failure
// to message key and not the wording.
TEST_F(FriendsServiceTest, ClientFailuresCarryTheClientsText) {
    {
        SCOPED_TRACE("stall");
        service.script("GET", "/friends/", ScriptedReply::stall());
        FriendsService friends = make();
        const auto r = friends.list_friends();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err["message"], friends.api_client()->get_localized_message(api_link::MessageKey::timeout_error));
    }
    {
        SCOPED_TRACE("refused port");
        // A base that is not empty replaces the fake's address, so this call goes to a port where
        // nobody listens.
        FriendsService friends = make("en", tessaro_test::closed_port_url() + "/api");
        const auto r = friends.accept_request(Json(1));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.res["message"],
                  friends.api_client()->get_localized_message(api_link::MessageKey::connection_error));
    }
    {
        SCOPED_TRACE("no session");
        // With the refresh refused, the call must end as auth_required. The request count of 0
        // below shows that the refusal comes before anything is sent.
        tokens->answer_refresh(false);
        // The stall case above used the same fake, so its request has to be cleared before a count
        // of 0 can say something about this call.
        service.clear_log();
        FriendsService friends = make();
        const auto r = friends.list_outbox();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err["message"], friends.api_client()->get_localized_message(api_link::MessageKey::auth_required));
        EXPECT_EQ(service.request_count(), 0u);
        tokens->answer_refresh(std::nullopt);
    }
}

TEST_F(FriendsServiceTest, TheFallbackTextFollowsTheClientsLanguage) {
    // An HTML body holds no message to pass on, so the service must use its own fallback. Its
    // language comes from the client made with "zh-hans"; only the 503 comes from the reply.
    service.script("GET", "/friends/requests/outgoing/", ScriptedReply::html(503));
    FriendsService friends = make("zh-hans");
    const auto r = friends.list_outbox();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err["message"], "好友服务请求失败（HTTP 503）。");
}

// Seven entries go in and three come out: ids 1, 4.0 and 5. A float with a whole value counts as
// an integer, while 3.5, the text "2", a missing id and an entry that is no object are dropped.
TEST_F(FriendsServiceTest, FriendRecordsWithoutAnIntegerIdAreDroppedWithAWarning) {
    service.script("GET", "/friends/", ScriptedReply::json(200, Json::parse(R"({
        "friends": [
            {"id": 1, "nickname": "Amy", "email": "amy@example.org"},
            {"nickname": "No id", "email": "secret@example.org"},
            {"id": "2", "nickname": "Text id"},
            {"id": 3.5},
            "not a record",
            {"id": 4.0, "nickname": "Float id"},
            {"id": 5}
        ],
        "tables": {"t1": {"host_id": 9}, "t2": "junk"}
    })")));
    FriendsService friends = make();
    const auto r = friends.list_friends();
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.friends.size(), 3u);
    EXPECT_EQ(r.friends[0]["nickname"], "Amy");
    EXPECT_EQ(r.friends[1]["nickname"], "Float id");
    // A kept record is passed on unchanged; missing fields such as the nickname are not filled in.
    EXPECT_EQ(r.friends[2], Json::parse(R"({"id": 5})"));
    // A table that is no object is kept under its key as {}, unlike a bad friend record, which
    // disappears from the list.
    EXPECT_EQ(r.tables, Json::parse(R"({"t1": {"host_id": 9}, "t2": {}})"));
    int warnings = 0;
    for (const std::string& line : log.lines()) {
        // rfind with position 0 looks only at the start of the line, so this counts lines that
        // begin with the warning prefix.
        if (line.rfind("WARNING | tessaro | ", 0) == 0) ++warnings;
        // The warning about a dropped record must not quote it: the second entry's address may
        // appear in no line, and neither may the access token.
        EXPECT_EQ(line.find("secret@example.org"), std::string::npos) << line;
        EXPECT_EQ(line.find("access-secret-1"), std::string::npos) << line;
    }
    // One warning for each of the four dropped records.
    EXPECT_EQ(warnings, 4);
}

// The two parts of the reply are treated differently. Bad `tables` are replaced by {} and the call
// succeeds, but without a `friends` array the whole call fails, even on HTTP 200.
TEST_F(FriendsServiceTest, TablesThatAreNoObjectCountAsEmptyAndAMissingListFails) {
    FriendsService friends = make();
    service.script("GET", "/friends/", ScriptedReply::json(200, {{"friends", Json::array()}, {"tables", "x"}}));
    auto r = friends.list_friends();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.tables, Json::object());

    service.script("GET", "/friends/", ScriptedReply::json(200, {{"tables", Json::object()}}));
    r = friends.list_friends();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err["message"], "Friends service request failed (HTTP 200).");

    // Text in place of the `requests` array fails the inbox in the same way as a missing list.
    service.script("GET", "/friends/requests/incoming/", ScriptedReply::json(200, {{"requests", "none"}}));
    EXPECT_FALSE(friends.list_inbox().ok);
}

// A request needs its own id but not a usable user record. Of four incoming entries the one
// without an id is dropped, and a `from_user` that is absent or an array becomes {}, so a reader
// can index it without checking its type.
TEST_F(FriendsServiceTest, RequestUserRecordsDefaultToEmptyObjects) {
    service.script("GET", "/friends/requests/incoming/", ScriptedReply::json(200, Json::parse(R"({
        "requests": [
            {"id": 10, "from_user": {"id": 2, "nickname": "Bo"}},
            {"id": 11},
            {"id": 12, "from_user": [1]},
            {"from_user": {"id": 3}}
        ]})")));
    service.script("GET", "/friends/requests/outgoing/", ScriptedReply::json(200, Json::parse(R"({
        "requests": [{"id": 20, "to_user": "x"}, {"id": 21, "to_user": {"id": 4}}]})")));
    FriendsService friends = make();
    const auto in = friends.list_inbox();
    ASSERT_TRUE(in.ok);
    ASSERT_EQ(in.requests.size(), 3u);
    EXPECT_EQ(in.requests[0]["from_user"]["nickname"], "Bo");
    EXPECT_EQ(in.requests[1]["from_user"], Json::object());
    EXPECT_EQ(in.requests[2]["from_user"], Json::object());
    const auto out = friends.list_outbox();
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.requests.size(), 2u);
    EXPECT_EQ(out.requests[0]["to_user"], Json::object());
    EXPECT_EQ(out.requests[1]["to_user"]["id"], 4);
}

TEST_F(FriendsServiceTest, AStoppedTokenSendsNothing) {
    FriendsService friends = make();
    std::stop_source stop;
    // The stop is requested before the first call, so each call below starts with a token that has
    // already stopped.
    stop.request_stop();
    EXPECT_FALSE(friends.list_friends(stop.get_token()).ok);
    EXPECT_FALSE(friends.accept_request(Json(1), stop.get_token()).ok);
    // Even a call that never left must give the panel some text to show.
    EXPECT_FALSE(friends.accept_request(Json(1), stop.get_token()).res["message"].get<std::string>().empty());
    EXPECT_EQ(service.request_count(), 0u);
}

// A stop while the reply is awaited ends the call (the client's time limit
// here is a minute: without the cancellation the test would hang that long).
TEST_F(FriendsServiceTest, AStopDuringACallEndsIt) {
    api_link::ClientOptions slow;
    slow.time_limit = 60s;
    slow.total_limit = 120s;
    FriendsService friends(std::make_shared<api_link::SecureAPIClient>(service.api_url(), tokens, "en", slow));
    service.script("POST", "/friends/requests/7/accept/", ScriptedReply::stall());
    std::stop_source stop;
    friends_backend::ActionResult result;
    // accept_request blocks until the call ends, so it runs on its own thread while this one
    // requests the stop. The lambda holds references to locals, which is why the join must come
    // before the test returns.
    std::thread caller([&] { result = friends.accept_request(Json(7), stop.get_token()); });
    while (service.request_count() == 0) std::this_thread::sleep_for(5ms);
    // The loop above has seen the request arrive, so the stop meets a call that is already waiting
    // for its reply. An earlier stop would only repeat the previous test.
    stop.request_stop();
    // `result` is written by the other thread, so it may be read only after the join.
    caller.join();
    EXPECT_FALSE(result.ok);
    // A stopped call reports the connection text, not the timeout text.
    EXPECT_EQ(result.res["message"], friends.api_client()->get_localized_message(api_link::MessageKey::connection_error));
}

// Nothing is scripted here, so the replies are the fake's own defaults. Other tests can then
// script just the route they care about.
TEST_F(FriendsServiceTest, TheFakesBuiltInRoutesAnswerEveryOperation) {
    FriendsService friends = make();
    EXPECT_TRUE(friends.list_friends().ok);
    EXPECT_TRUE(friends.list_inbox().ok);
    EXPECT_TRUE(friends.list_outbox().ok);
    EXPECT_TRUE(friends.send_friend_request("a@example.org").res.value("exists", false));
    EXPECT_EQ(friends.accept_request(Json(1)).res["message"], "Friend request accepted.");
    EXPECT_EQ(friends.decline_request(Json(1)).res["message"], "Friend request declined.");
    EXPECT_EQ(friends.cancel_request(Json(1)).res["message"], "Friend request cancelled.");
    EXPECT_TRUE(friends.unfriend(Json(1)).ok);
}

TEST(FriendsServiceConstruction, ANullClientIsRefused) {
    EXPECT_THROW(FriendsService(nullptr), std::invalid_argument);
}

}  // namespace
