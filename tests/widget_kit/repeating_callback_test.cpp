/*
 * Pins down schedule_repeating: runs come one interval apart, the first an interval after the
 * call, until the callback answers false or throws, or its context object is deleted. Two tests
 * step a manual clock, which makes run times exact; the worker test uses a fast clock and waits
 * instead.
 */
#include <QObject>
#include <QThread>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_clock/game_clock.h"
#include "kit_test_support.h"
#include "widget_kit/gui_dispatcher.h"

using namespace widget_kit;

TEST(ScheduleRepeating, RunsOneIntervalApartUntilItAnswersFalse) {
    game_clock::ScopedManual manual;
    int runs = 0;
    std::vector<game_clock::TimePoint> at;
    const auto start = game_clock::now();
    schedule_repeating(0.25, [&] {
        at.push_back(game_clock::now());
        // Runs one to three answer true; the fourth compares 4 < 4 and ends the series.
        return ++runs < 4;
    });
    run_due_callbacks();
    advance_clock(0.249);
    EXPECT_EQ(runs, 0) << "the first run comes one interval later";
    advance_clock(0.001);
    EXPECT_EQ(runs, 1);
    // One step spans three intervals, yet each run sees its own due time: 500, 750 and 1000 ms.
    advance_clock(0.75);
    EXPECT_EQ(runs, 4);
    advance_clock(2.5);  // ten more intervals: no fifth run
    EXPECT_EQ(runs, 4);
    ASSERT_EQ(at.size(), 4u);
    for (std::size_t i = 0; i < at.size(); ++i)
        EXPECT_EQ(at[i] - start, std::chrono::milliseconds(250 * (i + 1))) << "run " << i;
}

TEST(ScheduleRepeating, FromAWorkerThreadItRunsOnTheGuiThread) {
    game_clock::ScopedSpeed fast(100);
    const QThread* gui = QThread::currentThread();
    std::atomic<int> runs{0}, off_gui{0};
    std::thread worker([&] {
        schedule_repeating(0.25, [&] {
            if (QThread::currentThread() != gui) ++off_gui;
            return ++runs < 3;
        });
    });
    worker.join();
    ASSERT_TRUE(kit_test::wait_until([&] { return runs.load() == 3; }));
    EXPECT_EQ(off_gui.load(), 0);
}

TEST(ScheduleRepeating, AThrowOrTheContextsEndStopsIt) {
    game_clock::ScopedManual manual;
    int thrown = 0;
    schedule_repeating(0.25, [&]() -> bool {
        ++thrown;
        throw std::runtime_error("poll failed");
    });
    int orphan = 0;
    auto* context = new QObject;
    // The answer is true at each run, so the context's deletion is what must end this series.
    schedule_repeating(0.25, [&] { return ++orphan > 0; }, context);
    advance_clock(0.25);
    ASSERT_EQ(thrown, 1);
    ASSERT_EQ(orphan, 1);
    delete context;
    advance_clock(2.5);  // ten more intervals
    EXPECT_EQ(thrown, 1);
    EXPECT_EQ(orphan, 1);
}
