#include "game_clock/game_clock.h"

#include <gtest/gtest.h>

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
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(GameClock, SpeedShortensPausesAndKeepsTimeContinuous) {
    const auto before = game_clock::now();
    {
        ScopedSpeed fast(1000);
        double real = real_seconds_of([] { EXPECT_TRUE(game_clock::pause(Seconds(5))); });
        EXPECT_LT(real, 1.0);
        EXPECT_GE(real, 0.004);
        EXPECT_GE(game_clock::now() - before, std::chrono::duration_cast<std::chrono::steady_clock::duration>(5s));
    }
    EXPECT_DOUBLE_EQ(game_clock::speed(), 1.0);
    const auto after = game_clock::now();
    EXPECT_GE(game_clock::now(), after);  // no jump back when the speed returns to 1
}

TEST(GameClock, RefusesSpeedsThatAreNotPositive) {
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_THROW(game_clock::set_speed(bad), std::invalid_argument) << bad;
    EXPECT_DOUBLE_EQ(game_clock::speed(), 1.0);
}

TEST(GameClock, PauseEndsAtOnceOnStopOrAbortFlag) {
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    double real = real_seconds_of([&] { EXPECT_FALSE(game_clock::pause(Seconds(30), stop.get_token())); });
    EXPECT_LT(real, 2.0);

    EventFlag abort;
    std::jthread setter([&] {
        std::this_thread::sleep_for(20ms);
        abort.set();
    });
    real = real_seconds_of([&] { EXPECT_FALSE(game_clock::pause(Seconds(30), {}, &abort)); });
    EXPECT_LT(real, 2.0);
    // Already stopped or aborted: no wait at all.
    EXPECT_FALSE(game_clock::pause(Seconds(30), stop.get_token()));
    EXPECT_FALSE(game_clock::pause(Seconds(30), {}, &abort));
}

TEST(GameClock, EventFlagIsManualReset) {
    EventFlag flag;
    EXPECT_FALSE(flag.is_set());
    {
        ScopedSpeed fast(1000);
        EXPECT_FALSE(flag.wait_for(Seconds(1)));
    }
    flag.set();
    EXPECT_TRUE(flag.is_set());
    EXPECT_TRUE(flag.wait_for(Seconds(0)));
    EXPECT_TRUE(flag.wait());
    EXPECT_TRUE(flag.is_set());  // waiting does not consume it
    flag.clear();
    EXPECT_FALSE(flag.is_set());

    std::jthread setter([&] {
        std::this_thread::sleep_for(10ms);
        flag.set();
    });
    EXPECT_TRUE(flag.wait_for(Seconds(30)));

    flag.clear();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(flag.wait(stop.get_token()));
}
