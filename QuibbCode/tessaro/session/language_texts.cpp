/*
 * Turns a JSON language file into a Texts value and reports any defect as a LanguageFileError
 * naming the file. One table pairs each key with the member it fills, and read_language_file walks
 * either its first part or all of it. Two keys hold a list and an object and have readers of their
 * own. Every helper reports through refuse, which throws, so code after a check can rely on what
 * was checked.
 */
#include "tessaro/session/language_texts.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "tessaro_storage/json_files.h"
#include "tessaro_storage/json_text.h"

namespace tessaro {

namespace {

using nlohmann::ordered_json;
using StringField = std::string Texts::*;

// Pairs a JSON key with a pointer to the Texts member that receives it, which lets one loop fill
// all plain texts.
struct TextField {
    std::string_view key;
    StringField field;  // null for the two keys that are not plain texts
};

// Makes the key from the member's own name, so the two cannot drift apart.
#define TEXT_FIELD(name) TextField{#name, &Texts::name}

// The order matters: the first LANGUAGE_KEYS_EVERY_CALL entries are the ones a plain language
// change reads. An entry with a null field needs its own branch in read_language_file, because the
// general branch dereferences the pointer.
constexpr std::array<TextField, 54> FIELDS{
    TEXT_FIELD(window_title), TEXT_FIELD(player_host_text), TEXT_FIELD(player_name_text),
    TEXT_FIELD(player_partner_text_1), TEXT_FIELD(player_partner_text_2), TextField{"player_level_titles", nullptr},
    TEXT_FIELD(baguo_message), TextField{"suit_names", nullptr}, TEXT_FIELD(assign_message),
    TEXT_FIELD(play_message_0), TEXT_FIELD(play_message_1), TEXT_FIELD(play_message_2), TEXT_FIELD(play_message_3),
    TEXT_FIELD(play_message_4), TEXT_FIELD(play_message_5), TEXT_FIELD(play_message_6),
    TEXT_FIELD(flush_message_1), TEXT_FIELD(flush_message_2), TEXT_FIELD(flush_message_3),
    TEXT_FIELD(flush_message_S), TEXT_FIELD(protect_host_message_s), TEXT_FIELD(protect_host_message_f),
    TEXT_FIELD(no_call_message), TEXT_FIELD(wait_anti_call_message), TEXT_FIELD(ask_anti_call_message),
    TEXT_FIELD(wait_assign_bottom_message), TEXT_FIELD(no_anti_call_message),
    TEXT_FIELD(reveal_called_card_message), TEXT_FIELD(partner_revealed_message),
    TEXT_FIELD(show_trick_history_message), TEXT_FIELD(complete_trick_history_message),
    TEXT_FIELD(history_button_text), TEXT_FIELD(auto_button_text), TEXT_FIELD(manual_button_text),
    TEXT_FIELD(login_button_text), TEXT_FIELD(logout_button_text), TEXT_FIELD(start_button_text),
    TEXT_FIELD(chat_button_text), TEXT_FIELD(mute_button_text), TEXT_FIELD(leave_button_text),
    TEXT_FIELD(call_label_text), TEXT_FIELD(trump_label_text), TEXT_FIELD(score_label_text),
    TEXT_FIELD(help_label_text), TEXT_FIELD(friend_label_text), TEXT_FIELD(new_button_text),
    TEXT_FIELD(save_button_text), TEXT_FIELD(load_button_text), TEXT_FIELD(settings_button_text),
    TEXT_FIELD(dashboard_button_text), TEXT_FIELD(language_button_text), TEXT_FIELD(reselect_button_text),
    TEXT_FIELD(assign_button_text), TEXT_FIELD(play_button_text)};

#undef TEXT_FIELD

// Compares the table with LANGUAGE_KEYS position by position at compile time. A key added, removed
// or moved in only one of the two lists stops the build.
constexpr bool fields_follow_keys() {
    for (std::size_t i = 0; i < FIELDS.size(); ++i)
        if (FIELDS[i].key != LANGUAGE_KEYS[i]) return false;
    return true;
}
static_assert(fields_follow_keys(), "every language key has its field, in key order");

// Being noreturn, it lets callers use an iterator or value right after the check, and the switch
// in read_object needs no break after it.
[[noreturn]] void refuse(const std::filesystem::path& file, const std::string& why) {
    throw LanguageFileError("language file " + file.string() + ": " + why);
}

ordered_json read_object(const std::filesystem::path& file) {
    // Opened like the JSON records: a FIFO, a device or a link is refused
    // without blocking, and so is a file beyond the limit.
    const tessaro_storage::FileBytes read =
        tessaro_storage::read_regular_file_within(file, LANGUAGE_FILE_READ_LIMIT);
    // The first two faults get wording of their own; the default takes every other kind and
    // describes it with the storage library's text, which is given the limit.
    switch (read.fault) {
        case tessaro_storage::FileFault::None: break;
        case tessaro_storage::FileFault::Missing: refuse(file, "cannot be opened");
        case tessaro_storage::FileFault::Unreadable: refuse(file, "cannot be read");
        default: refuse(file, "is " + tessaro_storage::file_fault_text(read.fault, LANGUAGE_FILE_READ_LIMIT));
    }
    std::optional<ordered_json> parsed = tessaro_storage::parse_json_text(read.bytes);
    if (!parsed) refuse(file, "is not UTF-8 JSON");
    if (!parsed->is_object()) refuse(file, "does not hold a JSON object");
    return std::move(*parsed);
}

// The reference returned points into `doc`, so the document must outlive its use;
// read_language_file keeps it for the whole loop.
const ordered_json& value_at(const ordered_json& doc, const std::filesystem::path& file, std::string_view key) {
    const auto it = doc.find(std::string(key));
    if (it == doc.end()) refuse(file, "missing key \"" + std::string(key) + "\"");
    return *it;
}

// One item that is not a string refuses the whole file. An empty list is accepted and gives no
// titles, and no particular length is asked for.
std::vector<std::string> read_titles(const ordered_json& v, const std::filesystem::path& file) {
    if (!v.is_array()) refuse(file, "key \"player_level_titles\" is not a list of texts");
    std::vector<std::string> out;
    for (const auto& item : v) {
        if (!item.is_string()) refuse(file, "key \"player_level_titles\" is not a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Fills slot i from the entry named by the text of Suit value i, so the array can be indexed by
// suit as Texts::suit_name does. All six entries must be present; further ones are ignored.
std::array<std::string, 6> read_suit_names(const ordered_json& v, const std::filesystem::path& file) {
    if (!v.is_object()) refuse(file, "key \"suit_names\" is not an object");
    std::array<std::string, 6> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::string suit(rules_engine::text(static_cast<rules_engine::Suit>(i)));
        const auto it = v.find(suit);
        if (it == v.end()) refuse(file, "key \"suit_names\" has no entry \"" + suit + "\"");
        if (!it->is_string()) refuse(file, "key \"suit_names\" entry \"" + suit + "\" is not a text");
        out[i] = it->get<std::string>();
    }
    return out;
}

}  // namespace

Texts read_language_file(const std::filesystem::path& file, bool is_initialization, Texts base) {
    const ordered_json doc = read_object(file);
    // 54 keys at initialisation, otherwise 40. A plain change therefore neither needs nor notices
    // the last 14, and those members keep what `base` had.
    const std::size_t count = is_initialization ? FIELDS.size() : LANGUAGE_KEYS_EVERY_CALL;
    // `base` is a copy: a failure leaves the caller's texts as they were.
    Texts& next = base;
    for (std::size_t i = 0; i < count; ++i) {
        const TextField& f = FIELDS[i];
        const ordered_json& v = value_at(doc, file, f.key);
        // The two special keys are told apart by name before the general branch, since their field
        // pointers are null.
        if (f.key == "player_level_titles") {
            next.player_level_titles = read_titles(v, file);
        } else if (f.key == "suit_names") {
            next.suit_names = read_suit_names(v, file);
        } else {
            if (!v.is_string()) refuse(file, "key \"" + std::string(f.key) + "\" is not a text");
            next.*(f.field) = v.get<std::string>();
        }
    }
    return next;
}

// Only the exact nickname "Player" is replaced. Trailing spaces are cut from the seat name, so "玩家
// " shows as "玩家"; a seat name that is empty or only spaces falls back to the nickname.
std::string shown_nickname(const std::string& nickname, const Texts& texts) {
    if (nickname != "Player") return nickname;
    std::string stem = texts.player_name_text;
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    return stem.empty() ? nickname : stem;
}

}  // namespace tessaro
