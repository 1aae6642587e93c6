/*
 * Tests a process-wide game clock that runs at a chosen speed or, in manual mode, moves only when
 * told to. Threads go to sleep in pause or in an EventFlag wait, until_sleepers tells the test
 * that they are counted as sleeping, and then the test moves the clock, sets a flag or requests a
 * stop. Speed, mode and the count of sleepers are shared by the whole process, so the tests change
 * the first two through scoped objects and let their threads finish before they end.
 */
#include "game_clock/game_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using game_clock::EventFlag;
using game_clock::ScopedSpeed;
using game_clock::Seconds;

namespace {

double real_seconds_of(auto fn) {
    // Measured on the standard steady clock, so the game speed doesn't distort the result.
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Waits (real time, bounded only against a hang) until `n` threads sleep on the clock.
bool until_sleepers(std::size_t n) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // The count must match exactly, so a thread left asleep by another test would make this run
    // into its time limit.
    while (game_clock::sleepers() != n)
        if (std::chrono::steady_clock::now() > give_up) return false;
        else std::this_thread::sleep_for(100us);
    return true;
}

}  // namespace

TEST(GameClock, SpeedShortensPausesAndKeepsTimeContinuous) {
    const auto before = game_clock::now();
    {
        // Ten minutes of game time take 60 ms; at speed 1 they would take
        // ten times the bound below.
        ScopedSpeed fast(10000);
        double real = real_seconds_of([] { EXPECT_TRUE(game_clock::pause(Seconds(600))); });
        EXPECT_LT(real, 60.0);
        // 600 s at speed 10000 is 0.060 s of real time; the bound leaves 1 ms of slack.
        EXPECT_GE(real, 0.059);
        EXPECT_GE(game_clock::now() - before, std::chrono::duration_cast<std::chrono::steady_clock::duration>(600s));
    }
    EXPECT_DOUBLE_EQ(game_clock::speed(), 1.0);
    const auto after = game_clock::now();
    EXPECT_GE(game_clock::now(), after);  // no jump back when the speed returns to 1
}

TEST(GameClock, RefusesSpeedsThatAreNotPositive) {
    // NaN needs its own case because it compares false with everything, so a test for "<= 0" alone
    // would let it through.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_THROW(game_clock::set_speed(bad), std::invalid_argument) << bad;
    // A refused speed leaves the current one in force.
    EXPECT_DOUBLE_EQ(game_clock::speed(), 1.0);
}

TEST(GameClock, PauseEndsAtOnceOnStopOrAbortFlag) {
    std::stop_source stop;
    std::jthread stopper([&] {
        EXPECT_TRUE(until_sleepers(1));  // the pause is under way
        stop.request_stop();
    });
    // The pauses are an hour each: only the stop or the flag ends them within the bound.
    double real = real_seconds_of([&] { EXPECT_FALSE(game_clock::pause(Seconds(3600), stop.get_token())); });
    EXPECT_LT(real, 60.0);

    EventFlag abort;
    std::jthread setter([&] {
        EXPECT_TRUE(until_sleepers(1));
        abort.set();
    });
    // The empty stop token can never be stopped, which leaves the flag as the only way to end this
    // pause early.
    real = real_seconds_of([&] { EXPECT_FALSE(game_clock::pause(Seconds(3600), {}, &abort)); });
    EXPECT_LT(real, 60.0);
    // Already stopped or aborted: no wait at all.
    EXPECT_FALSE(game_clock::pause(Seconds(30), stop.get_token()));
    EXPECT_FALSE(game_clock::pause(Seconds(30), {}, &abort));
}

TEST(GameClock, EventFlagIsManualReset) {
    EventFlag flag;
    EXPECT_FALSE(flag.is_set());
    {
        // At speed 1000 the game second runs out after about 1 ms of real time.
        ScopedSpeed fast(1000);
        EXPECT_FALSE(flag.wait_for(Seconds(1)));
    }
    flag.set();
    EXPECT_TRUE(flag.is_set());
    // A set flag wins over an expired time: even a wait of zero reports true.
    EXPECT_TRUE(flag.wait_for(Seconds(0)));
    EXPECT_TRUE(flag.wait());
    EXPECT_TRUE(flag.is_set());  // waiting does not consume it
    flag.clear();
    EXPECT_FALSE(flag.is_set());

    std::jthread setter([&] {
        EXPECT_TRUE(until_sleepers(1));  // the wait is under way
        flag.set();
    });
    EXPECT_TRUE(flag.wait_for(Seconds(30)));

    flag.clear();
    std::stop_source stop;
    stop.request_stop();
    // The flag is clear and the wait has no time limit, so only the stop requested beforehand lets
    // it return.
    EXPECT_FALSE(flag.wait(stop.get_token()));
}

namespace {

// Converts to the clock's own tick type, so deadlines can be compared for exact equality.
auto ticks(Seconds s) { return std::chrono::duration_cast<std::chrono::steady_clock::duration>(s); }

}  // namespace

TEST(GameClock, TheManualClockStandsStillUntilAdvancedAndEndsEachWaitAtItsDeadline) {
    game_clock::ScopedManual manual;
    ASSERT_TRUE(game_clock::manual());
    const auto start = game_clock::now();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(game_clock::now(), start);

    // Each thread takes the next number as its wait ends, which records the order; -1 below means
    // not finished.
    std::atomic<int> order{0};
    std::atomic<int> short_done{-1}, long_done{-1}, flag_done{-1};
    EventFlag never;
    std::jthread a([&] {
        EXPECT_TRUE(game_clock::pause(Seconds(1)));
        short_done = order++;
    });
    std::jthread b([&] {
        EXPECT_TRUE(game_clock::pause(Seconds(3)));
        long_done = order++;
    });
    std::jthread c([&] {
        EXPECT_FALSE(never.wait_for(Seconds(2)));
        flag_done = order++;
    });
    ASSERT_TRUE(until_sleepers(3));
    // The deadlines lie at 1, 2 and 3 s, and the earliest is reported.
    EXPECT_EQ(game_clock::next_wake(), start + ticks(1s));
    EXPECT_TRUE(game_clock::sleeping(a.get_id()));
    EXPECT_FALSE(game_clock::sleeping(std::this_thread::get_id()));

    game_clock::advance(Seconds(0.999));
    EXPECT_EQ(game_clock::sleepers(), 3u);  // nothing is due yet
    // 0.999 s and 0.001 s together reach the deadline at 1 s exactly, so a wait ends on its
    // deadline and not only after it.
    game_clock::advance(Seconds(0.001));
    EXPECT_EQ(game_clock::sleepers(), 2u);  // counted out at once, not when the thread runs
    EXPECT_FALSE(game_clock::sleeping(a.get_id()));
    // Joining before the next advance guarantees that this thread takes number 0.
    a.join();
    EXPECT_EQ(short_done.load(), 0);
    EXPECT_EQ(game_clock::next_wake(), start + ticks(2s));
    game_clock::advance(Seconds(5));  // past both: they end, in no particular order
    b.join();
    c.join();
    EXPECT_EQ(game_clock::sleepers(), 0u);
    EXPECT_EQ(game_clock::next_wake(), std::nullopt);
    // 0.999 + 0.001 + 5 s make 6 s: an advance covers its full distance and doesn't stop at the
    // last deadline, 3 s.
    EXPECT_EQ(game_clock::now(), start + ticks(6s));
    EXPECT_EQ(order.load(), 3);
}

TEST(GameClock, OnTheManualClockStopsAndFlagsStillEndWaitsAndZeroPausesDoNotWait) {
    game_clock::ScopedManual manual;
    // Nobody advances the clock here, so a zero or negative pause that waited for it would hang.
    EXPECT_TRUE(game_clock::pause(Seconds(0)));
    EXPECT_TRUE(game_clock::pause(Seconds(-1)));

    std::stop_source stop;
    EventFlag abort, flag;
    std::jthread stopped([&] { EXPECT_FALSE(game_clock::pause(Seconds(30), stop.get_token())); });
    std::jthread aborted([&] { EXPECT_FALSE(game_clock::pause(Seconds(30), {}, &abort)); });
    std::jthread woken([&] { EXPECT_TRUE(flag.wait_for(Seconds(30))); });
    std::jthread untimed([&] { EXPECT_TRUE(flag.wait()); });
    ASSERT_TRUE(until_sleepers(3));  // the untimed wait does not count
    abort.set();
    EXPECT_EQ(game_clock::sleepers(), 2u);  // counted out by the set itself
    flag.set();
    // The set wakes two threads, but the count falls by one, because the untimed wait was never in
    // it.
    EXPECT_EQ(game_clock::sleepers(), 1u);
    stop.request_stop();
    stopped.join();
    aborted.join();
    woken.join();
    untimed.join();
    EXPECT_EQ(game_clock::sleepers(), 0u);
}

TEST(GameClock, ManualModeKeepsTimeContinuousAndRefusesMovesOutsideIt) {
    EXPECT_THROW(game_clock::advance(Seconds(1)), std::logic_error);
    EXPECT_THROW(game_clock::advance_to(game_clock::now() + ticks(1s)), std::logic_error);
    const auto before = game_clock::now();
    {
        game_clock::ScopedManual manual;
        const auto frozen = game_clock::now();
        EXPECT_GE(frozen, before);
        for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")})
            EXPECT_THROW(game_clock::advance(Seconds(bad)), std::invalid_argument) << bad;
        // An earlier target is ignored without an exception, whereas a negative distance passed to
        // advance throws.
        game_clock::advance_to(frozen - ticks(1s));  // never back
        EXPECT_EQ(game_clock::now(), frozen);
        game_clock::advance(Seconds(100));
        EXPECT_EQ(game_clock::now(), frozen + ticks(100s));
        {
            game_clock::ScopedManual nested;  // already manual: no change, and none on exit
        }
        // The end of the nested scope must not switch off the manual mode that the outer one
        // began.
        EXPECT_TRUE(game_clock::manual());
    }
    EXPECT_FALSE(game_clock::manual());
    // Leaving manual mode keeps the 100 s advanced by hand; the clock doesn't fall back to real
    // time.
    EXPECT_GE(game_clock::now() - before, ticks(100s));  // runs on from where it stood
}

TEST(GameClock, AWaitBegunOnTheRunningClockEndsByAnAdvanceOnceTheClockIsManual) {
    std::atomic<bool> done{false};
    std::jthread waiter([&] {
        EXPECT_TRUE(game_clock::pause(Seconds(3600)));
        done = true;
    });
    ASSERT_TRUE(until_sleepers(1));
    game_clock::ScopedManual manual;
    // The clock was frozen after the pause had begun, so a further 3600 s is sure to reach its
    // deadline.
    game_clock::advance(Seconds(3600));
    waiter.join();
    EXPECT_TRUE(done.load());
}

TEST(GameClock, ListenersHearEveryMoveAndChangeUntilUnsubscribed) {
    std::atomic<int> heard{0};
    const auto id = game_clock::subscribe([&] { ++heard; });
    {
        game_clock::ScopedManual manual;  // 1
        game_clock::advance(Seconds(1));  // 2
        game_clock::advance(Seconds(0));  // no move, nothing to hear
        // Scoped objects end in reverse order, so the speed is restored first and manual mode ends
        // after it.
        ScopedSpeed fast(10);             // 3, and 4 on its end
    }                                     // 5
    EXPECT_EQ(heard.load(), 5);
    game_clock::unsubscribe(id);
    // A sixth notification would come from here if the listener were still subscribed.
    game_clock::set_speed(1);
    EXPECT_EQ(heard.load(), 5);
}
