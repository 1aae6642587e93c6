// Whole rounds on the sped-up clock: the tricks, their order and points, the
// round end's verdict against the card rules' own count, a save in the
// middle of a round resumed to the same end, the table after the end, and a
// round played against a recording table with no widget at all.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "tessaro/round/live_round.h"
#include "rules_engine/shared_random.h"
#include "rules_engine/trick_scoring.h"
#include "round_fixture.h"
#include "tessaro/round/round_table.h"
#include "tessaro/round/round_worker.h"
#include "tessaro/round/saved_round.h"
#include "tessaro/table/game_screen.h"
#include "tests/support/temp_dir.h"
#include "widget_kit/gui_dispatcher.h"

namespace round_test {
namespace {

using rules_engine::Trick;
using tessaro::GameScreen;
using tessaro::RoundEnd;
using tessaro::RoundOutcome;
using tessaro::LiveRound;

bool contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Everything a finished round must show, recomputed from its tricks with the
// card rules alone.
void expect_whole_round(const RoundOutcome& o, const tessaro::RoundStore& live) {
    // A failed assertion returns from this helper only, not from the calling test; the loop over
    // random rounds therefore asks HasFailure() afterwards.
    ASSERT_EQ(o.end, RoundEnd::Finished);
    // 25 cards a seat: 25 tricks when every play is one card, fewer with pairs and tractors.
    const auto& tricks = o.trick_history;
    ASSERT_GE(tricks.size(), 1u);
    ASSERT_LE(tricks.size(), 25u);
    EXPECT_EQ(o.miscounted_plays, 0);
    // Collects the bottom first and then each play, so that 8 + 4 x 25 cards must come together
    // again at the end.
    std::vector<Card> seen = o.bottom;
    std::map<int, std::size_t> played_by;
    std::int64_t points = 0, attack_points = 0;
    std::array<std::int64_t, 4> seat_points{};
    // Starts at the recorded leader and then follows the winners recomputed here, so a trick won
    // by the wrong seat in the round shows up as a wrong leader of the next trick.
    int leader = o.trick_leader;
    EXPECT_EQ(leader, o.host) << "a new round's first trick is the host's";
    for (std::size_t t = 0; t < tricks.size(); ++t) {
        const Trick& trick = tricks[t];
        ASSERT_EQ(trick.size(), 4u) << "trick " << t;
        EXPECT_EQ(trick.front().player, leader) << "trick " << t << " is led by the last winner";
        std::set<int> players;
        for (std::size_t i = 0; i < 4; ++i) {
            // Play goes round the table from the leader: with seat 2 leading, the entries must
            // belong to 2, 3, 0 and 1.
            EXPECT_EQ(trick[i].player, (leader + int(i)) % 4) << "trick " << t;
            EXPECT_EQ(trick[i].cards.size(), trick.front().cards.size()) << "trick " << t;
            players.insert(trick[i].player);
            played_by[trick[i].player] += trick[i].cards.size();
            seen.insert(seen.end(), trick[i].cards.begin(), trick[i].cards.end());
        }
        EXPECT_EQ(players.size(), 4u);
        const std::int64_t p = rules_engine::calculate_score(trick);
        const int winner = rules_engine::get_winner(trick, o.trump_suit, rules_engine::LEAD_RANK);
        // A trick worth 20 won by seat 3 adds 20 to the round's points and to seat 3, but to the
        // attack only if seat 3 is in the attack team.
        points += p;
        seat_points[std::size_t(winner)] += p;
        if (contains(o.attack_team, winner)) attack_points += p;
        leader = winner;
    }
    std::sort(seen.begin(), seen.end());
    // Compares sorted lists rather than sets, because the deck holds cards twice and a set would
    // hide a lost or doubled copy.
    EXPECT_EQ(seen, sorted_deck()) << "108 cards: the bottom and every play";
    for (const auto& [seat, n] : played_by) EXPECT_EQ(n, 25u) << "seat " << seat;
    for (const auto& h : o.hands) EXPECT_TRUE(h.empty());
    // The bottom is wrapped as a single trick entry so that the same scoring function can count
    // its points.
    const rules_engine::TrickEntry bottom{leader, o.bottom};
    const std::int64_t bottom_points = rules_engine::calculate_score(std::span(&bottom, 1));
    // The deck's points are fixed: if the tricks brought 170, the bottom must hold the other 30.
    EXPECT_EQ(points + bottom_points, 200);
    EXPECT_EQ(o.last_winner, leader);
    EXPECT_EQ(o.scores, seat_points);
    // The table score covers the tricks alone; the bottom only enters the total worked out below.
    EXPECT_EQ(o.table_score, attack_points);

    const bool attack_last = contains(o.attack_team, leader);
    // The bottom counts for the attack only if it won the last trick; otherwise both its points
    // and the trick's width go in as 0. The width is the number of cards each seat played, so a
    // last trick of pairs passes 2.
    const std::int64_t total = rules_engine::calculate_total_score(
        attack_points, attack_last ? bottom_points : 0, attack_last ? int(tricks.back().front().cards.size()) : 0);
    const auto& end = o.round_end;
    EXPECT_TRUE(end.completed);
    EXPECT_EQ(end.score.total, total);
    EXPECT_EQ(end.score.attack_wins, total >= 80);
    // Both sides are booleans: with a total of 95 an attacker is on the winning side and a
    // defender is not, and with 60 it is the other way round.
    EXPECT_EQ(end.score.is_in_winning_team, o.is_in_attack_team == (total >= 80));
    EXPECT_EQ(live.snapshot().total_attack_score, total);
    EXPECT_TRUE(live.with([](const LiveRound& r) { return r.is_game_over; }));
}

TEST(FullRound, RandomRoundsPlayToTheirEndByTheRules) {
    // A few seconds here; the soak target runs 1,000 (TESSARO_FULL_ROUND_SOAK=1000).
    const char* env = std::getenv("TESSARO_FULL_ROUND_SOAK");
    // Text that is not a number gives 0 rounds, and then the final check that more than half were
    // finished fails as 0 > 0.
    const int rounds = env ? std::atoi(env) : 60;
    RoundHarness h(false, 20000);
    h.play_whole_rounds();
    std::map<RoundEnd, int> ends;
    for (int i = 0; i < rounds; ++i) {
        // Seed and script both follow from i alone, so the seed and index printed on a failure
        // tell how that round was set up.
        rules_engine::seed_random(std::uint64_t(5000 + i));
        // Mixes the human's behaviour over the rounds: round 6 makes no human call, anti-calls and
        // skips, while round 7 has call_after 8 and does neither of the other two.
        h.script.call_after = (i % 3 == 0) ? std::nullopt : std::optional<int>(1 + i % 20);
        h.script.anti_call = i % 2 == 0;
        h.script.skip = i % 5 == 1;
        h.start();
        const auto o = h.finish(60);
        ASSERT_TRUE(o) << "round " << i << " did not end within 60 s of real time";
        ++ends[o->end];
        // These rounds end before there is a full set of tricks to check. Any other end goes to
        // the helper, whose first assertion rejects everything but Finished.
        if (o->end == RoundEnd::NoCall || o->end == RoundEnd::EarlyEnd) continue;
        expect_whole_round(*o, h.driver.live);
        // Also sees non-fatal failures, so the run stops at the first bad round and names it
        // instead of burying it under later ones.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << i << " (seed " << 5000 + i << ")";
            break;
        }
    }
    std::printf("rounds: %d, played to the end %d, early end %d, no call %d\n", rounds, ends[RoundEnd::Finished],
                ends[RoundEnd::EarlyEnd], ends[RoundEnd::NoCall]);
    // Guards against a run that checks next to nothing: of 60 rounds at least 31 must be played to
    // their end.
    EXPECT_GT(ends[RoundEnd::Finished], rounds / 2);
    // Progress is updated once for each finished round, and not for rounds that ended early or
    // without a call.
    EXPECT_EQ(h.progress_updates.load(), ends[RoundEnd::Finished]);
    // Taken over all rounds of the loop, so a new round's worker must not overlap the last one's.
    EXPECT_EQ(h.driver.max_concurrent_workers(), 1);
    EXPECT_EQ(h.driver.callback_counts().out_of_round.load(), 0u);
}

TEST(FullRound, OneRecordPerTrickEachAtItsStart) {
    RoundHarness h(false, 5000);
    h.play_whole_rounds();
    rules_engine::seed_random(77);
    h.script.skip = true;
    std::mutex mutex;
    std::vector<std::shared_ptr<const tessaro::SavedRound>> records;
    // Keeps the shared pointers themselves, under the mutex that the test also takes before it
    // reads the list.
    h.driver.hooks.on_record = [&](const std::shared_ptr<const tessaro::SavedRound>& r) {
        std::lock_guard lock(mutex);
        records.push_back(r);
    };
    h.start();
    const auto o = h.finish(60);
    std::lock_guard lock(mutex);
    ASSERT_TRUE(o);
    if (o->end != RoundEnd::Finished) GTEST_SKIP() << "this deal ended early";
    ASSERT_EQ(records.size(), o->trick_history.size()) << "one record per trick";
    std::size_t played = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const auto& v = records[k]->values;
        EXPECT_EQ(v.trick_history.size(), k) << "record " << k << " is taken before trick " << k + 1;
        // Sums the cards each seat has given up so far: after a trick of singles and a trick of
        // pairs every saved hand must hold 25 - 3 = 22 cards.
        if (k > 0) played += o->trick_history[k - 1].front().cards.size();
        for (const auto& hand : v.saved_hands) EXPECT_EQ(hand.size(), 25 - played);
        // The first record has no trick behind it, so its leader is the host; later ones name the
        // winner of the trick just finished.
        const int leader = k == 0 ? o->host : rules_engine::get_winner(o->trick_history[k - 1], o->trump_suit,
                                                                        rules_engine::LEAD_RANK);
        EXPECT_EQ(v.saved_trick_winner, leader);
        if (k > 0) {
            // Would fail if the records shared one live set of hands instead of each holding the
            // hands of its own moment.
            EXPECT_NE(records[k]->values.saved_hands, records[k - 1]->values.saved_hands);
            EXPECT_NE(records[k]->game_state_id.size(), 0u);
        }
    }
    EXPECT_TRUE(records.front()->values.trick_history.empty());
    EXPECT_FALSE(records.front()->values.is_partner_revealed);
}

TEST(FullRound, SavedInTheMiddleAndResumedItEndsTheSame) {
    test_support::TempDir dir;
    RoundHarness h(false, 5000);
    h.play_whole_rounds();
    h.script.skip = true;
    // Computer calls only: the deal does not hang on the test thread's timing.
    h.script.call_after = std::nullopt;
    std::optional<RoundOutcome> first;
    std::mutex mutex;
    std::shared_ptr<const tessaro::SavedRound> mid;
    h.driver.hooks.on_record = [&](const std::shared_ptr<const tessaro::SavedRound>& r) {
        std::lock_guard lock(mutex);
        // Ten finished tricks means the record taken just before the eleventh. If no round gets
        // that far, mid stays null and the assertion below ends the test.
        if (r->values.trick_history.size() == 10) mid = r;
    };
    // Not every deal is played out, so up to twenty seeds are tried and the loop stops at the
    // first finished round, which is the one to compare with.
    for (std::uint64_t seed = 300; seed < 320 && !first; ++seed) {
        rules_engine::seed_random(seed);
        h.start();
        auto o = h.finish(60);
        if (o && o->end == RoundEnd::Finished) first = o;
    }
    // The hook has to go before the lock below is taken: the test holds that mutex through the
    // resumed round, and a hook still in place would block on it and could also replace mid.
    h.driver.hooks.on_record = {};
    std::lock_guard lock(mutex);
    ASSERT_TRUE(first && mid);

    // Through the file, as a load does it.
    const auto path = dir.path() / "game_state_save.dat";
    tessaro::write_saved_round(*mid, path);
    const auto loaded = tessaro::read_saved_round(path);
    ASSERT_TRUE(loaded);
    // Empties the round first, so that what the resumed round starts from comes from the restore
    // and not from the finished round still in the store.
    h.driver.clear_game_state();
    // The attack total is passed separately and comes from the record in memory, while the other
    // values come from the file just read.
    tessaro::restore_loaded_round(h.driver.live, *loaded, mid->attack_total_at_capture);
    h.driver.start_worker();
    const auto resumed = h.finish(60);
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(resumed->resumed);
    ASSERT_EQ(resumed->end, RoundEnd::Finished);
    // The first ten tricks come from the save and the rest are played anew, so equality means that
    // every later play was chosen the same way again.
    EXPECT_EQ(resumed->trick_history, first->trick_history);
    EXPECT_EQ(resumed->table_score, first->table_score);
    EXPECT_EQ(resumed->scores, first->scores);
    EXPECT_EQ(resumed->round_end.score, first->round_end.score);
    EXPECT_EQ(resumed->defense_team, first->defense_team);
    // For a resumed round the leader is that of the first trick played after the load, not the
    // host as in a new round.
    EXPECT_EQ(resumed->trick_leader, mid->values.saved_trick_winner);
}

TEST(FullRound, AFollowWithTooManyCardsGivesUpOnlyTheKeptOnes) {
    RoundHarness h(false, 5000);
    h.play_whole_rounds();
    // With auto-play off the script's play function below chooses the human's cards.
    h.script.auto_play = false;
    h.script.skip = true;
    h.script.call_after = std::nullopt;
    // The human's turn: one card more than the lead whenever it follows and can.
    h.script.play = [](const std::vector<Card>& hand, const Trick& trick) -> std::optional<std::vector<Card>> {
        const std::size_t lead = trick.empty() ? 1 : trick.front().cards.size();
        // Leading plays one card. Following a pair with 12 cards in hand gives three, but with
        // only two left the minimum keeps it at two, so the last trick cannot be overplayed.
        const std::size_t n = std::min(hand.size(), trick.empty() ? lead : lead + 1);
        return std::vector<Card>(hand.begin(), hand.begin() + std::ptrdiff_t(n));
    };
    // In place before the first round starts, and it gathers the lines of all seeds tried.
    table_test::LogCapture log;
    std::optional<RoundOutcome> o;
    for (std::uint64_t seed = 40; seed < 60; ++seed) {
        rules_engine::seed_random(seed);
        h.start();
        o = h.finish(60);
        ASSERT_TRUE(o);
        if (o->end == RoundEnd::Finished) break;
    }
    ASSERT_TRUE(o && o->end == RoundEnd::Finished);
    // Makes sure the oversized follow really happened; otherwise the checks below would pass on an
    // ordinary round.
    EXPECT_GT(o->miscounted_plays, 0);
    // Every play kept the lead's count, and every card is still in the round.
    std::vector<Card> seen = o->bottom;
    for (const auto& trick : o->trick_history)
        for (const auto& entry : trick) {
            // Shows that the surplus card never reached the trick, while the full deck below shows
            // that it went back to the hand rather than being lost.
            EXPECT_EQ(entry.cards.size(), trick.front().cards.size());
            seen.insert(seen.end(), entry.cards.begin(), entry.cards.end());
        }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, sorted_deck());
    const auto lines = log.lines();
    // Matches only the fixed parts of the message, so the card counts in it may vary with the
    // deal.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Player 0 played ") != std::string::npos && l.find(" cards, expected ") != std::string::npos;
    }));
}

TEST(FullRound, TheTableAfterTheRoundEnd) {
    RoundHarness h(true, 2000);
    h.play_whole_rounds();
    h.script.skip = true;
    h.script.call_after = std::nullopt;
    std::optional<RoundOutcome> o;
    for (std::uint64_t seed = 900; seed < 920; ++seed) {
        rules_engine::seed_random(seed);
        h.start();
        o = h.finish(60);
        ASSERT_TRUE(o);
        if (o->end == RoundEnd::Finished) break;
    }
    ASSERT_TRUE(o && o->end == RoundEnd::Finished);
    // The end's callbacks come due: the trick boxes are emptied 1 s after the
    // score, and the last of them (the sign-in popup) opens 5 s after the end.
    widget_kit::advance_clock(6.0, [] { QCoreApplication::processEvents(); });
    auto& root = *h.table->root;
    const auto f = h.driver.live.snapshot();
    EXPECT_EQ(f.is_showing_bottom, 2);
    // The widget's text is compared with the live state, so the label must have been refreshed
    // after the last change of the total.
    EXPECT_EQ(root.score_label_2->text().toLongLong(), f.total_attack_score);
    EXPECT_FALSE(root.play_button->isEnabled());
    EXPECT_FALSE(root.auto_play_button->isEnabled());
    EXPECT_FALSE(root.save_button->isEnabled());
    EXPECT_FALSE(h.reselect_button->isEnabled());
    EXPECT_TRUE(h.login_button->isEnabled());
    EXPECT_TRUE(f.trick_in_progress.empty());
    // The seat labels of the last trick: the partner named once known, else every seat's points but the host's.
    const auto r = h.driver.live.with([](const LiveRound& state) { return state; });
    // A missing host becomes -1, and the assertion stops the test before it could be used as an
    // index.
    const int host = f.host_player.value_or(-1);
    ASSERT_GE(host, 0);
    const auto label = [&](int seat) { return root.player_host_label[std::size_t(seat)]->text().toStdString(); };
    // A defence of two is the host and a partner, who gets the label; a defence of one means that
    // the host plays alone and carries the label.
    if (r.is_partner_revealed && o->defense_team.size() == 2) {
        EXPECT_EQ(label(r.saved_partners[std::size_t(host)].front()), "PARTNER");
    } else if (r.is_partner_revealed) {
        EXPECT_EQ(label(host), "ALONE");
    } else {
        for (int seat = 0; seat < 4; ++seat) {
            if (seat == host) continue;
            EXPECT_EQ(label(seat), std::to_string(r.saved_scores[std::size_t(seat)]));
        }
    }
    EXPECT_EQ(h.driver.callback_counts().out_of_round.load(), 0u);
}


// The round table as calls: every write and action, in the order the worker
// made them; a scheduled action runs at once, on the worker.
class RecordingTable final : public tessaro::RoundTable {
public:
    // Keeps a reference to the store, which must outlive the table; the environment is built once
    // and then handed out by reference.
    explicit RecordingTable(tessaro::RoundStore& live) : live_(live), env_(round_environment(live)) {}

    // Returns a copy made under the lock, so a caller can search it without holding up a worker
    // that is still adding calls.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t count(const std::string& call) const {
        const auto all = calls();
        return std::size_t(std::count(all.begin(), all.end(), call));
    }
    // rfind from position 0 matches only at the start. The trailing space matters in a prefix:
    // "play " leaves out "play_button on" but does take in "play missing".
    std::size_t count_prefix(const std::string& prefix) const {
        const auto all = calls();
        return std::size_t(std::count_if(all.begin(), all.end(), [&](const std::string& c) {
            return c.rfind(prefix, 0) == 0;
        }));
    }

    // Drops the delay, so the list shows the order of scheduling and not of due times. No lock is
    // held here, which lets fn call back into add() without blocking itself.
    void schedule(double, std::function<void()> fn) override { fn(); }
    // This and the next two setters write the live round as well as the list, because the checks
    // after the round read the total and the game-over flag from the store.
    void set_showing_bottom(int mode) override {
        live_.with([mode](LiveRound& f) { f.is_showing_bottom = mode; });
        add("showing_bottom " + std::to_string(mode));
    }
    void set_total_attack_score(std::int64_t total) override {
        live_.with([total](LiveRound& f) { f.total_attack_score = total; });
        add("total " + std::to_string(total));
    }
    void set_game_over() override {
        live_.with([](LiveRound& r) { r.is_game_over = true; });
        add("game_over");
    }
    void set_enabled(const std::string& button, bool enabled) override {
        add(button + (enabled ? " on" : " off"));
    }
    void set_message(const std::string& text) override { add("message " + text); }
    void update_score_display() override { add("score"); }
    void play_sound(const std::string& name) override { add("sound " + name); }
    void stop_sound(const std::string& name) override { add("stop_sound " + name); }
    void update_bottom_display() override { add("bottom"); }
    void clear_trick_display() override { add("clear_tricks"); }
    void open_records_popup(bool) override { add("records_popup"); }
    void update_records_popup(bool, bool) override { add("records_update"); }
    void add_level_up_image() override { add("level_up"); }
    void remove_level_up_image() override { add("level_up off"); }
    void add_title_up_image() override { add("title_up"); }
    void remove_title_up_image() override { add("title_up off"); }
    void open_warning_popup(const std::string& title, const std::string&, bool) override { add("warning " + title); }
    void open_login_popup() override { add("login_popup"); }

    const tessaro::TableEnvironment& environment() const override { return env_; }
    void offer_calls(std::array<int, 6>) override { add("offer_calls"); }
    void set_calling_buttons(const std::vector<Suit>& names, bool enabled) override {
        add("calling_buttons " + std::to_string(names.size()) + (enabled ? " on" : " off"));
    }
    void disable_calling_buttons() override { add("calling_buttons off"); }
    void set_host_label(int seat, const std::string& text) override {
        add("host_label " + std::to_string(seat) + " " + text);
    }
    void update_player_score(std::optional<std::array<int, 4>>, bool clear_score) override {
        add(clear_score ? "player_score clear" : "player_score");
    }
    // A called card is recorded as such and nothing more. Otherwise the seat must already have an
    // entry in the trick it is shown for; if not, "play missing" marks a display that came without
    // its play.
    void update_trick_display(const Trick& trick, int player_id, std::optional<Card> called_card,
                              std::optional<int>) override {
        if (called_card) {
            add("called_card " + std::to_string(player_id));
            return;
        }
        const bool shown = std::any_of(trick.begin(), trick.end(), [&](const auto& e) { return e.player == player_id; });
        add(shown ? "play " + std::to_string(player_id) : "play missing");
    }
    void show_auto_play_taken(const std::string&, bool) override { add("auto_play_taken"); }
    void replay_tricks(const std::vector<Trick>&, const std::optional<Trick>&, std::stop_token) override {
        add("replay");
    }
    void clear_bottom_area() override { add("clear_bottom"); }
    void update_hand_display() override { add("hand"); }
    void clear_host_label() override { add("clear_host_label"); }
    void update_host_label() override { add("host_label"); }
    // Both flags always leave a mark: true and false give "trump called -", false and true give
    // "trump - trump".
    void update_trump_display(bool show_called, bool show_trump) override {
        add(std::string("trump ") + (show_called ? "called" : "-") + (show_trump ? " trump" : " -"));
    }
    void animate_pickup_bottom(int player_id, std::optional<double>, const std::string&) override {
        add("pickup " + std::to_string(player_id));
    }
    void animate_assign_bottom(int player_id) override { add("assign " + std::to_string(player_id)); }
    void open_anti_call_prompt(std::weak_ptr<tessaro::HumanInput>, std::uint64_t) override { add("anti_call_prompt"); }

private:
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    tessaro::RoundStore& live_;
    tessaro::TableEnvironment env_;
    // Mutable so that the const readers can lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

TEST(RecordedTable, TheWorkerPlaysAWholeRoundAgainstTheInterface) {
    // Taken before the harness exists, so that a widget made by the harness or the round counts as
    // new in the last check.
    const QList<QWidget*> widgets_before = QApplication::allWidgets();
    RoundHarness h(false);
    h.play_whole_rounds();
    h.script.skip = true;
    h.script.call_after = std::nullopt;
    std::shared_ptr<RecordingTable> table;
    // Each call replaces the table, so after the loop it holds the calls of the last round alone
    // and the counts of exactly one below are not spoilt by seeds that ended early.
    h.driver.hooks.make_table = [&table](const tessaro::WorkerContext& ctx, const tessaro::RoundButtons&) {
        table = std::make_shared<RecordingTable>(ctx.store());
        return table;
    };
    std::optional<RoundOutcome> o;
    for (std::uint64_t seed = 900; seed < 920; ++seed) {
        rules_engine::seed_random(seed);
        h.start();
        o = h.finish(60);
        ASSERT_TRUE(o);
        if (o->end == RoundEnd::Finished) break;
    }
    ASSERT_TRUE(o && o->end == RoundEnd::Finished);
    expect_whole_round(*o, h.driver.live);
    ASSERT_TRUE(table);

    // The round as the table saw it: the deal's flights, the plays of every
    // trick, the bottom face up at the end.
    const auto calls = table->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "login_button off");
    EXPECT_EQ(table->count("message Starting a new round"), 1u);
    EXPECT_GT(table->count_prefix("pickup "), 20u) << "the deal's flights, the host's pickup";
    EXPECT_GE(table->count_prefix("assign "), 1u) << "the host's burial";
    // Four plays a trick; the recorded number must match exactly, so no play may be shown twice or
    // left out.
    std::size_t plays = 0;
    for (const auto& trick : o->trick_history) plays += trick.size();
    // The prefix would also count "play missing", so this number only proves the plays together
    // with the zero checked next.
    EXPECT_EQ(table->count_prefix("play "), plays);
    EXPECT_EQ(table->count("play missing"), 0u);
    // Play lights up for the human's first turn only: the script switches
    // auto-play on during it, and Play stays out at every later turn.
    EXPECT_EQ(table->count("play_button on"), 1u);
    EXPECT_GE(table->count("play_button off"), o->trick_history.size());
    EXPECT_EQ(table->count("auto_play_button on"), o->trick_history.size()) << "auto-play at each trick's start";
    EXPECT_GE(table->count("clear_tricks"), o->trick_history.size());
    EXPECT_EQ(table->count("game_over"), 1u);
    EXPECT_EQ(table->count("showing_bottom 2"), 1u);
    EXPECT_GE(table->count("hand"), 1u);

    // No widget was made on the way.
    for (QWidget* w : QApplication::allWidgets()) EXPECT_TRUE(widgets_before.contains(w)) << w->metaObject()->className();
}

// One round against a recording table from a stacked deck (the harness ends
// it at the first trick); the table's calls in order.
struct RecordedDeal {
    std::optional<RoundOutcome> outcome;
    std::vector<std::string> calls;
    // A call that never came gives the list's size, one past the last index, which compares as
    // later than everything. Tests therefore first assert that an index is below the size.
    std::ptrdiff_t at(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    }
    // A reverse search turned back into a forward index: in a list of three whose first and last
    // entries match, it gives 3 - 1 - 0 = 2. A call that never came gives -1, earlier than
    // everything.
    std::ptrdiff_t last(const std::string& call) const {
        const auto it = std::find(calls.rbegin(), calls.rend(), call);
        return it == calls.rend() ? -1 : std::ptrdiff_t(calls.size()) - 1 - (it - calls.rbegin());
    }
};

RecordedDeal record_deal(const std::array<std::string, 4>& hands, const std::string& bottom,
                         std::optional<int> human_call_after) {
    RoundHarness h(false);
    h.script.skip = true;
    h.script.call_after = human_call_after;
    const auto deck = stacked_deck({cards(hands[0]), cards(hands[1]), cards(hands[2]), cards(hands[3])}, cards(bottom));
    // Overwrites the deck with the stacked one on every shuffle, so the deal no longer depends on
    // the random seed; the deck is captured by value.
    h.driver.hooks.shuffle = [deck](std::vector<Card>& out) { out = deck; };
    std::shared_ptr<RecordingTable> table;
    h.driver.hooks.make_table = [&table](const tessaro::WorkerContext& ctx, const tessaro::RoundButtons&) {
        table = std::make_shared<RecordingTable>(ctx.store());
        return table;
    };
    h.start();
    RecordedDeal out;
    out.outcome = h.finish();
    // Without a table the list stays empty, and at() then returns 0, which is not below the size
    // of 0, so the callers' assertions still catch it.
    if (table) out.calls = table->calls();
    return out;
}

// Seat 1 calls hearts in deal round 5 (a single 7 and six hearts).
const std::array<std::string, 4> kComputerCall{"", "7H 2H 3H 4H 5H 6H", "7S 7C 7D BJ RJ", "7H 7C 7D BJ"};

TEST(RecordedTable, AComputersCallShowsItsSuitInTheCalledBoxWhileTheDealIsOn) {
    const RecordedDeal d = record_deal(kComputerCall, "7S RJ", std::nullopt);
    ASSERT_TRUE(d.outcome);
    EXPECT_EQ(d.outcome->host, 1);
    // The recording table runs what the worker schedules at once, so the
    // call's table steps follow the claim in scheduling order.
    const auto host = d.at("host_label");
    const auto shown = d.at("trump called -");
    const auto called = d.at("message Player 1 called the card and is the host of this round.");
    const auto rest = d.at("message The rest of the cards are dealt.");
    // Guards the comparisons below, since the index of a missing call would be the list's size.
    ASSERT_LT(called, std::ptrdiff_t(d.calls.size()));
    ASSERT_LT(shown, std::ptrdiff_t(d.calls.size())) << "the called box shows the computer's suit";
    // With shown known to be in the list, this also proves that the host label was written at all.
    EXPECT_LT(host, shown);
    EXPECT_LT(shown, rest) << "the called suit is shown before the rest of the cards are dealt";
    EXPECT_LT(called, rest);
}

// The deal sound loops from the deal's start until the deal is over, whether
// somebody called or nobody could.
TEST(RecordedTable, TheDealSoundLoopsFromTheFirstCardUntilTheDealIsOver) {
    struct Deal {
        const char* name;
        std::array<std::string, 4> hands;
        std::string bottom;
        std::optional<int> human_call_after;
        RoundEnd end;
    };
    // The two deals reach the end of dealing by different ways: seat 1 calls in the first, and in
    // the second even a human set to call after 2 finds nothing to call with.
    const Deal deals[] = {
        {"computer call", kComputerCall, "7S RJ", std::nullopt, RoundEnd::FirstTrick},
        // Both 7s of every suit in one place: nobody can call.
        {"no call", {"7S 7S", "7H 7H", "7C 7C", "BJ BJ RJ RJ"}, "7D 7D", 2, RoundEnd::NoCall},
    };
    for (const Deal& deal : deals) {
        SCOPED_TRACE(deal.name);
        const RecordedDeal d = record_deal(deal.hands, deal.bottom, deal.human_call_after);
        ASSERT_TRUE(d.outcome);
        EXPECT_EQ(d.outcome->end, deal.end);
        // Exactly one start and one stop, so the first position found below is also the only one.
        EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "sound deal"), 1);
        EXPECT_EQ(std::count(d.calls.begin(), d.calls.end(), "stop_sound deal"), 1);
        const auto on = d.at("sound deal"), off = d.at("stop_sound deal");
        EXPECT_LT(on, d.at("pickup 0")) << "looping before the first card flies";
        // Seat 3 gets the last dealt card. In the computer's deal seat 1 is the host, so the
        // host's pickup of the bottom is recorded under another seat and does not shift this
        // index.
        EXPECT_LT(d.last("pickup 3"), off) << "stopped after the last dealt card";
        EXPECT_LE(off, d.at("clear_bottom")) << "and before anything of the bottom";
        // If a deal never announces the rest of the cards, last() gives -1 and the check holds, so
        // one line serves both deals.
        EXPECT_LT(d.last("message The rest of the cards are dealt."), off);
    }
}

}  // namespace
}  // namespace round_test
