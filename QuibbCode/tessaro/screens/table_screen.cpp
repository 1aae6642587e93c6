/*
 * Provides the parts that table screens share: a GameScreen as root, and build steps that fill it
 * with the top bar, the seats, the trick areas, the message line, the calling row and the player's
 * own bar. A derived screen calls the steps from its constructor and ends with finish, which names
 * the widgets, copies their pointers into the root, and parents and shows it. Sizes are shares of
 * the root, with the font and card sizes read from the root's state and the padding from the
 * window. The registry methods pair widgets with their names, and the card back, outside any
 * layout, is placed by hand through an event filter.
 */
#include "tessaro/screens/table_screen.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>
#include <string>

#include "debounce_util/debounce_util.h"
#include "tessaro/progress/records_widgets.h"
#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"
#include "tessaro/table/session_environment.h"
#include "widget_kit/kit_types.h"
#include "widget_kit/units.h"

namespace tessaro {
namespace wk = widget_kit;
using namespace screen_build;
using O = wk::BoxLayout::Orientation;

namespace {

// Gathers the picture settings for one seat. A seat beyond the end of the session's list passes an
// empty name to avatar_source, and the seat's default picture is set as the fallback source.
// `seat` also indexes the table of defaults, so it must be 0 to 3.
wk::AsyncImageOptions avatar_options(std::size_t seat, double delay) {
    Session& s = session();
    const auto avatars = s.read([](const SharedState& st) { return st.avatar_files; });
    wk::AsyncImageOptions o;
    o.source = qs(avatar_source(s, avatars.size() > seat ? avatars[seat] : std::string()));
    o.fallback_source = qs((s.paths().avatar_path / std::string(avatar_files_default[seat])).string());
    o.fit_mode = wk::FitMode::Contain;
    o.anim_delay = delay;
    o.decode_to_size = true;  // the frames at the seat's size, not their stored 256 px
    return o;
}

}  // namespace

// An empty window size, such as the default QSize, is replaced by the widget's own size before the
// padding is derived from it. The padding is one hundredth of the shorter side: 800x600 gives 6.
// The root gets its layout here but no parent; that follows in finish, once it is filled.
TableScreen::TableScreen(TableContext& context, QSize window, QString message, QWidget* parent)
    : QWidget(parent), window_(window), message_(std::move(message)) {
    if (window_.isEmpty()) window_ = size();
    p_ = 0.01 * std::min(window_.width(), window_.height());
    resize(window_);
    auto* root_widget = new GameScreen(context);
    new wk::FloatLayout(root_widget);
    root = root_widget;
}

// Reads the font size from the root's state, so it can be used only after the constructor has made
// the root. The build steps call it for their captions.
double TableScreen::table_font() const {
    return table_text_px(root->state().with([](const TableMetrics& f) { return f.font_size; }));
}

// The records widgets are made without a parent, and Qt deletes just those that have been given
// one since. The rest are deleted here. It walks records_registry() and not registry(), because a
// virtual call in this destructor no longer reaches the derived class.
TableScreen::~TableScreen() {
    for (const auto& entry : records_registry())
        if (entry.first && !entry.first->parent()) delete entry.first;
}

std::vector<QWidget*> TableScreen::registered_widgets() const {
    std::vector<QWidget*> out;
    for (const auto& [w, name] : registry()) out.push_back(w);
    return out;
}

void TableScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is fetched at each paint, so a change of colours shows with the next repaint.
    painter.fillRect(rect(), wk::to_qcolor(session().colours().background_color));
}

void TableScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The root is no part of a layout of this widget, so it has to be given the new size by hand;
    // its own layout then places the contents.
    if (root) root->setGeometry(rect());
}

// Watches the bottom area and the card back. Moves of the card back itself are left out on
// purpose: place_deck moves it, and reacting to that would call place_deck again. The event is
// passed on, not consumed.
bool TableScreen::eventFilter(QObject* watched, QEvent* event) {
    // The box moves with the table; the card back takes a new size after a window resize.
    if ((watched == bottom_card_box && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) ||
        (watched == deck_img && event->type() == QEvent::Resize))
        place_deck();
    return QWidget::eventFilter(watched, event);
}

// The card back's right edge on the vertical centre line, its bottom edge
// half the display scale of its height above the horizontal one.
void TableScreen::place_deck() {
    // Nothing is done while a part is missing, nor when the card back has been given another
    // parent, as its position would then be in that parent's coordinates.
    if (!deck_img || !bottom_card_box || !root || deck_img->parentWidget() != bottom_card_box) return;
    const double cds = root->environment().card_display_scale;
    const double W = root->width(), H = root->height();
    const double w = deck_img->width(), h = deck_img->height();
    // Worked through for a root of 800x600, a card back of 70x100 and a display scale of 1: bottom
    // is 300 + 50 = 350, so the top is at 600 - 350 - 100 = 150 and the left at 400 - 70 = 330.
    // The card covers 330 to 400 across and 150 to 250 down, ending 50 above the centre line.
    const double bottom = 0.5 * H + h * cds / 2;  // from the window's bottom
    const QPoint top_left(int(std::lround(0.5 * W - w)), int(std::lround(H - bottom - h)));
    // The point was computed in the root's coordinates, while move() takes the parent's. mapFrom
    // needs the root to be an ancestor of the box.
    deck_img->move(bottom_card_box->mapFrom(root, top_left));
}

// Makes the pictures, bar and labels of the records display. They are put in no layout and get no
// parent here; register_records_widgets passes them on with the root, and the destructor deletes
// those still without a parent.
void TableScreen::build_records() {
    Session& s = session();
    const auto img = s.paths().img_path;
    auto image = [&](const std::string& file, wk::FitMode mode) {
        wk::AsyncImageOptions o;
        o.source = qs(s.must_find((img / file).string()));
        o.fit_mode = mode;
        o.decode_to_size = true;  // decoded once the records popup lays it out
        return new wk::AsyncImage(o);
    };
    level_star = image("level_star.png", wk::FitMode::Contain);
    // The pictures are numbered from 1 and the levels from 0, so level 0, also used when the
    // record has no value, takes title_belt_1.png.
    const int title_level = s.player_records().value("current_title_level", 0);
    title_belt = image("title_belt_" + std::to_string(title_level + 1) + ".png", wk::FitMode::Contain);
    const auto [scale_x, scale_y] =
        root->state().with([](const TableMetrics& f) { return std::pair{f.scale_x, f.scale_y}; });
    for (auto* target : {&level_up_img, &title_up_img}) {
        // Shown only after a level-up: the frames are loaded then (records_popup), not held all game.
        *target = new wk::AsyncImage({.fit_mode = wk::FitMode::Fill});
        (*target)->setProperty(kDeferredSource,
                               qs(s.must_find((img / (target == &level_up_img ? "level_up.zip" : "title_up.zip")).string())));
        wk::Hints h;
        // With both size hints off, the width and height below are fixed instead of being shares
        // of a parent. They follow the table's scale: a scale_x of 1.5 gives 450 dp.
        h.size_hint_x = std::nullopt;
        h.size_hint_y = std::nullopt;
        h.width = wk::dp(300 * scale_x);
        h.height = wk::dp(300 * scale_y);
        wk::set_hints_and_size(*target, h);
    }
    exp_progress_bar = new wk::LabeledProgressBar;
    for (auto* l : {&level_value_label, &title_value_label, &win_value_label, &lose_value_label, &best_value_label,
                    &worst_value_label})
        *l = new wk::RoundedLabel;
}

// Makes three columns, each with a caption in its upper half and a value in its lower half: a
// picture for the called suit and the trump, a text for the score. They stay outside any layout
// until build_top_bar takes them as cells.
void TableScreen::build_indicator_boxes() {
    Session& s = session();
    const auto texts = s.screen_texts();
    const auto colours = s.colours();
    const double font = table_font();
    auto caption = [&](const std::string& text) {
        return make_caption(qs(text), font, colours.bn_text_color, colours.button_color);
    };
    // Starts with the empty picture, so the box has its image widget from the beginning and a suit
    // can be shown later by changing the source.
    auto blank_icon = [&] {
        wk::AsyncImageOptions o;
        o.source = qs(s.paths().EMPTY_IMAGE);
        o.fit_mode = wk::FitMode::Contain;
        o.decode_to_size = true;  // the suit icons at the box's size, not their stored 128 px
        return new wk::AsyncImage(o);
    };
    const wk::Hints cap = hints(1, 0.5);
    const wk::Hints centred_half = hints(1, 0.5, kCentred);

    called_box = make_box(O::Vertical, p_);
    called_label = caption(texts->call_label_text);
    called_img = blank_icon();
    add(called_box, called_label, cap);
    add(called_box, called_img, centred_half);
    trump_box = make_box(O::Vertical, p_);
    trump_label = caption(texts->trump_label_text);
    trump_img = blank_icon();
    add(trump_box, trump_label, cap);
    add(trump_box, trump_img, centred_half);
    score_box = make_box(O::Vertical, p_);
    score_label = caption(texts->score_label_text);
    // Starts without text; finish gives the root a pointer to it.
    score_label_2 = make_label({}, font);
    score_label_2->setAlignment(Qt::AlignCenter);
    set_text_colour(score_label_2, colours.window_text_color);
    add(score_box, score_label, cap);
    add(score_box, score_label_2, centred_half);
}

// Seat 2 sits in the top bar, so it is built apart from seats 1 and 3 and must exist before the
// bar's cells are listed. The nickname starts as the general player name with the seat number
// added.
void TableScreen::build_top_seat() {
    Session& s = session();
    const auto texts = s.screen_texts();
    const auto colours = s.colours();
    const double font = table_font();
    player2_box = make_box(O::Horizontal, 0);
    seat_img[2] = new wk::RobustImage(avatar_options(2, 1.3));
    player2_info_box = make_grid(1, std::nullopt, 0, 0);
    seat_nickname[2] =
        make_seat_label(qs(texts->player_name_text) + "2", font, colours.window_text_color, Qt::AlignLeft);
    seat_title[2] = make_seat_label({}, font, colours.window_text_color, Qt::AlignLeft);
    seat_host[2] = make_seat_label({}, font, colours.window_text_color, Qt::AlignLeft);
    // The root's arrays and this screen's arrays point to the same widgets, so what the table
    // writes to its seat labels shows here.
    root->player_img[2] = seat_img[2].data();
    root->player_name_label[2] = seat_nickname[2];
    root->player_title_label[2] = seat_title[2];
    root->player_host_label[2] = seat_host[2];
    // The rows add up to the full height: 0.05 + 3 x 0.3 + 0.05 = 1. The empty labels at the ends
    // keep the three texts in the middle.
    add(player2_info_box, make_label(), hints(1, 0.05));
    add(player2_info_box, root->player_name_label[2], hints(1, 0.3, kCentred));
    add(player2_info_box, root->player_title_label[2], hints(1, 0.3, kCentred));
    add(player2_info_box, root->player_host_label[2], hints(1, 0.3, kCentred));
    add(player2_info_box, make_label(), hints(1, 0.05));
    add(player2_box, seat_img[2], hints(0.5, 1));
    add(player2_box, player2_info_box, hints(0.5, 0.8, kCentred));
}

// Puts the cells in one row, one column for each, in the order given. A cell without a width
// passes no share to the layout.
void TableScreen::build_top_bar(std::span<const std::pair<QWidget*, std::optional<double>>> cells) {
    top_bar = make_grid(int(cells.size()), 1, p_, p_);
    for (const auto& [w, width] : cells)
        add(top_bar, w, hints(width, 1, w == player2_box ? kCentred : wk::PosHint{}));
    // The bar takes the upper 0.15 of the root, from 0.85 to 1 as counted from below.
    add(root, top_bar, hints(1, 0.15, {.top = 1}));
}

// Builds one of the two side seats. `i` must be 1 or 3: any other value would be stored in the
// boxes of seat 3 at the end.
void TableScreen::build_seat(std::size_t i, bool avatar_first, double delay, Qt::Alignment align) {
    Session& s = session();
    const auto texts = s.screen_texts();
    const auto colours = s.colours();
    const double font = table_font();
    QWidget* box = make_box(O::Horizontal, 0);
    seat_img[i] = new wk::RobustImage(avatar_options(i, delay));
    QWidget* info = make_grid(1, std::nullopt, 0, 0);
    seat_nickname[i] =
        make_seat_label(qs(texts->player_name_text) + QString::number(i), font, colours.window_text_color, align);
    seat_title[i] = make_seat_label({}, font, colours.window_text_color, align);
    seat_host[i] = make_seat_label({}, font, colours.window_text_color, align);
    root->player_img[i] = seat_img[i].data();
    root->player_name_label[i] = seat_nickname[i];
    root->player_title_label[i] = seat_title[i];
    root->player_host_label[i] = seat_host[i];
    add(info, make_label(), hints(1, 0.05));
    add(info, root->player_name_label[i], hints(1, 0.3));
    add(info, root->player_title_label[i], hints(1, 0.3));
    add(info, root->player_host_label[i], hints(1, 0.3));
    add(info, make_label(), hints(1, 0.05));
    // The order of adding decides the side. Seat 3, on the left, adds its picture last and seat 1,
    // on the right, adds it first, so both pictures lie towards the middle of the table.
    if (avatar_first) add(box, seat_img[i], hints(0.5, 1));
    add(box, info, hints(0.5, 0.3, {.center_y = 0.5}));
    if (!avatar_first) add(box, seat_img[i], hints(0.5, 1));
    (i == 1 ? player1_box : player3_box) = box;
    (i == 1 ? player1_info_box : player3_info_box) = info;
}

// Lays out the middle of the table: a row with seat 3, its trick area, the bottom cards, the trick
// area of seat 1 and seat 1, and the trick areas of seats 2 and 0 above and below it. It needs the
// root's card size and display scale, which are read once here.
void TableScreen::build_table_area() {
    Session& s = session();
    const double cds = root->environment().card_display_scale;
    const auto [card_w, card_h] =
        root->state().with([](const TableMetrics& f) { return std::pair{f.card_width, f.card_height}; });

    player2_trick_box = make_float();
    root->player_trick_box[2] = player2_trick_box;
    // Positions count from the bottom of the root. With a display scale of 0.5 the area is 0.1
    // high and reaches from 0.9 to 1, inside the band of the top bar.
    add(root, player2_trick_box, hints(0.3, 0.2 * cds, {.center_x = 0.5, .y = 0.9}));

    table_layout = make_grid(7, 1, p_, p_);
    // Both seats have to be built before the cells array below, which copies the pointers to their
    // boxes.
    build_seat(3, false, 1.7, Qt::AlignRight);
    player3_trick_box = make_float();
    bottom_card_box = make_float();
    player1_trick_box = make_float();
    build_seat(1, true, 1.9, Qt::AlignLeft);
    root->player_trick_box[3] = player3_trick_box;
    root->player_trick_box[1] = player1_trick_box;

    // The card back keeps its own size and a place of its own (see
    // place_deck), outside the box's layout.
    wk::AsyncImageOptions back;
    back.source = qs(s.paths().CARD_BACK);
    back.fit_mode = wk::FitMode::Contain;
    back.decode_to_size = true;  // at the card size drawn, not the stored 320 × 435
    deck_img = new wk::AsyncImage(back);
    deck_img->setParent(bottom_card_box);
    deck_img->resize(QSizeF(card_w * cds, card_h * cds).toSize());
    deck_img->show();
    // No layout moves the card back, so eventFilter has to hear of changes to the box and to the
    // card back's size to place it again.
    bottom_card_box->installEventFilter(this);
    deck_img->installEventFilter(this);

    const std::pair<QWidget*, std::pair<double, double>> cells[] = {
        {make_label(), {0.02, 1}},   {player3_box, {0.2, 0.8}},     {player3_trick_box, {0.1, 1}},
        {bottom_card_box, {0.3, 1}}, {player1_trick_box, {0.1, 1}}, {player1_box, {0.22, 0.8}},
        {make_label(), {0.05, 1}}};
    for (const auto& [w, size] : cells) add(table_layout, w, hints(size.first, size.second));
    // The row spans 0.4 to 0.85 of the height and so ends where the top bar begins.
    add(root, table_layout, hints(1, 0.45, {.x = 0, .y = 0.4}));

    player0_trick_box = make_float();
    root->player_trick_box[0] = player0_trick_box;
    // Centred on 0.35: with a display scale of 1 it reaches from 0.25 to 0.45, over the lower edge
    // of the row above.
    add(root, player0_trick_box, hints(0.3, 0.2 * cds, {.center_x = 0.5, .center_y = 0.35}));
    // The trick areas only mark where tricks are drawn (on the card layers):
    // a press goes through them to what lies below (seat 2's reaches over the
    // top bar's buttons).
    for (QWidget* box : {player0_trick_box.data(), player1_trick_box.data(), player2_trick_box.data(),
                         player3_trick_box.data()})
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Makes the line for messages, with the text given at construction as its first content. The line
// is later shared with the root, so that other code can write to it.
void TableScreen::build_message_bar() {
    const auto colours = session().colours();
    const double font = table_font();
    // Full width, the toolkit's default height.
    message_bar = make_grid(3, 1, p_, p_);
    message_label = new MessageLabel(message_);
    // Every text on the line is plain, the players' and the service's too:
    // it is fitted to the line and never read as markup.
    message_label->setTextFormat(Qt::PlainText);
    // A pixel size has to be above zero, so without a usable font size the label keeps its default
    // one.
    if (font > 0) set_font_px(message_label, font);
    // The font is copied after the size was set, so making it bold keeps that size.
    QFont bold = message_label->font();
    bold.setBold(true);
    message_label->setFont(bold);
    message_label->setAlignment(Qt::AlignCenter);
    set_text_colour(message_label, colours.window_text_color);
    const wk::PosHint mid{.center_x = 0.5, .y = 0.5};
    // Two empty cells of 0.3 on either side keep the message, 0.4 wide, in the middle.
    add(message_bar, make_label({}, font), hints(0.3, 1, mid));
    add(message_bar, message_label, hints(0.4, 1, mid));
    add(message_bar, make_label({}, font), hints(0.3, 1, mid));
    add(root, message_bar, hints(1, std::nullopt, {.center_x = 0.5, .y = 0.295}));
}

// Makes the row with six suit buttons followed by the screen's own controls. `columns` has to
// count both: a screen with four controls passes 10. The buttons all start disabled.
void TableScreen::build_calling_layout(int columns, double width, CallingHandler on_call,
                                       std::span<const Control> controls) {
    Session& s = session();
    const auto colours = s.colours();
    const double font = table_font();
    calling_layout = make_grid(columns, 1, p_, p_);
    // The position in this list is the suit number given to on_call: 0 for the spade, 3 for the
    // diamond, 5 for RJ2. Changing the order changes what a press means.
    static constexpr const char* kSuitIcons[6] = {"spade.png", "heart.png", "club.png",
                                                  "diamond.png", "BJ2.png", "RJ2.png"};
    for (std::size_t i = 0; i < 6; ++i) {
        wk::ImageButtonOptions o;
        o.source = qs(s.must_find((s.paths().card_path / kSuitIcons[i]).string()));
        auto* b = new wk::ImageButton(o);
        b->setEnabled(false);
        debounce_util::bind_debounced_once(
            static_cast<QAbstractButton*>(b), &QAbstractButton::clicked,
            [b, i, on_call] {
                if (on_call) on_call(b, static_cast<int>(i));
            },
            0.5);
        calling_buttons[i] = b;
        // The root keeps the same button under the same index, so both arrays must be filled in
        // step.
        root->calling_buttons[i] = b;
        add(calling_layout, b, hints(0.06, 1));
    }
    // The buttons are written through `target` into the screen's own members, which makes them
    // available to finish and to the registry.
    for (const Control& c : controls) {
        auto* b = make_button(qs(c.text), font, c.handler, 0.5, colours, true);
        b->setEnabled(false);
        *c.target = b;
    }
    for (const Control& c : controls) add(calling_layout, c.target->data(), hints(c.width, 1));
    // The row reaches from 0.25 to 0.31 of the height, past 0.295, where the message bar starts.
    // This is why finish tells the message line to keep clear of it.
    add(root, calling_layout, hints(width, 0.06, {.center_x = 0.5, .y = 0.25}));
}

// Builds the lowest part of the table: the area for the hand, a gap, and seat 0 with the player's
// own picture, name and title. Unlike the other seats it is filled from the session straight away.
void TableScreen::build_bottom_bar() {
    Session& s = session();
    const auto texts = s.screen_texts();
    const auto colours = s.colours();
    const double font = table_font();
    bottom_bar = make_grid(4, std::nullopt, p_, p_);
    hand_layout = make_float();
    player0_box = make_box(O::Horizontal, 0);
    seat_img[0] = new wk::RobustImage(avatar_options(0, 1.1));
    player0_info_box = make_grid(1, std::nullopt, 0, 0);
    const auto params = s.params();
    // The root keeps the nickname as stored, empty if there is none; the label shows what
    // shown_nickname makes of it in the current texts.
    root->player_nickname[0] = params.nickname().value_or(std::string());
    seat_nickname[0] = make_seat_label(qs(shown_nickname(root->player_nickname[0], *texts)), font,
                                       colours.window_text_color, Qt::AlignLeft);
    // A title level without a title shows none.
    const int title_level = s.player_records().value("current_title_level", 0);
    // The test for a negative level comes before the cast, which would turn -1 into a huge index.
    // With five titles, level 4 shows the last one and level 5 shows nothing.
    const auto& titles = texts->player_level_titles;
    seat_title[0] = make_seat_label(
        title_level >= 0 && std::size_t(title_level) < titles.size() ? qs(titles[std::size_t(title_level)])
                                                                     : QString(),
        font, colours.window_text_color, Qt::AlignLeft);
    seat_host[0] = make_seat_label({}, font, colours.window_text_color, Qt::AlignLeft);
    root->player_img[0] = seat_img[0].data();
    root->player_name_label[0] = seat_nickname[0];
    root->player_title_label[0] = seat_title[0];
    root->player_host_label[0] = seat_host[0];
    add(player0_info_box, make_label(), hints(1, 0.05));
    add(player0_info_box, root->player_name_label[0], hints(1, 0.3, kCentred));
    add(player0_info_box, root->player_title_label[0], hints(1, 0.3, kCentred));
    add(player0_info_box, root->player_host_label[0], hints(1, 0.3, kCentred));
    add(player0_info_box, make_label(), hints(1, 0.05));
    add(player0_box, seat_img[0], hints(0.5, 1));
    add(player0_box, player0_info_box, hints(0.5, 0.8, kCentred));
    add(bottom_bar, hand_layout, hints(0.7, 1, kCentred));
    add(bottom_bar, make_label(), hints(0.35, 1));
    add(bottom_bar, player0_box, hints(0.3, 1, kCentred));
    // Centred on 0.1 with a height of 0.2, the bar fills the lowest fifth and stays below the
    // calling row, which starts at 0.25.
    add(root, bottom_bar, hints(1, 0.2, {.center_x = 0.5, .center_y = 0.1}));
}

// The last step of a screen's constructor. Pointers from the registry and the button members are
// used without a check for null, so the build steps must all have run. `translatable` holds the
// widgets that the root adds to its list for a change of language.
void TableScreen::finish(std::initializer_list<QWidget*> translatable) {
    for (QWidget* w : translatable) root->translatable_widgets.append(w);
    for (const auto& [w, name] : registry()) w->setObjectName(name);
    // The suit buttons are in no registry, so they are named by index here: calling_buttons_0 to
    // calling_buttons_5.
    for (std::size_t i = 0; i < 6; ++i) calling_buttons[i]->setObjectName(QString("calling_buttons_%1").arg(i));

    // The table widget's own members.
    root->hand_layout = hand_layout;
    // From here on the root reaches the same widgets through its own members; ownership stays with
    // their parents. A member left out here would keep its earlier value in the root.
    root->play_button = play_button.data();
    root->message_label = message_label;
    root->score_label = score_label.data();
    root->called_label = called_label.data();
    root->trump_label = trump_label.data();
    root->score_label_2 = score_label_2;
    root->called_img = called_img;
    root->trump_img = trump_img;
    root->deck_img = deck_img.data();
    root->bottom_card_box = bottom_card_box;
    root->top_bar = top_bar;
    root->bottom_bar = bottom_bar;
    root->assign_button = assign_button.data();
    // Neither the middle row nor the root is listed in a registry, so both are named by hand.
    table_layout->setObjectName("table_layout");
    root->setObjectName("root");

    // The label is held by a more general type, hence the cast to reach this method.
    if (auto* line = dynamic_cast<MessageLabel*>(message_label.data())) line->keep_clear_of(calling_layout);
    // Done after the tree is complete. Qt hides a widget when its parent changes, so show() has to
    // follow, and the geometry is set by hand because the root missed earlier resizes of the
    // screen.
    root->setParent(this);
    root->setGeometry(rect());
    root->show();
    // Comes after setGeometry, since the position is worked out from the root's width and height.
    place_deck();
}

// Serves two purposes: names for finish, through registry(), and the list the destructor goes
// through for widgets without a parent. A new records widget left out here would get no name and
// could stay undeleted.
TableScreen::Registry TableScreen::records_registry() const {
    return {{level_star, "level_star"},
            {title_belt, "title_belt"},
            {level_up_img, "level_up_img"},
            {title_up_img, "title_up_img"},
            {exp_progress_bar, "exp_progress_bar"},
            {level_value_label, "level_value_label"},
            {title_value_label, "title_value_label"},
            {win_value_label, "win_value_label"},
            {lose_value_label, "lose_value_label"},
            {best_value_label, "best_value_label"},
            {worst_value_label, "worst_value_label"}};
}

// The parts made by build_indicator_boxes. A screen that calls that step adds this list to its
// registry.
TableScreen::Registry TableScreen::indicator_registry() const {
    return {{called_box, "called_box"}, {called_label, "called_label"}, {called_img, "called_img"},
            {trump_box, "trump_box"},   {trump_label, "trump_label"},   {trump_img, "trump_img"},
            {score_box, "score_box"},   {score_label, "score_label"},   {score_label_2, "score_label_2"}};
}

// Seat widgets are held in arrays by seat number but named after the player, so seat_img[2]
// becomes player2_img.
TableScreen::Registry TableScreen::top_seat_registry() const {
    return {{player2_box, "player2_box"},
            {seat_img[2], "player2_img"},
            {player2_info_box, "player2_info_box"},
            {seat_nickname[2], "player2_nickname_label"},
            {seat_title[2], "player2_title_label"},
            {seat_host[2], "player2_host_label"}};
}

// The parts made by build_table_area, with both side seats. The row itself is left out, as finish
// names it, and the empty gap labels stay unnamed.
TableScreen::Registry TableScreen::table_area_registry() const {
    return {{player2_trick_box, "player2_trick_box"},
            {player3_box, "player3_box"},
            {seat_img[3], "player3_img"},
            {player3_info_box, "player3_info_box"},
            {seat_nickname[3], "player3_nickname_label"},
            {seat_title[3], "player3_title_label"},
            {seat_host[3], "player3_host_label"},
            {player3_trick_box, "player3_trick_box"},
            {bottom_card_box, "bottom_card_box"},
            {deck_img, "deck_img"},
            {player1_trick_box, "player1_trick_box"},
            {player1_box, "player1_box"},
            {seat_img[1], "player1_img"},
            {player1_info_box, "player1_info_box"},
            {seat_nickname[1], "player1_nickname_label"},
            {seat_title[1], "player1_title_label"},
            {seat_host[1], "player1_host_label"},
            {player0_trick_box, "player0_trick_box"}};
}

// Joins the message bar with the calling row. It lists the three control buttons held by the base
// class; a screen with more adds its own.
TableScreen::Registry TableScreen::calling_registry() const {
    return {{message_bar, "message_bar"},         {message_label, "message_label"},
            {calling_layout, "calling_layout"},   {reselect_button, "reselect_button"},
            {assign_button, "assign_button"},     {play_button, "play_button"}};
}

// The parts made by build_bottom_bar, with seat 0 named in the same way as the other seats.
TableScreen::Registry TableScreen::bottom_registry() const {
    return {{bottom_bar, "bottom_bar"},
            {hand_layout, "hand_layout"},
            {player0_box, "player0_box"},
            {seat_img[0], "player0_img"},
            {player0_info_box, "player0_info_box"},
            {seat_nickname[0], "player0_nickname_label"},
            {seat_title[0], "player0_title_label"},
            {seat_host[0], "player0_host_label"}};
}

// Calls the overload that takes the root and a set of widgets, not itself. The fields are filled
// by position, and the six labels share one type, so two of them swapped would compile and show
// the wrong values.
void register_records_widgets(const TableScreen& s) {
    register_records_widgets(s.root, RecordsWidgets{s.level_star, s.title_belt, s.level_up_img, s.title_up_img,
                                                    s.exp_progress_bar, s.level_value_label, s.title_value_label,
                                                    s.win_value_label, s.lose_value_label, s.best_value_label,
                                                    s.worst_value_label});
}

}  // namespace tessaro
