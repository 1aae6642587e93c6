// One client shared by several threads, as the GUI thread, the workers and
// the socket threads share it.
#include <atomic>
#include <set>
#include <thread>

#include "api_link_fixture.h"

namespace api_link_test {
namespace {

TEST_F(ApiLinkTest, FourThreadsOfCallsReachTheServiceOnceEach) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 250;
    std::atomic<int> checks{0};
    tokens->on_refresh([&checks](tessaro_test::ScriptedTokenSource& source) {
        const int n = ++checks;
        if (n % 100 == 0) source.set_tokens("access-" + std::to_string(n), "refresh-1");  // a renewal now and then
        return true;
    });
    service.script("POST", "/table/chat/t1/", ScriptedReply::json(200, {{"ok", true}}));
    service.script("PATCH", "/profile/progress/", ScriptedReply::json(200, {{"profile", {{"current_level", 3}}}}));
    // The default limits: on a loaded machine a reply may take longer than the fast ones.
    const std::shared_ptr<api_link::SecureAPIClient> client = make_client("en", api_link::ClientOptions{});

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int c = 0; c < kCalls; ++c) {
                const std::string tag = std::to_string(t) + ":" + std::to_string(c);
                if (c % 10 == 0) client->set_session_id("s-" + tag);
                if (c % 5 == 0) {
                    if (client->update_game_progress(Json{{"tag", tag}}) != Json{{"current_level", 3}}) ++failures;
                } else if (client->send_table_message("t1", "p", tag) != Json{{"ok", true}}) {
                    ++failures;
                }
                (void)client->dataprofile();
                (void)client->session_id();
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failures, 0);
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), std::size_t(kThreads * kCalls));
    std::set<std::string> tags;
    for (const RecordedRequest& r : seen) {
        const Json body = Json::parse(r.body);
        const std::string tag = body.contains("tag") ? body["tag"].get<std::string>() : body["message"].get<std::string>();
        EXPECT_TRUE(tags.insert(tag).second) << "sent twice: " << tag;
        EXPECT_TRUE(r.header("Authorization").value_or("").starts_with("Bearer access-"));
        EXPECT_TRUE(r.header("X-Session-ID").value_or("").starts_with("s-"));
    }
    EXPECT_EQ(tags.size(), std::size_t(kThreads * kCalls));
    EXPECT_EQ(checks, 2 * kThreads * kCalls);  // the gate and the second check of each call
    EXPECT_EQ(client->dataprofile(), (Json{{"current_level", 3}}));
    EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace api_link_test
