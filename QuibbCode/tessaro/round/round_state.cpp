#include "tessaro/round/round_state.h"

#include <algorithm>

#include "tessaro/session/session.h"
#include "tessaro/table/game_screen.h"

namespace tessaro {

bool claim_call(int host, rules_engine::Suit suit, std::optional<double> deal_wait_time) {
    return GameScreen::state().with([&](TableFields& f) {
        if (f.is_called) return false;
        session().round([&](RoundState& r) { r.called_suit = suit; });
        if (deal_wait_time) f.deal_wait_time = *deal_wait_time;
        f.host_player = host;
        f.called_suit = suit;
        f.trump_suit = suit;
        f.is_called = true;
        return true;
    });
}

void open_anti_call_window() {
    GameScreen::state().with([](TableFields&) {
        session().round([](RoundState& r) { r.anti_call_open = true; });
    });
}

bool close_anti_call_window() {
    return GameScreen::state().with([](TableFields& f) {
        session().round([](RoundState& r) { r.anti_call_open = false; });
        return f.human_player && f.human_player->has_anti_called.load();
    });
}

bool claim_anti_call(rules_engine::Suit name) {
    return GameScreen::state().with([&](TableFields& f) {
        if (!f.human_player || f.human_player->has_anti_called.load() || f.bottom_cards.size() < 8) return false;
        const int seat = f.human_player->player_id;
        const bool open = session().round([&](RoundState& r) {
            if (!r.anti_call_open) return false;
            // Only a name the prompt offers: one of the seat's pairs above the current call.
            const auto it = r.anti_player_able_list.find(seat);
            if (it == r.anti_player_able_list.end() ||
                std::find(it->second.begin(), it->second.end(), name) == it->second.end() ||
                rules_engine::anti_call_suit_value(name) <= r.anti_called_trump_value)
                return false;
            r.anti_called_trump = name;
            return true;
        });
        if (!open) return false;
        f.trump_suit = name;
        f.human_player->has_anti_called.store(true, std::memory_order_release);
        return true;
    });
}

}  // namespace tessaro
