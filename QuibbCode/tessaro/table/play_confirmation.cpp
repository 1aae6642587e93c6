// The table's action buttons: play confirmation, burial confirmation and
// reselect.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "tessaro_storage/named_logger.h"
#include "tessaro/round/live_round.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::Pattern;
using rules_engine::to_log_text;

namespace {

using TextKey = std::string Texts::*;

std::shared_ptr<const Texts> texts() {
    static const auto empty = std::make_shared<const Texts>();
    const auto& env = GameScreen::environment();
    auto t = env.texts ? env.texts() : nullptr;
    return t ? t : empty;
}

// Every card of `a` occurs in `b` (equal rank and suit; multiplicity ignored).
bool occurs_in(std::span<const Card> a, std::span<const Card> b) {
    return std::all_of(a.begin(), a.end(),
                       [&](const Card& c) { return std::find(b.begin(), b.end(), c) != b.end(); });
}

struct Context {
    rules_engine::TrumpSuit trump_suit;
    rules_engine::Rank trump_rank;
};

// The obligations of a follow to a flush lead; a refusal key or nothing.
std::optional<TextKey> flush_obligations(std::span<const Card> hand, std::span<const Card> lead_cards,
                                         rules_engine::LogicalSuit lead_suit, std::span<const Card> selected,
                                         const Context& c) {
    const auto lead = rules_engine::get_pairs_tractors(lead_cards, c.trump_suit, c.trump_rank);
    const auto same_suit_cards = rules_engine::get_cards_of_suit(hand, lead_suit, c.trump_suit, c.trump_rank);
    if (same_suit_cards.empty()) return std::nullopt;
    if (same_suit_cards.size() <= lead_cards.size()) {
        if (!occurs_in(same_suit_cards, selected)) return &Texts::play_message_5;
        return std::nullopt;
    }
    if (!occurs_in(selected, same_suit_cards)) return &Texts::play_message_5;
    const auto response = rules_engine::get_pairs_tractors(same_suit_cards, c.trump_suit, c.trump_rank);
    if (!lead.tractors.empty()) {
        const auto candidate_tractors = rules_engine::find_tractor_follow_response(lead.tractors, response.tractors);
        for (const auto& tractor : candidate_tractors)
            if (!occurs_in(tractor, selected)) return &Texts::play_message_4;
    }
    if (response.pairs.size() <= lead.pairs.size()) {
        if (!occurs_in(response.pairs, selected)) return &Texts::play_message_4;
    } else {
        const auto selected_pairs = rules_engine::get_pairs(selected, c.trump_suit, c.trump_rank);
        if (selected_pairs.size() < lead.pairs.size()) return &Texts::play_message_4;
    }
    return std::nullopt;
}

std::optional<TextKey> check_follow(std::span<const Card> hand, const rules_engine::TrickEntry& lead_entry,
                                    std::span<const Card> selected, const Context& c) {
    const auto& lead_cards = lead_entry.cards;
    if (lead_cards.empty()) throw std::invalid_argument("confirm_play: the lead holds no cards");
    const Pattern lead_pattern = rules_engine::detect_pattern(lead_cards, c.trump_suit, c.trump_rank);
    const auto lead_suit = rules_engine::get_card_suit(lead_cards.front(), c.trump_suit, c.trump_rank);
    const std::size_t required_count = lead_cards.size();
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Lead player: {}, lead cards: {}, lead suit: {}, lead pattern: {}",
                        lead_entry.player, to_log_text(lead_cards), to_log_text(lead_suit),
                        to_log_text(lead_pattern));
    if (selected.size() != required_count) return &Texts::play_message_3;
    if (rules_engine::is_flush(lead_pattern))
        if (auto refusal = flush_obligations(hand, lead_cards, lead_suit, selected, c)) return refusal;

    const auto m = rules_engine::find_matching_pattern(hand, lead_cards, c.trump_suit, c.trump_rank);
    const auto& candidate = m.candidate;
    // The candidate list can hold millions of cards: only written out when the line is kept.
    if (tessaro_log::root()->should_log(spdlog::level::debug))
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "matched_suit: {}, matched_pattern: {}, candidate: {}",
                            to_log_text(m.matched_suit), m.matched_pattern, to_log_text(candidate));
    if (m.matched_suit == rules_engine::MatchedSuit::Enough) {
        if (m.matched_pattern) {
            if (!rules_engine::is_exact_pattern_match(lead_pattern, lead_cards, selected, c.trump_suit, c.trump_rank))
                return &Texts::play_message_4;
            if (!occurs_in(selected, candidate)) return &Texts::play_message_5;
        } else if (lead_pattern == Pattern::Tractor) {
            const auto possible_pairs = rules_engine::get_pairs(candidate, c.trump_suit, c.trump_rank);
            SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Possible pairs: {}, required count: {}",
                                to_log_text(possible_pairs), required_count);
            if (2 * possible_pairs.size() >= required_count) {
                if (!occurs_in(selected, possible_pairs)) return &Texts::play_message_4;
            } else if (!possible_pairs.empty()) {
                const auto selected_pairs = rules_engine::get_pairs(selected, c.trump_suit, c.trump_rank);
                if (selected_pairs.size() != possible_pairs.size()) return &Texts::play_message_4;
                std::vector<Card> selected_singles;
                for (const Card& card : selected)
                    if (std::find(selected_pairs.begin(), selected_pairs.end(), card) == selected_pairs.end())
                        selected_singles.push_back(card);
                if (!occurs_in(selected_singles, candidate)) return &Texts::play_message_5;
            } else if (!occurs_in(selected, candidate)) {
                return &Texts::play_message_5;
            }
        } else if (!occurs_in(selected, candidate)) {
            return &Texts::play_message_5;
        }
    } else if (m.matched_suit == rules_engine::MatchedSuit::Shorter) {
        const std::size_t len_same_suit_cards =
            std::min(candidate.size(), std::size_t(std::max(0, m.matched_pattern)));
        const std::span<const Card> must_played_cards(candidate.data() + (candidate.size() - len_same_suit_cards),
                                                      len_same_suit_cards);
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Must played cards: {}, selected: {}",
                            to_log_text(std::vector<Card>(must_played_cards.begin(), must_played_cards.end())),
                            to_log_text(std::vector<Card>(selected.begin(), selected.end())));
        if (!occurs_in(must_played_cards, selected) && !occurs_in(selected, candidate))
            return &Texts::play_message_5;
    }
    return std::nullopt;
}

// A follow whose check weighs more than a frame on the GUI thread: the rules
// go through every combination of the held cards of the led suit.
constexpr std::uint64_t HEAVY_COMBINATIONS = 10000;

std::uint64_t combinations(std::size_t n, std::size_t k) {
    if (k > n) return 0;
    k = std::min(k, n - k);
    std::uint64_t c = 1;
    for (std::size_t i = 1; i <= k; ++i) {
        c = c * (n - k + i) / i;
        if (c >= HEAVY_COMBINATIONS) return c;
    }
    return c;
}

bool heavy_follow(std::span<const Card> hand, std::span<const Card> lead_cards, const Context& c) {
    if (lead_cards.empty()) return false;
    const auto lead_suit = rules_engine::get_card_suit(lead_cards.front(), c.trump_suit, c.trump_rank);
    const auto held = rules_engine::get_cards_of_suit(hand, lead_suit, c.trump_suit, c.trump_rank);
    return combinations(held.size(), lead_cards.size()) >= HEAVY_COMBINATIONS;
}

// The check of a heavy follow, on its own thread; one at a time.
struct PlayCheck {
    std::atomic<bool> running{false};
    std::jthread worker;
};

PlayCheck& play_check() {
    static PlayCheck check;
    return check;
}

void accept(GameScreen* root, HumanPlayer& seat, std::vector<Card> selected) {
    if (root && root->play_button) root->play_button->setEnabled(false);
    seat.accept_play(std::move(selected));
    seat.ready_to_play.set();
}

}  // namespace

bool GameScreen::play_check_pending() { return play_check().running.load(); }

void GameScreen::confirm_play() {
    GameScreen* root = game_app();
    auto seat = round_store().human_player();
    if (!root || !seat) return;
    const auto refuse = [&](TextKey key) {
        if (root->message_label) root->message_label->setText(QString::fromStdString((*texts()).*key));
    };
    const std::vector<Card> selected = seat->selected_cards();
    SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Selected cards: {}", to_log_text(selected));
    if (selected.empty()) return refuse(&Texts::play_message_1);

    const auto fields = round_store().with([](const LiveRound& f) {
        return std::pair{f.trick_in_progress, Context{f.trump_suit, f.trump_rank}};
    });
    const auto& trick = fields.first;
    const Context& c = fields.second;

    if (trick.empty()) {
        if (!rules_engine::is_valid_lead(selected, c.trump_suit, c.trump_rank))
            return refuse(&Texts::play_message_2);
        const Pattern pattern = rules_engine::detect_pattern(selected, c.trump_suit, c.trump_rank);
        if (rules_engine::is_flush(pattern)) {
            SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "Detected pattern: {}", to_log_text(pattern));
            const auto hands = round_store().with([](const LiveRound& f) { return f.saved_hands; });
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
            const bool failed = result.message != rules_engine::FlushVerdict::Success;
            seat->is_flush_failed = failed;
            seat->flush_failed_cards = failed ? result.candidate : std::vector<Card>{};
            round_store().with([&](LiveRound& f) { f.flush_msg = std::move(flush_msg); });
        }
    } else {
        std::vector<Card> hand = seat->hand_snapshot();
        if (heavy_follow(hand, trick.front().cards, c)) {
            // Off the GUI thread, the button off meanwhile and the selection frozen.
            auto& check = play_check();
            if (check.running.exchange(true)) return;
            if (root->play_button) root->play_button->setEnabled(false);
            QPointer<GameScreen> owner(root);
            check.worker = std::jthread([owner, seat, hand = std::move(hand), lead = trick.front(), selected, c] {
                std::optional<TextKey> refusal;
                bool failed = false;
                try {
                    refusal = check_follow(hand, lead, selected, c);
                } catch (const std::exception& e) {
                    SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Play check failed: {}", e.what());
                    failed = true;
                }
                widget_kit::post([owner, seat, hand, selected, refusal, failed] {
                    play_check().running = false;
                    GameScreen* table = owner.data();
                    // A new round or a changed hand makes the verdict stale.
                    const bool current = round_store().human_player() == seat && seat->hand_snapshot() == hand;
                    if (current && !failed && !refusal) return accept(table, *seat, selected);
                    if (table && table->play_button) table->play_button->setEnabled(current);
                    if (current && refusal && table && table->message_label)
                        table->message_label->setText(QString::fromStdString((*texts()).*(*refusal)));
                });
            });
            return;
        }
        if (auto refusal = check_follow(hand, trick.front(), selected, c)) return refuse(*refusal);
    }

    accept(root, *seat, selected);
}

bool GameScreen::check_baguo(std::span<const Card> hand, std::optional<rules_engine::Suit> called_suit,
                             rules_engine::Rank trump_rank) {
    if (!called_suit) return false;
    const Card called{trump_rank, *called_suit};
    int count = 0;
    for (const Card& c : hand)
        if (c == called && ++count == 2) return true;
    return false;
}

void GameScreen::confirm_assign() {
    auto seat = round_store().human_player();
    round_store().with([](LiveRound& f) { f.assign_bottom_msg.clear(); });
    if (!seat) return;
    const std::vector<Card> selected = seat->selected_cards();
    if (selected.size() != 8) {
        const std::string msg = texts()->assign_message;
        round_store().with([&](LiveRound& f) { f.assign_bottom_msg = msg; });
        return;
    }
    const auto& env = environment();
    const auto called_suit = round_store().with([](const LiveRound& f) { return f.called_suit; });
    const auto trump_rank = round_store().with([](const LiveRound& f) { return f.trump_rank; });
    if (called_suit && check_baguo(selected, called_suit, trump_rank)) {
        const std::string msg = env.chinese ? "不能将两张亮主牌都放到底牌。" : "Cannot assign both called cards to bottom.";
        round_store().with([&](LiveRound& f) { f.assign_bottom_msg = msg; });
        return;
    }
    seat->accept_bottom(selected);
    seat->ready_to_assign_bottom.set();
    GameScreen* root = game_app();
    if (!root) return;
    if (root->assign_button) root->assign_button->setEnabled(false);
    if (root->play_button) root->play_button->setEnabled(seat->awaiting_play.load());
}

void GameScreen::reselect_cards() {
    auto seat = round_store().human_player();
    if (!seat || seat->play_pending() || play_check_pending()) return;  // a play is accepted or being checked
    seat->clear_selection();
    GameScreen* root = game_app();
    if (!root) return;
    if (root->hand_layer_) {
        for (CardItem* item : root->hand_layer_->items())
            if (item->hand_index >= 0) root->place_hand_card(item, false);
        root->hand_layer_->update_mask();
    }
    if (root->play_button) root->play_button->setEnabled(seat->awaiting_play.load());
}

}  // namespace tessaro
