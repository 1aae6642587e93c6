/*
 * Builds each warning popup, opens it over a window and ties its closing to the table's message
 * line. The OK button and the timer both end in the popup's dismissed signal, and the close
 * handler, the release of older popups and the when_closed callbacks hang on that signal.
 */
#include "tessaro/app_services/warning_popup.h"

#include <QApplication>
#include <QWidget>

#include "debounce_util/debounce_util.h"
#include "widget_kit/gui_dispatcher.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/popup.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "tessaro/app_services/popup_look.h"
#include "tessaro/app_services/table_state.h"

namespace tessaro {

using namespace widget_kit;

QString continue_notice(bool chinese) {
    return chinese ? QStringLiteral("您现在可以继续了。") : QStringLiteral("Now you can continue.");
}

void WarningPopup::enable_ok() {
    if (ok_) ok_->setEnabled(true);
}

void WarningPopup::on_close() {
    // Without a live OK button the handler ends here, so the table is told nothing either.
    if (!ok_) return;
    ok_->setEnabled(true);
    if (!table_) return;
    set_table_message(*table_, continue_notice(session().is_chinese()));
}

void WarningPopup::open(const QString& title, const QString& message, bool disable_button, double dismiss_timer) {
    const Session& s = session();
    PopupFrame frame(themed_look(s, metrics_.snapshot(), {}));
    frame.add_message(message, 0.6, PopupFrame::Fit::shrink);
    widget_kit::BoxLayout* row = frame.add_button_row(0.4, 0.4);
    PopupOptions options = frame.options(title, 0.5, 0.4, 0.6);
    options.auto_dismiss = false;
    auto* popup = new Popup(options);
    // OK and the timer can both reach the same popup, the later one after it was deleted; the weak
    // pointer turns that call into nothing.
    QPointer<Popup> weak(popup);
    RoundedButtonImg* ok = frame.add_button(row,
                                            {.text = s.is_chinese() ? QStringLiteral("确定") : QStringLiteral("OK"),
                                             .bold = true,
                                             .size_hint_x = 1.0,
                                             .size_hint_y = 1.0,
                                             .on_release =
                                                 [weak] {
                                                     if (weak) weak->dismiss();
                                                 }},
                                            1.0);
    ok_ = ok;
    if (disable_button) ok->setEnabled(false);

    popup->set_content(frame.content());
    // Must run before latest_ is overwritten: a popup that closed while it was the latest was kept
    // by its own dismissed handler, so this is where it is released. One still open is left to
    // that handler.
    if (latest_ && !latest_->is_open()) latest_->deleteLater();
    latest_ = popup;
    QWidget* window = table_ && table_->app_window ? table_->app_window.data() : QApplication::activeWindow();
    if (!window) {
        tessaro_log::tessaro()->warn("Warning popup without a window: {}", title.toStdString());
        ok_ = nullptr;
        delete popup;
        return;
    }
    popup->open(window);

    debounce_util::bind_debounced_once(popup, &Popup::dismissed, [this] { on_close(); }, 1.0, this);
    // Frees a popup that a newer one has replaced; the latest stays alive so that ok_ remains
    // usable.
    QObject::connect(popup, &Popup::dismissed, this, [this, popup] {
        if (latest_ != popup) popup->deleteLater();
    });
    schedule_once(dismiss_timer, [weak] {
        if (weak) weak->dismiss();
    }, popup);
}

void WarningPopup::when_closed(std::function<void()> fn, QObject* context) {
    if (!latest_ || !latest_->is_open()) {
        if (fn) fn();
        return;
    }
    QPointer<QObject> alive(context);
    // Another warning may have opened by the time this one closes, so the check starts over
    // instead of running `fn` directly. had_context tells a context that has gone, which drops
    // `fn`, from one that was never given.
    QObject::connect(
        latest_.data(), &Popup::dismissed, context ? context : this,
        [this, fn = std::move(fn), alive, had_context = context != nullptr]() mutable {
            if (had_context && !alive) return;
            when_closed(std::move(fn), alive.data());
        },
        Qt::SingleShotConnection);
}

}  // namespace tessaro
