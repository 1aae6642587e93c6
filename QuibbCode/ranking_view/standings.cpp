#include "ranking_view/standings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "host_env/huge_pages.h"

namespace ranking_view {

using nlohmann::ordered_json;
using widget_kit::Number;

namespace {

Number number_of(const ordered_json& v) {
    // Unsigned first: the library counts unsigned numbers as integers too.
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return Number(static_cast<long long>(u));
        return Number(static_cast<double>(u));
    }
    if (v.is_number_integer()) return Number(v.get<long long>());
    if (v.is_number_float()) return Number(v.get<double>());
    return Number(0);
}

std::string text_of(const ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return widget_kit::number_text(number_of(v)).toStdString();
    return {};
}

enum class Field { none, rank, level, player, score, status, user_id };

Field field_of(std::string_view key) {
    if (key == "rank") return Field::rank;
    if (key == "level") return Field::level;
    if (key == "player") return Field::player;
    if (key == "score") return Field::score;
    if (key == "status") return Field::status;
    if (key == "user_id") return Field::user_id;
    return Field::none;
}

void set_field(Standings& texts, StandingsEntry& e, Field f, ordered_json v) {
    switch (f) {
        case Field::rank: e.rank = number_of(v); break;
        case Field::level: e.level = number_of(v); break;
        case Field::player: e.player = texts.keep(text_of(v)); break;
        case Field::score: e.score = texts.keep(text_of(v)); break;
        case Field::status:
            e.status = v.is_string() ? texts.keep(v.get_ref<const std::string&>()) : TextSpan{TextSpan::kNone, 0};
            break;
        case Field::user_id: e.user_id = std::move(v); break;
        case Field::none: break;
    }
}

// Builds JSON values from parse events, as the library's own parser does
// (a repeated key: the last value counts). No recursion.
class ValueBuilder {
public:
    bool empty() const { return open_.empty(); }
    // The value is complete once the builder is empty again.
    void value(ordered_json v) {
        if (open_.empty()) {
            done_ = std::move(v);
        } else if (open_.back()->is_array()) {
            open_.back()->push_back(std::move(v));
        } else {
            (*open_.back())[key_] = std::move(v);
        }
    }
    void open(ordered_json container) {
        value(std::move(container));
        ordered_json* at = open_.empty() ? &done_
                           : open_.back()->is_array() ? &open_.back()->back()
                                                      : &(*open_.back())[key_];
        open_.push_back(at);
    }
    void close() { open_.pop_back(); }
    void key(std::string k) { key_ = std::move(k); }
    ordered_json take() { return std::move(done_); }

private:
    std::vector<ordered_json*> open_;
    std::string key_;
    ordered_json done_;
};

// The reply's events: the entries of the category lists straight into the
// standings, everything else into the reply's JSON.
class ReplyReader {
public:
    // `entries_at_most`: the most entries a list can hold, `text_bytes`: the
    // most bytes their texts can take (reservations).
    ReplyReader(Standings& out, std::size_t entries_at_most, std::size_t text_bytes)
        : out_(out), entries_at_most_(entries_at_most), text_bytes_(text_bytes) {
        out_.reserve_texts(text_bytes_);
    }

    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(number_integer_t v) {
        if (direct()) return direct_number(Number(static_cast<long long>(v)), v);
        return scalar(v);
    }
    bool number_unsigned(number_unsigned_t v) {
        if (direct())
            return direct_number(v <= static_cast<number_unsigned_t>(std::numeric_limits<long long>::max())
                                     ? Number(static_cast<long long>(v))
                                     : Number(static_cast<double>(v)),
                                 v);
        return scalar(v);
    }
    bool number_float(number_float_t v, const string_t&) {
        if (direct()) return direct_number(Number(v), v);
        return scalar(v);
    }
    bool string(string_t& v) {
        if (direct()) {
            // The common fields without a JSON value in between.
            switch (field_) {
                case Field::player: entry_.player = out_.keep(v); return true;
                case Field::score: entry_.score = out_.keep(v); return true;
                case Field::status: entry_.status = out_.keep(v); return true;
                case Field::rank: entry_.rank = Number(0); return true;
                case Field::level: entry_.level = Number(0); return true;
                case Field::none: return true;
                case Field::user_id: break;
            }
        }
        return scalar(std::move(v));
    }
    bool binary(binary_t& v) { return scalar(ordered_json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(ordered_json::object(), false); }
    bool start_array(std::size_t) { return open(ordered_json::array(), true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        const Mode mode = stack_.empty() ? Mode::reply : stack_.back();
        if (mode == Mode::entry && value_.empty()) {
            field_ = field_of(k);
            return true;
        }
        if (mode == Mode::entry || mode == Mode::skip) {
            if (mode == Mode::entry) value_.key(std::move(k));
            return true;
        }
        if (mode == Mode::mapping) {
            out_.set_has_keys(true);
            category_ = Standings::category_index(k);
            if (category_ >= 0) out_.drop_list(category_);
        }
        if (stack_.size() == 1) top_key_ = k;
        reply_.key(std::move(k));
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        throw ex;
    }

    ordered_json take() { return reply_.take(); }

private:
    // What an open container is: part of the reply's JSON; the mapping under
    // "results_by_category"; a category's list; an entry of one; something in
    // a list that is not an entry (left out).
    enum class Mode { reply, mapping, list, entry, skip };

    // A scalar straight under an entry's key.
    bool direct() const { return !stack_.empty() && stack_.back() == Mode::entry && value_.empty(); }

    template <class V>
    bool direct_number(Number n, V raw) {
        switch (field_) {
            case Field::rank: entry_.rank = n; return true;
            case Field::level: entry_.level = n; return true;
            case Field::none: return true;
            default: return scalar(raw);
        }
    }

    template <class V>
    bool scalar(V&& v) {
        const Mode mode = stack_.empty() ? Mode::reply : stack_.back();
        if (mode == Mode::entry) {
            if (value_.empty()) set_field(out_, entry_, field_, ordered_json(std::forward<V>(v)));
            else value_.value(ordered_json(std::forward<V>(v)));
        } else if (mode == Mode::reply || mode == Mode::mapping) {
            reply_.value(ordered_json(std::forward<V>(v)));
        }
        return true;  // a non-entry in a list, or inside one, is left out
    }

    bool open(ordered_json container, bool is_array) {
        const Mode parent = stack_.empty() ? Mode::reply : stack_.back();
        Mode mode = Mode::reply;
        switch (parent) {
            case Mode::reply:
                // The root's "results_by_category" holding an object.
                mode = stack_.size() == 1 && !is_array && top_key_ == "results_by_category" && root_is_object_
                           ? Mode::mapping
                           : Mode::reply;
                if (stack_.empty()) root_is_object_ = !is_array;
                if (mode == Mode::mapping) {  // a repeated key: the last counts
                    out_ = Standings{};
                    out_.reserve_texts(text_bytes_);
                }
                break;
            case Mode::mapping: mode = is_array && category_ >= 0 ? Mode::list : Mode::reply; break;
            case Mode::list: mode = is_array ? Mode::skip : Mode::entry; break;
            case Mode::entry:
                // A container as an entry's value (of "user_id", say): built whole.
                value_.open(std::move(container));
                stack_.push_back(Mode::entry);
                ++value_depth_;
                return true;
            case Mode::skip: mode = Mode::skip; break;
        }
        if (mode == Mode::entry) entry_ = StandingsEntry{};
        if (mode == Mode::list) out_.start_list(category_, entries_at_most_);
        if (mode == Mode::reply || mode == Mode::mapping || mode == Mode::list) reply_.open(std::move(container));
        stack_.push_back(mode);
        return true;
    }

    bool close() {
        const Mode mode = stack_.back();
        stack_.pop_back();
        if (mode == Mode::entry && value_depth_ > 0) {
            --value_depth_;
            value_.close();
            if (value_.empty()) set_field(out_, entry_, field_, value_.take());
            return true;
        }
        if (mode == Mode::entry) {
            out_.add(category_, std::move(entry_));
        } else if (mode != Mode::skip) {
            reply_.close();
        }
        return true;
    }

    Standings& out_;
    const std::size_t entries_at_most_;
    const std::size_t text_bytes_;
    ValueBuilder reply_;
    std::vector<Mode> stack_;
    bool root_is_object_ = false;
    std::string top_key_;
    int category_ = -1;
    StandingsEntry entry_;
    Field field_ = Field::none;
    ValueBuilder value_;
    int value_depth_ = 0;
};

// The reading of the common reply without the library's lexer, which takes
// most of the time of a large one: the same events for a text without
// escapes, fractions, exponents, numbers of more than 18 digits or a byte
// order mark. Anything else throws NotFast, and the library's parser reads
// the text again from the start (its own errors included).
struct NotFast {};

template <class Sax>
class FastReader {
public:
    FastReader(std::string_view text, Sax& sax) : p_(text.data()), end_(text.data() + text.size()), sax_(sax) {}

    void run() {
        constexpr auto unknown = static_cast<std::size_t>(-1);
        std::vector<bool> in_object;  // the open containers, innermost last
        skip_space();
        for (;;) {
            // A value.
            if (p_ == end_) throw NotFast{};
            switch (*p_) {
                case '{':
                    ++p_;
                    sax_.start_object(unknown);
                    skip_space();
                    if (p_ != end_ && *p_ == '}') {
                        ++p_;
                        sax_.end_object();
                        break;
                    }
                    in_object.push_back(true);
                    member_key();
                    continue;
                case '[':
                    ++p_;
                    sax_.start_array(unknown);
                    skip_space();
                    if (p_ != end_ && *p_ == ']') {
                        ++p_;
                        sax_.end_array();
                        break;
                    }
                    in_object.push_back(false);
                    continue;
                case '"': {
                    std::string s = string_token();
                    sax_.string(s);
                    break;
                }
                case 't':
                    literal("true");
                    sax_.boolean(true);
                    break;
                case 'f':
                    literal("false");
                    sax_.boolean(false);
                    break;
                case 'n':
                    literal("null");
                    sax_.null();
                    break;
                default: number(); break;
            }
            // What follows it: the next member or element, or ends.
            for (;;) {
                skip_space();
                if (in_object.empty()) {
                    if (p_ != end_) throw NotFast{};
                    return;
                }
                if (p_ == end_) throw NotFast{};
                const char c = *p_++;
                const bool object = in_object.back();
                if (c == ',') {
                    skip_space();
                    if (object) member_key();
                    break;
                }
                if (c != (object ? '}' : ']')) throw NotFast{};
                in_object.pop_back();
                if (object) sax_.end_object();
                else sax_.end_array();
            }
        }
    }

private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // A member's key and its colon; at the value after them.
    void member_key() {
        if (p_ == end_ || *p_ != '"') throw NotFast{};
        std::string k = string_token();
        sax_.key(k);
        skip_space();
        if (p_ == end_ || *p_ != ':') throw NotFast{};
        ++p_;
        skip_space();
    }

    void literal(std::string_view word) {
        if (std::size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) throw NotFast{};
        p_ += word.size();
    }

    // At the opening quote; UTF-8 checked as the library checks it.
    std::string string_token() {
        const char* start = ++p_;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                std::string s(start, p_);
                ++p_;
                return s;
            }
            if (c == '\\' || c < 0x20) throw NotFast{};
            if (c < 0x80) {
                ++p_;
                continue;
            }
            p_ += utf8_sequence(c);
        }
        throw NotFast{};
    }

    // The length of the well-formed sequence at p_ that starts with `lead`.
    std::size_t utf8_sequence(unsigned char lead) const {
        unsigned char lo = 0x80, hi = 0xBF;
        std::size_t n = 0;
        if (lead >= 0xC2 && lead <= 0xDF) n = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            n = 3;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            n = 4;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            throw NotFast{};
        }
        if (std::size_t(end_ - p_) < n) throw NotFast{};
        for (std::size_t i = 1; i < n; ++i) {
            const auto c = static_cast<unsigned char>(p_[i]);
            if (c < lo || c > hi) throw NotFast{};
            lo = 0x80;
            hi = 0xBF;
        }
        return n;
    }

    // A whole number of at most 18 digits (no fraction, no exponent).
    void number() {
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        const char* digits = p_;
        std::uint64_t v = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') v = v * 10 + std::uint64_t(*p_++ - '0');
        const auto n = p_ - digits;
        if (n == 0 || n > 18 || (*digits == '0' && n > 1)) throw NotFast{};
        if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) throw NotFast{};
        if (negative) sax_.number_integer(-static_cast<typename Sax::number_integer_t>(v));
        else sax_.number_unsigned(static_cast<typename Sax::number_unsigned_t>(v));
    }

    const char* p_;
    const char* const end_;
    Sax& sax_;
};

}  // namespace

int Standings::category_index(std::string_view key) {
    if (key == "all") return 0;
    if (key == "monthly") return 1;
    if (key == "weekly") return 2;
    return -1;
}

StandingsEntry Standings::entry_of(const ordered_json& entry) {
    StandingsEntry e;
    if (!entry.is_object()) return e;
    for (auto it = entry.begin(); it != entry.end(); ++it) set_field(*this, e, field_of(it.key()), it.value());
    return e;
}

std::string_view Standings::text(TextSpan span) const {
    if (span.offset == TextSpan::kNone || span.offset > texts_.size()) return {};
    return std::string_view(texts_).substr(span.offset, span.length);
}

std::optional<std::string_view> Standings::status(const StandingsEntry& e) const {
    if (e.status.offset == TextSpan::kNone) return std::nullopt;
    return text(e.status);
}

TextSpan Standings::keep(std::string_view text) {
    // Texts past what an offset can reach (no reply comes near) are dropped.
    if (text.empty() || texts_.size() + text.size() >= TextSpan::kNone) return {};
    const TextSpan span{std::uint32_t(texts_.size()), std::uint32_t(text.size())};
    texts_.append(text);
    return span;
}

void Standings::reserve_texts(std::size_t bytes) {
    if (bytes <= texts_.capacity()) return;
    texts_.reserve(bytes);
    // Filled from the start, as the lists are.
    host_env::advise_huge_pages(texts_.data(), texts_.capacity());
}

Standings Standings::from_json(const ordered_json& lst_players) {
    Standings s;
    if (!lst_players.is_object()) return s;
    s.has_keys_ = !lst_players.empty();
    for (auto it = lst_players.begin(); it != lst_players.end(); ++it) {
        const int c = category_index(it.key());
        if (c < 0 || !it.value().is_array()) continue;
        s.start_list(c);
        for (const ordered_json& entry : it.value())
            if (entry.is_object()) s.add(c, s.entry_of(entry));
    }
    return s;
}

const std::vector<StandingsEntry>* Standings::list(int category) const {
    if (category < 0 || category >= kCategories) return nullptr;
    const auto& l = lists_[std::size_t(category)];
    return l ? &*l : nullptr;
}

void Standings::start_list(int category, std::size_t reserve) {
    if (category < 0 || category >= kCategories) return;
    auto& list = lists_[std::size_t(category)].emplace();
    list.reserve(reserve);
    // A list of a large reply fills its room from the start.
    host_env::advise_huge_pages(list.data(), list.capacity() * sizeof(StandingsEntry));
}

void Standings::fit() {
    // What a reservation left unused; a list close to it keeps it (no copy).
    for (auto& l : lists_)
        if (l && l->capacity() / 2 > l->size()) l->shrink_to_fit();
}

void Standings::drop_list(int category) {
    if (category >= 0 && category < kCategories) lists_[std::size_t(category)].reset();
}

void Standings::add(int category, StandingsEntry entry) {
    if (category < 0 || category >= kCategories) return;
    auto& l = lists_[std::size_t(category)];
    if (l) l->push_back(std::move(entry));
}

ordered_json read_leaderboard_reply(std::string_view text, Standings& out) {
    out = Standings{};
    // Every entry opens with a brace: the lists are reserved once (their
    // pages are touched only as entries come) instead of growing by copies.
    const auto entries_at_most = std::size_t(std::count(text.begin(), text.end(), '{'));
    // The entries' texts are parts of the reply's text, but for numbers'
    // captions (which seldom take more than the number's own text).
    try {
        ReplyReader reader(out, entries_at_most, text.size());
        FastReader<ReplyReader>(text, reader).run();
        out.fit();
        return reader.take();
    } catch (const NotFast&) {
        out = Standings{};
    }
    ReplyReader reader(out, entries_at_most, text.size());
    ordered_json::sax_parse(text, &reader);
    out.fit();
    return reader.take();
}

}  // namespace ranking_view
