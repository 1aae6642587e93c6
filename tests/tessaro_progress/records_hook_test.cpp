// The round end's progress step against the session: where the total comes
// from, what is stored and shown, and that no failure escapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessaro/round/live_round.h"
#include "services/token_vault/secure_token_manager.h"
#include "tessaro/progress/player_records.h"
#include "tessaro/progress/records_hook.h"
#include "tessaro/session/session.h"
#include "tessaro/table/game_screen.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using namespace tessaro;
using nlohmann::ordered_json;

namespace {

// Runs the round-end progress step against the real session, with the step's outside effects
// replaced by recorders. A test sets the session's records, the table total in `live` and, where
// wanted, `profile`, then calls the update. It reads the result back from the returned flags, the
// session, and `saved` and `messages`. The session outlives a single test, so SetUp puts back the
// parts of it that these tests change.
class RecordsHook : public ::testing::Test {
protected:
    void SetUp() override {
        session().write([](SharedState& st) {
            st.player_records = player_records_default();
            st.tunables = Tunables{};
            // Set after the fresh Tunables so that the expected numbers hold whatever the default
            // bonus is: a winning total of 60 gives 80 + 200 = 280.
            st.tunables.EXP_BONUS = 200;
            st.language = "ENG";
        });
        session().IS_LOGGED_IN = false;
        live.with([](LiveRound& f) {
            f.total_attack_score = 0;
            f.human_input.reset();
        });
        ProgressServices& p = services;
        // Reads `profile` at call time, so a test may fill it after SetUp. Left empty, it plays a
        // profile that could not be loaded. The counter shows whether the step asked at all.
        p.get_data_profile = [this]() -> std::optional<ordered_json> {
            ++profile_calls;
            return profile;
        };
        // Nothing reaches the disk here. The size of `saved` is the number of saves, which lets a
        // test prove that none took place.
        p.save_encrypted_local_json = [this](const ordered_json& data, const std::filesystem::path& path) {
            saved.push_back(data);
            saved_path = path;
        };
        p.player_record_path = dir.path() / ".player_records.dat";
        p.set_message = [this](const std::string& text) { messages.push_back(text); };
        p.live_round = &live;
    }

    ProgressServices& progress_services() { return services; }
    // This member hides the free function of the same name inside the class, so the call has to be
    // qualified with the namespace.
    ProgressFlags update_player_records(const FinishedRound& round) {
        return tessaro::update_player_records(round, services);
    }
    ProgressHook progress_hook() { return tessaro::progress_hook(services); }

    // Changes only these two keys. The other records keep the defaults from SetUp.
    static void set_records(std::int64_t level, std::int64_t exp) {
        session().write([&](SharedState& st) {
            st.player_records["current_level"] = level;
            st.player_records["current_exp"] = exp;
        });
    }
    // The conversion to an integer also accepts a record held as a floating-point number, such as
    // the profile's 1900.0.
    static std::int64_t rec(const char* key) { return session().player_records()[key].get<std::int64_t>(); }

    test_support::TempDir dir;
    std::optional<ordered_json> profile;
    int profile_calls = 0;
    std::vector<ordered_json> saved;
    std::filesystem::path saved_path;
    std::vector<std::string> messages;
    tessaro::RoundStore live;
    ProgressServices services;
};

TEST_F(RecordsHook, OfflineRoundUsesTheTableTotalAndStoresTheRecords) {
    tessaro_test::LogCapture log("root");
    live.with([](LiveRound& f) { f.total_attack_score = 60; });
    // The test keeps its own reference, so it can check afterwards that the step handed the new
    // records to the player's input object as well as to the session.
    auto human = std::make_shared<HumanInput>(0);
    live.with([&](LiveRound& f) { f.human_input = human; });
    const ProgressFlags flags = update_player_records({.is_in_winning_team = true});
    EXPECT_EQ(flags, (ProgressFlags{false, false}));
    EXPECT_EQ(profile_calls, 1);
    EXPECT_EQ(rec("current_exp"), 280);  // 80 + 200 at the 40..79 row
    EXPECT_EQ(rec("best_winning_score"), 60);
    // The message gives the whole gain with the bonus included, not the 80 from the score row
    // alone.
    EXPECT_EQ(messages, std::vector<std::string>{"You gained 280 EXP!"});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], session().player_records());
    EXPECT_EQ(saved_path, dir.path() / ".player_records.dat");
    ASSERT_TRUE(human->player_records());
    EXPECT_EQ(*human->player_records(), session().player_records());
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().front(), "INFO | root | Failed to load profile. Cannot update player records to server.");
}

TEST_F(RecordsHook, GivenTotalSkipsTheProfileAndZeroCounts) {
    // A total of 0 is a given value, not a missing one. Taken as missing, it would send the step
    // to the profile and the call count would be 1.
    const ProgressFlags flags = update_player_records({.is_in_winning_team = true, .total_score = 0});
    EXPECT_EQ(profile_calls, 0);
    EXPECT_TRUE(flags.is_level_up);  // 200 + 200 = 400: level 2
    EXPECT_EQ(rec("current_level"), 2);
}

TEST_F(RecordsHook, ProfileReplacesTheRecordsAndGivesTheTotal) {
    // The total comes to 60: table_score 20, plus 40 for a bottom score of 10 with a last trick of
    // length 2. The gain is then 280, so 1900 + 280 = 2180; reaching level 10 uses up 2000 and
    // leaves 180.
    profile = ordered_json::parse(R"({"nickname": "n", "current_level": 9, "current_exp": 1900.0,
        "total_winning_rounds": 4, "table_score": 20, "bottom_score": 10, "last_trick_length": 2})");
    const ProgressFlags flags = update_player_records({.is_in_winning_team = true});
    EXPECT_EQ(flags, (ProgressFlags{true, true}));  // total 60: the third worked round
    EXPECT_EQ(rec("current_level"), 10);
    EXPECT_EQ(rec("current_exp"), 180);
    EXPECT_EQ(rec("total_winning_rounds"), 5);
    EXPECT_EQ(rec("best_winning_score"), 60);
    // Only record keys are taken over from the profile; its other fields must not end up in the
    // stored records.
    EXPECT_FALSE(session().player_records().contains("nickname"));
}

TEST_F(RecordsHook, ProfileWithoutScoreValuesFallsBackToTheTableTotal) {
    tessaro_test::LogCapture log("root");
    live.with([](LiveRound& f) { f.total_attack_score = 130; });
    // Three ways to have no usable score: the keys are absent, one is null, one is a string. In
    // each case the level still comes from the profile, while the total falls back to the table's
    // 130.
    for (const char* p : {R"({"current_level": 3})", R"({"current_level": 3, "table_score": null,
                           "bottom_score": 0, "last_trick_length": 1})",
                          R"({"current_level": 3, "table_score": "5", "bottom_score": 0, "last_trick_length": 1})"}) {
        SCOPED_TRACE(p);
        profile = ordered_json::parse(p);
        EXPECT_NO_THROW(update_player_records({.is_in_winning_team = true}));
        EXPECT_EQ(rec("best_winning_score"), 130);
        EXPECT_EQ(rec("current_level"), 3);
    }
    EXPECT_NE(log.lines().front().find("table_score"), std::string::npos);
}

TEST_F(RecordsHook, AboveTheLimitSignedOutShowsTheReminderAndStoresNothing) {
    // 2100 + 240 = 2340 is enough to leave level 10, the last level whose records are still
    // written to the local file.
    set_records(10, 2100);
    session().write([](SharedState& st) { st.language = "CHN"; });
    EXPECT_TRUE(update_player_records({.total_score = 0}).is_level_up);  // 240 more: level 11
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(messages, (std::vector<std::string>{"你获得了 240 经验值！",
                                                  "你的经验值已经达到第 10 级了！去注册登录保存游戏进度。"}));
    messages.clear();
    // Signing in removes the reminder but not the limit: above level 10 the local file stays
    // unwritten either way.
    session().IS_LOGGED_IN = true;
    update_player_records({.total_score = 0});
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(messages, std::vector<std::string>{"你获得了 240 经验值！"});
}

TEST_F(RecordsHook, AtTheLimitTheFileIsWritten) {
    // From 0 the gain of 240 does not reach the next level, so the player stays at exactly 10.
    // This pins the limit as inclusive.
    set_records(10, 0);
    session().IS_LOGGED_IN = true;
    update_player_records({.total_score = 0});
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(messages, std::vector<std::string>{"You gained 240 EXP!"});
}

TEST_F(RecordsHook, BadRecordsAreLoggedAndLeaveEverythingAsItWas) {
    tessaro_test::LogCapture log("root");
    session().write([](SharedState& st) { st.player_records["current_exp"] = "lots"; });
    // Taken after the bad value goes in, so the comparison shows that the failed update left no
    // half-made change behind.
    const ordered_json before = session().player_records();
    EXPECT_EQ(update_player_records({.is_in_winning_team = true, .total_score = 10}), ProgressFlags{});
    EXPECT_EQ(session().player_records(), before);
    EXPECT_TRUE(saved.empty());
    ASSERT_FALSE(log.lines().empty());
    // rfind with position 0 matches only at the start of the line; the error text that follows is
    // left open.
    EXPECT_EQ(log.lines().back().rfind("ERROR | root | update_player_records failed: ", 0), 0u);
    // A profile with a bad progress value fails the same way.
    profile = ordered_json::parse(R"({"current_level": [], "table_score": 1, "bottom_score": 0, "last_trick_length": 0})");
    EXPECT_EQ(update_player_records({.is_in_winning_team = true}), ProgressFlags{});
}

TEST_F(RecordsHook, TheHookIsTheUpdate) {
    // The hook takes just the round, because the services were bound when it was made. It must
    // change the same session as the direct call.
    const ProgressHook hook = progress_hook();
    EXPECT_TRUE(hook({.is_in_winning_team = true, .is_1v3 = true, .total_score = 0}).is_level_up);
    EXPECT_EQ(rec("current_exp"), 200);
}

// The records file through the real vault: what a later start reads back.
TEST_F(RecordsHook, RecordsFileThroughTheVaultReadsBack) {
    token_vault::VaultOptions o;
    o.home = dir.path().string();
    token_vault::SecureTokenManager vault("http://127.0.0.1:9/api", o);
    auto& p = progress_services();
    // Replaces the recorder from SetUp. `p` refers to the fixture's services, so the update below
    // uses it. The lambda holds the local vault by reference and must not be called after this
    // test ends.
    p.save_encrypted_local_json = [&vault](const ordered_json& data, const std::filesystem::path& path) {
        vault.save_encrypted_local_json(data, path);
    };
    update_player_records({.is_in_winning_team = true, .total_score = 0});
    const std::string bytes = test_support::read_file(p.player_record_path);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("current_level"), std::string::npos);  // not in the clear
    // Loading through the same vault must give back exactly the session's records, which covers
    // both the encryption and the JSON round trip.
    EXPECT_EQ(vault.load_encrypted_local_json(p.player_record_path), session().player_records());
}

}  // namespace
