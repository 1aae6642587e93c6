// Account deletion: the confirmation dialog with its reason list, the
// cancellation request on a worker, and the sign-out once the service
// confirmed it.
#include <array>
#include <utility>

#include "services/api_link/secure_api_client.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/styled_spinner.h"
#include "widget_kit/units.h"

namespace tessaro::dashboard {

using namespace widget_kit;

namespace {

// The code goes to the service; the en and zh texts are what the spinner shows.
struct Reason {
    const char* code;
    const char* en;
    const char* zh;
};

// The first entry is the one the spinner starts on, and its code equals the fallback of
// reason_code. Labels must differ within a language, because the chosen code is found again by its
// label.
constexpr std::array<Reason, 8> kReasons{{
    {"no_reason", "No reason", "未填写"},
    {"not_interested", "Not interested", "不感兴趣"},
    {"boring_ui", "Boring UI", "界面乏味"},
    {"lack_features", "Lack of features", "功能不足"},
    {"poor_performance", "Poor performance", "性能较差"},
    {"too_expensive", "Too expensive", "太贵了"},
    {"privacy_concern", "Privacy concerns", "隐私担忧"},
    {"other_reasons", "Other reasons", "其他原因"},
}};

// Finds the code by comparing the shown text in the language it was shown in: "Too expensive" with
// chinese false gives "too_expensive". An empty or unknown label gives "no_reason".
std::string reason_code(const QString& label, bool chinese) {
    for (const Reason& r : kReasons)
        if (label == QString::fromUtf8(chinese ? r.zh : r.en)) return r.code;
    return "no_reason";
}

// The defaults describe a failure, so a request that never ran counts as not deleted.
struct CancelOutcome {
    bool deleted = false;
    std::string status;
};

// The dialog's widgets, shared by its two handlers.
struct DeleteDialog {
    // Both pointers turn null when their widget is destroyed, so a handler that still holds this
    // struct can test them.
    QPointer<Popup> delete_popup;
    QPointer<StyledSpinner> delete_spinner;
};

// Reads the chosen reason, starts the request and closes both popups without waiting for the
// answer. The result handler therefore works from the shared state alone and touches no widget of
// this dialog.
void on_delete(const StatePtr& state, const std::shared_ptr<DeleteDialog>& dialog, QAbstractButton* instance) {
    const DashboardDeps& deps = state->deps;
    const bool chinese = state->chinese();
    const std::string code = reason_code(dialog->delete_spinner ? dialog->delete_spinner->text() : QString(), chinese);
    // Disabled before the request starts, so a second press cannot send another one; it is not
    // enabled again, since the dialog closes below.
    set_enabled(QPointer<QAbstractButton>(instance), false);
    // The values the request needs are copied here on the GUI thread, so the worker reads neither
    // the state nor a widget.
    auto api = deps.api;
    const std::string platform = deps.platform;
    const std::string version = deps.app_version;
    const std::string locale = deps.preferred_language ? deps.preferred_language() : std::string("en");
    in_background<CancelOutcome>(
        state->deps.workers,
        [api, code, platform, version, locale](std::stop_token) {
            CancelOutcome out;
            // Without a client the status stays empty and the outcome takes the failure branch
            // below.
            if (!api) return out;
            out.status = api->cancel_account(code, platform, version, locale);
            // Only this exact text counts as success; any other answer leaves the player signed
            // in.
            out.deleted = out.status == "Account deleted.";
            return out;
        },
        [state](CancelOutcome outcome) {
            const DashboardDeps& d = state->deps;
            const bool zh = state->chinese();
            if (!outcome.deleted) {
                // The account still exists: the player stays signed in.
                tessaro_log::root()->warn("Account deletion failed; still signed in: {}", outcome.status);
                show_message(d, pick(zh, "删除账号失败。请稍后再试。", "Failed to delete account. Please try again later."));
                return;
            }
            const QString done = pick(zh, "账号已删除...", "Account deleted...");
            // Without a sign-out callback the message is shown at once; otherwise it is handed
            // over as the follow-up, to appear after the sign-out.
            if (!d.on_logout_success) {
                show_message(d, done);
                return;
            }
            // Captures a copy of the deps, not the reference, so the follow-up does not depend on
            // the dashboard state still existing.
            d.on_logout_success(true, [d, done] { show_message(d, done); });
        });
    // Runs right after the request was started, usually before its answer; the outcome is told
    // later through show_message.
    dismiss(dialog->delete_popup);
    dismiss(state->dashboard_popup);
}

}  // namespace

// Builds the dialog and opens it over the table. Nothing is sent from here; the request starts in
// on_delete once Confirm is pressed.
void delete_account(const StatePtr& state, QAbstractButton*) {
    const DashboardDeps& deps = state->deps;
    const bool chinese = state->chinese();
    const PopupLook look = deps.look ? deps.look() : PopupLook{};
    const double F = look.font_size;
    // Created empty and filled in as the widgets appear; the confirm handler shares it and reads
    // the pointers only when pressed.
    auto dialog = std::make_shared<DeleteDialog>();

    PopupFrame frame(look);
    QWidget* content = frame.content();
    BoxLayout* box = frame.box();
    // No inner padding: the two lines fill the label's share of the dialog.
    auto* warning = new RoundedLabel({.text = pick(chinese, "你确定要删除账号吗？\n删除后将丢失所有数据。",
                                                   "Do you really want to delete your account? \nYou will lose all your data."),
                                      .color = look.bn_text_color,
                                      .font_size = F,
                                      .size_hint_x = 1.0,
                                      .size_hint_y = 1.0,
                                      .padding = {0, 0, 0, 0}});
    warning->setObjectName(QStringLiteral("delete_warning"));
    box->add_widget(warning, {.size_hint_x = 1.0, .size_hint_y = 0.25});
    auto* prompt = new RoundedLabel({.text = pick(chinese, "请选择一个原因:", "Please choose a reason below:"),
                                     .color = look.bn_text_color,
                                     .font_size = F,
                                     .size_hint_x = 1.0,
                                     .size_hint_y = 1.0,
                                     .text_box_follows_size = true,
                                     .padding = {0, 0, 0, 0}});
    prompt->setObjectName(QStringLiteral("delete_prompt"));
    box->add_widget(prompt, {.size_hint_x = 1.0, .size_hint_y = 0.15});

    QStringList labels;
    // The labels must come from the same language choice that on_delete makes when it maps the
    // label back. Both ask state->chinese(), which follows the language stored for this opening.
    for (const Reason& r : kReasons) labels << QString::fromUtf8(chinese ? r.zh : r.en);
    auto* spinner = new StyledSpinner({.values = labels,
                                       .text = labels.front(),
                                       .dropdown_font_size = F,
                                       .dropdown_height = dp(3 * look.spacing * look.scale),
                                       .dropdown_bg_color = look.button_color,
                                       .dropdown_text_color = look.bn_text_color,
                                       .font_size = F});
    spinner->setObjectName(QStringLiteral("delete_spinner"));
    box->add_widget(spinner, {.size_hint_x = 0.5, .size_hint_y = 0.2, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    dialog->delete_spinner = spinner;

    BoxLayout* row = frame.add_button_row(0.6, 0.4, 1.0);
    RoundedButtonImg* confirm = frame.add_button(row, {.text = pick(chinese, "确定", "Confirm")}, 0.4, "delete_confirm");
    RoundedButtonImg* cancel = frame.add_button(row, {.text = pick(chinese, "取消", "Cancel")}, 0.4, "delete_cancel");

    auto* popup = new Popup(frame.options(pick(chinese, "删除账号", "Delete account"), 0.5, 0.4, 0.7), content);
    popup->setObjectName(QStringLiteral("delete_popup"));
    // The popup is deleted after it is dismissed, which is why the handlers reach it through
    // guarded pointers.
    delete_when_dismissed(popup);
    dialog->delete_popup = popup;
    // The handler's copies of the two shared pointers keep the state and the dialog record alive
    // for as long as it is bound.
    bind_debounced(confirm, 2, [state, dialog](QAbstractButton* b) { on_delete(state, dialog, b); });
    QPointer<Popup> weak(popup);
    // Cancel closes only this dialog; the dashboard beneath stays open and no request is made.
    bind_direct(cancel, [weak] { dismiss(weak); });
    open_over_table(popup, deps);
}

}  // namespace tessaro::dashboard
