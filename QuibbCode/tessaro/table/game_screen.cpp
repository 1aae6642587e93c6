/*
 * Draws the card table and hands its button presses to the round. Positions are computed from the
 * table metrics and the widget's size, and the cards go into the layers of one CardScene. The
 * screen remembers the hand, the bottom mode and the tricks it drew, together with the resize
 * count at that time, so that a resize can draw again what is out of date. Trick and score updates
 * bring themselves to the GUI thread, and a background worker decodes card pictures before the
 * hand needs them.
 */
#include "tessaro/table/game_screen.h"

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <spdlog/spdlog.h>

#include "widget_kit/coords.h"
#include "debounce_util/debounce_util.h"
#include "game_clock/game_clock.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/line_label.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"
#include "tessaro/app_services/bounded_worker.h"
#include "tessaro/scene/card_pictures.h"
#include "tessaro/session/language_texts.h"
#include "widget_kit/units.h"

namespace tessaro {

using rules_engine::Card;
using rules_engine::Trick;

namespace {

// Without an application object the answer is false, so on_gui then goes through the dispatcher.
bool is_gui_thread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs `fn` now on the GUI thread, or hands it to the dispatcher from any
// other thread (in program order).
void on_gui(std::function<void()> fn) {
    if (is_gui_thread())
        widget_kit::run_guarded(fn);
    else
        widget_kit::post(std::move(fn));
}

// The round's values on the table now (none without a round).
ShownRound shown_round(const TableEnvironment& env) {
    const auto round = env.round;  // held while it is read
    return round ? round->shown() : ShownRound{};
}

// The lookup may throw for a missing picture. The drawing methods collect their faces before they
// add cards, so a failure does not leave half a row.
CardFace card_face(const TableEnvironment& env, Card card) {
    return CardFace(env.pictures->located("cards/" + card_picture_name(card), env.must_find));
}

CardFace back_face(const TableEnvironment& env) { return CardFace(QString::fromStdString(env.card_back)); }

void set_widget_px(QWidget* w, double px) {
    if (!w) return;
    QFont f = w->font();
    f.setPixelSize(int(table_text_px(px)));
    w->setFont(f);
}

// A widget's area in window coordinates (origin bottom left, y up).
QRectF window_rect(const QWidget* w, const QWidget* root) {
    // Qt counts y downwards from the top, the seat points upwards from the bottom. In a window 600
    // high, a widget with its top at 100 and a height of 50 gets y = 600 - 150 = 450. A null
    // widget gives an empty rectangle.
    if (!w) return {};
    const QPoint top_left = w->mapTo(root, QPoint(0, 0));
    return widget_kit::top_left_to_bottom_left(QRectF(top_left, QSizeF(w->size())), root->height());
}

// A missing widget counts as size zero, so the position formulas also work on a table that lacks
// it.
double height_of(const QWidget* w) { return w ? w->height() : 0.0; }
double width_of(const QWidget* w) { return w ? w->width() : 0.0; }

// An unknown name gives a steady, linear movement.
QEasingCurve easing_named(const std::string& name) {
    if (name == "in_back") return QEasingCurve(QEasingCurve::InBack);
    if (name == "out_back") return QEasingCurve(QEasingCurve::OutBack);
    return QEasingCurve(QEasingCurve::Linear);
}

}  // namespace

// --- construction ------------------------------------------------------------

GameScreen::GameScreen(TableContext& context, QWidget* parent)
    : QWidget(parent), context_(context), scene_(new CardScene(this, environment().pictures)),
      face_decoder_(std::make_unique<BoundedWorker>("Card face decoder")) {
    connect(scene_, &CardScene::card_clicked, this, &GameScreen::toggle_card_selection);
}

// The decoder is stopped and joined first; what it posted is dropped with the table.
GameScreen::~GameScreen() { face_decoder_.reset(); }

// The search starts with the object itself, so a table finds itself. Null comes back for a null
// argument or an object outside a table.
GameScreen* table_of(QObject* widget) {
    for (QObject* o = widget; o; o = o->parent())
        if (auto* table = qobject_cast<GameScreen*>(o)) return table;
    return nullptr;
}

void set_button_caption(QAbstractButton* button, const std::string& text) {
    if (!button) return;
    if (auto* kit = qobject_cast<widget_kit::RoundedButtonImg*>(button))
        kit->set_text(QString::fromStdString(text));
    else
        button->setText(QString::fromStdString(text));
}

// Gives the widgets the names under which Qt's findChild and style sheets can reach them. It has
// to run after the fields are filled, as null ones are skipped; the seats' widgets get names such
// as "player0_img".
void GameScreen::name_widgets() {
    auto name = [](QWidget* w, const QString& n) {
        if (w) w->setObjectName(n);
    };
    name(hand_layout, "hand_layout");
    name(play_button, "play_button");
    name(message_label, "message_label");
    name(score_label, "score_label");
    name(called_label, "called_label");
    name(trump_label, "trump_label");
    name(bottom_label, "bottom_label");
    name(score_label_2, "score_label_2");
    name(called_img, "called_img");
    name(trump_img, "trump_img");
    name(deck_img, "deck_img");
    name(bottom_card_box, "bottom_card_box");
    name(top_bar, "top_bar");
    name(bottom_bar, "bottom_bar");
    name(assign_button, "assign_button");
    name(save_button, "save_button");
    name(history_button, "history_button");
    name(auto_play_button, "auto_play_button");
    name(chat_button, "chat_button");
    for (std::size_t i = 0; i < 4; ++i) {
        const QString p = QString("player%1_").arg(i);
        name(player_img[i], p + "img");
        name(player_name_label[i], p + "name_label");
        name(player_title_label[i], p + "title_label");
        name(player_host_label[i], p + "host_label");
        name(player_trick_box[i], p + "trick_box");
    }
}

// --- layers --------------------------------------------------------------------

void GameScreen::raise_layers() {
    scene_->raise_layers();
    // A popup opened on this very widget stays above the cards.
    for (auto* popup : findChildren<widget_kit::Popup*>(Qt::FindDirectChildrenOnly))
        if (popup->is_open()) popup->raise();
}

void GameScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scene_->fit_layers();
    // Serves as the version of the table's size. A drawing made at count 4 is out of date once
    // this reaches 5, which place_cards_again detects by comparing the numbers.
    ++resizes_;
    // The cards are placed again at the new size; the copies at the old one
    // stay in the picture cache within its budget, for a resize back.
    // Once the children have their new geometry: the trick areas read it.
    if (replace_pending_) return;
    // One queued call serves a burst of resize events: the later ones still raise resizes_ but
    // queue nothing more.
    replace_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the drawing, so a resize that happens during it queues another round.
            replace_pending_ = false;
            place_cards_again();
        },
        Qt::QueuedConnection);
}

// Repeats just the drawings made at an older size. One that was already redrawn since the resize
// carries the current count and is skipped.
void GameScreen::place_cards_again() {
    if (!shown_hand_.empty() && hand_drawn_at_ < resizes_) update_hand_display();
    // The bottom follows the round's showing flag, as the refresh does.
    const bool showing = shown_round(environment()).is_showing_bottom > 0;
    if (showing && bottom_mode_ > 0 && bottom_drawn_at_ < resizes_) update_bottom_display(bottom_mode_);
    const TableMetrics f = state().snapshot();
    const double cds = environment().card_display_scale;
    for (int seat = 0; seat < 4; ++seat)
        if (shown_tricks_[std::size_t(seat)] && shown_tricks_[std::size_t(seat)]->drawn_at < resizes_)
            draw_trick(seat, f.card_width * cds, f.card_height * cds);
}

// --- refresh and seats -----------------------------------------------------------

void GameScreen::update_ui(bool is_multi) {
    // Applies the metrics in force to the fonts, the deck picture and the cards on display. Unlike
    // place_cards_again it does not look at the resize count, because the metrics can change while
    // the window keeps its size.
    GameScreen* root = this;
    const TableMetrics f = state().snapshot();
    const double cds = environment().card_display_scale;
    for (const auto& w : root->translatable_widgets) set_widget_px(w, f.font_size);
    set_widget_px(root->score_label_2, f.font_size);
    set_widget_px(root->message_label, f.font_size);
    for (std::size_t i = 0; i < 4; ++i) {
        set_widget_px(root->player_name_label[i], f.font_size);
        set_widget_px(root->player_title_label[i], f.font_size);
        set_widget_px(root->player_host_label[i], f.font_size);
    }
    // The card back keeps the size the table screens give it: the card size
    // times the display scale.
    if (root->deck_img)
        root->deck_img->setFixedSize(int(std::lround(f.card_width * cds)), int(std::lround(f.card_height * cds)));
    // The casts give both branches one type. A multi-player table has its chat button adjusted
    // here, another table its auto-play button.
    set_widget_px(is_multi ? static_cast<QWidget*>(root->chat_button.data())
                           : static_cast<QWidget*>(root->auto_play_button.data()),
                  f.font_size);
    update_hand_display();
    const int showing = shown_round(environment()).is_showing_bottom;
    if (showing > 0) update_bottom_display(showing);
    for (int seat = 0; seat < 4; ++seat)
        if (shown_tricks_[std::size_t(seat)]) draw_trick(seat, f.card_width * cds, f.card_height * cds);
}

// Arguments left out are filled from the environment, and the level defaults to 1. Whatever is
// still missing after that leaves its widget unchanged, which also goes for a level outside the
// list of titles.
void GameScreen::update_player_local_display(int player_id, std::optional<std::string> nickname,
                                             std::optional<std::string> avatar_file,
                                             std::optional<int> title_level) {
    GameScreen* root = this;
    if (player_id < 0 || player_id > 3) return;
    const auto& env = environment();
    if (!nickname && env.nickname) nickname = env.nickname();
    if (!avatar_file && env.avatar_file) avatar_file = env.avatar_file(player_id);
    const int level = title_level.value_or(1);
    std::optional<std::string> title;
    if (env.player_level_titles) {
        const auto titles = env.player_level_titles();
        if (level >= 0 && std::size_t(level) < titles.size()) title = titles[std::size_t(level)];
    }
    const auto i = std::size_t(player_id);
    if (nickname && root->player_name_label[i]) {
        // The nickname is stored as given, while the label may show the form shown_nickname makes
        // of it. Plain text format keeps Qt from rendering markup in a name.
        root->player_nickname[i] = *nickname;
        const auto texts = env.texts ? env.texts() : nullptr;
        root->player_name_label[i]->setTextFormat(Qt::PlainText);
        root->player_name_label[i]->setText(
            QString::fromStdString(texts ? shown_nickname(*nickname, *texts) : *nickname));
    }
    if (avatar_file && root->player_img[i]) root->player_img[i]->set_source(QString::fromStdString(*avatar_file));
    if (title && root->player_title_label[i]) root->player_title_label[i]->setText(QString::fromStdString(*title));
}

// Mode 1 draws one card back, mode 2 the faces of the bottom cards. Another value returns at once
// and leaves the present drawing in place; emptying the area is clear_bottom_area's work.
void GameScreen::update_bottom_display(int show_bottom) {
    if (show_bottom != 1 && show_bottom != 2) return;
    GameScreen* root = this;
    if (!root->bottom_card_box) return;
    CardLayer* layer = root->bottom_layer();
    layer->clear();
    // The mode and the resize count are noted before the drawing, so a later resize can repeat it.
    root->bottom_mode_ = show_bottom;
    root->bottom_drawn_at_ = root->resizes_;
    // The deck picture sits in the bottom area; the drawing replaces it.
    if (root->deck_img && root->bottom_card_box->isAncestorOf(root->deck_img)) root->deck_img->hide();
    root->raise_layers();

    const TableMetrics f = state().snapshot();
    const std::vector<Card> bottom_cards = shown_round(environment()).bottom_cards;
    const auto& env = environment();
    const double cds = env.card_display_scale;
    const double W = root->width(), H = root->height();
    // The display scale goes in twice, which makes these cards smaller than the deck picture. A
    // card width of 100 at scale 0.8 gives 64 here and 80 for the deck.
    const double bw = f.card_width * cds * cds, bh = f.card_height * cds * cds;
    // y counts from the table's bottom. With H 600, card height 150, scale 0.8 and step height 40,
    // the base is 300 + 30 = 330; a mobile table lowers it by 16 to 314, another raises it by 32
    // to 362.
    const double y = env.is_mobile
                         ? 0.5 * H + f.card_height * (1 - cds) - f.overlap_step_height * 0.5 * cds
                         : 0.5 * H + f.card_height * (1 - cds) + f.overlap_step_height * cds;

    if (show_bottom == 1) {
        scene_->add_row(layer, {back_face(environment())}, {std::nullopt},
                        CardRow{QPointF(0.44 * W, y), {}, 1.0, QSizeF(bw, bh)});
        return;
    }
    if (bottom_cards.empty()) return;
    std::vector<CardFace> faces;
    // May throw: the area stays empty.
    for (const Card& c : bottom_cards) faces.push_back(card_face(environment(), c));
    const double step = f.overlap_step_width * cds;
    // The first cards show one step each and the last its full width. Six cards with step 20 and
    // width 64 take 5 * 20 + 64 = 164; on a table 1000 wide they start at 0.48 * 836, about 401, a
    // little left of the centre.
    const double total = double(bottom_cards.size() - 1) * step + bw;
    const double x0 = 0.48 * (W - total);
    scene_->add_row(layer, faces, {bottom_cards.begin(), bottom_cards.end()},
                    CardRow{QPointF(x0, y), QPointF(step, 0), 1.0, QSizeF(bw, bh)});
}

void GameScreen::clear_bottom_area() {
    // Resetting the mode along with the cards keeps a later resize from bringing the bottom back.
    bottom_layer()->clear();
    bottom_mode_ = 0;
}

// --- hand --------------------------------------------------------------------------

double GameScreen::selection_lift() const {
    // update_hand_display works out the same lift from its own snapshot. The two have to agree, or
    // a card raised by a click would stand at another height than one raised by a redraw.
    return widget_kit::dp(20) * state().with([](const TableMetrics& f) { return f.scale_y; });
}

// Relies on the base line set by the last update_hand_display, so it is meant for cards of the
// hand on display.
void GameScreen::place_hand_card(CardItem* item, bool selected) {
    scene_->set_raised(item, hand_base_y_, selection_lift(), selected);
}

// Centred on the table; a hand that would reach the own avatar moves aside
// and, where the room is still short, closes up, down to kMinStepShare of the
// step.
GameScreen::HandSpan GameScreen::hand_span(std::size_t count, const TableMetrics& f, double top) const {
    const double W = width(), H = height();
    const double step = f.overlap_step_width;
    // The count must be at least 1, as count - 1 is unsigned; update_hand_display returns on an
    // empty hand before it gets here. 25 cards with step 20 and width 80 span 24 * 20 + 80 = 560.
    const auto extent = [&](double s) { return double(count - 1) * s + f.card_width; };
    HandSpan out{0.5 * (W - extent(step)), step};
    QWidget* avatar = player_img[0];
    if (!avatar || avatar->isHidden() || !isAncestorOf(avatar)) return out;
    const QRectF a(QPointF(avatar->mapTo(this, QPoint(0, 0))), QSizeF(avatar->size()));
    const double gap = 0.01 * std::min(W, H);
    const double a_bottom = H - a.bottom(), a_top = H - a.top();  // from the table's bottom
    if (a_top <= hand_base_y_ || a_bottom >= top) return out;     // not level with the hand
    const bool right = a.center().x() >= 0.5 * W;
    // A centred hand that already ends before the avatar, or begins after it, keeps its place and
    // its step.
    if (right ? out.x + extent(step) <= a.left() : out.x >= a.right()) return out;  // clear of it as it is
    // lo and hi bound the free strip between the avatar and the far edge of the table, with a gap
    // at both ends.
    const double lo = right ? gap : a.right() + gap;
    const double hi = right ? a.left() - gap : W - gap;
    // The step is chosen so that the hand just fills the strip. For 25 cards of width 80 in a
    // strip of 440 it becomes (440 - 80) / 24 = 15, unless the least share of the normal step is
    // larger.
    if (count > 1 && extent(step) > hi - lo)
        out.step = std::max(kMinStepShare * step, (hi - lo - f.card_width) / double(count - 1));
    // A hand that fits goes as near to the centre as the strip allows. With W 1000, a span of 560
    // and a strip from 300 to 990, the centred 220 is moved to 300. A single card skips the
    // closing up above, as it has no step to shorten.
    const double e = extent(out.step);
    // Short of room even so, the cards stay on the table and reach over the avatar.
    out.x = e <= hi - lo ? std::clamp(0.5 * (W - e), lo, hi - e) : (right ? lo : hi - e);
    return out;
}

// Rebuilds the hand from the round's human seat. Without such a seat, or on a table without a hand
// area, it returns before clearing, and the cards on display stay.
void GameScreen::update_hand_display() {
    GameScreen* root = this;
    const ShownRound round = shown_round(environment());
    const auto& seat = round.human_input;
    if (!seat || !root->hand_layout) return;
    CardLayer* layer = root->hand_layer();
    // The layer and shown_hand_ are emptied together before the faces are looked up. If a lookup
    // throws, a blank area matches an empty list and no old card can be clicked.
    layer->clear();
    root->shown_hand_.clear();
    root->hand_drawn_at_ = root->resizes_;
    root->raise_layers();

    const TableMetrics f = state().snapshot();
    std::vector<Card> hand = seat->arrange_for_display(round.trump_suit, round.trump_rank);
    if (hand.empty()) return;
    std::vector<CardFace> faces;
    faces.reserve(hand.size());
    // May throw: the area stays empty.
    for (const Card& c : hand) faces.push_back(card_face(environment(), c));

    const double H = root->height();
    // Mobile tables put the hand on the very edge, others one hundredth of the height above it,
    // such as 8 for a height of 800.
    root->hand_base_y_ = environment().is_mobile ? 0.0 : 0.01 * H;
    const double lift = widget_kit::dp(20) * f.scale_y;
    // The top passed in includes the lift, so the avatar also stays clear of selected cards, which
    // stand higher.
    const HandSpan span = hand_span(hand.size(), f, root->hand_base_y_ + f.card_height + lift);
    root->hand_base_x_ = span.x;
    const auto selected = seat->selected_indices();
    scene_->add_hand(faces, hand,
                     CardRow{QPointF(root->hand_base_x_, root->hand_base_y_), QPointF(span.step, 0), 1.0,
                             QSizeF(f.card_width, f.card_height)},
                     selected, lift);
    // Stored in the order drawn. toggle_card_selection hands this list to the seat with the
    // clicked card's index, so the list and the screen must agree.
    root->shown_hand_ = std::move(hand);
    layer->update_mask();
}

// Has the pictures of a hand decoded in the background and put into the picture cache, so that
// drawing the hand later need not decode them on the GUI thread. The jobs are worked out here, and
// the worker gets nothing but finished jobs.
void GameScreen::prepare_hand_faces(const std::vector<Card>& hand) {
    const TableMetrics f = state().snapshot();
    // The size update_hand_display gives every hand card (filled, not fitted).
    const QSize box(int(std::lround(f.card_width)), int(std::lround(f.card_height)));
    PictureCache& pictures = scene_->pictures();
    std::vector<PictureJob> jobs;
    for (const Card& c : hand) {
        std::optional<PictureJob> job;
        try {
            job = pictures.job_for(card_face(environment(), c), box, true);
        } catch (const std::exception&) {
            continue;  // a missing picture fails where the hand is drawn, as it would
        }
        if (!job) continue;
        // Equal cards in a hand share a picture and a key, so the picture is decoded once.
        const bool listed = std::any_of(jobs.begin(), jobs.end(), [&](const PictureJob& j) { return j.key == job->key; });
        if (!listed) jobs.push_back(std::move(*job));
    }
    if (jobs.empty()) return;
    // The plain pointer to the table holds because the destructor joins the decoder before the
    // members go, and the posts below name the table as their context.
    face_decoder_->start([jobs = std::move(jobs), self = this](std::stop_token stop) {
        for (const PictureJob& job : jobs) {
            // A decode cannot be interrupted, so the stop is checked before and after it. The join
            // in the destructor then waits for one picture at most and not for the whole hand.
            if (stop.stop_requested()) return;
            QImage image = PictureCache::decode(job);
            if (stop.stop_requested()) return;
            // Posted one by one: each is a short step of the GUI thread.
            widget_kit::post([self, job, image = std::move(image)]() mutable {
                self->scene_->pictures().adopt(job, std::move(image));
            }, self);
        }
    });
}

// Handles a click on a card: the seat decides and records, and the screen follows. Cards with a
// negative index do not belong to the hand and are ignored.
void GameScreen::toggle_card_selection(CardItem* card) {
    auto seat = shown_round(environment()).human_input;
    if (!seat || !card || card->hand_index < 0) return;
    if (seat->ready_to_play.is_set()) return;  // the selection is frozen
    const auto now_selected = seat->toggle_selected(std::size_t(card->hand_index), shown_hand_);
    // No answer means the seat refused the change, so the card stays where it is and the round is
    // not told.
    if (!now_selected) return;
    place_hand_card(card, *now_selected);
    // The raised or lowered card changes the outline of the hand, so the mask has to be made again
    // after the move.
    hand_layer()->update_mask();
    if (const auto round = environment().round) round->selection_changed(*this);
}

// Takes back the whole selection: first in the seat, then on the screen, and last the round is
// told. With a play already accepted nothing changes, since its cards are settled.
void GameScreen::reselect_cards() {
    auto seat = shown_round(environment()).human_input;
    if (!seat || seat->play_pending()) return;  // a play is accepted
    seat->clear_selection();
    GameScreen* root = this;
    // Asks for the layer without making one; with no hand drawn yet there are no cards to lower.
    if (CardLayer* hand = root->scene_->hand_layer_if_made()) {
        for (CardItem* item : hand->items())
            if (item->hand_index >= 0) root->place_hand_card(item, false);
        hand->update_mask();
    }
    // Follows whether the seat is being waited for, so the button is not enabled out of turn.
    if (root->play_button) root->play_button->setEnabled(seat->awaiting_play());
    if (const auto round = environment().round) round->selection_changed(*this);
}

// --- table buttons ---------------------------------------------------------------

void GameScreen::confirm_play() {
    // The local copy keeps the round alive during the call, even if the environment gets another
    // one meanwhile. Without a round the press has no effect; the three handlers below work the
    // same way.
    if (const auto round = environment().round) round->confirm_play(*this);
}

void GameScreen::confirm_assign() {
    if (const auto round = environment().round) round->confirm_assign(*this);
}

void GameScreen::calling_trump(QAbstractButton*, int suit_ind) {
    if (const auto round = environment().round) round->calling_trump(*this, suit_ind);
}

void GameScreen::calling_trump_multi(QAbstractButton*, int suit_ind) {
    if (const auto round = environment().round) round->calling_trump_multi(*this, suit_ind);
}

// Connects the trump, reselect, assign and play buttons to their handlers, debounced by half a
// second so that a quick double click acts once. Buttons the table lacks are skipped.
void GameScreen::bind_table_buttons(bool is_multi, QAbstractButton* reselect_button) {
    GameScreen* root = this;
    const QPointer<GameScreen> table(this);
    for (std::size_t i = 0; i < root->calling_buttons.size(); ++i) {
        QAbstractButton* b = root->calling_buttons[i];
        if (!b) continue;
        // The position in calling_buttons is the suit number passed to the round, so the buttons
        // must be stored in the order of the Suit enum.
        const int suit_ind = int(i);
        debounce_util::bind_debounced_once(
            b, &QAbstractButton::clicked,
            [table, b, suit_ind, is_multi] {
                // The handler may be called after the table was destroyed, so it checks a pointer
                // that turns null with the table.
                if (!table) return;
                is_multi ? table->calling_trump_multi(b, suit_ind) : table->calling_trump(b, suit_ind);
            },
            0.5);
    }
    const auto bind = [table](QAbstractButton* b, void (GameScreen::*handler)()) {
        if (b)
            debounce_util::bind_debounced_once(
                b, &QAbstractButton::clicked,
                [table, handler] {
                    if (table) (table.data()->*handler)();
                },
                0.5);
    };
    bind(reselect_button, &GameScreen::reselect_cards);
    bind(root->assign_button, &GameScreen::confirm_assign);
    bind(root->play_button, &GameScreen::confirm_play);
}

// --- host and score labels -------------------------------------------------------

void GameScreen::clear_host_label(bool is_multi) {
    const auto& env = environment();
    // Auto-play is ended before the widgets are reset, so the caption written at the end is read
    // after the change.
    if (env.round) env.round->end_auto_play();
    GameScreen* root = this;
    // The list goes with the cards; a resize would otherwise draw the old hand again.
    root->hand_layer()->clear();
    root->shown_hand_.clear();
    for (auto& l : root->player_host_label)
        if (l) l->setText("");
    if (root->play_button) root->play_button->setEnabled(false);
    for (auto& b : root->calling_buttons)
        if (b) b->setEnabled(false);
    if (root->assign_button) root->assign_button->setEnabled(false);
    const QString empty = QString::fromStdString(env.empty_image);
    if (root->called_img) root->called_img->set_source(empty);
    if (root->trump_img) root->trump_img->set_source(empty);
    widget_kit::write_line(root->message_label, QString());
    if (root->score_label_2) root->score_label_2->setText("");
    // The rest concerns the save, history and auto-play buttons, which a multi-player table leaves
    // as they are.
    if (is_multi) return;
    if (root->save_button) root->save_button->setEnabled(false);
    if (root->history_button) root->history_button->setEnabled(false);
    if (root->auto_play_button) {
        root->auto_play_button->setEnabled(false);
        if (env.auto_button_text) set_button_caption(root->auto_play_button, env.auto_button_text());
    }
}

// Marks the host's seat and ends the assigning phase by disabling its button and emptying the
// message line. Labels of other seats are not touched, so an earlier host's mark has to be removed
// by clear_host_label.
void GameScreen::update_host_label() {
    GameScreen* root = this;
    const auto host = shown_round(environment()).host_player;
    const auto& env = environment();
    if (host && *host >= 0 && *host < 4 && root->player_host_label[std::size_t(*host)] && env.player_host_text)
        root->player_host_label[std::size_t(*host)]->setText(QString::fromStdString(env.player_host_text()));
    if (root->assign_button) root->assign_button->setEnabled(false);
    widget_kit::write_line(root->message_label, QString());
}

// Writes the scores into the host labels of the other seats, or empties those labels. With host 1
// and partner 3, scores go to seats 0, 2 and 3, while clearing empties 0 and 2 and leaves the
// partner's label standing.
void GameScreen::update_player_score(std::optional<std::array<int, 4>> scores, bool clear_score) {
    // Past this check a call without clear_score surely has scores, which the lambda below relies
    // on when it reads them.
    if (!clear_score && !scores) {
        SPDLOG_LOGGER_ERROR(tessaro_log::root(), "update_player_score called without scores");
        return;
    }
    const ShownRound round = shown_round(environment());
    // The round is read now and the labels are written later, so a call from a worker shows the
    // state at the time of the call.
    const std::optional<int> host = round.host_player, partner = round.host_partner;
    on_gui([root = QPointer<GameScreen>(this), host, partner, scores, clear_score] {
        if (!root) return;
        for (int i = 0; i < 4; ++i) {
            QLabel* label = root->player_host_label[std::size_t(i)];
            // An empty host equals no seat number, so before a host is known none of the labels is
            // left out.
            if (!label || host == i) continue;
            if (clear_score) {
                if (partner != i) label->setText("");
            } else {
                label->setText(QString::number((*scores)[std::size_t(i)]));
            }
        }
    });
}

// --- tricks ------------------------------------------------------------------------

void GameScreen::clear_trick_display() {
    // The remembered tricks are dropped with the drawn ones, or the next resize would lay them out
    // again.
    for (int seat = 0; seat < 4; ++seat) trick_layer(seat)->clear();
    shown_tricks_.fill(std::nullopt);
}

// Shows either a called card or the cards one player put into a trick. For a called card, status 0
// is one card face down, 1 one card face up and 2 a pair; another status leaves the list empty,
// which clears the seat's area.
void GameScreen::update_trick_display(const Trick& trick, int player_id, std::optional<Card> called_card,
                                      std::optional<int> card_status) {
    const TableMetrics f = state().snapshot();
    const ShownRound round = shown_round(environment());
    const auto trump_suit = round.trump_suit;
    const auto trump_rank = round.trump_rank;
    const double cds = environment().card_display_scale;
    std::vector<Card> cards;
    bool face_down = false;
    if (called_card) {
        const int status = card_status.value_or(-1);
        if (status == 0) {
            cards = {*called_card};
            face_down = true;
        } else if (status == 1) {
            cards = {*called_card};
        } else if (status == 2) {
            cards = {*called_card, *called_card};
        }
    } else {
        auto it = std::find_if(trick.begin(), trick.end(),
                               [&](const rules_engine::TrickEntry& e) { return e.player == player_id; });
        // A player who has no cards in this trick keeps the present drawing; clear_trick_display
        // is what removes it.
        if (it == trick.end() || it->cards.empty()) return;
        cards = it->cards;
        if (cards.size() > 1)
            std::stable_sort(cards.begin(), cards.end(), rules_engine::HandOrder{trump_suit, trump_rank});
    }
    const double cw = f.card_width * cds, ch = f.card_height * cds;

    // The drawing goes through the dispatcher even when the caller is on the GUI thread, where
    // on_gui would run it at once. The cards and sizes are those at the time of the call.
    widget_kit::post([root = QPointer<GameScreen>(this), cards = std::move(cards), face_down, cw, ch, player_id] {
        if (!root) return;
        if (player_id < 0 || player_id > 3) {
            SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Invalid player id: {}. Cannot update trick display.", player_id);
            return;
        }
        if (!root->player_trick_box[std::size_t(player_id)]) return;
        auto& shown = root->shown_tricks_[std::size_t(player_id)];
        // draw_trick reads the cards from shown_tricks_, so the new ones go in first and the
        // former ones are put back if it fails.
        auto before = std::exchange(shown, ShownTrick{cards, face_down});
        if (!root->draw_trick(player_id, cw, ch)) shown = std::move(before);  // the old drawing stays
    });
}

// Lays out the remembered cards of one seat and returns whether it did. Exceptions end here and
// are logged, so a picture missing for one seat does not keep the redraw loops from reaching the
// next.
bool GameScreen::draw_trick(int player_id, double cw, double ch) {
    try {
        const auto seat = std::size_t(player_id);
        const auto& shown = shown_tricks_[seat];
        if (!shown || !player_trick_box[seat]) return false;
        GameScreen* root = this;
        const double cds = environment().card_display_scale;
        const std::vector<Card>& cards = shown->cards;
        // The faces are found before the layer is cleared. A missing picture throws at this point
        // and leaves the old cards on display.
        std::vector<CardFace> faces;
        for (const Card& c : cards)
            faces.push_back(shown->face_down ? back_face(environment()) : card_face(environment(), c));

        const auto now = state().with([](const TableMetrics& g) {
            return std::pair{g.overlap_step_width, g.overlap_step_height};
        });
        const double sw = now.first, sh = now.second;
        const double W = root->width(), H = root->height();
        const double n = double(cards.size());
        CardLayer* layer = root->trick_layer(player_id);
        layer->clear();
        shown_tricks_[seat]->drawn_at = resizes_;
        root->raise_layers();
        // Seats 0 and 2 lay their cards left to right, seats 1 and 3 downwards.
        CardRow row{{}, {}, cds, QSizeF(cw, ch)};
        if (player_id == 0 || player_id == 2) {
            // T is the width of the row. Three cards with step 20, scale 0.8 and width 80 give 2 *
            // 16 + 80 = 112; on a table 1000 wide the row starts at 444 - 40 = 404.
            const double T = (n - 1) * sw * cds + cw;
            row.first = QPointF((W - T) * 0.5 - cw * 0.5,
                                player_id == 0 ? H * 0.5 - ch * cds
                                               : H - height_of(root->top_bar) -
                                                     height_of(root->player_trick_box[2]) - sh * 0.5 * cds);
            row.step = QPointF(sw, 0);
        } else {
            // V is the height of the column. Three cards with step 30, scale 0.8 and height 120
            // give 2 * 24 + 120 = 168; at H 600 the first card is placed at 384 - 18 = 366. The
            // step is negative because y counts upwards.
            const double V = (n - 1) * sh * cds + ch;
            const double y0 = (H + V) * 0.5 - H * 0.03;
            row.first = QPointF(player_id == 1 ? (W + width_of(root->bottom_card_box)) * 0.5
                                               : (W - width_of(root->bottom_card_box)) * 0.4 - cw * cds,
                                y0);
            row.step = QPointF(0, -sh);
        }
        scene_->add_row(layer, faces, {cards.begin(), cards.end()}, row);
        return true;
    } catch (const std::exception& e) {
        SPDLOG_LOGGER_ERROR(tessaro_log::root(), "Cannot update trick display: {}", e.what());
        return false;
    }
}

// --- indicators -------------------------------------------------------------------

void GameScreen::update_score_display(std::optional<std::int64_t> score) {
    // Without a score the round's total is read here, on the calling thread; the label is written
    // on the GUI thread.
    const std::int64_t value = score ? *score : shown_round(environment()).total_attack_score;
    on_gui([root = QPointer<GameScreen>(this), value] {
        if (root && root->score_label_2) root->score_label_2->setText(QString::number(value));
    });
}

void GameScreen::update_trump_display(bool show_called, bool show_trump) {
    GameScreen* root = this;
    const auto& env = environment();
    // The suit is passed on as an optional, so suit_icon_name also chooses the picture when there
    // is no suit yet. The lookup runs just for the indicator that is asked for.
    auto icon = [&](std::optional<rules_engine::Suit> s) {
        return QString::fromStdString(env.must_find("cards/" + suit_icon_name(s)));
    };
    if (show_called && root->called_img)
        root->called_img->set_source(icon(shown_round(environment()).called_suit));
    if (show_trump && root->trump_img)
        root->trump_img->set_source(icon(shown_round(environment()).trump_suit));
}

// --- flights ------------------------------------------------------------------------

namespace {

// The card size of a flight and the point in the middle of the table where it starts or ends, in
// coordinates with y upwards.
struct FlightGeometry {
    double w, h;
    QPointF centre;
};

FlightGeometry flight_geometry(const GameScreen* root) {
    const TableMetrics f = root->state().snapshot();
    const double cds = root->environment().card_display_scale;
    const double w = f.card_width * cds, h = f.card_height * cds;
    // With W 1000, H 600 and a card of 80 by 120, the middle point is (500 - 80, 300 + 60) = (420,
    // 360).
    return {w, h, QPointF(0.5 * root->width() - w, 0.5 * root->height() + 0.5 * h)};
}

// Gives a flight's end at a seat. The own seat has it at start_x, level with the top of the bottom
// bar; the others have it beside their avatar, offset by the scaled card size, to the left for
// seat 1 and to the right for seats 2 and 3. Without a valid seat or an avatar there is no point,
// and the callers skip the flight.
std::optional<QPointF> seat_point(const GameScreen* root, int seat, const FlightGeometry& g, double start_x) {
    const double cds = root->environment().card_display_scale;
    if (seat == 0) return QPointF(start_x, height_of(root->bottom_bar));
    if (seat < 1 || seat > 3 || !root->player_img[std::size_t(seat)]) return std::nullopt;
    const QRectF p = window_rect(root->player_img[std::size_t(seat)], root);
    if (seat == 1) return QPointF(p.x() - g.w * cds, p.y() + g.h * cds);
    if (seat == 2) return QPointF(p.x() + g.w * cds, p.y() - g.h * cds);
    return QPointF(p.x() + g.w * cds, p.y() + g.h * cds);
}

}  // namespace

// Flies a card back from the middle of the table to the player's seat. Without a given duration it
// takes twice the deal's wait time. It changes neither the bottom nor the hand, which the caller
// updates separately.
void GameScreen::animate_pickup_bottom(int player_id, std::optional<double> duration, const std::string& t_mode) {
    GameScreen* root = this;
    const FlightGeometry g = flight_geometry(root);
    const auto to = seat_point(root, player_id, g, g.centre.x());
    if (!to) {
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "No seat point for seat {}: flight skipped", player_id);
        return;
    }
    scene_->fly(back_face(environment()), g.centre, *to, QSizeF(g.w, g.h),
                duration.value_or(2 * environment().deal_wait_time), easing_named(t_mode));
}

// The same flight in the other direction, from the seat to the middle, with a fixed duration and a
// curve that overshoots slightly before it settles.
void GameScreen::animate_assign_bottom(int player_id) {
    GameScreen* root = this;
    const FlightGeometry g = flight_geometry(root);
    const auto from = seat_point(root, player_id, g, g.centre.x());
    if (!from) {
        SPDLOG_LOGGER_DEBUG(tessaro_log::root(), "No seat point for seat {}: flight skipped", player_id);
        return;
    }
    scene_->fly(back_face(environment()), *from, g.centre, QSizeF(g.w, g.h),
                2 * environment().deal_wait_time, QEasingCurve(QEasingCurve::OutBack));
}

}  // namespace tessaro
