// The table's action buttons: play confirmation, burial confirmation and
// reselect.
#include <algorithm>
#include <stdexcept>

#include "tessaro_storage/named_logger.h"
#include "tessaro/round/live_round.h"
#include "tessaro/table/game_screen.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::Pattern;
using rules_engine::to_log_text;

namespace {

using TextKey = std::string Texts::*;

// Falls back to one shared, empty Texts when the hook is unset or returns null, so callers can
// dereference the result without a check. The static is built once, on the first call.
std::shared_ptr<const Texts> texts() {
    static const auto empty = std::make_shared<const Texts>();
    const auto& env = GameScreen::environment();
    auto t = env.texts ? env.texts() : nullptr;
    return t ? t : empty;
}

// The trump values copied out of the round, so the rule checks can use them after the round's lock
// is released.
struct Context {
    rules_engine::TrumpSuit trump_suit;
    rules_engine::Rank trump_rank;
};

// The follow obligations of `selected`; a refusal key or nothing.
std::optional<TextKey> check_follow(std::span<const Card> hand, const rules_engine::TrickEntry& lead_entry,
                                    std::span<const Card> selected, const Context& c) {
    // The empty test has to come first, because front() on an empty lead is undefined. The
    // exception ends in confirm_play, which logs it and leaves the play unaccepted.
    const auto& lead_cards = lead_entry.cards;
    if (lead_cards.empty()) throw std::invalid_argument("confirm_play: the lead holds no cards");
    // The macro's arguments are evaluated before the logger tests its level, so this guard saves
    // working out the lead's suit and pattern for a line that would be dropped.
    if (tessaro_log::root()->should_log(spdlog::level::debug)) {
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Lead player: {}, lead cards: {}, lead suit: {}, lead pattern: {}",
                            lead_entry.player, to_log_text(lead_cards),
                            to_log_text(rules_engine::get_card_suit(lead_cards.front(), c.trump_suit, c.trump_rank)),
                            to_log_text(rules_engine::detect_pattern(lead_cards, c.trump_suit, c.trump_rank)));
    }
    const auto check = rules_engine::check_follow(hand, lead_cards, selected, c.trump_suit, c.trump_rank);
    // The check decides without listing the matching combinations.
    if (check.matched) {
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "matched_suit: {}, matched_pattern: {}, candidate: not listed",
                            to_log_text(check.matched_suit), check.matched_pattern);
    }
    // Each refusal maps to the text shown to the player. The result points to a member of Texts,
    // not to a string, so the wording is looked up in the current language only when it is
    // displayed.
    switch (check.verdict) {
        case rules_engine::FollowVerdict::Accepted: return std::nullopt;
        case rules_engine::FollowVerdict::WrongCount: return &Texts::play_message_3;
        case rules_engine::FollowVerdict::BreaksPattern: return &Texts::play_message_4;
        case rules_engine::FollowVerdict::BreaksSuit: return &Texts::play_message_5;
    }
    // Reached only by a verdict outside the cases above. It counts as a refusal, so an unknown
    // verdict can't let a play through.
    return &Texts::play_message_5;
}

// Hands the play over to the round. The cards are stored before the event is set, so that whoever
// waits on ready_to_play finds them in place. The button is disabled first, and a null table only
// skips that step.
void accept(GameScreen* root, HumanPlayer& seat, std::vector<Card> selected) {
    if (root && root->play_button) root->play_button->setEnabled(false);
    seat.accept_play(std::move(selected));
    seat.ready_to_play.set();
}

}  // namespace

// Judges the selection either as a lead or as a follow, depending on whether the trick is empty. A
// refusal writes a message and returns before accept, so the seat's selection and the button stay
// as they were and the player can try again.
void GameScreen::confirm_play() {
    GameScreen* root = game_app();
    auto seat = round_store().human_player();
    if (!root || !seat) return;
    const auto refuse = [&](TextKey key) {
        if (root->message_label) root->message_label->setText(QString::fromStdString((*texts()).*key));
    };
    // One copy serves every check and the final accept, so the cards handed over are exactly those
    // that were judged, even if the selection changes meanwhile.
    const std::vector<Card> selected = seat->selected_cards();
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Selected cards: {}", to_log_text(selected));
    if (selected.empty()) return refuse(&Texts::play_message_1);

    // Trick and trump are copied in one locked section, so they belong to the same moment of the
    // round. The rule checks then run without holding the lock.
    const auto fields = round_store().with([](const LiveRound& f) {
        return std::pair{f.trick_in_progress, Context{f.trump_suit, f.trump_rank}};
    });
    const auto& trick = fields.first;
    const Context& c = fields.second;

    // An empty trick means the human leads, so only the shape of the selection matters here.
    // Otherwise trick.front() is the lead that has to be followed.
    if (trick.empty()) {
        if (!rules_engine::is_valid_lead(selected, c.trump_suit, c.trump_rank))
            return refuse(&Texts::play_message_2);
        const Pattern pattern = rules_engine::detect_pattern(selected, c.trump_suit, c.trump_rank);
        if (rules_engine::is_flush(pattern)) {
            SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Detected pattern: {}", to_log_text(pattern));
            const auto hands = round_store().with([](const LiveRound& f) { return f.saved_hands; });
            // Starts as a success with the whole selection, which is the result that stands when
            // the round has no saved hands to test against.
            rules_engine::FlushLeadResult result{selected, rules_engine::FlushVerdict::Success};
            if (hands) {
                result = rules_engine::is_valid_flush_lead(pattern, selected, seat->player_id, *hands, c.trump_suit,
                                                           c.trump_rank);
            } else {
                SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "No saved hands at a flush lead: the flush stands");
            }
            SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Flush candidate: {}, Message: {}", to_log_text(result.candidate),
                                to_log_text(result.message));
            const auto t = texts();
            std::string flush_msg;
            switch (result.message) {
                case rules_engine::FlushVerdict::Success: flush_msg = t->flush_message_S; break;
                case rules_engine::FlushVerdict::FailSingle: flush_msg = t->flush_message_1; break;
                case rules_engine::FlushVerdict::FailPair: flush_msg = t->flush_message_2; break;
                case rules_engine::FlushVerdict::FailTractor: flush_msg = t->flush_message_3; break;
            }
            // A failed flush is not refused. The flag and the candidate cards are recorded on the
            // seat, and control still reaches accept with the full selection. A successful flush
            // resets both, clearing what an earlier failure left.
            const bool failed = result.message != rules_engine::FlushVerdict::Success;
            seat->is_flush_failed = failed;
            seat->flush_failed_cards = failed ? result.candidate : std::vector<Card>{};
            round_store().with([&](LiveRound& f) { f.flush_msg = std::move(flush_msg); });
        }
    } else {
        // The follow check needs the whole hand as well as the selection, since what must be
        // followed depends on what the player holds.
        const std::vector<Card> hand = seat->hand_snapshot();
        std::optional<TextKey> refusal;
        try {
            refusal = check_follow(hand, trick.front(), selected, c);
        } catch (const std::exception& e) {
            // A malformed hand or lead (from the table service) refuses nothing and accepts nothing.
            SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Play check failed: {}", e.what());
            return;
        }
        if (refusal) return refuse(*refusal);
    }

    // `selected` is const, so accept's by-value parameter receives its own copy.
    accept(root, *seat, selected);
}

// Tells whether `hand` holds two copies of the called card, which is the trump rank in the called
// suit. With rank 7 and hearts called, the first 7 of hearts brings count to 1 and the second to
// 2, which returns true at once; a single copy ends in false. Without a called suit the answer is
// false.
bool GameScreen::check_baguo(std::span<const Card> hand, std::optional<rules_engine::Suit> called_suit,
                             rules_engine::Rank trump_rank) {
    if (!called_suit) return false;
    const Card called{trump_rank, *called_suit};
    int count = 0;
    for (const Card& c : hand)
        if (c == called && ++count == 2) return true;
    return false;
}

// Takes the selected cards as the buried bottom. The old message is cleared before anything else,
// so a refusal from an earlier press doesn't linger after a good one.
void GameScreen::confirm_assign() {
    auto seat = round_store().human_player();
    round_store().with([](LiveRound& f) { f.assign_bottom_msg.clear(); });
    if (!seat) return;
    const std::vector<Card> selected = seat->selected_cards();
    // Exactly 8 cards are needed: 7 or 9 both end here with a message, and nothing is handed to
    // the seat.
    if (selected.size() != 8) {
        // The text is fetched before the lock is taken, which keeps the hook call out of the
        // locked section.
        const std::string msg = texts()->assign_message;
        round_store().with([&](LiveRound& f) { f.assign_bottom_msg = msg; });
        return;
    }
    const auto& env = environment();
    const auto called_suit = round_store().with([](const LiveRound& f) { return f.called_suit; });
    const auto trump_rank = round_store().with([](const LiveRound& f) { return f.trump_rank; });
    // The test runs on the selection, not the whole hand: burying one of the two called cards
    // passes, burying both is refused.
    if (called_suit && check_baguo(selected, called_suit, trump_rank)) {
        const std::string msg = env.chinese ? "不能将两张亮主牌都放到底牌。" : "Cannot assign both called cards to bottom.";
        round_store().with([&](LiveRound& f) { f.assign_bottom_msg = msg; });
        return;
    }
    // As with a play, the cards are stored before the event is set, so a waiter finds them.
    seat->accept_bottom(selected);
    seat->ready_to_assign_bottom.set();
    GameScreen* root = game_app();
    // The burial is already accepted by now, so a missing table only skips the button updates.
    if (!root) return;
    if (root->assign_button) root->assign_button->setEnabled(false);
    // The play button follows the seat's own waiting flag, so it is enabled only if a play is
    // being awaited at this moment.
    if (root->play_button) root->play_button->setEnabled(seat->awaiting_play.load());
}

void GameScreen::reselect_cards() {
    auto seat = round_store().human_player();
    if (!seat || seat->play_pending()) return;  // a play is accepted
    seat->clear_selection();
    GameScreen* root = game_app();
    if (!root) return;
    if (root->hand_layer_) {
        // Items with a negative hand_index are left where they are. The mask is updated once,
        // after the cards have been placed.
        for (CardItem* item : root->hand_layer_->items())
            if (item->hand_index >= 0) root->place_hand_card(item, false);
        root->hand_layer_->update_mask();
    }
    if (root->play_button) root->play_button->setEnabled(seat->awaiting_play.load());
}

}  // namespace tessaro
