#include "tessaro/round/anticall_popup.h"

#include <QApplication>

#include "debounce_util/debounce_util.h"
#include "tessaro/round/round_state.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"

namespace tessaro {

using namespace widget_kit;

void AntiCallPopupSlot::take(Popup* popup) {
    if (QPointer<Popup>& previous = *last_; previous && !previous->is_open()) previous->deleteLater();
    *last_ = popup;
    const std::weak_ptr<QPointer<Popup>> last = last_;
    QObject::connect(popup, &Popup::dismissed, popup, [popup, last] {
        const auto current = last.lock();
        if (!current || *current != popup) popup->deleteLater();
    });
}

void open_anticall_popup(AntiCallPopupSlot& slot, RoundStore& live, GameScreen* table, bool is_multi,
                         std::weak_ptr<HumanInput> seat_ref, std::uint64_t round, std::function<void()> send_skip) {
    if (!table) return;
    const auto seat = seat_ref.lock();
    if (!seat || seat->anti_called()) return;
    if (live.human_input() != seat) return;
    if (round != 0 && !anti_call_window_open(live, seat, round)) return;
    QWidget* window = table->window();
    if (!window) return;
    const bool chinese = table->environment().chinese_now();
    const QString title = chinese ? QStringLiteral("反主") : QStringLiteral("Anti-call");
    const QString message = chinese ? QStringLiteral("你想跳过反主吗（不反主）？")
                                    : QStringLiteral("Do you want to skip anti-call?");
    const QString skip_text = chinese ? QStringLiteral("跳过反主") : QStringLiteral("Skip Anti-call");
    const QString close_text = chinese ? QStringLiteral("关闭窗口") : QStringLiteral("Close window");

    const auto fields = table->state().snapshot();
    const ThemeColours colours = session().colours();
    const double spacing = dp(session().layout().SPACING_SIZE * fields.scale);

    auto* content = new QWidget;
    auto* box = new BoxLayout(BoxLayout::Orientation::Vertical, content);
    box->set_spacing(spacing);
    box->set_padding(spacing);
    auto* label = new RoundedLabel({.text = message,
                                    .color = colours.bn_text_color,
                                    .font_size = fields.font_size,
                                    .size_hint_x = 1.0,
                                    .size_hint_y = 0.4,
                                    .text_box_follows_size = true,
                                    .shorten = false});
    box->add_widget(label, {.size_hint_x = 1.0, .size_hint_y = 0.4});

    auto* bar = new QWidget;
    auto* row = new BoxLayout(BoxLayout::Orientation::Horizontal, bar);
    row->set_spacing(spacing);
    row->set_padding(0.5 * spacing);

    auto* popup = new Popup({.title = title,
                             .title_color = colours.window_text_color,
                             .title_size = fields.font_size,
                             .title_font = font_with_px(fields.font_size, true),
                             .title_align = Qt::AlignHCenter,
                             .background_color = colours.background_color,
                             .size_hint_x = 0.3,
                             .size_hint_y = 0.3,
                             .center_x = 0.5,
                             .center_y = 0.6});
    QPointer<Popup> weak(popup);
    auto make_button = [&](const QString& text) {
        auto* b = new RoundedButtonImg({.text = text, .font_size = fields.font_size, .size_hint_x = 0.5,
                                        .size_hint_y = 1.0});
        b->set_bg_color(colours.button_color);
        b->set_text_color(colours.bn_text_color);
        b->setObjectName(text);
        return b;
    };
    auto* skip = make_button(skip_text);
    auto* close = make_button(close_text);
    skip->setObjectName("anticall_skip_button");
    close->setObjectName("anticall_close_button");
    debounce_util::bind_debounced_once(
        skip, &QAbstractButton::released,
        [weak, &live, seat_ref, round, is_multi, send_skip] {
            if (is_multi) {
                if (send_skip) send_skip();
            } else if (auto s = seat_ref.lock()) {
                // A skip counts only while the prompt that scheduled the popup is open.
                if (round == 0)
                    s->set_skip_anti_call(true);
                else
                    (void)skip_anti_call_prompt(live, s, round);
            }
            if (weak) weak->dismiss();
        },
        0.5, popup);
    QObject::connect(close, &QAbstractButton::released, popup, [weak] {
        if (weak) weak->dismiss();
    });
    row->add_widget(skip, {.size_hint_x = 0.5, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    row->add_widget(close, {.size_hint_x = 0.5, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    box->add_widget(bar, {.size_hint_x = 1.0, .size_hint_y = 0.6, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    popup->set_content(content);

    slot.take(popup);
    popup->open(window);
    schedule_once(10, [weak] {
        if (weak) weak->dismiss();
    }, popup);
}

}  // namespace tessaro
