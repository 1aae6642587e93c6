#pragma once
// The live round: everything the round on the table is, in one value, held
// by one owner under one lock.
//
// One store holds it (the round driver's `live`); the driver's worker writes
// the round's course, the GUI reads copies. The only other writers are the human's presses (a call,
// an anti-call, a skip, the auto-play switch, a refused play or burial),
// each one locked step of the store that the worker's windows admit or
// refuse, and the driver's reset and restore while no worker runs.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules_engine/card_model.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/round/saved_round.h"
#include "tessaro/round/worker_context.h"
#include "tessaro/table/human_input.h"

namespace tessaro {

// The deal of round `round` takes calls while open.
struct CallWindow {
    bool open = false;
    std::uint64_t round = 0;
};

// The human's anti-call prompt of round `round`, with the names it offers.
struct AntiCallWindow {
    bool open = false;
    bool claimed = false;
    std::uint64_t round = 0;
    std::vector<rules_engine::Suit> offered;
};

struct LiveRound {
    // The human seat's input mailbox (null before the first deal).
    std::shared_ptr<HumanInput> human_input;

    // The deal and the call.
    std::optional<int> host_player;
    std::optional<int> host_partner;
    std::optional<int> current_player;
    bool is_called = false;
    std::optional<rules_engine::Suit> called_suit;
    rules_engine::TrumpSuit trump_suit;
    rules_engine::Rank trump_rank = rules_engine::LEAD_RANK;
    double deal_wait_time = 0.2;
    CallWindow call_window;

    // The bottom: the dealt one, then the host's burial.
    std::vector<rules_engine::Card> bottom_cards;
    int is_showing_bottom = 1;  // 0 leave alone, 1 one face-down card, 2 face up
    bool is_baguo = false;

    // The anti-calls.
    bool is_anti_called = false;
    std::optional<int> last_anti_called_player;
    std::optional<rules_engine::Suit> anti_called_trump;
    int anti_called_trump_value = 0;
    std::map<int, std::vector<rules_engine::Suit>> anti_player_able_list;
    AntiCallWindow anti_call_window;
    std::weak_ptr<HumanInput> anti_call_seat;          // the seat the prompt is open for
    std::optional<rules_engine::Suit> anti_call_taken;  // the name of the press taken

    // Teams and tricks.
    std::vector<int> defense_team;
    std::vector<int> attack_team;
    bool is_partner_revealed = false;
    rules_engine::Trick trick_in_progress;
    std::vector<rules_engine::Trick> trick_history;
    rules_engine::SuitEmptyPlayers suit_empty_players;
    std::int64_t total_attack_score = 0;
    bool is_game_over = false;
    bool is_auto_play = false;

    // The seats at the last trick's start (what a record restores).
    std::optional<std::array<std::vector<rules_engine::Card>, 4>> saved_hands;
    std::array<int, 4> saved_scores{};
    std::array<std::vector<int>, 4> saved_partners{};
    std::array<std::vector<int>, 2> saved_teams{};  // defense, attack
    std::optional<int> saved_trick_winner;

    // The human's refused burial and flush, shown by the worker.
    std::string assign_bottom_msg;
    std::string flush_msg;

    // The online table's last state message.
    std::optional<nlohmann::ordered_json> game_state;

    // The round reset between rounds: the round's course back to its start
    // values; the seat, the teams and the auto-play switch stay.
    void reset();
    // The table's part back to its start values (a table set up anew).
    void reset_table(double deal_wait_time);
};

// The record's values of the round: its projection at a trick's start, led
// by `leader` when the round names no trick winner yet.
SavedRoundValues saved_values_of(const LiveRound& r, int leader);
// A loaded record's values written into the round, with the attack total
// the record was saved at.
void restore_saved_values(LiveRound& r, const SavedRoundValues& v, std::int64_t total_attack_score);

// The one lock over the live round, and the gate of the worker that may write it.
class RoundStore {
public:
    RoundStore() = default;
    // Closes the gate: the callbacks of its workers still queued are dropped.
    ~RoundStore() { gate_->set_live(0); }
    RoundStore(const RoundStore&) = delete;
    RoundStore& operator=(const RoundStore&) = delete;

    // A copy of the round.
    LiveRound snapshot() const {
        std::lock_guard lock(mutex_);
        return round_;
    }
    // Runs `fn(LiveRound&)` under the lock and returns its result. Never
    // wait, sleep, post to the GUI or take the lock again inside.
    template <typename Fn>
    decltype(auto) with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return fn(round_);
    }
    template <typename Fn>
    decltype(auto) with(Fn&& fn) const {
        std::lock_guard lock(mutex_);
        return fn(static_cast<const LiveRound&>(round_));
    }
    std::shared_ptr<HumanInput> human_input() const {
        std::lock_guard lock(mutex_);
        return round_.human_input;
    }

    // Which round's worker may write the round now.
    RoundGate& gate() const { return *gate_; }
    const std::shared_ptr<RoundGate>& shared_gate() const { return gate_; }

    // A link for a deferred step on the GUI thread: it locks to nothing once
    // the store is gone. It owns nothing; the store is destroyed on the GUI thread.
    std::weak_ptr<RoundStore> weak() { return self_; }

private:
    mutable std::mutex mutex_;
    LiveRound round_;
    std::shared_ptr<RoundGate> gate_ = std::make_shared<RoundGate>();
    std::shared_ptr<RoundStore> self_{this, [](RoundStore*) {}};
};

}  // namespace tessaro
