#pragma once
// One round on the round worker's thread: the set-up, the deal with the
// calls, the bottom, the anti-call passes and the early end, the reveal and
// the teams (or, for a loaded record, the resume), then the tricks and the
// round end. Each phase returns at once when the worker is stopped.
#include <QAbstractButton>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/round/round_table.h"
#include "tessaro/session/language_texts.h"
#include "tessaro/round/human_seat.h"
#include "tessaro/round/worker_context.h"

namespace tessaro {

// The human seat's turn on a worker: waits for the human's play, serves
// replay requests through the table's replay, plays by the computer
// stand-in on auto-play.
std::function<std::vector<rules_engine::Card>(HumanSeat&, std::span<const rules_engine::TrickEntry>)>
human_turn_for(const WorkerContext& ctx, const RoundHooks& hooks, std::shared_ptr<RoundTable> table);

// Writes a loaded record into the live round (GUI thread, while no worker
// runs); the next worker resumes it.
void restore_loaded_round(RoundStore& live, const LoadedRound& loaded, std::int64_t total_attack_score);

class RoundWorker {
public:
    // The table's anti-call prompts are kept in `anti_call_popup` (null: none is opened).
    RoundWorker(WorkerContext ctx, RoundButtons buttons, RoundHooks hooks, SavedRoundSlot* record = nullptr,
                AntiCallPopupSlot* anti_call_popup = nullptr);
    RoundOutcome run();

private:
    enum class DealEnd { Dealt, Stopped, NoCall };

    RoundOutcome& finish(RoundEnd end);
    DealEnd deal(std::vector<rules_engine::Card>& deck);
    bool computer_call(rules_engine::SeatPlayer& seat);
    DealEnd assign_host();
    bool bottom_phase();
    RoundEnd anti_call_phase();
    bool reveal();
    void teams();
    // The teams, then the trick loop and the round end (or the play_tricks
    // hook), for a new round and a resumed one alike.
    RoundOutcome from_first_trick();

    // The loaded round's seats and table (round_resume.cpp).
    bool resume();
    // The tricks and the round end (round_tricks.cpp).
    void play_tricks();
    bool play_step(int player, rules_engine::Trick& trick, std::optional<std::size_t>& lead_count, int order);
    void end_trick(const rules_engine::Trick& trick);
    void capture_record(int leader) const;
    void show_partner_label() const;
    void end_round(const rules_engine::Trick& last_trick);
    void take_from_hand(rules_engine::SeatPlayer& seat, const std::vector<rules_engine::Card>& cards) const;
    int num_tricks_chosen() const;

    // The live round: a copy, or `fn(LiveRound&)` run under its lock.
    LiveRound fields() const { return ctx_.store().snapshot(); }
    template <typename Fn>
    decltype(auto) round_state(Fn&& fn) const {
        return ctx_.store().with(std::forward<Fn>(fn));
    }

    // `fn` on the GUI thread `seconds` later, with the table.
    void gui(double seconds, std::function<void(RoundTable&)> fn) const;
    void message(std::string text) const;
    void enable(const char* button, bool on) const;
    void disable_calling_buttons() const;
    void show_host_label() const;
    void sound(const char* name) const;
    std::string host_text(int seat) const;
    // The language in force now: every message reads it when it is shown.
    std::shared_ptr<const Texts> texts() const;
    bool chinese() const;

    WorkerContext ctx_;
    RoundButtons buttons_;
    RoundHooks hooks_;
    std::shared_ptr<RoundTable> table_;  // the worker's only way to the table

    rules_engine::Rank trump_rank_ = rules_engine::LEAD_RANK;
    std::shared_ptr<HumanSeat> human_;
    std::array<std::shared_ptr<rules_engine::SeatPlayer>, 4> seats_{};
    std::array<rules_engine::SeatPlayer*, 4> bots_{};
    rules_engine::Card called_card_{};
    RoundOutcome outcome_;
    SavedRoundSlot* record_ = nullptr;
    int trick_leader_ = 0;
};

}  // namespace tessaro
