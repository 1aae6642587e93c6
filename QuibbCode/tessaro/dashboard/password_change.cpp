// Password change (e-mail sign-in) and the set-password e-mail (Google or
// Apple sign-in without a usable password).
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include "services/api_link/secure_api_client.h"
#include "tessaro/dashboard/dashboard.h"
#include "tessaro/dashboard/dashboard_widgets.h"
#include "tessaro/screens/screen_build.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/password_field.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"

namespace tessaro::dashboard {

using namespace widget_kit;

namespace {

// Links the popup's widgets to the Confirm handler and to the answer that arrives later. It is
// held by shared_ptr and can outlive the popup, so each widget pointer may be null when it is
// used.
struct PasswordPopup {
    std::string language;
    QPointer<Popup> change_pass_popup;
    QPointer<PasswordField> current_pass_input;
    QPointer<PasswordField> new_pass_input;
    QPointer<PasswordField> confirm_pass_input;
    QPointer<QLabel> error_label;
};

// What the error line shows for a refused change: the first text of the
// "error" map ("non_field_errors" first; of a list its first text), a text
// as it is, else the fallback.
QString refusal_text(const Json& body, bool chinese) {
    const QString fallback = pick(chinese, "密码修改失败。", "Password change failed.");
    if (!body.is_object() || !body.contains("error")) return fallback;
    const Json& error = body.at("error");
    // An empty error text would leave the error line blank, so it is treated like a missing one.
    if (error.is_string()) return error.get<std::string>().empty() ? fallback : text_of(error.get<std::string>());
    // Gives the first non-empty string of a value, looking one level into a list: a list of "" and
    // "Too short" yields "Too short". Numbers, nested objects and nested lists yield nothing, and
    // the search goes on to the next key.
    auto first_text = [](const Json& v) -> std::optional<std::string> {
        if (v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
        if (v.is_array())
            for (const Json& item : v)
                if (item.is_string() && !item.get<std::string>().empty()) return item.get<std::string>();
        return std::nullopt;
    };
    if (error.is_object()) {
        if (error.contains("non_field_errors"))
            if (auto t = first_text(error.at("non_field_errors"))) return text_of(*t);
        for (const auto& [key, value] : error.items())
            if (auto t = first_text(value)) return text_of(*t);
    }
    return fallback;
}

// Decides whether a change succeeded: null, false, an empty string and an empty list or object
// count as no message. Other values count as one, including the number 0, and so does a non-empty
// text whatever it says.
bool has_message(const Json& body) {
    if (!body.is_object() || !body.contains("message")) return false;
    const Json& m = body.at("message");
    return !(m.is_null() || (m.is_string() && m.get<std::string>().empty()) || (m.is_boolean() && !m.get<bool>()) ||
             ((m.is_array() || m.is_object()) && m.empty()));
}

// Runs the local checks from login to matching passwords, then sends the change from a worker.
// Each local refusal writes to the error line and returns before the button is disabled, so the
// player can correct the form and retry.
void on_pass_change(const StatePtr& state, const std::shared_ptr<PasswordPopup>& form, QAbstractButton* instance) {
    const DashboardDeps& deps = state->deps;
    const bool chinese = form->language == "CHN";
    auto show_error = [form](const QString& text) {
        if (form->error_label) form->error_label->setText(text);
    };
    // Asked again at the click because the session may have ended while the popup was open.
    if (!deps.is_logged_in || !deps.is_logged_in()) {
        show_error(pick(chinese, "您已登出，重新登录后才能用此功能。",
                        "You have been logged out. \nPlease log in again to use this feature."));
        return;
    }
    // Surrounding whitespace is stripped before the checks and before sending, so a field of
    // spaces counts as empty and a widget that is gone reads as empty too.
    auto read = [](const QPointer<PasswordField>& f) { return f ? f->text().trimmed().toStdString() : std::string(); };
    const std::string current = read(form->current_pass_input);
    const std::string fresh = read(form->new_pass_input);
    const std::string confirm = read(form->confirm_pass_input);
    if (current.empty() || fresh.empty() || confirm.empty()) {
        show_error(pick(chinese, "所有字段均不能为空。", "All fields are required."));
        return;
    }
    if (fresh != confirm) {
        show_error(pick(chinese, "新密码和确认密码不匹配。", "New password and confirmation do not match."));
        return;
    }
    QPointer<QAbstractButton> pressed(instance);
    set_enabled(pressed, false);
    auto api = deps.api;
    in_background<Json>(
        state->deps.workers,
        [api, current, fresh, confirm](std::stop_token) -> Json {
            // An empty object has neither "message" nor "error", so the callback ends in the
            // general failure text.
            if (!api) return Json::object();
            const api_link::Reply reply = api->change_password(current, fresh, confirm);
            // Parsing happens on the worker, and its exception is turned into a null body here.
            // Null is not an object, so has_message answers false and refusal_text gives its
            // fallback.
            try {
                return reply.json();
            } catch (const std::exception&) {
                return nullptr;  // not JSON: the fallback text
            }
        },
        [state, form, pressed, chinese](Json body) {
            set_enabled(pressed, true);
            // The body alone decides the outcome; the reply's status is not consulted. On a
            // refusal the popup stays open with the reason in its error line.
            if (!has_message(body)) {
                if (form->error_label) form->error_label->setText(refusal_text(body, chinese));
                return;
            }
            dismiss(form->change_pass_popup);
            const DashboardDeps& d = state->deps;
            const QString done = pick(chinese, "密码修改成功，请重新登录。", "Password changed successfully. Please log in again.");
            // The confirmation is handed to the logout as a callback instead of being written
            // beforehand. It captures deps and the text by value, so it does not depend on this
            // function's locals when it runs.
            if (d.on_logout_success) d.on_logout_success(false, [d, done] { show_message(d, done); });
            else show_message(d, done);
        });
}

// Tells three endings apart: 200 is sent, any other status is refused, and a request without a
// usable response is failed. It starts as failed, so that path has just the error text to fill in.
struct ResetOutcome {
    enum class Kind { sent, refused, failed } kind = Kind::failed;
    long status = 0;
    std::string body;
    std::string error;
};

// Builds the whole request on the GUI thread, posts it from a worker and reports through the
// warning popup. The dashboard closes when the e-mail was sent; otherwise it stays open with the
// button enabled again.
void send_set_password_email(const StatePtr& state, QAbstractButton* instance, bool chinese) {
    const DashboardDeps& deps = state->deps;
    http_fetch::Request request;
    request.method = "POST";
    request.url = deps.site_base_url + "/auth/password-reset/";
    request.headers = {"Content-Type: application/json"};
    Json body = Json::object();
    // Without a known address the field is still present, as JSON null.
    body["email"] = state->user_email ? Json(*state->user_email) : Json(nullptr);
    body["language"] = deps.preferred_language ? deps.preferred_language() : std::string("en");
    // Compact output with non-ASCII characters escaped. Invalid UTF-8 is replaced, where the
    // default error handler would throw.
    request.body = body.dump(-1, ' ', true, Json::error_handler_t::replace);
    // One configured limit feeds all three timeouts.
    request.connect_timeout = deps.password_reset_limit;
    request.stall_timeout = deps.password_reset_limit;
    request.total_timeout = deps.password_reset_limit;
    request.follow_redirects = false;
    request.max_body_bytes = 64 * 1024;
    // Uses the transport supplied in deps when there is one, else the real http_fetch::perform.
    auto http = deps.http ? deps.http : std::function<http_fetch::Response(const http_fetch::Request&)>(http_fetch::perform);
    QPointer<QAbstractButton> pressed(instance);
    set_enabled(pressed, false);
    in_background<ResetOutcome>(
        state->deps.workers,
        [http, request](std::stop_token stop) mutable {
            // Set here because the stop token exists only once the worker runs, which is also why
            // the lambda is mutable and changes its own copy of the request.
            request.cancelled = [stop] { return stop.stop_requested(); };
            ResetOutcome out;
            const http_fetch::Response response = http(request);
            if (!response.ok()) {
                out.error = response.error.empty() ? http_fetch::failure_name(response.failure) : response.error;
                return out;
            }
            // Redirects are not followed, so a 302 arrives here as it is and counts as refused; so
            // does a 204.
            out.kind = response.status == 200 ? ResetOutcome::Kind::sent : ResetOutcome::Kind::refused;
            out.status = response.status;
            // The body is kept for the log line alone, so at most 512 of the up to 65,536 bytes
            // accepted are carried back.
            out.body = response.body.substr(0, 512);
            return out;
        },
        [state, pressed, chinese](ResetOutcome out) {
            set_enabled(pressed, true);
            const DashboardDeps& d = state->deps;
            auto log = tessaro_log::root();
            const QString title = pick(chinese, "设置密码", "Set Password");
            QString msg;
            if (out.kind == ResetOutcome::Kind::sent) {
                dismiss(state->dashboard_popup);
                if (d.on_logout_success) d.on_logout_success(false, {});
                msg = pick(chinese, "设置密码的链接已经发送到您的邮件。请设置并用新密码重新登录。",
                           "A link to set your password has been sent to your email. \nPlease set and log in with your new password.");
                log->info("Email for setting password sent successfully");
            } else {
                if (out.kind == ResetOutcome::Kind::failed) log->error("Error: {}", out.error);
                else log->warn("Email for setting password failed: {} {}", out.status, out.body);
                msg = pick(chinese, "暂时无法发送设置密码的邮件。请稍后再试。",
                           "Failed to send email for setting password. \n Please try again later.");
            }
            // The popup is opened from a later event-loop turn, after this callback has finished
            // with the dashboard and the logout call. All captures are copies, since the locals
            // are gone by then.
            widget_kit::schedule_once(0.1, [d, title, msg] {
                if (d.open_warning_popup) d.open_warning_popup(title, msg);
            });
        });
}

// Closes the dashboard and builds the three-field form. The filled PasswordPopup is what lets
// on_pass_change reach the inputs and the error line later.
void open_change_password_popup(const StatePtr& state, bool chinese) {
    dismiss(state->dashboard_popup);
    const DashboardDeps& deps = state->deps;
    const PopupLook look = deps.look ? deps.look() : PopupLook{};
    const double F = look.font_size;
    const double S = spacing_of(look);
    auto form = std::make_shared<PasswordPopup>();
    // Stored as one of two codes, because on_pass_change compares it with "CHN" to choose its
    // texts.
    form->language = chinese ? "CHN" : "ENG";

    PopupFrame frame(look);
    QWidget* content = frame.content();
    BoxLayout* box = frame.box();
    auto* fields = new QWidget;
    auto* grid = new GridLayout(fields);
    grid->set_cols(2);
    grid->set_spacing(S);
    grid->set_padding(0);
    box->add_widget(fields, {.size_hint_x = 1.0, .size_hint_y = 0.7});
    const std::pair<const char*, const char*> labels[] = {
        {"当前密码", "Current:"}, {"新密码", "New:"}, {"确认密码", "Confirm:"}};
    // The three arrays run in parallel and must keep the same order. Index 1, for example, pairs
    // the "New:" label with new_pass_input in the form and with the object name of the same
    // spelling. The entries point at the form's own members, so assigning through them in the loop
    // fills the form.
    QPointer<PasswordField>* inputs[] = {&form->current_pass_input, &form->new_pass_input, &form->confirm_pass_input};
    const char* names[] = {"current_pass_input", "new_pass_input", "confirm_pass_input"};
    for (int i = 0; i < 3; ++i) {
        RoundedLabel* label = themed_label(pick(chinese, labels[i].first, labels[i].second), look, F, Qt::AlignLeft);
        label->set_bg_color(look.button_color);
        grid->add_widget(label, {.size_hint_x = 0.25, .size_hint_y = 0.2});
        auto* input = new PasswordField({.size_hint_x = 0.75, .size_hint_y = 0.2, .font_size = F});
        input->setObjectName(QString::fromLatin1(names[i]));
        grid->add_widget(input, {.size_hint_x = 0.75, .size_hint_y = 0.2});
        *inputs[i] = input;
    }
    // A text too large for the line (two lines at the smallest window) is drawn smaller to fit.
    auto* error_label = new screen_build::MessageLabel;
    error_label->setObjectName(QStringLiteral("error_label"));
    // Refusal texts from the service land in this label, and plain text keeps them from being
    // interpreted as markup.
    error_label->setTextFormat(Qt::PlainText);
    error_label->setAlignment(Qt::AlignCenter);
    error_label->setFont(font_with_px(0.8 * F));
    QPalette pal = error_label->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    error_label->setPalette(pal);
    box->add_widget(error_label, {.size_hint_x = 1.0, .size_hint_y = 0.1});
    form->error_label = error_label;

    BoxLayout* row = frame.add_button_row(0.6, 0.2, 0.0);
    RoundedButtonImg* confirm = frame.add_button(row, {.text = pick(chinese, "确定", "Confirm")}, 0.4, "pass_confirm");
    RoundedButtonImg* close = frame.add_button(row, {.text = pick(chinese, "关闭", "Close")}, 0.4, "pass_close");

    auto* popup = new Popup(frame.options(pick(chinese, "修改密码", "Change Password"), 0.5, 0.5, 0.75, false), content);
    popup->setObjectName(QStringLiteral("change_pass_popup"));
    delete_when_dismissed(popup);
    form->change_pass_popup = popup;
    // Local refusals leave the button enabled, so the two-second limit is what holds back repeated
    // clicks there; during a request the disabled button does.
    bind_debounced(confirm, 2, [state, form](QAbstractButton* b) { on_pass_change(state, form, b); });
    // The Close handler holds a weak pointer, so it does nothing if the popup has already been
    // deleted.
    QPointer<Popup> weak(popup);
    bind_direct(close, [weak] { dismiss(weak); });
    open_over_table(popup, deps);
}

}  // namespace

// Chooses the route by sign-in method: exactly "oauth" requests the e-mail, and every other value,
// an empty one included, opens the form. The instance matters just for the e-mail route, which
// disables that button while its request runs.
void change_password(const StatePtr& state, QAbstractButton* instance, const std::string& language,
                     const std::string& login_method) {
    const bool chinese = language == "CHN";
    tessaro_log::root()->info("Changing password for : {}", state->user_email ? *state->user_email : std::string("None"));
    if (login_method == "oauth") {
        send_set_password_email(state, instance, chinese);
        return;
    }
    open_change_password_popup(state, chinese);
}

}  // namespace tessaro::dashboard
