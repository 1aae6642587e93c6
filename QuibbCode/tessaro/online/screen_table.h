#pragma once
// The online table over a table screen: every call acts on that screen's
// table root and its named buttons, on the GUI thread. The session reaches
// the table on display through one of these per table screen.
#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tessaro/online/online_table.h"
#include "tessaro/progress/records_popup.h"
#include "tessaro/round/anticall_popup.h"
#include "tessaro/round/live_round.h"
#include "tessaro/round/table_adapter.h"
#include "tessaro/table/game_screen.h"

namespace tessaro {

class TableScreen;
class WarningPopup;

// What the screen table asks of the rest of the program.
struct ScreenTableHooks {
    // Moves the display to the multiplayer table (true) or back.
    std::function<void(bool single_to_multiple)> screen_switch;
    // Sound effects by name ("deal_cards" loops until stopped; "call",
    // "anti_call", "play_card", "flush", "tractor", "won", "lost", "level_up").
    std::function<void(const std::string& name)> play_sound;
    std::function<void(const std::string& name)> stop_sound;
    // The picture of a bare avatar file name (an http(s) address is shown as it is).
    std::function<std::string(const std::string& file_name)> avatar_path;
    std::function<void()> open_login_popup;
    // The application's records popup; null: none is opened.
    RecordsPopupSlot* records_popup = nullptr;
    // The application's warning popup; null: none is opened.
    WarningPopup* warnings = nullptr;
    // Where the anti-call prompts are kept; null: none is opened.
    AntiCallPopupSlot* anticall_popup = nullptr;
};

// The one round table (round/table_adapter.h) over the screen's table root
// and its named buttons, every call made on the GUI thread, with the online
// table's own calls.
class ScreenOnlineTable final : public GameScreenRoundTable, public OnlineTable {
public:
    // `screen` must outlive this object or leave it unused once gone (every
    // call checks the table root is still there); `live`, the round shown,
    // must outlive it.
    ScreenOnlineTable(TableScreen& screen, bool is_multi, RoundStore& live, ScreenTableHooks hooks);

    // OnlineTable
    void update_player_local_display(int player_id, std::optional<std::string> nickname,
                                     std::optional<std::string> avatar_file,
                                     std::optional<int> title_level) override;
    void screen_switch(bool single_to_multiple) override;
    void show_bottom(int mode) override;
    void show_attack_score(const std::string& text) override;
    bool has_button(const std::string& button) const override;

private:
    std::function<void(bool single_to_multiple)> screen_switch_;
    std::function<std::string(const std::string& file_name)> avatar_path_;
};

}  // namespace tessaro
