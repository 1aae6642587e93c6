#pragma once
// SinglePlayerScreen: the single-player table. Buttons call the handlers given
// at construction; an empty handler leaves the button inert until a later
// subsystem supplies one, except reselect, assign and play, which then run the
// table view's own operations.
#include <QPointer>
#include <QWidget>

#include "tessaro/screens/table_screen.h"
#include "widget_kit/rounded_button_img.h"

namespace tessaro {

struct SinglePlayerHandlers {
    ButtonHandler open_help_popup;
    ButtonHandler initialize_friend_panel;
    ButtonHandler start_new_game;
    ButtonHandler load_game;
    ButtonHandler save_game_state_local;
    ButtonHandler open_settings_popup;
    ButtonHandler show_trick_history;
    ButtonHandler change_gui_language;
    ButtonHandler open_login_popup;
    ButtonHandler initialize_dashboard;
    CallingHandler calling_trump;
    ButtonHandler reselect_cards;
    ButtonHandler confirm_assign;
    ButtonHandler confirm_play;
    ButtonHandler auto_play_toggle;
};

class SinglePlayerScreen : public TableScreen {
    Q_OBJECT
public:
    // Builds the whole table from the session (texts, colours, sign-in state,
    // avatars) and the window size. Throws asset_finder's error
    // ("Asset not found: ...") when a picture is missing.
    // `window` is the window size the padding is taken from (the screen's
    // size when empty); `message` is the message line's first text (the
    // version notice or the experience award).
    using Handlers = SinglePlayerHandlers;

    // The table is made with `context` (table/table_context.h).
    explicit SinglePlayerScreen(TableContext& context, SinglePlayerHandlers handlers = {}, QSize window = {},
                                QString message = {}, QWidget* parent = nullptr);

    // Top bar buttons of this table.
    QPointer<QWidget> help_box, new_box, save_box, history_box, login_box;
    QPointer<widget_kit::RoundedButtonImg> help_button, friend_button, new_button, load_button, save_button,
        settings_button, history_button, language_button, login_button, dashboard_button;
    QPointer<widget_kit::RoundedButtonImg> auto_play_button;

    Registry registry() const override;

private:
    void build_top_bar_buttons();

    SinglePlayerHandlers handlers_;
};

}  // namespace tessaro
