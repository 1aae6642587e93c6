/*
 * Judges the human's play and burial and returns the verdict as a value, leaving the table and
 * round state alone. An empty trick makes the play a lead, checked for validity and, for a flush,
 * against the saved hands; otherwise the play is checked against the trick's first entry. Messages
 * are pointers to members of Texts rather than strings, so a verdict does not depend on the
 * language and the caller reads the text from the Texts it uses.
 */
#include "tessaro/round/round_rules.h"

#include <stdexcept>

#include <spdlog/spdlog.h>

#include "rules_engine/rules_engine.h"
#include "tessaro_storage/named_logger.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::Pattern;
using rules_engine::to_log_text;

namespace {

using TextKey = std::string Texts::*;

// The follow obligations of `selected`; a refusal key or nothing.
std::optional<TextKey> check_follow(std::span<const Card> hand, const rules_engine::TrickEntry& lead_entry,
                                    std::span<const Card> selected, const PlayQuestion& c) {
    const auto& lead_cards = lead_entry.cards;
    // front() on an empty vector is undefined behaviour, so this has to precede the lookups below.
    // judge_play catches the exception and answers Unchecked.
    if (lead_cards.empty()) throw std::invalid_argument("confirm_play: the lead holds no cards");
    // The logging macro evaluates its arguments even when the logger's level drops the message, so
    // this test keeps the pattern detection from running for nothing.
    if (tessaro_log::root()->should_log(tessaro_log::level::debug)) {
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
    switch (check.verdict) {
        case rules_engine::FollowVerdict::Accepted: return std::nullopt;
        case rules_engine::FollowVerdict::WrongCount: return &Texts::play_message_3;
        case rules_engine::FollowVerdict::BreaksPattern: return &Texts::play_message_4;
        case rules_engine::FollowVerdict::BreaksSuit: return &Texts::play_message_5;
    }
    // Reached only by a verdict value outside the listed cases, which is then refused rather than
    // let through.
    return &Texts::play_message_5;
}

PlayVerdict verdict_of(PlayVerdict::Kind kind) {
    PlayVerdict v;
    v.kind = kind;
    return v;
}

// Every refusal is built here with a real key, so `refusal` is set whenever the kind is Refused.
PlayVerdict refused(TextKey key) {
    PlayVerdict v = verdict_of(PlayVerdict::Kind::Refused);
    v.refusal = key;
    return v;
}

}  // namespace

PlayVerdict judge_play(const PlayQuestion& q) {
    const auto& selected = q.selected;
    if (selected.empty()) return refused(&Texts::play_message_1);
    // The kind stays Accepted even for a flush that fails; failed_flush then tells the caller
    // which cards to play in place of the selection.
    PlayVerdict verdict = verdict_of(PlayVerdict::Kind::Accepted);
    if (q.trick.empty()) {
        if (!rules_engine::is_valid_lead(selected, q.trump_suit, q.trump_rank)) return refused(&Texts::play_message_2);
        const Pattern pattern = rules_engine::detect_pattern(selected, q.trump_suit, q.trump_rank);
        if (rules_engine::is_flush(pattern)) {
            SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Detected pattern: {}", to_log_text(pattern));
            // Starts as a success with the selected cards, so without saved hands the code below
            // still has a complete result to read.
            rules_engine::FlushLeadResult result{selected, rules_engine::FlushVerdict::Success};
            if (q.saved_hands) {
                result = rules_engine::is_valid_flush_lead(pattern, selected, q.player_id, *q.saved_hands,
                                                           q.trump_suit, q.trump_rank);
            } else {
                SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "No saved hands at a flush lead: the flush stands");
            }
            SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Flush candidate: {}, Message: {}", to_log_text(result.candidate),
                                to_log_text(result.message));
            switch (result.message) {
                case rules_engine::FlushVerdict::Success: verdict.flush_message = &Texts::flush_message_S; break;
                case rules_engine::FlushVerdict::FailSingle: verdict.flush_message = &Texts::flush_message_1; break;
                case rules_engine::FlushVerdict::FailPair: verdict.flush_message = &Texts::flush_message_2; break;
                case rules_engine::FlushVerdict::FailTractor: verdict.flush_message = &Texts::flush_message_3; break;
            }
            // Left empty on success, so its presence alone tells a beaten flush from one that
            // stands.
            if (result.message != rules_engine::FlushVerdict::Success) verdict.failed_flush = result.candidate;
        }
        return verdict;
    }
    std::optional<TextKey> refusal;
    try {
        // Followers are measured against the trick's first entry, the lead, even when a later seat
        // has played higher cards.
        refusal = check_follow(q.hand, q.trick.front(), selected, q);
    } catch (const std::exception& e) {
        // A malformed hand or lead (from the table service) refuses nothing and accepts nothing.
        SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Play check failed: {}", e.what());
        return verdict_of(PlayVerdict::Kind::Unchecked);
    }
    if (refusal) return refused(*refusal);
    return verdict;
}

BurialVerdict judge_burial(const BurialQuestion& q) {
    // The count is tested first: seven cards that include both called ones give WrongCount, not
    // BothCalledCards.
    if (q.selected.size() != 8) return BurialVerdict::WrongCount;
    if (q.called_suit && check_baguo(q.selected, q.called_suit, q.trump_rank)) return BurialVerdict::BothCalledCards;
    return BurialVerdict::Accepted;
}

// Stops at the second match. For a hand of called card, other card, called card the count runs 1,
// 1, 2 and the third card returns true; with one copy the loop ends and the answer is false. With
// no called suit there is nothing to compare, so the answer is false.
bool check_baguo(std::span<const Card> hand, std::optional<rules_engine::Suit> called_suit, rules_engine::Rank trump_rank) {
    if (!called_suit) return false;
    const Card called{trump_rank, *called_suit};
    int count = 0;
    for (const Card& c : hand)
        if (c == called && ++count == 2) return true;
    return false;
}

}  // namespace tessaro
