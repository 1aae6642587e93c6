#pragma once
// A generated asset tree (card faces, back, icons drawn with Qt) and a test
// table root with the anchors the table view uses.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "tessaro/round/live_round.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/shown_table.h"

namespace table_test {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;

// Cards written as text: "7S", "10H", "AC", "QD", "BJ", "RJ".
Card card(const std::string& text);
std::vector<Card> cards(const std::string& texts);

// The asset tree, made once per test program.
const QString& asset_dir();
// The table environment of the tests, without a round (none is shown, the
// suit buttons report nothing)...
tessaro::TableEnvironment test_environment();
// ... and with its round and suit buttons over `live`.
tessaro::TableEnvironment test_environment(tessaro::RoundStore& live);

// A table root of the given size with every anchor, on its own table
// context (or the one given) with test_environment(live), showing the live
// round `live` (its own unless given one), whose human seat it sets, and the
// table on display of its own `shown`.
struct TestTable {
    explicit TestTable(int w = 800, int h = 600);
    explicit TestTable(tessaro::RoundStore& live, int w = 800, int h = 600);
    explicit TestTable(tessaro::TableContext& context, int w = 800, int h = 600);
    TestTable(tessaro::RoundStore& live, tessaro::TableContext& context, int w = 800, int h = 600);
    ~TestTable();
    void resize(int w, int h);

    std::unique_ptr<tessaro::RoundStore> own_live;
    tessaro::RoundStore& live;
    std::unique_ptr<tessaro::TableContext> own_context;
    tessaro::TableContext& context;
    tessaro::TableViewHooks hooks;
    tessaro::ShownTable shown{context, hooks};
    std::unique_ptr<tessaro::GameScreen> root;
    std::shared_ptr<tessaro::HumanInput> seat;

private:
    void build(int w, int h);
};

// A round of a round worker live in `live` while the object lives (the
// previous one comes back after): its deal takes calls until close_deal(),
// and open_prompt() opens the human's anti-call prompt for `seat`.
struct ScopedLiveRound {
    explicit ScopedLiveRound(tessaro::RoundStore& live);
    ~ScopedLiveRound();
    ScopedLiveRound(const ScopedLiveRound&) = delete;
    ScopedLiveRound& operator=(const ScopedLiveRound&) = delete;
    void close_deal();
    void open_prompt(const std::shared_ptr<tessaro::HumanInput>& seat, std::vector<Suit> offered);
    // Ends the prompt; the name of the press it took, if any.
    std::optional<Suit> close_prompt();
    tessaro::RoundStore& live;
    std::uint64_t round = 0;
    std::uint64_t previous = 0;
};

// Log lines of the "root" logger while the object lives.
struct LogCapture {
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

// Runs the event loop and the dispatcher until `pred` holds (at most ~2 s).
bool pump_until(const std::function<bool()>& pred);
void pump();

// Geometry of a card item in window coordinates (x, y of the lower-left corner).
QRectF window_geometry(const QWidget* item, const QWidget* root);

}  // namespace table_test
