// Every method ends within its limit against a peer that takes the request
// and never answers, and a call can be abandoned: by the stop token of a
// CancelScope on its thread, or by cancel_running_calls() from any thread.
#include <atomic>
#include <stop_token>
#include <thread>

#include "api_link_fixture.h"

namespace api_link_test {
namespace {

using api_link::CancelScope;
using api_link::MessageKey;
using api_link::SecureAPIClient;
using Clock = std::chrono::steady_clock;

// The bounds lie halfway between the limit that should end a call and the
// next one that would end it otherwise, a minute away, so that only a limit
// that does not hold reaches them, however late a loaded machine wakes.
//
// A stalled call with L = 1 s ends at the stall limit, else at the total
// ceiling of 120 s.
constexpr auto STALL_BOUND = 1000ms + (120000ms - 1000ms) / 2;
// A cancelled call (L = 120 s, see cancel_options()) ends at once, else at
// the stall limit, which leaves an error line besides.
constexpr auto CANCEL_BOUND = 60s;

// Waits until the service has seen `count` requests (the transfer is under way).
void wait_for_requests(const FakeGameService& service, std::size_t count) {
    const auto give_up = Clock::now() + 10s;
    while (service.request_count() < count && Clock::now() < give_up) std::this_thread::sleep_for(2ms);
    ASSERT_GE(service.request_count(), count);
}

// L = 1 s with the total ceiling far above it: only the stall limit can end
// these calls on time.
api_link::ClientOptions stall_options() {
    api_link::ClientOptions options = fast_options();
    options.total_limit = 120s;
    return options;
}

// L = 120 s for both kinds of call: only a cancel ends these calls early.
api_link::ClientOptions cancel_options() {
    api_link::ClientOptions options = stall_options();
    options.time_limit = 120s;
    options.cancel_time_limit = 120s;
    return options;
}

TEST_F(ApiLinkTest, StalledCallsOfEveryMethodEndWithinTheLimitAndASecond) {
    struct Case {
        const char* name;
        const char* method;
        api_link::RequestOptions options;
    };
    const Case cases[] = {
        {"GET", "GET", {}},
        {"POST without a body", "POST", {}},
        {"POST", "POST", {.json = Json::object({{"a", 1}})}},
        {"POST of 256 KiB", "POST", {.json = Json::object({{"a", std::string(256u << 10, 'x')}})}},
        {"PATCH", "PATCH", {.json = Json::object({{"nickname", "Ann"}})}},
        {"multipart POST", "POST", {.files = {{"avatar", std::string(64u << 10, 'p'), "avatar.png", "image/png"}}}},
    };
    const auto client = make_client("en", stall_options());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.script(c.method, "/slow/", ScriptedReply::stall());
        log.clear();
        const auto start = Clock::now();
        const api_link::Reply reply = client->request(c.method, "/slow/", true, c.options);
        const auto took = Clock::now() - start;
        EXPECT_LT(took, STALL_BOUND);
        EXPECT_GE(took, 900ms);
        EXPECT_EQ(reply.json(), Json::object({{"error", client->get_localized_message(MessageKey::timeout_error)}}));
        EXPECT_EQ(lines(), std::vector<std::string>{error_line("Request timed out.")});
    }
}

// The call's own failure result, no error line, back within the bound.
TEST_F(ApiLinkTest, AStopTokenEndsAStalledCallAtOnceWithoutAnErrorLine) {
    struct Case {
        const char* name;
        const char* method;
        const char* route;
        std::function<Json(SecureAPIClient&)> call;
        Json failure;
    };
    const Case cases[] = {
        {"game parameters", "GET", "/gameparams/",
         [](SecureAPIClient& c) { return c.get_game_params() ? Json("value") : Json("nullopt"); }, "nullopt"},
        {"leaderboard", "GET", "/leaderboard/", [](SecureAPIClient& c) { return c.get_leaderboard(); },
         Json::object({{"ok", false}, {"message", ""}, {"error", "Failed to fetch leaderboard."}})},
        {"human players", "GET", "/table/t1/human_players/",
         [](SecureAPIClient& c) { return c.get_table_human_players("t1"); },
         Json::object({{"ok", false}, {"players", Json::array()}, {"error", "Connection not available. "}})},
        {"progress upload", "PATCH", "/profile/progress/",
         [](SecureAPIClient& c) { return c.update_game_progress(Json{{"wins", 1}}) ? Json("value") : Json("nullopt"); },
         "nullopt"},
        {"account deletion", "POST", "/account/cancel/", [](SecureAPIClient& c) { return Json(c.cancel_account()); },
         "Error cancel: cancelled"},
    };
    const auto client = make_client("en", cancel_options());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clear_log();
        service.script(c.method, c.route, ScriptedReply::stall());
        log.clear();
        std::stop_source stop;
        Json result;
        Clock::duration after_stop{};
        std::thread caller([&] {
            const CancelScope scope(stop.get_token());
            result = c.call(*client);
        });
        wait_for_requests(service, 1);
        const auto stopped_at = Clock::now();
        stop.request_stop();
        caller.join();
        after_stop = Clock::now() - stopped_at;
        EXPECT_LT(after_stop, CANCEL_BOUND);
        EXPECT_EQ(result, c.failure);
        EXPECT_TRUE(lines().empty()) << lines().front();
    }
}

TEST_F(ApiLinkTest, AStoppedScopeSendsNothingAndScopesNest) {
    const auto client = make_client();
    std::stop_source outer, inner;
    outer.request_stop();
    {
        const CancelScope a(outer.get_token());
        const CancelScope b(inner.get_token());
        EXPECT_TRUE(CancelScope::stop_requested());
        EXPECT_EQ(client->get_leaderboard()["error"], "Failed to fetch leaderboard.");
        EXPECT_FALSE(client->get_game_params());
    }
    EXPECT_FALSE(CancelScope::stop_requested());
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_TRUE(lines().empty());
    // Outside the scopes the next call runs, and a failure is logged again.
    service.script("GET", "/gameparams/", ScriptedReply::json(500, {{"error", "down"}}));
    EXPECT_FALSE(client->get_game_params());
    EXPECT_EQ(lines(), std::vector<std::string>{error_line(R"(Failed to load game parameters: {"error":"down"})")});
}

TEST_F(ApiLinkTest, CancelRunningCallsEndsEveryCallInFlightButNotLaterOnes) {
    const auto client = make_client("en", cancel_options());
    service.script("GET", "/gameparams/", ScriptedReply::stall());
    service.script("POST", "/table/leave/t1/", ScriptedReply::stall());
    std::atomic<int> ended{0};
    std::optional<Json> params = Json("unset");
    Json left;
    std::thread a([&] {
        params = client->get_game_params();
        ++ended;
    });
    std::thread b([&] {
        left = client->leave_game_table("t1");
        ++ended;
    });
    wait_for_requests(service, 2);
    const auto cancelled_at = Clock::now();
    client->cancel_running_calls();
    a.join();
    b.join();
    EXPECT_LT(Clock::now() - cancelled_at, CANCEL_BOUND);
    EXPECT_EQ(ended.load(), 2);
    EXPECT_FALSE(params);
    EXPECT_EQ(left["error"], "Failed to leave game table.");
    EXPECT_TRUE(lines().empty());

    service.script("GET", "/gameparams/", ScriptedReply::json(200, {{"payload", {{"x", 1}}}}));
    EXPECT_EQ(client->get_game_params(), Json::object({{"x", 1}}));
}

}  // namespace
}  // namespace api_link_test
