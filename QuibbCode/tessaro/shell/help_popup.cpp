/*
 * Builds the help popup and everything it shows: its texts in English or Chinese, the four demo
 * video cards and the row of buttons below them. Addresses come from the session's game
 * parameters, with the built-in parameters as the fallback. A press on a card or a page button
 * first dismisses the popup and opens the page a moment later, so the delayed closures carry
 * copies or guarded pointers instead of relying on widgets that may be gone. The popup deletes
 * itself after it is dismissed, whether by a button or by its own timer.
 */
#include "tessaro/shell/help_popup.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "debounce_util/debounce_util.h"
#include "tessaro/session/game_params.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/popup_look.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/tour_link.h"
#include "tessaro/app_services/web_opener.h"
#include "tessaro/screens/single_player_screen.h"
#include "tessaro/table/game_screen.h"
#include "tessaro/table/shown_table.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"
#include "widget_kit/line_label.h"

namespace tessaro {

using nlohmann::ordered_json;

namespace {

void open_in_browser(const std::string& url, const TableViewHooks* table) {
    // The table's hooks go along with the platform; null means that no table takes part in the
    // opening.
    WebPlatform platform;
    platform.table = table;
    open_urls(url, platform);
}

void open_address(const HelpUrlOpener& opener, const std::string& url) {
    // An opener given by the caller wins. Without one the browser is used, and no table hooks are
    // passed.
    if (opener) opener(url);
    else open_in_browser(url, nullptr);
}

QFont sized_font(QFont font, double px, bool bold = false) {
    // Qt accepts only pixel sizes above zero, so the rounded size is held at 1 or more: 17.28
    // gives 17, and 0.3 would round to 0 but gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    font.setBold(bold);
    return font;
}

void set_text_colour(QLabel* label, const QColor& colour) {
    // The transparent background lets the card's painted grey show behind the text. name() writes
    // the colour as #rrggbb, so an alpha value is not carried over.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
}

const ordered_json* language_record(const ordered_json& game_params, bool zh) {
    // Returns a pointer into game_params, valid only while that object lives and is unchanged.
    // Null stands for a language record that is absent or of the wrong type; find gives end() even
    // when game_params itself is not an object.
    const auto video = game_params.find("video");
    if (video == game_params.end() || !video->is_object()) return nullptr;
    const auto rec = video->find(zh ? "chn" : "eng");
    return rec != video->end() && rec->is_object() ? &*rec : nullptr;
}

}  // namespace

HelpTexts help_texts(bool zh) {
    // The texts are given by position, so both branches must keep the order of HelpTexts' fields:
    // title, tour, rules, video header, more videos, close.
    if (zh)
        return {QStringLiteral("帮助 / Help"), QStringLiteral("新手引导"), QStringLiteral("游戏规则"),
                QStringLiteral("观看演示视频（会打开浏览器）"), QStringLiteral("更多视频"), QStringLiteral("关闭")};
    return {QStringLiteral("Help"),
            QStringLiteral("Onboarding Tour"),
            QStringLiteral("Game Rules"),
            QStringLiteral("Watch Demo Videos (will open browser)"),
            QStringLiteral("More videos"),
            QStringLiteral("Close")};
}

std::string video_address(const ordered_json& game_params, bool zh, const std::string& key) {
    // The loop runs over a single record, so that break can jump straight to the fallback below
    // when there is none. A string under the key is returned even if it is empty; an absent key or
    // another type falls through.
    for (const ordered_json* rec : {language_record(game_params, zh)}) {
        if (!rec) break;
        const auto it = rec->find(key);
        if (it != rec->end() && it->is_string()) return it->get<std::string>();
    }
    // The built-in parameters are loaded once, at the first fallback. The same language is looked
    // up again, so a Chinese address that is not found is never replaced by the English one. If
    // the built-in set has none either, the result is empty.
    static const ordered_json builtin = builtin_game_params();
    const ordered_json* rec = language_record(builtin, zh);
    if (rec && rec->contains(key) && (*rec)[key].is_string()) return (*rec)[key].get<std::string>();
    return {};
}

std::vector<DemoVideo> demo_videos(bool zh, const ordered_json& game_params) {
    struct Words {
        const char* en_title;
        const char* en_sub;
        const char* zh_title;
        const char* zh_sub;
    };
    static const Words words[4] = {
        {"Demo 1: Regular Gameplay Walkthrough", "Learn the basics.", "演示 1：常规游戏流程", "了解基础玩法。"},
        {"Demo 2: Calling & Anti-calling", "How calling and anti-calling work.", "演示 2：叫牌与反主",
         "叫牌与反主规则讲解。"},
        {"Demo 3: Tractors & Combos (Flush)", "Pairs, tractors, and flush patterns.", "演示 3：拖拉机与甩牌",
         "对子、拖拉机与甩牌。"},
        {"Demo 4: Find a partner or 1v3 Strategy", "What to do when you have both calling cards.",
         "演示 4：找队友与一打三策略", "叫牌后又拿到同样花色的7（扒锅）时的策略。"},
    };
    std::vector<DemoVideo> out;
    for (int i = 0; i < 4; ++i) {
        const Words& w = words[i];
        out.push_back({QString::fromUtf8(zh ? w.zh_title : w.en_title), QString::fromUtf8(zh ? w.zh_sub : w.en_sub),
                       video_address(game_params, zh, "demo_" + std::to_string(i + 1)), std::nullopt});
    }
    return out;
}

std::string how_url(const std::string& site_base_url, bool zh) {
    // The path brings its own leading slash, so a base address that ends in one would give two in
    // a row.
    return site_base_url + (zh ? "/how?lang=zh-hans" : "/how?lang=en");
}

bool help_is_chinese(const std::optional<std::string>& language) {
    // An unset language counts as English. Otherwise the comparison ignores case: "chn" and "Chn"
    // are Chinese, and any other code gives the English texts.
    if (!language) return false;
    std::string upper = *language;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "CHN";
}

// ---- VideoCard -------------------------------------------------------------------

VideoCard::VideoCard(VideoCardOptions options, QWidget* parent)
    : QAbstractButton(parent),
      url(std::move(options.url)),
      parent_popup(options.parent_popup),
      open_page(std::move(options.open_page)),
      metrics_(options.metrics),
      thumb_w_(widget_kit::dp(50)),
      radius_(metrics().font_size) {
    // The initialiser list already calls metrics() for the corner radius, so metrics_ must stay
    // declared before radius_ in the class: members are initialised in the order of their
    // declaration.
    const TableMetrics sizes = metrics();
    const double font = sizes.font_size;
    const double spacing = widget_kit::dp(session().layout().SPACING_SIZE * sizes.scale);
    auto* box = new QHBoxLayout(this);
    box->setSpacing(static_cast<int>(spacing));
    box->setContentsMargins(QMargins(1, 1, 1, 1) * static_cast<int>(spacing));

    if (options.thumb_source && !options.thumb_source->isEmpty()) {
        widget_kit::AsyncImageOptions pic;
        pic.source = *options.thumb_source;
        pic.fit_mode = widget_kit::FitMode::Contain;
        thumb = new widget_kit::AsyncImage(pic, this);
    } else {
        // An absent or empty picture source gives a red play mark instead. Both kinds end up in
        // `thumb`, so the code below treats them alike.
        auto* mark = new QLabel(QStringLiteral("▶"), this);
        mark->setAlignment(Qt::AlignCenter);
        mark->setFont(sized_font(mark->font(), font * 2));
        set_text_colour(mark, QColor::fromRgbF(0.8f, 0.0f, 0.0f, 1.0f));
        thumb = mark;
    }
    thumb->setObjectName(QStringLiteral("thumb"));
    // The width is fixed because text_wrap_width subtracts exactly this amount from the card's
    // width.
    thumb->setFixedWidth(static_cast<int>(thumb_w_));
    box->addWidget(thumb);

    auto* text_box = new QVBoxLayout;
    text_box->setSpacing(static_cast<int>(spacing));
    title_lbl = new QLabel(options.title, this);
    title_lbl->setObjectName(QStringLiteral("title_lbl"));
    title_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_lbl->setFont(sized_font(title_lbl->font(), font * 1.2));
    title_lbl->setWordWrap(true);
    set_text_colour(title_lbl, QColor(0x11, 0x11, 0x11));
    subtitle_lbl = new QLabel(options.subtitle, this);
    subtitle_lbl->setObjectName(QStringLiteral("subtitle_lbl"));
    subtitle_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    subtitle_lbl->setFont(sized_font(subtitle_lbl->font(), font));
    subtitle_lbl->setWordWrap(true);
    set_text_colour(subtitle_lbl, QColor(0x44, 0x44, 0x44));
    text_box->addWidget(title_lbl);
    text_box->addWidget(subtitle_lbl);
    box->addLayout(text_box, 1);

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // A narrower card wraps its text into more lines and needs more height, so the layout must ask
    // for the height at a given width. The Maximum policy keeps a card from growing beyond what
    // its text needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    update_text_wrap();
    debounce_util::bind_debounced_once(this, &QAbstractButton::clicked, [this] { on_card_release(); }, 2.0);
}

// Without a table state the default sizes apply. With one, each call reads the current values,
// while the fonts and the corner radius keep those from construction.
TableMetrics VideoCard::metrics() const { return metrics_ ? metrics_->snapshot() : TableMetrics{}; }

double VideoCard::text_wrap_width() const {
    // What remains beside the thumbnail after an allowance of two font sizes. With a thumbnail of
    // 50 and a font size of 20, a card 400 wide leaves 310; one 80 wide would give -10, which
    // becomes 0.
    const double usable = width() - thumb_w_ - 2 * metrics().font_size;
    return usable > 0 ? usable : 0;
}

// Both labels wrap at the usable width and grow downwards (the layout gives
// each the height of its rendered text).
void VideoCard::update_text_wrap() {
    const int w = static_cast<int>(text_wrap_width());
    // A width of 0 means that there is no usable room yet. The limit is then lifted, as a maximum
    // of 0 would make the labels vanish.
    for (QLabel* label : {title_lbl.data(), subtitle_lbl.data()})
        if (label) label->setMaximumWidth(w > 0 ? w : QWIDGETSIZE_MAX);
}

void VideoCard::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // Only a changed width affects the wrapping. Height changes are passed over, since new
    // wrapping can itself cause them.
    if (event->oldSize().width() != event->size().width()) update_text_wrap();
}

void VideoCard::paintEvent(QPaintEvent*) {
    // Paints the rounded grey ground alone; the thumbnail and the labels are child widgets and
    // draw themselves on top. There is no separate look for a pressed or focused card.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f));
}

void VideoCard::on_card_release() {
    // A card without an address ignores the press and leaves the popup open.
    if (url.empty()) return;
    if (parent_popup) parent_popup->dismiss();
    // Dismissing the popup leads to its deletion, and the card may go with it before the delayed
    // call runs. The closure therefore has a guarded pointer plus copies of the address and the
    // opener: a card that is still alive supplies its current address, otherwise the copy is used.
    QPointer<VideoCard> self(this);
    // The card's address at the moment the page opens.
    widget_kit::schedule_once(0.1, [self, fallback = url, opener = open_page] {
        open_address(opener, self ? self->url : fallback);
    });
}

// ---- the popup ---------------------------------------------------------------------

widget_kit::Popup* open_help_popup(const HelpLinks& links, QAbstractButton*) {
    Session& s = session();
    const std::optional<std::string> language = s.language();
    const bool zh = help_is_chinese(language);

    const ShownTable* shown = links.shown;
    GameScreen* shown_table = shown ? shown->get() : nullptr;
    // Opening the help clears the message line of the table on show, if there is one.
    if (shown_table) widget_kit::write_line(shown_table->message_label, QString());

    const HelpTexts TXT = help_texts(zh);
    // The video and rules addresses are worked out here, at the opening. A change of language or
    // parameters while the popup is open does not alter its buttons.
    const ordered_json game_params = s.game_params();
    const std::vector<DemoVideo> videos = demo_videos(zh, game_params);
    const std::string more_videos_url = video_address(game_params, zh, "more");
    const std::string rules_url = how_url(links.site_base_url, zh);
    HelpUrlOpener opener = links.open_page;
    if (!opener) {
        // Only the address of the table's hooks is captured, and the page opens after a delay, so
        // the shown table must outlive the popup and that delay.
        const TableViewHooks* hooks = shown ? &shown->hooks() : nullptr;
        opener = [hooks](const std::string& url) { open_in_browser(url, hooks); };
    }

    // Two views of the same sizes: the popup is laid out from one snapshot, while the cards get
    // the pointer and read the live state later, so that state must outlive them.
    const TableState* metrics = shown ? &shown->tables().state() : nullptr;
    const TableMetrics ts = metrics ? metrics->snapshot() : TableMetrics{};
    const double font = ts.font_size;
    // The title, the header and the buttons at 1.2 times the table's font.
    PopupLook look = themed_look(s, ts, {});
    look.font_size = font * 1.2;
    // Qt's boxes: the cards' heights follow their widths.
    PopupFrame frame(look, PopupFrame::Arrangement::own);
    const int spacing = static_cast<int>(frame.spacing());

    QWidget* root = frame.content();
    root->setObjectName(QStringLiteral("help_root"));
    auto* root_box = new QVBoxLayout(root);
    root_box->setSpacing(spacing);
    root_box->setContentsMargins(spacing, spacing, spacing, spacing);

    auto* popup = new widget_kit::Popup(frame.options(TXT.title, 0.7, 0.9, 0.5, false), root);
    popup->setObjectName(QStringLiteral("help_popup"));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("help_scroll"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // On a screen where the scaled width would be cut down to 0, the bar still keeps one pixel.
    scroll->verticalScrollBar()->setFixedWidth(std::max(1, static_cast<int>(widget_kit::dp(3))));
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* scroll_content = new QWidget;
    auto* content_box = new QVBoxLayout(scroll_content);
    content_box->setSpacing(static_cast<int>(widget_kit::dp(2)));
    content_box->setContentsMargins(0, 0, 0, 0);

    widget_kit::RoundedLabelOptions ho;
    ho.text = TXT.demo_header;
    ho.font_size = font * 1.2;
    ho.halign = Qt::AlignLeft;
    ho.color = {0, 0, 0, 1};
    ho.size_hint_x = 1.0;
    ho.size = QSizeF(widget_kit::dp(100), font * 1.2 * 2.2);
    ho.text_box_follows_size = true;
    auto* header = new widget_kit::RoundedLabel(ho);
    header->setObjectName(QStringLiteral("demo_header"));
    // The same height as in the options above, cut to whole pixels: with a table font of 10 it is
    // 12 * 2.2 = 26.4, so 26. As a minimum it keeps the scroll layout from squeezing the header.
    header->setMinimumHeight(static_cast<int>(font * 1.2 * 2.2));

    auto* cards_box = new QWidget;
    cards_box->setObjectName(QStringLiteral("cards_box"));
    auto* grid = new QGridLayout(cards_box);
    grid->setSpacing(spacing);
    grid->setContentsMargins(spacing, spacing, spacing, spacing);
    int row = 0;
    for (const DemoVideo& v : videos) {
        VideoCardOptions vo;
        vo.title = v.title;
        vo.subtitle = v.subtitle;
        vo.url = v.url;
        vo.parent_popup = popup;
        vo.open_page = opener;
        vo.metrics = metrics;
        if (v.thumb) vo.thumb_source = QString::fromStdString(*v.thumb);
        auto* card = new VideoCard(vo, cards_box);
        // Object names count from 1 and grid rows from 0: video_card_1 sits in row 0. The row
        // moves on only in the next statement, so the two must keep this order.
        card->setObjectName(QStringLiteral("video_card_%1").arg(row + 1));
        grid->addWidget(card, row++, 0);
    }
    content_box->addWidget(header);
    content_box->addWidget(cards_box);
    // Takes up the spare height, so that few or short cards stay at the top instead of being
    // spread out.
    content_box->addStretch(1);
    scroll->setWidget(scroll_content);
    // The scroll area and the button row share the height as 85 to 15: of 1000 free pixels the
    // cards get about 850. The four button widths are stretch factors of the same kind and also
    // add up to 100.
    root_box->addWidget(scroll, 85);

    auto* bottom_row = new QWidget;
    bottom_row->setObjectName(QStringLiteral("bottom_row"));
    auto* row_box = new QHBoxLayout(bottom_row);
    row_box->setSpacing(spacing);
    row_box->setContentsMargins(spacing, spacing, spacing, spacing);
    // Creates a button through the frame and adds it to the row, so the order of the calls below
    // is the order on screen. It captures locals by reference and must not be kept beyond this
    // function.
    const auto button = [&](const QString& text, const char* name, int stretch) {
        widget_kit::RoundedButtonImg* b =
            frame.button({.text = text, .bold = true, .size_hint_x = 1.0, .size_hint_y = 1.0}, name);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        row_box->addWidget(b, stretch);
        return b;
    };
    auto* tour_btn = button(TXT.tour_btn, "tour_btn", 30);
    auto* how_btn = button(TXT.how_btn, "how_btn", 25);
    auto* more_btn = button(TXT.more_videos, "more_btn", 25);
    auto* close_btn = button(TXT.close, "close_btn", 20);
    root_box->addWidget(bottom_row, 15);

    // The popup, the overlay and the table screen can each be destroyed before a press or the
    // timer arrives, so the closures hold guarded pointers. The tour link is a plain pointer and
    // must outlive the popup.
    QPointer<widget_kit::Popup> guard(popup);
    QPointer<QWidget> overlay = links.tour_overlay;
    QPointer<SinglePlayerScreen> screen = links.screen;
    const TourLink* tour = links.tour;
    debounce_util::bind_debounced_once(
        tour_btn, &QAbstractButton::clicked,
        [guard, overlay, screen, tour] {
            if (guard) guard->dismiss();
            // The popup closes in any case, but the tour starts only when its link, the overlay
            // and the table screen are all there. The language is read at the press, not at the
            // opening.
            if (!tour || !overlay || !screen) return;
            start_single_player_tour(*tour, overlay, screen, session().language());
        },
        2.0);
    debounce_util::bind_debounced_once(
        how_btn, &QAbstractButton::clicked,
        [guard, rules_url, opener] {
            if (guard) guard->dismiss();
            // The inner closure has its own copies of the address and the opener, because the
            // button and the closure connected to it may be deleted with the popup before the page
            // opens.
            widget_kit::schedule_once(0.1, [rules_url, opener] { open_address(opener, rules_url); });
        },
        2.0);
    debounce_util::bind_debounced_once(
        more_btn, &QAbstractButton::clicked,
        [guard, more_videos_url, opener] {
            if (guard) guard->dismiss();
            widget_kit::schedule_once(0.1, [more_videos_url, opener] { open_address(opener, more_videos_url); });
        },
        2.0);
    QObject::connect(close_btn, &QAbstractButton::clicked, popup, [guard] {
        if (guard) guard->dismiss();
    });
    // Deletion is put off to the event loop, since dismissed can be emitted from inside a press on
    // one of the popup's own buttons, whose handler is still running.
    QObject::connect(popup, &widget_kit::Popup::dismissed, popup, &QObject::deleteLater);

    // The first window found carries the popup: the shown table's application window, then the one
    // from the links, then the window that holds the table. If none exists, open gets null.
    QWidget* anchor = shown ? shown->app_window() : nullptr;
    if (!anchor) anchor = links.window;
    if (!anchor && shown_table) anchor = shown_table->window();
    popup->open(anchor);
    // Closes the popup by itself if nobody does. The guard covers a popup that was dismissed and
    // deleted before the timer ran.
    widget_kit::schedule_once(10.0, [guard] {
        if (guard) guard->dismiss();
    }, popup);
    // The popup deletes itself after dismissal, so a caller must not delete it and should keep the
    // pointer only in a guarded form.
    return popup;
}

}  // namespace tessaro
