#pragma once
// The human seat's input mailbox, shared by the GUI thread (the table view,
// the action and suit buttons, the anti-call popup) and the waiting side
// (the round worker, the online client). The GUI selects cards and leaves
// the presses here; the waiting side reads them after the event flags.
//
// The hand lives here, not in the seat: the table shows and arranges it and
// the selection refers to it. Hand, selection, the accepted cards and the
// press marks are guarded by one lock; the selection is a list of hand
// indices in the order of selection and is dropped as soon as the hand's
// content changes, so a stale card button can never count twice.
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "game_clock/game_clock.h"
#include "rules_engine/card_model.h"

namespace tessaro {

class HumanInput {
public:
    using Card = rules_engine::Card;

    explicit HumanInput(int id = 0) : player_id(id) {}
    HumanInput(const HumanInput&) = delete;
    HumanInput& operator=(const HumanInput&) = delete;

    // The seat the input is for.
    const int player_id;

    // The hand. Writing a different hand clears the selection.
    void set_hand(std::vector<Card> cards);
    std::vector<Card> hand_snapshot() const;
    // Removes one copy of each given card; returns false (hand unchanged) when
    // a card is not held. Clears the selection.
    bool remove_cards(std::span<const Card> cards);

    // Orders the run of trump-rank cards for display (trump suit first, then
    // ♠ ♥ ♣ ♦); selected indices follow their cards. Returns the hand shown.
    std::vector<Card> arrange_for_display(rules_engine::TrumpSuit trump_suit, rules_engine::Rank trump_rank);

    // Toggles the card at `index` of the hand the caller displayed; `shown`
    // is that hand. Returns the new selected state, or nothing when the
    // selection is frozen (ready_to_play set), the index is out of range or
    // the hand changed since.
    std::optional<bool> toggle_selected(std::size_t index, std::span<const Card> shown);
    bool is_selected(std::size_t index) const;
    std::vector<std::size_t> selected_indices() const;
    // The selected cards in the order of selection.
    std::vector<Card> selected_cards() const;
    std::size_t selected_count() const;
    void clear_selection();

    // The cards of an accepted play or burial, stored by the GUI before the
    // event is set; the waiting side takes them, so a later tap cannot change
    // what was checked. A refused flush lead carries the cards the seat must
    // play instead (`failed_flush`).
    void accept_play(std::vector<Card> cards, std::optional<std::vector<Card>> failed_flush = {});
    // Takes the accepted play and its refused flush.
    std::optional<std::vector<Card>> take_play();
    std::optional<std::vector<Card>> failed_flush() const;
    bool play_pending() const;
    void accept_bottom(std::vector<Card> cards);
    std::optional<std::vector<Card>> take_bottom();

    // Set by the waiting side while it awaits the human's play or burial.
    void set_awaiting_play(bool on);
    bool awaiting_play() const;
    void set_awaiting_bottom(bool on);
    bool awaiting_bottom() const;

    // The anti-call prompt's marks: a press taken (set inside the prompt's
    // window, round/round_state.h), the popup's skip.
    void set_anti_called(bool on);
    bool anti_called() const;
    void set_skip_anti_call(bool on);
    bool skip_anti_call() const;

    // The player's records as the progress last stored them.
    void set_player_records(nlohmann::ordered_json records);
    std::optional<nlohmann::ordered_json> player_records() const;

    std::vector<rules_engine::Suit> anti_suits;  // online client, GUI thread

    game_clock::EventFlag ready_to_play;
    game_clock::EventFlag ready_to_assign_bottom;
    game_clock::EventFlag ready_to_show_trick_history;

private:
    void drop_stale_selection_locked() const;

    mutable std::mutex mutex_;
    std::vector<Card> hand_;
    mutable std::vector<std::size_t> selected_;     // hand indices, selection order
    mutable std::vector<Card> selection_hand_;      // the hand the indices refer to
    std::optional<std::vector<Card>> accepted_play_;
    std::optional<std::vector<Card>> failed_flush_;
    std::optional<std::vector<Card>> accepted_bottom_;
    bool awaiting_play_ = false;
    bool awaiting_bottom_ = false;
    bool anti_called_ = false;
    bool skip_anti_call_ = false;
    std::optional<nlohmann::ordered_json> player_records_;
};

}  // namespace tessaro
