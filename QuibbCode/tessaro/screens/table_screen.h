#pragma once
// TableScreen: what the single-player and the multiplayer table share. Its one
// child is a GameScreen root that fills it; every widget other parts reach is
// a named member (the root's own declared members are filled too) and carries
// its name as objectName. The screen paints the theme's window background
// behind the table.
//
// A derived screen calls the build_* steps in its own order, then finish().
#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "tessaro/screens/screen_build.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/async_image.h"
#include "widget_kit/image_button.h"
#include "widget_kit/labeled_progress_bar.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"

namespace tessaro {

class TableScreen : public QWidget {
    Q_OBJECT
public:
    GameScreen* root = nullptr;

    // Records widgets (no parent until the records popup takes them; the
    // screen deletes those still without one).
    QPointer<widget_kit::AsyncImage> level_star, title_belt, level_up_img, title_up_img;
    QPointer<widget_kit::LabeledProgressBar> exp_progress_bar;
    QPointer<widget_kit::RoundedLabel> level_value_label, title_value_label, win_value_label, lose_value_label,
        best_value_label, worst_value_label;

    // Indicator boxes and the top seat of the top bar.
    QPointer<QWidget> called_box, trump_box, score_box, player2_box, player2_info_box, top_bar;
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
    QPointer<widget_kit::RoundedButtonImg> reselect_button, assign_button, play_button;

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

    // Every registered widget with its name, in registry order (the lists
    // excluded).
    using Registry = std::vector<std::pair<QWidget*, const char*>>;
    virtual Registry registry() const = 0;
    std::vector<QWidget*> registered_widgets() const;

    // Padding and spacing of the layouts, fixed at construction.
    double spacing_px() const { return p_; }

    ~TableScreen() override;

protected:
    // The table root is made with `context`, which must outlive the screen.
    // `window` is the window size the padding is taken from (the screen's
    // size when empty); `message` is the message line's first text.
    TableScreen(TableContext& context, QSize window, QString message, QWidget* parent);
    // The table's text size now, as the refresh after a resize applies it.
    double table_font() const;

    // A text button of the calling row, bound with a 0.5 s debounce.
    struct Control {
        std::string text;
        double width;
        ButtonHandler handler;
        QPointer<widget_kit::RoundedButtonImg>* target;
    };

    void build_records();
    void build_indicator_boxes();  // called, trump and score boxes
    void build_top_seat();         // player2_box, seat 2
    // Adds top_bar to the root: one grid row of `cells` (none: default width).
    void build_top_bar(std::span<const std::pair<QWidget*, std::optional<double>>> cells);
    void build_table_area();
    void build_message_bar();
    // The six suit buttons, then the controls, in a row of `columns` cells.
    void build_calling_layout(int columns, double width, CallingHandler on_call, std::span<const Control> controls);
    void build_bottom_bar();
    // Fills translatable_widgets and the root's members, names every
    // registered widget and puts the root into the screen.
    void finish(std::initializer_list<QWidget*> translatable);

    Registry records_registry() const;
    Registry indicator_registry() const;
    Registry top_seat_registry() const;
    Registry table_area_registry() const;
    Registry calling_registry() const;  // message bar to play_button
    Registry bottom_registry() const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QSize window_;
    QString message_;
    double p_ = 0;

private:
    void place_deck();
    void build_seat(std::size_t i, bool avatar_first, double delay, Qt::Alignment align);
};

// A table screen's records widgets, registered with its root (progress/records_widgets.h).
void register_records_widgets(const TableScreen& screen);

}  // namespace tessaro
