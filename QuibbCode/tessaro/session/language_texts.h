#pragma once
// The interface texts of one language, read from a language file: one
// immutable value, replaced whole when the language changes.
#include <array>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rules_engine/card_model.h"

namespace tessaro {

struct Texts {
    // Loaded at every language change.
    std::string window_title;
    std::string player_host_text;
    std::string player_name_text;
    std::string player_partner_text_1;
    std::string player_partner_text_2;
    std::vector<std::string> player_level_titles;
    std::string baguo_message;
    std::array<std::string, 6> suit_names;  // by rules_engine::Suit: ♠ ♥ ♣ ♦ BJ RJ
    std::string assign_message;
    std::string play_message_0;
    std::string play_message_1;
    std::string play_message_2;
    std::string play_message_3;
    std::string play_message_4;
    std::string play_message_5;
    std::string play_message_6;
    std::string flush_message_1;
    std::string flush_message_2;
    std::string flush_message_3;
    std::string flush_message_S;
    std::string protect_host_message_s;
    std::string protect_host_message_f;
    std::string no_call_message;
    std::string wait_anti_call_message;
    std::string ask_anti_call_message;
    std::string wait_assign_bottom_message;
    std::string no_anti_call_message;
    std::string reveal_called_card_message;
    std::string partner_revealed_message;
    std::string show_trick_history_message;
    std::string complete_trick_history_message;
    std::string history_button_text;
    std::string auto_button_text;
    std::string manual_button_text;
    std::string login_button_text;
    std::string logout_button_text;
    std::string start_button_text;
    std::string chat_button_text;
    std::string mute_button_text;
    std::string leave_button_text;
    // Loaded only when the table screens are built (initialisation).
    std::string call_label_text;
    std::string trump_label_text;
    std::string score_label_text;
    std::string help_label_text;
    std::string friend_label_text;
    std::string new_button_text;
    std::string save_button_text;
    std::string load_button_text;
    std::string settings_button_text;
    std::string dashboard_button_text;
    std::string language_button_text;
    std::string reselect_button_text;
    std::string assign_button_text;
    std::string play_button_text;

    const std::string& suit_name(rules_engine::Suit suit) const { return suit_names[static_cast<std::size_t>(suit)]; }
};

// The keys of a language file in the order they are read; the first
// LANGUAGE_KEYS_EVERY_CALL of them at every change, the rest only at
// initialisation.
inline constexpr std::size_t LANGUAGE_KEYS_EVERY_CALL = 40;
inline constexpr std::array<std::string_view, 54> LANGUAGE_KEYS{
    "window_title", "player_host_text", "player_name_text", "player_partner_text_1", "player_partner_text_2",
    "player_level_titles", "baguo_message", "suit_names", "assign_message", "play_message_0", "play_message_1",
    "play_message_2", "play_message_3", "play_message_4", "play_message_5", "play_message_6", "flush_message_1",
    "flush_message_2", "flush_message_3", "flush_message_S", "protect_host_message_s", "protect_host_message_f",
    "no_call_message", "wait_anti_call_message", "ask_anti_call_message", "wait_assign_bottom_message",
    "no_anti_call_message", "reveal_called_card_message", "partner_revealed_message",
    "show_trick_history_message", "complete_trick_history_message", "history_button_text", "auto_button_text",
    "manual_button_text", "login_button_text", "logout_button_text", "start_button_text", "chat_button_text",
    "mute_button_text", "leave_button_text",
    "call_label_text", "trump_label_text", "score_label_text", "help_label_text", "friend_label_text",
    "new_button_text", "save_button_text", "load_button_text", "settings_button_text", "dashboard_button_text",
    "language_button_text", "reselect_button_text", "assign_button_text", "play_button_text"};

// A language file that cannot be read, is not a JSON object, or lacks a key
// (or holds a value of the wrong kind under one). The text names the file
// and, where there is one, the key.
// A language file, or the translation map, larger than this is refused.
inline constexpr std::size_t LANGUAGE_FILE_READ_LIMIT = 1024 * 1024;

class LanguageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A language switch whose settings could not be saved; the language in force
// stayed. The text is the save's error.
class LanguageNotSaved : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `base` with the keys of `file` read into it: the every-call keys, and with
// `is_initialization` also the initialisation keys. The whole file is checked
// before anything is taken, so a failure returns nothing half-changed.
// Throws LanguageFileError.
Texts read_language_file(const std::filesystem::path& file, bool is_initialization, Texts base = {});

// A seat's nickname as the table shows it: the settings' default nickname
// "Player" reads as the language's seat name ("Player", "玩家"), so that a
// player who never chose a name sees it in the table's language; any other
// nickname as given. The stored nickname stays "Player".
std::string shown_nickname(const std::string& nickname, const Texts& texts);

}  // namespace tessaro
