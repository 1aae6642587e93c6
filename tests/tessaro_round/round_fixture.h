#pragma once
// A round driver on the sped-up clock with a scripted human seat: the test
// thread pumps the GUI callbacks and plays the human's part (call, burial,
// anti-call) by the policies it is given.
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "table_fixture.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/round/round_state.h"
#include "tessaro/session/session.h"

namespace round_test {

using rules_engine::Card;
using rules_engine::Suit;
using table_test::card;
using table_test::cards;

// The texts the tests look for.
std::shared_ptr<tessaro::Texts> test_texts();
// The table environment of the tests over `live`, with the round hooks installed.
tessaro::TableEnvironment round_environment(tessaro::RoundStore& live);

// A deck order from four hands of 25 (in dealing order) and the bottom of 8.
// Cards that a hand or the bottom leaves open are filled from the rest of
// the two decks, in deck order.
std::vector<Card> stacked_deck(const std::array<std::vector<Card>, 4>& hands, const std::vector<Card>& bottom);
// The two decks, sorted.
std::vector<Card> sorted_deck();

struct HumanScript {
    // Calls with the first suit it may (a single 7) once it holds `call_after` cards; none: never calls.
    std::optional<int> call_after;
    // Which 8 cards to bury from the 33 (default: the first 8 that are not both called cards).
    std::function<std::vector<Card>(const std::vector<Card>& hand, Card called)> bury;
    bool bury_enabled = true;
    // Anti-calls with the first offered name when the prompt opens.
    bool anti_call = false;
    // Skips the prompt when it opens.
    bool skip = false;
    // Keeps auto-play on, so that a computer stand-in plays the human's tricks.
    bool auto_play = false;
    // The human's play when its turn comes (given its hand and the trick so
    // far), handed over as an accepted play; none: the turn is left alone.
    std::function<std::optional<std::vector<Card>>(const std::vector<Card>& hand, const rules_engine::Trick& trick)>
        play;
    // Presses the suit buttons' handler (GameScreen::calling_trump of the
    // harness's button_table()) in place of calling the claims directly.
    bool through_buttons = false;
};

class RoundHarness {
public:
    explicit RoundHarness(bool with_table, double speed = 200);
    ~RoundHarness();

    // What the harness's tables draw with; the driver's worker reads it.
    tessaro::TableContext tables;
    tessaro::RoundDriver driver;
    HumanScript script;
    std::unique_ptr<table_test::TestTable> table;
    std::unique_ptr<QPushButton> new_button, login_button, help_button, reselect_button, load_button;

    // Clears and starts a round the way the new-game button does.
    void start();
    // From now on the worker plays the tricks and the round end (the harness
    // otherwise ends its rounds at the first trick), with the human seat on
    // auto-play and a counting stand-in for the progress update.
    void play_whole_rounds();
    std::atomic<int> progress_updates{0};
    // Pumps the GUI and plays the script until `pred` holds or `real_seconds`
    // pass. The harness runs on the manual clock: each step waits until the
    // worker waits on the clock, then moves the clock to the next due
    // callback or the end of the worker's wait. Real time only ends a run
    // that hangs: the default is far above what a loaded machine takes.
    bool run_until(const std::function<bool()>& pred, double real_seconds = 60);
    // Runs until the worker ends; its outcome.
    std::optional<tessaro::RoundOutcome> finish(double real_seconds = 60);
    void step();

    std::vector<std::string> script_log;
    int anti_call_presses = 0;

    // The table the suit buttons sit on: the test table, or a bare table
    // view without widgets when the harness has none.
    tessaro::GameScreen& button_table();

private:
    std::unique_ptr<tessaro::GameScreen> bare_table_;
    // A worker was started and has not ended yet.
    bool worker_alive() const;

    game_clock::ScopedSpeed speed_;
    game_clock::ScopedManual manual_;
    // Where the test thread itself pauses on the clock (the driver's calls
    // that clear the table do), moves the clock to the next wake once the
    // worker waits too or is gone.
    std::thread::id test_thread_ = std::this_thread::get_id();
    std::jthread hand_;
};

int count_of(const std::vector<Card>& cards, Card c);

// Reads a value on the GUI clock every `step` of game time while it lives,
// in due order with the callbacks the workers schedule, so that it sees
// every value shown for at least `step` however late the pumping. Keeps the
// changes, the first read (at construction) included. GUI thread only.
class GuiClockProbe {
public:
    GuiClockProbe(std::function<std::string()> read, double step);
    GuiClockProbe(const GuiClockProbe&) = delete;
    GuiClockProbe& operator=(const GuiClockProbe&) = delete;
    const std::vector<std::string>& changes() const { return changes_; }

private:
    void read();
    void book(game_clock::TimePoint due);

    std::function<std::string()> read_;
    game_clock::TimePoint::duration step_;
    std::vector<std::string> changes_;
    QObject context_;  // drops the next read when the probe goes
};

}  // namespace round_test
