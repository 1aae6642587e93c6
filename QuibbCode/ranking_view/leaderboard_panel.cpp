/*
 * Shows the standings as three tabs of ranked rows under an info line, each tab with its own
 * header, recycled list and close button. A tab's widgets are built when it is first needed, and a
 * delayed fill then picks its list, caps the count and reports it in the info line. Rows hold no
 * standings of their own: the list asks for a position and row_values reads the entry at that
 * moment. Colours, fonts and heights go out from apply_theme to the tabs built so far, while rows
 * made later fetch them through style_row.
 */
#include "ranking_view/leaderboard_panel.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/panel_host.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/recycled_list.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_button_simple.h"
#include "widget_kit/tabbed_panel.h"
#include "widget_kit/units.h"
#include "widget_kit/line_label.h"

namespace ranking_view {

using widget_kit::BoxLayout;
using widget_kit::dp;

namespace {

// Sets all three colour groups, so the text keeps its colour when the window loses focus or the
// widget is disabled.
void paint_text(QWidget* widget, const Rgba& color) {
    QPalette pal = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, widget_kit::to_qcolor(color));
    widget->setPalette(pal);
}

// The share of `part` when it and `other` divide a box between them: the
// kit's box leaves space free when the hints add up to less than 1.
double share(double part, double other) {
    // With 0.1 and 0.7 the shares become 0.125 and 0.875, which fill the box. A sum of 1 or more,
    // or of 0, leaves the part unchanged.
    const double sum = part + other;
    return sum > 0 && sum < 1 ? part / sum : part;
}

}  // namespace

// ---------------------------------------------------------------------------

const std::array<const char*, LeaderBoardPanel::kTabs>& LeaderBoardPanel::category() {
    // The order is that of the tab indices and of the titles set in the constructor: 0 is all, 1
    // monthly, 2 weekly.
    static const std::array<const char*, kTabs> names{"all", "monthly", "weekly"};
    return names;
}

// Parses the JSON once into Standings and leaves all the building to the other constructor.
LeaderBoardPanel::LeaderBoardPanel(ordered_json lst_players, int num_to_show, std::string language,
                                   std::optional<ordered_json> my_user_id, QWidget* parent)
    : LeaderBoardPanel(Standings::from_json(lst_players), num_to_show, std::move(language), std::move(my_user_id),
                       parent) {}

LeaderBoardPanel::LeaderBoardPanel(Standings standings, int num_to_show, std::string language,
                                   std::optional<ordered_json> my_user_id, QWidget* parent)
    : QWidget(parent),
      standings_(std::move(standings)),
      num_to_show_(num_to_show),
      language_(std::move(language)),
      my_user_id_(std::move(my_user_id)) {
    // A JSON null counts as no user, so that row_values marks no row as the user's own.
    if (my_user_id_ && my_user_id_->is_null()) my_user_id_.reset();
    auto* layout = new BoxLayout(BoxLayout::Orientation::Vertical, this);
    layout->set_spacing(dp(5));
    layout->set_padding(dp(5));
    widget_kit::set_hints(this, widget_kit::Hints{});

    info_label_ = new QLabel(this);
    info_label_->setTextFormat(Qt::PlainText);
    info_label_->setAlignment(Qt::AlignCenter);
    // Sends the label's resize events to eventFilter, which keeps the row height in step with the
    // label.
    info_label_->installEventFilter(this);
    layout->add_widget(info_label_, {.size_hint_x = 1.0, .size_hint_y = share(info_bar_ratio_, list_ratio_)});

    const QStringList titles = chinese() ? QStringList{QStringLiteral("总体排名"), QStringLiteral("每月排名"),
                                                       QStringLiteral("每周排名")}
                                         : QStringList{QStringLiteral("All time"), QStringLiteral("Monthly"),
                                                       QStringLiteral("Weekly")};
    // Its construction selects tab 0 before any handler of ours is bound.
    custom_tabs_ = new widget_kit::CustomTabbedPanel({.tab_names = titles}, this);
    custom_tabs_->set_content_background_color(bg_color_);
    connect(custom_tabs_, &widget_kit::CustomTabbedPanel::on_tab_switch, this,
            [this](int index, const QString&) { on_lb_tab_switch(index); });
    connect(custom_tabs_, &widget_kit::CustomTabbedPanel::on_tab_clicked, this,
            [this](int index, const QString&) { on_lb_tab_clicked(index); });
    // Tab 0 was selected before the handlers were connected, so no switch signal builds it and it
    // is built here by hand.
    custom_tabs_->set_tab_content(0, tab_contents(0));
    layout->add_widget(custom_tabs_, {.size_hint_x = 1.0, .size_hint_y = share(list_ratio_, info_bar_ratio_)});
}

// Empty for an index outside the tabs; otherwise the count that the last fill with data stored.
std::optional<int> LeaderBoardPanel::num_shown(int tab) const {
    if (tab < 0 || tab >= kTabs) return std::nullopt;
    return num_shown_[std::size_t(tab)];
}

// An index outside the tabs gives a shared empty set, so callers need to test only for a null
// widget or list, as they do for a tab not built yet.
const LeaderBoardPanel::TabWidgets& LeaderBoardPanel::built(int tab) const {
    static const TabWidgets none;
    if (tab < 0 || tab >= kTabs) return none;
    return tabs_[std::size_t(tab)];
}

widget_kit::RecycledList* LeaderBoardPanel::grid_of(int tab) const { return built(tab).grid; }
QWidget* LeaderBoardPanel::header_of(int tab) const { return built(tab).header; }

// Gives the rows the list shows at present, not one per entry; row_count has the number of
// entries.
std::vector<LeaderboardRow*> LeaderBoardPanel::rows_of(int tab) const {
    std::vector<LeaderboardRow*> rows;
    widget_kit::RecycledList* list = built(tab).grid;
    if (!list) return rows;
    for (const auto& shown : list->shown())
        if (auto* row = qobject_cast<LeaderboardRow*>(shown.widget)) rows.push_back(row);
    return rows;
}

int LeaderBoardPanel::row_count(int tab) const { return built(tab).count; }

// Builds the texts of one position from the tab's current list. A position outside the filled
// count, or a tab without a list, gives default values.
LeaderBoardPanel::RowValues LeaderBoardPanel::row_values(int tab, int index) const {
    const TabWidgets& t = built(tab);
    RowValues v;
    if (!t.list || index < 0 || index >= t.count) return v;
    const StandingsEntry& entry = (*t.list)[std::size_t(index)];
    v.alt = index % 2 == 1;
    v.rank = entry.rank;
    const auto utf8 = [](std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); };
    v.player = utf8(standings_.player(entry));
    v.level = entry.level;
    v.score = utf8(standings_.score(entry));
    const std::optional<std::string_view> status = standings_.status(entry);
    // An entry without a status reads as offline.
    v.status = status ? utf8(*status) : QStringLiteral("Offline");
    // Needs an id on both sides: an entry without one is never taken for the user.
    v.is_me = my_user_id_ && entry.user_id && *entry.user_id == *my_user_id_;
    if (v.is_me) {
        v.player += QStringLiteral(" (Me)");
        // The user's own row reads as online whatever status the standings hold.
        v.status = QStringLiteral("Online");
    }
    return v;
}

void LeaderBoardPanel::set_bg_color(const Rgba& c) {
    bg_color_ = c;
    update();
}

// Builds the widgets of one tab, records them in its slot of tabs_ and returns the outer box
// without a parent, for the caller to place; an index outside the tabs gives nullptr. The rows
// come later, from the scheduled fill.
QWidget* LeaderBoardPanel::tab_contents(int tab_index) {
    if (tab_index < 0 || tab_index >= kTabs) return nullptr;
    // Remembers the tab built last, which is the one refresh_all fills again.
    tab_index_ = tab_index;
    TabWidgets& t = tabs_[std::size_t(tab_index)];

    t.tab_box = new QWidget;
    auto* box = new BoxLayout(BoxLayout::Orientation::Vertical, t.tab_box);

    t.list_container = new ColorBackdrop(list_bg_color_);
    auto* list_layout = new BoxLayout(BoxLayout::Orientation::Vertical, t.list_container);
    list_layout->set_padding(0);

    t.header = new QWidget;
    auto* header_layout = new BoxLayout(BoxLayout::Orientation::Horizontal, t.header);
    header_layout->set_padding(QMarginsF(dp(6), 0, dp(6), 0));
    header_layout->set_spacing(dp(6));
    const QStringList columns = chinese()
        ? QStringList{QStringLiteral("排名"), QStringLiteral("玩家"), QStringLiteral("等级"), QStringLiteral("积分"),
                      QStringLiteral("状态")}
        : QStringList{QStringLiteral("Rank"), QStringLiteral("Player"), QStringLiteral("Level"),
                      QStringLiteral("Score"), QStringLiteral("Status")};
    for (int c = 0; c < LeaderboardRow::kColumns; ++c) {
        auto* title = new QLabel(columns[c]);
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        // Only the bold weight matters here; the size is set by style_tab, through apply_theme at
        // the end.
        title->setFont(widget_kit::font_with_px(0, true, title->font()));
        // The header takes its column shares from the row class, so titles and cells line up.
        header_layout->add_widget(title, {.size_hint_x = LeaderboardRow::kWidthShares[std::size_t(c)],
                                          .size_hint_y = 1.0});
    }
    list_layout->add_widget(t.header, {.size_hint_x = 1.0, .size_hint_y = info_bar_ratio_ * 1.2});

    t.grid = widget_kit::make_panel_list(int(dp(32)));
    // Rows of odd positions take the alternate background: one kind each.
    t.grid->set_source({.kind_of = [](int index) { return index % 2; },
                        .make =
                            [this](int kind, QWidget* parent) {
                                auto* row = new LeaderboardRow({.language = QString::fromStdString(language_),
                                                                .alt = kind == 1,
                                                                .font_name = font_name_},
                                                               parent);
                                // A row may be made long after the last theme pass, so it takes
                                // the current colours, font size and height here.
                                style_row(*row);
                                return row;
                            },
                        .bind =
                            [this, tab_index](QWidget* widget, int index) {
                                // A recycled widget still holds the texts of its former position,
                                // so every value is set anew. The captured tab_index ties the list
                                // to its own tab even after tab_index_ has moved on.
                                const RowValues v = row_values(tab_index, index);
                                static_cast<LeaderboardRow*>(widget)->set_data(v.rank, v.player, v.level, v.score,
                                                                               v.status, v.is_me);
                            }});
    t.grid->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 90); border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    list_layout->add_widget(t.grid, {.size_hint_x = 1.0, .size_hint_y = 1.0});
    box->add_widget(t.list_container, {.size_hint_x = 1.0, .size_hint_y = share(list_ratio_, bottom_bar_ratio_)});

    t.btn_close = new widget_kit::RoundedButtonImg({.text = chinese() ? QStringLiteral("关闭") : QStringLiteral("Close"),
                                                    .size_hint_x = 0.2,
                                                    .size_hint_y = share(bottom_bar_ratio_, list_ratio_),
                                                    .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    connect(t.btn_close, &QAbstractButton::clicked, this, [this] { close_panel(); });
    box->addWidget(t.btn_close);

    // Each fill keeps its own tab, whichever tab is built after it.
    widget_kit::schedule_once(0.1, [this, tab_index] { fill(tab_index); }, this);
    // Must come after all widgets of the tab exist, since style_tab uses the container, header,
    // grid and button without testing them.
    apply_theme();
    return t.tab_box;
}

// Builds the contents anew for the tab switched to and hands them to the tab panel.
void LeaderBoardPanel::on_lb_tab_switch(int index) { custom_tabs_->set_tab_content(index, tab_contents(index)); }

void LeaderBoardPanel::on_lb_tab_clicked(int index) {
    // A tab built but not filled yet leaves the info line as it is.
    if (const auto count = num_shown(index)) set_info(count_text(*count));
}

QString LeaderBoardPanel::count_text(int count) const {
    return chinese() ? QStringLiteral("显示 %1 条记录").arg(count) : QStringLiteral("Showing %1 records").arg(count);
}

void LeaderBoardPanel::set_info(const QString& text) { info_label_->setText(text); }

void LeaderBoardPanel::refresh_all() { fill(tab_index_); }

// Points a tab at its list in the standings and resizes the grid to match. Does nothing for an
// index outside the tabs or a tab not built yet.
void LeaderBoardPanel::fill(int tab) {
    if (tab < 0 || tab >= kTabs) return;
    TabWidgets& t = tabs_[std::size_t(tab)];
    if (!t.grid) return;
    // Cleared first, so that without data the tab has no entries and row_values returns defaults.
    t.list = nullptr;
    t.count = 0;
    if (!standings_.has_keys()) {
        set_info(chinese() ? QStringLiteral("暂无数据。") : QStringLiteral("No data yet."));
    } else {
        t.list = standings_.list(tab);
        // With 50 entries and num_to_show_ at 20 the count is 20; a negative limit counts as 0.
        // Without a list the count stays 0 and the info line says so.
        if (t.list) t.count = int(std::min(t.list->size(), std::size_t(std::max(0, num_to_show_))));
        num_shown_[std::size_t(tab)] = t.count;
        set_info(count_text(t.count));
    }
    // List and count must be set before this, as rows bound from here on read both through
    // row_values.
    t.grid->set_count(t.count);
    t.grid->verticalScrollBar()->setValue(0);
    apply_theme();
}

// Expects a tab whose widgets are all built; callers check that first.
void LeaderBoardPanel::style_tab(TabWidgets& t) {
    widget_kit::update_hints(t.list_container,
                             [this](widget_kit::Hints& h) { h.size_hint_y = share(list_ratio_, bottom_bar_ratio_); });
    t.btn_close->set_font_size(font_sp_ * 1.2);
    // Direct children only: these are the column titles that tab_contents added to the header.
    for (QLabel* title : t.header->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        title->setFont(widget_kit::font_with_px(font_sp_, true, title->font()));
        paint_text(title, text_color_);
    }
    t.list_container->set_color(list_bg_color_);
    // Covers the rows made so far; those made later are styled by style_row.
    for (QWidget* made : t.grid->made()) static_cast<LeaderboardRow*>(made)->set_styles(font_sp_, text_color_, row_bg_color_);
}

void LeaderBoardPanel::style_row(LeaderboardRow& row) const {
    row.set_styles(font_sp_, text_color_, row_bg_color_);
    // Until a height has been set, a row keeps the one it was made with.
    if (rows_height_) row.set_row_height(*rows_height_);
}

// Stores the height for rows made later and applies it to the tabs built so far.
void LeaderBoardPanel::set_rows_height(double height) {
    rows_height_ = height;
    for (int tab = 0; tab < kTabs; ++tab) {
        TabWidgets& t = tabs_[std::size_t(tab)];
        if (!t.grid) continue;
        for (QWidget* made : t.grid->made()) static_cast<LeaderboardRow*>(made)->set_row_height(height);
        // The list works in whole pixels and at least 1: a height of 28.8 gives 29, and 0 gives 1.
        // The rows themselves get the unrounded value.
        t.grid->set_row_height(std::max(1, int(std::lround(height))));
    }
}

// Pushes the current colours, font size and ratios to the info line, the built tabs and the tab
// buttons. It runs after each build and each fill, so it must stay harmless when repeated.
void LeaderBoardPanel::apply_theme() {
    update();
    paint_text(info_label_, text_color_);
    info_label_->setFont(widget_kit::font_with_px(font_sp_ * 1.2, false, info_label_->font()));
    widget_kit::update_hints(info_label_,
                             [this](widget_kit::Hints& h) { h.size_hint_y = share(info_bar_ratio_, list_ratio_); });

    const int info_height = info_label_->height();
    for (int tab = 0; tab < kTabs; ++tab) {
        TabWidgets& t = tabs_[std::size_t(tab)];
        if (!t.tab_box) continue;
        style_tab(t);
    }
    // Rows follow the info line's height from now on.
    set_rows_height(0.9 * info_height);
    if (QWidget* bar = custom_tabs_->tab_header_bar())
        widget_kit::update_hints(bar, [info_height](widget_kit::Hints& h) { h.height = 0.9 * info_height; });
    for (widget_kit::RoundedButtonSimple* button : custom_tabs_->tab_buttons()) {
        button->set_font_size(font_sp_ * 1.2);
        button->set_text_color(text_color_);
    }
}

// Reacts to changes of height only; a new width leaves the rows alone. The event is passed on, so
// the label still handles its own resize.
bool LeaderBoardPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == info_label_ && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        const int height = resize->size().height();
        if (height != resize->oldSize().height()) {
            // Linked rows take the info line's full new height.
            if (rows_height_) set_rows_height(height);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Writes the closing message, then takes the panel out of its parent. Without a parent nothing
// happens, which also makes a second call before the deletion harmless.
void LeaderBoardPanel::close_panel() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    // The host is looked up from the parent, so this has to come before the panel is detached.
    if (auto* host = widget_kit::PanelHost::of(parent); host && host->message_label())
        widget_kit::write_line(host->message_label(), language_ == "ENG" ? QStringLiteral("Panel closed.")
                                                                         : QStringLiteral("面板已关闭。"));
    // Hidden before it loses its parent, since a widget without one is a window of its own.
    hide();
    if (parent->layout()) parent->layout()->removeWidget(this);
    setParent(nullptr);
    // Deletion waits for the event loop because the call can come from the click of a close button
    // inside this panel, which must outlive its own signal.
    deleteLater();
}

void LeaderBoardPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), widget_kit::to_qcolor(bg_color_));
}

}  // namespace ranking_view
