/*
 * Holds what the GUI and the waiting side exchange for one seat: a hand, a selection over it,
 * accepted cards and a few marks. Public methods work under mutex_ and return copies, so a result
 * can be out of date once the lock is released. Taps build selected_ through toggle_selected;
 * accept_play or accept_bottom then stores the checked cards, and the matching take call empties
 * the slot. Selection reads first run the stale check, which ties the indices to the hand they
 * were made for.
 */
#include "tessaro/table/human_input.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tessaro {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;
using rules_engine::TrumpSuit;

// The caller must already hold mutex_, which is not recursive. The comparison covers order as well
// as content, because an index means another card once the hand is reordered.
void HumanInput::drop_stale_selection_locked() const {
    if (selection_hand_ != hand_) {
        selected_.clear();
        selection_hand_ = hand_;
    }
}

void HumanInput::set_hand(std::vector<Card> cards) {
    std::lock_guard lock(mutex_);
    hand_ = std::move(cards);
    drop_stale_selection_locked();
}

std::vector<Card> HumanInput::hand_snapshot() const {
    std::lock_guard lock(mutex_);
    return hand_;
}

bool HumanInput::remove_cards(std::span<const Card> cards) {
    std::lock_guard lock(mutex_);
    // Working on a copy leaves hand_ untouched when a later card is missing. Each match is erased
    // before the next search, so asking for two equal cards when only one is held fails on the
    // second. An empty span returns true and keeps the selection.
    std::vector<Card> rest = hand_;
    for (const Card& c : cards) {
        auto it = std::find(rest.begin(), rest.end(), c);
        if (it == rest.end()) return false;
        rest.erase(it);
    }
    hand_ = std::move(rest);
    drop_stale_selection_locked();
    return true;
}

namespace {
int suit_digit(Suit s) {
    switch (s) {
        case Suit::Spade: return 1;
        case Suit::Heart: return 2;
        case Suit::Club: return 3;
        case Suit::Diamond: return 4;
        default: return 5;
    }
}
}  // namespace

// Sorts the positions from the first to the last trump-rank card, then moves cards and selected
// indices by the same mapping. Cards outside that stretch keep their places.
std::vector<Card> HumanInput::arrange_for_display(TrumpSuit trump_suit_, Rank trump_rank_) {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    const auto is_rank = [&](const Card& c) { return c.rank == trump_rank_; };
    auto first = std::find_if(hand_.begin(), hand_.end(), is_rank);
    if (first == hand_.end()) return hand_;
    auto last = std::find_if(hand_.rbegin(), hand_.rend(), is_rank).base() - 1;
    if (last <= first) return hand_;

    const std::size_t lo = std::size_t(first - hand_.begin());
    const std::size_t n = std::size_t(last - first) + 1;
    const bool no_trump_suit =
        trump_suit_ && (*trump_suit_ == Suit::BJ || *trump_suit_ == Suit::RJ);
    // The pair puts the trump suit first, then follows suit_digit. With Heart as trump, ♥ gives
    // (0, 2), ♠ (1, 1) and ♦ (1, 4), so the order is ♥ ♠ ♦. With BJ or RJ, or with no trump suit
    // given, the first part is equal for all cards and plain suit order remains.
    auto key = [&](const Card& c) {
        const int off = (no_trump_suit || !(trump_suit_ && c.suit == *trump_suit_)) ? 1 : 0;
        return std::pair{no_trump_suit ? 0 : off, suit_digit(c.suit)};
    };
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), lo);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(hand_[a]) < key(hand_[b]); });

    // Maps old index to new, starting as the identity for cards that stay put. With lo = 3 and ♦ ♠
    // ♥ at 3, 4, 5 under Heart trump, order becomes 5, 4, 3, so a selected ♦ moves from index 3 to
    // 5.
    std::vector<std::size_t> new_pos(hand_.size());
    std::iota(new_pos.begin(), new_pos.end(), 0);
    std::vector<Card> arranged = hand_;
    for (std::size_t k = 0; k < n; ++k) {
        arranged[lo + k] = hand_[order[k]];
        new_pos[order[k]] = lo + k;
    }
    for (auto& idx : selected_) idx = new_pos[idx];
    hand_ = std::move(arranged);
    selection_hand_ = hand_;
    return hand_;
}

std::optional<bool> HumanInput::toggle_selected(std::size_t index, std::span<const Card> shown) {
    if (ready_to_play.is_set()) return std::nullopt;
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    // The four-iterator std::equal also fails on different lengths, so a tap on an outdated
    // display is refused instead of hitting another card at that index.
    if (index >= hand_.size() || !std::equal(hand_.begin(), hand_.end(), shown.begin(), shown.end()))
        return std::nullopt;
    auto it = std::find(selected_.begin(), selected_.end(), index);
    if (it != selected_.end()) {
        selected_.erase(it);
        return false;
    }
    selected_.push_back(index);
    return true;
}

bool HumanInput::is_selected(std::size_t index) const {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    return std::find(selected_.begin(), selected_.end(), index) != selected_.end();
}

std::vector<std::size_t> HumanInput::selected_indices() const {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    return selected_;
}

std::vector<Card> HumanInput::selected_cards() const {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    std::vector<Card> out;
    out.reserve(selected_.size());
    for (auto idx : selected_) out.push_back(hand_[idx]);
    return out;
}

std::size_t HumanInput::selected_count() const {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    return selected_.size();
}

void HumanInput::clear_selection() {
    std::lock_guard lock(mutex_);
    selected_.clear();
    selection_hand_ = hand_;
}

// Omitting failed_flush stores nullopt, so a refusal left from an earlier play does not stick to
// this one.
void HumanInput::accept_play(std::vector<Card> cards, std::optional<std::vector<Card>> failed_flush) {
    std::lock_guard lock(mutex_);
    accepted_play_ = std::move(cards);
    failed_flush_ = std::move(failed_flush);
}

// Also discards the refused flush, so a caller that needs failed_flush() must read it before this
// call.
std::optional<std::vector<Card>> HumanInput::take_play() {
    std::lock_guard lock(mutex_);
    failed_flush_.reset();
    return std::exchange(accepted_play_, std::nullopt);
}

std::optional<std::vector<Card>> HumanInput::failed_flush() const {
    std::lock_guard lock(mutex_);
    return failed_flush_;
}

bool HumanInput::play_pending() const {
    std::lock_guard lock(mutex_);
    return accepted_play_.has_value();
}

void HumanInput::accept_bottom(std::vector<Card> cards) {
    std::lock_guard lock(mutex_);
    accepted_bottom_ = std::move(cards);
}

std::optional<std::vector<Card>> HumanInput::take_bottom() {
    std::lock_guard lock(mutex_);
    return std::exchange(accepted_bottom_, std::nullopt);
}

void HumanInput::set_awaiting_play(bool on) {
    std::lock_guard lock(mutex_);
    awaiting_play_ = on;
}

bool HumanInput::awaiting_play() const {
    std::lock_guard lock(mutex_);
    return awaiting_play_;
}

void HumanInput::set_awaiting_bottom(bool on) {
    std::lock_guard lock(mutex_);
    awaiting_bottom_ = on;
}

bool HumanInput::awaiting_bottom() const {
    std::lock_guard lock(mutex_);
    return awaiting_bottom_;
}

// Reading the mark does not consume it, unlike the take calls; it stays until a caller writes
// false.
void HumanInput::set_anti_called(bool on) {
    std::lock_guard lock(mutex_);
    anti_called_ = on;
}

bool HumanInput::anti_called() const {
    std::lock_guard lock(mutex_);
    return anti_called_;
}

void HumanInput::set_skip_anti_call(bool on) {
    std::lock_guard lock(mutex_);
    skip_anti_call_ = on;
}

bool HumanInput::skip_anti_call() const {
    std::lock_guard lock(mutex_);
    return skip_anti_call_;
}

void HumanInput::set_player_records(nlohmann::ordered_json records) {
    std::lock_guard lock(mutex_);
    player_records_ = std::move(records);
}

std::optional<nlohmann::ordered_json> HumanInput::player_records() const {
    std::lock_guard lock(mutex_);
    return player_records_;
}

}  // namespace tessaro
