/*
 * Gives the table view its round out of the live store: `shown` copies the drawn values in one
 * locked step, so they belong to the same moment, and the two writers here change the round under
 * that same lock. The factory wraps a store it does not own.
 */
#include "tessaro/round/live_table_round.h"

namespace tessaro {

ShownRound LiveTableRound::shown() const {
    return store_.with([](const LiveRound& r) {
        return ShownRound{.human_input = r.human_input,
                          .host_player = r.host_player,
                          .host_partner = r.host_partner,
                          .called_suit = r.called_suit,
                          .trump_suit = r.trump_suit,
                          .trump_rank = r.trump_rank,
                          .bottom_cards = r.bottom_cards,
                          .is_showing_bottom = r.is_showing_bottom,
                          .total_attack_score = r.total_attack_score};
    });
}

void LiveTableRound::reset_table(double deal_wait_time) {
    store_.with([deal_wait_time](LiveRound& r) { r.reset_table(deal_wait_time); });
}

void LiveTableRound::end_auto_play() {
    store_.with([](LiveRound& r) { r.is_auto_play = false; });
}

std::shared_ptr<const Texts> shown_texts(const TableEnvironment& env) {
    // An unset `texts` function and a null result both end in default texts, so callers
    // dereference the result without a check.
    auto t = env.texts ? env.texts() : nullptr;
    return t ? t : std::make_shared<const Texts>();
}

std::shared_ptr<TableRound> live_table_round(RoundStore& store) { return std::make_shared<LiveTableRound>(store); }

}  // namespace tessaro
