// The online round end on the manual clock: sounds, the records popup and
// its refresh, the pictures, the covered bottom and the one progress upload
// (to the fake service), the reading of the notification's values, and one
// result per round.
#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>

#include "online_fixture.h"
#include "tessaro/online/round_results.h"
#include "widget_kit/gui_dispatcher.h"

namespace online_test {
namespace {

using tessaro::FinishedRound;
using tessaro::ProgressFlags;
using tessaro::online::OnlineRoundResults;
using tessaro::online::RoundResult;
using tessaro::online::RoundResultsDeps;

// Builds a notification as the service sends it. The fields are copied in after "type" and
// "event", so a field with either of those names would replace it.
Json end_note(const std::string& event, Json fields = Json::object()) {
    Json j{{"type", "notify"}, {"event", event}};
    for (const auto& [k, v] : fields.items()) j[k] = v;
    return j;
}

// A rig whose round end uses a scripted records update and the real upload.
struct EndRig {
    // The callbacks capture this and read the members when they are called, not when the rig is
    // built. A test can therefore change fail_update after construction, but the EndRig must stay
    // where it was built. The parameters share their names with members, hence this->flags and
    // this->sound in the lambdas.
    explicit EndRig(ProgressFlags flags = {}, bool sound = true) : flags(flags), sound(sound) {
        rig.service.script("PATCH", "/profile/progress/", tessaro_test::ScriptedReply::json(200, {{"profile", {}}}));
        RoundResultsDeps d;
        d.session = [this] { return rig.session.get(); };
        d.table = [this] { return rig.screens.shown; };
        d.sound_effect_on = [this] { return this->sound; };
        d.progress = [this](const FinishedRound& r) {
            // Throws before anything is stored, so a failed update leaves both rounds and records
            // as they were.
            if (fail_update) throw std::runtime_error("records unreadable");
            rounds.push_back(r);
            // The record starts with 2 won rounds, so a win makes it 3 and a loss leaves it at 2.
            // The upload is later compared with this changed record.
            records["total_winning_rounds"] = records.value("total_winning_rounds", 0) + (r.is_in_winning_team ? 1 : 0);
            return this->flags;
        };
        d.player_records = [this] { return records; };
        d.api = rig.api;
        end = std::make_unique<OnlineRoundResults>(std::move(d));
        rig.screens.shown = &rig.screens.multi;
    }

    // The table's calls from now on for `seconds`, each with the time it came at (0.05 s steps).
    std::vector<std::string> timeline(double seconds) {
        std::vector<std::string> out;
        // Starting at the current length leaves out calls logged before the timeline began.
        std::size_t seen = rig.screens.log.size();
        // The 1e-9 absorbs rounding in step * 0.05, which could otherwise add a step. 4.0 seconds
        // give 80 steps.
        for (int step = 0; step * 0.05 < seconds - 1e-9; ++step) {
            rig.advance(0.05);
            // A call gets the time at which its step ends, in milliseconds: step 0 gives 50, step
            // 1 gives 100. Times are thus only exact to 50 ms.
            const int at = static_cast<int>(std::lround((step + 1) * 50.0));
            for (; seen < rig.screens.log.size(); ++seen) out.push_back(std::to_string(at) + " " + rig.screens.log[seen]);
        }
        return out;
    }
    // Starts the round end; what it does at once comes at time 0.
    std::vector<std::string> run(const RoundResult& r, double seconds = 4.0) {
        rig.screens.log.clear();
        end->queue_round_end(r);
        rig.settle();
        std::vector<std::string> out;
        for (const auto& line : rig.screens.log) out.push_back("0 " + line);
        rig.screens.log.clear();
        for (auto& line : timeline(seconds)) out.push_back(std::move(line));
        return out;
    }
    // Gives the parsed bodies of the requests made so far to the progress path, so both the number
    // and the content of uploads can be checked.
    std::vector<Json> uploads() const {
        std::vector<Json> out;
        for (const auto& r : rig.service.requests_to("/profile/progress/")) out.push_back(Json::parse(r.body));
        return out;
    }

    Rig rig;
    ProgressFlags flags;
    bool sound;
    bool fail_update = false;
    Json records = {{"current_level", 4}, {"current_exp", 120}, {"total_winning_rounds", 2}};
    std::vector<FinishedRound> rounds;
    // Declared last so that it is destroyed first, while the rig and the fields its callbacks read
    // still exist.
    std::unique_ptr<OnlineRoundResults> end;
};

// Compares the whole list of calls over four seconds, so an extra, missing, reordered or mistimed
// call fails the case.
TEST(OnlineRoundEnd, SoundsPopupPicturesAndUploadInOrder) {
    struct Case {
        const char* name;
        bool win;
        ProgressFlags flags;
        bool sound;
        std::vector<std::string> expected;  // "ms [m] call"
    };
    // The first flag is the level-up, the second the title-up. Either one stops the round's sound
    // at 1000 ms and starts the level-up sound. The level picture stays from 1100 to 2500 ms, the
    // title picture from 1100 to 3000 ms. With sound off only the sound lines go; the other times
    // stay the same.
    const Case cases[] = {
        {"lost", false, {}, true,
         {"0 [m] sound lost", "100 [m] records_popup lost", "1100 [m] records_refresh", "1100 [m] show_bottom 1"}},
        {"won with a level-up", true, {true, false}, true,
         {"0 [m] sound won", "100 [m] records_popup won", "1000 [m] stop_sound won", "1000 [m] sound level_up",
          "1100 [m] records_refresh level", "1100 [m] show_bottom 1", "1100 [m] level_up_img add",
          "2500 [m] level_up_img remove"}},
        {"lost with a title-up", false, {false, true}, true,
         {"0 [m] sound lost", "100 [m] records_popup lost", "1000 [m] stop_sound lost", "1000 [m] sound level_up",
          "1100 [m] records_refresh title", "1100 [m] show_bottom 1", "1100 [m] title_up_img add",
          "3000 [m] title_up_img remove"}},
        {"both: the level-up sound twice", true, {true, true}, true,
         {"0 [m] sound won", "100 [m] records_popup won", "1000 [m] stop_sound won", "1000 [m] sound level_up",
          "1000 [m] stop_sound won", "1000 [m] sound level_up", "1100 [m] records_refresh level title",
          "1100 [m] show_bottom 1", "1100 [m] level_up_img add", "1100 [m] title_up_img add",
          "2500 [m] level_up_img remove", "3000 [m] title_up_img remove"}},
        {"sound effects off", true, {true, true}, false,
         {"100 [m] records_popup won", "1100 [m] records_refresh level title", "1100 [m] show_bottom 1",
          "1100 [m] level_up_img add", "1100 [m] title_up_img add", "2500 [m] level_up_img remove",
          "3000 [m] title_up_img remove"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndRig e(c.flags, c.sound);
        const auto got = e.run({.is_in_winning_team = c.win, .total_score = 90});
        EXPECT_EQ(got, c.expected);
        // One upload of the whole record as updated, with bonus_exp.
        const auto up = e.uploads();
        ASSERT_EQ(up.size(), 1u);
        // Read after the run, so it already holds the update: 3 won rounds in the winning cases, 2
        // in the others.
        Json expected = e.records;
        expected["bonus_exp"] = false;
        EXPECT_EQ(up[0], expected);
        EXPECT_EQ(e.rig.session->queue().busy(), false);
    }
}

// The values must reach the records update unchanged, including a missing total score, which stays
// empty and does not turn into 0.
TEST(OnlineRoundEnd, RecordsTakeTheValuesAndTheQueueIsHeldTillTheEnd) {
    EndRig e;
    e.end->queue_round_end({.is_in_winning_team = true, .is_1v3 = true, .total_score = std::nullopt, .num_user = 3});
    e.rig.settle();
    // The update has run although the test has not yet advanced the clock, so it does not wait for
    // the popup at 100 ms.
    ASSERT_EQ(e.rounds.size(), 1u);
    EXPECT_TRUE(e.rounds[0].is_in_winning_team);
    EXPECT_TRUE(e.rounds[0].is_1v3);
    EXPECT_FALSE(e.rounds[0].total_score.has_value());
    EXPECT_EQ(e.rounds[0].num_user, 3);
    // Another event waits behind both waits and the upload.
    e.rig.session->queue().push("later", [&e](tessaro::online::Task&) { e.rig.screens.log.push_back("later"); });
    // 2.2 seconds make 44 steps, just enough to go past the expected 2000 ms.
    const auto got = e.timeline(2.2);
    // The exact text pins the time: the waiting event may run neither earlier nor later than the
    // step ending at 2000 ms. It carries no [m] because the test writes it to the log itself.
    const auto at = std::find(got.begin(), got.end(), "2000 later");
    EXPECT_NE(at, got.end()) << testing::PrintToString(got);
    EXPECT_EQ(e.uploads().size(), 1u);
}

TEST(OnlineRoundEnd, AFailingRecordsUpdateEndsTheRoundEndWithAnErrorLine) {
    tessaro_test::LogCapture log("root");
    EndRig e;
    e.fail_update = true;
    const auto got = e.run({.is_in_winning_team = false});
    // The steps before it stay; no refresh, no picture, no upload.
    EXPECT_EQ(got, (std::vector<std::string>{"0 [m] sound lost", "100 [m] records_popup lost"}));
    EXPECT_TRUE(e.uploads().empty());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("ERROR | root | ", 0) == 0 && l.find("records unreadable") != std::string::npos;
    })) << testing::PrintToString(lines);
    // The queue must be released after a failure too, or the events behind this one would stay
    // waiting.
    EXPECT_FALSE(e.rig.session->queue().busy());
}

TEST(OnlineRoundEnd, TheNotificationsValuesAreChecked) {
    struct Case {
        Json is_winner, is_1v3, total, num_user;
        bool win, one_v_three;
        std::optional<std::int64_t> total_score;
        std::int64_t players;
        bool warned;
    };
    // The two flags go by truthiness: 1, "yes" and a filled object count as true; 0, "", null and
    // an empty array as false. A total must be a number that fits, so 85.0 gives 85, while "85"
    // and 1e300 give none, without a warning of their own. A num_user of 0, 5, "3", 2.5 or null
    // becomes 1 and is what causes the warning.
    const Case cases[] = {
        {true, false, 85, 1, true, false, 85, 1, false},
        {1, "yes", 85.0, 4, true, true, 85, 4, false},
        {0, "", "85", 2, false, false, std::nullopt, 2, false},
        {nullptr, Json::array(), nullptr, 0, false, false, std::nullopt, 1, true},
        {"x", Json::object({{"a", 1}}), Json::array({85}), 5, true, true, std::nullopt, 1, true},
        {false, false, 120, "3", false, false, 120, 1, true},
        {false, false, -5, 2.5, false, false, -5, 1, true},
        {false, false, 1e300, nullptr, false, false, std::nullopt, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.is_winner.dump() + " " + c.total.dump() + " " + c.num_user.dump());
        // A new capture for each case keeps an earlier case's warning from counting here.
        tessaro_test::LogCapture log("root");
        const RoundResult r = tessaro::online::read_round_result(c.is_winner, c.is_1v3, c.total, c.num_user);
        EXPECT_EQ(r.is_in_winning_team, c.win);
        EXPECT_EQ(r.is_1v3, c.one_v_three);
        EXPECT_EQ(r.total_score, c.total_score);
        EXPECT_EQ(r.num_user, c.players);
        const auto lines = log.lines();
        EXPECT_EQ(!lines.empty(), c.warned);
        // EXPECT_EQ does not stop the test, so lines[0] needs this guard when no warning came.
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].rfind("WARNING | root | round.result with num_user ", 0), 0u);
        }
    }
}

TEST(OnlineRoundEnd, OneResultPerDealAfterEnteringTheTable) {
    tessaro_test::LogCapture log("root");
    Rig rig;
    const Json result = end_note("round.result", {{"is_winner", true}, {"is_1v3", false}, {"total_attack_score", 85}});
    rig.seat_as_guest(1);
    // Returns the total number of results so far, not the number added, so a dropped notification
    // shows as an unchanged count.
    const auto count_after = [&rig](const Json& n) {
        rig.presence(n);
        rig.advance(0.1);
        return rig.results.size();
    };
    EXPECT_EQ(count_after(result), 0u);  // no deal yet
    rig.table(end_note("deal.started"));
    rig.advance(1.0);
    EXPECT_EQ(count_after(result), 1u);
    EXPECT_EQ(count_after(result), 1u);  // repeated: dropped
    // Dealt cards alone open the way for another result; no second deal.started is sent here.
    rig.presence(end_note("card.dealt", {{"hand", wire({"7♠"})}, {"calling_card_counts", {{"♠", 1}}}}));
    EXPECT_EQ(count_after(result), 2u);
    // A deal of an earlier table does not count at the next one.
    rig.table(end_note("deal.started"));
    rig.advance(1.0);
    // Sitting down at another table must discard the deal that was just started.
    rig.seat_as_guest(2, "t2");
    EXPECT_EQ(count_after(result), 2u);
    const auto lines = log.lines();
    // Three drops: before the first deal, the repeated result, and the one at table t2. Matching
    // the full text keeps other warnings out of the count.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "WARNING | root | Dropped the notification round.result: no deal since the last result"),
              3);
}

// The kick arrives while the round end is still waiting, and signing out must not overtake the
// progress upload.
TEST(OnlineRoundEnd, AKickDuringTheWaitsComesAfterTheUpload) {
    EndRig e;
    e.rig.seat_as_guest(1);
    e.end->queue_round_end({.is_in_winning_team = true});
    e.rig.settle();
    e.rig.session->on_ws_kicked("elsewhere", 4001);
    e.rig.settle();
    // 99 stands for "not signed out yet". It remains if no sign-out comes within 80 steps, or 4
    // seconds, and then the last check fails.
    std::size_t uploads_at_sign_out = 99;
    for (int i = 0; i < 80 && uploads_at_sign_out == 99; ++i) {
        e.rig.advance(0.05);
        // The uploads are counted in the first step that shows the sign-out popup; 0 would mean
        // the sign-out came first.
        if (std::find(e.rig.popups.begin(), e.rig.popups.end(), "sign_out") != e.rig.popups.end())
            uploads_at_sign_out = e.uploads().size();
    }
    EXPECT_EQ(uploads_at_sign_out, 1u);
}

}  // namespace
}  // namespace online_test
