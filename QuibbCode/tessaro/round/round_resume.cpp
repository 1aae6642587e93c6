// A loaded round on the round worker: new seats from the restored state, the
// table redrawn, the finished tricks replayed; the teams step and the trick
// loop follow as in a new round.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "tessaro/round/round_worker.h"
#include "rules_engine/log_text.h"
#include "rules_engine/rule_based_bot.h"
#include "rules_engine/seat_player.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using rules_engine::Card;

namespace {

}  // namespace

void restore_loaded_round(RoundStore& live, const LoadedRound& loaded, std::int64_t total_attack_score) {
    live.with([&](LiveRound& r) { restore_saved_values(r, loaded.values, total_attack_score); });
}

bool RoundWorker::resume() {
    SPDLOG_LOGGER_INFO(tessaro_log::root(), "------ Starting from saved game state. ------");
    gui(0.1, [](RoundTable& tb) { tb.clear_host_label(); });
    gui(0.1, [](RoundTable& tb) { tb.clear_bottom_area(); });
    gui(0.1, [](RoundTable& tb) { tb.clear_trick_display(); });
    disable_calling_buttons();

    const LiveRound f = ctx_.store().snapshot();
    trump_rank_ = f.trump_rank;
    human_ = std::make_shared<HumanSeat>(0, f.trump_suit, trump_rank_);
    const auto& env = table_->environment();
    human_->input->set_player_records(session().player_records());
    if (env.nickname) human_->nickname = env.nickname();
    human_->turn = human_turn_for(ctx_, hooks_, table_);
    seats_[0] = human_;
    for (int i = 1; i < 4; ++i)
        seats_[std::size_t(i)] = std::make_shared<rules_engine::RuleBasedBot>(i, f.trump_suit, trump_rank_);
    for (std::size_t i = 0; i < 4; ++i) bots_[i] = seats_[i].get();
    ctx_.store().with([&](LiveRound& tf) { tf.human_input = human_->input; });

    // Restored hands are copies: the saved lists stay as they were captured.
    const LiveRound r = ctx_.store().with([](const LiveRound& state) { return state; });
    const auto hands = r.saved_hands.value_or(std::array<std::vector<Card>, 4>{});
    for (std::size_t i = 0; i < 4; ++i) {
        rules_engine::SeatPlayer& seat = *seats_[i];
        seat.score = r.saved_scores[i];
        set_hand_of(seat, human_.get(), hands[i]);
        seat.partner_id = r.saved_partners[i];
        seat.suit_empty_players = r.suit_empty_players;
        seat.is_anti_called = r.is_anti_called;
        seat.trump_suit = f.trump_suit;
        // The computer players weigh the attack total: they see the restored
        // one from the first trick on, as in the round that was saved.
        seat.total_attack_score = f.total_attack_score;
    }
    const std::vector<int>& defense_team = r.saved_teams[0];
    const std::vector<int>& attack_team = r.saved_teams[1];
    if (defense_team.empty() || attack_team.empty()) {
        SPDLOG_LOGGER_ERROR(tessaro_log::root(), "The saved teams do not fit: {} and {}", rules_engine::to_log_text(defense_team),
                            rules_engine::to_log_text(attack_team));
        return false;
    }
    ctx_.store().with([&](LiveRound& state) {
        state.defense_team = defense_team;
        state.attack_team = attack_team;
    });
    called_card_ = Card{trump_rank_, r.called_suit.value_or(rules_engine::Suit::Spade)};

    gui(0.1, [](RoundTable& tb) { tb.update_hand_display(); });
    ctx_.store().with([](LiveRound& tf) { tf.is_showing_bottom = 1; });
    gui(0.1, [](RoundTable& tb) { tb.update_bottom_display(); });
    gui(0.2, [](RoundTable& tb) { tb.update_host_label(); });
    gui(0.3, [](RoundTable& tb) { tb.update_trump_display(true, true); });

    // The labels after the table reset and the host label, so neither wipes them.
    const auto scores = r.saved_scores;
    if (r.is_partner_revealed) {
        // As at a trick's end: the partner named, "alone" only for a one-seat
        // defence, no label when the record names no partner.
        const int host = f.host_player.value_or(0);
        int seat = host;  // -1: no label
        std::string text = texts()->player_partner_text_2;
        if (defense_team.size() == 2) {
            const auto& partners = r.saved_partners[std::size_t(host)];
            seat = partners.empty() ? -1 : partners.front();
            text = texts()->player_partner_text_1;
        }
        gui(0.3, [scores, seat, text](RoundTable& tb) {
            tb.update_score_display();
            tb.update_player_score(scores, true);
            // Written after the score labels already handed to the GUI.
            if (seat >= 0) tb.set_host_label(seat, text);
        });
    } else {
        gui(0.3, [scores](RoundTable& tb) { tb.update_player_score(scores); });
    }

    if (!r.trick_history.empty()) table_->replay_tricks(r.trick_history, std::nullopt, ctx_.stop);
    enable("reselect_button", true);
    return ctx_.pause(2);
}

}  // namespace tessaro
