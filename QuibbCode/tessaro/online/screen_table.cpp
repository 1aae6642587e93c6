/*
 * Adapts a table screen to the interface the online session drives, so that the session need not
 * know the widgets. The two helpers translate the screen and the program's hooks into the view and
 * hooks of the base class GameScreenRoundTable, which does the shared table work. The methods here
 * add the online calls and look up the table root each time, doing nothing once it is gone.
 */
#include "tessaro/online/screen_table.h"

#include <QString>

#include <utility>

#include "tessaro/progress/records_popup.h"
#include "tessaro/progress/records_widgets.h"
#include "tessaro/screens/table_screen.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/warning_popup.h"
#include "widget_kit/gui_dispatcher.h"

namespace tessaro {

namespace {

bool is_web_address(const std::string& s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }

TableView screen_view(TableScreen& screen, bool is_multi, RoundStore& live) {
    TableView view;
    view.root = screen.root;
    view.tables = &screen.root->context();
    view.live = &live;
    view.is_multi = is_multi;
    view.plain_texts = true;
    // Only registry entries that really are buttons are kept. A name registered for another kind
    // of widget is left out, so it cannot be used as a button through this view.
    for (const auto& [widget, name] : screen.registry())
        if (auto* b = qobject_cast<QAbstractButton*>(widget)) view.buttons[name] = b;
    // Dropped with the table root; the writes act at once.
    view.poster.schedule = [root = view.root](double seconds, std::function<void()> fn) {
        widget_kit::schedule_once(seconds, std::move(fn), root.data());
    };
    return view;
}

RoundTableHooks screen_hooks(const QPointer<GameScreen>& root, const ScreenTableHooks& hooks) {
    RoundTableHooks h;
    h.play_sound = hooks.play_sound;
    h.stop_sound = hooks.stop_sound;
    h.open_login_popup = hooks.open_login_popup;
    h.anti_call_popup = hooks.anticall_popup;
    // Without a slot the four records hooks stay empty. The lambdas keep the raw slot pointer, so
    // the slot has to outlive the table, and opening or updating is skipped once the root is gone.
    if (RecordsPopupSlot* slot = hooks.records_popup) {
        h.open_records_popup = [slot, root](bool is_in_winning_team) {
            if (root) tessaro::open_records_popup(*slot, is_in_winning_team, session().language());
        };
        h.update_records_popup = [slot, root](bool is_level_up, bool is_title_level_up) {
            if (root) tessaro::update_records_popup(*slot, is_level_up, is_title_level_up);
        };
        h.show_level_up_image = [slot, root](bool shown) {
            show_on_records_popup(*slot, records_widgets(root.data()).level_up_img, shown);
        };
        h.show_title_up_image = [slot, root](bool shown) {
            show_on_records_popup(*slot, records_widgets(root.data()).title_up_img, shown);
        };
    }
    if (WarningPopup* warnings = hooks.warnings)
        h.warning_popup = [warnings](const std::string& title, const std::string& message, bool disable_button) {
            warnings->open(QString::fromStdString(title), QString::fromStdString(message), disable_button);
        };
    return h;
}

}  // namespace

// The base is built first and reads hooks by reference, so hooks must still be whole at that
// point. The two members are moved out afterwards, which is harmless because screen_hooks uses
// neither of them.
ScreenOnlineTable::ScreenOnlineTable(TableScreen& screen, bool is_multi, RoundStore& live, ScreenTableHooks hooks)
    : GameScreenRoundTable(screen_view(screen, is_multi, live), screen_hooks(screen.root, hooks)),
      screen_switch_(std::move(hooks.screen_switch)),
      avatar_path_(std::move(hooks.avatar_path)) {}

void ScreenOnlineTable::update_player_local_display(int player_id, std::optional<std::string> nickname,
                                                    std::optional<std::string> avatar_file,
                                                    std::optional<int> title_level) {
    GameScreen* r = root();
    if (!r) return;
    if (avatar_file && !is_web_address(*avatar_file) && avatar_path_) avatar_file = avatar_path_(*avatar_file);
    r->update_player_local_display(player_id, std::move(nickname), std::move(avatar_file), title_level);
}

void ScreenOnlineTable::screen_switch(bool single_to_multiple) {
    if (screen_switch_) screen_switch_(single_to_multiple);
}

void ScreenOnlineTable::show_bottom(int mode) {
    if (GameScreen* r = root()) r->update_bottom_display(mode);
}

void ScreenOnlineTable::show_attack_score(const std::string& text) {
    if (GameScreen* r = root()) show_text(r->score_label_2, text);
}

bool ScreenOnlineTable::has_button(const std::string& name) const { return button(name) != nullptr; }

}  // namespace tessaro
