#include "tessaro/screens/single_player_screen.h"

#include "tessaro/progress/records_widgets.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <string>

#include "debounce_util/debounce_util.h"
#include "tessaro/session/session.h"
#include "tessaro/session/shared_constants.h"
#include "widget_kit/units.h"

namespace tessaro {
namespace wk = widget_kit;

namespace {

// The toolkit's size for a widget without a size hint.
constexpr double kDefaultWidgetSize = 100;

wk::Hints hints(std::optional<double> sx, std::optional<double> sy, wk::PosHint pos = {}) {
    wk::Hints h;
    h.size_hint_x = sx;
    h.size_hint_y = sy;
    h.pos_hint = pos;
    if (!sx) h.width = kDefaultWidgetSize;
    if (!sy) h.height = kDefaultWidgetSize;
    return h;
}

constexpr wk::PosHint kCentred{.center_x = 0.5, .center_y = 0.5};

void add(QWidget* parent, QWidget* child, const wk::Hints& h) {
    child->setParent(parent);
    static_cast<wk::HintLayout*>(parent->layout())->add_widget(child, h);
    child->show();
}

QWidget* make_box(wk::BoxLayout::Orientation o, double spacing) {
    auto* w = new QWidget;
    auto* l = new wk::BoxLayout(o, w);
    l->set_spacing(spacing);
    return w;
}

QWidget* make_grid(std::optional<int> cols, std::optional<int> rows, double padding, double spacing) {
    auto* w = new QWidget;
    auto* l = new wk::GridLayout(w);
    l->set_cols(cols);
    l->set_rows(rows);
    l->set_padding(padding);
    l->set_spacing(spacing);
    return w;
}

QWidget* make_float() {
    auto* w = new QWidget;
    new wk::FloatLayout(w);
    return w;
}

void set_font_px(QWidget* w, double px) {
    QFont f = w->font();
    f.setPixelSize(std::max(1, int(std::lround(px))));
    w->setFont(f);
}

void set_text_colour(QLabel* l, const Colour& c) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, wk::to_qcolor(c));
    l->setPalette(pal);
}

// A plain label; `font_px` <= 0 keeps the default font.
QLabel* make_label(const QString& text = {}, double font_px = 0) {
    auto* l = new QLabel(text);
    if (font_px > 0) set_font_px(l, font_px);
    return l;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SinglePlayerScreen::SinglePlayerScreen(SinglePlayerHandlers handlers, QSize window, QString message,
                                       QWidget* parent)
    : QWidget(parent), handlers_(std::move(handlers)), window_(window), message_(std::move(message)) {
    if (window_.isEmpty()) window_ = size();
    p_ = 0.01 * std::min(window_.width(), window_.height());
    resize(window_);

    auto* root_widget = new GameScreen;
    new wk::FloatLayout(root_widget);
    root = root_widget;

    build_records();
    build_top_bar();
    build_table_area();
    build_lower_bands();

    for (QWidget* w : std::initializer_list<QWidget*>{
             called_label, trump_label, score_label, help_button, friend_button, new_button, load_button,
             save_button, settings_button, history_button, language_button, login_button, dashboard_button,
             reselect_button, assign_button, play_button, auto_play_button})
        root->translatable_widgets.append(w);
    name_all();

    root->setParent(this);
    root->setGeometry(rect());
    root->show();
    register_records_widgets(*this);
}

void SinglePlayerScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (root) root->setGeometry(rect());
}

void SinglePlayerScreen::build_records() {
    Session& s = session();
    const auto img = s.paths().img_path;
    auto image = [&](const std::string& file, wk::FitMode mode) {
        wk::AsyncImageOptions o;
        o.source = qs(s.must_find((img / file).string()));
        o.fit_mode = mode;
        return new wk::AsyncImage(o);
    };
    level_star = image("level_star.png", wk::FitMode::Contain);
    const auto records = s.player_records();
    const int title_level = records.value("current_title_level", 0);
    title_belt = image("title_belt_" + std::to_string(title_level + 1) + ".png", wk::FitMode::Contain);
    const auto [scale_x, scale_y] =
        GameScreen::state().with([](const TableFields& f) { return std::pair{f.scale_x, f.scale_y}; });
    for (auto* target : {&level_up_img, &title_up_img}) {
        *target = image(target == &level_up_img ? "level_up.zip" : "title_up.zip", wk::FitMode::Fill);
        wk::Hints h;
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

void SinglePlayerScreen::build_top_bar() {
    using O = wk::BoxLayout::Orientation;
    Session& s = session();
    const auto texts = s.texts();
    const auto colours = s.colours();
    const bool logged_in = s.IS_LOGGED_IN.load();
    const double font = GameScreen::state().with([](const TableFields& f) { return f.font_size; });

    auto button = [&](const std::string& text, double font_px, ButtonHandler handler, double interval,
                      bool set_colour_late = false) {
        wk::RoundedButtonImgOptions o;
        o.text = qs(text);
        o.font_size = font_px;
        if (!set_colour_late) o.color = colours.bn_text_color;
        auto* b = new wk::RoundedButtonImg(o);
        if (set_colour_late) b->set_text_color(colours.bn_text_color);
        b->set_bg_color(colours.button_color);
        debounce_util::bind_debounced_once(
            static_cast<QAbstractButton*>(b), &QAbstractButton::clicked,
            [b, handler] {
                if (handler) handler(b);
            },
            interval);
        return b;
    };
    auto caption = [&](const std::string& text) {
        wk::RoundedLabelOptions o;
        o.text = qs(text);
        o.font_size = font;
        o.color = colours.bn_text_color;
        auto* l = new wk::RoundedLabel(o);
        l->set_bg_color(colours.button_color);
        return l;
    };
    auto blank_icon = [&] {
        wk::AsyncImageOptions o;
        o.source = qs(s.paths().EMPTY_IMAGE);
        o.fit_mode = wk::FitMode::Contain;
        return new wk::AsyncImage(o);
    };
    const wk::Hints half = hints(1, 0.45);
    const wk::Hints cap = hints(1, 0.5);
    const wk::Hints centred_half = hints(1, 0.5, kCentred);

    // 1. help and friends
    help_box = make_box(O::Vertical, p_);
    help_button = button(texts->help_label_text, font, handlers_.open_help_popup, 2);
    friend_button = button(texts->friend_label_text, font, handlers_.initialize_friend_panel, 2);
    add(help_box, help_button, half);
    add(help_box, friend_button, half);
    // 2-4. called suit, trump, score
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
    score_label_2 = make_label({}, font);
    score_label_2->setAlignment(Qt::AlignCenter);
    set_text_colour(score_label_2, colours.window_text_color);
    add(score_box, score_label, cap);
    add(score_box, score_label_2, centred_half);
    // 5-7. gap, top seat, gap
    auto* spacer_1 = make_label();
    player2_box = make_box(O::Horizontal, 0);
    wk::AsyncImageOptions avatar;
    const auto avatars = s.read([](const SharedState& st) { return st.avatar_files; });
    avatar.source = qs((s.paths().avatar_path / (avatars.size() > 2 ? avatars[2] : std::string())).string());
    avatar.fallback_source = qs((s.paths().avatar_path / std::string(avatar_files_default[2])).string());
    avatar.fit_mode = wk::FitMode::Contain;
    avatar.anim_delay = 1.3;
    seat_img[2] = new wk::RobustImage(avatar);
    player2_info_box = make_grid(1, std::nullopt, 0, 0);
    auto seat_label = [&](const QString& text) {
        QLabel* l = make_label(text, font);
        set_text_colour(l, colours.window_text_color);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setWordWrap(true);  // the text box follows the label's size
        return l;
    };
    seat_nickname[2] = seat_label(qs(texts->player_name_text) + "2");
    seat_title[2] = seat_label({});
    seat_host[2] = seat_label({});
    root->player_img[2] = seat_img[2].data();
    root->player_name_label[2] = seat_nickname[2];
    root->player_title_label[2] = seat_title[2];
    root->player_host_label[2] = seat_host[2];
    add(player2_info_box, make_label(), hints(1, 0.05));
    add(player2_info_box, root->player_name_label[2], hints(1, 0.3, kCentred));
    add(player2_info_box, root->player_title_label[2], hints(1, 0.3, kCentred));
    add(player2_info_box, root->player_host_label[2], hints(1, 0.3, kCentred));
    add(player2_info_box, make_label(), hints(1, 0.05));
    add(player2_box, seat_img[2], hints(0.5, 1));
    add(player2_box, player2_info_box, hints(0.5, 0.8, kCentred));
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
    const double font_size_scale = s.language() == "ENG" ? 0.9 : 1.0;
    settings_button =
        button(texts->settings_button_text, font_size_scale * font, handlers_.open_settings_popup, 2);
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
    dashboard_button =
        button(texts->dashboard_button_text, font_size_scale * font, handlers_.initialize_dashboard, 5);
    dashboard_button->setEnabled(logged_in);
    add(login_box, login_button, half);
    add(login_box, dashboard_button, half);

    top_bar = make_grid(11, 1, p_, p_);
    const std::pair<QWidget*, std::optional<double>> cells[] = {
        {help_box, 0.1},  {called_box, 0.08}, {trump_box, 0.08},       {score_box, 0.08},
        {spacer_1, 0.1},  {player2_box, 0.25}, {spacer_2, std::nullopt}, {new_box, 0.08},
        {save_box, 0.1},  {history_box, 0.1}, {login_box, 0.12}};
    for (const auto& [w, width] : cells)
        add(top_bar, w, hints(width, 1, w == player2_box ? kCentred : wk::PosHint{}));
    add(root, top_bar, hints(1, 0.15, {.top = 1}));
}

void SinglePlayerScreen::build_table_area() {
    using O = wk::BoxLayout::Orientation;
    Session& s = session();
    const auto texts = s.texts();
    const auto colours = s.colours();
    const auto& env = GameScreen::environment();
    const double cds = env.card_display_scale;
    const auto [font, card_w, card_h] = GameScreen::state().with(
        [](const TableFields& f) { return std::tuple{f.font_size, f.card_width, f.card_height}; });
    const auto avatars = s.read([](const SharedState& st) { return st.avatar_files; });

    player2_trick_box = make_float();
    root->player_trick_box[2] = player2_trick_box;
    add(root, player2_trick_box, hints(0.3, 0.2 * cds, {.center_x = 0.5, .y = 0.9}));

    table_layout = make_grid(7, 1, p_, p_);
    auto seat = [&](std::size_t i, bool avatar_first, double delay, Qt::Alignment align) {
        QWidget* box = make_box(O::Horizontal, 0);
        wk::AsyncImageOptions o;
        o.source = qs((s.paths().avatar_path / (avatars.size() > size_t(i) ? avatars[i] : std::string())).string());
        o.fallback_source = qs((s.paths().avatar_path / std::string(avatar_files_default[i])).string());
        o.fit_mode = wk::FitMode::Contain;
        o.anim_delay = delay;
        seat_img[i] = new wk::RobustImage(o);
        QWidget* info = make_grid(1, std::nullopt, 0, 0);
        auto label = [&](const QString& text) {
            QLabel* l = make_label(text, font);
            set_text_colour(l, colours.window_text_color);
            l->setAlignment(align | Qt::AlignVCenter);
            l->setWordWrap(true);
            return l;
        };
        seat_nickname[i] = label(qs(texts->player_name_text) + QString::number(i));
        seat_title[i] = label({});
        seat_host[i] = label({});
        root->player_img[i] = seat_img[i].data();
        root->player_name_label[i] = seat_nickname[i];
        root->player_title_label[i] = seat_title[i];
        root->player_host_label[i] = seat_host[i];
        add(info, make_label(), hints(1, 0.05));
        add(info, seat_nickname[i], hints(1, 0.3));
        add(info, seat_title[i], hints(1, 0.3));
        add(info, seat_host[i], hints(1, 0.3));
        add(info, make_label(), hints(1, 0.05));
        if (avatar_first) add(box, seat_img[i], hints(0.5, 1));
        add(box, info, hints(0.5, 0.3, {.center_y = 0.5}));
        if (!avatar_first) add(box, seat_img[i], hints(0.5, 1));
        return std::pair{box, info};
    };
    std::tie(player3_box, player3_info_box) = seat(3, false, 1.7, Qt::AlignRight);
    player3_trick_box = make_float();
    bottom_card_box = make_float();
    player1_trick_box = make_float();
    std::tie(player1_box, player1_info_box) = seat(1, true, 1.9, Qt::AlignLeft);
    root->player_trick_box[3] = player3_trick_box;
    root->player_trick_box[1] = player1_trick_box;

    wk::AsyncImageOptions back;
    back.source = qs(s.paths().CARD_BACK);
    back.fit_mode = wk::FitMode::Contain;
    deck_img = new wk::AsyncImage(back);
    wk::Hints dh;
    dh.size_hint_x = std::nullopt;
    dh.size_hint_y = std::nullopt;
    dh.width = card_w * cds;
    dh.height = card_h * cds;
    dh.pos_hint = kCentred;
    deck_img->setParent(bottom_card_box);
    static_cast<wk::HintLayout*>(bottom_card_box->layout())->add_widget(deck_img, dh);
    deck_img->resize(QSizeF(*dh.width, *dh.height).toSize());

    const std::pair<QWidget*, std::pair<double, double>> cells[] = {
        {make_label(), {0.02, 1}},   {player3_box, {0.2, 0.8}},       {player3_trick_box, {0.1, 1}},
        {bottom_card_box, {0.3, 1}}, {player1_trick_box, {0.1, 1}},   {player1_box, {0.22, 0.8}},
        {make_label(), {0.05, 1}}};
    for (const auto& [w, size] : cells) add(table_layout, w, hints(size.first, size.second));
    add(root, table_layout, hints(1, 0.45, {.x = 0, .y = 0.4}));

    player0_trick_box = make_float();
    root->player_trick_box[0] = player0_trick_box;
    add(root, player0_trick_box, hints(0.3, 0.2 * cds, {.center_x = 0.5, .center_y = 0.35}));
}

void SinglePlayerScreen::build_lower_bands() {
    using O = wk::BoxLayout::Orientation;
    Session& s = session();
    const auto texts = s.texts();
    const auto colours = s.colours();
    const double font = GameScreen::state().with([](const TableFields& f) { return f.font_size; });

    // Message bar: full width, the toolkit's default height.
    message_bar = make_grid(3, 1, p_, p_);
    message_label = make_label(message_, font);
    QFont bold = message_label->font();
    bold.setBold(true);
    message_label->setFont(bold);
    message_label->setAlignment(Qt::AlignCenter);
    set_text_colour(message_label, colours.window_text_color);
    const wk::PosHint mid{.center_x = 0.5, .y = 0.5};
    add(message_bar, make_label({}, font), hints(0.3, 1, mid));
    add(message_bar, message_label, hints(0.4, 1, mid));
    add(message_bar, make_label({}, font), hints(0.3, 1, mid));
    add(root, message_bar, hints(1, std::nullopt, {.center_x = 0.5, .y = 0.295}));

    // Calling row: six suit buttons and four play controls, all disabled.
    calling_layout = make_grid(10, 1, p_, p_);
    static constexpr const char* kSuitIcons[6] = {"spade.png", "heart.png", "club.png",
                                                  "diamond.png", "BJ2.png", "RJ2.png"};
    for (std::size_t i = 0; i < 6; ++i) {
        wk::ImageButtonOptions o;
        o.source = qs(s.must_find((s.paths().card_path / kSuitIcons[i]).string()));
        auto* b = new wk::ImageButton(o);
        b->setEnabled(false);
        debounce_util::bind_debounced_once(
            static_cast<QAbstractButton*>(b), &QAbstractButton::clicked,
            [this, b, i] {
                if (handlers_.calling_trump) handlers_.calling_trump(b, static_cast<int>(i));
            },
            0.5);
        calling_buttons[i] = b;
        root->calling_buttons[i] = b;
        add(calling_layout, b, hints(0.06, 1));
    }
    auto control = [&](const std::string& text, double width, const ButtonHandler& handler) {
        wk::RoundedButtonImgOptions o;
        o.text = qs(text);
        o.font_size = font;
        o.color = colours.bn_text_color;
        auto* b = new wk::RoundedButtonImg(o);
        b->set_bg_color(colours.button_color);
        b->setEnabled(false);
        debounce_util::bind_debounced_once(
            static_cast<QAbstractButton*>(b), &QAbstractButton::clicked,
            [b, handler] {
                if (handler) handler(b);
            },
            0.5);
        add(calling_layout, b, hints(width, 1));
        return b;
    };
    reselect_button = control(texts->reselect_button_text, 0.25, handlers_.reselect_cards);
    assign_button = control(texts->assign_button_text, 0.2, handlers_.confirm_assign);
    play_button = control(texts->play_button_text, 0.2, handlers_.confirm_play);
    auto_play_button = control(texts->auto_button_text, 0.25, handlers_.auto_play_toggle);
    add(root, calling_layout, hints(0.7, 0.06, {.center_x = 0.5, .y = 0.25}));

    // Bottom bar: the hand and the local seat.
    bottom_bar = make_grid(4, std::nullopt, p_, p_);
    hand_layout = make_float();
    add(bottom_bar, hand_layout, hints(0.7, 1, kCentred));
    add(bottom_bar, make_label(), hints(0.35, 1));
    player0_box = make_box(O::Horizontal, 0);
    wk::AsyncImageOptions o;
    const auto avatars = s.read([](const SharedState& st) { return st.avatar_files; });
    o.source = qs((s.paths().avatar_path / (avatars.empty() ? std::string() : avatars[0])).string());
    o.fallback_source = qs((s.paths().avatar_path / std::string(avatar_files_default[0])).string());
    o.fit_mode = wk::FitMode::Contain;
    o.anim_delay = 1.1;
    seat_img[0] = new wk::RobustImage(o);
    player0_info_box = make_grid(1, std::nullopt, 0, 0);
    auto label = [&](const QString& text) {
        QLabel* l = make_label(text, font);
        set_text_colour(l, colours.window_text_color);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setWordWrap(true);
        return l;
    };
    const auto params = s.params();
    seat_nickname[0] = label(qs(params.nickname().value_or(std::string())));
    const int title_level = s.player_records().value("current_title_level", 0);
    const auto& titles = texts->player_level_titles;
    seat_title[0] = label(title_level >= 0 && size_t(title_level) < titles.size() ? qs(titles[static_cast<std::size_t>(title_level)]) : QString());
    seat_host[0] = label({});
    root->player_img[0] = seat_img[0].data();
    root->player_name_label[0] = seat_nickname[0];
    root->player_title_label[0] = seat_title[0];
    root->player_host_label[0] = seat_host[0];
    add(player0_info_box, make_label(), hints(1, 0.05));
    add(player0_info_box, seat_nickname[0], hints(1, 0.3, kCentred));
    add(player0_info_box, seat_title[0], hints(1, 0.3, kCentred));
    add(player0_info_box, seat_host[0], hints(1, 0.3, kCentred));
    add(player0_info_box, make_label(), hints(1, 0.05));
    add(player0_box, seat_img[0], hints(0.5, 1));
    add(player0_box, player0_info_box, hints(0.5, 0.8, kCentred));
    add(bottom_bar, player0_box, hints(0.3, 1, kCentred));
    add(root, bottom_bar, hints(1, 0.2, {.center_x = 0.5, .center_y = 0.1}));
}

std::vector<QWidget*> SinglePlayerScreen::registered_widgets() const {
    std::vector<QWidget*> out = {level_star, title_belt, level_up_img, title_up_img, exp_progress_bar,
                                 level_value_label, title_value_label, win_value_label, lose_value_label,
                                 best_value_label, worst_value_label,
                                 // top bar
                                 help_box, help_button, friend_button, called_box, called_label, called_img,
                                 trump_box, trump_label, trump_img, score_box, score_label, score_label_2,
                                 player2_box, seat_img[2], player2_info_box, seat_nickname[2], seat_title[2],
                                 seat_host[2], new_box, new_button, load_button, save_box, save_button,
                                 settings_button, history_box, history_button, language_button, login_box,
                                 login_button, dashboard_button, top_bar,
                                 // table area
                                 player2_trick_box, player3_box, seat_img[3], player3_info_box, seat_nickname[3],
                                 seat_title[3], seat_host[3], player3_trick_box, bottom_card_box, deck_img,
                                 player1_trick_box, player1_box, seat_img[1], player1_info_box, seat_nickname[1],
                                 seat_title[1], seat_host[1], player0_trick_box,
                                 // lower bands
                                 message_bar, message_label, calling_layout, reselect_button, assign_button,
                                 play_button, auto_play_button, bottom_bar, hand_layout, player0_box, seat_img[0],
                                 player0_info_box, seat_nickname[0], seat_title[0], seat_host[0]};
    return out;
}

void SinglePlayerScreen::name_all() {
    const char* names[] = {"level_star", "title_belt", "level_up_img", "title_up_img", "exp_progress_bar",
                           "level_value_label", "title_value_label", "win_value_label", "lose_value_label",
                           "best_value_label", "worst_value_label",
                           "help_box", "help_button", "friend_button", "called_box", "called_label", "called_img",
                           "trump_box", "trump_label", "trump_img", "score_box", "score_label", "score_label_2",
                           "player2_box", "player2_img", "player2_info_box", "player2_nickname_label",
                           "player2_title_label", "player2_host_label", "new_box", "new_button", "load_button",
                           "save_box", "save_button", "settings_button", "history_box", "history_button",
                           "language_button", "login_box", "login_button", "dashboard_button", "top_bar",
                           "player2_trick_box", "player3_box", "player3_img", "player3_info_box",
                           "player3_nickname_label", "player3_title_label", "player3_host_label",
                           "player3_trick_box", "bottom_card_box", "deck_img", "player1_trick_box", "player1_box",
                           "player1_img", "player1_info_box", "player1_nickname_label", "player1_title_label",
                           "player1_host_label", "player0_trick_box",
                           "message_bar", "message_label", "calling_layout", "reselect_button", "assign_button",
                           "play_button", "auto_play_button", "bottom_bar", "hand_layout", "player0_box",
                           "player0_img", "player0_info_box", "player0_nickname_label", "player0_title_label",
                           "player0_host_label"};
    const auto widgets = registered_widgets();
    static_assert(std::size(names) == 75);
    for (size_t i = 0; i < widgets.size() && i < std::size(names); ++i) widgets[i]->setObjectName(names[i]);
    for (std::size_t i = 0; i < 6; ++i) calling_buttons[i]->setObjectName(QString("calling_buttons_%1").arg(i));

    // The table widget's own members.
    root->hand_layout = hand_layout;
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
    root->save_button = save_button.data();
    root->history_button = history_button.data();
    root->auto_play_button = auto_play_button.data();
    table_layout->setObjectName("table_layout");
    root->setObjectName("root");
}

}  // namespace tessaro
