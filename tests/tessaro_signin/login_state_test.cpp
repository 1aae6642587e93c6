// Sign-in and sign-out on a recording table and the fake service: what the
// table shows and in which order, what the service gets, the refused
// replies, and the sign-in whose profile does not load.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "signin_fixture.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/signin/login_state.h"
#include "tessaro/signin/signin_services.h"
#include "tessaro_storage/data_dir.h"
#include "tests/support/log_capture.h"

using namespace tessaro;
using namespace signin_test;
using tessaro_test::ScriptedReply;

namespace login_state_test {

// Both values are strings that occur in no other place in the fixture, so a saved pair or a log
// line holding them can only come from this reply.
const Json REPLY = {{"access_token", "A-new-2"}, {"refresh_token", "R-new-2"}, {"message", "ok"}};

// Fixture for one sign-in session over a table and a presence that write down their calls.
// on_login_success and on_logout_success do part of their work before they return and the rest on
// sign_in.worker, so a test that looks before settle() sees the first part only, and one that
// looks after it sees both.
class LoginState : public ::testing::Test {
protected:
    void SetUp() override {
        reset_session();
        table = std::make_shared<RecordingTable>();
        presence = std::make_shared<RecordingPresence>();
        // The rig is built with "acc" and "r". They are emptied here so that the session starts as
        // a guest's.
        rig.tokens->set_tokens("", "");
        // The last login is one day before the fixed day given to rig_services below, with 4 days
        // in a row so far. The sign-in therefore makes it day 5, which is where the "5 days, bonus
        // 500 exp" message comes from.
        script_restore(rig.service, account_profile({{"last_login_date", "2025-03-09"}, {"consecutive_login_days", 4}}));
        sign_in.services = rig_services(rig, presence, table, nullptr, day(2025, 3, 10));
        // The ready hook answers true, so code that asks it goes on to clear. Both counters at 0
        // then mean that neither hook was called, not that no advertisement was waiting.
        sign_in.services.ads = {.is_interstitial_ready = [this] { ++ready_calls; return true; },
                                 .clear_interstitial = [this] { ++clear_calls; }};
    }
    // Settling comes first: a job still running could touch the table after the thread count was
    // read, or after the test's members had begun to go.
    void TearDown() override {
        EXPECT_TRUE(settle(sign_in.worker));
        EXPECT_EQ(table->off_gui_thread(), 0);
    }
    // Read from the session at each call, so the expected text follows whatever texts the session
    // holds at that moment.
    std::string logout_text() const { return session().texts()->logout_button_text; }
    std::string login_text() const { return session().texts()->login_button_text; }

    ServiceRig rig{"acc", "r"};
    std::shared_ptr<RecordingTable> table;
    std::shared_ptr<RecordingPresence> presence;
    int ready_calls = 0, clear_calls = 0;
    tessaro_test::LogCapture root_log{"root"};
    // After the rig: its worker is joined before the fake service goes.
    SignInSession sign_in;
};

TEST_F(LoginState, SignInSwitchesTheTableAtOnceAndFinishesAfterTheRestore) {
    on_login_success(sign_in, REPLY);
    // At once, before any service call: signed in, four switches.
    EXPECT_TRUE(session().IS_LOGGED_IN.load());
    // The button of a signed-in user offers the way out, hence the logout text under "login_text".
    // This check must stay before settle(), or the restore's calls would be in the list too.
    EXPECT_EQ(table->calls(),
              (std::vector<std::string>{"login_text:" + logout_text(), "dashboard:on", "save:on", "load:on"}));
    ASSERT_TRUE(settle(sign_in.worker));
    // The list is compared whole, so order counts: the seat is redrawn before the bonus message,
    // and history comes on only after the restore.
    EXPECT_EQ(table->calls(), (std::vector<std::string>{"login_text:" + logout_text(), "dashboard:on", "save:on",
                                                        "load:on", "seat0",
                                                        "message:Consecutive login 5 days, bonus 500 exp awarded!",
                                                        "history:on", "warning_ok"}));
    EXPECT_TRUE(session().IS_LOGGED_IN.load());
    EXPECT_EQ(rig.tokens->saved(), (std::vector<std::pair<std::string, std::string>>{{"A-new-2", "R-new-2"}}));
    // Only the two ends of the request sequence are fixed here: activation opens it and the game
    // parameters close it. Requests in between may change without breaking this test.
    const auto seen = rig.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().route, "/session/activate/");
    EXPECT_EQ(seen.back().route, "/gameparams/");
    // The built-in value is 0, so 12 shows that the reply of the last request was really applied.
    EXPECT_EQ(session().tunables().NUM_TRICKS_TO_SHOW, 12);
    EXPECT_EQ(presence->events(), (std::vector<std::string>{"id:S-1", "start"}));
    const auto lines = root_log.lines();
    // Counted instead of searched for, so a line logged twice fails as well.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO | root | Logged in successfully."), 1);
    // Desktop: no advertisement call.
    EXPECT_EQ(ready_calls + clear_calls, 0);
}

// Three paths that handle tokens run in one test: a sign-in with a failing upload, a refused reply
// and a sign-out. Both loggers are then searched for either token.
TEST_F(LoginState, NoLogLineHoldsTheTokens) {
    tessaro_test::LogCapture module_log{"tessaro"};
    // The error body repeats the refresh token, so code that logged the body of a failed request
    // would be caught here.
    rig.service.script("PATCH", "/profile/update/", ScriptedReply::json(400, {{"refresh", "R-new-2"}}));
    on_login_success(sign_in, REPLY);
    ASSERT_TRUE(settle(sign_in.worker));
    // Without a refresh token this reply is refused. The error line may name the missing field but
    // must not show the access token that did arrive.
    on_login_success(sign_in, {{"access_token", "A-new-2"}});
    on_logout_success(sign_in);
    ASSERT_TRUE(settle(sign_in.worker));
    std::vector<std::string> lines = root_log.lines();
    const auto more = module_log.lines();
    lines.insert(lines.end(), more.begin(), more.end());
    // The loop below would pass on an empty list, so the test first makes sure that the captures
    // caught something.
    ASSERT_GT(lines.size(), 3u);
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("A-new-2"), std::string::npos) << l;
        EXPECT_EQ(l.find("R-new-2"), std::string::npos) << l;
    }
}

TEST_F(LoginState, NoBonusLeavesTheMessageLineAndAnEarlierBonusShowsAgain) {
    // The last login now equals the fixed day, 2025-03-10, so this sign-in earns no bonus.
    script_restore(rig.service, account_profile({{"last_login_date", "2025-03-10"}}));
    on_login_success(sign_in, REPLY);
    ASSERT_TRUE(settle(sign_in.worker));
    // rfind with position 0 can match only at the start of the string, so a result of 0 means the
    // call begins with "message:".
    for (const auto& c : table->calls()) EXPECT_NE(c.rfind("message:", 0), 0u) << c;

    // A bonus text left in the connections is shown at the next sign-in even though the profile
    // still gives none. A caller that wants a silent sign-in has to empty it first.
    rig.connections.set_exp_award_msg("Consecutive login 2 days, bonus 200 exp awarded!");
    table->clear();
    on_login_success(sign_in, REPLY);
    ASSERT_TRUE(settle(sign_in.worker));
    const auto calls = table->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "message:Consecutive login 2 days, bonus 200 exp awarded!"),
              calls.end());
}

// The reply is checked as a whole before anything is touched. A good access token beside a bad
// refresh token, such as the number 17, must not be saved, switch a button or cause a request.
TEST_F(LoginState, RefusedRepliesChangeNothing) {
    struct Case {
        const char* what;
        Json reply;
        // The field the log line must name. A reply that is no object at all is reported under
        // "access_token".
        const char* key;
    };
    const std::vector<Case> cases = {
        {"not an object", Json::array({"A", "R"}), "access_token"},
        {"no refresh token", {{"access_token", "A-secret-9"}}, "refresh_token"},
        {"empty access token", {{"access_token", ""}, {"refresh_token", "R-secret-9"}}, "access_token"},
        {"a number", {{"access_token", "A-secret-9"}, {"refresh_token", 17}}, "refresh_token"},
    };
    // Table and log are cleared for each case; the saved tokens and the request count are not,
    // since they have to stay at nothing through the whole loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->clear();
        root_log.clear();
        on_login_success(sign_in, c.reply);
        ASSERT_TRUE(settle(sign_in.worker));
        EXPECT_FALSE(session().IS_LOGGED_IN.load());
        EXPECT_EQ(table->calls(), std::vector<std::string>{"message:Login failed."});
        EXPECT_TRUE(rig.tokens->saved().empty());
        EXPECT_EQ(rig.service.request_count(), 0u);
        const auto lines = root_log.lines();
        // Exactly one line, with the field's name and not its value.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::string("ERROR | root | Sign-in reply without a usable \"") + c.key +
                                "\"; nothing changed.");
    }
}

// The sign-in has already switched the table when the profile request fails, so the failure has to
// undo those switches.
TEST_F(LoginState, SignInWithoutProfileIsAFailure) {
    rig.service.script("GET", "/dataprofile/", ScriptedReply::json(500, {{"error", "down"}}));
    // Save and load start out different. A rollback that set both to one fixed value would get one
    // of them wrong; the expected calls end with "save:off" and "load:on", the states from before.
    table->state[TableButton::save] = false;
    table->state[TableButton::load] = true;
    session().write([](SharedState& st) { st.language = "CHN"; });
    on_login_success(sign_in, REPLY);
    ASSERT_TRUE(settle(sign_in.worker));
    EXPECT_FALSE(session().IS_LOGGED_IN.load());
    EXPECT_EQ(table->calls(), (std::vector<std::string>{"login_text:" + logout_text(), "dashboard:on", "save:on",
                                                        "load:on", "login_text:" + login_text(), "dashboard:off",
                                                        "save:off", "load:on", "message:登录失败。", "warning_ok"}));
    // The tokens stay; no game parameters; presence closed, both ids cleared.
    EXPECT_EQ(rig.tokens->saved().size(), 1u);
    EXPECT_EQ(rig.tokens->clear_calls(), 0);
    EXPECT_TRUE(rig.service.requests_to("/gameparams/").empty());
    EXPECT_EQ(presence->events(), (std::vector<std::string>{"id:S-1", "start", "stop", "id:"}));
    EXPECT_EQ(rig.client->session_id(), "");
    const auto lines = root_log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "WARNING | root | Login failed."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO | root | Logged in successfully."), 0);
}

TEST_F(LoginState, MobileDiscardsAWaitingInterstitialOnce) {
    // Changed on the finished services, so the flag has to be read when the sign-in runs.
    sign_in.services.is_mobile = true;
    on_login_success(sign_in, REPLY);
    ASSERT_TRUE(settle(sign_in.worker));
    EXPECT_EQ(ready_calls, 1);
    EXPECT_EQ(clear_calls, 1);
}

// Local data is back at its defaults as soon as on_logout_success returns, yet the uploads carry
// level 8, the avatar and "Ann". The values to send must therefore be taken before the reset; a
// job that read the session later would upload defaults over the account's progress.
TEST_F(LoginState, SignOutUploadsThenSignsOutAtTheService) {
    session().IS_LOGGED_IN = true;
    rig.tokens->set_tokens("acc", "r");
    session().write([](SharedState& st) {
        st.player_records["current_level"] = 8;
        auto files = avatar_files_default_list();
        files[0] = "avatar_12.png";
        // The avatar list lives twice, in the settings and beside them in the shared state, and
        // the two are kept equal.
        st.params.set_avatar_files(files);
        st.avatar_files = files;
        st.params.set_nickname("Ann");
    });
    on_logout_success(sign_in);
    EXPECT_FALSE(session().IS_LOGGED_IN.load());
    EXPECT_EQ(presence->events(), (std::vector<std::string>{"stop", "id:"}));
    EXPECT_EQ(session().player_records().dump(), player_records_default().dump());
    EXPECT_EQ(session().params(), session().params_default());
    ASSERT_TRUE(settle(sign_in.worker));

    Json records = player_records_default();
    records["current_level"] = 8;
    // The progress upload is the record plus this one key, which the local record does not have by
    // default.
    records["bonus_exp"] = false;
    const std::vector<Seen> expected = {
        {"PATCH", "/profile/progress/", records},
        {"PATCH", "/profile/update/", {{"language", "en"}, {"avatar", "avatar_12.png"}, {"nickname", "Ann"}}},
        {"POST", "/logout/", {{"refresh", "r"}}}};
    // Order is part of the comparison: both uploads come before the request that gives up the
    // refresh token.
    EXPECT_EQ(rig.seen(), expected);
    // Save and load get no call at a sign-out; only the dashboard is switched off.
    EXPECT_EQ(table->calls(), (std::vector<std::string>{"login_text:" + login_text(), "dashboard:off", "seat0",
                                                        "message:Logged out."}));
    EXPECT_EQ(rig.tokens->refresh_token(), "");
    const auto lines = root_log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO | root | Logged out."), 1);
}

// A sign-out puts the settings back to their defaults but does not make the
// next start a first run again (its language detection and its tour).
TEST_F(LoginState, SignOutLeavesTheFirstRunDone) {
    session().write([](SharedState& st) {
        st.params.set_first_time_run(false);  // as the first start left it
        st.params.set_nickname("Ann");
    });
    rig.tokens->set_tokens("acc", "r");
    on_logout_success(sign_in);
    ASSERT_TRUE(settle(sign_in.worker));
    // Checked in memory and, below, in the file, because the next start reads the file.
    EXPECT_FALSE(session().params().first_time_run());
    EXPECT_EQ(session().params().nickname(), "Player");
    const Json stored = Json::parse(test_support::read_file(tessaro_storage::params_path()));
    EXPECT_EQ(stored["first_time_run"], false);
    EXPECT_EQ(stored["nickname"], "Player");
    EXPECT_TRUE(session().params_default().first_time_run()) << "the defaults themselves never change";
}

TEST_F(LoginState, SignOutAfterAccountDeletionSkipsTheUploads) {
    rig.tokens->set_tokens("acc", "r");
    session().write([](SharedState& st) { st.language = "CHN"; });
    on_logout_success(sign_in, true);
    ASSERT_TRUE(settle(sign_in.worker));
    // With true as second argument the logout request is the only one left; neither progress nor
    // profile is sent.
    EXPECT_EQ(rig.seen(), (std::vector<Seen>{{"POST", "/logout/", {{"refresh", "r"}}}}));
    EXPECT_EQ(table->calls().back(), "message:已登出游戏。");
}

TEST_F(LoginState, TwoSignOutsLeaveTheDefaultSettingsFile) {
    const auto file = tessaro_storage::params_path();
    rig.tokens->set_tokens("acc", "r");
    on_logout_success(sign_in);
    ASSERT_TRUE(settle(sign_in.worker));
    const std::string first = test_support::read_file(file);
    // Changed in memory only. If the second sign-out failed to reset the settings, the name would
    // reach the file and the bytes would differ.
    session().write([](SharedState& st) { st.params.set_nickname("Changed"); });
    // The first sign-out emptied the refresh token, so a new pair is needed for a second one.
    rig.tokens->set_tokens("acc", "r");
    on_logout_success(sign_in);
    ASSERT_TRUE(settle(sign_in.worker));
    EXPECT_EQ(test_support::read_file(file), first);
    // The defaults themselves never changed.
    EXPECT_EQ(session().params_default().nickname(), "Player");
    session().save_params();  // params are the defaults: the same bytes
    EXPECT_EQ(test_support::read_file(file), first);
    // The second sign-out repeated the uploads.
    EXPECT_EQ(rig.service.requests_to("/profile/progress/").size(), 2u);
}

// There is no settle() between the two calls, so the sign-in's job may still be waiting or running
// when the sign-out starts. Whatever the timing, the last table call, the tokens and the presence
// must be the sign-out's.
TEST_F(LoginState, SignOutRightAfterSignInEndsSignedOut) {
    on_login_success(sign_in, REPLY);
    on_logout_success(sign_in);
    ASSERT_TRUE(settle(sign_in.worker));
    EXPECT_FALSE(session().IS_LOGGED_IN.load());
    EXPECT_EQ(table->calls().back(), "message:Logged out.");
    EXPECT_EQ(rig.tokens->refresh_token(), "");
    EXPECT_EQ(presence->events().back(), "id:");
}

TEST_F(LoginState, ASessionThatWentLeavesItsLatePostsWithoutEffect) {
    rig.tokens->set_tokens("acc", "r");
    auto gone = std::make_unique<SignInSession>();
    // The copied services point to the same table and rig, so a late call from the dying session
    // would show up in this test's recordings.
    gone->services = sign_in.services;
    on_logout_success(*gone);
    // The sign-out has already written to the table before returning; only what comes after this
    // point is of interest.
    table->clear();
    // The job ends without the GUI thread running: its "Logged out." waits in the queue.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Sleeping, not settle(), which would deliver the queued post while the session still exists.
    while (!gone->worker.idle() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(gone->worker.idle()) << "the logout job did not end within 60 s";
    gone.reset();
    // Now the queue runs, with the session gone. The waiting post has to notice that and do
    // nothing.
    ASSERT_TRUE(settle(sign_in.worker));
    EXPECT_EQ(table->calls(), std::vector<std::string>{});
    // Shows that the job did its work, so the empty table list is not the result of a job that
    // never ran.
    EXPECT_EQ(rig.service.requests_to("/logout/").size(), 1u);
}

}  // namespace login_state_test
