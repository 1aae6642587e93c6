/*
 * Assembles the online table from the shared parts of the table screen and adds its own row of
 * start, chat, mute and leave buttons. The constructor builds the parts from top to bottom, and
 * each step fills widget pointers that later steps read, so the order matters. Clicks go to the
 * handlers given at construction; the card controls and the suit calls fall back to the table view
 * when theirs are empty. The registry then lists the widgets by name, part by part.
 */
#include "tessaro/screens/multi_player_screen.h"

#include "tessaro/progress/records_widgets.h"

#include <string>

#include "tessaro/app_services/table_state.h"
#include "tessaro/session/session.h"
#include "widget_kit/line_label.h"

namespace tessaro {
namespace wk = widget_kit;
using namespace screen_build;

MultiPlayerScreen::MultiPlayerScreen(TableContext& context, MultiPlayerHandlers handlers, QSize window,
                                     QString message, QWidget* parent)
    : TableScreen(context, window, std::move(message), parent), handlers_(std::move(handlers)) {
    build_records();
    build_indicator_boxes();
    auto* spacer_1 = make_label();
    build_top_seat();
    auto* spacer_2 = make_label();
    build_table_buttons();
    // The list copies the pointers as they stand, so every box and spacer in it has to be built
    // before this point. The number is the cell's width share; the second spacer has none.
    const std::pair<QWidget*, std::optional<double>> cells[] = {
        {called_box, 0.08}, {trump_box, 0.08},        {score_box, 0.08}, {spacer_1, 0.15}, {player2_box, 0.25},
        {spacer_2, std::nullopt}, {start_box, 0.1}, {chat_box, 0.15},  {mute_box, 0.15}, {leave_box, 0.1}};
    build_top_bar(cells);
    build_table_area();
    build_message_bar();
    // Table messages may come in floods: the line lays out the last of each frame.
    if (auto* line = dynamic_cast<wk::LineLabel*>(message_label.data())) line->set_holding(true);
    const auto texts = session().screen_texts();
    // Each entry ends with the address of the member that is to hold its button. `root` is read
    // here, so the table view must be set by now.
    const Control controls[] = {
        {texts->reselect_button_text, 0.2, or_table_op(handlers_.reselect_cards, root, &GameScreen::reselect_cards),
         &reselect_button},
        {texts->assign_button_text, 0.2, or_table_op(handlers_.confirm_assign, root, &GameScreen::confirm_assign),
         &assign_button},
        {texts->play_button_text, 0.2, or_table_op(handlers_.confirm_play, root, &GameScreen::confirm_play),
         &play_button}};
    CallingHandler on_call = handlers_.calling_trump_multi;
    if (!on_call)
        on_call = [table = QPointer<GameScreen>(root)](QAbstractButton* b, int suit_ind) {
            if (table) table->calling_trump_multi(b, suit_ind);
        };
    build_calling_layout(9, 0.6, std::move(on_call), controls);
    build_bottom_bar();

    // Comes after all the builders, because it is given the buttons themselves and the last three
    // belong to the calling controls.
    finish({called_label, trump_label, score_label, start_button, chat_button, mute_button, leave_button,
            reselect_button, assign_button, play_button});
    root->chat_button = chat_button.data();
    register_records_widgets(*this);
}

void MultiPlayerScreen::build_table_buttons() {
    using O = wk::BoxLayout::Orientation;
    Session& s = session();
    const auto texts = s.screen_texts();
    const auto colours = s.colours();
    const double font = table_font();
    const wk::Hints half = hints(1, 0.45);
    // Fills one box with a button above an empty label and stores all three through the
    // references. Each takes 0.45 of the height, 0.9 together.
    auto cell = [&](QPointer<QWidget>& box, QPointer<wk::RoundedButtonImg>& button, QPointer<QLabel>& label,
                    const std::string& text, const ButtonHandler& handler, double interval) {
        box = make_box(O::Vertical, p_);
        button = make_button(qs(text), font, handler, interval, colours);
        label = make_label();
        add(box, button, half);
        add(box, label, half);
    };
    // The last argument is the shortest time in seconds between two runs of the handler: 10 for
    // start, 5 for the others. Each button keeps its own copy of the handler, so a later change to
    // handlers_ does not reach it.
    cell(start_box, start_button, start_label, texts->start_button_text, handlers_.start_new_game_multiplayer, 10);
    cell(chat_box, chat_button, chat_label, texts->chat_button_text, handlers_.open_chat_popup, 5);
    chat_button->setEnabled(true);
    cell(mute_box, mute_button, mute_label, texts->mute_button_text, handlers_.open_mute_popup, 5);
    // Mute starts disabled, so its clicks do nothing until other code enables the button.
    mute_button->setEnabled(false);
    cell(leave_box, leave_button, leave_label, texts->leave_button_text, handlers_.on_leave_table, 5);
}

// Built afresh on each call from the pointers' present values. A widget added to this screen's own
// cells needs an entry here to be found by name.
TableScreen::Registry MultiPlayerScreen::registry() const {
    Registry out = records_registry();
    for (auto part : {indicator_registry(), top_seat_registry()}) out.insert(out.end(), part.begin(), part.end());
    out.insert(out.end(), {{start_box, "start_box"},
                           {start_button, "start_button"},
                           {start_label, "start_label"},
                           {chat_box, "chat_box"},
                           {chat_button, "chat_button"},
                           {chat_label, "chat_label"},
                           {mute_box, "mute_box"},
                           {mute_button, "mute_button"},
                           {mute_label, "mute_label"},
                           {leave_box, "leave_box"},
                           {leave_button, "leave_button"},
                           {leave_label, "leave_label"},
                           {top_bar, "top_bar"}});
    for (auto part : {table_area_registry(), calling_registry(), bottom_registry()})
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace tessaro
