#pragma once
// MultiPlayerScreen: the online table. It shares the indicator boxes, the top
// seat, the table area and the lower bands (without the auto-play button)
// with the single-player table; its own top-bar cells are the start, chat,
// mute and leave boxes. Buttons call the handlers given at construction; an
// empty handler leaves the button inert until the online table client
// supplies one, except reselect, assign and play, which then run the table
// view's own operations.
#include <QPointer>
#include <QWidget>

#include "tessaro/screens/table_screen.h"
#include "widget_kit/rounded_button_img.h"

namespace tessaro {

struct MultiPlayerHandlers {
    ButtonHandler start_new_game_multiplayer;
    ButtonHandler open_chat_popup;
    ButtonHandler open_mute_popup;
    ButtonHandler on_leave_table;
    CallingHandler calling_trump_multi;
    ButtonHandler reselect_cards;
    ButtonHandler confirm_assign;
    ButtonHandler confirm_play;
};

class MultiPlayerScreen : public TableScreen {
    Q_OBJECT
public:
    // Builds the whole online table from the session and the window size.
    // Throws asset_finder's error ("Asset not found: ...") when a picture is
    // missing. `window` is the window size the padding is taken from (the
    // screen's size when empty); `message` is the message line's first text
    // (the version notice, else the experience award).
    using Handlers = MultiPlayerHandlers;

    // The table is made with `context` (table/table_context.h).
    explicit MultiPlayerScreen(TableContext& context, MultiPlayerHandlers handlers = {}, QSize window = {},
                               QString message = {}, QWidget* parent = nullptr);

    // Table buttons, each above an empty label.
    QPointer<QWidget> start_box, chat_box, mute_box, leave_box;
    QPointer<widget_kit::RoundedButtonImg> start_button, chat_button, mute_button, leave_button;
    QPointer<QLabel> start_label, chat_label, mute_label, leave_label;

    Registry registry() const override;

private:
    void build_table_buttons();

    MultiPlayerHandlers handlers_;
};

}  // namespace tessaro
