// The human's online turns: burying the bottom and playing. Each waits for
// the table view's confirmation through a 0.1 s poll; what the poll starts
// (the command) runs on the serial queue. One pending turn per kind.
#include <algorithm>

#include "tessaro/round/human_turn.h"
#include "tessaro/online/table_session.h"
#include "tessaro/online/wire_values.h"
#include "tessaro/round/live_round.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro::online {

// Ends a pending turn without sending anything: the poll stops, the seat no longer waits and the
// button goes off. For a turn that is not active nothing is touched, not even the button, so a
// second call changes nothing.
void TableSession::end_turn(Turn& turn, const char* button) {
    if (!turn.active) return;
    turn.active = false;
    turn.poll.cancel();
    if (auto seat = human()) {
        // The turn is told by its address, and anything but play_ counts as burying; `button` has
        // to be the one that belongs to the turn passed.
        if (&turn == &play_) seat->set_awaiting_play(false);
        else seat->set_awaiting_bottom(false);
    }
    if (OnlineTable* t = table()) t->set_enabled(button, false);
}

void TableSession::end_turns() {
    end_turn(bury_, "assign_button");
    end_turn(play_, "play_button");
}

// Unlike end_turn, this leaves `active` set and the poll running. Only the waiting flags and
// buttons go off, so resume_turns can tell which turns to bring back.
void TableSession::suspend_turns() {
    auto seat = human();
    OnlineTable* t = table();
    if (bury_.active) {
        if (seat) seat->set_awaiting_bottom(false);
        if (t) t->set_enabled("assign_button", false);
    }
    if (play_.active) {
        if (seat) seat->set_awaiting_play(false);
        if (t) t->set_enabled("play_button", false);
    }
}

// Brings back what suspend_turns switched off. With no turn pending the prompt stays empty, and
// writing it clears the message line.
void TableSession::resume_turns() {
    auto seat = human();
    OnlineTable* t = table();
    std::string prompt;
    if (seat && bury_.active) {
        seat->set_awaiting_bottom(true);
        // Taking over the present count here keeps the next tick from seeing a difference and
        // writing the same line again.
        num_card_selected_ = seat->selected_count();
        if (t) {
            t->set_enabled("assign_button", true);
            prompt = burial_line(*table_texts(*t), zh(), num_card_selected_);
        }
    }
    if (seat && play_.active) {
        seat->set_awaiting_play(true);
        if (t) t->set_enabled("play_button", true);
        prompt = online_play_prompt(zh());
    }
    if (t) t->set_message(prompt);
}

// Starts the burying turn and returns at once; the poll later notices the confirmation. The counts
// wait in bury_ until then. With no table or seat the prompt is dropped.
void TableSession::on_assign_bottom(Json calling_card_counts) {
    OnlineTable* t = table();
    auto seat = human();
    if (!t || !seat) return;
    // A new prompt replaces a pending one, unsent.
    end_turn(bury_, "assign_button");
    t->update_hand_display();
    t->set_enabled("assign_button", true);
    // A ready_to_assign_bottom still set from an earlier turn would end this one at the first
    // tick.
    seat->ready_to_play.clear();
    seat->ready_to_assign_bottom.clear();
    (void)seat->take_bottom();
    // A language switch meanwhile writes the prompt again.
    seat->set_awaiting_bottom(true);
    bury_.active = true;
    // Marks the turn its poll belongs to: a tick carrying 4 when the turn already has 5 returns
    // without touching the newer one.
    bury_.serial = ++turn_serial_;
    bury_.counts = std::move(calling_card_counts);
    const std::uint64_t serial = bury_.serial;
    bury_.poll = widget_kit::schedule_interval(
        0.1,
        [this, serial] {
            if (!bury_.active || bury_.serial != serial) return;
            auto s = human();
            OnlineTable* tb = table();
            if (!s || !tb) {
                bury_.active = false;
                bury_.poll.cancel();
                if (s) s->set_awaiting_bottom(false);
                return;
            }
            const std::size_t count = s->selected_count();
            // Taken out and cleared within one access, so a refusal is written once. The clear is
            // needed because a moved-from string may still hold text.
            const std::string refusal = live_.with([](LiveRound& r) {
                std::string m = std::move(r.assign_bottom_msg);
                r.assign_bottom_msg.clear();
                return m;
            });
            if (link_lost()) {
                // The connection's notice stays; the count is written once it is back.
            } else if (refusal.empty() && count != num_card_selected_) {
                // Written only when the count differs from the last one written, so a refusal
                // stays readable until the selection changes in size.
                tb->set_message(burial_line(*table_texts(*tb), zh(), count));
                num_card_selected_ = count;
            } else if (!refusal.empty()) {
                tb->set_message(refusal);
            }
            if (s->ready_to_assign_bottom.is_set()) {
                // The turn is closed before the task is pushed, so no later tick can push a second
                // one.
                bury_.active = false;
                bury_.poll.cancel();
                s->set_awaiting_bottom(false);
                // Copied out of bury_, since a new prompt could replace the counts before the task
                // runs.
                const Json counts = bury_.counts;
                queue_.push("bottom finalize", [this, counts](Task& task) { finalize_bottom(task, counts); });
            }
        },
        context_.get());
    // The turn is set up in full first and suspended afterwards, so that resume_turns finds it
    // active when the connection is back.
    if (link_lost()) {
        suspend_turns();
        t->set_message(link_lost_text(zh()));
    }
}

void TableSession::finalize_bottom(Task& task, const Json& counts) {
    auto seat = human();
    OnlineTable* t = table();
    if (!seat || !t || !link_) return;
    human_counts_ = counts;
    // The cards stored at the confirmation come first; the present selection serves only when none
    // were stored.
    std::vector<Card> bottom = seat->take_bottom().value_or(seat->selected_cards());
    const auto [is_baguo, host, buried_called] = live_.with([&](LiveRound& r) {
        r.bottom_cards = bottom;
        bool buried = false;
        if (r.called_suit) {
            const Card called{r.trump_rank, *r.called_suit};
            buried = std::find(bottom.begin(), bottom.end(), called) != bottom.end();
        }
        // The flag survives only if the called card, the trump rank in the called suit, is in the
        // bottom. With no called suit `buried` stays false and the flag falls.
        if (r.is_baguo && !buried) r.is_baguo = false;
        return std::tuple{r.is_baguo, r.host_player, r.called_suit};
    });
    if (is_baguo && buried_called) {
        const std::string key(rules_engine::text(*buried_called));
        // The called card has left the hand for the bottom, so its suit's count drops by one, for
        // example from 2 to 1. A missing or non-integer count is left as it is.
        if (human_counts_.contains(key) && human_counts_[key].is_number_integer())
            human_counts_[key] = human_counts_[key].get<long long>() - 1;
    }
    link_->put_down_bottom(is_baguo, bottom, human_counts_);
    std::vector<Card> hand = seat->hand_snapshot();
    // Removes one match per buried card: from A, A, K with one A buried, A and K remain. A card
    // not found in the hand is skipped.
    for (const Card c : bottom) {
        const auto it = std::find(hand.begin(), hand.end(), c);
        if (it != hand.end()) hand.erase(it);
    }
    seat->set_hand(std::move(hand));
    seat->clear_selection();
    t->set_message("");
    t->play_sound("play_card");
    const int host_player = host.value_or(0);
    schedule_on(*t, 0.1, [host_player](RoundTable& tb) { tb.animate_assign_bottom(host_player); });
    // The delays add up: the animation starts after 0.1 s, the hand is redrawn after about 0.6 s
    // and the face-down card appears after about 0.9 s. The table is looked up again after each
    // wait, as it may have changed.
    task.wait(0.5, [this](Task& task2) {
        if (OnlineTable* tb = table()) schedule_on(*tb, 0.1, [](RoundTable& x) { x.update_hand_display(); });
        task2.wait(0.3, [this](Task&) {
            if (OnlineTable* tb = table()) {
                OnlineTable* held = tb;
                tb->schedule(0.1, [held] { held->show_bottom(1); });
            }
        });
    });
}

// Starts the play turn, dropping a pending one unsent. This poll writes no messages and only waits
// for ready_to_play.
void TableSession::on_play_cards() {
    OnlineTable* t = table();
    auto seat = human();
    if (!t || !seat) return;
    end_turn(play_, "play_button");
    tessaro_log::root()->info("Human player {}'s turn to play.", seat->player_id);
    t->set_message(online_play_prompt(zh()));
    t->set_enabled("play_button", true);
    seat->clear_selection();
    seat->ready_to_play.clear();
    (void)seat->take_play();
    // The table view keeps Play on through a refusal and Reselect while the turn waits.
    seat->set_awaiting_play(true);
    play_.active = true;
    play_.serial = ++turn_serial_;
    const std::uint64_t serial = play_.serial;
    play_.poll = widget_kit::schedule_interval(
        0.1,
        [this, serial] {
            if (!play_.active || play_.serial != serial) return;
            auto s = human();
            if (!s) {
                play_.active = false;
                play_.poll.cancel();
                return;
            }
            if (!s->ready_to_play.is_set()) return;
            // As with burying, the turn ends before its task is pushed, so one confirmation gives
            // one command.
            play_.active = false;
            play_.poll.cancel();
            s->set_awaiting_play(false);
            queue_.push("play finalize", [this](Task& task) { finalize_play(task); });
        },
        context_.get());
    if (link_lost()) {
        suspend_turns();
        t->set_message(link_lost_text(zh()));
    }
}

void TableSession::finalize_play(Task& task) {
    auto seat = human();
    OnlineTable* t = table();
    if (!seat || !t || !link_) return;
    const auto forced = seat->failed_flush();
    const auto accepted = seat->take_play();
    // A failed flush overrides the player's choice: its cards are sent if present, then the
    // accepted play, and the present selection last.
    const std::vector<Card> cards = forced ? *forced : accepted ? *accepted : seat->selected_cards();
    if (cards.empty()) return;
    link_->play_cards(cards);
    ++plays_unreported_;
    t->set_message("");
    const std::string flush = live_.with([](LiveRound& r) {
        std::string m = std::move(r.flush_msg);
        r.flush_msg.clear();
        return m;
    });
    // The flush text stays on the message line and the button goes off 0.3 s later; without such a
    // text the line is cleared and the button goes off at once.
    if (!flush.empty()) {
        t->set_message(flush);
        task.wait(0.3, [this](Task&) {
            if (OnlineTable* tb = table()) tb->set_enabled("play_button", false);
        });
        return;
    }
    t->set_message("");
    t->set_enabled("play_button", false);
}

}  // namespace tessaro::online
