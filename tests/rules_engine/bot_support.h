/*
 * Turns short card texts into bots, hands and tricks for the rule tests, and lets a test compare
 * card lists or read back what the engine logged. The card helpers are inline functions without
 * shared state, so several test sources can include them. MessageLog is the exception: it hooks
 * into the one logger that the engine writes to and undoes this when it goes out of scope.
 * follow_refusal judges a follow in two stages, first the duties under a flush lead and then the
 * rows of find_matching_pattern, and the first broken rule decides the refusal text.
 */
#pragma once
// Test helpers for the computer player: seats built from card texts, tricks,
// a capture of whole log messages, multiset checks, and the follow checks of
// the human play confirmation as a pure function.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "rules_engine/card_model.h"
#include "rules_engine/follow_obligations.h"
#include "rules_engine/log_text.h"
#include "rules_engine/pairs_tractors.h"
#include "rules_engine/patterns.h"
#include "rules_engine/rule_based_bot.h"
#include "rules_engine/trick_scoring.h"
#include "support_cards.h"

namespace bot_test {

using namespace rules_engine;
using rules_test::cards;

inline constexpr Suit HEARTS = Suit::Heart;

inline std::string show(const std::vector<Card>& cs) { return to_log_text(cs); }

// Plays at trump rank LEAD_RANK. The hand is put into hand order for the given trump, so the text
// may list its cards in whatever order reads best; partners stay empty unless the test names them.
inline RuleBasedBot make_bot(int id, TrumpSuit trump, std::string_view hand_text,
                             std::vector<int> partners = {}) {
    RuleBasedBot bot(id, trump, LEAD_RANK);
    bot.hand = rules_test::sorted_hand(cards(hand_text), trump);
    bot.partner_id = std::move(partners);
    return bot;
}

// Entries keep the order of the list, so the first one is the lead.
inline Trick make_trick(std::initializer_list<std::pair<int, std::string_view>> entries) {
    Trick t;
    for (const auto& [player, text] : entries) t.push_back(TrickEntry{player, cards(text)});
    return t;
}

// Whole log messages (level, text) written to the "tessaro" logger while alive.
class MessageLog {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };

    // Saves the logger's level before changing it. Messages below `level` are dropped by the
    // logger and do not reach the sink, so a test that looks for finer messages has to pass a
    // lower level.
    explicit MessageLog(spdlog::level::level_enum level = spdlog::level::debug)
        : sink_(std::make_shared<Sink>()), previous_(logger()->level()) {
        logger()->sinks().push_back(sink_);
        logger()->set_level(level);
    }
    // Removes only the sink added here, found by pointer, and leaves the others attached. Nested
    // logs unwind correctly because scopes end in reverse order: the inner one restores the level
    // the outer one had set.
    ~MessageLog() {
        auto& sinks = logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger()->set_level(previous_);
    }
    // A copy would share the sink, and the first of the two to be destroyed would detach it and
    // reset the level under the other.
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Returns a copy made under the lock, so callers can loop over it while further messages
    // arrive.
    std::vector<Line> lines() const {
        std::lock_guard lock(sink_->guard);
        return sink_->lines;
    }
    // Takes messages of exactly this level, not of this level and above.
    std::vector<std::string> texts(spdlog::level::level_enum level) const {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.level == level) out.push_back(l.text);
        return out;
    }
    bool has(std::string_view text) const {
        for (const auto& l : lines())
            if (l.text == text) return true;
        return false;
    }
    bool has_prefix(std::string_view prefix) const {
        for (const auto& l : lines())
            if (l.text.starts_with(prefix)) return true;
        return false;
    }
    // Forgets the messages so far but stays attached, which lets one test check several steps
    // separately.
    void clear() {
        std::lock_guard lock(sink_->guard);
        sink_->lines.clear();
    }

private:
    // The base class already serialises writers with its own mutex. The extra guard is for the
    // readers, lines() and clear(), which do not go through the base class.
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        std::mutex guard;
        std::vector<Line> lines;
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(guard);
            // The payload is a view into a buffer that lives only for this call, so the text must
            // be copied. It is the bare message, without the time and level that a formatter would
            // add.
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    // Shared with the logger's sink list; the pointer is also what the destructor searches for.
    std::shared_ptr<Sink> sink_;
    spdlog::level::level_enum previous_;
};

// Whether `part` can be taken out of `whole`, each card once per copy.
inline bool is_sub_multiset(std::vector<Card> part, std::vector<Card> whole) {
    for (Card c : part) {
        auto it = std::find(whole.begin(), whole.end(), c);
        if (it == whole.end()) return false;
        // Uses up the matched copy, so A♠ A♠ is not found in A♠ K♠: the second search fails.
        whole.erase(it);
    }
    return true;
}

// Sorts its own copies, so the callers' lists keep their order.
inline bool same_multiset(std::vector<Card> a, std::vector<Card> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// Every card of a occurs in b (copies not counted).
inline bool occurs_in(const std::vector<Card>& a, const std::vector<Card>& b) {
    for (Card c : a)
        if (std::find(b.begin(), b.end(), c) == b.end()) return false;
    return true;
}

// Every card of a is in b at least as often as in a.
inline bool all_copies_in(const std::vector<Card>& a, const std::vector<Card>& b) {
    for (Card c : a)
        if (std::count(b.begin(), b.end(), c) < std::count(a.begin(), a.end(), c)) return false;
    return true;
}

// The follow checks of the human play confirmation: nullopt when a follow of
// `selected` from `hand` would be accepted, else the refusal ("3", "4", "5").
inline std::optional<std::string> follow_refusal(const std::vector<Card>& hand,
                                                 const std::vector<Card>& lead_cards,
                                                 const std::vector<Card>& selected,
                                                 TrumpSuit ts, Rank tr) {
    // The lead must not be empty: its first card decides the led suit.
    const Pattern lead_pattern = detect_pattern(lead_cards, ts, tr);
    const LogicalSuit lead_suit = get_card_suit(lead_cards.front(), ts, tr);
    const std::size_t required = lead_cards.size();
    if (selected.size() != required) return "3";
    // Passing this stage does not accept the play yet; a flush follow still goes through the
    // matching rows below.
    if (is_flush(lead_pattern)) {
        const PairsTractors lead_pt = get_pairs_tractors(lead_cards, ts, tr);
        const std::vector<Card> same = get_cards_of_suit(hand, lead_suit, ts, tr);
        if (!same.empty()) {
            // No more cards of the suit than the lead has: all of them must be played, counted by
            // copies, and the rest is free. Against A♠ K♠ Q♠ with 6♠ 6♠ K♣ 10♣ in hand, 6♠ K♣ 10♣
            // gives "5".
            if (same.size() <= required) {
                if (!all_copies_in(same, selected)) return "5";
            } else {
                if (!occurs_in(selected, same)) return "5";
                const PairsTractors resp = get_pairs_tractors(same, ts, tr);
                if (!lead_pt.tractors.empty()) {
                    const auto ct = find_tractor_follow_response(lead_pt.tractors, resp.tractors);
                    for (const auto& g : ct)
                        if (!occurs_in(g, selected)) return "4";
                }
                // With no more pairs than the lead, each held pair has to show up in the play.
                // With more, the player may choose which, but must play at least as many pairs as
                // were led.
                if (resp.pairs.size() <= lead_pt.pairs.size()) {
                    if (!occurs_in(resp.pairs, selected)) return "4";
                } else if (get_pairs(selected, ts, tr).size() < lead_pt.pairs.size()) {
                    return "4";
                }
            }
        }
    }
    const MatchingPattern mp = find_matching_pattern(hand, lead_cards, ts, tr);
    if (mp.matched_suit == MatchedSuit::Enough) {
        // A non-zero value here means that the hand can match the lead's shape, so the play must
        // have that shape and use cards of the candidate.
        if (mp.matched_pattern) {
            if (!is_exact_pattern_match(lead_pattern, lead_cards, selected, ts, tr)) return "4";
            if (!occurs_in(selected, mp.candidate)) return "5";
        } else if (lead_pattern == Pattern::Tractor) {
            const std::vector<Card> possible_pairs = get_pairs(mp.candidate, ts, tr);
            // get_pairs names a pair by one card, hence the factor two. For a lead of four, two
            // held pairs give 4 >= 4 and the play must consist of pair cards; one pair gives 2 < 4
            // and takes the next branch.
            if (2 * possible_pairs.size() >= required) {
                if (!occurs_in(selected, possible_pairs)) return "4";
            } else if (!possible_pairs.empty()) {
                const std::vector<Card> selected_pairs = get_pairs(selected, ts, tr);
                if (selected_pairs.size() != possible_pairs.size()) return "4";
                // The cards left once both copies of each played pair are set aside; these must
                // come from the candidate.
                std::vector<Card> selected_singles;
                for (Card c : selected)
                    if (std::find(selected_pairs.begin(), selected_pairs.end(), c) ==
                        selected_pairs.end())
                        selected_singles.push_back(c);
                if (!occurs_in(selected_singles, mp.candidate)) return "5";
            } else if (!occurs_in(selected, mp.candidate)) {
                return "5";
            }
        } else if (!occurs_in(selected, mp.candidate)) {
            return "5";
        }
    } else if (mp.matched_suit == MatchedSuit::Shorter) {
        // In this row matched_pattern is a count, not a flag: that many cards at the end of the
        // candidate must be played, with their copies.
        const std::size_t n = static_cast<std::size_t>(mp.matched_pattern);
        const std::vector<Card> must(mp.candidate.end() - static_cast<std::ptrdiff_t>(n),
                                     mp.candidate.end());
        if (!all_copies_in(must, selected)) return "5";
    }
    // Also reached when the match names no suit row at all, as then nothing restricts the play
    // beyond the checks above.
    return std::nullopt;
}

}  // namespace bot_test
