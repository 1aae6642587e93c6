/*
 * Resolves a parent window, reads the finished tricks to bound the offered count, builds either a
 * sentence around a spinner or an empty notice, and opens the popup with Confirm and Cancel below
 * it. Confirm reads the spinner at the press and passes its count, with the count fixed at
 * opening, to confirm_trick_history. Both buttons end in dismiss(), and the dismissed signal then
 * deletes the popup, so the caller's record holds guarded pointers that turn null by themselves. A
 * helper object owned by the first label keeps the sentence at one text size whenever its labels
 * are resized.
 */
#include "tessaro/round/trick_history_popup.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>

#include "debounce_util/debounce_util.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/popup_look.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/styled_spinner.h"
#include "widget_kit/text_fit.h"
#include "widget_kit/units.h"

namespace tessaro {

using namespace widget_kit;

namespace {

// The sentence around the count is read as one line of text: its two labels
// and the count are drawn at one size, the largest at which both labels fit
// their boxes (the first may wrap, the second keeps one line).
class OneSizeSentence final : public QObject {
public:
    // Parented to the first label, so it is deleted with that label. The spinner and the second
    // label may go earlier, which is why all three are held as QPointer and tested before use.
    OneSizeSentence(RoundedLabel* before, StyledSpinner* count, RoundedLabel* after, double wanted_px)
        : QObject(before), before_(before), count_(count), after_(after), wanted_(wanted_px) {
        before->installEventFilter(this);
        after->installEventFilter(this);
    }

protected:
    // Hears the resizes of both labels but not of the spinner. A layout pass that resizes both
    // queues one apply(), because pending_ stays set until that call runs. Returning false lets
    // the label handle its own resize as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize && !pending_) {
            pending_ = true;  // once both labels have their new boxes
            QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Measures the full text in the label's present box, starting from the wanted size and not
    // from the current one, so the sentence can grow again when the box does.
    double fitted(const RoundedLabel* l, bool wrap) const {
        return fit_text(l->full_text(), l->font(), true, QSizeF(l->contentsRect().size()), wanted_,
                        min_fit_px(wanted_), wrap)
            .px;
    }
    // Takes the smaller of the two fits: if the first label fits at 18 px and the second at 15,
    // both labels and the spinner get 15. pending_ is cleared first, so a resize caused by the new
    // font can queue another pass. The comparisons leave a label alone once its size is settled.
    void apply() {
        pending_ = false;
        if (!before_ || !after_) return;
        const double px = std::min(fitted(before_, true), fitted(after_, false));
        if (before_->font_size() != px) before_->set_font_size(px);
        if (after_->font_size() != px) after_->set_font_size(px);
        if (count_) count_->setFont(font_with_px(px, false, count_->font()));
    }

    QPointer<RoundedLabel> before_;
    QPointer<StyledSpinner> count_;
    QPointer<RoundedLabel> after_;
    const double wanted_;
    bool pending_ = false;
};

// The new object needs no owner here, since its constructor makes it a child of `before`.
void one_size_sentence(RoundedLabel* before, StyledSpinner* count, RoundedLabel* after, double wanted_px) {
    new OneSizeSentence(before, count, after, wanted_px);
}

}  // namespace

// The window is settled before any widget is built, so a return without one leaves `shown` as it
// was and nothing to delete.
void show_trick_history(TrickHistoryPopup& shown, const TrickHistoryPopupEnv& env) {
    QWidget* window = env.shown ? env.shown->popup_window() : nullptr;
    if (!window) window = QApplication::activeWindow();
    if (!window) return;

    const auto history = env.confirm.trick_history ? env.confirm.trick_history() : std::vector<rules_engine::Trick>{};
    // With 7 finished tricks and a limit of 5 the popup offers up to 5; with 3 tricks it offers up
    // to 3.
    const int num_tricks = offered_trick_count(history.size(), env.num_tricks_to_show);
    const auto fields = env.shown ? env.shown->tables().state().snapshot() : TableMetrics{};
    const ThemeColours colours = session().colours();
    const auto texts = session().texts();
    const bool chinese = session().is_chinese();
    PopupFrame frame(themed_look(session(), fields, {}));
    const double spacing = frame.spacing();
    QWidget* content = frame.content();
    BoxLayout* box = frame.box();
    const auto label = [&](const QString& text, double width) {
        return new RoundedLabel({.text = text,
                                 .color = colours.bn_text_color,
                                 .font_size = fields.font_size,
                                 .size_hint_x = width,
                                 .size_hint_y = 1.0,
                                 .text_box_follows_size = true,
                                 .padding = {},
                                 .shorten = false});
    };

    // Stays null when the notice is shown instead of the sentence; Confirm then sends a chosen
    // count of 0.
    QPointer<StyledSpinner> spinner;
    // A limit of 0 leads here too, even when there are finished tricks.
    if (history.empty() || num_tricks == 0) {
        auto* empty = label(chinese ? QStringLiteral("没有记录可以显示。") : QStringLiteral("No tricks in history yet."), 1.0);
        box->add_widget(empty, {.size_hint_x = 1.0, .size_hint_y = 0.5});
    } else {
        // Wider second labels than 0.35 / 0.15, so that " tricks." and its
        // Chinese form stay on one line; the first label may wrap.
        const double size_1 = chinese ? 0.42 : 0.6;
        // The column shares must add up to 1 with the spinner's 0.12: 0.42 + 0.12 + 0.46 in
        // Chinese, 0.6 + 0.12 + 0.28 in English. Widening one column means narrowing another.
        const double size_2 = chinese ? 0.46 : 0.28;
        auto* bar = new QWidget;
        auto* grid = new GridLayout(bar);
        grid->set_cols(3);
        grid->set_rows(1);
        grid->set_spacing(0);
        grid->set_padding(0);
        RoundedLabel* before = label(chinese ? QStringLiteral("你选择显示最近") : QStringLiteral("You chose to show recent"), size_1);
        before->setObjectName(QStringLiteral("history_label_1"));
        grid->add_widget(before, {.size_hint_x = size_1, .size_hint_y = 1.0});
        QStringList values;
        // For 8 tricks the list is 1, 4, 7, 8; for 7 it is 1, 4, 7. The largest count is in it
        // either way, so the spinner's starting text is one of its own values.
        for (const int n : trick_count_choices(num_tricks)) values << QString::number(n);
        const double item_height = dp(2 * session().layout().SPACING_SIZE * fields.scale);
        // The cell takes the full height of the row while the spinner has a fixed height, so a
        // float layout in between holds it centred in the cell.
        auto* anchor = new QWidget;
        auto* anchor_layout = new FloatLayout(anchor);
        spinner = new StyledSpinner({.values = values,
                                     .text = QString::number(num_tricks),
                                     .dropdown_font_size = fields.font_size,
                                     .dropdown_height = item_height,
                                     .dropdown_bg_color = colours.button_color,
                                     .dropdown_text_color = colours.bn_text_color,
                                     .font_size = fields.font_size});
        spinner->setObjectName(QStringLiteral("num_tricks_spinner"));
        anchor_layout->add_widget(spinner, {.size_hint_x = 1.0, .size_hint_y = std::nullopt, .height = item_height,
                                            .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
        grid->add_widget(anchor, {.size_hint_x = 0.12, .size_hint_y = 1.0});
        RoundedLabel* after = label(chinese ? QStringLiteral(" 条出牌记录。") : QStringLiteral(" tricks."), size_2);
        after->setObjectName(QStringLiteral("history_label_2"));
        grid->add_widget(after, {.size_hint_x = size_2, .size_hint_y = 1.0});
        // Needs all three widgets, and comes before the popup opens so that the resizes of its
        // first layout are heard.
        one_size_sentence(before, spinner, after, fields.font_size);
        box->add_widget(bar, {.size_hint_x = 1.0, .size_hint_y = 0.5, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    }

    auto* buttons = new QWidget;
    auto* row = new BoxLayout(BoxLayout::Orientation::Horizontal, buttons);
    row->set_spacing(0.5 * spacing);
    row->set_padding(0);
    const auto make_button = [&](const QString& text, const char* name) {
        auto* b = new RoundedButtonImg({.text = text, .font_size = fields.font_size, .size_hint_x = 0.45,
                                        .size_hint_y = 1.0});
        b->set_bg_color(colours.button_color);
        b->set_text_color(colours.bn_text_color);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    auto* confirm = make_button(chinese ? QStringLiteral("确定") : QStringLiteral("Confirm"), "history_confirm_button");
    auto* cancel = make_button(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"), "history_cancel_button");
    row->add_widget(confirm, {.size_hint_x = 0.45, .size_hint_y = 1.0});
    row->add_widget(cancel, {.size_hint_x = 0.45, .size_hint_y = 1.0});
    box->add_widget(buttons, {.size_hint_x = 0.6, .size_hint_y = 0.5, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});

    auto* popup = new Popup({.title = texts ? QString::fromStdString(texts->history_button_text) : QString(),
                             .title_color = colours.window_text_color,
                             .title_size = fields.font_size,
                             .title_font = font_with_px(fields.font_size, true),
                             .title_align = Qt::AlignHCenter,
                             .background_color = colours.background_color,
                             .size_hint_x = 0.34,
                             .size_hint_y = 0.3});
    popup->setObjectName(QStringLiteral("trick_history_popup"));
    popup->set_content(content);
    // Confirm's close_popup and Cancel both go through this guarded pointer, so a call that comes
    // after the popup has been deleted does nothing.
    QPointer<Popup> weak(popup);
    // A copy, so the caller's env may go once this function returns, and its own close_popup is
    // left untouched. The `replays` pointer is copied as a plain pointer, so its owner must live
    // for as long as Confirm can be pressed.
    TrickHistoryEnv confirm_env = env.confirm;
    confirm_env.close_popup = [weak] {
        if (weak) weak->dismiss();
    };
    debounce_util::bind_debounced_once(
        confirm, &QAbstractButton::released,
        [confirm_env, num_tricks, spinner] {
            // Read at the press, so it is the player's last choice; toInt() gives 0 for text that
            // is not a number.
            const int chosen = spinner ? spinner->text().toInt() : 0;
            confirm_trick_history({.num_tricks = num_tricks, .chosen = chosen}, confirm_env);
        },
        2.0, popup);
    debounce_util::bind_debounced_once(
        cancel, &QAbstractButton::released,
        [weak] {
            if (weak) weak->dismiss();
        },
        2.0, popup);
    // deleteLater() because the signal is sent from inside the popup itself, which must not be
    // destroyed until that call has returned.
    QObject::connect(popup, &Popup::dismissed, popup, [popup] { popup->deleteLater(); });
    // Recorded before open(), so code that runs during the opening already finds this popup in
    // `shown`.
    shown = {popup, spinner, num_tricks};
    popup->open(window);
}

}  // namespace tessaro
