#pragma once
// The local human's seat. The GUI thread selects cards and sets the event
// flags; the waiting code (round worker, online client) reads after the flag.
// The hand and the selection are guarded by one lock: the selection is a list
// of hand indices in the order of selection and is dropped as soon as the
// hand's content changes, so a stale card button can never count twice.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game_clock/game_clock.h"
#include "rules_engine/rules_engine.h"

namespace tessaro {

class HumanPlayer final : public rules_engine::SeatPlayer {
public:
    using Card = rules_engine::Card;

    HumanPlayer(int player_id, rules_engine::TrumpSuit trump_suit, rules_engine::Rank trump_rank);
    HumanPlayer(const HumanPlayer&) = delete;
    HumanPlayer& operator=(const HumanPlayer&) = delete;

    // The human's turn; the round driver installs it. Throws std::logic_error
    // when none is installed.
    std::vector<Card> play(std::span<const rules_engine::TrickEntry> trick) override;
    std::function<std::vector<Card>(HumanPlayer&, std::span<const rules_engine::TrickEntry>)> turn;

    // Hand access once the seat is shared between threads (never touch the
    // inherited `hand` directly then). Writing a different hand clears the selection.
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

    std::string nickname;
    std::optional<nlohmann::ordered_json> player_records;
    std::atomic<bool> has_anti_called{false};
    std::atomic<bool> skip_anti_call{false};
    std::vector<rules_engine::Suit> anti_suits;  // online client, GUI thread

    // The cards of an accepted play or burial, stored by the GUI before the
    // event is set; the waiting side takes them, so a later tap cannot change
    // what was checked.
    void accept_play(std::vector<Card> cards);
    std::optional<std::vector<Card>> take_play();
    bool play_pending() const;
    void accept_bottom(std::vector<Card> cards);
    std::optional<std::vector<Card>> take_bottom();
    // Set by the waiting side while it awaits the human's play.
    std::atomic<bool> awaiting_play{false};
    // Set by the waiting side while it awaits the human's burial.
    std::atomic<bool> awaiting_bottom{false};

    game_clock::EventFlag ready_to_play;
    game_clock::EventFlag ready_to_assign_bottom;
    game_clock::EventFlag ready_to_show_trick_history;

private:
    void drop_stale_selection_locked() const;

    mutable std::mutex mutex_;
    mutable std::vector<std::size_t> selected_;     // hand indices, selection order
    mutable std::vector<Card> selection_hand_;      // the hand the indices refer to
    std::optional<std::vector<Card>> accepted_play_;
    std::optional<std::vector<Card>> accepted_bottom_;
};

}  // namespace tessaro
