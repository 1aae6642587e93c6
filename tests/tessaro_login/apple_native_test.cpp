// The native Apple sign-in with a scripted component: the outcomes, the
// result handler's texts, and racing or late answers from other threads.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/apple_native.h"
#include "tests/support/fake_game_service.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_token_source.h"
#include "widget_kit/gui_dispatcher.h"

using namespace tessaro::signin;
using nlohmann::ordered_json;

namespace apple_native_test {

// Answers each sign_in() as the test scripts it.
class ScriptedApple final : public AppleNativeSignIn {
public:
    // Left empty, sign_in() returns without an answer and the test gives one later.
    std::function<void()> on_sign_in;
    // Makes load() throw, which is how a system without the component is played; the instance then
    // reports is_ios() as false.
    bool fail_load = false;
    void load() override {
        if (fail_load) throw std::runtime_error("no class TessaroAppleSignInIOS");
    }
    void sign_in() override {
        // Marks the time spent inside the native call, so the racing test can tell whether an
        // outcome was delivered before the call had returned.
        in_call = true;
        if (on_sign_in) on_sign_in();
        in_call = false;
    }
    // Atomic because the thread that receives outcomes reads it while another may be inside
    // sign_in().
    std::atomic<bool> in_call{false};
};

struct Outcome {
    bool success;
    ordered_json data;
    // The thread that delivered the outcome, compared with the GUI thread's id.
    std::thread::id thread;
};

struct Outcomes {
    // The receiver may add on one thread while size() is polled from another, as in the racing
    // test.
    std::mutex mutex;
    std::vector<Outcome> list;
    // The returned function holds a bare pointer to this object, so the object must outlive each
    // sign-in it was given to.
    AppleOutcome receiver() {
        return [this](bool success, const ordered_json& data) {
            std::lock_guard lock(mutex);
            list.push_back({success, data, std::this_thread::get_id()});
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return list.size();
    }
};

IOSMobileOAuthEnv inline_env(std::shared_ptr<AppleNativeSignIn> native) {
    IOSMobileOAuthEnv env;
    env.native = std::move(native);
    // Runs the work at once on the calling thread, so a single turn of the GUI callbacks is enough
    // to bring the outcome.
    env.run = [](std::function<void()> fn) { fn(); };
    return env;
}

}  // namespace apple_native_test

using namespace apple_native_test;

TEST(AppleNative, OutcomeTable) {
    using Answer = std::function<void()>;
    // The answers go to static functions that name no instance, so the bridge itself has to know
    // which sign-in is waiting.
    const auto success = [](std::string json) -> Answer {
        return [json] { IOSMobileOAuth::on_apple_signin_success(json); };
    };
    const auto error = [](std::optional<std::string> message) -> Answer {
        return [message] { IOSMobileOAuth::on_apple_signin_error(message); };
    };
    using Exchange = std::function<ordered_json(const ordered_json&)>;
    struct Row {
        const char* name;
        bool unavailable;
        Answer answer;  // empty: the start throws
        Exchange exchange;
        bool success;
        std::string data;  // "": only the error's start is compared (parser messages)
        std::string error_prefix{};
    };
    // Also checks that the ticket from the native answer reaches the exchange.
    const Exchange tokens = [](const ordered_json& sent) {
        EXPECT_EQ(sent["apple_login_ticket"], "T");
        return ordered_json{{"access_token", "A"}, {"refresh_token", "R"}};
    };
    // The first row scripts a good answer, so its failure can only come from the failed load. A
    // missing and an empty error message give the same default text. Empty success text is read as
    // an empty object, while broken JSON is reported as invalid. Without an exchange the native
    // data itself is the result; with one, an empty answer counts as a failure and {"success":
    // true} alone as a success.
    const std::vector<Row> rows = {
        {"component unavailable", true, success("{}"), {}, false,
         R"({"error":"This module for Sign in with Apple is only available on iOS."})"},
        {"native start raises", false, {}, {}, false, R"({"error":"start refused"})"},
        {"native error", false, error("The user canceled."), {}, false, R"({"error":"The user canceled."})"},
        {"native error without message", false, error(std::nullopt), {}, false, R"({"error":"Apple sign in failed."})"},
        {"native error empty", false, error(""), {}, false, R"({"error":"Apple sign in failed."})"},
        {"not JSON", false, success("{oops"), {}, false, "", "Invalid Apple login result: "},
        {"empty text", false, success(""), {}, false, R"({"error":"Missing Apple identity token.","raw":{}})"},
        {"JSON but no object", false, success("[1,2]"), {}, false, R"({"error":"Missing Apple identity token.","raw":{}})"},
        {"no REST client", false, success(R"({"id_token":"I","apple_login_ticket":"T"})"), {}, true,
         R"({"id_token":"I","apple_login_ticket":"T"})"},
        {"exchange answered", false, success(R"({"identity_token":"I","apple_login_ticket":"T"})"), tokens, true,
         R"({"access_token":"A","refresh_token":"R"})"},
        {"exchange answered empty", false, success(R"({"identity_token":"I"})"),
         [](const ordered_json&) { return ordered_json::object(); }, false, R"({})"},
        {"exchange answered success only", false, success(R"({"identity_token":"I"})"),
         [](const ordered_json&) { return ordered_json{{"success", true}}; }, true, R"({"success":true})"},
        {"exchange raises", false, success(R"({"identity_token":"I"})"),
         [](const ordered_json&) -> ordered_json { throw std::runtime_error("service down"); }, false,
         R"({"error":"service down"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto native = std::make_shared<ScriptedApple>();
        native->fail_load = row.unavailable;
        // A row without an answer has the native start throw, and the exception's text must come
        // back as the error.
        native->on_sign_in = row.answer ? row.answer : Answer([] { throw std::runtime_error("start refused"); });
        IOSMobileOAuthEnv env = inline_env(native);
        env.exchange = row.exchange;
        auto apple = IOSMobileOAuth::create(env);
        EXPECT_EQ(apple->is_ios(), !row.unavailable);
        Outcomes outcomes;
        apple->start_apple_login_ios(outcomes.receiver());
        // Even with the work running inline and the native answer given inside the call, the
        // outcome must wait for a GUI turn.
        EXPECT_EQ(outcomes.size(), 0u) << "delivered on a later GUI turn";
        widget_kit::run_due_callbacks();
        ASSERT_EQ(outcomes.size(), 1u);
        const Outcome& got = outcomes.list[0];
        EXPECT_EQ(got.success, row.success);
        EXPECT_EQ(got.thread, std::this_thread::get_id());
        if (row.data.empty()) {
            // rfind from position 0 can only match at the start, so this is a prefix check; the
            // rest of the text comes from the JSON parser.
            EXPECT_EQ(got.data["error"].get<std::string>().rfind(row.error_prefix, 0), 0u) << got.data.dump();
        } else {
            // Parsing and dumping the expected text evens out spacing, but the ordered type keeps
            // key order part of the comparison.
            EXPECT_EQ(got.data.dump(), ordered_json::parse(row.data).dump());
        }
    }
}

TEST(AppleNative, LinuxProductIsUnavailableOnTheMessageLine) {
    tessaro_test::LogCapture log("root");
    IOSMobileOAuthEnv env;
    // The component that stands in where there is no native Apple sign-in; env.run and the
    // exchange keep their defaults, as this path needs neither.
    env.native = std::make_shared<UnavailableAppleSignIn>();
    auto apple = IOSMobileOAuth::create(env);
    EXPECT_FALSE(apple->is_ios());
    std::vector<std::string> shown;
    AppleResultEnv result;
    result.show_message = [&shown](const std::string& text) { shown.push_back(text); };
    // Joins the two halves: the flow's outcome goes straight into the result handler. Only
    // show_message is set there, which is enough for a failure.
    apple->start_apple_login_ios([&result](bool ok, const ordered_json& data) { on_apple_login_result(ok, data, result); });
    widget_kit::run_due_callbacks();
    EXPECT_EQ(shown, (std::vector<std::string>{kAppleUnavailable}));
    bool warned = false;
    for (const auto& line : log.lines())
        warned = warned || line.find("WARNING | root | [IOSMobileOAuth] Apple Sign-In bridge unavailable: ") == 0;
    EXPECT_TRUE(warned);
}

TEST(AppleNative, ResultHandlerTexts) {
    struct Row {
        bool success;
        ordered_json data;
        bool chinese;
        std::vector<std::string> steps;
    };
    // An access token is what decides: alone it signs in, while a refresh token alone or a bare
    // success flag ends in the failure text. An error text that came with the data is shown as it
    // is, even in Chinese; the default appears only without one.
    const std::vector<Row> rows = {
        {true, {{"access_token", "A"}, {"refresh_token", "R"}}, false, {"Login successful.", "oauth", "signed in"}},
        {true, {{"access_token", "A"}}, true, {"登录成功。", "oauth", "signed in"}},
        {true, {{"refresh_token", "R"}}, false, {"Login failed."}},
        {true, {{"success", true}}, true, {"登录失败。"}},
        {false, {{"error", "Missing Apple login ticket."}}, true, {"Missing Apple login ticket."}},
        {false, ordered_json::object(), false, {"Apple login failed."}},
    };
    for (const Row& row : rows) {
        // One list takes the message and both steps, so their order is checked too: message, oauth
        // mark, signed in.
        std::vector<std::string> steps;
        AppleResultEnv env;
        env.chinese = [&row] { return row.chinese; };
        env.show_message = [&steps](const std::string& text) { steps.push_back(text); };
        env.mark_oauth = [&steps] { steps.push_back("oauth"); };
        env.on_login_success = [&steps](const ordered_json&) { steps.push_back("signed in"); };
        on_apple_login_result(row.success, row.data, env);
        EXPECT_EQ(steps, row.steps) << row.data.dump();
    }
}

TEST(AppleNative, IdentityWithoutTicketSendsNothing) {
    tessaro_test::FakeGameService service;
    auto native = std::make_shared<ScriptedApple>();
    native->on_sign_in = [] { IOSMobileOAuth::on_apple_signin_success(R"({"identity_token":"ID-SECRET"})"); };
    IOSMobileOAuthEnv env = inline_env(native);
    // With a real client in place of an exchange function, the ticket check is the one made before
    // a request goes out, and the service can confirm that it received nothing.
    env.api_client = std::make_shared<api_link::SecureAPIClient>(service.api_url(),
                                                                 std::make_shared<tessaro_test::ScriptedTokenSource>());
    auto apple = IOSMobileOAuth::create(env);
    Outcomes outcomes;
    apple->start_apple_login_ios(outcomes.receiver());
    widget_kit::run_due_callbacks();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes.list[0].success);
    EXPECT_EQ(outcomes.list[0].data["error"], "Missing Apple login ticket.");
    EXPECT_EQ(service.request_count(), 0u);
}

TEST(AppleNative, TheLatestStartTakesTheAnswerAndAGoneInstanceNone) {
    tessaro_test::LogCapture log("root");
    // One component shared by two instances, with no scripted reaction, so both starts return
    // while still unanswered.
    const auto native = std::make_shared<ScriptedApple>();  // answers later, from the test
    Outcomes first, second;
    auto a = IOSMobileOAuth::create(inline_env(native));
    auto b = IOSMobileOAuth::create(inline_env(native));
    a->start_apple_login_ios(first.receiver());
    b->start_apple_login_ios(second.receiver());  // replaces a's sign-in
    // The answer carries no instance, so it goes to the latest start: b gets it and a gets
    // nothing.
    IOSMobileOAuth::on_apple_signin_error("late");
    widget_kit::run_due_callbacks();
    EXPECT_EQ(first.size(), 0u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second.list[0].data["error"], "late");

    // An answer after the instance of its sign-in went finds none.
    b->start_apple_login_ios(second.receiver());
    // Destroys the instance while its sign-in is still waiting. Instance a is alive but must not
    // inherit the answer, because its own sign-in was replaced earlier.
    b.reset();
    IOSMobileOAuth::on_apple_signin_success(R"({"id_token":"I"})");
    widget_kit::run_due_callbacks();
    // Still the one outcome from before; the late answer leaves only the warning counted below.
    EXPECT_EQ(second.size(), 1u);
    int dropped = 0;
    for (const auto& line : log.lines())
        dropped += line.find("Apple success received with no active instance") != std::string::npos;
    EXPECT_EQ(dropped, 1);
    a.reset();
}

TEST(AppleNative, RacingDoubleAnswersEndEachSignInOnce) {
    tessaro_test::LogCapture log("root");
    auto native = std::make_shared<ScriptedApple>();
    // Both entry points at once from two foreign threads, inside the native call.
    native->on_sign_in = [] {
        // Both threads spin on this flag, so they are let go together and their calls overlap as
        // closely as possible.
        std::atomic<bool> go{false};
        std::thread a([&go] {
            while (!go) std::this_thread::yield();
            IOSMobileOAuth::on_apple_signin_success(R"({"id_token":"I"})");
        });
        std::thread b([&go] {
            while (!go) std::this_thread::yield();
            IOSMobileOAuth::on_apple_signin_error("late");
        });
        go = true;
        // Both answers are finished before sign_in() returns, so each of them falls inside the
        // native call.
        a.join();
        b.join();
    };
    auto apple = IOSMobileOAuth::create(inline_env(native));
    constexpr int kRuns = 1000;
    Outcomes outcomes;
    // Counts outcomes that arrive while the native call is still running; none may.
    std::atomic<int> during_native{0};
    std::atomic<bool> done{false};
    // Ends both of the worker's loops, so that the join below can return even if an outcome never
    // came.
    std::atomic<bool> give_up{false};
    std::thread worker([&] {
        for (int i = 0; i < kRuns && !give_up; ++i) {
            // Taken before the start: the GUI thread may deliver the outcome before the wait below
            // begins, and a count taken later would miss it.
            const std::size_t before = outcomes.size();
            // The receiver is copied into the lambda, which runs after this statement has ended;
            // the other names are captured by reference and outlive the worker.
            apple->start_apple_login_ios([&, base = outcomes.receiver()](bool ok, const ordered_json& data) {
                if (native->in_call) ++during_native;
                base(ok, data);
            });
            // One sign-in at a time; sleeping, not spinning, leaves the CPU to the GUI thread that answers.
            while (outcomes.size() == before && !give_up) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        done = true;
    });
    // A hang detector only: the runs take a few seconds even on a loaded machine.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    while (!done && std::chrono::steady_clock::now() < limit) widget_kit::run_due_callbacks();
    // After a normal end this changes nothing; after the time limit it frees the worker.
    give_up = true;
    worker.join();
    widget_kit::run_due_callbacks();
    // Two answers per run make 2000 in all, and exactly 1000 outcomes may come of them. A sign-in
    // ended twice would show as a surplus.
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kRuns));
    EXPECT_EQ(during_native, 0);
    for (const Outcome& outcome : outcomes.list) EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    int dropped = 0;
    // The searched text leaves out which kind of answer it was, so a losing success and a losing
    // error both count. Each run must drop exactly one.
    for (const auto& line : log.lines()) dropped += line.find("received with no active instance") != std::string::npos;
    EXPECT_EQ(dropped, kRuns) << "one warning for the losing answer of each sign-in";
}
