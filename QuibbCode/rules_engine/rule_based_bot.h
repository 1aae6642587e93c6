#pragma once
// The computer player.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/patterns.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/trick_scoring.h"

namespace rules_engine {

namespace detail {
class CardList;
}

// One computer seat: the rule-based decision over a SeatState.
class RuleBasedBot : public SeatPlayer {
public:
    RuleBasedBot(int player_id, TrumpSuit trump_suit, Rank trump_rank);
    // A computer player in a copy of that state (a stand-in for another seat).
    explicit RuleBasedBot(SeatState state);

    // The cards this seat puts into the trick: a lead for an empty trick,
    // otherwise a follow of as many cards as were led. Reads the fields and
    // changes nothing; the caller takes the cards out of the hand.
    std::vector<Card> play(std::span<const TrickEntry> trick) const;
    std::vector<Card> play(std::span<const TrickEntry> trick) override {
        return std::as_const(*this).play(trick);
    }
    // The same decision written into `out`, whose room serves the next one.
    void play(std::span<const TrickEntry> trick, std::vector<Card>& out) const;

    bool is_partner(int player) const;
    // Whether leading these cards counts as a strong lead.
    bool lead_strong_cards(std::span<const Card> cards) const;
    // The first combination of 6, 4, then 2 candidate cards (in lexicographic
    // order of positions) whose pattern is pattern_type (Tractor or Pairs), with
    // the red joker passed over in long candidate lists; none when there is none.
    std::optional<std::vector<Card>> try_play_pattern(std::span<const Card> candidates,
                                                      Pattern pattern_type) const;

private:
    void lead(detail::CardList& out) const;
    // try_play_pattern into `out`; false (and `out` left as it was) when there is none.
    bool find_pattern(std::span<const Card> candidates, Pattern pattern_type, detail::CardList& out) const;
    void decide(std::span<const TrickEntry> trick, detail::CardList& out) const;
};

}  // namespace rules_engine
