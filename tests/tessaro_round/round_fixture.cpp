/*
 * Runs a round's worker on a manual game clock while the test thread acts as the GUI thread and
 * the human player. A harness is built, given a script, started and then pumped: run_until waits
 * until the worker sleeps on the clock, lets step() run the due callbacks and the script, and
 * moves the clock to the next event. A helper thread moves the clock instead when the test thread
 * itself sleeps on it. Stacked decks fix what is dealt, and the clock probe reads what is shown
 * through the same queue of callbacks.
 */
#include "round_fixture.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tessaro/round/live_round.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/gui_dispatcher.h"

namespace round_test {

using tessaro::GameScreen;
using tessaro::LiveRound;

std::shared_ptr<tessaro::Texts> test_texts() {
    auto t = std::make_shared<tessaro::Texts>();
    t->no_call_message = "NO CALL";
    t->baguo_message = "BAGUO";
    t->wait_anti_call_message = "WAIT ANTI";
    t->no_anti_call_message = "NO ANTI";
    t->ask_anti_call_message = "ASK ANTI ";
    t->wait_assign_bottom_message = "WAIT ASSIGN";
    t->reveal_called_card_message = "REVEAL ";
    t->suit_names = {"Spades", "Hearts", "Clubs", "Diamonds", "Black Joker", "Red Joker"};
    t->assign_message = "ASSIGN 8";
    t->play_message_0 = "YOUR TURN";
    t->play_message_6 = "TIME UP";
    t->manual_button_text = "MANUAL";
    t->auto_button_text = "AUTO";
    t->player_host_text = "HOST";
    t->player_partner_text_1 = "PARTNER";
    t->player_partner_text_2 = "ALONE";
    t->partner_revealed_message = "REVEALED";
    return t;
}

tessaro::TableEnvironment round_environment(tessaro::RoundStore& live) {
    tessaro::TableEnvironment env = table_test::test_environment(live);
    auto texts = test_texts();
    // The texts are built once and held by the closure, so each call returns the same object.
    env.texts = [texts] { return texts; };
    env.player_host_text = [] { return std::string("HOST"); };
    env.auto_button_text = [] { return std::string("AUTO"); };
    env.nickname = [] { return std::string("Tester"); };
    return env;
}

namespace {
// Sevens and both jokers: stacked_deck keeps the spare ones out of the hands for as long as it
// can.
bool calling(Card c) { return c.rank == rules_engine::Rank::R7 || c.rank == rules_engine::Rank::BJ || c.rank == rules_engine::Rank::RJ; }
}  // namespace

std::vector<Card> sorted_deck() {
    auto d = rules_engine::create_deck(2);
    std::sort(d.begin(), d.end());
    return d;
}

// Named cards leave the 108 first, then the gaps are filled, with spare sevens and jokers going to
// the bottom before any hand. With nothing named, 8 of the 12 calling cards fill the bottom, the
// 96 plain cards fill three hands and 21 places of the last, and the remaining 4 calling cards end
// that hand. A list longer than 25 or 8 leaves more gaps than cards, so it throws.
std::vector<Card> stacked_deck(const std::array<std::vector<Card>, 4>& hands, const std::vector<Card>& bottom) {
    std::vector<Card> pool = rules_engine::create_deck(2);
    const auto take = [&](Card c) {
        auto it = std::find(pool.begin(), pool.end(), c);
        if (it == pool.end()) throw std::invalid_argument("stacked_deck: a card is used three times");
        pool.erase(it);
    };
    for (const auto& h : hands)
        for (Card c : h) take(c);
    for (Card c : bottom) take(c);
    std::vector<Card> spare_calls, plain;
    for (Card c : pool) (calling(c) ? spare_calls : plain).push_back(c);
    // Plain fillers go round the suits so that no seat gets a long suit by chance.
    std::stable_sort(plain.begin(), plain.end(), [](Card a, Card b) { return a.rank < b.rank; });
    std::size_t next_plain = 0;
    const auto filler = [&]() {
        if (next_plain < plain.size()) return plain[next_plain++];
        if (spare_calls.empty()) throw std::invalid_argument("stacked_deck: out of cards");
        Card c = spare_calls.back();
        spare_calls.pop_back();
        return c;
    };
    std::vector<Card> full_bottom = bottom;
    while (full_bottom.size() < 8 && !spare_calls.empty()) {
        full_bottom.push_back(spare_calls.back());
        spare_calls.pop_back();
    }
    // Fillers are appended behind the named cards, so a seat is dealt its named cards first, in
    // the order given.
    std::array<std::vector<Card>, 4> full = hands;
    for (auto& h : full)
        while (h.size() < 25) h.push_back(filler());
    while (full_bottom.size() < 8) full_bottom.push_back(filler());
    if (!spare_calls.empty()) throw std::invalid_argument("stacked_deck: calling cards left over");
    std::vector<Card> deck;
    // One card goes to each seat per round, so full[i][r] lands at index 4 * r + i: the sixth card
    // of seat 2 is at 22. The bottom follows at 100 to 107.
    for (std::size_t r = 0; r < 25; ++r)
        for (std::size_t i = 0; i < 4; ++i) deck.push_back(full[i][r]);
    deck.insert(deck.end(), full_bottom.begin(), full_bottom.end());
    return deck;
}

int count_of(const std::vector<Card>& cs, Card c) { return int(std::count(cs.begin(), cs.end(), c)); }

GuiClockProbe::GuiClockProbe(std::function<std::string()> read, double step)
    : read_(std::move(read)),
      step_(std::chrono::duration_cast<game_clock::TimePoint::duration>(game_clock::Seconds(step))) {
    // The parameter `read` hides the method of that name and has been moved from, so the call
    // needs this->.
    this->read();
    book(game_clock::now() + step_);
}

// A value is compared only with the last one kept: readings A, A, B, A are kept as A, B, A.
void GuiClockProbe::read() {
    std::string value = read_();
    if (changes_.empty() || changes_.back() != value) changes_.push_back(std::move(value));
}

// Each read books the next one a step after its own due time, never after
// the time it ran: a late pass runs the missed reads in due order.
void GuiClockProbe::book(game_clock::TimePoint due) {
    widget_kit::GuiDispatcher::instance().schedule_at(due, [this, due] {
        read();
        // With a step of 0.02 and a due time of 1.00, a pass at 1.05 still books 1.02 next, not
        // 1.07.
        book(due + step_);
    }, &context_);
}

RoundHarness::RoundHarness(bool with_table, double speed) : speed_(speed) {
    // hand_ is the last member, so it is stopped and joined before the clock settings and the
    // driver it uses are destroyed.
    hand_ = std::jthread([this](std::stop_token stop) {
        // The test thread counts as one sleeper, so two sleepers mean that the worker waits on the
        // clock as well.
        while (!stop.stop_requested()) {
            // The test thread is held in its pause until this thread moves
            // the clock, so what it owns stays still meanwhile.
            if (game_clock::sleeping(test_thread_) && (!worker_alive() || game_clock::sleepers() >= 2))
                if (const auto wake = game_clock::next_wake()) game_clock::advance_to(*wake);
            // This sleep is in real time, so the polling goes on while the game clock stands
            // still.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    if (with_table) table = std::make_unique<table_test::TestTable>(driver.live, tables);
    tables.init(round_environment(driver.live));
    driver.hooks.tables = &tables;
    driver.live.with([](LiveRound& r) {
        r.reset();
        r.is_auto_play = false;
    });
    tessaro::session().shutdown_flag.clear();
    if (with_table) {
        new_button = std::make_unique<QPushButton>();
        login_button = std::make_unique<QPushButton>();
        help_button = std::make_unique<QPushButton>();
        reselect_button = std::make_unique<QPushButton>();
        load_button = std::make_unique<QPushButton>();
        // The driver gets bare pointers: the harness owns the buttons, and its destructor stops
        // the driver before they go.
        driver.buttons = {new_button.get(), login_button.get(), help_button.get(), reselect_button.get(),
                          load_button.get(), table->root.get()};
    }
    // Rounds end at the first trick unless a test asks for whole rounds.
    driver.hooks.play_tricks = [](tessaro::RoundOutcome&, const tessaro::WorkerContext&) {};
    // Takes cards in hand order and passes over the second copy of the called card, since
    // judge_burial refuses a burial of both. From 33 cards that still leaves at least 32 to choose
    // 8 from.
    script.bury = [](const std::vector<Card>& hand, Card called) {
        std::vector<Card> out;
        bool one_called = false;
        for (Card c : hand) {
            if (out.size() == 8) break;
            if (c == called) {
                if (one_called) continue;
                one_called = true;
            }
            out.push_back(c);
        }
        return out;
    };
}

// The round number covers the time before the first start, when an unset worker_ended does not
// mean that a worker runs.
bool RoundHarness::worker_alive() const { return driver.round_number() != 0 && !driver.worker_ended.is_set(); }

RoundHarness::~RoundHarness() {
    // The worker is stopped first; the callbacks it left are then run while the table and buttons
    // still exist.
    driver.stop();
    driver.live.gate().set_live(0);
    for (int i = 0; i < 50; ++i) widget_kit::run_due_callbacks();
}

tessaro::GameScreen& RoundHarness::button_table() {
    if (table) return *table->root;
    if (!bare_table_) bare_table_ = std::make_unique<tessaro::GameScreen>(tables);
    return *bare_table_;
}

void RoundHarness::start() {
    // Clearing may pause on the game clock, and hand_ then moves the clock so that this call
    // returns.
    driver.clear_game_state();
    if (table) table->root->clear_host_label();
    driver.start_worker();
}

void RoundHarness::play_whole_rounds() {
    driver.hooks.play_tricks = {};
    script.auto_play = true;
    driver.hooks.progress = [this](const tessaro::FinishedRound&) {
        ++progress_updates;
        return tessaro::ProgressFlags{};
    };
}

// Makes one pass without moving the clock: callbacks first, then the script's moves. The play,
// call, burial and anti-call each check that they are still open, so repeated passes do not answer
// twice.
void RoundHarness::step() {
    QCoreApplication::processEvents();
    widget_kit::run_due_callbacks();
    auto seat = driver.live.human_input();
    if (!seat) return;
    if (script.auto_play && seat->awaiting_play())
        driver.live.with([](LiveRound& r) { r.is_auto_play = true; });
    if (script.play && seat->awaiting_play() && !seat->ready_to_play.is_set()) {
        const auto trick = driver.live.with([](const LiveRound& tf) { return tf.trick_in_progress; });
        // When the policy returns nothing, the seat stays unanswered and the policy is asked again
        // on the next pass.
        if (auto cards = script.play(seat->hand_snapshot(), trick)) {
            // The cards must be in place before the flag is set, because the flag tells the worker
            // to go on.
            seat->accept_play(std::move(*cards));
            seat->ready_to_play.set();
        }
    }
    const LiveRound f = driver.live.snapshot();
    if (!f.is_called && script.call_after) {
        const auto hand = seat->hand_snapshot();
        // At least, not exactly: a pass may miss a hand size, and a call that was not taken is
        // tried again with a larger hand.
        if (int(hand.size()) >= *script.call_after) {
            // Counted from the hand's locked copy: the worker writes the seat's own counts.
            std::array<int, 6> counts{};
            for (const Card c : hand)
                if (c.rank == rules_engine::LEAD_RANK) ++counts[std::size_t(c.suit)];
            // Only a suit with exactly one lead card qualifies, so a pair is passed over. The loop
            // ends at the first such suit, whether or not the call is taken.
            for (Suit s : rules_engine::SUITS)
                if (counts[std::size_t(s)] == 1) {
                    bool called = false;
                    if (script.through_buttons) {
                        button_table().calling_trump(nullptr, int(s));
                        // The handler's result is read back from the round: the host must be seat
                        // 0, the human, as another seat may have called first.
                        const LiveRound now = driver.live.snapshot();
                        called = now.is_called && now.host_player == 0;
                    } else {
                        called = tessaro::claim_call(driver.live, 0, s, 0.5 * tables.environment().deal_wait_time);
                    }
                    if (called) script_log.push_back("call");
                    break;
                }
        }
    }
    if (script.bury_enabled && seat->awaiting_bottom() && !seat->ready_to_assign_bottom.is_set()) {
        const auto called_suit = driver.live.with([](const LiveRound& r) { return r.called_suit; });
        const Card called{rules_engine::LEAD_RANK, called_suit.value_or(Suit::Spade)};
        const auto hand = seat->hand_snapshot();
        // 25 dealt cards and the bottom's 8; a hand of any other size is left for a later pass.
        if (hand.size() == 33) {
            seat->accept_bottom(script.bury(hand, called));
            seat->ready_to_assign_bottom.set();
            script_log.push_back("bury");
        }
    }
    const tessaro::AntiCallWindow window = tessaro::anti_call_window(driver.live);
    if (window.open && !window.claimed && !seat->anti_called()) {
        // With both skip and anti_call set, the first pass only skips; a later pass tries the
        // anti-call if the window is still open.
        if (script.skip && !seat->skip_anti_call()) {
            seat->set_skip_anti_call(true);
            script_log.push_back("skip");
        } else if (script.anti_call) {
            const auto& offered = window.offered;
            bool taken = false;
            if (!offered.empty() && script.through_buttons) {
                button_table().calling_trump(nullptr, int(offered.front()));
                taken = seat->anti_called();
            } else if (!offered.empty()) {
                taken = tessaro::claim_anti_call(driver.live, offered.front());
            }
            // A claim that was not taken is neither counted nor logged, and it is tried again
            // while the window stays open.
            if (taken) {
                ++anti_call_presses;
                script_log.push_back("anti");
            }
        }
    }
}

bool RoundHarness::run_until(const std::function<bool()>& pred, double real_seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(real_seconds);
    // The worker has reached its next wait on the clock, or there is none.
    const auto settled = [this] { return !worker_alive() || game_clock::sleepers() > 0; };
    while (std::chrono::steady_clock::now() < end) {
        // Real time only guards against a worker that never comes back.
        while (!settled() && std::chrono::steady_clock::now() < end) {
            // Only the GUI is pumped here; the script waits for step(), when the worker is at
            // rest.
            QCoreApplication::processEvents();
            widget_kit::run_due_callbacks();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        step();
        if (pred()) return true;
        if (!settled()) continue;  // the script woke the worker
        auto next = widget_kit::GuiDispatcher::instance().next_due();
        // The earlier event wins: with a callback due at 3.0 and a wake at 2.5, the clock moves to
        // 2.5 and the callback waits.
        if (const auto wake = game_clock::next_wake(); wake && (!next || *wake < *next)) next = wake;
        if (next) game_clock::advance_to(*next);
        else std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Time may run out just after the condition came true, so it is checked once more.
    return pred();
}

std::optional<tessaro::RoundOutcome> RoundHarness::finish(double real_seconds) {
    if (!run_until([this] { return driver.worker_ended.is_set(); }, real_seconds)) return std::nullopt;
    // These passes run callbacks that are already due when the worker ends; the clock is not moved
    // for later ones.
    for (int i = 0; i < 5; ++i) step();
    return driver.last_outcome();
}

}  // namespace round_test
