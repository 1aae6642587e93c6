/*
 * Clears the shared round record and copies it to and from its saved form. The two resets cover
 * different sets of fields, and neither touches is_auto_play. saved_values_of and
 * restore_saved_values mirror each other, so a field added to one needs its counterpart in the
 * other.
 */
#include "tessaro/round/live_round.h"

#include <algorithm>

#include "tessaro/table/human_input.h"

namespace tessaro {

// Clears the calls, the score and the saved trick state, but keeps the human seat, the current
// player, the trump suit and rank, and the pending messages.
void LiveRound::reset() {
    is_called = false;
    called_suit.reset();
    host_player.reset();
    host_partner.reset();
    total_attack_score = 0;
    game_state.reset();
    bottom_cards.clear();
    trick_in_progress.clear();
    is_game_over = false;
    trick_history = {};
    is_anti_called = false;
    last_anti_called_player.reset();
    anti_called_trump.reset();
    anti_called_trump_value = 0;
    anti_player_able_list = {};
    is_partner_revealed = false;
    saved_hands.reset();
    suit_empty_players = {};
    saved_scores = {};
    saved_partners = {};
    saved_teams = {};
    saved_trick_winner.reset();
}

// Drops the seat, trump and messages, but leaves the trick history, the anti-call fields and the
// saved hands and scores; those are cleared by reset().
void LiveRound::reset_table(double wait) {
    human_input.reset();
    host_player.reset();
    host_partner.reset();
    current_player.reset();
    trick_in_progress.clear();
    deal_wait_time = wait;
    game_state.reset();
    total_attack_score = 0;
    is_called = false;
    called_suit.reset();
    is_baguo = false;
    bottom_cards.clear();
    trump_suit.reset();
    trump_rank = rules_engine::LEAD_RANK;
    assign_bottom_msg.clear();
    flush_msg.clear();
    is_showing_bottom = 1;
}

SavedRoundValues saved_values_of(const LiveRound& r, int leader) {
    SavedRoundValues v;
    v.is_called = r.is_called;
    v.host_player = r.host_player;
    v.bottom_cards = r.bottom_cards;
    v.trump_rank = r.trump_rank;
    v.trump_suit = r.trump_suit;
    v.called_suit = r.called_suit;
    v.is_anti_called = r.is_anti_called;
    v.anti_called_trump = r.anti_called_trump;
    for (std::size_t i = 0; i < 4; ++i) v.saved_scores[i] = r.saved_scores[i];
    // Without saved hands the field keeps its default value.
    if (r.saved_hands) v.saved_hands = *r.saved_hands;
    v.saved_partners.assign(r.saved_partners.begin(), r.saved_partners.end());
    v.saved_teams = r.saved_teams;
    // Falls back on `leader` only when no winner is stored. With leader 2, an empty value gives 2,
    // while a stored player 0 stays 0.
    v.saved_trick_winner = r.saved_trick_winner.value_or(leader);
    v.trick_history = r.trick_history;
    v.is_partner_revealed = r.is_partner_revealed;
    v.suit_empty_players = r.suit_empty_players;
    return v;
}

// The score comes separately because saved_values_of does not store it. Fields outside the saved
// set, such as current_player, trick_in_progress and anti_called_trump_value, keep what `r` held,
// so a caller that needs them clean must reset first.
void restore_saved_values(LiveRound& r, const SavedRoundValues& v, std::int64_t total_attack_score) {
    r.total_attack_score = total_attack_score;
    r.is_called = v.is_called;
    r.host_player = v.host_player;
    r.bottom_cards = v.bottom_cards;
    r.trump_rank = v.trump_rank;
    r.trump_suit = v.trump_suit;
    r.called_suit = v.called_suit;
    r.is_anti_called = v.is_anti_called;
    r.anti_called_trump = v.anti_called_trump;
    for (std::size_t i = 0; i < 4; ++i) r.saved_scores[i] = static_cast<int>(v.saved_scores[i]);
    r.saved_hands = v.saved_hands;
    r.saved_partners = {};
    // The saved list may have any length: two entries fill places 0 and 1 and leave the others at
    // their default, and entries past the fourth are ignored.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, v.saved_partners.size()); ++i)
        r.saved_partners[i] = v.saved_partners[i];
    r.saved_teams = v.saved_teams;
    r.saved_trick_winner = v.saved_trick_winner;
    r.trick_history = v.trick_history;
    r.is_partner_revealed = v.is_partner_revealed;
    r.suit_empty_players = v.suit_empty_players;
}

}  // namespace tessaro
