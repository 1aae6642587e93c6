#include <QObject>
#include <QThread>

#include <atomic>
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
    kit_test::wait_ms(120);
    EXPECT_EQ(order, (std::vector<std::string>{"now", "next", "early", "late"}));
}

TEST(GuiDispatcher, DestroyedContextCancelsItsCallbacks) {
    int ran = 0;
    auto* context = new QObject;
    schedule_once(0, [&] { ++ran; }, context);
    schedule_once(0.01, [&] { ++ran; }, context);
    QObject keeper;
    schedule_once(0, [&] { ran += 10; }, &keeper);
    delete context;
    kit_test::wait_ms(40);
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
    kit_test::wait_ms(50);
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
    EXPECT_TRUE(kit_test::wait_until([&] { return fired; }, 1000));
}

TEST(GuiDispatcher, IntervalsRepeatOnTheGameClockUntilCancelled) {
    game_clock::ScopedSpeed fast(100);
    int ticks = 0;
    RepeatingTimer timer = schedule_interval(1.0, [&] { ++ticks; });  // 10 ms of real time at this speed
    EXPECT_TRUE(timer.active());
    kit_test::next_frame();
    EXPECT_EQ(ticks, 0) << "the first run comes one interval later";
    ASSERT_TRUE(kit_test::wait_until([&] { return ticks >= 3; }, 2000));
    timer.cancel();
    EXPECT_FALSE(timer.active());
    const int at_cancel = ticks;
    kit_test::wait_ms(40);
    EXPECT_EQ(ticks, at_cancel);
}

TEST(GuiDispatcher, IntervalEndsWithItsContextAndCanCancelItself) {
    game_clock::ScopedSpeed fast(100);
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
    kit_test::wait_ms(60);
    EXPECT_EQ(orphan_ticks, 0);
    EXPECT_EQ(ticks, 2);
}
