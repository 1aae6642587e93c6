#pragma once
// The text form of values in log lines.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "rules_engine/card_model.h"
#include "rules_engine/follow_obligations.h"
#include "rules_engine/lead_checks.h"
#include "rules_engine/patterns.h"
#include "rules_engine/seat_player.h"
#include "rules_engine/trick_scoring.h"

namespace rules_engine {

// ---------------------------------------------------------------------------
// Text form for log lines: 7 and "x" plain at top level, 'x' inside
// containers, True/False, None, ('A', '♠'), [a, b], {'♠': [], 'TRUMP': [1]}.
// ---------------------------------------------------------------------------

namespace log_detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

inline void append_text(std::string& out, std::string_view s, bool nested) {
    if (nested) out += '\'';
    out += s;
    if (nested) out += '\'';
}

template <class T>
void append(std::string& out, const T& value, bool nested) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, Card>) {
        out += "('";
        out += text(value.rank);
        out += "', '";
        out += text(value.suit);
        out += "')";
    } else if constexpr (std::is_same_v<V, bool>) {
        out += value ? "True" : "False";
    } else if constexpr (std::is_integral_v<V>) {
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<V, Rank> || std::is_same_v<V, Suit> ||
                         std::is_same_v<V, LogicalSuit> || std::is_same_v<V, Pattern> ||
                         std::is_same_v<V, FlushVerdict> || std::is_same_v<V, MatchedSuit>) {
        append_text(out, text(value), nested);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        append_text(out, std::string_view(value), nested);
    } else if constexpr (std::is_same_v<V, std::nullopt_t>) {
        out += "None";
    } else if constexpr (is_optional<V>::value) {
        if (value) {
            append(out, *value, nested);
        } else {
            out += "None";
        }
    } else if constexpr (is_pair<V>::value) {
        out += '(';
        append(out, value.first, true);
        out += ", ";
        append(out, value.second, true);
        out += ')';
    } else if constexpr (std::is_same_v<V, TrickEntry>) {
        out += '(';
        append(out, value.player, true);
        out += ", ";
        append(out, value.cards, true);
        out += ')';
    } else if constexpr (std::is_same_v<V, SuitEmptyPlayers>) {
        out += '{';
        for (std::size_t i = 0; i < value.players.size(); ++i) {
            if (i) out += ", ";
            append_text(out, text(static_cast<LogicalSuit>(i)), true);
            out += ": ";
            append(out, value.players[i], true);
        }
        out += '}';
    } else {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ", ";
            first = false;
            append(out, item, true);
        }
        out += ']';
    }
}

}  // namespace log_detail

// The text form of one value for a log line.
template <class T>
std::string to_log_text(const T& value) {
    std::string out;
    log_detail::append(out, value, false);
    return out;
}

}  // namespace rules_engine
