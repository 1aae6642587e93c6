#pragma once
// A list of cards held in place up to a capacity above any hand's size (25
// cards and the 8 of the bottom) and on the heap beyond it: the working lists
// of the computer player, without allocation in a normal round.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "rules_engine/card_model.h"

namespace rules_engine::detail {

// Copies n cards between lists that do not overlap, in line: the lists are
// short, and a library call costs more than the copy.
[[gnu::always_inline]] inline void copy_cards(Card* to, const Card* from, std::size_t n) {
    if (n >= 8) {
        // Blocks of eight, the last one ending at n (it may cover cards already copied).
        std::size_t i = 0;
        for (; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8 * sizeof(Card));
        std::memcpy(to + n - 8, from + n - 8, 8 * sizeof(Card));
    } else if (n >= 4) {
        std::memcpy(to, from, 4 * sizeof(Card));
        std::memcpy(to + n - 4, from + n - 4, 4 * sizeof(Card));
    } else if (n >= 2) {
        std::memcpy(to, from, 2 * sizeof(Card));
        std::memcpy(to + n - 2, from + n - 2, 2 * sizeof(Card));
    } else if (n == 1) {
        *to = *from;
    }
}

class CardList {
public:
    static constexpr std::size_t INLINE_CAPACITY = 48;

    using value_type = Card;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Card&;
    using const_reference = const Card&;
    using pointer = Card*;
    using const_pointer = const Card*;
    using iterator = Card*;
    using const_iterator = const Card*;

    // User-provided: a value-initialised list (`CardList{}`, a `{}` member)
    // does not zero its room first.
    CardList() noexcept {}
    CardList(std::initializer_list<Card> cards) { append(cards.begin(), cards.size()); }
    explicit CardList(std::span<const Card> cards) { append(cards.data(), cards.size()); }
    CardList(const Card* first, const Card* last) { append(first, static_cast<std::size_t>(last - first)); }
    explicit CardList(std::size_t n) { resize(n); }
    CardList(const CardList& other) {
        if (other.heap_) {
            append(other.data(), other.size());
        } else {
            copy_inline(other);
        }
    }
    CardList(CardList&& other) noexcept { take(other); }
    CardList& operator=(const CardList& other) {
        if (this != &other) {
            if (!heap_ && !other.heap_) {
                copy_inline(other);
            } else {
                size_ = 0;
                append(other.data(), other.size());
            }
        }
        return *this;
    }
    CardList& operator=(CardList&& other) noexcept {
        if (!heap_ && !other.heap_ && this != &other) [[likely]] {
            copy_inline(other);
            other.size_ = 0;
            return *this;
        }
        if (this != &other) {
            heap_.reset();
            data_ = inline_data();
            capacity_ = INLINE_CAPACITY;
            take(other);
        }
        return *this;
    }
    ~CardList() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Card* data() { return data_; }
    const Card* data() const { return data_; }
    Card* begin() { return data_; }
    Card* end() { return data_ + size_; }
    const Card* begin() const { return data_; }
    const Card* end() const { return data_ + size_; }
    Card& operator[](std::size_t i) { return data_[i]; }
    const Card& operator[](std::size_t i) const { return data_[i]; }
    Card& front() { return data_[0]; }
    const Card& front() const { return data_[0]; }
    Card& back() { return data_[size_ - 1]; }
    const Card& back() const { return data_[size_ - 1]; }

    void clear() { size_ = 0; }
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n);
    }
    void resize(std::size_t n) {
        reserve(n);
        std::fill(data_ + size_, data_ + std::max(n, size_), Card{});
        size_ = n;
    }
    [[gnu::always_inline]] void push_back(Card c) {
        if (size_ == capacity_) [[unlikely]]
            grow(2 * capacity_);
        data_[size_++] = c;
    }
    void pop_back() { --size_; }
    // The first n cards, written through data() within the capacity, are the list.
    void set_size(std::size_t n) { size_ = n; }
    // Appends the cards of `from` (not this list) that keep(card) takes, in
    // order; keep is asked once per card, in order. Without a branch per card.
    template <class Keep>
    void append_if(std::span<const Card> from, Keep keep) {
        reserve(size_ + from.size());
        Card* to = data_ + size_;
        for (Card c : from) {
            *to = c;
            to += keep(c) ? 1 : 0;
        }
        size_ = static_cast<std::size_t>(to - data_);
    }
    // The cards of `from` (neither list) that pick(card) takes appended to
    // `yes`, the others to `no`, in order; pick is asked once per card, in order.
    template <class Pick>
    friend void split_cards(std::span<const Card> from, Pick pick, CardList& yes, CardList& no) {
        yes.reserve(yes.size_ + from.size());
        no.reserve(no.size_ + from.size());
        Card* y = yes.data_ + yes.size_;
        Card* n = no.data_ + no.size_;
        for (Card c : from) {
            const bool take = pick(c);
            *y = c;
            *n = c;
            y += take ? 1 : 0;
            n += take ? 0 : 1;
        }
        yes.size_ = static_cast<std::size_t>(y - yes.data_);
        no.size_ = static_cast<std::size_t>(n - no.data_);
    }
    // Inserts [first, last) before pos.
    [[gnu::always_inline]] Card* insert(const Card* pos, const Card* first, const Card* last) {
        const auto at = static_cast<std::size_t>(pos - data_);
        const auto n = static_cast<std::size_t>(last - first);
        if (at == size_ && size_ + n <= capacity_ && (last <= data_ || first >= data_ + capacity_)) [[likely]] {
            // At the end, from elsewhere: a plain copy.
            copy_cards(data_ + size_, first, n);
            size_ += n;
            return data_ + at;
        }
        return insert_moving(at, first, last);
    }
    Card* erase(const Card* pos) { return erase(pos, pos + 1); }
    Card* erase(const Card* first, const Card* last) {
        const auto at = static_cast<std::size_t>(first - data_);
        const auto n = static_cast<std::size_t>(last - first);
        std::copy(data_ + at + n, data_ + size_, data_ + at);
        size_ -= n;
        return data_ + at;
    }

    std::vector<Card> to_vector() const { return {begin(), end()}; }

    friend bool operator==(const CardList& a, const CardList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // insert before position `at`, moving the cards after it (or growing).
    [[gnu::noinline]] Card* insert_moving(std::size_t at, const Card* first, const Card* last) {
        const auto n = static_cast<std::size_t>(last - first);
        if (size_ + n > capacity_) {
            // The source may lie in this list: copy it out before growing.
            CardList copy(first, last);
            grow(std::max(size_ + n, 2 * capacity_));
            return insert(data_ + at, copy.begin(), copy.end());
        }
        std::copy_backward(data_ + at, data_ + size_, data_ + size_ + n);
        std::copy(first, last, data_ + at);
        size_ += n;
        return data_ + at;
    }
    void append(const Card* first, std::size_t n) {
        reserve(size_ + n);
        copy_cards(data_ + size_, first, n);
        size_ += n;
    }
    // The whole in-place room of `from`, copied in one go (quicker than a copy
    // of its size for lists that fit in place).
    void copy_inline(const CardList& from) {
        std::memcpy(inline_, from.inline_, sizeof inline_);
        size_ = from.size_;
    }
    [[gnu::noinline, gnu::cold]] void grow(std::size_t n) {
        auto bigger = std::make_unique_for_overwrite<Card[]>(n);
        std::copy(data_, data_ + size_, bigger.get());
        heap_ = std::move(bigger);
        data_ = heap_.get();
        capacity_ = n;
    }
    void take(CardList& other) {
        if (other.heap_) {
            heap_ = std::move(other.heap_);
            data_ = heap_.get();
            capacity_ = other.capacity_;
            size_ = other.size_;
        } else if (!heap_) {
            copy_inline(other);
        } else {
            size_ = 0;
            append(other.data(), other.size());
        }
        other.data_ = other.inline_data();
        other.capacity_ = INLINE_CAPACITY;
        other.size_ = 0;
    }

    // Cards are implicit-lifetime aggregates: the bytes hold them once written.
    Card* inline_data() { return reinterpret_cast<Card*>(inline_); }

    alignas(Card) std::byte inline_[INLINE_CAPACITY * sizeof(Card)];
    std::unique_ptr<Card[]> heap_;
    Card* data_ = inline_data();
    std::size_t size_ = 0;
    std::size_t capacity_ = INLINE_CAPACITY;
};

}  // namespace rules_engine::detail
