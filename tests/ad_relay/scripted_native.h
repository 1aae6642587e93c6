/*
 * Plays the native side of the ad relay in memory, so that relay code can run in a test without a
 * phone. ScriptedHost is the way in: it is asked for classes by name and hands out the consent and
 * ads objects or null, and their methods log into the host's one Recorder. A test sets answers and
 * switches first, lets the relay work, then reads the calls back. Functions given to the UI runner
 * stay queued until the test calls drain(), so whatever they record shows up after that.
 * spin_until and run_ticks_for move the GUI loop and the clocks along meanwhile.
 */
#pragma once
// Scripted stand-ins for the phone hosts' advertising and consent classes:
// they answer what the test sets and record every call with its arguments,
// activity and thread. A GUI-clock wait for the tests.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ad_relay/ad_relay.h"
#include "game_clock/game_clock.h"
#include "widget_kit/gui_dispatcher.h"

namespace ad_test {

using ad_relay::Activity;
using ad_relay::Value;

struct Call {
    std::string op;
    std::vector<Value> args;
    // Stays null for calls that carry no activity, such as the ready and showing queries.
    Activity activity = nullptr;
    std::thread::id thread;
};

class Recorder {
public:
    void add(std::string op, std::vector<Value> args = {}, Activity activity = nullptr) {
        std::lock_guard lock(mutex_);
        // The id is taken inside add(), so it names the thread that made the native call; compare
        // it with the id drain() returns to prove a call ran on the UI thread.
        calls_.push_back({std::move(op), std::move(args), activity, std::this_thread::get_id()});
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Call> calls(const std::string& op) const {
        std::vector<Call> out;
        // Filters a copy that calls() took under the lock. Locking mutex_ here as well would lock
        // it twice on one thread, which std::mutex does not allow.
        for (const Call& c : calls())
            if (c.op == op) out.push_back(c);
        return out;
    }
    std::size_t count(const std::string& op) const { return calls(op).size(); }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// An answer the test may change while other threads read it.
class Answer {
public:
    // The mutex member makes an Answer neither copyable nor movable, so it is built in place with
    // braces and changed later through set().
    explicit Answer(Value v = false) : value_(std::move(v)) {}
    void set(Value v) {
        std::lock_guard lock(mutex_);
        value_ = std::move(v);
    }
    Value get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    Value value_;
};

class ScriptedConsent : public ad_relay::ConsentNative {
public:
    explicit ScriptedConsent(Recorder& rec) : rec_(rec) {}
    Answer completed{false}, can_request{false}, privacy_required{false};
    std::atomic<bool> fail_privacy_form{false};

    void requestConsent(Activity activity, bool debug_eea, const Value& hash) override {
        rec_.add("requestConsent", {debug_eea, hash}, activity);
    }
    Value isCompleted() override {
        rec_.add("isCompleted");
        return completed.get();
    }
    Value canRequestAds() override {
        rec_.add("canRequestAds");
        return can_request.get();
    }
    Value isPrivacyOptionsRequired() override {
        rec_.add("isPrivacyOptionsRequired");
        return privacy_required.get();
    }
    void showPrivacyOptionsForm(Activity activity) override {
        // Recorded before the throw, so a failed attempt still counts as a call.
        rec_.add("showPrivacyOptionsForm", {}, activity);
        if (fail_privacy_form) throw std::runtime_error("no form");
    }
    void resetForTesting(Activity activity) override { rec_.add("resetForTesting", {}, activity); }

private:
    Recorder& rec_;
};

class ScriptedAds : public ad_relay::AdsNative {
public:
    explicit ScriptedAds(Recorder& rec) : rec_(rec) {}
    // interstitial_ready also answers isRewardedReady and wasRewardEarned, and any_showing answers
    // the three showing queries. Setting one changes its whole group; the recorded op tells which
    // query was made.
    Answer interstitial_ready{false}, reward_amount{0}, reward_type{""}, any_showing{false};

    void initialize(Activity a) override { rec_.add("initialize", {}, a); }
    void preloadInterstitial(Activity a, const std::string& id) override { rec_.add("preloadInterstitial", {id}, a); }
    Value isInterstitialReady() override {
        rec_.add("isInterstitialReady");
        return interstitial_ready.get();
    }
    Value isInterstitialShowing() override {
        rec_.add("isInterstitialShowing");
        return any_showing.get();
    }
    void showInterstitial(Activity a) override { rec_.add("showInterstitial", {}, a); }
    void clearInterstitial() override { rec_.add("clearInterstitial"); }
    void preloadRewarded(Activity a, const std::string& id) override { rec_.add("preloadRewarded", {id}, a); }
    Value isRewardedReady() override {
        rec_.add("isRewardedReady");
        return interstitial_ready.get();
    }
    Value isRewardedShowing() override {
        rec_.add("isRewardedShowing");
        return any_showing.get();
    }
    void showRewarded(Activity a) override { rec_.add("showRewarded", {}, a); }
    Value wasRewardEarned() override {
        rec_.add("wasRewardEarned");
        return interstitial_ready.get();
    }
    Value getRewardAmount() override {
        rec_.add("getRewardAmount");
        return reward_amount.get();
    }
    Value getRewardType() override {
        rec_.add("getRewardType");
        return reward_type.get();
    }
    void resetRewardState() override { rec_.add("resetRewardState"); }
    void clearRewarded() override { rec_.add("clearRewarded"); }
    Value isAnyAdShowing() override {
        rec_.add("isAnyAdShowing");
        return any_showing.get();
    }
    void clearAll() override { rec_.add("clearAll"); }

private:
    Recorder& rec_;
};

// The Android UI thread: handed functions wait until the test runs them, on a
// thread of their own.
class ScriptedUiRunner : public ad_relay::UiThreadRunner {
public:
    std::atomic<bool> fail{false};
    void run(std::function<void()> fn) override {
        // Checked before queueing: a failed hand-over leaves pending() unchanged.
        if (fail) throw std::runtime_error("UI thread unreachable");
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Runs every handed function on a fresh thread; returns that thread's id.
    std::thread::id drain() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            // The swap empties the queue under the lock, and the functions then run without it. A
            // function may therefore call run() again without deadlock; what it hands over waits
            // for the next drain().
            tasks.swap(tasks_);
        }
        std::thread::id id;
        std::thread ui([&] {
            id = std::this_thread::get_id();
            // An exception that escapes a function here ends the whole program, since nothing on
            // this thread catches it.
            for (auto& t : tasks) t();
        });
        // The join makes the write to id visible here and ensures that each function has finished
        // before drain() returns.
        ui.join();
        return id;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

class ScriptedHost : public ad_relay::NativeHost {
public:
    Recorder rec;
    // rec is declared above consent and ads because both keep a reference to it; neither may be
    // used once the host is gone.
    std::shared_ptr<ScriptedConsent> consent = std::make_shared<ScriptedConsent>(rec);
    std::shared_ptr<ScriptedAds> ads = std::make_shared<ScriptedAds>(rec);
    std::shared_ptr<ScriptedUiRunner> runner = std::make_shared<ScriptedUiRunner>();
    std::shared_ptr<int> activity = std::make_shared<int>(7);
    // Class names the host lacks, and lookups made.
    std::vector<std::string> missing;
    bool no_runner = false, no_activity = false;
    // Has no lock, unlike rec, so read it when no other thread can be asking the host for
    // something.
    std::vector<std::string> lookups;

    std::shared_ptr<ad_relay::ConsentNative> consent_class(const std::string& name) override {
        lookups.push_back(name);
        // && binds tighter than ?:, so the object is returned when the name matches and is not
        // listed in missing. The lookup is logged either way.
        return has(name) && name == "TessaroUMP" ? consent : nullptr;
    }
    std::shared_ptr<ad_relay::AdsNative> ads_class(const std::string& name) override {
        lookups.push_back(name);
        return has(name) && (name == "TessaroAdMob" || name == "TessaroAdMobIOS") ? ads : nullptr;
    }
    std::shared_ptr<ad_relay::UiThreadRunner> ui_thread_runner() override {
        lookups.push_back("runner");
        return no_runner ? nullptr : runner;
    }
    std::shared_ptr<const void> current_activity() override {
        lookups.push_back("activity");
        return no_activity ? nullptr : std::shared_ptr<const void>(activity);
    }
    // The same address current_activity() hands out, for comparing with Call::activity;
    // no_activity does not affect it.
    Activity activity_handle() const { return activity.get(); }

private:
    bool has(const std::string& name) const {
        for (const auto& m : missing)
            if (m == name) return false;
        return true;
    }
};

// Spins the GUI loop (and the kit's clock) until `done` holds; `ms` of real
// time only bounds a hang.
inline bool spin_until(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time limit, so one that already holds returns true
    // without running any events.
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        // The 5 ms cap keeps one pass short, so done() and the due callbacks get their turn even
        // when events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        widget_kit::run_due_callbacks();
    }
    return true;
}

// Moves a stopped game clock on by `seconds`, running every poll tick due on
// the way, however slow the machine; then the clock runs on again.
inline void run_ticks_for(double seconds) {
    // Needs a name: an unnamed temporary would be destroyed at the end of this line, before the
    // clock is advanced.
    game_clock::ScopedManual manual;
    widget_kit::advance_clock(seconds, [] { QCoreApplication::processEvents(); });
}

}  // namespace ad_test
