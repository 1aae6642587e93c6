/*
 * Builds a row for one table: three labels about its host and status, and two buttons that join
 * the table or send the host a friend request. The constructor creates the widgets once; bind_data
 * then stores a table's values, with defaults for missing ones, and rewrites the texts, so a row
 * can be bound again to other data. A click passes the values stored by the latest bind_data to
 * the controller, and does nothing while there is no controller. Both binding and restyling end in
 * apply_styles.
 */
#include "friends_view/table_row.h"

#include <algorithm>
#include <cmath>

#include "friends_view/view_style.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/units.h"

namespace friends_view {

using widget_kit::BoxLayout;
using widget_kit::dp;
using widget_kit::Hints;
using widget_kit::sp;

// Indexed by level minus one. The Chinese list must keep the same order and length, because
// title_for uses one index for both.
const std::array<const char*, 13> TableRow::player_level_titles_en = {
    "Novice",   "Beginner",  "Apprentice", "Adept",    "Advanced", "Expert",      "Master I",
    "Master II", "Master III", "Master IV", "Master V", "Master VI", "Grand Master"};

const std::array<const char*, 13> TableRow::player_level_titles_ch = {
    "新手上路",      "初出茅庐",     "小试牛刀",    "渐入佳境",   "资深专家",    "心领神会", "炉火纯青 I",
    "炉火纯青 II", "炉火纯青 III", "炉火纯青 IV", "炉火纯青 V", "炉火纯青 VI", "登峰造极"};

namespace {

bool empty_text(const QString& text) { return text.isEmpty(); }

// Matches the number 0 in integer or float form, but not the text "0".
bool zero_or_null(const Json& value) { return value.is_null() || (value.is_number() && value.get<double>() == 0.0); }

// Unlike zero_or_null, this lets a numeric 0 through as a real id.
bool empty_id(const Json& value) {
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

}  // namespace

// Levels are truncated and held within 1 to 13: 4.7 becomes 4, index 3, "Adept"; 0 gives "Novice"
// and 20 gives "Grand Master". A level that is not a number, or not finite, counts as 1.
QString TableRow::title_for(const Json& level, bool chinese) {
    long long n = 1;
    if (level.is_number()) {
        const double d = level.get<double>();
        // Clamping comes before the cast, since converting a double too large for long long is
        // undefined.
        n = std::isfinite(d) ? static_cast<long long>(std::clamp(std::trunc(d), 1.0, 13.0)) : 1;
    }
    const auto index = static_cast<std::size_t>(n - 1);
    return QString::fromUtf8(chinese ? player_level_titles_ch[index] : player_level_titles_en[index]);
}

TableRow::TableRow(RowOptions options, QWidget* parent) : ListRow(options, parent) {
    const bool chn = chinese();
    BoxLayout* row = cells();

    auto make_label = [&] {
        auto* label = new CellLabel(this);
        label->setFont(row_font());
        row->add_widget(label, Hints{.size_hint_x = 0.2, .size_hint_y = 1.0});
        return label;
    };
    name_label_ = make_label();
    title_label_ = make_label();
    status_label_ = make_label();
    // An empty label serves as a spacer between the texts and the buttons.
    row->add_widget(new QLabel(this), Hints{.size_hint_x = 0.05, .size_hint_y = 1.0});

    auto* actions = new QWidget(this);
    set_actions(actions);
    auto* actions_layout = new BoxLayout(BoxLayout::Orientation::Horizontal, actions);
    actions_layout->set_spacing(dp(6));
    row->add_widget(actions, Hints{.size_hint_x = 0.35, .size_hint_y = 1.0});

    btn_join_table_ = new widget_kit::RoundedButtonImg(
        {.text = chn ? QStringLiteral("加入牌桌") : QStringLiteral("Join Table"), .size_hint_x = 1.0, .size_hint_y = 1.0},
        actions);
    btn_add_friend_ = new widget_kit::RoundedButtonImg(
        {.text = chn ? QStringLiteral("添加好友") : QStringLiteral("Add Friend"), .size_hint_x = 1.0, .size_hint_y = 1.0},
        actions);
    connect(btn_join_table_, &QAbstractButton::clicked, this, [this] {
        // The scope is declared in the if statement so that it lives until the controller's call
        // returns; in_handler() is true throughout, and the row must not be deleted before then.
        if (const HandlerScope scope(this); controller_) controller_->join_table(table_id_);
    });
    connect(btn_add_friend_, &QAbstractButton::clicked, this, [this] {
        if (const HandlerScope scope(this); controller_) controller_->on_send(host_id_, host_email_);
    });
    // Equal width hints make the two buttons share the action area evenly; their other hints are
    // kept.
    for (auto* button : {btn_join_table_, btn_add_friend_}) {
        Hints hints = widget_kit::hints_of(button);
        hints.size_hint_x = 1.0;
        hints.size_hint_y = 1.0;
        actions_layout->add_widget(button, hints);
    }
    // Must come last, as it dereferences the labels and both buttons.
    apply_styles();
}

// Replaces every stored value, so nothing of an earlier table remains. Null or 0 for the host's id
// or level becomes 1, and an empty status becomes "waiting".
void TableRow::bind_data(const TableRowData& given) {
    controller_ = given.controller;
    host_id_ = zero_or_null(given.host_id) ? Json(1) : given.host_id;
    table_id_ = empty_id(given.table_id) ? Json("") : given.table_id;
    table_status_ = empty_text(given.table_status) ? QStringLiteral("waiting") : given.table_status;
    host_nickname_ = empty_text(given.host_nickname) ? QStringLiteral("Player ") : given.host_nickname;
    host_email_ = given.host_email;
    host_title_level_ = zero_or_null(given.host_title_level) ? Json(1) : given.host_title_level;

    const bool chn = chinese();
    // Only the exact text "started" counts; every other status is shown as waiting.
    const bool started = table_status_ == QLatin1String("started");
    const QString title = title_for(host_title_level_, chn);
    if (chn) {
        name_label_->setText(QStringLiteral("牌桌管理员：") + host_nickname_ + QStringLiteral(" "));
        title_label_->setText(QStringLiteral("管理员称号：") + title + QStringLiteral(" "));
        status_label_->setText(QStringLiteral("牌桌状态：") + (started ? QStringLiteral("已开局") : QStringLiteral("等待中")));
    } else {
        name_label_->setText(QStringLiteral("Table host: ") + host_nickname_ + QStringLiteral(" "));
        title_label_->setText(QStringLiteral("Host title: ") + title + QStringLiteral(" "));
        status_label_->setText(QStringLiteral("Table status: ") + (started ? QStringLiteral("Started") : QStringLiteral("Waiting")));
    }
    apply_styles();
}

void TableRow::set_styles(const RowStyles& styles) {
    take_styles(styles);
    apply_styles();
}

void TableRow::apply_styles() {
    apply_look({name_label_, title_label_, status_label_});
    // The action size starts at 0, so the constructor's call already sizes the buttons; later
    // calls touch them only when the font size has changed.
    if (action_font_changed()) {
        btn_join_table_->set_font_size(sp(action_font_size_));
        btn_add_friend_->set_font_size(sp(action_font_size_));
    }
}

}  // namespace friends_view
