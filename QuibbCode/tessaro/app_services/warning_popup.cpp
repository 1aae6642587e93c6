#include "tessaro/app_services/warning_popup.h"

#include <QApplication>
#include <QWidget>

#include "debounce_util/debounce_util.h"
#include "widget_kit/gui_dispatcher.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_label.h"
#include "tessaro/session/session.h"
#include "tessaro/app_services/table_hooks.h"
#include "widget_kit/units.h"
#include "tessaro/app_services/table_state.h"

namespace tessaro {

using namespace widget_kit;

void WarningPopup::enable_ok() {
    if (ok_) ok_->setEnabled(true);
}

void WarningPopup::on_close() {
    if (!ok_) return;
    ok_->setEnabled(true);
    if (!table_) return;
    set_table_message(*table_, session().is_chinese() ? QStringLiteral("您现在可以继续了。")
                                             : QStringLiteral("Now you can continue."));
}

void WarningPopup::open(const QString& title, const QString& message, bool disable_button, double dismiss_timer) {
    const Session& s = session();
    const TableMetrics table = metrics_.snapshot();
    const ThemeColours colours = s.colours();
    const double spacing = dp(s.layout().SPACING_SIZE * table.scale);

    auto* content = new QWidget;
    auto* box = new BoxLayout(BoxLayout::Orientation::Vertical, content);
    box->set_spacing(spacing);
    box->set_padding(spacing);

    auto* label = new RoundedLabel({.text = message,
                                    .color = colours.bn_text_color,
                                    .font_size = table.font_size,
                                    .size_hint_x = 1.0,
                                    .size_hint_y = 0.6});
    box->add_widget(label, {.size_hint_x = 1.0, .size_hint_y = 0.6});

    auto* bar = new QWidget;
    auto* row = new BoxLayout(BoxLayout::Orientation::Horizontal, bar);
    row->set_spacing(spacing);
    row->set_padding(0.5 * spacing);

    auto* popup = new Popup({.title = title,
                             .title_color = colours.window_text_color,
                             .title_size = table.font_size,
                             .title_font = font_with_px(table.font_size, true),
                             .title_align = Qt::AlignHCenter,
                             .background_color = colours.background_color,
                             .size_hint_x = 0.5,
                             .size_hint_y = 0.4,
                             .auto_dismiss = false,
                             .center_x = 0.5,
                             .center_y = 0.6});
    QPointer<Popup> weak(popup);
    auto* ok = new RoundedButtonImg({.text = s.is_chinese() ? QStringLiteral("确定") : QStringLiteral("OK"),
                                     .bold = true,
                                     .font_size = table.font_size,
                                     .size_hint_x = 1.0,
                                     .size_hint_y = 1.0,
                                     .on_release = [weak] {
                                         if (weak) weak->dismiss();
                                     }});
    ok->set_bg_color(colours.button_color);
    ok->set_text_color(colours.bn_text_color);
    ok_ = ok;
    row->add_widget(ok, {.size_hint_x = 1.0, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    box->add_widget(bar, {.size_hint_x = 0.4, .size_hint_y = 0.4, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    if (disable_button) ok->setEnabled(false);

    popup->set_content(content);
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
    QObject::connect(
        latest_.data(), &Popup::dismissed, context ? context : this,
        [this, fn = std::move(fn), alive, had_context = context != nullptr]() mutable {
            if (had_context && !alive) return;
            when_closed(std::move(fn), alive.data());
        },
        Qt::SingleShotConnection);
}

}  // namespace tessaro
