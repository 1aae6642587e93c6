#include "friends_view/friend_row.h"

#include <QPainter>
#include <QSignalBlocker>

#include "friends_view/view_style.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/scalable_check_box.h"
#include "widget_kit/units.h"

namespace friends_view {

using widget_kit::BoxLayout;
using widget_kit::dp;
using widget_kit::Hints;
using widget_kit::sp;

namespace {

Hints share(double x, double y) { return Hints{.size_hint_x = x, .size_hint_y = y}; }

// Shown: visible and enabled; hidden: keeps its slot, takes no clicks.
void show_slot(QWidget* widget, bool shown) {
    widget->setEnabled(shown);
    widget->setVisible(shown);
}

void keep_slot_when_hidden(QWidget* widget) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

}  // namespace

FriendRow::FriendRow(FriendRowOptions options, QWidget* parent)
    : ListRow(parent),
      font_name_(options.font_name),
      font_sp_(options.font_sp),
      text_color_(options.text_color),
      row_bg_color_(options.row_bg_color),
      dot_online_color_(options.dot_online_color),
      dot_offline_color_(options.dot_offline_color),
      table_online_color_(options.table_online_color),
      table_offline_color_(options.table_offline_color),
      together_bg_color_(options.together_bg_color),
      language_(std::move(options.language)),
      bg_color_instr_(row_bg_color_) {
    const bool chn = language_ == "CHN";
    widget_kit::set_hints(this, Hints{.size_hint_x = 1.0, .size_hint_y = std::nullopt, .height = dp(kHeightDp)});
    resize(width(), int(dp(kHeightDp)));
    auto* row = new BoxLayout(BoxLayout::Orientation::Horizontal, this);
    row->set_spacing(dp(5));
    row->set_padding(dp(5));
    font_ = font_of(font_name_);

    dot_ = new CellLabel(this, Qt::AlignCenter);
    dot_->setText(QStringLiteral("●"));
    table_ = new CellLabel(this, Qt::AlignCenter);
    table_->setText(QStringLiteral("■"));
    name_label_ = new CellLabel(this);
    row->add_widget(dot_, share(0.06, 1));
    row->add_widget(table_, share(0.06, 1));
    row->add_widget(name_label_, share(0.2, 1));

    actions_ = new QWidget(this);
    auto* actions_layout = new BoxLayout(BoxLayout::Orientation::Horizontal, actions_);
    actions_layout->set_spacing(dp(6));
    row->add_widget(actions_, share(0.65, 1));

    btn_accept_ = make_button(chn ? QStringLiteral("接受") : QStringLiteral("Accept"));
    btn_decline_ = make_button(chn ? QStringLiteral("拒绝") : QStringLiteral("Decline"));
    btn_cancel_ = make_button(chn ? QStringLiteral("取消") : QStringLiteral("Cancel"));
    btn_unfriend_ = make_button(chn ? QStringLiteral("解除") : QStringLiteral("Unfriend"));
    box_together_ = new QWidget(actions_);
    auto* together_layout = new BoxLayout(BoxLayout::Orientation::Horizontal, box_together_);
    together_layout->set_spacing(0);
    lbl_together_ = new widget_kit::RoundedLabel(
        {.text = chn ? QStringLiteral("一起玩") : QStringLiteral("Play ..."),
         .size_hint_x = 0.7,
         .size_hint_y = 1.0,
         .padding = {dp(4), 0, dp(4), 0}},
        box_together_);
    lbl_together_->set_bg_color(together_bg_color_);
    ckb_together_ = new widget_kit::ScalableCheckBox({}, box_together_);
    together_layout->add_widget(lbl_together_, share(0.7, 1));
    together_layout->add_widget(ckb_together_, Hints{.size_hint_x = 0.2, .size_hint_y = 0.8,
                                                     .pos_hint = {.center_y = 0.5}});

    connect(btn_accept_, &QAbstractButton::clicked, this, [this] {
        if (const HandlerScope scope(this); controller_) controller_->accept(request_id_);
    });
    connect(btn_decline_, &QAbstractButton::clicked, this, [this] {
        if (const HandlerScope scope(this); controller_) controller_->decline(request_id_);
    });
    connect(btn_cancel_, &QAbstractButton::clicked, this, [this] {
        if (const HandlerScope scope(this); controller_) controller_->cancel(request_id_);
    });
    connect(btn_unfriend_, &QAbstractButton::clicked, this, [this] {
        if (const HandlerScope scope(this); controller_) controller_->unfriend(user_id_);
    });
    connect(ckb_together_, &widget_kit::ScalableCheckBox::active_changed, this, [this](bool active) {
        if (const HandlerScope scope(this); controller_) controller_->together(active, user_id_, nickname_);
    });

    for (QWidget* slot : {static_cast<QWidget*>(btn_accept_), static_cast<QWidget*>(btn_decline_),
                          static_cast<QWidget*>(btn_cancel_), static_cast<QWidget*>(btn_unfriend_), box_together_}) {
        keep_slot_when_hidden(slot);
        Hints hints = widget_kit::hints_of(slot);
        hints.size_hint_x = 1.0;
        hints.size_hint_y = 1.0;
        actions_layout->add_widget(slot, hints);
    }
    apply_visibility();
    apply_styles();
}

widget_kit::RoundedButtonImg* FriendRow::make_button(const QString& text) {
    return new widget_kit::RoundedButtonImg({.text = text, .size_hint_x = 1.0, .size_hint_y = 1.0}, actions_);
}

void FriendRow::bind_data(const FriendRowData& given) {
    controller_ = given.controller;
    kind_ = given.kind;
    user_id_ = given.user_id;
    request_id_ = given.request_id;
    nickname_ = !given.nickname.isEmpty() ? given.nickname : !given.email.isEmpty() ? given.email : QStringLiteral("Unknown");
    email_ = given.email;
    online_ = given.online;
    in_table_ = given.in_table;
    ckb_together_->setEnabled(!in_table_);
    QString text = nickname_;
    if (!email_.isEmpty()) {
        text += language_ == "CHN" ? QStringLiteral(" (等级: ") : QStringLiteral(" (Level: ");
        text += json_text(given.current_level) + QStringLiteral(")");
    }
    name_label_->setText(text);
    apply_visibility();
    apply_styles();
}

void FriendRow::set_styles(const FriendRowStyles& styles) {
    if (styles.font_sp) font_sp_ = *styles.font_sp;
    if (styles.text_color) text_color_ = *styles.text_color;
    if (styles.row_bg_color) row_bg_color_ = *styles.row_bg_color;
    if (styles.dot_online_color) dot_online_color_ = *styles.dot_online_color;
    if (styles.dot_offline_color) dot_offline_color_ = *styles.dot_offline_color;
    if (styles.table_online_color) table_online_color_ = *styles.table_online_color;
    if (styles.table_offline_color) table_offline_color_ = *styles.table_offline_color;
    apply_styles();
}

void FriendRow::apply_visibility() {
    show_slot(btn_accept_, kind_ == QLatin1String("inbox"));
    show_slot(btn_decline_, kind_ == QLatin1String("inbox"));
    show_slot(btn_cancel_, kind_ == QLatin1String("outbox"));
    show_slot(btn_unfriend_, kind_ == QLatin1String("friend"));
    show_slot(box_together_, kind_ == QLatin1String("friend"));
}

void FriendRow::apply_styles() {
    if (bg_color_instr_ != row_bg_color_) {
        bg_color_instr_ = row_bg_color_;
        update();
    }
    if (name_font_size_ != font_sp_) {
        name_font_size_ = font_sp_;
        name_label_->setFont(sized(font_, sp(font_sp_)));
    }
    name_label_->set_color(text_color_);
    const int mark = static_cast<int>(font_sp_ * 1.2);
    if (mark != mark_font_size_) {
        mark_font_size_ = mark;
        dot_->setFont(sized(font_, sp(mark)));
        table_->setFont(sized(font_, sp(mark)));
    }
    dot_color_ = online_ ? dot_online_color_ : dot_offline_color_;
    table_color_ = in_table_ ? table_online_color_ : table_offline_color_;
    dot_->set_color(dot_color_);
    table_->set_color(table_color_);
    const double action = font_sp_ * 1.2;
    if (action != action_font_size_) {
        action_font_size_ = action;
        for (auto* button : {btn_accept_, btn_decline_, btn_cancel_, btn_unfriend_}) button->set_font_size(sp(action));
        lbl_together_->set_font_size(sp(action));
    }
}

void FriendRow::set_together_ticked(bool ticked) {
    const QSignalBlocker quiet(ckb_together_);
    ckb_together_->set_active(ticked);
}

void FriendRow::update_bg() { bg_rect_ = QRect(pos(), size()); }

void FriendRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), widget_kit::to_qcolor(bg_color_instr_));
}

void FriendRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_bg();
}

void FriendRow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    update_bg();
}

}  // namespace friends_view
