// The profile copy into the settings and records, and the game parameters,
// against the loopback fake service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signin_fixture.h"
#include "tessaro/session/session.h"
#include "tessaro/signin/profile_copy.h"
#include "tessaro_storage/data_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using namespace tessaro;
using namespace signin_test;
using tessaro_test::ScriptedReply;

namespace profile_copy_test {

// Fixture for the copy functions called directly, with no session worker: their requests are done
// when they return, so the tests check at once and need no settle().
class ProfileCopy : public ::testing::Test {
protected:
    void SetUp() override {
        reset_session();
        // The update is answered with success, so an avatar sent back is accepted and the copy
        // runs to its end.
        rig.service.script("PATCH", "/profile/update/", ScriptedReply::json(200, {{"profile", Json::object()}}));
    }
    std::vector<std::string> avatars_sent() const {
        // The avatar of each profile update, in the order sent. An update without one is listed as
        // "?" and so still fails a comparison.
        std::vector<std::string> out;
        for (const Seen& s : rig.seen())
            if (s.route == "/profile/update/") out.push_back(s.body.value("avatar", "?"));
        return out;
    }
    // Writes seat 0 into both copies of the avatar list, the one in the settings and the one in
    // the shared state, as update_local_params reads and writes them as a pair.
    void set_local_avatar(const std::string& avatar) {
        session().write([&](SharedState& st) {
            auto files = avatar_files_default_list();
            files[0] = avatar;
            st.params.set_avatar_files(files);
            st.avatar_files = files;
        });
    }
    ServiceRig rig;
};

// The comparison is exact and case-sensitive: "zh" and "zh-Hans" give English, and so does a
// profile without the key.
TEST_F(ProfileCopy, OnlyExactZhHansGivesChinese) {
    struct Case {
        Json language;
        const char* expected;
    };
    for (const Case& c : {Case{"zh-hans", "CHN"}, Case{"en", "ENG"}, Case{"EN", "ENG"}, Case{"zh-Hans", "ENG"},
                          Case{"zh", "ENG"}, Case{nullptr, "ENG"}}) {
        // Starting from Chinese shows that the English cases really write the language and do not
        // just leave it.
        session().write([](SharedState& st) { st.language = "CHN"; });
        Json profile = {{"avatar", "avatar_1.png"}, {"nickname", "Ann"}};
        // A null in the table stands for a missing key; the profile never carries a null itself.
        if (!c.language.is_null()) profile["language"] = c.language;
        update_local_params(profile, *rig.client, session());
        EXPECT_EQ(session().language(), c.expected) << c.language;
        EXPECT_EQ(session().params().language(), c.expected) << c.language;
    }
}

// The stored avatar is a bare file name or a whole web address. When the profile's value is a
// path, its last part is stored and sent back; when it is empty or absent, the local avatar is
// used and sent instead.
TEST_F(ProfileCopy, AvatarValuesAndWhatIsSentBack) {
    struct Case {
        const char* what;
        std::string profile_avatar;  // "<none>": the key is absent
        std::string local_avatar;
        std::string stored;
        // The avatars expected in the updates, in order. A local path is sent twice: first as it
        // stands, then as the bare name, for example "/home/me/pictures/me.png" and then "me.png".
        std::vector<std::string> sent;
    };
    // In a plain string "\a" is the single BEL character, so here one byte stands where the path
    // had a backslash and an "a". Getting "avatar_2.png" out of it means that the byte was turned
    // back into both characters; cutting at the byte alone would give "vatar_2.png".
    const std::string bel_path = std::string(R"(C:\imgs)") + "\a" + "vatar_2.png";
    const std::vector<Case> cases = {
        {"bare file name", "avatar_5.png", "avatar_0.png", "avatar_5.png", {}},
        {"Windows path", R"(C:\Users\me\avatars\avatar_3.png)", "avatar_0.png", "avatar_3.png", {"avatar_3.png"}},
        {"BEL counts as \\a", bel_path, "avatar_0.png", "avatar_2.png", {"avatar_2.png"}},
        {"relative path", "avatars/avatar_7.png", "avatar_0.png", "avatar_7.png", {"avatar_7.png"}},
        {"web address", "https://cdn.example.test/a/avatar.png", "avatar_0.png",
         "https://cdn.example.test/a/avatar.png", {}},
        {"empty, local bare name", "", "avatar_4.png", "avatar_4.png", {"avatar_4.png"}},
        {"empty, local path", "", "/home/me/pictures/me.png", "me.png", {"/home/me/pictures/me.png", "me.png"}},
        {"absent, local path", "<none>", R"(D:\pics\cat.png)", "cat.png", {R"(D:\pics\cat.png)", "cat.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own local avatar and empties the request log, so neither the avatar
        // stored nor the updates sent by the case before can count.
        set_local_avatar(c.local_avatar);
        rig.service.clear_log();
        Json profile = {{"language", "en"}, {"nickname", "Ann"}};
        if (c.profile_avatar != "<none>") profile["avatar"] = c.profile_avatar;
        update_local_params(profile, *rig.client, session());
        EXPECT_EQ(avatars_sent(), c.sent);
        const auto files = session().params().avatar_files();
        // The list is optional in the settings, so its presence is asserted before it is read.
        ASSERT_TRUE(files);
        EXPECT_EQ(files->at(0), c.stored);
        EXPECT_EQ(session().read([](const SharedState& st) { return st.avatar_files.at(0); }), c.stored);
        // Seats 1 to 3 keep their avatars.
        EXPECT_EQ(files->at(3), avatar_files_default_list().at(3));
    }
}

TEST_F(ProfileCopy, NicknameAndTheSavedFile) {
    // A name outside ASCII has to survive both the copy in memory and the way through the file.
    update_local_params(Json{{"avatar", "avatar_1.png"}, {"nickname", "小明"}}, *rig.client, session());
    EXPECT_EQ(session().params().nickname(), "小明");
    // The copy writes the settings file itself; the test makes no save call.
    const Json saved = Json::parse(test_support::read_file(tessaro_storage::params_path()));
    EXPECT_EQ(saved["nickname"], "小明");
    EXPECT_EQ(saved["avatar_files"][0], "avatar_1.png");

    // Without a nickname the entry goes; the file stays one the start-up reads.
    update_local_params(Json{{"avatar", "avatar_1.png"}}, *rig.client, session());
    EXPECT_EQ(session().params().nickname(), std::nullopt);
    const Json resaved = Json::parse(test_support::read_file(tessaro_storage::params_path()));
    EXPECT_FALSE(resaved.contains("nickname"));
    EXPECT_EQ(params_fault(resaved), std::nullopt);
}

// An absent profile and an empty object count the same: no value falls back to a default, and no
// request is made.
TEST_F(ProfileCopy, NoProfileChangesNothing) {
    // Moves the record off its defaults, so that a reset would be noticed.
    session().write([](SharedState& st) { st.player_records["current_level"] = 4; });
    const Params before = session().params();
    const Json records_before = session().player_records();
    for (const std::optional<Json>& p : {std::optional<Json>{}, std::optional<Json>{Json::object()}}) {
        update_local_params(p, *rig.client, session());
        update_local_records(p, session());
    }
    EXPECT_EQ(session().params(), before);
    EXPECT_EQ(session().player_records(), records_before);
    EXPECT_EQ(rig.service.request_count(), 0u);
}

// The record is built anew, not merged: the old 77 exp becomes 0 and the foreign key "x" goes,
// while the profile's nickname is not taken over.
TEST_F(ProfileCopy, RecordsTakeTheEightValuesWithDefaults) {
    session().write([](SharedState& st) { st.player_records = {{"current_level", 9}, {"current_exp", 77}, {"x", 1}}; });
    update_local_records(Json{{"current_level", 7}, {"nickname", "Ann"}}, session());
    // Comparing the dumps checks the order of the keys as well as their values.
    EXPECT_EQ(session().player_records().dump(),
              Json({{"current_level", 7},
                    {"current_exp", 0},
                    {"next_level_exp", 150},
                    {"current_title_level", 0},
                    {"total_winning_rounds", 0},
                    {"total_losing_rounds", 0},
                    {"best_winning_score", 0},
                    {"worst_losing_score", 0}})
                  .dump());

    // The keys come in the reverse of the record's order, which the check on the first key below
    // relies on.
    const Json full = {{"worst_losing_score", -40}, {"best_winning_score", 120}, {"total_losing_rounds", 3},
                       {"total_winning_rounds", 8}, {"current_title_level", 1},  {"next_level_exp", 2200},
                       {"current_exp", 310},        {"current_level", 10}};
    update_local_records(full, session());
    const Json r = session().player_records();
    // The record's own order, not the profile's.
    EXPECT_EQ(r.begin().key(), "current_level");
    EXPECT_EQ(r["worst_losing_score"], -40);
    EXPECT_EQ(r["next_level_exp"], 2200);
}

// Adds nothing to its base; googletest names a suite after its fixture class, so the class gives
// these tests a suite of their own.
class GameParameters : public ProfileCopy {};

// Both sections must be objects or nothing is applied and the call returns false. Inside them each
// key stands alone: a missing or non-integer one keeps its default and the rest still count.
TEST_F(GameParameters, PayloadsAndTheTunables) {
    const Json game = {{"exp_additional_max", 800}, {"num_tricks_to_show", 12}, {"exp_bonus", 150},
                       {"max_load_count", 4},       {"base_level_exp", 250}};
    struct Case {
        const char* what;
        ScriptedReply reply;
        bool applied;
        // One key can fill two fields: in the whole payload num_tricks_to_show is 12 and appears
        // as both the second and the last value.
        Tunables expected;  // from the defaults {5, 0, 0, 1, 1000, 200, 0}
    };
    const Tunables start{};
    // In the third case "lots" is no integer, so the bonus stays 0, while 300 and 2 are taken and
    // the call still returns true.
    const std::vector<Case> cases = {
        {"whole payload", ScriptedReply::json(200, {{"payload", {{"game", game}, {"ad", {{"register_reminder_rounds", 7}}}}}}),
         true, Tunables{7, 12, 150, 4, 800, 250, 12}},
        {"game lacks base_level_exp, ad lacks the rounds",
         ScriptedReply::json(200, {{"payload", {{"game", {{"num_tricks_to_show", 12}}}, {"ad", Json::object()}}}}), true,
         Tunables{5, 12, 0, 1, 1000, 200, 12}},
        {"a key that is not an integer keeps its value",
         ScriptedReply::json(200, {{"payload", {{"game", {{"exp_bonus", "lots"}, {"base_level_exp", 300}}},
                                                {"ad", {{"register_reminder_rounds", 2}}}}}}),
         true, Tunables{2, 0, 0, 1, 1000, 300, 0}},
        {"no ad section", ScriptedReply::json(200, {{"payload", {{"game", game}}}}), false, start},
        {"game is not an object", ScriptedReply::json(200, {{"payload", {{"game", 3}, {"ad", Json::object()}}}}), false,
         start},
        {"payload is not an object", ScriptedReply::json(200, {{"payload", {1, 2}}}), false, start},
        {"service error", ScriptedReply::json(500, {{"error", "down"}}), false, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from the defaults; otherwise the values applied by the first would show
        // up in the ones meant to change nothing.
        reset_session();
        const Json before = session().game_params();
        rig.service.script("GET", "/gameparams/", c.reply);
        EXPECT_EQ(set_game_parameters(*rig.client, session()), c.applied);
        EXPECT_EQ(session().tunables(), c.expected);
        if (!c.applied) {
            // A refused payload leaves the stored record alone too, not just the values derived
            // from it.
            EXPECT_EQ(session().game_params(), before);
        }
    }
}

// The stored record becomes exactly what the service sent, so keys that were only in the built-in
// one are gone. The tunables differ in this: for a missing key they keep their default.
TEST_F(GameParameters, PayloadReplacesTheBuiltInRecordWhole) {
    rig.service.script("GET", "/gameparams/",
                       ScriptedReply::json(200, {{"payload", {{"game", {{"exp_bonus", 90}}}, {"ad", Json::object()}}}}));
    ASSERT_TRUE(set_game_parameters(*rig.client, session()));
    const Json gp = session().game_params();
    // The text form also fixes the order, "game" before "ad", and shows that an empty section is
    // kept.
    EXPECT_EQ(gp.dump(), R"({"game":{"exp_bonus":90},"ad":{}})");
}

}  // namespace profile_copy_test
