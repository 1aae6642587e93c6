#pragma once
// The one warning dialog: a title, a message and one OK button. It closes
// when OK is released or by itself after `dismiss_timer` seconds; with
// `disable_button` the OK button starts disabled, so only the timer (or
// another part enabling the button) closes it. GUI thread only; workers reach
// it through the GUI clock.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "widget_kit/popup.h"
#include "widget_kit/rounded_button_img.h"

namespace tessaro {

class TableState;
struct TableViewHooks;

// What the table's line says once a warning popup closes.
QString continue_notice(bool chinese);

// Opens the warnings and keeps the latest one's OK button. Made once by the
// application and handed to what warns; the popups it opened stop reaching
// it once it is gone.
class WarningPopup : public QObject {
public:
    // Opens at the sizes of `metrics` over `table`'s application window
    // (none: the active window); a close tells `table`'s table on display.
    // `table` may be null; both must otherwise outlive this object.
    explicit WarningPopup(const TableState& metrics, const TableViewHooks* table = nullptr)
        : metrics_(metrics), table_(table) {}
    WarningPopup(const WarningPopup&) = delete;
    WarningPopup& operator=(const WarningPopup&) = delete;

    void open(const QString& title = {}, const QString& message = {}, bool disable_button = false,
              double dismiss_timer = 20.0);

    // The close handler of every warning popup: enables the latest OK button
    // and tells the table on display (of the hooks, when given) that the
    // player can go on.
    void on_close();

    // The OK button of the most recently opened warning popup; null before
    // the first. It stays alive after its popup closed, until the next one opens.
    QPointer<widget_kit::RoundedButtonImg> ok_button() const { return ok_; }
    // Enables the latest OK button, if there is one.
    void enable_ok();
    // Runs `fn` once no warning of this object is open: at once, or when the
    // open one closes (and any opened meanwhile). Dropped when `context` goes.
    void when_closed(std::function<void()> fn, QObject* context);

private:
    const TableState& metrics_;
    const TableViewHooks* table_;
    // The latest popup is kept (closed or not) while its OK button is ok_;
    // older ones are released once closed.
    QPointer<widget_kit::Popup> latest_;
    QPointer<widget_kit::RoundedButtonImg> ok_;
};

}  // namespace tessaro
