#include "rules_engine/follow_obligations.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "rules_engine/card_list.h"
#include "rules_engine/log_text.h"
#include "rules_engine/pairs_tractors.h"
#include "rules_engine/patterns.h"
#include "rules_engine/rules_internal.h"

namespace rules_engine {

using detail::contains;

namespace {

constexpr std::array<std::string_view, 2> kMatchedSuitText{"enough", "shorter"};

// Cards of `from` not equal to any card of `drop`, in order.
void remove_all_of(detail::CardList& from, std::span<const Card> drop) {
    detail::FaceSet set;
    bool all_in_room = true;
    for (Card c : drop) all_in_room &= set.add(c);
    if (!all_in_room) {
        from.erase(std::remove_if(from.begin(), from.end(), [&](Card c) { return contains(drop, c); }),
                   from.end());
        return;
    }
    Card* to = from.data();
    for (Card c : from) {
        *to = c;
        to += !set.has(c);
    }
    from.set_size(static_cast<std::size_t>(to - from.data()));
}

// A list of tens of megabytes is written in one go: on Linux, asks for large
// pages for the untouched room (a hint; a page fault per 4 KiB costs more than
// the writing itself).
void prefer_large_pages([[maybe_unused]] const Card* data, [[maybe_unused]] std::size_t cards) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const std::size_t bytes = cards * sizeof(Card);
    if (bytes < 4 * kLarge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// A list held in place up to N entries and on the heap beyond: the working
// lists of one search, without allocation in a normal round.
template <class T, std::size_t N>
class SmallList {
public:
    SmallList() = default;
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        std::vector<T> bigger(std::max(n, 2 * capacity_));
        std::copy(data_, data_ + size_, bigger.begin());
        heap_ = std::move(bigger);
        data_ = heap_.data();
        capacity_ = heap_.size();
    }
    void push_back(const T& v) {
        if (size_ == capacity_) reserve(size_ + 1);
        data_[size_++] = v;
    }
    void append(const T* first, const T* last) {
        const auto n = static_cast<std::size_t>(last - first);
        reserve(size_ + n);
        std::copy(first, last, data_ + size_);
        size_ += n;
    }
    void assign(std::size_t n, const T& v) {
        size_ = 0;
        reserve(n);
        std::fill(data_, data_ + n, v);
        size_ = n;
    }

private:
    std::array<T, N> inline_;
    std::vector<T> heap_;
    T* data_ = inline_.data();
    std::size_t size_ = 0;
    std::size_t capacity_ = N;
};

struct Context {
    std::span<const Card> hand;
    std::span<const Card> lead_cards;
    Pattern lead_pattern;
    std::size_t required_count;
    TrumpSuit trump_suit;
    Rank trump_rank;
    detail::CardList trump_cards;
    detail::TrumpContext cards;
};

// The cards of the hand beside `result`, without its tractors, then its pairs,
// then its trumps while there are more than the lead needs; then `result`.
detail::CardList filler_pool(const Context& ctx, std::span<const Card> result) {
    const auto num_needed = static_cast<std::ptrdiff_t>(ctx.required_count) -
                            static_cast<std::ptrdiff_t>(result.size());
    detail::CardList remaining;
    remaining.append_if(ctx.hand, [&](Card c) { return !contains(result, c); });
    detail::Analysis pt;
    detail::analyse(remaining, ctx.cards, pt);
    const auto size = [&] { return static_cast<std::ptrdiff_t>(remaining.size()); };
    for (int t = 0; t < pt.n_tractors; ++t) {
        const auto start = pt.tractor_start[static_cast<std::size_t>(t)];
        const auto len = pt.tractor_len[static_cast<std::size_t>(t)];
        if (size() > num_needed + 2 * static_cast<std::ptrdiff_t>(len)) {
            remove_all_of(remaining, std::span<const Card>(pt.pairs.data() + start, len));
        }
    }
    if (size() > num_needed + 5) {
        remove_all_of(remaining, std::span<const Card>(pt.pairs.data(), static_cast<std::size_t>(pt.n_pairs)));
    }
    if (size() > num_needed) remove_all_of(remaining, ctx.trump_cards);
    remaining.insert(remaining.end(), result.data(), result.data() + result.size());
    return remaining;
}

// Every combination of ctx.required_count cards of `list` (one logical suit,
// the lead's or trump), by positions in lexicographic order, that matches the
// lead; matching ones are appended to `out` in position order.
//
// Every such combination passes the count and suit steps of exact matching, so
// only its shape is judged, and the shape depends only on which cards it holds
// twice and whether it holds any card once. The walk keeps the cards held twice
// as a bit mask (one bit per card the list holds twice, in hand order), and the
// verdict of each mask is worked out once and remembered. When every accepted
// response must hold a tractor, a subtree whose reachable pairs hold no two one
// value apart is cut.
//
// The list is cut into runs of equal adjacent cards (one or two positions).
// Lexicographic order of positions is a depth-first walk that, at each run of
// two, takes both, the first, the second, then neither. Taking the second alone
// reaches the same card counts with the same cards in the same order as taking
// the first alone, so its groups are a copy of those just written and that
// subtree is never searched.
template <class Out>
class CombinationSearch {
public:
    CombinationSearch(const Context& ctx, std::span<const Card> list, Out& out)
        : ctx_(ctx), list_(list), out_(out), k_(ctx.required_count) {}

    void run() {
        const std::size_t n = list_.size();
        if (k_ == 0 || k_ > n) return;
        if (ctx_.lead_pattern == Pattern::FlushSinglesOnly) {
            enumerate_all();
            return;
        }
        detail::analyse(ctx_.lead_cards, ctx_.trump_suit, ctx_.trump_rank, lead_);
        if (!prepare_types()) {
            generic();
            return;
        }
        // Every accepted response to these leads has at least as many pairs as the lead.
        const Pattern p = ctx_.lead_pattern;
        if (p == Pattern::FlushSinglesPairs || p == Pattern::FlushSinglesTractors ||
            p == Pattern::FlushSinglesPairsTractors || p == Pattern::FlushTractorsOnly) {
            min_pairs_ = lead_.n_pairs;
        }
        // Every accepted response to these leads is made of pairs alone.
        no_singles_ = p == Pattern::Pairs || p == Pattern::Tractor || p == Pattern::FlushPairsOnly ||
                      p == Pattern::FlushPairsTractors || p == Pattern::FlushTractorsOnly;
        // Every accepted response to these leads holds a tractor.
        const bool need_tractor = p == Pattern::Tractor || p == Pattern::FlushSinglesTractors ||
                                  p == Pattern::FlushSinglesPairsTractors ||
                                  p == Pattern::FlushPairsTractors || p == Pattern::FlushTractorsOnly;
        if (need_tractor && n_pair_types_ <= kMemoBits) links_.assign(std::size_t{1} << n_pair_types_, 0);
        prepare_runs();
        search(0, static_cast<int>(k_));
        // The output is sized once and filled from the steps, without writing it
        // twice (a list made to size would first be filled with blank cards).
        const std::size_t base = out_.size();
        out_.reserve(base + written_);
        prefer_large_pages(out_.data() + base, written_);
        const Card* leaf = leaf_groups_.data();
        for (const Step& step : steps_) {
            if (step.copy) {
                append_copy(base + step.from, step.count);
            } else {
                out_.insert(out_.end(), leaf, leaf + step.count);
                leaf += step.count;
            }
        }
    }

private:
    // Appends again the `count` output cards from `from` on, through a buffer
    // (a list may not insert a range of itself).
    void append_copy(std::size_t from, std::size_t count) {
        std::array<Card, 4096> buffer;
        while (count > 0) {
            const std::size_t n = std::min(count, buffer.size());
            std::copy_n(out_.data() + from, n, buffer.data());
            out_.insert(out_.end(), buffer.data(), buffer.data() + n);
            from += n;
            count -= n;
        }
    }

    struct Run {
        std::uint8_t type;
        std::uint8_t length;  // 1 or 2
        bool last;            // no later run of this card
    };

    // How the output is made, in order: the next `count` cards of leaf_groups_,
    // or (copy) a copy of the `count` output cards from `from` on.
    struct Step {
        std::size_t from;
        std::size_t count;
        bool copy;
    };

    // Masks of up to this many bits have their verdicts and links kept in tables;
    // wider ones are worked out each time.
    static constexpr int kMemoBits = 16;

    // Types (distinct cards) in first-met order, their hand order and the bits
    // of those held twice; false when a card is held more than twice (then the
    // plain analysis is used).
    bool prepare_types() {
        std::array<int, 54> type_by_id;
        type_by_id.fill(-1);
        std::array<int, 54> copies{};
        for (Card c : list_) {
            detail::check_card(c);
            const int id = detail::card_id(c);
            int& t = type_by_id[static_cast<std::size_t>(id)];
            if (t < 0) {
                t = n_types_++;
                type_card_[static_cast<std::size_t>(t)] = c;
            }
            if (++copies[static_cast<std::size_t>(t)] > 2) return false;
            type_of_.push_back(static_cast<std::uint8_t>(t));
        }
        std::array<SortKey, 54> keys{};
        std::array<std::uint8_t, 54> order{};
        for (int t = 0; t < n_types_; ++t) {
            const Card c = type_card_[static_cast<std::size_t>(t)];
            keys[static_cast<std::size_t>(t)] = ctx_.cards.key(c);
            value_[static_cast<std::size_t>(t)] = ctx_.cards.value(c);
            order[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(t);
        }
        std::stable_sort(order.begin(), order.begin() + n_types_, [&](std::uint8_t a, std::uint8_t b) {
            return keys[a] < keys[b];
        });
        for (int i = 0; i < n_types_; ++i) {
            const std::uint8_t t = order[static_cast<std::size_t>(i)];
            if (copies[t] == 2) {
                bit_[t] = std::uint64_t{1} << n_pair_types_;
                pair_value_[static_cast<std::size_t>(n_pair_types_++)] = value_[t];
            }
        }
        for (int b = 0; b < n_pair_types_; ++b) {
            for (int c = 0; c < n_pair_types_; ++c) {
                if (pair_value_[static_cast<std::size_t>(c)] == pair_value_[static_cast<std::size_t>(b)] - 1) {
                    one_below_[static_cast<std::size_t>(b)] |= std::uint64_t{1} << c;
                }
            }
        }
        if (n_pair_types_ <= kMemoBits) memo_.assign(std::size_t{2} << n_pair_types_, 0);
        return true;
    }

    // Runs of equal adjacent cards, and the positions left from each run on.
    void prepare_runs() {
        const std::size_t n = type_of_.size();
        for (std::size_t p = 0; p < n;) {
            const bool two = p + 1 < n && type_of_[p + 1] == type_of_[p];
            runs_.push_back({type_of_[p], static_cast<std::uint8_t>(two ? 2 : 1), true});
            p += two ? 2 : 1;
        }
        std::array<bool, 54> seen{};
        for (std::size_t j = runs_.size(); j-- > 0;) {
            runs_[j].last = !seen[runs_[j].type];
            seen[runs_[j].type] = true;
        }
        left_from_.assign(runs_.size() + 1, 0);
        once_from_.assign(runs_.size() + 1, 0);
        twice_from_.assign(runs_.size() + 1, 0);
        for (std::size_t j = runs_.size(); j-- > 0;) {
            const Run r = runs_[j];
            const std::uint64_t bit = bit_[r.type];
            left_from_[j] = left_from_[j + 1] + r.length;
            once_from_[j] = once_from_[j + 1] | bit;
            twice_from_[j] = twice_from_[j + 1] | (r.length == 2 || (once_from_[j + 1] & bit) ? bit : 0);
        }
    }

    void take(std::uint8_t t) {
        single_mask_ ^= bit_[t];
        if (count_[t]++ == 0) {
            ++singles_;
        } else {
            --singles_;
            ++pairs_;
            mask_ |= bit_[t];
        }
        prefix_[depth_++] = type_card_[t];
    }

    void give_back(std::uint8_t t) {
        single_mask_ ^= bit_[t];
        if (--count_[t] == 0) {
            --singles_;
        } else {
            ++singles_;
            --pairs_;
            mask_ &= ~bit_[t];
        }
        --depth_;
    }

    // Combinations that take `picks` (at least one) more cards from run `j` on,
    // after prefix_. Matching groups found at the leaves go to leaf_groups_; the
    // groups of a second copy alone are a copy step of those of the first copy
    // alone.
    void search(std::size_t j, int picks) {
        const auto left = static_cast<int>(left_from_[j]);
        if (left < picks) return;
        // Each further pick completes at most one open single or half a new pair;
        // a single whose card has no later run stays single.
        const int open = singles_ - closed_singles_;
        if (no_singles_ && (closed_singles_ > 0 || open > picks)) return;
        const int completing = std::min(picks, open);
        if (pairs_ + completing + (picks - completing) / 2 < min_pairs_) return;
        // The pairs the combination can still end with: those taken, the singles
        // with a copy left, and the cards with both copies left.
        if (!links_.empty() && !has_link(mask_ | (single_mask_ & once_from_[j]) | twice_from_[j])) return;
        if (left == picks) {
            // Every card left is taken: one combination.
            for (std::size_t i = j; i < runs_.size(); ++i) {
                for (int c = 0; c < runs_[i].length; ++c) take(runs_[i].type);
            }
            leaf();
            for (std::size_t i = runs_.size(); i-- > j;) {
                for (int c = 0; c < runs_[i].length; ++c) give_back(runs_[i].type);
            }
            return;
        }
        if (picks == 1) {
            // One card from each run in turn.
            for (std::size_t i = j; i < runs_.size(); ++i) {
                const Run r = runs_[i];
                take(r.type);
                const std::size_t begin = written_;
                leaf();
                give_back(r.type);
                if (r.length == 2 && written_ > begin) add_copy(begin);
            }
            return;
        }
        const Run r = runs_[j];
        const auto next = [&](int rest) {
            if (rest == 0) {
                leaf();
                return;
            }
            const bool closes = r.last && count_[r.type] == 1;
            closed_singles_ += closes;
            search(j + 1, rest);
            closed_singles_ -= closes;
        };
        if (r.length == 2) {
            take(r.type);
            take(r.type);
            next(picks - 2);
            give_back(r.type);
            give_back(r.type);
        }
        take(r.type);
        const std::size_t begin = written_;
        next(picks - 1);
        give_back(r.type);
        if (r.length == 2 && written_ > begin) add_copy(begin);
        next(picks);
    }

    // Again the output cards from `begin` on.
    void add_copy(std::size_t begin) {
        steps_.push_back({begin, written_ - begin, true});
        written_ += written_ - begin;
    }

    // Whether two of the pairs of `mask` are one value apart, that is whether
    // they hold a tractor.
    bool has_link(std::uint64_t mask) {
        std::uint8_t& known = links_[static_cast<std::size_t>(mask)];
        if (known == 0) {
            bool link = false;
            for (std::uint64_t m = mask; m != 0 && !link; m &= m - 1) {
                link = (mask & one_below_[static_cast<std::size_t>(std::countr_zero(m))]) != 0;
            }
            known = link ? 2 : 1;
        }
        return known == 2;
    }

    // The combination in prefix_, kept when it matches.
    void leaf() {
        if (pairs_ < min_pairs_ || (no_singles_ && singles_ > 0) || !matches()) return;
        leaf_groups_.append(prefix_.data(), prefix_.data() + k_);
        if (!steps_.empty() && !steps_.back().copy) {
            steps_.back().count += k_;
        } else {
            steps_.push_back({0, k_, false});
        }
        written_ += k_;
    }

    bool matches() {
        const bool has_single = singles_ > 0;
        if (memo_.empty()) return judge(mask_, has_single);
        std::uint8_t& verdict = memo_[static_cast<std::size_t>(mask_ << 1 | std::uint64_t{has_single})];
        if (verdict == 0) verdict = judge(mask_, has_single) ? 2 : 1;
        return verdict == 2;
    }

    // Shape verdict of a combination holding the cards of `mask` twice.
    bool judge(std::uint64_t mask, bool has_single) {
        detail::Analysis& r = response_;
        r.n_cards = static_cast<int>(k_);
        r.one_suit = true;
        r.has_single = has_single;
        int n_pairs = 0;
        for (std::uint64_t m = mask; m != 0; m &= m - 1) {
            r.pair_value[static_cast<std::size_t>(n_pairs++)] =
                pair_value_[static_cast<std::size_t>(std::countr_zero(m))];
        }
        r.n_pairs = n_pairs;
        static const std::array<std::uint8_t, 54> one_suit{};
        detail::find_tractors(r.pair_value, one_suit, n_pairs, r);
        return detail::shapes_match(ctx_.lead_pattern, lead_, r);
    }

    // Every combination matches: the groups are written in order, each a copy
    // of the one before with the positions that moved written anew (on average
    // fewer than two per group).
    void enumerate_all() {
        const std::size_t n = list_.size();
        // C(n, k) groups of k cards.
        std::size_t groups = 1;
        for (std::size_t i = 1; i <= k_; ++i) groups = groups * (n - k_ + i) / i;
        out_.reserve(out_.size() + groups * k_);
        prefer_large_pages(out_.data() + out_.size(), groups * k_);
        std::vector<std::size_t> idx(k_);
        std::vector<Card> group(k_);
        for (std::size_t i = 0; i < k_; ++i) {
            idx[i] = i;
            group[i] = list_[i];
        }
        const std::size_t last = k_ - 1;
        while (true) {
            // The groups that differ in their last card only.
            for (std::size_t p = idx[last]; p < n; ++p) {
                group[last] = list_[p];
                out_.insert(out_.end(), group.data(), group.data() + k_);
            }
            // The rightmost position below the last that can still move.
            std::size_t i = last;
            while (i > 0 && idx[i - 1] == n - k_ + (i - 1)) --i;
            if (i == 0) return;
            group[i - 1] = list_[++idx[i - 1]];
            for (std::size_t j = i; j < k_; ++j) {
                idx[j] = idx[j - 1] + 1;
                group[j] = list_[idx[j]];
            }
        }
    }

    void generic() {
        const std::size_t n = list_.size();
        std::vector<std::size_t> idx(k_);
        std::vector<Card> combo(k_);
        for (std::size_t i = 0; i < k_; ++i) idx[i] = i;
        while (true) {
            for (std::size_t i = 0; i < k_; ++i) combo[i] = list_[idx[i]];
            if (is_exact_pattern_match(ctx_.lead_pattern, ctx_.lead_cards, combo, ctx_.trump_suit,
                                       ctx_.trump_rank)) {
                out_.insert(out_.end(), combo.data(), combo.data() + combo.size());
            }
            std::size_t i = k_;
            while (i > 0 && idx[i - 1] == n - k_ + (i - 1)) --i;
            if (i == 0) return;
            ++idx[i - 1];
            for (std::size_t j = i; j < k_; ++j) idx[j] = idx[j - 1] + 1;
        }
    }

    const Context& ctx_;
    std::span<const Card> list_;
    Out& out_;
    std::size_t k_;
    detail::Analysis lead_;
    detail::Analysis response_;
    int n_types_ = 0;
    int n_pair_types_ = 0;
    std::array<Card, 54> type_card_{};
    std::array<int, 54> value_{};
    std::array<std::uint64_t, 54> bit_{};  // bit of a card held twice, else 0
    std::array<int, 54> pair_value_{};     // by bit
    std::array<std::uint64_t, 54> one_below_{};  // by bit: the bits of the value one lower
    std::array<int, 54> count_{};
    // A list of one logical suit with no card more than twice holds at most
    // 108 cards; the lists are sized for it.
    SmallList<std::uint8_t, 108> type_of_;
    SmallList<Run, 108> runs_;
    SmallList<std::size_t, 109> left_from_;
    SmallList<std::uint64_t, 109> once_from_;   // bits of the cards held twice with a copy from run j on
    SmallList<std::uint64_t, 109> twice_from_;  // and with both copies from run j on
    std::array<Card, 108> prefix_{};
    std::size_t depth_ = 0;
    SmallList<std::uint8_t, 512> memo_;  // by mask and a single held: 0 not judged, 1 no, 2 yes
    SmallList<std::uint8_t, 256> links_;  // has_link by mask, when a match needs a tractor
    SmallList<Card, 64> leaf_groups_;
    SmallList<Step, 16> steps_;
    std::size_t written_ = 0;  // output cards of the groups found so far
    std::uint64_t mask_ = 0;         // the cards taken twice
    std::uint64_t single_mask_ = 0;  // the cards held twice in the list and taken once
    int singles_ = 0;
    int closed_singles_ = 0;
    int pairs_ = 0;
    int min_pairs_ = 0;
    bool no_singles_ = false;
};

// The matching combinations of `list`, appended to `out` (empty on entry).
template <class Out>
void combination_search(const Context& ctx, std::span<const Card> list, Out& out) {
    if (ctx.required_count > list.size()) return;
    if (ctx.lead_pattern == Pattern::Single) {
        // Every card answers a single.
        out.insert(out.end(), list.data(), list.data() + list.size());
        return;
    }
    if (ctx.lead_pattern == Pattern::Pairs && ctx.required_count == 2) {
        // Every two positions holding equal cards answer a pair, by the first
        // position, then the second. Cards in the card table's room find their
        // next copy by face.
        const std::size_t n = list.size();
        constexpr std::uint8_t NONE = 0xff;
        if (n < NONE) {
            std::array<std::uint8_t, NONE> next_copy;
            std::array<std::uint8_t, detail::CardTable::RANK_ROOM * detail::CardTable::SUIT_ROOM> later;
            later.fill(NONE);
            unsigned outside = 0;
            for (std::size_t i = n; i-- > 0;) {
                outside |= detail::CardTable::bits(list[i]) & detail::CardTable::OUTSIDE_ROOM;
                std::uint8_t& at = later[detail::CardTable::face(list[i])];
                next_copy[i] = at;
                at = static_cast<std::uint8_t>(i);
            }
            if (outside == 0) {
                for (std::size_t i = 0; i < n; ++i) {
                    for (std::size_t j = next_copy[i]; j != NONE; j = next_copy[j]) {
                        out.push_back(list[i]);
                        out.push_back(list[j]);
                    }
                }
                return;
            }
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                if (list[j] == list[i]) {
                    out.push_back(list[i]);
                    out.push_back(list[j]);
                }
            }
        }
        return;
    }
    CombinationSearch<Out>(ctx, list, out).run();
}

template <class Out>
void assign(Out& out, std::span<const Card> cards) {
    out.clear();
    out.insert(out.end(), cards.data(), cards.data() + cards.size());
}

// find_matching_pattern with its candidate written straight into `candidate`
// (the computer player's in-place list or the caller's vector): a search can
// offer tens of millions of cards, written once.
template <class Out>
detail::FollowMatch follow_into(std::span<const Card> hand, std::span<const Card> lead_cards,
                                TrumpSuit trump_suit, Rank trump_rank, Out& candidate,
                                std::optional<Pattern> known_pattern = std::nullopt) {
    using detail::CardList;
    using detail::TrumpContext;
    if (lead_cards.empty()) throw std::invalid_argument("find_matching_pattern: the lead has no cards");
    Context ctx{hand, lead_cards,
                known_pattern ? *known_pattern : detect_pattern(lead_cards, trump_suit, trump_rank),
                lead_cards.size(), trump_suit, trump_rank, {}, TrumpContext(trump_suit, trump_rank)};
    const LogicalSuit lead_suit = ctx.cards.suit(lead_cards[0]);
    RULES_DEBUG("Lead cards: {}, Pattern: {}, lead suit: {}", to_log_text(lead_cards),
                to_log_text(ctx.lead_pattern), to_log_text(lead_suit));

    // The cards of the led suit; the trumps and the other cards only where needed.
    // The logical suits of the hand, read once where the table holds every card.
    // The cards of the led suit are gathered as the suits are read (the list
    // holds a hand of that size in place).
    std::array<std::uint8_t, CardList::INLINE_CAPACITY> suits;
    CardList same_suit_cards;
    bool known_suits = false;
    if (hand.size() <= suits.size()) {
        Card* to = same_suit_cards.data();
        const auto led = static_cast<std::uint8_t>(lead_suit);
        known_suits = ctx.cards.table_suits(hand, suits.data(), [&](std::size_t i, std::uint8_t s) {
            *to = hand[i];
            to += s == led ? 1 : 0;
        });
        if (known_suits) same_suit_cards.set_size(static_cast<std::size_t>(to - same_suit_cards.data()));
    }
    const auto suit_at = [&](std::size_t i) { return static_cast<LogicalSuit>(suits[i]); };
    if (!known_suits) {
        same_suit_cards.append_if(hand, [&](Card c) { return ctx.cards.suit(c) == lead_suit; });
    }
    const auto split_trumps = [&](CardList* non_trump_cards) {
        std::size_t i = 0;
        const auto trump = [&](Card c) {
            return known_suits ? suit_at(i++) == LogicalSuit::Trump : ctx.cards.trump(c);
        };
        if (non_trump_cards) {
            split_cards(hand, trump, ctx.trump_cards, *non_trump_cards);
        } else {
            ctx.trump_cards.append_if(hand, trump);
        }
    };
    const std::size_t k = ctx.required_count;
    const int held = static_cast<int>(same_suit_cards.size());
    candidate.clear();

    if (lead_suit == LogicalSuit::Trump) {
        // The cards of the led suit are the trumps (the filler's pool needs them).
        if (same_suit_cards.size() < k) {
            ctx.trump_cards = same_suit_cards;
            assign(candidate, filler_pool(ctx, ctx.trump_cards));
            if (ctx.trump_cards.empty()) return {std::nullopt, 0};
            return {MatchedSuit::Shorter, held};
        }
        combination_search(ctx, same_suit_cards, candidate);
        if (!candidate.empty()) return {MatchedSuit::Enough, 1};
        assign(candidate, same_suit_cards);
        return {MatchedSuit::Enough, 0};
    }
    if (same_suit_cards.empty()) {
        CardList non_trump_cards;
        split_trumps(&non_trump_cards);
        if (ctx.trump_cards.size() >= k) {
            combination_search(ctx, ctx.trump_cards, candidate);
            if (!candidate.empty()) {
                candidate.insert(candidate.end(), non_trump_cards.begin(), non_trump_cards.end());
                return {std::nullopt, 1};
            }
        }
        assign(candidate, hand);
        return {std::nullopt, 0};
    }
    if (same_suit_cards.size() < k) {
        split_trumps(nullptr);
        assign(candidate, filler_pool(ctx, same_suit_cards));
        return {MatchedSuit::Shorter, held};
    }
    combination_search(ctx, same_suit_cards, candidate);
    if (!candidate.empty()) return {MatchedSuit::Enough, 1};
    assign(candidate, same_suit_cards);
    return {MatchedSuit::Enough, 0};
}

}  // namespace

std::string_view text(MatchedSuit matched_suit) {
    const auto i = static_cast<std::size_t>(matched_suit);
    if (i >= kMatchedSuitText.size()) throw std::invalid_argument("malformed matched suit");
    return kMatchedSuitText[i];
}

namespace detail {

FollowMatch match_follow(std::span<const Card> hand, std::span<const Card> lead_cards,
                         TrumpSuit trump_suit, Rank trump_rank, Pattern lead_pattern,
                         CardList& candidate) {
    return follow_into(hand, lead_cards, trump_suit, trump_rank, candidate, lead_pattern);
}

}  // namespace detail

MatchingPattern find_matching_pattern(std::span<const Card> hand, std::span<const Card> lead_cards,
                                      TrumpSuit trump_suit, Rank trump_rank) {
    MatchingPattern result;
    const detail::FollowMatch m = follow_into(hand, lead_cards, trump_suit, trump_rank, result.candidate);
    result.matched_suit = m.matched_suit;
    result.matched_pattern = m.matched_pattern;
    return result;
}

}  // namespace rules_engine
