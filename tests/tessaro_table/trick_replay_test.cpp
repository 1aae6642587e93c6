#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "tessaro/round/live_round.h"
#include "game_clock/game_clock.h"
#include "widget_kit/gui_dispatcher.h"
#include "table_fixture.h"

using namespace table_test;
using rules_engine::Trick;
using tessaro::GameScreen;
using tessaro::LiveRound;

namespace {

std::shared_ptr<const tessaro::Texts> replay_texts() {
    auto t = std::make_shared<tessaro::Texts>();
    t->show_trick_history_message = "show_trick_history_message";
    t->complete_trick_history_message = "complete_trick_history_message";
    return t;
}

// A table whose replay runs on a worker thread while the test thread plays
// the GUI on the manual clock: it records every change of the trick areas
// (cards per seat) and of the message line.
struct ReplayTable {
    ReplayTable() {
        auto env = test_environment(table.live);
        env.texts = [] { return replay_texts(); };
        env.shutdown_flag = &shutdown;
        table.context.init(std::move(env));
        table.live.with([&](LiveRound& f) { f.human_input = table.seat; });
        table.root->message_label->setText("before");
    }
    ~ReplayTable() { table.context.init(test_environment()); }

    std::string areas() const {
        std::string s;
        for (int seat = 0; seat < 4; ++seat) s += std::to_string(table.root->trick_layer(seat)->items().size());
        return s;
    }
    // Runs the replay. Each step waits until the worker sleeps on the clock
    // (or has returned), lets the GUI run what is due, then moves the clock to
    // the next due callback or the end of the worker's pause. `each_pass`
    // (GUI thread, each step) may ask for a stop.
    void run(std::vector<Trick> history, std::optional<Trick> in_progress,
             const std::function<void(ReplayTable&)>& each_pass = {}) {
        game_clock::ScopedManual manual;
        record();
        std::atomic<bool> done{false};
        const auto start = game_clock::now();
        std::jthread worker([&, history, in_progress](std::stop_token) {
            table.root->replay_tricks(history, in_progress, source.get_token());
            returned_at = game_clock::now();
            done = true;
        });
        auto& dispatcher = widget_kit::GuiDispatcher::instance();
        // Once a stop is asked for, the clock waits for the worker's return.
        const auto settled = [&] {
            return done || (!source.stop_requested() && !shutdown.is_set() && game_clock::sleepers() > 0);
        };
        for (;;) {
            // Real time only guards against a worker that never comes back.
            QElapsedTimer guard;
            guard.start();
            while (!settled() && guard.elapsed() < 30000) std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (!settled()) {
                ADD_FAILURE() << "the worker neither sleeps nor returns";
                source.request_stop();
                break;
            }
            widget_kit::run_due_callbacks();
            pump();
            record();
            if (each_pass) each_pass(*this);
            if (!settled()) continue;
            auto next = dispatcher.next_due();
            if (const auto wake = game_clock::next_wake(); wake && (!next || *wake < *next)) next = wake;
            if (!next) break;  // the worker has returned and nothing is due
            game_clock::advance_to(*next);
        }
        worker.join();
        record();
        seconds = std::chrono::duration<double>(returned_at - start).count();
    }
    void record() {
        // Emptied areas are left out: a clear and the next trick's first play
        // may be drawn in one pass.
        const std::string a = areas();
        if (a != "0000" && (changes.empty() || changes.back() != a)) changes.push_back(a);
        const std::string m = table.root->message_label->text().toStdString();
        if (messages.empty() || messages.back() != m) messages.push_back(m);
    }

    TestTable table;
    game_clock::EventFlag shutdown;
    std::stop_source source;
    std::vector<std::string> changes, messages;
    game_clock::TimePoint returned_at{};
    double seconds = 0;
};

const std::vector<Trick> three_tricks{
    {{0, cards("AS")}, {1, cards("KS")}, {2, cards("2S")}, {3, cards("3S")}},
    {{1, cards("AH AH")}, {2, cards("2H 3H")}, {3, cards("4H 5H")}, {0, cards("6H 8H")}},
    {{2, cards("AC")}, {3, cards("KC")}, {0, cards("QC")}, {1, cards("JC")}},
};

}  // namespace

TEST(TrickReplay, PlaysBuildUpSeatBySeatOneSecondApart) {
    ReplayTable t;
    t.run(three_tricks, std::nullopt);
    const std::vector<std::string> expected{"1000", "1100", "1110", "1111", "0200", "0220",
                                            "0222", "2222", "0010", "0011", "1011", "1111"};
    EXPECT_EQ(t.changes, expected);
    EXPECT_EQ(t.areas(), "0000");
    EXPECT_EQ(t.messages,
              (std::vector<std::string>{"before", "show_trick_history_message", "complete_trick_history_message"}));
    EXPECT_DOUBLE_EQ(t.seconds, 12.0);  // twelve plays, one second of game time each
}

TEST(TrickReplay, TheTrickInProgressFollowsAndStays) {
    struct Case {
        const char* name;
        std::vector<Trick> history;
        std::optional<Trick> in_progress;
        std::vector<std::string> changes;
        std::string last;
        std::vector<std::string> messages;
    };
    const std::vector<std::string> both{"before", "show_trick_history_message", "complete_trick_history_message"};
    const std::vector<Case> cases{
        {"nothing at all", {}, std::nullopt, {}, "0000", {"before"}},
        {"two plays in progress", {}, Trick{{3, cards("AD")}, {0, cards("2D")}}, {"0001", "1001"}, "1001", both},
        {"an empty trick in progress", {}, Trick{}, {}, "0000", both},
        {"an empty past trick", {Trick{}}, std::nullopt, {}, "0000", both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayTable t;
        t.run(c.history, c.in_progress);
        EXPECT_EQ(t.changes, c.changes);
        EXPECT_EQ(t.areas(), c.last);
        // Without a pause in between, the opening message may be replaced
        // before a pass of the GUI sees it: the last one is what counts.
        EXPECT_EQ(t.messages.back(), c.messages.back());
        // Nothing to replay: no replay message at all, not even for a moment.
        if (c.messages.size() == 1) {
            EXPECT_EQ(t.messages.size(), 1u);
        }
    }
}

// A new round during a replay stops the old worker at once: through its own
// stop token, or the process-wide flag; in a past trick or in the trick in
// progress. The clock stands still after the stop, so only the stop can end
// the worker's pause.
TEST(TrickReplay, AStopEndsTheReplayInTheMiddleOfAPause) {
    struct Case {
        const char* name;
        bool by_flag;
        bool in_progress;
    };
    for (const Case c : {Case{"token, past trick", false, false}, Case{"flag, past trick", true, false},
                         Case{"token, trick in progress", false, true}, Case{"flag, trick in progress", true, true}}) {
        SCOPED_TRACE(c.name);
        ReplayTable t;
        game_clock::TimePoint asked{};
        const std::vector<Trick> history = c.in_progress ? std::vector<Trick>{} : three_tricks;
        const std::optional<Trick> in_progress =
            c.in_progress ? std::optional<Trick>(three_tricks[1]) : std::nullopt;
        t.run(history, in_progress, [&](ReplayTable& r) {
            if (asked == game_clock::TimePoint{} && r.areas() != "0000") {
                asked = game_clock::now();
                if (c.by_flag)
                    r.shutdown.set();
                else
                    r.source.request_stop();
            }
        });
        ASSERT_NE(asked, game_clock::TimePoint{});
        EXPECT_EQ(t.returned_at, asked);
        EXPECT_EQ(t.areas(), "0000");  // the table is emptied
        EXPECT_EQ(t.messages.back(), "show_trick_history_message");
    }
}
