/*
 * Builds the single-player table: the constructor runs the inherited build steps and its own top
 * bar step, then finish, which names the widgets and hands them to the table root. The caller's
 * handlers are wired to the buttons as these are made; reselect, assign, play and the trump call
 * fall back to the table's own operations when their handler is empty. Texts, colours and the
 * sign-in state come from the session while the screen is being built. The order matters, as
 * finish walks registry() and needs the widgets listed there to exist.
 */
#include "tessaro/screens/single_player_screen.h"

#include <string>

#include "tessaro/progress/records_widgets.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/session/session.h"

namespace tessaro {
namespace wk = widget_kit;
using namespace screen_build;

// Each build step stores its widgets in members that later steps read, so finish comes after the
// last of them. The virtual registry() that finish calls resolves to this class's version because
// this constructor's body is already running; called from the base constructor, it would not.
SinglePlayerScreen::SinglePlayerScreen(TableContext& context, SinglePlayerHandlers handlers, QSize window,
                                       QString message, QWidget* parent)
    : TableScreen(context, window, std::move(message), parent), handlers_(std::move(handlers)) {
    build_records();
    build_top_bar_buttons();
    build_table_area();
    build_message_bar();
    // Each entry ends with the address of the member in which build_calling_layout stores the new
    // button. The auto-play handler has no fallback: given empty, it is passed on empty.
    const Control controls[] = {
        {session().screen_texts()->reselect_button_text, 0.25,
         or_table_op(handlers_.reselect_cards, root, &GameScreen::reselect_cards), &reselect_button},
        {session().screen_texts()->assign_button_text, 0.2,
         or_table_op(handlers_.confirm_assign, root, &GameScreen::confirm_assign), &assign_button},
        {session().screen_texts()->play_button_text, 0.2, or_table_op(handlers_.confirm_play, root, &GameScreen::confirm_play),
         &play_button},
        {session().screen_texts()->auto_button_text, 0.25, handlers_.auto_play_toggle, &auto_play_button}};
    CallingHandler on_call = handlers_.calling_trump;
    // The QPointer turns null once the table is destroyed, so a call that comes late does nothing
    // instead of reaching a deleted table.
    if (!on_call)
        on_call = [table = QPointer<GameScreen>(root)](QAbstractButton* b, int suit_ind) {
            if (table) table->calling_trump(b, suit_ind);
        };
    // Ten columns: six suit buttons and the four controls above.
    build_calling_layout(10, 0.7, std::move(on_call), controls);
    build_bottom_bar();

    finish({called_label, trump_label, score_label, help_button, friend_button, new_button, load_button,
            save_button, settings_button, history_button, language_button, login_button, dashboard_button,
            reselect_button, assign_button, play_button, auto_play_button});
    // finish hands over the parts that the base class holds; these three members belong to this
    // class, so the table root gets them here.
    root->save_button = save_button.data();
    root->history_button = history_button.data();
    root->auto_play_button = auto_play_button.data();
    register_records_widgets(*this);
}

void SinglePlayerScreen::build_top_bar_buttons() {
    using O = wk::BoxLayout::Orientation;
    Session& s = session();
    const auto texts = s.screen_texts();
    const auto colours = s.colours();
    // Read once, so that the load button, the dashboard button and the log-in caption agree even
    // if the atomic flag changes while the bar is being built.
    const bool logged_in = s.IS_LOGGED_IN.load();
    const double font = table_font();
    auto button = [&](const std::string& text, double font_px, const ButtonHandler& handler, double interval,
                      bool colour_late = false) {
        return make_button(qs(text), font_px, handler, interval, colours, colour_late);
    };
    const wk::Hints half = hints(1, 0.45);

    // 1. help and friends
    help_box = make_box(O::Vertical, p_);
    help_button = button(texts->help_label_text, font, handlers_.open_help_popup, 2);
    friend_button = button(texts->friend_label_text, font, handlers_.initialize_friend_panel, 2);
    add(help_box, help_button, half);
    add(help_box, friend_button, half);
    // 2-4. called suit, trump, score; 5-7. gap, top seat, gap
    build_indicator_boxes();
    auto* spacer_1 = make_label();
    build_top_seat();
    auto* spacer_2 = make_label();
    // 8-11. button pairs
    new_box = make_box(O::Vertical, p_);
    new_button = button(texts->new_button_text, font, handlers_.start_new_game, 10);
    load_button = button(texts->load_button_text, font, handlers_.load_game, 10);
    load_button->setEnabled(logged_in);
    add(new_box, new_button, half);
    add(new_box, load_button, half);
    save_box = make_box(O::Vertical, p_);
    save_button = button(texts->save_button_text, font, handlers_.save_game_state_local, 2, true);
    save_button->setEnabled(false);
    // At the table's size as every caption, as the refresh after a resize
    // gives it: the longer English words are fitted to their boxes.
    settings_button = button(texts->settings_button_text, font, handlers_.open_settings_popup, 2);
    add(save_box, save_button, half);
    add(save_box, settings_button, half);
    history_box = make_box(O::Vertical, p_);
    history_button = button(texts->history_button_text, font, handlers_.show_trick_history, 5, true);
    history_button->setEnabled(false);
    language_button = button(texts->language_button_text, font, handlers_.change_gui_language, 3);
    add(history_box, history_button, half);
    add(history_box, language_button, half);
    login_box = make_box(O::Vertical, p_);
    login_button = button(logged_in ? texts->logout_button_text : texts->login_button_text, font,
                          handlers_.open_login_popup, 5);
    dashboard_button = button(texts->dashboard_button_text, font, handlers_.initialize_dashboard, 5);
    dashboard_button->setEnabled(logged_in);
    add(login_box, login_button, half);
    add(login_box, dashboard_button, half);

    // The button pairs' cells take their captions at the table's size (at
    // 800x600 "New Game" and "Dashboard" the widest) from the gap beside the
    // top seat.
    const std::pair<QWidget*, std::optional<double>> cells[] = {
        {help_box, 0.12}, {called_box, 0.08},  {trump_box, 0.08},        {score_box, 0.08},
        {spacer_1, 0.02}, {player2_box, 0.23}, {spacer_2, std::nullopt}, {new_box, 0.15},
        {save_box, 0.13}, {history_box, 0.12}, {login_box, 0.15}};
    // The array's order is the column order. build_top_bar recognises player2_box by its pointer,
    // so build_top_seat has to run before the array is filled. The shares add up to 1.16 even
    // without spacer_2: look at the whole row when changing one.
    build_top_bar(cells);
}

// A widget added to this screen needs an entry here to get its object name in finish and to appear
// in registered_widgets().
TableScreen::Registry SinglePlayerScreen::registry() const {
    Registry out = records_registry();
    out.insert(out.end(), {{help_box, "help_box"}, {help_button, "help_button"}, {friend_button, "friend_button"}});
    for (auto part : {indicator_registry(), top_seat_registry()}) out.insert(out.end(), part.begin(), part.end());
    out.insert(out.end(), {{new_box, "new_box"},
                           {new_button, "new_button"},
                           {load_button, "load_button"},
                           {save_box, "save_box"},
                           {save_button, "save_button"},
                           {settings_button, "settings_button"},
                           {history_box, "history_box"},
                           {history_button, "history_button"},
                           {language_button, "language_button"},
                           {login_box, "login_box"},
                           {login_button, "login_button"},
                           {dashboard_button, "dashboard_button"},
                           {top_bar, "top_bar"}});
    for (auto part : {table_area_registry(), calling_registry()}) out.insert(out.end(), part.begin(), part.end());
    // calling_registry() covers the three control buttons of the base class, so the fourth is
    // added by hand.
    out.emplace_back(auto_play_button, "auto_play_button");
    // Held in a local because begin and end must come from the same vector; two calls would return
    // two.
    const auto bottom = bottom_registry();
    out.insert(out.end(), bottom.begin(), bottom.end());
    return out;
}

}  // namespace tessaro
