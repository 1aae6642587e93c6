/*
 * Keeps one row's widgets in step with the record bound to it. The constructor lays out the two
 * marks, the name and the strip of action slots; bind_data then copies a record into the members
 * and calls apply_visibility and apply_styles to redraw from them. The row's kind decides which
 * slots are shown, and ensure_slot builds a slot's widgets on first need and keeps them, so
 * binding a record of another kind hides them rather than deleting them. Click handlers read the
 * members when the click arrives, so a reused row acts on its current record.
 */
#include "friends_view/friend_row.h"

#include <QResizeEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <vector>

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

constexpr double kSlotSpacingDp = 6;

// The five action slots side by side, equal in width, with the slot spacing
// between them; a slot keeps its cell whether it is built, shown or hidden.
class ActionSlots : public QWidget {
public:
    // The cells start as null pointers, which place skips, so the strip can be resized before a
    // slot is built.
    ActionSlots(int count, QWidget* parent) : QWidget(parent), slots_(static_cast<std::size_t>(count), nullptr) {}

    // Places the widget at once, because a slot built after the strip got its size may see no
    // further resize event.
    void put(int index, QWidget* slot) {
        slots_[static_cast<std::size_t>(index)] = slot;
        place(index);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (int i = 0; i < static_cast<int>(slots_.size()); ++i) place(i);
    }

private:
    void place(int index) {
        QWidget* slot = slots_[static_cast<std::size_t>(index)];
        if (!slot) return;
        const double spacing = dp(kSlotSpacingDp);
        const double n = static_cast<double>(slots_.size());
        // With a width of 324, a spacing of 6 and five slots, each cell is (324 - 24) / 5 = 60
        // wide and the slot at index 2 starts at 132. A strip narrower than its gaps gives cells
        // of width 0, not a negative one.
        const double cell = std::max(0.0, width() - spacing * (n - 1)) / n;
        widget_kit::place_box(slot, QRectF(index * (cell + spacing), 0, cell, height()));
    }

    std::vector<QWidget*> slots_;
};

}  // namespace

// kind_ starts as "friend", so the apply_visibility call below already builds the Unfriend and
// play-together slots, even for a row that is later bound to a request.
FriendRow::FriendRow(RowOptions options, QWidget* parent)
    : ListRow(options, parent),
      MarkColours(options.marks),
      together_bg_color_(options.together_bg_color) {
    BoxLayout* row = cells();
    dot_ = new CellLabel(this, Qt::AlignCenter);
    dot_->setText(QStringLiteral("●"));
    table_ = new CellLabel(this, Qt::AlignCenter);
    table_->setText(QStringLiteral("■"));
    name_label_ = new CellLabel(this);
    row->add_widget(dot_, share(0.06, 1));
    row->add_widget(table_, share(0.06, 1));
    row->add_widget(name_label_, share(0.2, 1));

    // The strip must be set before apply_visibility runs, since ensure_slot makes its widgets as
    // children of actions() and puts them there.
    set_actions(new ActionSlots(kSlotCount, this));
    row->add_widget(actions(), share(0.65, 1));

    apply_visibility();
    apply_styles();
}

// A kind other than the three known ones shows no slot at all.
bool FriendRow::slot_shown(Slot slot) const {
    switch (slot) {
    case kAccept:
    case kDecline: return kind_ == QLatin1String("inbox");
    case kCancel: return kind_ == QLatin1String("outbox");
    case kUnfriend:
    case kTogether: return kind_ == QLatin1String("friend");
    default: return false;
    }
}

// Returns the slot's widget, building it on the first call only. The caption's language is
// therefore chosen once, at that moment.
QWidget* FriendRow::ensure_slot(Slot slot) {
    if (QWidget* built = slots_[slot]) return built;
    const bool chn = chinese();
    QWidget* widget = nullptr;
    switch (slot) {
    case kAccept:
        widget = btn_accept_ = make_button(chn ? QStringLiteral("接受") : QStringLiteral("Accept"));
        connect(btn_accept_, &QAbstractButton::clicked, this, [this] {
            // The scope is declared in the if statement, so it lasts until the controller call has
            // returned. The id is read at the click, not when the button was built.
            if (const HandlerScope scope(this); controller_) controller_->accept(request_id_);
        });
        break;
    case kDecline:
        widget = btn_decline_ = make_button(chn ? QStringLiteral("拒绝") : QStringLiteral("Decline"));
        connect(btn_decline_, &QAbstractButton::clicked, this, [this] {
            if (const HandlerScope scope(this); controller_) controller_->decline(request_id_);
        });
        break;
    case kCancel:
        widget = btn_cancel_ = make_button(chn ? QStringLiteral("取消") : QStringLiteral("Cancel"));
        connect(btn_cancel_, &QAbstractButton::clicked, this, [this] {
            if (const HandlerScope scope(this); controller_) controller_->cancel(request_id_);
        });
        break;
    case kUnfriend:
        widget = btn_unfriend_ = make_button(chn ? QStringLiteral("解除") : QStringLiteral("Unfriend"));
        connect(btn_unfriend_, &QAbstractButton::clicked, this, [this] {
            if (const HandlerScope scope(this); controller_) controller_->unfriend(user_id_);
        });
        break;
    case kTogether:
        // This slot holds two widgets in one box; only the box is put in the strip, and showing,
        // hiding or disabling it covers both.
        build_together();
        widget = box_together_;
        break;
    default: return nullptr;
    }
    slots_[slot] = widget;
    // Placed before it is shown, so that showing it does not size it to its content first.
    static_cast<ActionSlots*>(actions())->put(slot, widget);
    // A slot can be built through an accessor while the row has another kind, so it is shown only
    // if the current kind allows it.
    show_slot(widget, slot_shown(slot));
    return widget;
}

void FriendRow::build_together() {
    box_together_ = new QWidget(actions());
    auto* together_layout = new BoxLayout(BoxLayout::Orientation::Horizontal, box_together_);
    together_layout->set_spacing(0);
    lbl_together_ = new widget_kit::RoundedLabel(
        {.text = chinese() ? QStringLiteral("一起玩") : QStringLiteral("Play ..."),
         .size_hint_x = 0.7,
         .size_hint_y = 1.0,
         .padding = {dp(4), 0, dp(4), 0}},
        box_together_);
    lbl_together_->set_bg_color(together_bg_color_);
    // apply_styles resizes only the widgets that exist when the size changes, so one built later
    // must take the current size here.
    if (action_font_size_ > 0) lbl_together_->set_font_size(sp(action_font_size_));
    ckb_together_ = new widget_kit::ScalableCheckBox({}, box_together_);
    // The box may be built after bind_data ran, so the at-table state is applied here as well; a
    // friend already at a table cannot be ticked.
    ckb_together_->setEnabled(!in_table_);
    together_layout->add_widget(lbl_together_, share(0.7, 1));
    together_layout->add_widget(ckb_together_, Hints{.size_hint_x = 0.2, .size_hint_y = 0.8,
                                                     .pos_hint = {.center_y = 0.5}});
    connect(ckb_together_, &widget_kit::ScalableCheckBox::active_changed, this, [this](bool active) {
        if (const HandlerScope scope(this); controller_) controller_->together(active, user_id_, nickname_);
    });
}

// Leaves the button's own default size while no action font size is set.
widget_kit::RoundedButtonImg* FriendRow::make_button(const QString& text) {
    auto* button = new widget_kit::RoundedButtonImg({.text = text, .size_hint_x = 1.0, .size_hint_y = 1.0}, actions());
    if (action_font_size_ > 0) button->set_font_size(sp(action_font_size_));
    return button;
}

widget_kit::RoundedButtonImg* FriendRow::btn_accept() {
    ensure_slot(kAccept);
    return btn_accept_;
}
widget_kit::RoundedButtonImg* FriendRow::btn_decline() {
    ensure_slot(kDecline);
    return btn_decline_;
}
widget_kit::RoundedButtonImg* FriendRow::btn_cancel() {
    ensure_slot(kCancel);
    return btn_cancel_;
}
widget_kit::RoundedButtonImg* FriendRow::btn_unfriend() {
    ensure_slot(kUnfriend);
    return btn_unfriend_;
}
QWidget* FriendRow::box_together() { return ensure_slot(kTogether); }
widget_kit::RoundedLabel* FriendRow::lbl_together() {
    ensure_slot(kTogether);
    return lbl_together_;
}
widget_kit::ScalableCheckBox* FriendRow::ckb_together() {
    ensure_slot(kTogether);
    return ckb_together_;
}

int FriendRow::built_slots() const {
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](QWidget* w) { return w != nullptr; }));
}

// Copies the record first and redraws last, because apply_visibility and apply_styles read the
// members. An empty nickname is replaced by the e-mail text, and "Unknown" stands in when both are
// empty.
void FriendRow::bind_data(const FriendRowData& given) {
    controller_ = given.controller;
    kind_ = given.kind;
    user_id_ = given.user_id;
    request_id_ = given.request_id;
    nickname_ = !given.nickname.isEmpty() ? given.nickname : !given.email.isEmpty() ? given.email : QStringLiteral("Unknown");
    email_ = given.email;
    online_ = given.online;
    in_table_ = given.in_table;
    // Only an existing box needs the update; one built later reads in_table_ itself.
    if (ckb_together_) ckb_together_->setEnabled(!in_table_);
    QString text = nickname_;
    // With nickname Ann, a known address and level 3 the text is "Ann (Level: 3)"; without an
    // address it is just "Ann".
    if (!email_.isEmpty()) {
        text += chinese() ? QStringLiteral(" (等级: ") : QStringLiteral(" (Level: ");
        text += json_text(given.current_level) + QStringLiteral(")");
    }
    name_label_->setText(text);
    apply_visibility();
    apply_styles();
}

// A colour left unset in `styles` keeps its earlier value, so a caller may change one mark colour
// alone.
void FriendRow::set_styles(const RowStyles& styles) {
    take_styles(styles);
    if (styles.dot_online_color) marks_.dot_online_color = *styles.dot_online_color;
    if (styles.dot_offline_color) marks_.dot_offline_color = *styles.dot_offline_color;
    if (styles.table_online_color) marks_.table_online_color = *styles.table_online_color;
    if (styles.table_offline_color) marks_.table_offline_color = *styles.table_offline_color;
    apply_styles();
}

void FriendRow::apply_visibility() {
    for (int i = 0; i < kSlotCount; ++i) {
        const auto slot = static_cast<Slot>(i);
        const bool shown = slot_shown(slot);
        // Only shown slots are built here; a slot that is not shown is hidden if it exists and
        // otherwise left unbuilt.
        if (shown) ensure_slot(slot);
        if (QWidget* built = slots_[slot]) show_slot(built, shown);
    }
}

void FriendRow::apply_styles() {
    apply_look({name_label_});
    // The cast cuts the fraction off: a font size of 16 gives 19.2 and so 19. The fonts are set
    // again only when this whole number changes.
    const int mark = static_cast<int>(font_sp() * 1.2);
    if (mark != mark_font_size_) {
        mark_font_size_ = mark;
        dot_->setFont(sized(row_font(), sp(mark)));
        table_->setFont(sized(row_font(), sp(mark)));
    }
    dot_color_ = online_ ? marks_.dot_online_color : marks_.dot_offline_color;
    table_color_ = in_table_ ? marks_.table_online_color : marks_.table_offline_color;
    dot_->set_color(dot_color_);
    table_->set_color(table_color_);
    if (action_font_changed()) {
        // Slots not built yet are null and are skipped; they take the size when they are made.
        for (auto* button : {btn_accept_, btn_decline_, btn_cancel_, btn_unfriend_})
            if (button) button->set_font_size(sp(action_font_size_));
        if (lbl_together_) lbl_together_->set_font_size(sp(action_font_size_));
    }
}

void FriendRow::set_together_ticked(bool ticked) {
    ensure_slot(kTogether);
    // Blocks active_changed during the change, so that ticking from code does not reach the
    // controller as if the user had clicked.
    const QSignalBlocker quiet(ckb_together_);
    ckb_together_->set_active(ticked);
}

}  // namespace friends_view
