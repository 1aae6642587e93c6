/*
 * Checks how a finished round is scored and in which order and at what times its closing steps
 * happen. Test doubles stand in for the table, service, records and ads; the table writes each
 * step as a string with a time stamp, so a whole sequence is compared as one list. In the rig,
 * waiting merely moves a number forward, and scheduled callbacks run after the worker's sequence
 * has returned, stamped with their due times. The last test repeats the sequence on the sped-up
 * game clock, where only lower bounds on the times are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "game_clock/game_clock.h"
#include "record_fixture.h"
#include "tessaro/round/round_end.h"
#include "tests/support/log_capture.h"

namespace {

using nlohmann::ordered_json;
using namespace record_test;
using tessaro::RoundEndInput;
using tessaro::RoundScore;

// Two fixed decimals let stamps be compared as plain text. The number is not padded, so its width
// grows with the time and readers must split at the first space.
std::string at(double t, const std::string& what) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f ", t);
    return buf + what;
}

// The table on a clock that tests move: direct writes are stamped with the
// worker's time, scheduled actions are kept and run later in due order,
// stamped with their due time.
class RecordingTable final : public tessaro::RoundEndTable {
public:
    // The clock is passed as a function because it is read again at each write and each schedule;
    // a plain value would freeze all stamps at the time of construction.
    explicit RecordingTable(std::function<double()> now) : now_(std::move(now)) {}

    // Two lists, because the callbacks run only after the worker's steps: one shared list would
    // show running order, not time order. Compare across them by stamp.
    std::vector<std::string> worker;
    std::vector<std::string> gui;

    // The due time is fixed here, from the clock at the moment of scheduling, so later waits of
    // the worker do not shift it.
    void schedule(double seconds, std::function<void()> fn) override {
        pending_.push_back({now_() + seconds, seq_++, std::move(fn)});
    }
    // Runs what was scheduled, by due time, then order of scheduling.
    void drain() {
        // Sorting by due time alone is enough: pending_ is in scheduling order and a stable sort
        // keeps that order among equal times. That is why "2.60 add level_up" precedes "2.60 add
        // title_up". The callbacks must not schedule anything themselves, since growing pending_
        // would invalidate this loop.
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const Pending& a, const Pending& b) { return a.due < b.due; });
        for (auto& p : pending_) {
            // By now the worker's clock stands at the end of the round, so on_gui stamps with this
            // time instead of reading now_.
            gui_time_ = p.due;
            p.fn();
        }
        pending_.clear();
    }

    void set_showing_bottom(int mode) override { direct("showing_bottom " + std::to_string(mode)); }
    void set_total_attack_score(std::int64_t total) override { direct("total " + std::to_string(total)); }
    void set_game_over() override { direct("game over"); }
    void set_enabled(const std::string& button, bool enabled) override {
        direct(button + (enabled ? " on" : " off"));
    }
    void set_message(const std::string& text) override { direct("message " + text); }
    void update_score_display() override { direct("score display"); }
    void play_sound(const std::string& name) override { direct("play " + name); }
    void stop_sound(const std::string& name) override { direct("stop " + name); }

    void update_bottom_display() override { on_gui("bottom display"); }
    void clear_trick_display() override { on_gui("clear tricks"); }
    void open_records_popup(bool win) override { on_gui(std::string("records popup ") + (win ? "won" : "lost")); }
    void update_records_popup(bool level, bool title) override {
        on_gui("update records " + std::to_string(level) + std::to_string(title));
    }
    void add_level_up_image() override { on_gui("add level_up"); }
    void remove_level_up_image() override { on_gui("remove level_up"); }
    void add_title_up_image() override { on_gui("add title_up"); }
    void remove_title_up_image() override { on_gui("remove title_up"); }
    void open_warning_popup(const std::string& title, const std::string& message, bool disabled) override {
        on_gui("warning " + title + " | " + message + (disabled ? " | disabled" : ""));
    }
    void open_login_popup() override { on_gui("login popup"); }

private:
    struct Pending {
        double due;
        int seq;
        std::function<void()> fn;
    };
    // The choice between direct and on_gui states which side a table call belongs to. If the
    // worker made an on_gui call itself before the first drain, the entry would read 0.00 and
    // break the expected list.
    void direct(const std::string& what) { worker.push_back(at(now_(), what)); }
    void on_gui(const std::string& what) { gui.push_back(at(gui_time_, what)); }

    std::function<double()> now_;
    std::vector<Pending> pending_;
    int seq_ = 0;
    double gui_time_ = 0;
};

// The reply pair is level-up first, title-up second. In the logged text the two digits are win and
// is_1v3, so "update 10 90" means won, not 1v3, local total 90, and "None" means that no total was
// passed.
class RecordingRecords final : public tessaro::RoundRecords {
public:
    std::pair<bool, bool> result{false, false};
    std::vector<std::string> calls;
    std::pair<bool, bool> update_player_records(bool win, bool is_1v3, std::optional<std::int64_t> total) override {
        calls.push_back("update " + std::to_string(win) + std::to_string(is_1v3) + " " +
                        (total ? std::to_string(*total) : std::string("None")));
        return result;
    }
    // A fixed map, recognisable as the second body in the service's log when the records are
    // uploaded.
    ordered_json player_records() override { return {{"exp", 120}, {"level", 3}}; }
};

class FakeAds final : public tessaro::AdsBridge {
public:
    bool ready = false;
    int shown = 0;
    bool is_interstitial_ready() override { return ready; }
    void show_interstitial() override { ++shown; }
};

// A round end on a virtual worker clock: every wait moves it exactly.
struct RoundEndRig {
    double now = 0;
    RecordingTable table{[this] { return now; }};
    RecordingService service;
    RecordingRecords records;
    FakeAds ads;
    game_clock::EventFlag flag;
    tessaro::RoundEndEnv env;

    // env holds pointers to the rig's own members and the lambdas capture this, so a rig has to
    // stay where it was built. Tests change env or the doubles after construction and before run.
    RoundEndRig() {
        env.table = &table;
        env.service = &service;
        env.records = &records;
        env.ads = &ads;
        env.protect_host_message_f = "attack won";
        env.protect_host_message_s = "host kept";
        env.shutdown_flag = &flag;
        // Returns true without any real pause, so the stamps are exact and do not depend on the
        // machine's speed.
        env.wait = [this](double s) {
            now += s;
            return true;
        };
    }
    tessaro::RoundEndResult run(const RoundEndInput& input) {
        // drain comes second so that all callbacks are known before they are sorted. As a result,
        // nothing a callback does can influence the worker's sequence in these tests.
        auto result = tessaro::run_round_end(input, env);
        table.drain();
        return result;
    }
};

// Attack team 1 and 3 took 70 in tricks; seat 1 wins the last trick with a pair.
RoundEndInput attack_wins_last(bool human_attacks = false) {
    // Only the 5♠ in the bottom carries points, so the total is 70 + 5 x 2^2 = 90. That passes 80
    // and the attack wins; human_attacks then decides only whether the human is on the winning
    // side.
    RoundEndInput in;
    in.trick_winner = 1;
    in.attack_team = {1, 3};
    in.bottom_cards = cards({"5♠", "2♥", "3♥", "4♥", "6♥", "8♥", "9♥", "J♥"});
    in.last_lead_size = 2;
    in.table_score = 70;
    in.is_in_attack_team = human_attacks;
    return in;
}

TEST(RoundScore, CaseTable) {
    struct Case {
        const char* name;
        std::int64_t table;
        int winner;
        std::vector<rules_engine::Card> bottom;
        std::size_t lead;
        bool human_attacks;
        std::int64_t total;
        bool attack_wins;
        bool human_wins;
        ordered_json record;
    };
    // Worth 15 points: the 5 and the 10; the other six cards count nothing.
    const auto fifteen = cards({"5♠", "10♥", "2♣", "3♣", "4♣", "6♣", "8♣", "9♣"});
    // The key order matters here, because ordered_json compares its members in sequence.
    const auto rec = [](int t, int b, int l) {
        return ordered_json{{"table_score", t}, {"bottom_score", b}, {"last_trick_length", l}};
    };
    // When an attacker wins the last trick, the bottom counts times two to the power of the lead's
    // size: a pair gives 15 x 4 = 60, six cards 15 x 64 = 960. The attack needs 80. The limit of
    // 200 applies to table plus bottom before multiplying, so 185 + 15 passes with a total of 215
    // while 186 + 15 is abnormal and zeroed. The record caps the length at 10, though the 12-card
    // lead still multiplies by 4096.
    const std::vector<Case> cases = {
        {"host side wins the last trick", 60, 0, fifteen, 2, true, 60, false, false, rec(60, 0, 0)},
        {"single", 0, 1, fifteen, 1, true, 30, false, false, rec(0, 15, 1)},
        {"pair", 0, 1, fifteen, 2, false, 60, false, true, rec(0, 15, 2)},
        {"tractor of two pairs", 0, 1, fifteen, 4, true, 240, true, true, rec(0, 15, 4)},
        {"tractor of three pairs", 0, 3, fifteen, 6, false, 960, true, false, rec(0, 15, 6)},
        {"exactly 80", 80, 2, fifteen, 1, true, 80, true, true, rec(80, 0, 0)},
        {"79", 79, 2, fifteen, 1, false, 79, false, true, rec(79, 0, 0)},
        {"200 in all", 185, 1, fifteen, 1, true, 215, true, true, rec(185, 15, 1)},
        {"201 in all", 186, 1, fifteen, 1, true, 0, false, false, rec(0, 0, 1)},
        {"12-card lead", 20, 1, cards({"5♠", "2♣", "3♣", "4♣", "6♣", "8♣", "9♣", "J♣"}), 12, true, 20 + 5 * 4096, true,
         true, rec(20, 5, 10)},
    };
    for (const auto& c : cases) {
        RoundEndInput in;
        in.table_score = c.table;
        in.trick_winner = c.winner;
        in.attack_team = {1, 3};
        in.bottom_cards = c.bottom;
        in.last_lead_size = c.lead;
        in.is_in_attack_team = c.human_attacks;
        const RoundScore s = tessaro::score_round(in);
        EXPECT_EQ(s.total, c.total) << c.name;
        EXPECT_EQ(s.attack_wins, c.attack_wins) << c.name;
        EXPECT_EQ(s.is_in_winning_team, c.human_wins) << c.name;
        EXPECT_EQ(s.score_record, c.record) << c.name;
        // The abnormal case is recognised by its name, so renaming that row means changing this
        // string too.
        EXPECT_EQ(s.abnormal, std::string(c.name) == "201 in all") << c.name;
    }
}

TEST(RoundEnd, SignedInSequenceWithALevelUp) {
    RoundEndRig rig;
    rig.env.is_logged_in = true;
    rig.records.result = {true, false};
    tessaro_test::LogCapture log("root");
    const auto result = rig.run(attack_wins_last(true));

    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.score.total, 90);  // 70 + 5 x 2^2
    // Compared with the signed-out tests, each of the two uploads moves the later steps back by a
    // second: "game over" comes at 4.50 here, at 3.50 when the records upload is skipped, and at
    // 2.50 signed out.
    EXPECT_EQ(rig.table.worker, (std::vector<std::string>{
                                    "0.00 showing_bottom 2",
                                    "0.50 total 90",
                                    "1.50 auto_play_button off",
                                    "1.50 play_button off",
                                    "1.50 score display",
                                    "1.50 message attack won",
                                    "1.50 play won",
                                    "3.50 stop won",
                                    "3.50 play level_up",
                                    "4.50 game over",
                                    "4.50 login_button on",
                                    "4.50 save_button off",
                                    "4.50 reselect_button off",
                                }));
    // The stamps are the scheduling step's time plus a delay: the popup follows the 1.50 sound by
    // 0.1, and the image added at 3.60 goes at 5.00, 1.5 after the 3.50 step. In "update records
    // 10" the digits are level-up and title-up.
    EXPECT_EQ(rig.table.gui, (std::vector<std::string>{
                                 "0.10 bottom display",
                                 "1.60 records popup won",
                                 "2.50 clear tricks",
                                 "2.60 update records 10",
                                 "3.60 add level_up",
                                 "5.00 remove level_up",
                             }));
    // The score record, then the whole records map.
    EXPECT_EQ(rig.service.calls,
              (std::vector<std::string>{"update_game_progress", "is_connected", "update_game_progress"}));
    EXPECT_EQ(rig.service.bodies, (std::vector<ordered_json>{
                                      {{"table_score", 70}, {"bottom_score", 5}, {"last_trick_length", 2}},
                                      {{"exp", 120}, {"level", 3}},
                                  }));
    // The upload went through: the records take the service's profile.
    EXPECT_EQ(rig.records.calls, std::vector<std::string>{"update 10 None"});
    // The full list is compared, so an additional line on the root logger fails the test as well.
    const auto lines = log.lines();
    EXPECT_EQ(lines, (std::vector<std::string>{"INFO | root | Updating player records on server...",
                                               "INFO | root | ==== Game over for this round. ====="}));
}

TEST(RoundEnd, AbnormalScoresUploadZerosAndTheHostSideWins) {
    RoundEndRig rig;
    rig.env.is_logged_in = true;
    RoundEndInput in = attack_wins_last(false);
    // 197 + 5 = 202 is over the limit of 200. The total becomes 0, the attack loses, and the
    // defending human is therefore on the winning side.
    in.table_score = 197;  // + 5 in the bottom
    tessaro_test::LogCapture log("root");
    const auto result = rig.run(in);
    EXPECT_TRUE(result.score.abnormal);
    EXPECT_TRUE(result.score.is_in_winning_team);
    // The positions 1 and 5 are those of the total and the message in the signed-in sequence; a
    // step added before them shifts both.
    EXPECT_EQ(rig.table.worker[1], "0.50 total 0");
    EXPECT_EQ(rig.table.worker[5], "1.50 message host kept");
    // The uploaded length is 1 although the lead was a pair, so an abnormal round leaves no trace
    // of the real lead.
    EXPECT_EQ(rig.service.bodies.front(),
              (ordered_json{{"table_score", 0}, {"bottom_score", 0}, {"last_trick_length", 1}}));
    EXPECT_EQ(log.lines().front(), "WARNING | root | Abnormal scores!");
}

TEST(RoundEnd, AFailedScoreUploadGivesTheRecordsTheLocalTotal) {
    RoundEndRig rig;
    rig.env.is_logged_in = true;
    // This reply serves both uploads, so the records upload fails too, and the sequence must not
    // depend on either.
    rig.service.progress_reply = std::nullopt;
    rig.run(attack_wins_last(true));
    EXPECT_EQ(rig.records.calls, std::vector<std::string>{"update 10 90"});
    // Nothing is retried; the records upload is still tried once.
    EXPECT_EQ(rig.service.calls,
              (std::vector<std::string>{"update_game_progress", "is_connected", "update_game_progress"}));
}

TEST(RoundEnd, SignedInOfflineSkipsTheRecordsUpload) {
    RoundEndRig rig;
    rig.env.is_logged_in = true;
    rig.env.register_reminder_count = 9;
    rig.service.connected = false;
    const auto result = rig.run(attack_wins_last(true));
    // The score upload is attempted without asking for the connection first; is_connected guards
    // only the records upload.
    EXPECT_EQ(rig.service.calls, (std::vector<std::string>{"update_game_progress", "is_connected"}));
    EXPECT_EQ(result.register_reminder_count, 10);  // signed-in rounds count too, and never remind
    EXPECT_FALSE(result.reminder_shown);
    EXPECT_EQ(rig.table.worker.back(), "3.50 reselect_button off");
}

TEST(RoundEnd, SignedOutRemindersAtTheThreshold) {
    struct Case {
        const char* name;
        int count_before;
        bool mobile;
        bool ad_ready;
        int count_after;
        bool reminder;
        int interstitials;
    };
    // The count is raised first and then compared with 5: 3 becomes 4 and nothing happens, while 4
    // and 7 both reach the threshold and restart at 0. An advert takes the reminder's place only
    // on a phone with one ready; the restart happens either way.
    const Case cases[] = {
        {"below the threshold", 3, false, false, 4, false, 0},
        {"fifth round", 4, false, false, 0, true, 0},
        {"after signed-in rounds", 7, false, false, 0, true, 0},
        {"phone with an ad", 4, true, true, 0, false, 1},
        {"phone without an ad", 4, true, false, 0, true, 0},
        {"desktop ignores a ready ad", 4, false, true, 0, true, 0},
    };
    for (const auto& c : cases) {
        RoundEndRig rig;
        rig.env.register_reminder_count = c.count_before;
        rig.env.is_mobile = c.mobile;
        rig.ads.ready = c.ad_ready;
        const auto result = rig.run(attack_wins_last(false));
        EXPECT_EQ(result.register_reminder_count, c.count_after) << c.name;
        EXPECT_EQ(result.reminder_shown, c.reminder) << c.name;
        EXPECT_EQ(rig.ads.shown, c.interstitials) << c.name;
        // Not even is_connected may be asked when signed out.
        EXPECT_TRUE(rig.service.calls.empty()) << c.name;
        // Signed out: no upload, so the records take the local total.
        EXPECT_EQ(rig.records.calls, std::vector<std::string>{"update 00 90"}) << c.name;
    }
}

TEST(RoundEnd, TheSignInReminderSequence) {
    RoundEndRig rig;
    rig.env.register_reminder_count = 4;
    rig.run(attack_wins_last(false));
    // Stops the test here if the list is short, because end() - 9 would otherwise point before its
    // beginning.
    ASSERT_GE(rig.table.worker.size(), 9u);
    const std::vector<std::string> tail(rig.table.worker.end() - 9, rig.table.worker.end());
    // All nine steps share one stamp: the worker does not wait for the reminder. The windows are
    // scheduled instead, the warning 0.1 and the login popup 5.0 seconds after 2.50.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "2.50 new_button off",
                        "2.50 message showing login reminder ...",
                        "2.50 message opening login window ...",
                        "2.50 message ",
                        "2.50 new_button on",
                        "2.50 game over",
                        "2.50 login_button on",
                        "2.50 save_button off",
                        "2.50 reselect_button off",
                    }));
    EXPECT_EQ(rig.table.gui, (std::vector<std::string>{
                                 "0.10 bottom display",
                                 "0.60 records popup lost",
                                 "1.50 clear tricks",
                                 "1.60 update records 00",
                                 "2.60 warning Login Reminder | By creating a free account and logging in, \n"
                                 "your game experience will be saved on the server, \n"
                                 "and can be synchronized across different devices. | disabled",
                                 "7.50 login popup",
                             }));

    RoundEndRig chinese;
    chinese.env.register_reminder_count = 4;
    chinese.env.is_chinese = true;
    chinese.run(attack_wins_last(false));
    // Index 4 is the warning, after the bottom display, the records popup, the clearing and the
    // records update.
    EXPECT_EQ(chinese.table.gui[4],
              "2.60 warning 登录提醒 | 创建免费账号，登录后，\n您的游戏经验将保存在服务器，\n可在不同设备间同步。 | disabled");
}

TEST(RoundEnd, LevelAndTitleUpTogether) {
    RoundEndRig rig;
    rig.records.result = {true, true};
    rig.run(attack_wins_last(false));  // the human defends and loses
    // Both images appear together at 2.60 but leave separately, 1.5 and 2.0 seconds after the 2.50
    // step.
    EXPECT_EQ(rig.table.gui, (std::vector<std::string>{
                                 "0.10 bottom display",
                                 "0.60 records popup lost",
                                 "1.50 clear tricks",
                                 "1.60 update records 11",
                                 "2.60 add level_up",
                                 "2.60 add title_up",
                                 "4.00 remove level_up",
                                 "4.50 remove title_up",
                             }));
    // Each of the two promotions stops the result sound and plays level_up for itself, hence the
    // repeated pair.
    const std::vector<std::string> sounds = {"0.50 play lost", "2.50 stop lost", "2.50 play level_up",
                                             "2.50 stop lost", "2.50 play level_up"};
    std::vector<std::string> played;
    // The spaces around the word matter: the stamp supplies the first one, and "play_button off"
    // does not match because an underscore follows "play".
    for (const auto& e : rig.table.worker)
        if (e.find(" play ") != std::string::npos || e.find(" stop ") != std::string::npos) played.push_back(e);
    EXPECT_EQ(played, sounds);
}

TEST(RoundEnd, NoSoundWhenEffectsAreOff) {
    RoundEndRig rig;
    rig.env.sound_effect_on = false;
    // Both promotions are switched on so that their sounds are covered as well as the result
    // sound.
    rig.records.result = {true, true};
    rig.run(attack_wins_last(true));
    for (const auto& e : rig.table.worker) {
        EXPECT_EQ(e.find(" play "), std::string::npos) << e;
        EXPECT_EQ(e.find(" stop "), std::string::npos) << e;
    }
}

TEST(RoundEnd, TheStopFlagEndsItBeforeAnyStep) {
    RoundEndRig rig;
    rig.env.is_logged_in = true;
    rig.env.register_reminder_count = 2;
    rig.flag.set();
    const auto result = rig.run(attack_wins_last(true));
    EXPECT_FALSE(result.ran);
    // The count comes back as it was given; a round that ran would have made it 3.
    EXPECT_EQ(result.register_reminder_count, 2);
    EXPECT_TRUE(rig.table.worker.empty());
    EXPECT_TRUE(rig.table.gui.empty());
    EXPECT_TRUE(rig.service.calls.empty());
    EXPECT_TRUE(rig.records.calls.empty());
}

TEST(RoundEnd, AWorkerStopAbandonsTheRemainingSteps) {
    RoundEndRig rig;
    std::stop_source stop;
    rig.env.stop = stop.get_token();
    // Still returns true after the stop is requested, so the sequence has to notice the stop
    // through its token and not through a failed wait.
    rig.env.wait = [&](double s) {
        rig.now += s;
        if (rig.now >= 1.4) stop.request_stop();  // during the wait for the records popup
        return true;
    };
    const auto result = rig.run(attack_wins_last(true));
    EXPECT_TRUE(result.ran);
    EXPECT_FALSE(result.completed);
    EXPECT_TRUE(rig.records.calls.empty());
    // A signed-out run normally reaches "game over" at 2.50. A 1.50 stamp would mean that the
    // sequence jumped from the stopped wait straight to its closing steps.
    EXPECT_EQ(std::count(rig.table.worker.begin(), rig.table.worker.end(), "1.50 game over"), 0);
}

// The same sequence on the game clock itself, sped up: the worker's waits are
// real pauses. Nothing comes before its time (a loaded machine may make it
// late, never early), and the waits keep the steps apart.
TEST(RoundEnd, TimingsOnTheSpedUpClock) {
    game_clock::ScopedSpeed fast(20);
    const auto start = game_clock::now();
    // Measures in game seconds from the start of the test, the same unit as the expected times,
    // whatever the speed.
    const auto elapsed = [start] { return game_clock::Seconds(game_clock::now() - start).count(); };
    RecordingTable table(elapsed);
    RecordingService service;
    RecordingRecords records;
    records.result = {false, true};
    game_clock::EventFlag flag;
    // env.wait is left unset here, unlike in the rig, so the pauses come from the game clock.
    tessaro::RoundEndEnv env;
    env.table = &table;
    env.service = &service;
    env.records = &records;
    env.is_logged_in = true;
    env.shutdown_flag = &flag;
    tessaro::run_round_end(attack_wins_last(true), env);
    table.drain();

    // A stamp is as wide as its time: a slow machine can take ten seconds or more.
    const auto time_of = [](const std::vector<std::string>& list, const std::string& what) {
        // Takes the first entry whose whole text after the stamp matches. The -1 for a missing
        // entry lies below the lower bounds on the worker's times, so a step that never came fails
        // there.
        for (const auto& e : list) {
            const auto space = e.find(' ');
            if (e.substr(space + 1) == what) return std::stod(e.substr(0, space));
        }
        return -1.0;
    };
    // Rounding moves a stamp by up to 0.005 and a difference of two by up to 0.01; the allowance
    // covers both.
    constexpr double early = 0.02;  // the two-decimal stamps
    const std::pair<const char*, double> worker_times[] = {
        {"total 90", 0.5}, {"score display", 1.5}, {"stop won", 3.5}, {"game over", 4.5}};
    double previous = 0;
    double previous_time = 0;
    for (const auto& [what, t] : worker_times) {
        const double seen = time_of(table.worker, what);
        EXPECT_GE(seen, t - early) << what;
        // Measured from the previous step as seen, not as planned, so an earlier delay cannot hide
        // a shortened wait: "stop won" must come at least 3.5 - 1.5 - 0.02 = 1.98 after "score
        // display", however late that was.
        EXPECT_GE(seen - previous_time, t - previous - early) << what;  // each wait in full
        previous = t;
        previous_time = seen;
    }
    // Each callback runs at least its delay after the step that scheduled it.
    const auto gap = [&](const char* gui, const char* worker, double delay) {
        EXPECT_GE(time_of(table.gui, gui) - time_of(table.worker, worker), delay - early) << gui;
    };
    gap("bottom display", "showing_bottom 2", 0.1);
    gap("clear tricks", "score display", 1.0);
    gap("records popup won", "play won", 0.1);
    gap("add title_up", "stop won", 0.1);
    gap("remove title_up", "stop won", 2.0);
    EXPECT_GE(time_of(table.gui, "update records 01"), 2.6 - early);
}

}  // namespace
