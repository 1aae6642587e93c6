#pragma once
// What the online table client needs of the multiplayer table beyond the
// round's interface: the seats' names and pictures, the screen switch, the
// bottom in a given mode and whether a button exists on the table shown.
// Every call is made on the GUI thread. Texts that come from the service
// (messages, nicknames, chat) are shown as plain text, never as markup.
#include <optional>
#include <string>

#include "tessaro/round/round_table.h"

namespace tessaro {

// A title level that leaves the seat's title as it is.
inline constexpr int kKeepTitle = -1;

class OnlineTable : public virtual RoundTable {
public:
    // A seat's name, avatar and title; none: the table's default for it (title
    // level 1); a level without a title (kKeepTitle) leaves the title.
    virtual void update_player_local_display(int player_id, std::optional<std::string> nickname,
                                             std::optional<std::string> avatar_file,
                                             std::optional<int> title_level) = 0;
    // To the multiplayer table (true) or back to the single-player one; the
    // table on display changes with it.
    virtual void screen_switch(bool single_to_multiple) = 0;
    // The bottom in the table centre: 1 one face-down card, 2 the bottom's
    // cards face up, anything else leaves it.
    virtual void show_bottom(int mode) = 0;
    // The attack team's score line with this text.
    virtual void show_attack_score(const std::string& text) = 0;
    // Whether the table on display has a button of that name ("new_button"
    // exists on the single-player table only).
    virtual bool has_button(const std::string& button) const = 0;
};

}  // namespace tessaro
