/*
 * Checks the auto-play switch and the trick history through rigs whose callbacks write into plain
 * members, so no window is needed. The auto-play tests call the toggle and compare the recorded
 * events and log lines in order. The history tests first check the counting and slicing functions,
 * then confirm a choice: while the round runs it becomes a request to the round, and after the
 * round it starts a replay thread. Results written by such a thread are read only after stop_all
 * or the owner's destructor has joined it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "game_clock/game_clock.h"
#include "record_fixture.h"
#include "tessaro/round/auto_play.h"
#include "tessaro/round/trick_history.h"
#include "tests/support/log_capture.h"

namespace {

using namespace record_test;

// The callbacks capture `this`, so a rig must stay where it was built; a copy would still write to
// the first one. Writes of the flag are not put in `events`, which holds just the caption and
// history calls in the order they came.
struct AutoPlayRig {
    bool flag = false;
    std::vector<std::string> events;
    tessaro::AutoPlayEnv env;
    explicit AutoPlayRig(int num_tricks_to_show) {
        env.read_flag = [this] { return flag; };
        env.write_flag = [this](bool v) { flag = v; };
        env.set_button_text = [this](const std::string& t) { events.push_back("text " + t); };
        env.set_history_enabled = [this](bool on) { events.push_back(on ? "history on" : "history off"); };
        env.num_tricks_to_show = num_tricks_to_show;
        env.auto_button_text = "Auto";
        env.manual_button_text = "Manual";
    }
};

TEST(AutoPlayToggle, FlipsRelabelsAndBlocksTheHistory) {
    AutoPlayRig rig(20);
    tessaro_test::LogCapture log("root");
    EXPECT_TRUE(tessaro::auto_play_toggle("auto_play_button", rig.env));
    EXPECT_TRUE(rig.flag);
    EXPECT_FALSE(tessaro::auto_play_toggle("auto_play_button", rig.env));
    EXPECT_FALSE(rig.flag);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"text Manual", "history off", "text Auto", "history on"}));
    // Both lines of a call show the state from before the flip, so the first press logs False
    // although the flag is True when it returns.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO | root | AUTO PLAY HANDLER CALLED, instance=auto_play_button, is_auto_play=False",
                               "INFO | root | Toggling auto play from False to True",
                               "INFO | root | AUTO PLAY HANDLER CALLED, instance=auto_play_button, is_auto_play=True",
                               "INFO | root | Toggling auto play from True to False",
                           }));
}

TEST(AutoPlayToggle, SwitchingOffKeepsTheHistoryOffWithoutReplays) {
    // With 0 tricks to show, even switching off must report "history off"; the rig with 20 gets
    // "history on" at the same step.
    AutoPlayRig rig(0);
    rig.flag = true;  // switched on by the time-out
    tessaro::auto_play_toggle("b", rig.env);
    EXPECT_EQ(rig.events, (std::vector<std::string>{"text Auto", "history off"}));
}

TEST(TrickHistory, CountsOffered) {
    // In each case the smaller number wins: 25 and 20 give 20, 3 and 20 give 3, and a zero on
    // either side gives 0.
    EXPECT_EQ(tessaro::offered_trick_count(25, 20), 20);
    EXPECT_EQ(tessaro::offered_trick_count(12, 10), 10);
    EXPECT_EQ(tessaro::offered_trick_count(3, 20), 3);
    EXPECT_EQ(tessaro::offered_trick_count(0, 20), 0);
    EXPECT_EQ(tessaro::offered_trick_count(5, 0), 0);
    using V = std::vector<int>;
    // Choices go up from 1 in steps of 3, and the maximum is added when the steps miss it: 19 is
    // followed by 20, while 10 is hit exactly and not repeated.
    EXPECT_EQ(tessaro::trick_count_choices(20), (V{1, 4, 7, 10, 13, 16, 19, 20}));
    EXPECT_EQ(tessaro::trick_count_choices(10), (V{1, 4, 7, 10}));
    EXPECT_EQ(tessaro::trick_count_choices(5), (V{1, 4, 5}));
    EXPECT_EQ(tessaro::trick_count_choices(4), (V{1, 4}));
    EXPECT_EQ(tessaro::trick_count_choices(1), (V{1}));
    EXPECT_TRUE(tessaro::trick_count_choices(0).empty());
}

TEST(TrickHistory, LastTricksOldestFirst) {
    const auto history = dealt_record(25).values.trick_history;
    const auto seven = tessaro::last_tricks(history, 7);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven.front(), history[18]);  // tricks 19 to 25
    EXPECT_EQ(seven.back(), history[24]);
    EXPECT_EQ(tessaro::last_tricks(std::span(history).first(3), 7).size(), 3u);
}

// `mutex` and `replayed` are declared before `replays`, so they are destroyed after it and outlive
// the replay threads that it joins.
struct HistoryRig {
    bool game_over = false;
    int chosen = -1;
    int requests = 0;
    int closes = 0;
    std::vector<rules_engine::Trick> history = dealt_record(25).values.trick_history;
    std::mutex mutex;
    std::vector<std::vector<rules_engine::Trick>> replayed;
    tessaro::PostRoundReplays replays;
    tessaro::TrickHistoryEnv env;
    HistoryRig() {
        env.is_game_over = [this] { return game_over; };
        env.set_num_tricks_chosen = [this](int n) { chosen = n; };
        env.trick_history = [this] { return history; };
        // Called on a replay thread, hence the lock. The stop token is ignored, so a replay is
        // still recorded when stop_all follows at once.
        env.replay_tricks = [this](const std::vector<rules_engine::Trick>& tricks, std::stop_token) {
            std::lock_guard lock(mutex);
            replayed.push_back(tricks);
        };
        env.request_replay = [this] { ++requests; };
        env.close_popup = [this] { ++closes; };
        env.replays = &replays;
    }
};

TEST(TrickHistory, ConfirmDuringTheRoundHandsOneRequestToTheRound) {
    HistoryRig rig;
    tessaro::confirm_trick_history({.num_tricks = 20, .chosen = 7}, rig.env);
    EXPECT_EQ(rig.chosen, 7);
    EXPECT_EQ(rig.requests, 1);
    EXPECT_EQ(rig.closes, 1);
    EXPECT_EQ(rig.replays.running(), 0u);
}

TEST(TrickHistory, ConfirmWithoutTricksOnlyCloses) {
    HistoryRig rig;
    rig.game_over = true;
    tessaro::confirm_trick_history({.num_tricks = 0, .chosen = 0}, rig.env);
    // The initial -1 shows that no choice was stored, which a 0 could not tell apart from a stored
    // zero.
    EXPECT_EQ(rig.chosen, -1);
    EXPECT_EQ(rig.requests, 0);
    EXPECT_EQ(rig.closes, 1);
    // Joining first means that a replay started by mistake would already be in `replayed` when it
    // is checked.
    rig.replays.stop_all();
    EXPECT_TRUE(rig.replayed.empty());
}

TEST(TrickHistory, AfterTheRoundAReplayThreadShowsTheLastTricks) {
    HistoryRig rig;
    rig.game_over = true;
    tessaro::confirm_trick_history({.num_tricks = 20, .chosen = 7}, rig.env);
    rig.replays.stop_all();
    ASSERT_EQ(rig.replayed.size(), 1u);
    EXPECT_EQ(rig.replayed[0],
              std::vector<rules_engine::Trick>(rig.history.begin() + 18, rig.history.end()));
    EXPECT_EQ(rig.requests, 0);
}

// A replay that blocks on the game clock is asked to stop and joined; the
// owner never leaves a thread running behind it.
TEST(TrickHistory, ReplayThreadsAreStoppedAndJoinedAtExit) {
    std::atomic<int> finished{0};
    std::atomic<int> started{0};
    {
        // The inner scope makes the destructor run, and join, before `finished` is read; the
        // counters live outside because the threads hold references to them.
        tessaro::PostRoundReplays replays;
        for (int i = 0; i < 3; ++i) {
            replays.start([&](std::stop_token stop) {
                ++started;
                // The stop token ends this pause early; without that the join would wait for the
                // full hour.
                game_clock::pause(game_clock::Seconds(3600), stop);  // one replay of an hour
                ++finished;
            });
        }
        while (started.load() < 3) std::this_thread::yield();
        EXPECT_EQ(replays.running(), 3u);
    }
    EXPECT_EQ(finished.load(), 3);
}

TEST(TrickHistory, AReplayThatThrowsIsContained) {
    tessaro_test::LogCapture log("root");
    tessaro::PostRoundReplays replays;
    // An exception that left a thread's function would end the whole process, so it has to be
    // caught inside the thread and logged.
    replays.start([](std::stop_token) { throw std::runtime_error("no table"); });
    replays.stop_all();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR | root | Trick replay failed: no table"});
}

}  // namespace
