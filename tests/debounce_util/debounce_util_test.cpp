/*
 * Tests a throttle and the signal binding that goes with it: a first firing runs at once, and
 * later ones are dropped until the interval since the last accepted run has passed. The gate is
 * asked either with explicit time points or by the game clock, which the tests speed up, pause on
 * or move by hand. The binding tests emit signals of a local QObject and count handler runs in
 * captured locals. The moc file is included at the end because a class with Q_OBJECT is defined in
 * this source file.
 */
#include <QObject>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "debounce_util/debounce_util.h"
#include "game_clock/game_clock.h"

using debounce_util::Throttle;
using namespace std::chrono_literals;

namespace {

class Emitter : public QObject {
    Q_OBJECT
public:
signals:
    void fired(int value, const QString& text);
    void plain();
};

}  // namespace

TEST(Throttle, LeadingEdgeDropsFiringsWithinTheIntervalOfTheLastRun) {
    Throttle gate(0.15);
    const auto t0 = Throttle::Clock::time_point{} + 1000s;
    EXPECT_TRUE(gate.try_accept(t0));
    EXPECT_FALSE(gate.try_accept(t0 + 100ms));
    // Measured from the last run, not the last firing: 0.15 s after t0 runs.
    EXPECT_TRUE(gate.try_accept(t0 + 150ms));
    // The run at 150 ms started a new interval, so the next one is due at 300 ms: 299 ms is 1 ms
    // short and 301 ms is past it.
    EXPECT_FALSE(gate.try_accept(t0 + 299ms));
    EXPECT_TRUE(gate.try_accept(t0 + 301ms));
}

TEST(Throttle, IntervalIsGameClockTime) {
    game_clock::ScopedSpeed fast(1000);
    Throttle gate(20.0);  // 20 ms of real time at this speed
    EXPECT_TRUE(gate.try_accept());
    EXPECT_FALSE(gate.try_accept());
    // At speed 1000, 21 game seconds pass in about 21 ms of real time, just over the 20 s
    // interval. A gate that counted real seconds would still refuse here.
    game_clock::pause(game_clock::Seconds(21.0));
    EXPECT_TRUE(gate.try_accept());
}

TEST(BindDebouncedOnce, TwoFiringsWithinTheIntervalRunOnceAndTheNextAfterItRuns) {
    game_clock::ScopedManual manual;  // the firings' times are the test's, whatever the machine's load
    Emitter emitter;
    int runs = 0;
    int last_value = 0;
    QString last_text;
    debounce_util::bind_debounced_once(&emitter, &Emitter::fired,
                                       [&](int value, const QString& text) {
                                           ++runs;
                                           last_value = value;
                                           last_text = text;
                                       },
                                       0.05);
    emit emitter.fired(1, "a");
    emit emitter.fired(2, "b");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(last_value, 1);
    game_clock::advance(game_clock::Seconds(0.049));
    emit emitter.fired(3, "c");
    EXPECT_EQ(runs, 1);
    // The clock now stands 0.049 + 0.002 = 0.051 s after the first run, past the 0.05 s interval.
    // The firing dropped at 0.049 s did not restart the interval, or the next one would be dropped
    // too.
    game_clock::advance(game_clock::Seconds(0.002));
    emit emitter.fired(3, "c");
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(last_text, "c");
}

TEST(BindDebouncedOnce, EachBindingKeepsItsOwnTimeAndHandlersMayIgnoreArguments) {
    Emitter emitter;
    int a = 0, b = 0;
    debounce_util::bind_debounced_once(&emitter, &Emitter::plain, [&] { ++a; }, 10.0);
    // With 10 s intervals the second `plain` is dropped, but the first `fired` still runs. If both
    // bindings shared one gate, `b` would stay 0.
    debounce_util::bind_debounced_once(&emitter, &Emitter::fired, [&] { ++b; }, 10.0);
    emit emitter.plain();
    emit emitter.fired(0, {});
    emit emitter.plain();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(BindDebouncedOnce, ContextDestructionEndsTheBinding) {
    Emitter emitter;
    int runs = 0;
    auto* context = new QObject;
    // The interval of 0 rules out throttling as the reason why the handler does not run after
    // `context` is deleted.
    debounce_util::bind_debounced_once(&emitter, &Emitter::plain, [&] { ++runs; }, 0.0, context);
    delete context;
    emit emitter.plain();
    EXPECT_EQ(runs, 0);
}

TEST(BindDebouncedOnce, AThrowingHandlerIsContainedAndTheBindingLivesOn) {
    Emitter emitter;
    int runs = 0;
    debounce_util::bind_debounced_once(&emitter, &Emitter::plain,
                                       [&] {
                                           ++runs;
                                           throw std::runtime_error("handler failed");
                                       },
                                       0.0);
    EXPECT_NO_THROW(emit emitter.plain());
    EXPECT_NO_THROW(emit emitter.plain());
    EXPECT_EQ(runs, 2);
}

#include "debounce_util_test.moc"
