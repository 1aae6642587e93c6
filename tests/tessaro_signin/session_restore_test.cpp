// The session restore against the loopback fake service (today 2025-03-10),
// and once against the socket test peer with the real presence socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/socket_hub/presence_socket.h"
#include "signin_fixture.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/service_connections.h"
#include "tessaro/signin/session_restore.h"
#include "tests/socket_hub/socket_fixture.h"
#include "tests/support/log_capture.h"

using namespace tessaro;
using namespace signin_test;
using tessaro_test::ScriptedReply;

namespace session_restore_test {


// These helpers spell out expected requests. A null body matches what ServiceRig::seen() reports
// for a request sent without one.
Seen activate() { return {"POST", "/session/activate/", nullptr}; }
Seen profile_get() { return {"GET", "/dataprofile/", nullptr}; }
// The date is the fixed today that deps() hands to the restore; days is the new count written
// back, not the one read from the profile.
Seen stamp(int days) {
    return {"PATCH", "/profile/update/", Json{{"last_login_date", "2025-03-10"}, {"consecutive_login_days", days}}};
}
// The request names the kind of bonus and carries no amount. The guest upload further down sends
// false under the same key.
Seen login_bonus() { return {"PATCH", "/profile/progress/", Json{{"bonus_exp", "login"}}}; }

// Each test gets a reset session, a fake service of its own and fresh recorders. Tests with a
// table of cases share these between rows, so they must clean up at the top of their loop.
class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        reset_session();
        presence = std::make_shared<RecordingPresence>();
        table = std::make_shared<RecordingTable>();
    }
    // Builds the services from the members as they are at the time of the call, so a test that
    // swaps presence must do so before it calls deps().
    SignInServices deps(const GuestFile* guest = nullptr) {
        return rig_services(rig, presence, table, guest, day(2025, 3, 10));
    }
    ServiceRig rig{"ACC-secret-7", "REF-secret-7"};
    std::shared_ptr<RecordingPresence> presence;
    std::shared_ptr<RecordingTable> table;
    // Two captures, as the restore's warnings go to "root" while other lines are logged under
    // "tessaro".
    tessaro_test::LogCapture root_log{"root"};
    tessaro_test::LogCapture module_log{"tessaro"};
};

// A last login yesterday adds one to the count and earns the bonus. A longer gap or an unreadable
// date writes 0 without a bonus, and today or a future date writes nothing.
TEST_F(Restore, DailyBonusByLastLoginDate) {
    struct Case {
        const char* what;
        Json last_login_date;
        // The count stored in the profile before the restore, so 4 leads to stamp(5).
        int days;
        const char* language;
        // What follows the activation and first profile fetch that all rows share.
        std::vector<Seen> after_profile;
        std::string message;  // "" : exp_award_msg keeps "earlier"
    };
    // 5 days give 500 exp, but 61 days give 5000 and not 6100, so the award has a ceiling. The row
    // with an offset is 2025-03-10 04:30 in UTC, which would count as today and lose the bonus;
    // the written date, 03-09, has to decide.
    const std::vector<Case> cases = {
        {"yesterday, 4 days", "2025-03-09", 4, "en", {stamp(5), login_bonus(), profile_get()},
         "Consecutive login 5 days, bonus 500 exp awarded!"},
        {"yesterday, 60 days", "2025-03-09", 60, "en", {stamp(61), login_bonus(), profile_get()},
         "Consecutive login 61 days, bonus 5000 exp awarded!"},
        {"a time and an offset count by the date written", "2025-03-09T23:30:00-05:00", 4, "en",
         {stamp(5), login_bonus(), profile_get()}, "Consecutive login 5 days, bonus 500 exp awarded!"},
        {"Chinese profile", "2025-03-09", 4, "zh-hans", {stamp(5), login_bonus(), profile_get()},
         "连续登录 5 天，奖励 500 经验值！"},
        {"three days ago", "2025-03-07", 9, "en", {stamp(0), profile_get()}, ""},
        {"today", "2025-03-10", 9, "en", {profile_get()}, ""},
        {"in the future", "2025-03-12", 9, "en", {profile_get()}, ""},
        {"not a date", "last tuesday", 9, "en", {stamp(0), profile_get()}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_session();
        // The connections object outlives the row, so the marker is set again each time; rows
        // without a bonus must leave it alone.
        rig.connections.set_exp_award_msg("earlier");
        // The service keeps its request log across rows, and seen() would otherwise include the
        // requests of the rows before.
        rig.service.clear_log();
        const Json profile = account_profile(
            {{"last_login_date", c.last_login_date}, {"consecutive_login_days", c.days}, {"language", c.language}});
        script_restore(rig.service, profile);

        EXPECT_EQ(check_user_info(deps(), session()), RestorePath::profile_loaded);
        // The order is part of the check: the stamp and the bonus must reach the service before
        // the profile is fetched again, or the records would miss the award.
        std::vector<Seen> expected = {activate(), profile_get()};
        expected.insert(expected.end(), c.after_profile.begin(), c.after_profile.end());
        EXPECT_EQ(rig.seen(), expected);
        EXPECT_TRUE(session().IS_LOGGED_IN.load());
        EXPECT_EQ(rig.connections.exp_award_msg(), c.message.empty() ? "earlier" : c.message);
        // The records come from the second profile fetch.
        EXPECT_EQ(session().player_records()["current_level"], 6);
        // Level 6 and -80 are the values account_profile() supplies.
        EXPECT_EQ(session().player_records()["worst_losing_score"], -80);
    }
}

TEST_F(Restore, UnreadableDateIsWarnedAbout) {
    script_restore(rig.service, account_profile({{"last_login_date", "10/03/2025"}}));
    check_user_info(deps(), session());
    bool warned = false;
    // Other lines may be logged as well, so the loop looks for this one among them instead of
    // comparing the whole log.
    for (const auto& l : root_log.lines()) warned |= l == "WARNING | root | Last login date is not an ISO 8601 date: 10/03/2025";
    EXPECT_TRUE(warned);
}

// The id must be set first, as a socket started without it would open its connection for no
// session.
TEST_F(Restore, SessionIdGoesToPresenceBeforeItStarts) {
    script_restore(rig.service, account_profile({{"last_login_date", "2025-03-10"}}));
    check_user_info(deps(), session());
    EXPECT_EQ(presence->events(), (std::vector<std::string>{"id:S-1", "start"}));
    EXPECT_EQ(rig.client->session_id(), "S-1");
    const auto activation = rig.service.requests_to("/session/activate/");
    // Must hold before the first element is read on the next line.
    ASSERT_EQ(activation.size(), 1u);
    EXPECT_EQ(activation[0].header("X-Device-ID"), "install-1");
    // The local seat is refreshed on the GUI thread.
    ASSERT_TRUE(pump_until([&] { return !table->calls().empty(); }));
    EXPECT_EQ(table->calls(), std::vector<std::string>{"seat0"});
    // Counts table calls made from another thread; widgets may be touched on the GUI thread only.
    EXPECT_EQ(table->off_gui_thread(), 0);
}

// An empty last_login_date marks an account that has not been restored before. Guest progress is
// then sent up if its level is higher than the account's and within the local limit; otherwise the
// account's records stand.
TEST_F(Restore, FirstRestoreCarriesGuestProgressOnlyWhenHigher) {
    const Json guest7 = {{"current_level", 7},        {"current_exp", 90},         {"next_level_exp", 1600},
                         {"current_title_level", 1},  {"total_winning_rounds", 12}, {"total_losing_rounds", 9},
                         {"best_winning_score", 140}, {"worst_losing_score", -60}};
    Json guest12 = guest7;
    guest12["current_level"] = 12;
    // The upload is the complete guest record with bonus_exp set to false, so it cannot be taken
    // for the login bonus.
    Json upload = guest7;
    upload["bonus_exp"] = false;
    const Json account1 = account_profile({{"current_level", 1}, {"last_login_date", ""}});
    // The round counts and scores differ from the guest's too, so a mix of the two records would
    // show.
    const Json account_records = {{"current_level", 1},        {"current_exp", 40},          {"next_level_exp", 1400},
                                  {"current_title_level", 1},  {"total_winning_rounds", 30}, {"total_losing_rounds", 20},
                                  {"best_winning_score", 160}, {"worst_losing_score", -80}};
    struct Case {
        const char* what;
        std::optional<Json> guest;
        std::vector<Seen> after_profile;
        Json records;
    };
    // Level 7 beats 1 and is uploaded, and the session then holds the guest's values. Level 12 is
    // higher still but over the local limit, so it is passed over as if there were no file.
    const std::vector<Case> cases = {
        {"guest 7 against account 1", guest7, {{"PATCH", "/profile/progress/", upload}, stamp(0)}, guest7},
        {"guest 12 is above the local limit", guest12, {stamp(0)}, account_records},
        {"no guest file", std::nullopt, {stamp(0)}, account_records},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_session();
        rig.service.clear_log();
        // Made anew for each row, so the row without a guest has a path at which no file was
        // written.
        GuestFile guest;
        if (c.guest) guest.write(*c.guest);
        script_restore(rig.service, account1);
        EXPECT_EQ(check_user_info(deps(&guest), session()), RestorePath::profile_loaded);
        std::vector<Seen> expected = {activate(), profile_get()};
        expected.insert(expected.end(), c.after_profile.begin(), c.after_profile.end());
        EXPECT_EQ(rig.seen(), expected);
        // Comparing the dumped text is stricter than ==, which takes 1 and 1.0 as equal.
        EXPECT_EQ(session().player_records().dump(), c.records.dump());
        EXPECT_TRUE(session().IS_LOGGED_IN.load());
    }
}

// A string "7" is not converted: the key falls back to its default, 1. Unknown keys are dropped,
// so the result has the eight record keys whatever came in.
TEST_F(Restore, GuestMapsGetMissingAndMistypedKeys) {
    EXPECT_EQ(complete_guest_records(Json::object()).dump(), player_records_default().dump());
    const Json odd = complete_guest_records({{"current_level", "7"}, {"current_exp", 5}, {"extra", 1}});
    EXPECT_EQ(odd["current_level"], 1);
    EXPECT_EQ(odd["current_exp"], 5);
    EXPECT_EQ(odd.size(), 8u);
}

// Each row breaks one step of an otherwise good restore and checks how far it got: the requests
// sent, the presence calls, the login flag and whether the guest's records were loaded.
TEST_F(Restore, FailurePaths) {
    GuestFile guest;
    // The 11 is a marker: a reset session has 0 there, so this one value tells whether the guest
    // file was loaded. The keys left out are filled with defaults.
    guest.write({{"current_level", 3}, {"current_exp", 11}});
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // Paired with logged_in to tell a flag left alone from one set. A failed activation keeps
        // whatever was there, true or false, while a failed refresh or profile load turns true
        // into false.
        bool initially_logged_in;
        RestorePath path;
        bool logged_in;
        std::vector<Seen> seen;
        std::vector<std::string> presence;
        bool guest_loaded;
        // Null where the row makes no claim about the log.
        const char* warning;
    };
    // Only the last row gets as far as starting presence, so it alone has to undo it: stop first,
    // then clear the id. Guest records are loaded when there is no refresh token or no profile,
    // but not after a failed refresh or activation.
    const std::vector<Case> cases = {
        {"activation ok false",
         [&] { rig.service.script("POST", "/session/activate/", ScriptedReply::json(200, {{"ok", false}})); }, true,
         RestorePath::activation_failed, true, {activate()}, {}, false,
         "WARNING | root | Failed to activate session with existing token."},
        {"activation refused",
         [&] { rig.service.script("POST", "/session/activate/", ScriptedReply::json(503, {{"error", "busy"}})); },
         false, RestorePath::activation_failed, false, {activate()}, {}, false,
         "WARNING | root | Failed to activate session with existing token."},
        {"refresh failed", [&] { rig.tokens->answer_refresh(false); }, true, RestorePath::refresh_failed, false, {}, {},
         false, nullptr},
        {"no refresh token, a guest", [&] { rig.tokens->set_tokens("", ""); }, false, RestorePath::no_refresh_token,
         false, {}, {}, true, nullptr},
        {"profile not loaded",
         [&] { rig.service.script("GET", "/dataprofile/", ScriptedReply::json(500, {{"error", "x"}})); }, true,
         RestorePath::profile_not_loaded, false, {activate(), profile_get()}, {"id:S-1", "start", "stop", "id:"}, true,
         "WARNING | root | Failed to load user profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_session();
        rig.service.clear_log();
        // An earlier row may have blanked the tokens or forced the refresh to fail, so both are
        // put back.
        rig.tokens->set_tokens("ACC-secret-7", "REF-secret-7");
        rig.tokens->answer_refresh(std::nullopt);
        script_restore(rig.service, account_profile({{"last_login_date", "2025-03-09"}}));
        presence = std::make_shared<RecordingPresence>();
        // Must come after script_restore(), whose good replies would otherwise overwrite the
        // broken one.
        c.arrange();
        // Set after reset_session(), which turns the flag off.
        session().IS_LOGGED_IN = c.initially_logged_in;
        root_log.clear();

        EXPECT_EQ(check_user_info(deps(&guest), session()), c.path);
        EXPECT_EQ(session().IS_LOGGED_IN.load(), c.logged_in);
        EXPECT_EQ(rig.seen(), c.seen);
        EXPECT_EQ(presence->events(), c.presence);
        EXPECT_EQ(session().player_records()["current_exp"], c.guest_loaded ? 11 : 0);
        if (c.path == RestorePath::profile_not_loaded) {
            // The client must drop the id as well, or later requests would go out under the
            // abandoned session.
            EXPECT_EQ(rig.client->session_id(), "");
        }
        if (c.warning) {
            const auto lines = root_log.lines();
            // Exactly one, so a warning repeated on the way out fails as well.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), c.warning), 1);
        }
        EXPECT_EQ(rig.connections.exp_award_msg(), "");
    }
}

// The last login is today, so no stamp or bonus mixes with the avatar requests.
TEST_F(Restore, EmptyAvatarIsSentFromTheSettings) {
    script_restore(rig.service, account_profile({{"avatar", ""}, {"last_login_date", "2025-03-10"}}));
    check_user_info(deps(), session());
    const auto local = session().params().avatar_files()->front();
    // The list is compared in full and in order: the avatar update appears twice, both before the
    // second profile fetch.
    const std::vector<Seen> expected = {activate(), profile_get(),
                                        {"PATCH", "/profile/update/", Json{{"avatar", local}}},
                                        {"PATCH", "/profile/update/", Json{{"avatar", local}}}, profile_get()};
    EXPECT_EQ(rig.seen(), expected);
}

// Covers a restore that succeeds and one that fails. The 401 body repeats the refresh token, so
// logging the text of an error reply would be caught.
TEST_F(Restore, NoLogLineHoldsATokenOrTheSessionSecret) {
    script_restore(rig.service, account_profile({{"last_login_date", "2025-03-09"}}));
    check_user_info(deps(), session());
    rig.service.script("GET", "/dataprofile/", ScriptedReply::json(401, {{"refresh", "REF-secret-7"}}));
    check_user_info(deps(), session());
    std::vector<std::string> lines = root_log.lines();
    const auto more = module_log.lines();
    lines.insert(lines.end(), more.begin(), more.end());
    // An empty log would let the loop pass without having checked a line.
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("ACC-secret-7"), std::string::npos) << l;
        EXPECT_EQ(l.find("REF-secret-7"), std::string::npos) << l;
    }
}

// The real presence socket on the python peer: one connection, with the
// restored session's id, and no activation of its own.
TEST(RestorePresence, PeerSeesOneConnectionWithTheRestoredSession) {
    // This test does not use the Restore fixture, so it resets the shared session itself.
    reset_session();
    ServiceRig rig{"acc", "r"};
    script_restore(rig.service, account_profile({{"last_login_date", "2025-03-10"}}));
    socket_test::Peer peer(Json{{"tls", nullptr}, {"connections", Json::array({Json::object()})}});
    // The socket's own client points at the peer; it shares the tokens.
    auto socket_client = std::make_shared<api_link::SecureAPIClient>(peer.api_url(), rig.tokens);
    socket_hub::PresenceOptions o;
    o.ping_interval = 1000;
    // Throws away the callbacks the socket hands over; the test looks only at what the peer sees.
    o.deliver = [](std::function<void()>) {};
    auto manager = std::make_shared<socket_hub::PresenceWebSocketManager>(socket_client, "install-1", o);

    // Adapts the manager to the interface the restore expects. Ownership is shared, so the test
    // can still shut the manager down after handing it over.
    class Hub final : public PresenceSocket {
    public:
        explicit Hub(std::shared_ptr<socket_hub::PresenceWebSocketManager> m) : m_(std::move(m)) {}
        void start() override { m_->start(); }
        void stop() override { m_->stop(); }
        void set_session_id(const std::string& id) override { m_->set_session_id(id); }
        bool is_connected() const override { return m_->is_connected(); }
        bool thread_alive() const override { return m_->thread_alive(); }

    private:
        std::shared_ptr<socket_hub::PresenceWebSocketManager> m_;
    };
    // No table is given, and the restore has to finish without one.
    SignInServices d = rig_services(rig, std::make_shared<Hub>(manager), nullptr, nullptr, day(2025, 3, 10));
    ASSERT_EQ(check_user_info(d, session()), RestorePath::profile_loaded);

    // The connection is made in the background, so its event has to be waited for before it is
    // read.
    ASSERT_TRUE(peer.wait_count("connect", 1));
    const auto connects = peer.events("connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_NE(connects[0]["path"].get<std::string>().find("session_id=S-1"), std::string::npos) << connects[0]["path"];
    EXPECT_EQ(rig.service.requests_to("/session/activate/").size(), 1u);
    EXPECT_TRUE(manager->shutdown(std::chrono::milliseconds(30000)));
    // Counted again after the shutdown, so a reconnect in the meantime would show as a second
    // event.
    EXPECT_EQ(peer.events("connect").size(), 1u);
}

}  // namespace session_restore_test
