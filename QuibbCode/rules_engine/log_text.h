#pragma once
// The text form of values in log lines.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rules_engine/card_model.h"
#include "rules_engine/follow_obligations.h"
#include "rules_engine/lead_checks.h"
#include "rules_engine/patterns.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro_storage/text_forms.h"

namespace rules_engine {

// Text forms of the rules' own values for log lines, on the shared forms of
// tessaro_storage/text_forms.h: a card ('A', '♠'), a trick entry
// (1, [('A', '♠')]), the void record {'♠': [], 'TRUMP': [1]}.

inline void append_text_form(std::string& out, const Card& card, bool /*nested*/) {
    out += "('";
    out += text(card.rank);
    out += "', '";
    out += text(card.suit);
    out += "')";
}

inline void append_text_form(std::string& out, const TrickEntry& entry, bool /*nested*/) {
    out += '(';
    text_forms::append(out, entry.player, true);
    out += ", ";
    text_forms::append(out, entry.cards, true);
    out += ')';
}

inline void append_text_form(std::string& out, const SuitEmptyPlayers& empty, bool /*nested*/) {
    out += '{';
    for (std::size_t i = 0; i < empty.players.size(); ++i) {
        if (i) out += ", ";
        text_forms::append(out, text(static_cast<LogicalSuit>(i)), true);
        out += ": ";
        text_forms::append(out, empty.players[i], true);
    }
    out += '}';
}

// The text form of one value for a log line.
template <class T>
std::string to_log_text(const T& value) {
    return text_forms::to_text(value);
}

}  // namespace rules_engine
