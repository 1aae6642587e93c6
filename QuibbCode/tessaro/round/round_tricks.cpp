// The round's tricks and its end, on the round worker: a record captured at
// the start of every trick, the four plays, the voids seen, the partner's
// reveal, the trick's points and winner, the labels, then the round end.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "tessaro/round/table_adapter.h"
#include "rules_engine/log_text.h"
#include "rules_engine/patterns.h"
#include "rules_engine/rule_based_bot.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/round/round_worker.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/round/human_turn.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::SeatPlayer;
using rules_engine::Trick;
using rules_engine::to_log_text;

namespace {

bool contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

std::int64_t epoch_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The sound of a play: a flush only when it leads, a tractor, or a card.
const char* play_sound_name(rules_engine::Pattern pattern, int order) {
    // A null result means no sound, and play_step tests for it. A flush thus sounds at order 0 and
    // is silent for the three followers.
    if (rules_engine::is_flush(pattern)) return order == 0 ? "flush" : nullptr;
    if (pattern == rules_engine::Pattern::Tractor) return "tractor";
    return "play_card";
}

}  // namespace

// Builds the function that the human seat runs as its turn. The closure holds copies of the
// context and the hooks and a share of the table, so it needs nothing from the RoundWorker, and
// the raw table pointer in services stays valid while the turn runs.
std::function<std::vector<Card>(HumanSeat&, std::span<const rules_engine::TrickEntry>)> human_turn_for(
    const WorkerContext& ctx, const RoundHooks& hooks, std::shared_ptr<RoundTable> table) {
    return [ctx, hooks, table](HumanSeat& seat, std::span<const rules_engine::TrickEntry> trick) {
        HumanTurnServices services;
        services.table = table.get();
        services.num_tricks_chosen = [hooks] {
            if (hooks.num_tricks_chosen) return hooks.num_tricks_chosen();
            return static_cast<int>(session().tunables().num_tricks_chosen);
        };
        services.replay = [ctx, table](const std::vector<Trick>& history, const Trick& in_progress) {
            table->replay_tricks(history, in_progress, ctx.stop);
        };
        return human_turn(seat, trick, ctx, services);
    };
}

int RoundWorker::num_tricks_chosen() const {
    if (hooks_.num_tricks_chosen) return hooks_.num_tricks_chosen();
    return static_cast<int>(session().tunables().num_tricks_chosen);
}

// Removes one copy for each card played, so a hand of A, A, B that plays a single A keeps A, B. A
// card that is not in the hand is passed over. The work is done on a copy that is written back
// whole, since the human's hand lives in its input mailbox and not in the seat.
void RoundWorker::take_from_hand(SeatPlayer& seat, const std::vector<Card>& cards) const {
    auto hand = hand_of(seat, human_.get());
    for (const Card c : cards)
        if (auto it = std::find(hand.begin(), hand.end(), c); it != hand.end()) hand.erase(it);
    set_hand_of(seat, human_.get(), std::move(hand));
}

// The score and the saved values are read in one locked section so that they belong to the same
// moment, while the record itself is built outside the lock. Readers get a shared const record, so
// storing the next trick's record leaves one they still hold unchanged. Without a slot nothing is
// captured and on_record is not called.
void RoundWorker::capture_record(int leader) const {
    if (!record_) return;
    RoundSnapshot snapshot;
    const auto& env = table_->environment();
    snapshot.nickname = env.nickname ? env.nickname() : std::string();
    snapshot.epoch_seconds = epoch_seconds();
    ctx_.store().with([&](const LiveRound& r) {
        snapshot.total_attack_score = r.total_attack_score;
        snapshot.values = saved_values_of(r, leader);
    });
    auto record = std::make_shared<const SavedRound>(capture_saved_round(snapshot));
    record_->store(record);
    if (hooks_.on_record) hooks_.on_record(record);
}

// Plays tricks until a seat runs out of cards or the round is stopped, then hands over to
// end_round. The trick variable is declared outside the loop because end_round needs the lead size
// of the last trick. If no trick is played at all, it stays empty and that size becomes 0.
void RoundWorker::play_tricks() {
    trick_leader_ = outcome_.trick_leader < 0 ? 0 : outcome_.trick_leader;
    Trick trick;
    const auto all_hold_cards = [this] {
        return std::all_of(seats_.begin(), seats_.end(),
                           [this](const auto& seat) { return !hand_of(*seat, human_.get()).empty(); });
    };
    while (all_hold_cards() && !ctx_.stopped()) {
        // The record is taken before any card leaves a hand, so a round saved in the middle of a
        // trick goes back to the start of that trick.
        capture_record(trick_leader_);
        trick.clear();
        std::optional<std::size_t> lead_count;
        // Play lights up at the human's turn (human_turn), not for the others' plays.
        enable("auto_play_button", true);
        message("");
        for (int i = 0; i < 4; ++i) {
            // Seats play in order from the leader, wrapping at four: leader 2 gives 2, 3, 0, 1. A
            // false result means a stop, and the unfinished trick then reaches neither the history
            // nor the scores.
            if (!play_step((trick_leader_ + i) % 4, trick, lead_count, i)) {
                finish(RoundEnd::Stopped);
                outcome_.trick_history = round_state([](const LiveRound& r) { return r.trick_history; });
                return;
            }
        }
        end_trick(trick);
        ctx_.pause(1);
        gui(0.1, [](RoundTable& tb) { tb.clear_trick_display(); });
    }
    outcome_.trick_history = round_state([](const LiveRound& r) { return r.trick_history; });
    outcome_.last_winner = trick_leader_;
    for (std::size_t i = 0; i < 4; ++i) outcome_.scores[i] = seats_[i]->score;
    // A stop during the pause after the last trick also ends here, so the round end does not run
    // for a stopped round.
    if (ctx_.stopped()) {
        finish(RoundEnd::Stopped);
        return;
    }
    end_round(trick);
}

// Plays one seat's turn: choose the cards, fit their number to the lead, take them from the hand,
// note a void, show the play and check for the partner's reveal. The order matters, because the
// reveal check looks at what is left in the hand. trick holds the earlier plays and gains this
// one; order is 0 for the lead. Returns false when the round was stopped.
bool RoundWorker::play_step(int player, Trick& trick, std::optional<std::size_t>& lead_count, int order) {
    const auto log = tessaro_log::root();
    SeatPlayer& seat = *seats_[std::size_t(player)];
    const bool is_human = player == human_->player_id;
    ctx_.store().with([player](LiveRound& f) { f.current_player = player; });
    SPDLOG_LOGGER_DEBUG(log, "Player {} has {} cards.", player, hand_of(seat, human_.get()).size());

    // A replay asked for while a computer seat is to play (the human's own
    // wait serves the requests made during its turn).
    if (!is_human && human_->input->ready_to_show_trick_history.is_set()) {
        const auto history = round_state([](const LiveRound& r) { return r.trick_history; });
        // The count is clamped at both ends: with 3 tricks in the history and 5 chosen all 3 are
        // replayed, and a negative choice gives an empty list instead of an iterator past the end.
        const int n = std::min(num_tricks_chosen(), static_cast<int>(history.size()));
        const std::vector<Trick> last(history.end() - std::max(n, 0), history.end());
        table_->replay_tricks(last, trick, ctx_.stop);
        if (!ctx_.pause(2)) return false;
        message("");
        // Cleared after the replay, so a request repeated while it runs does not start another
        // one.
        human_->input->ready_to_show_trick_history.clear();
        if (!ctx_.pause(3)) return false;
    }

    SPDLOG_LOGGER_DEBUG(log, "Player {}'s hand before playing: {}", player, to_log_text(hand_of(seat, human_.get())));
    // The seat gets the round's current void table before it chooses, including voids seen earlier
    // in this same trick.
    seat.suit_empty_players = round_state([](const LiveRound& r) { return r.suit_empty_players; });
    std::vector<Card> cards = seat.play(trick);
    SPDLOG_LOGGER_DEBUG(log, "Player {} played: {}", player, to_log_text(cards));
    // Tested before the empty check, so a stop during the choice is not mistaken for a seat that
    // played nothing.
    if (ctx_.stopped()) return false;
    if (cards.empty()) {
        // Never expected: the seat is played by the computer stand-in instead.
        SPDLOG_LOGGER_ERROR(log, "Player {} played no cards.", player);
        rules_engine::RuleBasedBot stand_in(player, seat.trump_suit, seat.trump_rank);
        stand_in.state() = rules_engine::SeatState(seat.state());
        stand_in.hand = hand_of(seat, human_.get());
        cards = stand_in.play(trick);
    }

    // The lead sets the count; a follower's surplus is cut before it leaves
    // the hand, so no card drops out of the round.
    if (!lead_count) {
        lead_count = cards.size();
    } else if (cards.size() != *lead_count) {
        SPDLOG_LOGGER_ERROR(log, "Player {} played {} cards, expected {}.", player, cards.size(), *lead_count);
        // Short and surplus plays are both counted. With a lead of 2, a follower that returns 3
        // cards plays the first two and keeps the third in its hand.
        ++outcome_.miscounted_plays;
        if (cards.size() > *lead_count) cards.resize(*lead_count);
    }
    take_from_hand(seat, cards);

    if (is_human) {
        human_->input->clear_selection();
        gui(0.1, [](RoundTable& tb) { tb.update_hand_display(); });
        // Reading and emptying flush_msg in one locked step shows the message once and leaves
        // nothing for the next turn.
        const std::string flush_msg =
            ctx_.store().with([](LiveRound& f) { return std::exchange(f.flush_msg, {}); });
        if (!flush_msg.empty()) {
            message(flush_msg);
            if (!ctx_.pause(0.3)) return false;
        } else {
            message("");
        }
    }

    const LiveRound f = fields();
    const auto pattern = rules_engine::detect_pattern(cards, f.trump_suit, f.trump_rank);
    if (const char* name = play_sound_name(pattern, order)) sound(name);

    // Voids: a follower's first card off the lead's suit lists it once under that suit.
    auto voids = seat.suit_empty_players;
    if (!trick.empty() && !trick.front().cards.empty()) {
        // Both suits are taken relative to the current trump suit and rank, not from the face of
        // the card. If the lead suit is hearts and player 2 follows with a heart and a club,
        // player 2 is listed under hearts, and later misses add no second entry.
        const auto lead_suit = rules_engine::get_card_suit(trick.front().cards.front(), f.trump_suit, f.trump_rank);
        for (const Card c : cards) {
            if (rules_engine::get_card_suit(c, f.trump_suit, f.trump_rank) == lead_suit) continue;
            if (!contains(voids[lead_suit], player)) voids[lead_suit].push_back(player);
            break;
        }
    }
    seat.suit_empty_players = voids;
    // The table goes back to the round as well as to the seat, since the next seat loads its copy
    // from the round.
    round_state([&](LiveRound& r) { r.suit_empty_players = voids; });

    trick.push_back({player, cards});
    ctx_.store().with([&](LiveRound& tf) { tf.trick_in_progress = trick; });
    // The callback gets its own copy of the trick, because it runs on the GUI thread while the
    // worker goes on adding plays.
    gui(0.1, [shown = trick, player](RoundTable& tb) { tb.update_trick_display(shown, player); });
    if (is_human) gui(0.1, [](RoundTable& tb) { tb.update_hand_display(); });

    // The host's partner shows itself with the called card.
    if (!round_state([](const LiveRound& r) { return r.is_partner_revealed; })) {
        // Two copies in one play mean that one seat held both, so the host plays alone. A single
        // copy from another seat reveals that seat as the partner. A single copy from the host
        // reveals nothing while the second is still in its hand; once that one is played too, the
        // hand no longer contains it and the reveal follows.
        const auto copies = std::count(cards.begin(), cards.end(), called_card_);
        const int host = f.host_player.value_or(-1);
        bool revealed = false;
        if (copies == 2) {
            revealed = true;
            log->info("Player {} revealed both called cards {}, 1-v-3", player, to_log_text(called_card_));
        } else if (copies == 1 && player != host) {
            revealed = true;
            log->info("Player {} revealed the called card {}, partner revealed", player, to_log_text(called_card_));
        } else if (copies == 1 && outcome_.is_1v3) {
            const auto hand = hand_of(seat, human_.get());
            if (std::find(hand.begin(), hand.end(), called_card_) == hand.end()) {
                revealed = true;
                log->info("Player {} revealed the second called card {}, 1-v-3", host, to_log_text(called_card_));
            }
        }
        if (revealed) {
            round_state([](LiveRound& r) { r.is_partner_revealed = true; });
            message(texts()->partner_revealed_message);
        }
    }
    return ctx_.pause(1);
}

// Books a complete trick and makes its winner the next leader. The winner's own score always gains
// the points, the round's total only if the winner is in the attack team: 15 points won by a
// defender leave the total as it was.
void RoundWorker::end_trick(const Trick& trick) {
    round_state([&](LiveRound& r) { r.trick_history.push_back(trick); });
    const LiveRound f = ctx_.store().with([](LiveRound& tf) {
        tf.trick_in_progress.clear();
        return tf;
    });
    const std::int64_t points = rules_engine::calculate_score(trick);
    const int winner = rules_engine::get_winner(trick, f.trump_suit, f.trump_rank);
    seats_[std::size_t(winner)]->score += points;
    const std::int64_t total = ctx_.store().with([&](LiveRound& tf) {
        if (contains(tf.attack_team, winner)) tf.total_attack_score += points;
        return tf.total_attack_score;
    });
    trick_leader_ = winner;
    std::array<int, 4> scores{};
    std::array<std::vector<Card>, 4> hands;
    for (std::size_t i = 0; i < 4; ++i) {
        scores[i] = static_cast<int>(seats_[i]->score);
        hands[i] = hand_of(*seats_[i], human_.get());
        // Every seat gets the same total, whichever side won the trick.
        seats_[i]->total_attack_score = total;
    }
    // The scores, the hands and the winner are stored in one locked section, so a reader never
    // sees the hands of one trick with the scores of another.
    const bool revealed = round_state([&](LiveRound& r) {
        r.saved_scores = scores;
        r.saved_hands = hands;
        r.saved_trick_winner = winner;
        return r.is_partner_revealed;
    });
    // The attack total is refreshed only after the reveal, since a change in it would show which
    // side the winner is on. Until then the table shows the points of each seat.
    if (revealed) {
        table_->update_score_display();
        table_->update_player_score(scores, true);
        show_partner_label();
    } else {
        table_->update_player_score(scores);
    }
}

// With two defenders the label goes to the host's partner, found through saved_partners. With one
// it goes to the host itself, with the other text. An empty partner list leaves the labels as they
// are.
void RoundWorker::show_partner_label() const {
    const LiveRound f = fields();
    const int host = f.host_player.value_or(0);
    int seat = host;
    std::string text = texts()->player_partner_text_2;
    if (f.defense_team.size() == 2) {
        const auto partners = round_state([host](const LiveRound& r) { return r.saved_partners[std::size_t(host)]; });
        if (partners.empty()) return;
        seat = partners.front();
        text = texts()->player_partner_text_1;
    }
    table_->set_host_label(seat, text);
}

// Gathers the round's result and the surroundings that run_round_end needs, then records how it
// ended. trick_leader_ is the winner of the last trick here, because end_trick has already moved
// it. The table score is kept in the outcome as it stood before the round end ran.
void RoundWorker::end_round(const Trick& last_trick) {
    const LiveRound f = fields();
    RoundEndInput input;
    input.trick_winner = trick_leader_;
    input.attack_team = f.attack_team;
    input.bottom_cards = f.bottom_cards;
    input.last_lead_size = last_trick.empty() ? 0 : last_trick.front().cards.size();
    input.table_score = f.total_attack_score;
    input.is_in_attack_team = outcome_.is_in_attack_team;
    input.is_1v3 = outcome_.is_1v3;
    outcome_.table_score = input.table_score;

    ProgressRoundRecords records(hooks_.progress, hooks_.player_progress);
    Session& s = session();
    RoundEndEnv env;
    env.table = table_.get();
    env.service = hooks_.service;
    env.records = &records;
    env.ads = hooks_.ads;
    env.is_logged_in = hooks_.is_logged_in && hooks_.is_logged_in();
    env.is_mobile = table_->environment().is_mobile;
    env.sound_effect_on = s.sound_effect_on.load();
    env.is_chinese = chinese();
    env.protect_host_message_f = texts()->protect_host_message_f;
    env.protect_host_message_s = texts()->protect_host_message_s;
    env.register_reminder_rounds = hooks_.register_reminder_rounds
                                       ? hooks_.register_reminder_rounds()
                                       : static_cast<int>(s.tunables().REGISTER_REMINDER_ROUNDS);
    env.register_reminder_count = s.register_reminder_count.load();
    env.shutdown_flag = ctx_.shutdown;
    env.stop = ctx_.stop;
    const WorkerContext ctx = ctx_;
    // The wait holds its own copy of the context, so it does not depend on this worker object.
    env.wait = [ctx](double seconds) { return ctx.pause(seconds); };
    outcome_.round_end = run_round_end(input, env);
    // The reminder count goes back to the session only if the round end ran; otherwise the session
    // keeps its old value.
    if (outcome_.round_end.ran) s.register_reminder_count = outcome_.round_end.register_reminder_count;
    finish(outcome_.round_end.completed ? RoundEnd::Finished : RoundEnd::Stopped);
}

}  // namespace tessaro
