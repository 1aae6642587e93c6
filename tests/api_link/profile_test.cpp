// Game parameters, data profile, profile settings, progress and the saved game.
#include "api_link_fixture.h"

namespace api_link_test {
namespace {

using api_link::GameStateUpdate;
using api_link::ProfileSettings;
using api_link::SecureAPIClient;

// One row for each read call, so one test body can drive three member functions that share a
// signature. Besides the function, a row holds the route to script, the reply member that becomes
// the result, and two log prefixes: "failed" for a reply with the wrong status, "exception" for a
// 200 reply whose body cannot be read as an object.
struct Reader {
    const char* name;
    std::optional<Json> (SecureAPIClient::*call)();
    const char* route;
    const char* member;
    const char* failed;
    const char* exception;
};

const Reader kReaders[] = {
    {"game params", &SecureAPIClient::get_game_params, "/gameparams/", "payload", "Failed to load game parameters: ",
     "Exception during get_game_parameters: "},
    {"data profile", &SecureAPIClient::get_data_profile, "/dataprofile/", "user", "Failed to load profile: ",
     "Exception during get_profile: "},
    {"game state", &SecureAPIClient::get_game_state, "/profile/gamestate/", "user", "Failed to load game state: ",
     "Exception during get_game_state: "},
};

// Runs nine replies against each reader. A 200 object gives its member, a missing member gives an
// empty object, and a null member gives nullopt without a log line. Other statuses and unreadable
// bodies give nullopt and one error line.
TEST_F(ApiLinkTest, ReadersReturnTheirMemberOn200AndNullOtherwise) {
    const auto client = make_client();
    for (const Reader& r : kReaders) {
        const Json member = {{"current_level", 3}, {"nickname", "Ann"}};
        struct Case {
            const char* name;
            ScriptedReply reply;
            std::optional<Json> result;
            std::string line;  // exact line, or the start of an exception line ending in '*'
        };
        // Built inside the loop because the replies and expected lines depend on the row. The 201
        // case carries a valid member, so the status alone has to reject it. The HTML title reads
        // 502 even in the 500 case: that text is the page body, not the status.
        const Case cases[] = {
            {"200", ScriptedReply::json(200, {{r.member, member}, {"other", 1}}), member, ""},
            {"200 without the member", ScriptedReply::json(200, {{"other", 1}}), Json::object(), ""},
            {"200 with the member null", ScriptedReply::json(200, {{r.member, nullptr}}), std::nullopt, ""},
            {"201", ScriptedReply::json(201, {{r.member, member}}), std::nullopt,
             std::string(r.failed) + R"({")" + r.member + R"(":{"current_level":3,"nickname":"Ann"}})"},
            {"404", ScriptedReply::json(404, {{"error", "Not found"}}), std::nullopt,
             std::string(r.failed) + R"({"error":"Not found"})"},
            {"200 list", ScriptedReply::json_list(), std::nullopt,
             std::string(r.exception) + "reply is not a JSON object: [1,2,3]"},
            {"500 HTML", ScriptedReply::html(500), std::nullopt,
             std::string(r.failed) + "<html><head><title>502 Bad Gateway</title>*"},
            {"404 empty", ScriptedReply::empty(404), std::nullopt, std::string(r.failed) + "(empty body)"},
            {"200 HTML", ScriptedReply::html(200), std::nullopt, std::string(r.exception) + "[json.exception.parse_error*"},
        };
        for (const Case& c : cases) {
            // Log lines and recorded requests outlive a call, so both are emptied first; the
            // checks below must see this case alone.
            log.clear();
            service.clear_log();
            service.script("GET", r.route, c.reply);
            // The smart pointer has no ->* operator, so the raw pointer is taken before the member
            // pointer is applied.
            EXPECT_EQ((client.get()->*r.call)(), c.result) << r.name << ", " << c.name;
            const RecordedRequest seen = only_request();
            EXPECT_EQ(seen.method, "GET");
            EXPECT_EQ(seen.target, std::string("/api") + r.route);
            EXPECT_EQ(seen.header("Authorization"), "Bearer access-1");
            const auto got = lines();
            if (c.line.empty()) {
                EXPECT_TRUE(got.empty()) << r.name << ", " << c.name;
            } else if (c.line.back() == '*') {
                // An ASSERT, because got[0] below must not be read from an empty vector.
                ASSERT_EQ(got.size(), 1u) << r.name << ", " << c.name;
                // Drops the closing '*' and matches the rest as a prefix, since the page or the
                // parser's own detail goes on after it.
                EXPECT_TRUE(got[0].starts_with(error_line(c.line.substr(0, c.line.size() - 1)))) << got[0];
            } else {
                EXPECT_EQ(got, std::vector<std::string>{error_line(c.line)}) << r.name << ", " << c.name;
            }
        }
    }
}

TEST_F(ApiLinkTest, ReadersSignedOutSendNothingAndLogTheAuthText) {
    // With the refresh refused the readers have no token to send, so they must fail before a
    // request goes out.
    tokens->answer_refresh(false);
    for (const char* language : {"en", "zh-hans"}) {
        const auto client = make_client(language);
        for (const Reader& r : kReaders) {
            log.clear();
            EXPECT_EQ((client.get()->*r.call)(), std::nullopt);
            // Signed out, the logged reply is a made-up object with the localized text under
            // "error". The text is asked of the client, so the check holds in both languages
            // without repeating the wording.
            const Json fake = {{"error", client->get_localized_message(api_link::MessageKey::auth_required)}};
            EXPECT_EQ(lines(), std::vector<std::string>{error_line(r.failed + fake.dump())}) << r.name;
        }
    }
    // The request log is not cleared in the loops, so this zero covers both languages and the
    // three readers.
    EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(ApiLinkTest, ProfileSettingsBodies) {
    struct Case {
        const char* name;
        ProfileSettings settings;
        const char* body;
    };
    // Zero and empty text are treated differently: a count of 0 is sent, while an empty nickname
    // is left out like a field that was not given. The last row fills the struct by position, so
    // it depends on the field order of ProfileSettings; its body is compared as text, so key order
    // counts too.
    const Case cases[] = {
        {"nothing given", {}, "{}"},
        {"only consecutive days 0", {.consecutive_login_days = 0}, R"({"consecutive_login_days":0})"},
        {"only an empty nickname", {.nickname = ""}, "{}"},
        {"language only", {.language = "zh-hans"}, R"({"language":"zh-hans"})"},
        {"all", {"en", "avatar_3.png", "Ann", "2026-03-01", 4},
         R"({"language":"en","avatar":"avatar_3.png","nickname":"Ann","last_login_date":"2026-03-01","consecutive_login_days":4})"},
    };
    const auto client = make_client();
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", {{"nickname", "Ann"}}}}));
    for (const Case& c : cases) {
        service.clear_log();
        client->update_profile_settings(c.settings);
        const RecordedRequest seen = only_request();
        EXPECT_EQ(seen.method, "PATCH") << c.name;
        EXPECT_EQ(seen.target, "/api/profile/update/") << c.name;
        EXPECT_EQ(seen.body, c.body) << c.name;
    }
}

// Checks only what is sent. No reply is scripted, and the results of the calls are ignored.
TEST_F(ApiLinkTest, GameStateBodies) {
    struct Case {
        const char* name;
        GameStateUpdate update;
        const char* body;
    };
    // The same rule as for the profile settings: a load count of 0 is data and is sent, an empty
    // id is dropped. In the "save" row the 0 sits between two other values and still appears in
    // the body.
    const Case cases[] = {
        {"only load count 0", {.load_count = 0}, R"({"game_state_load_count":0})"},
        {"only an empty id", {.game_state_id = ""}, "{}"},
        {"save", {"gs-7", 0, 140}, R"({"game_state_id":"gs-7","game_state_load_count":0,"game_state_total_score":140})"},
    };
    const auto client = make_client();
    for (const Case& c : cases) {
        service.clear_log();
        client->update_game_state(c.update);
        const RecordedRequest seen = only_request();
        EXPECT_EQ(seen.method, "PATCH") << c.name;
        EXPECT_EQ(seen.target, "/api/profile/gamestate/") << c.name;
        EXPECT_EQ(seen.body, c.body) << c.name;
    }
}

// Both update calls write the same stored profile, so it is set through one call and then watched
// through the other. The order matters: the failures need a known earlier profile to leave
// untouched.
TEST_F(ApiLinkTest, UpdatesKeepTheProfileOf200RepliesOnly) {
    const auto client = make_client();
    const Json profile = {{"nickname", "Ann"}, {"avatar", "a.png"}};
    service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", profile}}));
    EXPECT_EQ(client->update_profile_settings({.nickname = "Ann"}), profile);
    EXPECT_EQ(client->profile(), profile);
    // The settings update fills profile() and leaves dataprofile() unset; the progress update does
    // the reverse.
    EXPECT_FALSE(client->dataprofile());

    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string line;
    };
    const Case failures[] = {
        {"201", ScriptedReply::json(201, {{"profile", {{"x", 1}}}}), R"(Failed to update game state: {"profile":{"x":1}})"},
        {"400", ScriptedReply::json(400, {{"error", "bad"}}), R"(Failed to update game state: {"error":"bad"})"},
        {"502 HTML", ScriptedReply::html(502), "Failed to update game state: <html><head><title>502 Bad Gateway"},
        {"200 list", ScriptedReply::json_list(), "Failed to update game state: reply is not a JSON object: [1,2,3]"},
    };
    // Even a 201 reply with a "profile" member must not replace the stored one, or the check below
    // would find {"x":1}.
    for (const Case& c : failures) {
        log.clear();
        service.script("PATCH", "/profile/gamestate/", c.reply);
        EXPECT_EQ(client->update_game_state({.load_count = 2}), std::nullopt) << c.name;
        EXPECT_EQ(client->profile(), profile) << c.name;  // unchanged by a failure
        ASSERT_EQ(lines().size(), 1u) << c.name;
        EXPECT_TRUE(lines()[0].starts_with(error_line(c.line))) << c.name << ": " << lines()[0];
    }

    // A 200 reply without "profile" still counts as success: the result is an empty object, and
    // that object replaces Ann's stored profile.
    service.script("PATCH", "/profile/gamestate/", ScriptedReply::json(200, {{"ok", true}}));
    EXPECT_EQ(client->update_game_state({.load_count = 2}), Json::object());
    EXPECT_EQ(client->profile(), Json::object());
}

TEST_F(ApiLinkTest, GameProgressBodiesAndWarning) {
    const auto client = make_client();
    // A missing record set and a JSON null are both "no data" when there is no bonus either. Each
    // call then warns, returns nullopt and sends nothing.
    EXPECT_EQ(client->update_game_progress(), std::nullopt);
    EXPECT_EQ(client->update_game_progress(Json(nullptr), false), std::nullopt);
    EXPECT_EQ(service.request_count(), 0u);
    // Two identical lines, one for each call above.
    EXPECT_EQ(lines(), std::vector<std::string>(2, "WARNING | tessaro | update_game_progress called with no data to update"));

    const Json records = {{"current_level", 2}, {"current_exp", 40}};
    struct Case {
        const char* name;
        // An optional, because nullopt with a bonus is a valid call, while an empty object is data
        // in its own right.
        std::optional<Json> records;
        Json bonus;
        const char* body;
    };
    // The bonus is appended after the records, even when it is false. An empty object with no
    // bonus therefore still sends {"bonus_exp":false}, where a null would have been refused above.
    // The "round result" keys are not in alphabetical order, so the body shows that the records
    // keep the order they were given in.
    const Case cases[] = {
        {"login bonus without records", std::nullopt, "login", R"({"bonus_exp":"login"})"},
        {"empty records", Json::object(), false, R"({"bonus_exp":false})"},
        {"records", records, false, R"({"current_level":2,"current_exp":40,"bonus_exp":false})"},
        {"round result", Json{{"table_score", 85}, {"bottom_score", 10}, {"last_trick_length", 2}}, false,
         R"({"table_score":85,"bottom_score":10,"last_trick_length":2,"bonus_exp":false})"},
    };
    // Scripted once for the four cases: clearing the request log does not remove the reply.
    service.script("PATCH", "/profile/progress/", ScriptedReply::json(200, {{"profile", records}}));
    for (const Case& c : cases) {
        service.clear_log();
        EXPECT_EQ(client->update_game_progress(c.records, c.bonus), records) << c.name;
        const RecordedRequest seen = only_request();
        EXPECT_EQ(seen.method, "PATCH");
        EXPECT_EQ(seen.target, "/api/profile/progress/");
        EXPECT_EQ(seen.body, c.body) << c.name;
    }
    EXPECT_FALSE(records.contains("bonus_exp"));
    // The reply's "profile" is kept as the data profile here, and profile() stays unset.
    EXPECT_EQ(client->dataprofile(), records);
    EXPECT_FALSE(client->profile());
}

TEST_F(ApiLinkTest, GameProgressFailures) {
    const auto client = make_client();
    struct Case {
        const char* name;
        // Nullopt marks a case that must fail before a request is sent, so there is no reply to
        // script.
        std::optional<ScriptedReply> reply;
        Json records;
        std::string line;
    };
    const Case cases[] = {
        {"500 JSON", ScriptedReply::json(500, {{"error", "db"}}), Json::object(),
         R"(Failed to update game progress: {"error":"db"})"},
        {"502 HTML", ScriptedReply::html(502), Json::object(),
         "Failed to update game progress: <html><head><title>502 Bad Gateway</title>"},
        {"records not a map", std::nullopt, Json::array({1, 2}),
         "Exception during update_game_progress: records_data is not a map: [1,2]"},
    };
    for (const Case& c : cases) {
        log.clear();
        service.clear_log();
        if (c.reply) service.script("PATCH", "/profile/progress/", *c.reply);
        EXPECT_EQ(client->update_game_progress(c.records), std::nullopt) << c.name;
        ASSERT_EQ(lines().size(), 1u) << c.name;
        // A prefix match, since the 502 page goes on after its title; for the other two cases the
        // text is the whole line.
        EXPECT_TRUE(lines()[0].starts_with(error_line(c.line))) << c.name << ": " << lines()[0];
        EXPECT_EQ(service.request_count(), c.reply ? 1u : 0u) << c.name;
    }
    // Checked after the loop, so none of the three failures may have stored a data profile.
    EXPECT_FALSE(client->dataprofile());
}

}  // namespace
}  // namespace api_link_test
