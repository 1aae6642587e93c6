#include "tessaro/round/round_state.h"

#include <algorithm>
#include <utility>

#include "tessaro/session/session.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/worker_context.h"

namespace tessaro {

namespace {

struct CallWindow {
    bool open = false;
    std::uint64_t round = 0;
};

struct PromptWindow {
    std::weak_ptr<HumanPlayer> seat;
    AntiCallWindow view;
    std::optional<rules_engine::Suit> taken;  // the name of the press taken
};

// Both windows are read and written only under the table-state lock.
CallWindow& call_window() {
    static CallWindow window;
    return window;
}

PromptWindow& prompt_window() {
    static PromptWindow window;
    return window;
}

bool is_live(std::uint64_t round) { return round != 0 && live_round().load(std::memory_order_acquire) == round; }

// The prompt takes a press or a skip from `seat` (under the table lock).
bool prompt_takes(const std::shared_ptr<HumanPlayer>& seat, std::uint64_t round) {
    const PromptWindow& w = prompt_window();
    return seat && w.view.open && !w.view.claimed && w.view.round == round && is_live(round) &&
           w.seat.lock() == seat;
}

}  // namespace

void open_call_window(std::uint64_t round) {
    GameScreen::state().with([&](TableFields&) { call_window() = {true, round}; });
}

void close_call_window() {
    GameScreen::state().with([](TableFields&) { call_window().open = false; });
}

bool GameScreen::claim_call(int host_player, rules_engine::Suit suit, std::optional<double> deal_wait_time) {
    return state().with([&](TableFields& f) {
        const CallWindow& w = call_window();
        if (f.is_called || !w.open || !is_live(w.round)) return false;
        session().round([&](RoundState& r) { r.called_suit = suit; });
        if (deal_wait_time) f.deal_wait_time = *deal_wait_time;
        f.host_player = host_player;
        f.trump_suit = suit;
        f.is_called = true;
        return true;
    });
}

void open_anti_call_window(const std::shared_ptr<HumanPlayer>& seat, std::uint64_t round,
                           std::vector<rules_engine::Suit> offered) {
    GameScreen::state().with([&](TableFields&) {
        if (seat) seat->has_anti_called.store(false, std::memory_order_release);
        prompt_window() = {seat, {.open = true, .claimed = false, .round = round, .offered = std::move(offered)},
                           std::nullopt};
    });
}

std::optional<rules_engine::Suit> close_anti_call_window() {
    return GameScreen::state().with([](TableFields&) -> std::optional<rules_engine::Suit> {
        PromptWindow& w = prompt_window();
        const bool was_open = w.view.open;
        w.view.open = false;
        return was_open ? w.taken : std::nullopt;
    });
}

bool claim_anti_call(rules_engine::Suit name) {
    return GameScreen::state().with([&](TableFields& f) {
        PromptWindow& w = prompt_window();
        const auto& seat = f.human_player;
        if (!prompt_takes(seat, w.view.round) || f.bottom_cards.size() < 8) return false;
        if (std::find(w.view.offered.begin(), w.view.offered.end(), name) == w.view.offered.end()) return false;
        session().round([&](RoundState& r) { r.anti_called_trump = name; });
        f.trump_suit = name;
        w.view.claimed = true;
        w.taken = name;
        seat->has_anti_called.store(true, std::memory_order_release);
        return true;
    });
}

bool skip_anti_call_prompt(const std::shared_ptr<HumanPlayer>& seat, std::uint64_t round) {
    return GameScreen::state().with([&](TableFields&) {
        if (!prompt_takes(seat, round)) return false;
        seat->skip_anti_call.store(true, std::memory_order_release);
        return true;
    });
}

bool anti_call_window_open(const std::shared_ptr<HumanPlayer>& seat, std::uint64_t round) {
    return GameScreen::state().with([&](TableFields&) { return prompt_takes(seat, round); });
}

AntiCallWindow anti_call_window() {
    return GameScreen::state().with([](TableFields&) { return prompt_window().view; });
}

}  // namespace tessaro
