#pragma once
// Reading the fields of socket notifications and REST replies: every value
// is checked before anything is changed, and a notification with a field of
// the wrong shape is dropped whole (Dropped names the event and the field).
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules_engine/card_model.h"
#include "rules_engine/trick_scoring.h"

namespace tessaro::online {

using Json = nlohmann::ordered_json;
using rules_engine::Card;

struct Dropped : std::runtime_error {
    Dropped(std::string event_name, std::string field_name)
        : std::runtime_error("bad " + field_name), event(std::move(event_name)), field(std::move(field_name)) {}
    std::string event;
    std::string field;
};

// Incoming texts shown on the table (chat, nicknames, service messages) are
// cut to this many characters before anything lays them out.
inline constexpr std::size_t kDisplayChars = 200;
// Hands hold at most 25 cards and the bottom.
inline constexpr std::size_t kMaxHandCards = 33;
// A text longer than this in a table frame is no value the table uses whole
// (names, ids, addresses and keywords are far shorter): cut_frame cuts it to
// kDisplayChars, as a shown text is cut anyway.
inline constexpr std::size_t kFrameTextBytes = 16 * 1024;
// A frame of more values than this, or of more text bytes, is large.
inline constexpr std::size_t kLargeFrameValues = 4096;
inline constexpr std::size_t kLargeFrameBytes = 64 * 1024;

// Reads the fields of one notification.
class Fields {
public:
    Fields(const Json& data, std::string event) : data_(data), event_(std::move(event)) {}

    const std::string& event() const { return event_; }
    bool has(const std::string& key) const { return data_.contains(key) && !data_[key].is_null(); }
    const Json& raw(const std::string& key) const;
    [[noreturn]] void drop(const std::string& field) const { throw Dropped(event_, field); }

    // A text shown to the player: missing or null reads as empty, a number as
    // its digits; cut to kDisplayChars.
    std::string text(const std::string& key) const;
    // A seat number 0 to 3 (an integer); anything else drops the notification.
    int seat(const std::string& key) const;
    std::optional<int> optional_seat(const std::string& key) const;
    // Cards: an array of [rank, suit] texts; missing reads as empty when `required` is false.
    std::vector<Card> cards(const std::string& key, bool required = false) const;
    // A hand: cards as above, more than kMaxHandCards drops.
    std::vector<Card> hand(const std::string& key) const;
    // A suit ("♠" .. "♦") or, with `jokers`, also "BJ" / "RJ".
    rules_engine::Suit suit(const std::string& key, bool jokers = false) const;
    // An object of counts by name; missing reads as {}, null or another kind drops.
    Json counts(const std::string& key) const;
    bool truth(const std::string& key, bool fallback = false) const;

private:
    const Json& data_;
    std::string event_;
};

// The truth of a value: false, 0, "", null, [] and {} are false.
bool truthy(const Json& value);
// A seat value 0..3 as an integer or its decimal text (seat keys), else none.
std::optional<int> seat_number(const Json& value);
// Cards of a wire array; none when the shape or a card is wrong.
std::optional<std::vector<Card>> wire_cards(const Json& value);
// The wire form of cards: [[rank, suit], ...].
Json cards_json(const std::vector<Card>& cards);
// The text form of a value (a text as it is).
std::string value_text(const Json& value);
// The same inside a log line: a bounded prefix.
std::string log_text(const Json& value);
// `text` cut to `max_chars` characters (whole UTF-8 sequences), with "…" when cut.
std::string display_text(std::string text, std::size_t max_chars = kDisplayChars);
// A received table frame as the table gets it, made on the socket's thread:
// its texts longer than kFrameTextBytes cut (keys stay). Returns whether the
// frame is large (kLargeFrameValues, kLargeFrameBytes, or a text was cut).
bool cut_frame(Json& frame);

}  // namespace tessaro::online
