#pragma once
// SinglePlayerScreen: the single-player table. Its one widget is a GameScreen
// root; every widget other parts reach is a named member of this screen (the
// root's own declared members are filled too) and carries its name as
// objectName. Buttons call the handlers given at construction; an empty
// handler leaves the button inert until a later subsystem supplies one.
#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "widget_kit/async_image.h"
#include "widget_kit/image_button.h"
#include "widget_kit/labeled_progress_bar.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "tessaro/table/game_screen.h"

namespace tessaro {

using ButtonHandler = std::function<void(QAbstractButton*)>;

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
    std::function<void(QAbstractButton*, int suit_ind)> calling_trump;
    ButtonHandler reselect_cards;
    ButtonHandler confirm_assign;
    ButtonHandler confirm_play;
    ButtonHandler auto_play_toggle;
};

// A container widget whose children are placed by a proportional layout.
template <class L>
struct LayoutBox {
    QPointer<QWidget> widget;
    L* layout = nullptr;
};

class SinglePlayerScreen : public QWidget {
    Q_OBJECT
public:
    // Builds the whole table from the session (texts, colours, sign-in state,
    // avatars) and the window size. Throws asset_finder's error
    // ("Asset not found: ...") when a picture is missing.
    // `window` is the window size the padding is taken from (the screen's
    // size when empty); `message` is the message line's first text (the
    // version notice or the experience award).
    explicit SinglePlayerScreen(SinglePlayerHandlers handlers = {}, QSize window = {}, QString message = {},
                                QWidget* parent = nullptr);

    GameScreen* root = nullptr;

    // Records widgets (no parent until the records popup takes them).
    QPointer<widget_kit::AsyncImage> level_star, title_belt, level_up_img, title_up_img;
    QPointer<widget_kit::LabeledProgressBar> exp_progress_bar;
    QPointer<widget_kit::RoundedLabel> level_value_label, title_value_label, win_value_label, lose_value_label,
        best_value_label, worst_value_label;

    // Top bar.
    QPointer<QWidget> help_box, called_box, trump_box, score_box, player2_box, player2_info_box, new_box, save_box,
        history_box, login_box, top_bar;
    QPointer<widget_kit::RoundedButtonImg> help_button, friend_button, new_button, load_button, save_button,
        settings_button, history_button, language_button, login_button, dashboard_button;
    QPointer<widget_kit::RoundedLabel> called_label, trump_label, score_label;
    QPointer<widget_kit::AsyncImage> called_img, trump_img;
    QPointer<QLabel> score_label_2;

    // Table area.
    QPointer<QWidget> table_layout, player0_trick_box, player1_trick_box, player2_trick_box, player3_trick_box,
        bottom_card_box, player1_box, player3_box, player1_info_box, player3_info_box;
    QPointer<widget_kit::AsyncImage> deck_img;

    // Lower bands.
    QPointer<QWidget> message_bar, calling_layout, bottom_bar, hand_layout, player0_box, player0_info_box;
    QPointer<QLabel> message_label;
    std::array<QPointer<widget_kit::ImageButton>, 6> calling_buttons{};
    QPointer<widget_kit::RoundedButtonImg> reselect_button, assign_button, play_button, auto_play_button;

    // Seats (also in the seat lists below).
    std::array<QPointer<widget_kit::RobustImage>, 4> seat_img{};
    std::array<QPointer<QLabel>, 4> seat_nickname{}, seat_title{}, seat_host{};

    // Seat lists and the translatable widgets, the same objects as the root's.
    const std::array<QPointer<widget_kit::AsyncImage>, 4>& player_img() const { return root->player_img; }
    const std::array<QPointer<QLabel>, 4>& player_name_label() const { return root->player_name_label; }
    const std::array<QPointer<QLabel>, 4>& player_title_label() const { return root->player_title_label; }
    const std::array<QPointer<QLabel>, 4>& player_host_label() const { return root->player_host_label; }
    const std::array<QPointer<QWidget>, 4>& player_trick_box() const { return root->player_trick_box; }
    const QList<QPointer<QWidget>>& translatable_widgets() const { return root->translatable_widgets; }

    // Every registered widget by its name, in registry order (the lists excluded).
    std::vector<QWidget*> registered_widgets() const;

    // Padding and spacing of the layouts, fixed at construction.
    double spacing_px() const { return p_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_records();
    void build_top_bar();
    void build_table_area();
    void build_lower_bands();
    void name_all();

    SinglePlayerHandlers handlers_;
    QSize window_;
    QString message_;
    double p_ = 0;
};

}  // namespace tessaro
