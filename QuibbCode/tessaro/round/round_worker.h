#pragma once
// One round on the round worker's thread, from the round start to the first
// trick's leader: the set-up, the deal with the calls, the bottom, the
// anti-call passes and the early end, the reveal and the teams. Each phase
// returns at once when the worker is stopped.
#include <QAbstractButton>
#include <QPointer>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "rules_engine/rules_engine.h"
#include "tessaro/round/round_driver.h"
#include "tessaro/session/language_texts.h"
#include "tessaro/table/human_seat.h"
#include "tessaro/table/worker_context.h"

namespace tessaro {

class GameScreen;

class RoundWorker {
public:
    RoundWorker(WorkerContext ctx, RoundButtons buttons, RoundHooks hooks);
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

    void message(std::string text) const;
    void enable(const QPointer<QAbstractButton>& button, bool on) const;
    void enable_root(QPointer<QAbstractButton> GameScreen::* member, bool on) const;
    void disable_calling_buttons() const;
    void show_host_label() const;
    void sound(const char* name) const;
    std::string host_text(int seat) const;

    WorkerContext ctx_;
    RoundButtons buttons_;
    RoundHooks hooks_;
    std::shared_ptr<const Texts> texts_;
    bool chinese_ = false;

    rules_engine::Rank trump_rank_ = rules_engine::LEAD_RANK;
    std::shared_ptr<HumanPlayer> human_;
    std::array<std::shared_ptr<rules_engine::SeatPlayer>, 4> seats_{};
    std::array<rules_engine::SeatPlayer*, 4> bots_{};
    std::vector<rules_engine::Card> bottom_;
    bool is_baguo_ = false;
    rules_engine::Card called_card_{};
    std::vector<int> defense_team_;
    std::vector<int> attack_team_;
    RoundOutcome outcome_;
};

}  // namespace tessaro
