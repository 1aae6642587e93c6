#pragma once
// GameScreen: the card-table root widget. A table screen builds one, fills its
// named widget members (any may stay null where a screen lacks it) and calls
// name_widgets(). The table view's operations act on this table; the table
// environment and metrics it draws with come from the table context it is
// made with, which the tables of one application share.
//
// Threads: the draw operations run on the GUI thread; update_trick_display,
// update_score_display and update_player_score may be called from any thread
// (they capture their values and hand the widget writes to the dispatcher,
// in program order).
#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "widget_kit/async_image.h"
#include "rules_engine/card_model.h"
#include "rules_engine/trick_scoring.h"
#include "tessaro/scene/card_layer.h"
#include "tessaro/scene/card_scene.h"
#include "tessaro/table/human_input.h"
#include "tessaro/table/table_context.h"
#include "tessaro/table/table_environment.h"
#include "tessaro/app_services/table_state.h"

namespace tessaro {

class BoundedWorker;

struct RecordsWidgets;

// The whole pixel size the table's texts take for a table font size: the
// size the refresh after a resize gives them, and the one they are built at.
inline double table_text_px(double font_size) { return std::max(1.0, std::round(font_size)); }

class GameScreen : public QWidget {
    Q_OBJECT
public:
    // `context` must outlive the table.
    explicit GameScreen(TableContext& context, QWidget* parent = nullptr);
    ~GameScreen() override;

    // --- what the table draws with (its context's) ---------------------------
    TableContext& context() const { return context_; }
    const TableEnvironment& environment() const { return context_.environment(); }
    TableState& state() const { return context_.state(); }

    // --- named widgets (set by the table screens) --------------------------
    QPointer<QWidget> hand_layout;
    QPointer<QAbstractButton> play_button;
    QPointer<QLabel> message_label;
    QPointer<QWidget> score_label;
    QPointer<QWidget> called_label;
    QPointer<QWidget> trump_label;
    QPointer<QWidget> bottom_label;
    QPointer<QLabel> score_label_2;
    QPointer<widget_kit::AsyncImage> called_img;
    QPointer<widget_kit::AsyncImage> trump_img;
    QPointer<QWidget> deck_img;
    QPointer<QWidget> bottom_card_box;
    QPointer<QWidget> top_bar;
    QPointer<QWidget> bottom_bar;
    QPointer<QAbstractButton> assign_button;
    QPointer<QAbstractButton> save_button;
    QPointer<QAbstractButton> history_button;
    QPointer<QAbstractButton> auto_play_button;  // single-player table
    QPointer<QAbstractButton> chat_button;       // multiplayer table
    std::array<QPointer<QAbstractButton>, 6> calling_buttons{};
    // Seat lists, index = local seat (0 bottom, 1 right, 2 top, 3 left).
    std::array<QPointer<widget_kit::AsyncImage>, 4> player_img{};
    std::array<QPointer<QLabel>, 4> player_name_label{};
    // The nickname each seat's name label shows, as given (before
    // shown_nickname); empty while the label holds a placeholder name.
    std::array<std::string, 4> player_nickname{};
    std::array<QPointer<QLabel>, 4> player_title_label{};
    std::array<QPointer<QLabel>, 4> player_host_label{};
    std::array<QPointer<QWidget>, 4> player_trick_box{};
    QList<QPointer<QWidget>> translatable_widgets;
    // The records widgets its table screen built (progress/records_widgets.h); null: none.
    std::shared_ptr<const RecordsWidgets> records;

    // Gives every named widget its attribute name as objectName
    // ("player3_img", "player0_trick_box", "hand_layout", ...).
    void name_widgets();

    // --- the cards: the scene's layers (created on first use, kept above the screen)
    CardScene& scene() { return *scene_; }
    CardLayer* bottom_layer() { return scene_->bottom_layer(); }
    CardLayer* trick_layer(int seat) { return scene_->trick_layer(seat); }
    CardLayer* hand_layer() { return scene_->hand_layer(); }
    CardLayer* flight_layer() { return scene_->flight_layer(); }

    // --- table view operations ----------------------------------------------
    void update_ui(bool is_multi = false);
    void update_player_local_display(int player_id = 0, std::optional<std::string> nickname = {},
                                     std::optional<std::string> avatar_file = {},
                                     std::optional<int> title_level = {});
    void update_bottom_display(int show_bottom = 0);
    // Empties the bottom area (the drawing of update_bottom_display), for the
    // callers that take the bottom off the table.
    void clear_bottom_area();
    void update_hand_display();
    // Decodes, on a thread of this table's own, the faces `hand` will be
    // drawn with in the hand at the table's present size, and hands them to
    // the picture cache one by one on the GUI thread, so that the hand's
    // drawing decodes none of them; a face not ready by then is decoded as it
    // is drawn. A later call, or the table going, stops the one before.
    void prepare_hand_faces(const std::vector<rules_engine::Card>& hand);
    // Handler bound to every hand card (0.15 s debounce).
    void toggle_card_selection(CardItem* card);
    void clear_host_label(bool is_multi = false);
    void update_host_label();
    void update_player_score(std::optional<std::array<int, 4>> scores = {}, bool clear_score = false);
    void clear_trick_display();
    void update_trick_display(const rules_engine::Trick& trick, int player_id,
                              std::optional<rules_engine::Card> called_card = {},
                              std::optional<int> card_status = {});
    void update_score_display(std::optional<std::int64_t> score = {});
    void update_trump_display(bool show_called, bool show_trump);
    void animate_pickup_bottom(int player_id, std::optional<double> duration = {},
                               const std::string& t_mode = "in_back");
    void animate_assign_bottom(int player_id);

    // --- action buttons, GUI thread ---------------------------------------------
    // The play and assign buttons hand the press to the environment's round
    // (TableRound), which judges the selection and applies the verdict to
    // the seat and this table.
    void confirm_play();
    void confirm_assign();
    // The reselect button: lowers the raised cards and empties the selection.
    void reselect_cards();

    // Lift of a selected hand card in pixels (20 dp × scale_y).
    double selection_lift() const;

    // --- calling, replay, buttons ------------------------------------------------
    // The single-player suit buttons (GUI thread), handed to the environment's
    // round: the call while nobody has called, afterwards the anti-call, each
    // reported through the environment's report_call or report_anti_call and
    // counted only inside the window the round worker opened for it.
    void calling_trump(QAbstractButton* button, int suit_ind);
    // The multiplayer suit buttons: the round only sends call_card or anti_call.
    void calling_trump_multi(QAbstractButton* button, int suit_ind);
    // Replays the given tricks and then the trick in progress on this table,
    // one play per second of game time, on the calling thread (never the GUI
    // thread). Ends early, emptying the table, when `stop` is requested or
    // the environment's shutdown flag is set.
    void replay_tricks(const std::vector<rules_engine::Trick>& trick_history,
                       const std::optional<rules_engine::Trick>& trick_in_progress = {}, std::stop_token stop = {});
    // Binds the suit buttons (to calling_trump or calling_trump_multi) and the
    // reselect, assign and play buttons of this table through
    // bind_debounced_once (0.5 s), for a table screen that leaves them unbound.
    void bind_table_buttons(bool is_multi, QAbstractButton* reselect_button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void raise_layers();
    void place_hand_card(CardItem* item, bool selected);
    // Where the hand's first card goes (from the left) and the step between
    // cards, for `count` cards reaching `top` (from the bottom).
    struct HandSpan {
        double x, step;
    };
    static constexpr double kMinStepShare = 0.6;
    HandSpan hand_span(std::size_t count, const TableMetrics& f, double top) const;
    // Draws the seat's remembered trick cards, cw × ch each; false (the
    // layer untouched) when a picture is missing.
    bool draw_trick(int player_id, double cw, double ch);
    // Places the cards on show again at the current size and metrics.
    void place_cards_again();

    struct ShownTrick {
        std::vector<rules_engine::Card> cards;
        bool face_down = false;
        std::uint64_t drawn_at = 0;  // resizes_ at the drawing
    };
    std::array<std::optional<ShownTrick>, 4> shown_tricks_{};
    // Resizes so far; a drawing made before the latest one is placed again.
    std::uint64_t resizes_ = 0;
    std::uint64_t hand_drawn_at_ = 0, bottom_drawn_at_ = 0;
    int bottom_mode_ = 0;  // the bottom area's drawing (0: none)
    bool replace_pending_ = false;

    TableContext& context_;
    CardScene* scene_;  // a child of this table
    std::unique_ptr<BoundedWorker> face_decoder_;  // prepare_hand_faces
    std::vector<rules_engine::Card> shown_hand_;
    double hand_base_x_ = 0, hand_base_y_ = 0;
};

// Sets the caption a button shows: the kit's button paints a text of its
// own, any other button its QAbstractButton text. GUI thread.
void set_button_caption(QAbstractButton* button, const std::string& text);

// The table a widget sits on: its nearest GameScreen ancestor (itself
// included), or null. GUI thread.
GameScreen* table_of(QObject* widget);

// The trick replay of GameScreen::replay_tricks with the texts and stop
// flag of `context`, drawn on `table` while it lives; with none, only its
// pauses run.
void replay_tricks_on(const TableContext& context, const QPointer<GameScreen>& table, const std::vector<rules_engine::Trick>& trick_history,
                      const std::optional<rules_engine::Trick>& trick_in_progress, std::stop_token stop);

}  // namespace tessaro
