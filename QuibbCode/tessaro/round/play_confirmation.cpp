// The table's play and assign buttons: the round rules' verdicts on the
// selection, applied to the seat and the table.
#include <utility>

#include <spdlog/spdlog.h>

#include "tessaro_storage/named_logger.h"
#include "rules_engine/log_text.h"
#include "tessaro/round/live_table_round.h"
#include "tessaro/round/round_rules.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/line_label.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::to_log_text;

namespace {

// The cards go into the seat before `ready_to_play` is set, so a thread woken by the event finds
// them in place. Disabling the button first keeps a second press from following the accepted one.
void accept(GameScreen* root, HumanInput& seat, std::vector<Card> selected,
            std::optional<std::vector<Card>> failed_flush) {
    if (root && root->play_button) root->play_button->setEnabled(false);
    seat.accept_play(std::move(selected), std::move(failed_flush));
    seat.ready_to_play.set();
}

}  // namespace

// Builds a question from copies of the seat and the round, lets `judge_play` decide without the
// round's lock held, then acts on the verdict: a refused play changes only the message line, an
// accepted one reaches the seat through `accept`.
void LiveTableRound::confirm_play(GameScreen& table) {
    GameScreen* root = &table;
    auto seat = store_.human_input();
    if (!seat) return;
    PlayQuestion question;
    question.selected = seat->selected_cards();
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Selected cards: {}", to_log_text(question.selected));
    question.hand = seat->hand_snapshot();
    question.player_id = seat->player_id;
    // One locked step, so trick, trump and saved hands belong together. The seat is fetched
    // earlier because `human_input` takes the same non-recursive lock.
    store_.with([&](const LiveRound& f) {
        question.trick = f.trick_in_progress;
        question.trump_suit = f.trump_suit;
        question.trump_rank = f.trump_rank;
        question.saved_hands = f.saved_hands;
    });
    PlayVerdict verdict = judge_play(question);
    switch (verdict.kind) {
        case PlayVerdict::Kind::Unchecked: return;
        case PlayVerdict::Kind::Refused:
            if (root->message_label) {
                const auto t = shown_texts(table.environment());
                // What the refusal covers (the turn's prompt), unless it covers an earlier refusal.
                const std::string before = widget_kit::line_text(root->message_label).toStdString();
                // Example: the line reads P and refusal A covers it, so P is kept. If B is refused
                // next, the line equals `shown_refusal_` and P stays kept; saving A instead would
                // later bring back an outdated refusal.
                if (shown_refusal_.empty() || before != shown_refusal_) line_before_refusal_ = before;
                shown_refusal_ = (*t).*verdict.refusal;
                widget_kit::write_line(root->message_label, QString::fromStdString(shown_refusal_));
            }
            return;
        case PlayVerdict::Kind::Accepted: break;
    }
    if (verdict.flush_message) {
        const auto t = shown_texts(table.environment());
        const std::string flush_msg = (*t).*verdict.flush_message;
        // Stored before `accept` sets the event, so the worker cannot wake up for the play and
        // miss its message.
        store_.with([&](LiveRound& f) { f.flush_msg = flush_msg; });
    }
    accept(root, *seat, std::move(question.selected), std::move(verdict.failed_flush));
}

void LiveTableRound::selection_changed(GameScreen& table) {
    if (shown_refusal_.empty()) return;
    // Both strings are emptied before the checks below, so a refusal is taken back at most once,
    // even when one of the checks returns early.
    const std::string refusal = std::exchange(shown_refusal_, {});
    const std::string before = std::exchange(line_before_refusal_, {});
    auto seat = store_.human_input();
    if (!seat || !seat->awaiting_play() || !table.message_label) return;
    // If something else has written to the line since, that newer text stays.
    if (widget_kit::line_text(table.message_label).toStdString() != refusal) return;
    widget_kit::write_line(table.message_label, QString::fromStdString(before));
}

void LiveTableRound::confirm_assign(GameScreen& table) {
    auto seat = store_.human_input();
    // A new press drops the last refusal first, even with no seat to judge.
    store_.with([](LiveRound& f) { f.assign_bottom_msg.clear(); });
    if (!seat) return;
    BurialQuestion question;
    question.selected = seat->selected_cards();
    store_.with([&](const LiveRound& f) {
        question.called_suit = f.called_suit;
        question.trump_rank = f.trump_rank;
    });
    switch (judge_burial(question)) {
        case BurialVerdict::WrongCount: {
            const std::string msg = shown_texts(table.environment())->assign_message;
            store_.with([&](LiveRound& f) { f.assign_bottom_msg = msg; });
            return;
        }
        case BurialVerdict::BothCalledCards: {
            const std::string msg = table.environment().chinese_now() ? "不能将两张亮主牌都放到底牌。"
                                                                            : "Cannot assign both called cards to bottom.";
            store_.with([&](LiveRound& f) { f.assign_bottom_msg = msg; });
            return;
        }
        case BurialVerdict::Accepted: break;
    }
    // Same order as for a play: the burial is stored before its event is set.
    seat->accept_bottom(std::move(question.selected));
    seat->ready_to_assign_bottom.set();
    GameScreen* root = &table;
    if (root->assign_button) root->assign_button->setEnabled(false);
    if (root->play_button) root->play_button->setEnabled(seat->awaiting_play());
}

}  // namespace tessaro
