#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "widget_kit/gui_dispatcher.h"

using namespace widget_kit;

TEST(GuiDispatcher, ZeroDelayRunsAtTheNextFrameInCallOrder) {
    std::vector<int> order;
    post([&] { order.push_back(1); });
    schedule_once(0, [&] { order.push_back(2); });
    post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());  // never inside the caller
    kit_test::next_frame();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GuiDispatcher, DelaysOrderByDueTimeAndCallbacksScheduledWhileRunningWaitAFrame) {
    game_clock::ScopedManual manual;
    std::vector<std::string> order;
    schedule_once(0.06, [&] { order.push_back("late"); });
    schedule_once(0.02, [&] { order.push_back("early"); });
    post([&] {
        order.push_back("now");
        post([&] { order.push_back("next"); });
    });
    run_due_callbacks();
    EXPECT_EQ(order, (std::vector<std::string>{"now"}));
    run_due_callbacks();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "next"}));
    advance_clock(0.019);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "next"}));
    advance_clock(0.001);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "next", "early"}));
    advance_clock(0.04);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "next", "early", "late"}));
}

TEST(GuiDispatcher, OnTheManualClockCallbacksComeDueOnlyByAnAdvanceAndEachAtItsOwnTime) {
    game_clock::ScopedManual manual;
    const auto start = game_clock::now();
    std::vector<double> at;  // game seconds after the start
    const auto record = [&] { at.push_back(std::chrono::duration<double>(game_clock::now() - start).count()); };
    schedule_once(1.0, record);
    {
        // The event loop alone never brings it: at this speed a timer on
        // real time would fire within 1 ms, before a 20 ms timer set after it.
        game_clock::ScopedSpeed fast(1000);
        bool later = false;
        QTimer::singleShot(20, [&later] { later = true; });
        ASSERT_TRUE(kit_test::wait_until([&later] { return later; }));
    }
    EXPECT_TRUE(at.empty());
    game_clock::advance(game_clock::Seconds(1.0));
    kit_test::next_frame();  // the timer is rearmed by the advance
    EXPECT_EQ(at, (std::vector<double>{1.0}));

    // One advance across several due times stops at each, so a callback that
    // schedules another sees its own time.
    schedule_once(0.5, [&] {
        record();
        schedule_once(0.25, record);
    });
    schedule_once(2.0, record);
    std::vector<std::size_t> seen_at_stops;
    EXPECT_EQ(advance_clock(3.0, [&] { seen_at_stops.push_back(at.size()); }), 3);
    EXPECT_EQ(at, (std::vector<double>{1.0, 1.5, 1.75, 3.0}));
    EXPECT_EQ(seen_at_stops, (std::vector<std::size_t>{1, 2, 3, 4, 4}));
    EXPECT_EQ(game_clock::now() - start, std::chrono::seconds(4));
}

TEST(GuiDispatcher, DestroyedContextCancelsItsCallbacks) {
    game_clock::ScopedManual manual;
    int ran = 0;
    auto* context = new QObject;
    schedule_once(0, [&] { ++ran; }, context);
    schedule_once(0.01, [&] { ++ran; }, context);
    QObject keeper;
    schedule_once(0, [&] { ran += 10; }, &keeper);
    delete context;
    advance_clock(0.04);
    EXPECT_EQ(ran, 10);
}

TEST(GuiDispatcher, CallsFromWorkerThreadsRunOnTheGuiThreadInEachThreadsOrder) {
    const QThread* gui = QThread::currentThread();
    std::atomic<int> wrong_thread{0};
    std::vector<int> seen;  // touched on the GUI thread only
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                post([&, t, i] {
                    if (QThread::currentThread() != gui) ++wrong_thread;
                    seen.push_back(t * 1000 + i);
                });
        });
    }
    for (auto& w : workers) w.join();
    game_clock::ScopedManual manual;  // all of them are due now
    kit_test::next_frame();
    ASSERT_EQ(seen.size(), 200u);
    EXPECT_EQ(wrong_thread.load(), 0);
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        for (int v : seen)
            if (v / 1000 == t) {
                EXPECT_GT(v % 1000, last);
                last = v % 1000;
            }
    }
}

TEST(GuiDispatcher, AThrowingCallbackDoesNotStopTheOthers) {
    int ran = 0;
    post([] { throw std::runtime_error("boom"); });
    post([&] { ++ran; });
    kit_test::next_frame();
    EXPECT_EQ(ran, 1);
}

TEST(GuiDispatcher, DelaysFollowTheGameClockSpeed) {
    game_clock::ScopedSpeed fast(200);
    bool fired = false;
    schedule_once(20.0, [&] { fired = true; });
    // 0.1 s of real time; the bound only guards against a hang.
    EXPECT_TRUE(kit_test::wait_until([&] { return fired; }, 30000));
}

TEST(GuiDispatcher, IntervalsRepeatOnTheGameClockUntilCancelled) {
    game_clock::ScopedManual manual;
    const auto start = game_clock::now();
    std::vector<double> at;
    RepeatingTimer timer = schedule_interval(1.0, [&] {
        at.push_back(std::chrono::duration<double>(game_clock::now() - start).count());
    });
    EXPECT_TRUE(timer.active());
    advance_clock(0.999);
    EXPECT_TRUE(at.empty()) << "the first run comes one interval later";
    advance_clock(2.501);
    EXPECT_EQ(at, (std::vector<double>{1.0, 2.0, 3.0}));
    // Ticks missed while the GUI thread was busy are dropped, not made up:
    // the next comes one interval after the late one.
    game_clock::advance(game_clock::Seconds(3.0));  // now 6.5
    run_due_callbacks();
    advance_clock(1.5);
    EXPECT_EQ(at, (std::vector<double>{1.0, 2.0, 3.0, 6.5, 7.5}));
    timer.cancel();
    EXPECT_FALSE(timer.active());
    advance_clock(5.0);
    EXPECT_EQ(at.size(), 5u);
}

TEST(GuiDispatcher, IntervalEndsWithItsContextAndCanCancelItself) {
    game_clock::ScopedManual manual;
    int orphan_ticks = 0;
    auto* context = new QObject;
    RepeatingTimer orphan = schedule_interval(0.5, [&] { ++orphan_ticks; }, context);
    delete context;
    EXPECT_FALSE(orphan.active());

    int ticks = 0;
    RepeatingTimer self;
    self = schedule_interval(0.5, [&] {
        if (++ticks == 2) self.cancel();
    });
    advance_clock(5.0);
    EXPECT_EQ(orphan_ticks, 0);
    EXPECT_EQ(ticks, 2);
}

// A backlog of callbacks due at once gives the event loop back between
// passes (other events, such as the window's close, are seen in between),
// each pass at least one callback, the order kept.
TEST(GuiDispatcher, ABacklogRunsInSlicesInItsOrder) {
    game_clock::ScopedManual manual;
    std::vector<int> order;
    for (int i = 0; i < 6; ++i)
        post([&order, i] {
            order.push_back(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    auto& d = GuiDispatcher::instance();
    int passes = 0;
    while (order.size() < 6 && passes < 100) {
        EXPECT_GE(d.run_due(std::chrono::milliseconds(1)), 1);
        ++passes;
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(passes, 6);  // a slice shorter than one callback: one a pass
}

// The program's stop drops what waits and what comes, until resumed.
TEST(GuiDispatcher, AStopDropsEveryCallbackUntilResumed) {
    game_clock::ScopedManual manual;
    std::vector<std::string> ran;
    post([&] { ran.push_back("before"); });
    schedule_once(0.5, [&] { ran.push_back("later"); });
    stop_callbacks();
    post([&] { ran.push_back("during"); });
    std::thread([&] { post([&] { ran.push_back("from a worker"); }); }).join();
    advance_clock(1.0);
    EXPECT_TRUE(ran.empty());
    resume_callbacks();
    post([&] { ran.push_back("after"); });
    run_due_callbacks();
    EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
}
