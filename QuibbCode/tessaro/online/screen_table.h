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

class ScreenOnlineTable final : public OnlineTable {
public:
    // `screen` must outlive this object or leave it unused once gone (every
    // call checks the table root is still there); `live`, the round shown,
    // must outlive it.
    ScreenOnlineTable(TableScreen& screen, bool is_multi, RoundStore& live, ScreenTableHooks hooks);

    GameScreen* root() const { return root_.data(); }
    bool is_multi() const { return is_multi_; }

    // RoundEndTable
    void schedule(double seconds, std::function<void()> fn) override;
    void set_showing_bottom(int mode) override;
    void set_total_attack_score(std::int64_t total) override;
    void set_game_over() override;
    void set_enabled(const std::string& button, bool enabled) override;
    void set_message(const std::string& text) override;
    void update_score_display() override;
    void play_sound(const std::string& name) override;
    void stop_sound(const std::string& name) override;
    void update_bottom_display() override;
    void clear_trick_display() override;
    void open_records_popup(bool is_in_winning_team) override;
    void update_records_popup(bool is_level_up, bool is_title_level_up) override;
    void add_level_up_image() override;
    void remove_level_up_image() override;
    void add_title_up_image() override;
    void remove_title_up_image() override;
    void open_warning_popup(const std::string& title, const std::string& message, bool disable_button) override;
    void open_login_popup() override;

    // RoundTable
    const TableEnvironment& environment() const override;
    void offer_calls(std::array<int, 6> counts) override;
    void set_calling_buttons(const std::vector<rules_engine::Suit>& names, bool enabled) override;
    void disable_calling_buttons() override;
    void set_host_label(int seat, const std::string& text) override;
    void update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score) override;
    void update_trick_display(const rules_engine::Trick& trick, int player_id,
                              std::optional<rules_engine::Card> called_card,
                              std::optional<int> card_status) override;
    void show_auto_play_taken(const std::string& manual_text, bool is_multi) override;
    void replay_tricks(const std::vector<rules_engine::Trick>& history,
                       const std::optional<rules_engine::Trick>& in_progress, std::stop_token stop) override;
    void clear_bottom_area() override;
    void update_hand_display() override;
    void clear_host_label() override;
    void update_host_label() override;
    void update_trump_display(bool show_called, bool show_trump) override;
    void animate_pickup_bottom(int player_id, std::optional<double> duration, const std::string& t_mode) override;
    void animate_assign_bottom(int player_id) override;
    void open_anti_call_prompt(std::weak_ptr<HumanInput> seat, std::uint64_t round) override;

    // OnlineTable
    void update_player_local_display(int player_id, std::optional<std::string> nickname,
                                     std::optional<std::string> avatar_file,
                                     std::optional<int> title_level) override;
    void screen_switch(bool single_to_multiple) override;
    void show_bottom(int mode) override;
    void show_attack_score(const std::string& text) override;
    bool has_button(const std::string& button) const override;

private:
    QAbstractButton* button(const std::string& name) const;

    QPointer<GameScreen> root_;
    const TableContext& tables_;
    const bool is_multi_;
    RoundStore& live_;
    ScreenTableHooks hooks_;
    std::map<std::string, QPointer<QAbstractButton>> buttons_;
};

}  // namespace tessaro
