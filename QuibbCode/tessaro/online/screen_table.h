#pragma once
// The online table over a table screen: every call acts on that screen's
// table root and its named buttons, on the GUI thread. The session reaches
// the table on display through one of these per table screen.
#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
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

// The game time of one frame of the message line (ScreenOnlineTable::set_message).
inline constexpr double kLineFrameSeconds = 1.0 / 60;

// The one round table (round/table_adapter.h) over the screen's table root
// and its named buttons, every call made on the GUI thread, with the online
// table's own calls.
//
// The message line holds lines that come within a frame of game time: a line
// shows at once when none showed here during the last kLineFrameSeconds; one
// that comes sooner waits for the frame's end, where only the last waiting
// line shows (and starts the next frame), so a line that the next one
// replaces is neither laid out nor painted. A line another writer showed
// meanwhile (the label no longer holds the line shown here) is newer than the
// waiting one, which is then dropped, and a line that comes after such a
// write shows at once.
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
    void set_message(const std::string& text) override;

private:
    void show_line(QLabel* label, const std::string& text);
    void end_line_frame();

    std::function<void(bool single_to_multiple)> screen_switch_;
    std::function<std::string(const std::string& file_name)> avatar_path_;
    // The line frame: open from a line shown until kLineFrameSeconds later.
    bool line_frame_open_ = false;
    QString line_shown_;
    std::optional<std::string> line_held_;
    std::unique_ptr<QObject> line_context_ = std::make_unique<QObject>();  // drops the frame's end with the table
};

}  // namespace tessaro
