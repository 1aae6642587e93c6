/*
 * Joins one seat's turn with its hand and card selection. play() hands over to the installed turn
 * callback, while the GUI and the waiting code meet in the locked methods: taps fill selected_,
 * accept_play or accept_bottom stores the checked cards, and the take calls empty those slots. The
 * hand is an inherited member, so it can change without set_hand; the stale check ahead of the
 * selection reads catches that by comparing it with selection_hand_.
 */
#include "tessaro/table/human_seat.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace tessaro {

using rules_engine::Card;
using rules_engine::Rank;
using rules_engine::Suit;
using rules_engine::TrumpSuit;

HumanPlayer::HumanPlayer(int player_id_, TrumpSuit trump_suit_, Rank trump_rank_) {
    player_id = player_id_;
    trump_suit = trump_suit_;
    trump_rank = trump_rank_;
}

// The callback runs without mutex_ held. That matters because a handler such as human_turn calls
// back into methods that lock it, and a std::mutex must not be locked twice by one thread.
std::vector<Card> HumanPlayer::play(std::span<const rules_engine::TrickEntry> trick) {
    if (!turn) throw std::logic_error("HumanPlayer: no turn handler installed");
    return turn(*this, trick);
}

// Expects mutex_ to be held. It is const and works on mutable fields so that const readers such as
// is_selected can drop outdated indices too.
void HumanPlayer::drop_stale_selection_locked() const {
    if (selection_hand_ != hand) {
        selected_.clear();
        selection_hand_ = hand;
    }
}

void HumanPlayer::set_hand(std::vector<Card> cards) {
    std::lock_guard lock(mutex_);
    hand = std::move(cards);
    // An equal hand in the same order keeps the selection; the same cards in another order drop
    // it.
    drop_stale_selection_locked();
}

std::vector<Card> HumanPlayer::hand_snapshot() const {
    std::lock_guard lock(mutex_);
    return hand;
}

bool HumanPlayer::remove_cards(std::span<const Card> cards) {
    std::lock_guard lock(mutex_);
    std::vector<Card> rest = hand;
    for (const Card& c : cards) {
        auto it = std::find(rest.begin(), rest.end(), c);
        if (it == rest.end()) return false;
        rest.erase(it);
    }
    // Reached only when every requested card was found, so the removal is all or nothing.
    hand = std::move(rest);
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
        // Anything outside the four suits above, such as Suit::BJ, sorts last.
        default: return 5;
    }
}
}  // namespace

std::vector<Card> HumanPlayer::arrange_for_display(TrumpSuit trump_suit_, Rank trump_rank_) {
    std::lock_guard lock(mutex_);
    // Must come before the remapping below: the remaining indices then belong to this hand and are
    // valid positions in new_pos.
    drop_stale_selection_locked();
    const auto is_rank = [&](const Card& c) { return c.rank == trump_rank_; };
    auto first = std::find_if(hand.begin(), hand.end(), is_rank);
    if (first == hand.end()) return hand;
    // base() points one past the element found by the reverse search, hence the - 1. A match is
    // certain because first already found one; a single match gives last == first, with nothing to
    // sort.
    auto last = std::find_if(hand.rbegin(), hand.rend(), is_rank).base() - 1;
    if (last <= first) return hand;

    const std::size_t lo = std::size_t(first - hand.begin());
    const std::size_t n = std::size_t(last - first) + 1;
    const bool no_trump_suit =
        trump_suit_ && (*trump_suit_ == Suit::BJ || *trump_suit_ == Suit::RJ);
    auto key = [&](const Card& c) {
        const int off = (no_trump_suit || !(trump_suit_ && c.suit == *trump_suit_)) ? 1 : 0;
        return std::pair{no_trump_suit ? 0 : off, suit_digit(c.suit)};
    };
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), lo);
    // Sorting positions instead of cards keeps the old index of each card, which new_pos needs.
    // Stability leaves equal cards in their previous order, so they do not swap places between
    // calls.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(hand[a]) < key(hand[b]); });

    std::vector<std::size_t> new_pos(hand.size());
    std::iota(new_pos.begin(), new_pos.end(), 0);
    std::vector<Card> arranged = hand;
    for (std::size_t k = 0; k < n; ++k) {
        arranged[lo + k] = hand[order[k]];
        new_pos[order[k]] = lo + k;
    }
    for (auto& idx : selected_) idx = new_pos[idx];
    hand = std::move(arranged);
    // Without this the next stale check would see a changed hand and throw away the indices just
    // remapped.
    selection_hand_ = hand;
    return hand;
}

std::optional<bool> HumanPlayer::toggle_selected(std::size_t index, std::span<const Card> shown) {
    if (ready_to_play.is_set()) return std::nullopt;
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    if (index >= hand.size() || !std::equal(hand.begin(), hand.end(), shown.begin(), shown.end()))
        return std::nullopt;
    auto it = std::find(selected_.begin(), selected_.end(), index);
    if (it != selected_.end()) {
        selected_.erase(it);
        return false;
    }
    selected_.push_back(index);
    return true;
}

bool HumanPlayer::is_selected(std::size_t index) const {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    return std::find(selected_.begin(), selected_.end(), index) != selected_.end();
}

std::vector<std::size_t> HumanPlayer::selected_indices() const {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    return selected_;
}

std::vector<Card> HumanPlayer::selected_cards() const {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    std::vector<Card> out;
    out.reserve(selected_.size());
    // toggle_selected admits only indices inside the hand, and the check above drops them if it
    // has changed, so each index still names the card that was tapped.
    for (auto idx : selected_) out.push_back(hand[idx]);
    return out;
}

std::size_t HumanPlayer::selected_count() const {
    std::lock_guard lock(mutex_);
    drop_stale_selection_locked();
    return selected_.size();
}

void HumanPlayer::clear_selection() {
    std::lock_guard lock(mutex_);
    selected_.clear();
    selection_hand_ = hand;
}

void HumanPlayer::accept_play(std::vector<Card> cards) {
    std::lock_guard lock(mutex_);
    accepted_play_ = std::move(cards);
}

std::optional<std::vector<Card>> HumanPlayer::take_play() {
    std::lock_guard lock(mutex_);
    // exchange leaves the slot empty. Merely moving from the optional would keep it engaged, and
    // play_pending() would go on returning true.
    return std::exchange(accepted_play_, std::nullopt);
}

bool HumanPlayer::play_pending() const {
    std::lock_guard lock(mutex_);
    return accepted_play_.has_value();
}

void HumanPlayer::accept_bottom(std::vector<Card> cards) {
    std::lock_guard lock(mutex_);
    accepted_bottom_ = std::move(cards);
}

std::optional<std::vector<Card>> HumanPlayer::take_bottom() {
    std::lock_guard lock(mutex_);
    return std::exchange(accepted_bottom_, std::nullopt);
}

}  // namespace tessaro
