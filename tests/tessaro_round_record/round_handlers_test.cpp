// The round's table buttons as the shell binds them: every one filled, the
// trick-history popup's choices and its Confirm, and a new game that leaves
// its caller's thread free during the clearing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QPushButton>
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "tessaro/round/live_round.h"
#include "game_clock/game_clock.h"
#include "record_fixture.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/shell/round_handlers.h"
#include "tessaro/round/trick_history.h"
#include "tessaro/round/trick_history_popup.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/table/game_screen.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_label.h"

namespace {

using namespace record_test;
using tessaro::GameScreen;
using tessaro::LiveRound;

rules_engine::Trick a_trick(int leader) {
    rules_engine::Trick t;
    for (int i = 0; i < 4; ++i) t.push_back({(leader + i) % 4, cards({"2♠"})});
    return t;
}

struct PopupRig {
    QWidget window;
    tessaro::TableViewHooks table_hooks;
    tessaro::TableContext tables;
    tessaro::ShownTable shown{tables, table_hooks};
    tessaro::RoundDriver driver;
    tessaro::PostRoundReplays replays;
    tessaro::TrickHistoryPopup history;
    tessaro::SinglePlayerHandlers handlers;
    std::shared_ptr<tessaro::HumanInput> human =
        std::make_shared<tessaro::HumanInput>(0);

    PopupRig(std::size_t tricks, int limit, bool game_over) {
        window.resize(800, 600);
        table_hooks.app_window = &window;
        tessaro::session().write([limit](tessaro::SharedState& st) { st.tunables.NUM_TRICKS_TO_SHOW = limit; });
        driver.live.with([&](LiveRound& r) {
            r.trick_history.clear();
            for (std::size_t k = 0; k < tricks; ++k) r.trick_history.push_back(a_trick(int(k % 4)));
            r.is_game_over = game_over;
        });
        driver.live.with([this](tessaro::LiveRound& f) { f.human_input = human; });
        tessaro::RoundWiring wiring;
        wiring.replays = &replays;
        wiring.trick_history = &history;
        wiring.tables = &tables;
        wiring.shown = &shown;
        tessaro::fill_round_handlers(handlers, driver, wiring);
    }
    ~PopupRig() {
        replays.stop_all();
        if (auto& p = history.popup) p->dismiss();
        driver.live.with([](tessaro::LiveRound& f) { f.human_input.reset(); });
        driver.live.with([](LiveRound& r) { r.reset(); });
    }
    QAbstractButton* button(const char* name) {
        auto* popup = history.popup.data();
        return popup ? popup->findChild<QAbstractButton*>(name) : nullptr;
    }
};

TEST(RoundHandlers, EveryRoundButtonIsBoundAndTheShellsAreLeftAlone) {
    tessaro::SinglePlayerHandlers h;
    bool help = false;
    h.open_help_popup = [&help](QAbstractButton*) { help = true; };
    tessaro::RoundDriver driver;
    tessaro::fill_round_handlers(h, driver, {});
    EXPECT_TRUE(h.start_new_game && h.load_game && h.save_game_state_local && h.show_trick_history &&
                h.auto_play_toggle && h.calling_trump && h.reselect_cards && h.confirm_assign && h.confirm_play);
    EXPECT_FALSE(h.change_gui_language || h.open_settings_popup || h.open_login_popup);
    h.open_help_popup(nullptr);
    EXPECT_TRUE(help);
    // The driver's hooks come from the wiring: no service, signed out.
    EXPECT_FALSE(driver.hooks.is_connected());
    EXPECT_EQ(driver.hooks.service, nullptr);
}

struct ChoiceCase {
    std::size_t tricks;
    int limit;
    QStringList offered;
    QString shown;
};

TEST(TrickHistoryPopup, OffersTheCountsOfItsHistory) {
    const ChoiceCase cases[] = {
        {25, 20, {"1", "4", "7", "10", "13", "16", "19", "20"}, "20"},
        {12, 10, {"1", "4", "7", "10"}, "10"},
        {1, 20, {"1"}, "1"},
        {5, 20, {"1", "4", "5"}, "5"},
    };
    for (const auto& c : cases) {
        PopupRig rig(c.tricks, c.limit, false);
        rig.handlers.show_trick_history(nullptr);
        const auto& shown = rig.history;
        ASSERT_TRUE(shown.popup);
        EXPECT_TRUE(shown.popup->is_open());
        ASSERT_TRUE(shown.spinner) << c.tricks;
        EXPECT_EQ(shown.spinner->values(), c.offered) << c.tricks;
        EXPECT_EQ(shown.spinner->text(), c.shown);
    }
}

// "You chose to show recent [6] tricks." reads as one sentence: both labels
// and the count at one size, at the smallest window and a large one, with the
// table's font and with one too large for the first label's box.
TEST(TrickHistoryPopup, TheSentenceAroundTheCountIsOfOneSize) {
    for (const char* language : {"ENG", "CHN"})
        for (const QSize size : {QSize(800, 600), QSize(1600, 1200)})
            for (const double font_share : {1.0, 1.4}) {
            tessaro::session().write([&](tessaro::SharedState& st) { st.language = language; });
            PopupRig rig(8, 20, false);
            rig.tables.state().with([&](tessaro::TableMetrics& f) { f.font_size = font_share * 25.0 * size.width() / 1600; });
            rig.window.resize(size);
            rig.window.show();
            rig.handlers.show_trick_history(nullptr);
            ASSERT_TRUE(rig.history.popup);
            auto* before = rig.history.popup->findChild<widget_kit::RoundedLabel*>("history_label_1");
            auto* after = rig.history.popup->findChild<widget_kit::RoundedLabel*>("history_label_2");
            ASSERT_TRUE(before && after && rig.history.spinner);
            // Laid out and fitted: the sizes stop changing.
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            const std::string where =
                std::string(language) + " " + std::to_string(size.width()) + " font x" + std::to_string(font_share);
            EXPECT_GT(before->width(), 0) << where;
            EXPECT_DOUBLE_EQ(before->shown_font_size(), after->shown_font_size()) << where;
            EXPECT_NEAR(QFontInfo(rig.history.spinner->font()).pixelSize(), before->shown_font_size(), 1) << where;
            rig.window.hide();
        }
    tessaro::session().write([](tessaro::SharedState& st) { st.language = "ENG"; });
}

TEST(TrickHistoryPopup, DuringTheRoundConfirmHandsOneRequestToTheRound) {
    PopupRig rig(12, 20, false);
    rig.handlers.show_trick_history(nullptr);
    rig.history.spinner->set_text("7");
    QAbstractButton* confirm = rig.button("history_confirm_button");
    ASSERT_TRUE(confirm);
    emit confirm->released();
    EXPECT_TRUE(rig.human->ready_to_show_trick_history.is_set());
    EXPECT_EQ(tessaro::session().tunables().num_tricks_chosen, 7);
    EXPECT_EQ(rig.replays.running(), 0u);
    EXPECT_FALSE(rig.history.popup && rig.history.popup->is_open());
}

TEST(TrickHistoryPopup, AfterTheRoundConfirmStartsAReplayThread) {
    game_clock::ScopedManual manual;  // the clock stands still: the replay is still running when looked at
    PopupRig rig(25, 20, true);
    rig.handlers.show_trick_history(nullptr);
    QAbstractButton* confirm = rig.button("history_confirm_button");
    ASSERT_TRUE(confirm);
    emit confirm->released();
    EXPECT_EQ(rig.replays.running(), 1u);
    EXPECT_FALSE(rig.human->ready_to_show_trick_history.is_set());
    rig.replays.stop_all();
    EXPECT_EQ(rig.replays.running(), 0u);
}

TEST(TrickHistoryPopup, AnEmptyHistoryOnlySaysSo) {
    PopupRig rig(0, 20, false);
    rig.handlers.show_trick_history(nullptr);
    const auto& shown = rig.history;
    ASSERT_TRUE(shown.popup);
    EXPECT_FALSE(shown.spinner);
    QAbstractButton* confirm = rig.button("history_confirm_button");
    ASSERT_TRUE(confirm);
    emit confirm->released();
    EXPECT_FALSE(rig.human->ready_to_show_trick_history.is_set());
    EXPECT_FALSE(shown.popup && shown.popup->is_open());
}

TEST(RoundHandlers, NewGameLeavesTheCallersThreadFreeDuringTheClearing) {
    game_clock::ScopedManual manual;
    tessaro::RoundDriver driver;
    driver.hooks.play_tricks = [](tessaro::RoundOutcome&, const tessaro::WorkerContext&) {};
    tessaro::SinglePlayerHandlers h;
    tessaro::fill_round_handlers(h, driver, {});
    const auto before = driver.round_number();
    h.start_new_game(nullptr);
    // The press returned before the clearing: no new worker yet.
    EXPECT_EQ(driver.round_number(), before);
    // The steps follow on the GUI clock: the flag raised for the clearing, then the worker.
    bool flag_seen = false;
    for (int i = 0; i < 100 && driver.round_number() == before; ++i) {
        widget_kit::advance_clock(0.1, [&] {
            QCoreApplication::processEvents();
            flag_seen = flag_seen || tessaro::session().shutdown_flag.is_set();
        });
    }
    EXPECT_TRUE(flag_seen);
    EXPECT_EQ(driver.round_number(), before + 1);
    EXPECT_FALSE(tessaro::session().shutdown_flag.is_set());
    driver.stop();
}

// Counts the pauses of one thread on the standing clock, each ended at once
// by moving the clock on, so that a handler that pauses fails its test
// instead of hanging it.
class PausesOf {
public:
    explicit PausesOf(std::thread::id thread)
        : watcher_([this, thread](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  if (game_clock::sleeping(thread)) {
                      ++count_;
                      if (auto wake = game_clock::next_wake()) game_clock::advance_to(*wake);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    int count() const { return count_.load(); }

private:
    std::atomic<int> count_{0};
    std::jthread watcher_;
};

// Load of a saved round, signed in, on the standing clock: the press returns
// at once and the GUI thread never pauses; its steps follow in their order as
// the clock moves: the clearing's second, the read, the check, the stop
// window's second, the restore, the worker 0.5 s later.
TEST(RoundHandlers, LoadLeavesTheCallersThreadFreeAndKeepsItsStepsInOrder) {
    game_clock::ScopedManual manual;
    test_support::TempDir dir;
    RecordingService service;
    const tessaro::SavedRound record = dealt_record(3);
    const auto file = dir.path() / "game_state_save.dat";
    tessaro::write_saved_round(record, file);
    service.game_state_copy = nlohmann::ordered_json{
        {"game_state_id", record.game_state_id}, {"game_state_load_count", 0}, {"game_state_total_scores", 15}};
    tessaro::RoundDriver driver;
    driver.hooks.play_tricks = [](tessaro::RoundOutcome&, const tessaro::WorkerContext&) {};
    tessaro::RoundWiring wiring;
    wiring.service = &service;
    wiring.is_logged_in = [] { return true; };
    wiring.save_file = file;
    tessaro::SinglePlayerHandlers h;
    tessaro::fill_round_handlers(h, driver, wiring);
    tessaro_test::LogCapture log("root");
    const auto logged = [&log](const std::string& line) {
        const auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), "INFO | root | " + line) != lines.end();
    };
    const auto restored = [&driver] { return driver.live.with([](const LiveRound& r) { return r.saved_hands.has_value(); }); };
    const auto& flag = tessaro::session().shutdown_flag;
    const PausesOf gui_pauses(std::this_thread::get_id());
    const auto before = driver.round_number();

    h.load_game(nullptr);
    EXPECT_EQ(gui_pauses.count(), 0) << "the press paused the GUI thread";
    EXPECT_TRUE(logged("Loading saved game state..."));
    EXPECT_FALSE(logged("Cleared previous game state."));
    EXPECT_TRUE(flag.is_set());
    widget_kit::advance_clock(0.9, [] { QCoreApplication::processEvents(); });
    EXPECT_FALSE(logged("Cleared previous game state."));
    EXPECT_TRUE(flag.is_set());
    widget_kit::advance_clock(0.1, [] { QCoreApplication::processEvents(); });
    EXPECT_TRUE(logged("Cleared previous game state."));
    EXPECT_FALSE(flag.is_set());
    EXPECT_TRUE(service.calls.empty());

    // The read runs on its worker; the check follows it 0.1 s later, the
    // service's calls on the worker again, the stop window after them.
    const std::string checked = "Saved game state has been loaded 0 times, max load count is " +
                                std::to_string(tessaro::session().tunables().MAX_LOAD_COUNT) + ".";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The clock stops once the stop window has begun, whether or not its
    // line has been seen yet: the window's second is measured below.
    while (!logged(checked) && !flag.is_set() && std::chrono::steady_clock::now() < until) {
        widget_kit::advance_clock(0.01, [] { QCoreApplication::processEvents(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (!logged(checked) && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(logged(checked));
    while (!flag.is_set() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        widget_kit::run_due_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(service.calls, (std::vector<std::string>{"get_game_state", "update_game_state"}));
    EXPECT_TRUE(flag.is_set());  // the stop window
    EXPECT_FALSE(restored());
    widget_kit::advance_clock(0.99, [] { QCoreApplication::processEvents(); });
    EXPECT_TRUE(flag.is_set());
    EXPECT_FALSE(restored());
    widget_kit::advance_clock(0.01, [] { QCoreApplication::processEvents(); });
    EXPECT_FALSE(flag.is_set());
    EXPECT_TRUE(restored());
    EXPECT_EQ(driver.round_number(), before);
    widget_kit::advance_clock(0.5, [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(driver.round_number(), before + 1);
    EXPECT_EQ(gui_pauses.count(), 0) << "a step paused the GUI thread";
    driver.stop();
    driver.live.with([](LiveRound& r) { r.reset(); });
}

// A service that holds its answer to the copy's fetch until released, and
// tells on which thread each call came.
class StalledService final : public tessaro::RoundService {
public:
    nlohmann::ordered_json copy;
    game_clock::EventFlag fetching, released;

    bool is_connected() override { return true; }
    std::optional<nlohmann::ordered_json> get_game_state() override {
        note("get_game_state");
        fetching.set();
        // Untimed on the standing clock; a test that never releases it fails, not hangs.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!released.is_set() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return copy;
    }
    std::optional<nlohmann::ordered_json> update_game_state(const api_link::GameStateUpdate&) override {
        note("update_game_state");
        return nlohmann::ordered_json::object();
    }
    std::optional<nlohmann::ordered_json> update_game_progress(const nlohmann::ordered_json&) override {
        return nlohmann::ordered_json::object();
    }
    std::vector<std::pair<std::string, std::thread::id>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void note(const char* call) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(call, std::this_thread::get_id());
    }
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::thread::id>> calls_;
};

// Load against a service that does not answer: its calls run off the GUI
// thread, which goes on handling events and callbacks while the fetch is
// held; released, the steps follow in their order. A New press while the
// fetch is held drops the rest of the load.
TEST(RoundHandlers, LoadWaitsForAStalledServiceOffTheGuiThread) {
    for (const bool new_press : {false, true}) {
        SCOPED_TRACE(new_press ? "New pressed during the fetch" : "the fetch answered");
        game_clock::ScopedManual manual;
        test_support::TempDir dir;
        StalledService service;
        const tessaro::SavedRound record = dealt_record(3);
        const auto file = dir.path() / "game_state_save.dat";
        tessaro::write_saved_round(record, file);
        service.copy = nlohmann::ordered_json{
            {"game_state_id", record.game_state_id}, {"game_state_load_count", 0}, {"game_state_total_scores", 15}};
        tessaro::RoundDriver driver;
        driver.hooks.play_tricks = [](tessaro::RoundOutcome&, const tessaro::WorkerContext&) {};
        tessaro::RoundWiring wiring;
        wiring.service = &service;
        wiring.is_logged_in = [] { return true; };
        wiring.save_file = file;
        tessaro::SinglePlayerHandlers h;
        tessaro::fill_round_handlers(h, driver, wiring);
        tessaro_test::LogCapture log("root");
        const auto logged = [&log](const std::string& start) {
            for (const auto& line : log.lines())
                if (line.rfind("INFO | root | " + start, 0) == 0) return true;
            return false;
        };
        const auto restored = [&driver] {
            return driver.live.with([](const LiveRound& r) { return r.saved_hands.has_value(); });
        };
        const auto pump = [] {
            QCoreApplication::processEvents();
            widget_kit::run_due_callbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        const auto gui = std::this_thread::get_id();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);

        QPushButton load_button;
        h.load_game(&load_button);
        widget_kit::advance_clock(1.0, [] { QCoreApplication::processEvents(); });  // the clearing
        while (!service.fetching.is_set() && std::chrono::steady_clock::now() < until)
            widget_kit::advance_clock(0.01, pump);
        ASSERT_TRUE(service.fetching.is_set()) << "the copy was never fetched";

        // The fetch is held: this thread, the GUI thread, runs on.
        bool ran = false;
        widget_kit::post([&ran] { ran = true; });
        pump();
        EXPECT_TRUE(ran) << "the GUI thread's callbacks wait for the service";
        EXPECT_FALSE(logged("Saved game state has been loaded"));
        EXPECT_FALSE(restored());
        EXPECT_FALSE(load_button.isEnabled()) << "Load in use during the fetch";
        if (new_press) h.start_new_game(nullptr);

        service.released.set();
        if (!new_press) {
            while (!tessaro::session().shutdown_flag.is_set() && std::chrono::steady_clock::now() < until) pump();
            EXPECT_TRUE(logged("Saved game state has been loaded 0 times"));
            widget_kit::advance_clock(1.0, [] { QCoreApplication::processEvents(); });  // the stop window
            EXPECT_TRUE(restored());
            EXPECT_TRUE(load_button.isEnabled());
            const auto calls = service.calls();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].first, "get_game_state");
            EXPECT_EQ(calls[1].first, "update_game_state");
            for (const auto& [name, thread] : calls) EXPECT_NE(thread, gui) << name << " ran on the GUI thread";
        } else {
            // The fetch's answer reaches the GUI thread (Load given back) and
            // changes nothing; the new game's steps run to their worker.
            while (!load_button.isEnabled() && std::chrono::steady_clock::now() < until) pump();
            ASSERT_TRUE(load_button.isEnabled());
            const auto before = driver.round_number();
            while (driver.round_number() == before && std::chrono::steady_clock::now() < until)
                widget_kit::advance_clock(0.1, pump);
            EXPECT_EQ(driver.round_number(), before + 1);
            EXPECT_FALSE(logged("Saved game state has been loaded"));
            EXPECT_EQ(service.calls().size(), 1u);
            EXPECT_FALSE(restored());
        }
        driver.stop();
        driver.live.with([](LiveRound& r) { r.reset(); });
    }
}

// The clearing of Load and of the screen switch: the worker is joined at
// once, the flag's second passes on the clock, and a later clearing drops
// the steps of one still under way and lowers the flag itself.
TEST(RoundHandlers, AClearingJoinsAtOnceAndALaterOneSupersedesAnEarlierOne) {
    game_clock::ScopedManual manual;
    tessaro::RoundDriver driver;
    driver.hooks.play_tricks = [](tessaro::RoundOutcome&, const tessaro::WorkerContext&) {};
    driver.start_worker();
    // The worker waits on the standing clock in its deal.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!driver.running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(driver.running());
    const auto& flag = tessaro::session().shutdown_flag;
    std::vector<std::string> ran;
    driver.clear_game_state_async([&ran] { ran.push_back("first"); });
    EXPECT_FALSE(driver.running());
    EXPECT_TRUE(flag.is_set());
    widget_kit::advance_clock(0.5, [] { QCoreApplication::processEvents(); });
    driver.stop_window_async([&ran] { ran.push_back("second"); });
    widget_kit::advance_clock(0.5, [] { QCoreApplication::processEvents(); });
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(flag.is_set());
    widget_kit::advance_clock(0.5, [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
    EXPECT_FALSE(flag.is_set());
}

}  // namespace
