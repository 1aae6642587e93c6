#pragma once
// The card rules' verdicts on the human's presses: what the play button and
// the assign button submit, judged without side effects (but for debug
// logging) into a value the table then applies.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rules_engine/card_model.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/session/language_texts.h"

namespace tessaro {

// What the play button submits.
struct PlayQuestion {
    std::vector<rules_engine::Card> selected;  // in the order of selection
    std::vector<rules_engine::Card> hand;
    rules_engine::Trick trick;  // the trick in progress (empty: a lead)
    rules_engine::TrumpSuit trump_suit;
    rules_engine::Rank trump_rank = rules_engine::LEAD_RANK;
    int player_id = 0;
    // Every seat's hand at the trick's start, for a flush lead; none: the flush stands.
    std::optional<std::array<std::vector<rules_engine::Card>, 4>> saved_hands;
};

struct PlayVerdict {
    enum class Kind {
        Accepted,
        Refused,
        Unchecked,  // a malformed hand or lead: neither accepted nor refused
    };
    Kind kind = Kind::Unchecked;
    std::string Texts::* refusal = nullptr;        // Refused: the message
    std::string Texts::* flush_message = nullptr;  // a flush lead: its verdict's message
    // A flush lead that others can beat: the cards played instead.
    std::optional<std::vector<rules_engine::Card>> failed_flush;
};

PlayVerdict judge_play(const PlayQuestion& question);

// What the assign button submits.
struct BurialQuestion {
    std::vector<rules_engine::Card> selected;
    std::optional<rules_engine::Suit> called_suit;
    rules_engine::Rank trump_rank = rules_engine::LEAD_RANK;
};

enum class BurialVerdict {
    Accepted,
    WrongCount,        // not 8 cards
    BothCalledCards,   // both copies of the called card
};

BurialVerdict judge_burial(const BurialQuestion& question);

// Whether `hand` holds two cards equal to (trump_rank, called_suit).
bool check_baguo(std::span<const rules_engine::Card> hand, std::optional<rules_engine::Suit> called_suit,
                 rules_engine::Rank trump_rank);

}  // namespace tessaro
