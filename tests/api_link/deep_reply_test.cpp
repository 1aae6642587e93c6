// Replies nested deeper than the client reads: every call treats them as an
// unreadable reply (its own failure result), and nothing recurses over them.
#include <functional>
#include <string>

#include "api_link_fixture.h"
#include "services/api_link/rest_util.h"

namespace api_link_test {
namespace {

using api_link::Reply;
using api_link::SecureAPIClient;

// The text opens `depth` lists and closes them again, so nested_list(2) is "[[]]", and it is 2 *
// depth characters long.
std::string nested_list(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The bound counts objects and lists alike. 127 lists inside one object make exactly 128 levels
// and are read; one more list around the same text makes 129 and is refused.
TEST(Reply, NestingIsReadUpToTheBoundAndRefusedBeyondIt) {
    const std::string inner = nested_list(api_link::MAX_JSON_DEPTH - 1);
    EXPECT_NO_THROW((void)Reply(200, "{\"a\": " + inner + "}").json());  // 128 levels
    EXPECT_THROW((void)Reply(200, "[{\"a\": " + inner + "}]").json(), Json::parse_error);
    // This is far past the bound, so a reader that recursed once per level would risk the stack
    // here.
    const Reply huge(200, nested_list(100'000));
    EXPECT_THROW((void)huge.json(), Json::parse_error);
    // The second call has to throw as the first did: a refused body must not leave a half-built or
    // null value behind that a later json() would hand out.
    EXPECT_THROW((void)huge.json(), Json::parse_error);
    // Brackets inside strings are text, not nesting.
    const std::string in_text = "{\"a\": \"" + nested_list(1000) + "\\\"[[[\"}";
    // 1000 brackets inside the string are well over the bound and still pass. The escaped quote
    // checks that the depth count does not take it for the end of the string and count the three
    // brackets after it.
    EXPECT_EQ(Reply(200, in_text).json()["a"], nested_list(1000) + "\"[[[");
}

// The value is built in memory and not parsed, so the parser's bound does not help here; log_text
// needs a depth check of its own before it writes anything.
TEST(LogText, AValueNestedTooDeepIsNotWrittenOut) {
    Json deep = Json::array();
    // Each turn wraps the value so far in one more list. The move matters: a copy would walk all
    // the inner levels recursively on every turn.
    for (int i = 0; i < 50'000; ++i) deep = Json::array({std::move(deep)});
    // The whole value is replaced by one fixed text, not cut off at level 128.
    EXPECT_EQ(api_link::detail::log_text(deep), "<a value nested deeper than 128 levels>");
    // A shallow value is still written as compact JSON, with the password masked and the other
    // members in their order.
    Json fine = Json::object({{"password", "p"}, {"list", Json::array({1})}});
    EXPECT_EQ(api_link::detail::log_text(fine), R"({"password":"***","list":[1]})");
}

// What a call handed back, as one value that two runs can be compared by.
using Summary = std::function<Json(SecureAPIClient&)>;

// Folds a reply into its status, its origin and its parsed body. A body that cannot be parsed
// becomes the fixed word "unreadable", so nested lists and an HTML page give equal summaries
// although their texts differ; the raw text is left out for that reason.
Json of_reply(const Reply& reply) {
    Json out = Json::object({{"status", reply.status_code()}, {"local", reply.is_local()}});
    try {
        out["json"] = reply.json();
    } catch (const Json::exception&) {
        out["json"] = "unreadable";
    }
    return out;
}

// An absent value becomes the string "nullopt", which keeps it apart from a present JSON null.
Json of_optional(const std::optional<Json>& value) { return value ? *value : Json("nullopt"); }
Json of_optional(const std::optional<std::string>& value) { return value ? Json(*value) : Json("nullopt"); }

// One call of the client with fixed arguments. The name goes into the trace, since the same
// assertions run for every row.
struct CallCase {
    const char* name;
    Summary call;
};

// Each row turns its call's own result type into Json, because the test compares two runs with a
// plain ==. A new client method that reads a reply needs a row here to be covered.
const CallCase kCalls[] = {
    {"request", [](SecureAPIClient& c) { return of_reply(c.request("GET", "/x/")); }},
    {"get_game_params", [](SecureAPIClient& c) { return of_optional(c.get_game_params()); }},
    {"login", [](SecureAPIClient& c) { return of_reply(c.login("a@b.c", "pw")); }},
    {"logout",
     [](SecureAPIClient& c) {
         // logout can return no reply at all, so the result is tested before it is read.
         const auto r = c.logout();
         return r ? of_reply(*r) : Json("nullopt");
     }},
    {"register", [](SecureAPIClient& c) { return of_reply(c.register_("a@b.c", "pw", "Ann")); }},
    {"verify_email_code", [](SecureAPIClient& c) { return c.verify_email_code("a@b.c", "123456"); }},
    {"resend_email_code", [](SecureAPIClient& c) { return c.resend_email_code("a@b.c"); }},
    {"cancel_account", [](SecureAPIClient& c) { return Json(c.cancel_account().substr(0, 20)); }},
    {"get_data_profile", [](SecureAPIClient& c) { return of_optional(c.get_data_profile()); }},
    {"update_profile_settings",
     [](SecureAPIClient& c) { return of_optional(c.update_profile_settings({.nickname = "Ann"})); }},
    {"update_game_progress",
     [](SecureAPIClient& c) { return of_optional(c.update_game_progress(Json{{"wins", 1}}, "login")); }},
    {"get_game_state", [](SecureAPIClient& c) { return of_optional(c.get_game_state()); }},
    {"update_game_state", [](SecureAPIClient& c) { return of_optional(c.update_game_state({.load_count = 1})); }},
    {"send_feedback",
     [](SecureAPIClient& c) {
         const auto r = c.send_feedback("en", "s", "m");
         return Json::array({r.message, r.error});
     }},
    {"get_google_client_id", [](SecureAPIClient& c) { return of_optional(c.get_google_client_id("desktop")); }},
    {"login_with_google_backend",
     [](SecureAPIClient& c) {
         return of_reply(c.login_with_google_backend(
             "desktop", Json{{"code", "c"}, {"code_verifier", "v"}, {"redirect_uri", "http://127.0.0.1/"}}));
     }},
    {"get_apple_client_id", [](SecureAPIClient& c) { return of_optional(c.get_apple_client_id("desktop")); }},
    {"login_with_apple_backend",
     [](SecureAPIClient& c) {
         Json r = c.login_with_apple_backend("desktop", Json{{"apple_login_ticket", "t"}});
         // Both checks come before get<std::string>(), which throws on a value that is not a
         // string.
         if (r.contains("error") && r["error"].is_string() && r["error"].get<std::string>().starts_with("[json."))
             r["error"] = "parse error";  // the parser's own words differ with the body
         return r;
     }},
    {"change_password", [](SecureAPIClient& c) { return of_reply(c.change_password("a", "b", "b")); }},
    {"activate_session",
     [](SecureAPIClient& c) {
         // The exception is this call's failure result, so it is turned into a value that can be
         // compared. An exception of another type is not caught and fails the test.
         try {
             return of_reply(c.activate_session("install-1"));
         } catch (const api_link::ActivationError&) {
             return Json("ActivationError");
         }
     }},
    {"get_leaderboard", [](SecureAPIClient& c) { return c.get_leaderboard(); }},
    {"get_leaderboard around me", [](SecureAPIClient& c) { return c.get_leaderboard(5, true); }},
    {"get_leaderboard read by the caller",
     [](SecureAPIClient& c) {
         // This reader has no depth bound of its own: it would accept the nested lists and throw
         // on HTML. For both runs to match, the bound has to hold in the client.
         return c.get_leaderboard(5, false, [](std::string_view body) { return Json::parse(body); });
     }},
    {"create_game_table", [](SecureAPIClient& c) { return c.create_game_table(Json{{"7", "Bo"}}); }},
    {"join_game_table", [](SecureAPIClient& c) { return c.join_game_table(42); }},
    {"leave_game_table", [](SecureAPIClient& c) { return c.leave_game_table(42); }},
    {"decline_game_table", [](SecureAPIClient& c) { return c.decline_game_table(42, 9, "Ann"); }},
    {"request_join_game_table", [](SecureAPIClient& c) { return c.request_join_game_table(42, "Ann"); }},
    {"respond_join_request", [](SecureAPIClient& c) { return c.respond_join_request(7, "approve"); }},
    {"send_table_message", [](SecureAPIClient& c) { return c.send_table_message(42, "Ann", "hi"); }},
    {"get_table_human_players", [](SecureAPIClient& c) { return c.get_table_human_players(42); }},
    {"mute_table_player", [](SecureAPIClient& c) { return c.mute_table_player(42, 9, "Bo"); }},
};

// A 200 KB reply of nested lists gets, on every call and at any status, the
// result an HTML page gets, with as many log lines.
TEST_F(ApiLinkTest, DeepRepliesAreUnreadableRepliesOnEveryCall) {
    const auto client = make_client();
    const std::string deep = nested_list(100'000);
    // One success and one error status, since a call may read the body on either path.
    for (const int status : {200, 400}) {
        for (const CallCase& c : kCalls) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(status));
            tokens->set_tokens("access-1", "refresh-1");  // logout clears them
            service.script_every_route(ScriptedReply::text(status, deep, "application/json"));
            log.clear();
            // The result and the log lines of the first run are kept in locals, because the second
            // run scripts the routes anew and clears the log.
            const Json from_deep = c.call(*client);
            const auto deep_lines = lines();

            tokens->set_tokens("access-1", "refresh-1");
            service.script_every_route(ScriptedReply::html(status));
            log.clear();
            const Json from_html = c.call(*client);

            EXPECT_EQ(from_deep, from_html);
            // Just the number of lines is compared; their wording may quote the parser, which
            // words its errors by the body.
            EXPECT_EQ(deep_lines.size(), lines().size());
        }
    }
    // Two calls that sent nothing would also compare equal, so the total has to reach one request
    // per run: 2 statuses times 2 bodies times the number of rows.
    EXPECT_GE(service.request_count(), 2 * 2 * std::size(kCalls));
}

}  // namespace
}  // namespace api_link_test
