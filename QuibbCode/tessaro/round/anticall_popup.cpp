/*
 * Puts up the prompt that offers to skip anti-calling and manages how long each popup object
 * lives. open_anticall_popup drops out if the seat, round or window no longer fits, then builds
 * the popup, registers it with the slot and opens it. Skip, Close and the timer all end in a
 * dismissal, and the handler that take connects to that signal decides about deletion. The
 * callbacks hold popup and seat weakly, since either may be gone when they run.
 */
#include "tessaro/round/anticall_popup.h"

#include <QApplication>

#include "debounce_util/debounce_util.h"
#include "tessaro/round/round_state.h"
#include "tessaro/round/live_round.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/popup_look.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/window_scaling.h"
#include "tessaro/app_services/table_state.h"
#include "tessaro/table/game_screen.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"

namespace tessaro {

using namespace widget_kit;

void AntiCallPopupSlot::take(Popup* popup) {
    // A previous popup still on screen is left alone here; its own handler below deletes it on
    // closing, because by then the slot points at a newer one.
    if (QPointer<Popup>& previous = *last_; previous && !previous->is_open()) previous->deleteLater();
    *last_ = popup;
    // Weak, so that a popup does not keep the slot's record alive. If the slot is destroyed first,
    // lock() gives null and the popup deletes itself when it closes.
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
    // Another owner may keep an earlier seat alive, so a successful lock is not enough: it must be
    // the same object the store holds now.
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

    PopupFrame frame(themed_look(session(), table->state().snapshot(), {}));
    frame.add_message(message, 0.4, PopupFrame::Fit::lines);
    BoxLayout* row = frame.add_button_row(1.0, 0.6);
    auto* popup = new Popup(frame.options(title, 0.3, 0.3, 0.6));
    QPointer<Popup> weak(popup);
    auto* skip = frame.add_button(row, {.text = skip_text, .size_hint_x = 0.5, .size_hint_y = 1.0}, 0.5,
                                  "anticall_skip_button");
    auto* close = frame.add_button(row, {.text = close_text, .size_hint_x = 0.5, .size_hint_y = 1.0}, 0.5,
                                   "anticall_close_button");
    // `live` is captured by reference, so the store must outlive the popup.
    debounce_util::bind_debounced_once(
        skip, &QAbstractButton::released,
        [weak, &live, seat_ref, round, is_multi, send_skip] {
            // Online the seat gets no mark; without a send_skip the button merely closes the
            // popup.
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
    popup->set_content(frame.content());

    // Registered before it opens, so the handler is connected before any dismissal can happen.
    slot.take(popup);
    popup->open(window);
    schedule_once(10, [weak] {
        if (weak) weak->dismiss();
    }, popup);
}

}  // namespace tessaro
