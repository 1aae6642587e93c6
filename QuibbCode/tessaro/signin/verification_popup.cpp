/*
 * Builds the popup that takes an e-mailed code and carries out its Verify and Resend buttons.
 * open_verify_code_popup puts the widgets, the caller's dependencies and the address into one
 * shared context, which the button handlers capture. on_verify and on_resend read the widgets on
 * the GUI thread, send the request from a background worker and handle the reply in a second
 * function that updates the widgets. A reply with an access token completes the sign-in and then
 * closes this popup and the one it was opened from.
 */
#include "tessaro/signin/verification_popup.h"

#include <QWidget>

#include "debounce_util/debounce_util.h"
#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/login_actions_text.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"
#include "widget_kit/verification_code_input.h"

namespace tessaro::signin {

using namespace widget_kit;

namespace {

QString pick_text(bool chinese, const char* zh, const char* en) { return QString::fromUtf8(chinese ? zh : en); }

// The label pointer turns null when the popup's widgets are destroyed, so a late reply writes
// nothing.
void show_line(const std::shared_ptr<VerifyCodeContext>& ctx, const QString& text) {
    if (ctx->msg_label) ctx->msg_label->set_text(text);
}

}  // namespace

std::shared_ptr<VerifyCodeContext> open_verify_code_popup(QWidget* instance, const std::string& user_email,
                                                          bool is_verify, const SignInDeps& deps,
                                                          QPointer<widget_kit::Popup> opener) {
    (void)instance;
    QWidget* window = deps.table ? deps.table->window() : nullptr;
    if (!window) return nullptr;
    auto ctx = std::make_shared<VerifyCodeContext>();
    // The context takes its own copy, because the handlers and the replies run long after the
    // caller's reference may have ended.
    ctx->deps = deps;
    ctx->user_email = user_email;
    ctx->is_verify = is_verify;
    ctx->opener_popup = opener;
    // Chinese needs exactly "CHN"; another value, or no language function, gives English texts and
    // "en" in the request.
    const bool chinese = deps.language && deps.language() == "CHN";
    ctx->preferred_language = chinese ? "zh-hans" : "en";
    const PopupLook look = deps.look ? deps.look() : PopupLook{};

    const QString title = is_verify ? pick_text(chinese, "验证码 激活", "Verify code") : pick_text(chinese, "验证码 登录", "Verify code");
    const QString instruction =
        is_verify ? pick_text(chinese, "请输入/粘贴 验证码 激活账号并登录。",
                              "Type/paste verification code to activate account and sign in.")
                  : pick_text(chinese, "请输入/粘贴 验证码 登录。", "Type/paste verification code to sign in.");
    const QString first = is_verify ? pick_text(chinese, "验证", "Verify") : pick_text(chinese, "登录", "Sign In");
    const double spacing = spacing_of(look);

    PopupFrame frame(look);
    QWidget* content = frame.content();
    BoxLayout* box = frame.box();

    auto* label = new RoundedLabel({.text = instruction,
                                    .color = look.bn_text_color,
                                    .font_size = look.font_size,
                                    .size_hint_x = 1.0,
                                    .size_hint_y = 0.1,
                                    .text_box_follows_size = true,
                                    .padding = {0, 0, 0, 0},
                                    .shorten = false});
    box->add_widget(label, {.size_hint_x = 1.0, .size_hint_y = 0.1});
    ctx->msg_label = label;

    auto* input = new VerificationCodeInput({.box_spacing = spacing,
                                             .text_color = {0, 0, 0, 1},
                                             .background_color = {0.9, 0.9, 0.9, 1}});
    box->add_widget(input, {.size_hint_x = 0.6, .size_hint_y = 0.45, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    ctx->verification_input = input;

    BoxLayout* row = frame.add_button_row(0.8, 0.45);

    auto make_button = [&](const QString& text, double width) {
        RoundedButtonImg* button = themed_button(text, look, width);
        row->add_widget(button, {.size_hint_x = width, .size_hint_y = 1.0, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
        return button;
    };
    RoundedButtonImg* verify = make_button(first, 0.2);
    RoundedButtonImg* resend = make_button(pick_text(chinese, "重发验证码", "Resend Code"), 0.4);
    RoundedButtonImg* cancel = make_button(pick_text(chinese, "取消", "Cancel"), 0.2);
    ctx->verify_button = verify;
    ctx->resend_button = resend;

    PopupOptions options = popup_options(title, look, 0.5, 0.4);
    options.center_y = 0.6;
    auto* popup = new Popup(std::move(options), content);
    ctx->verify_code_popup = popup;
    ctx->keeper = PopupKeeper::attach(popup);

    // The handlers hold the context; the popup's children hold the handlers.
    debounce_util::bind_debounced_once(verify, &QAbstractButton::clicked, [ctx] { on_verify(ctx); }, 0.5);
    debounce_util::bind_debounced_once(resend, &QAbstractButton::clicked, [ctx] { on_resend(ctx); }, 0.5);
    // Cancel and the timer below may both come when the popup is already gone, so they hold a
    // pointer that turns null with it and not the popup itself.
    QPointer<Popup> weak(popup);
    QObject::connect(cancel, &QAbstractButton::clicked, popup, [weak] {
        if (weak) weak->dismiss();
    });
    popup->open(window);
    // The time runs from the opening; neither a resend nor a wrong code extends it.
    schedule_once(kVerifyPopupLifetime, [weak] {
        if (weak) weak->dismiss();
    }, popup);
    return ctx;
}

void on_verify(const std::shared_ptr<VerifyCodeContext>& ctx) {
    if (!ctx->verification_input) return;
    const bool chinese = ctx->deps.language && ctx->deps.language() == "CHN";
    // An incomplete code is turned away before the button is disabled and before a request is
    // made, so the user can go on typing and press again.
    if (!ctx->verification_input->is_complete()) {
        show_line(ctx, pick_text(chinese, "验证码不全", "Code is not complete."));
        return;
    }
    // The code is read here because the request below runs on a worker, which must not touch
    // widgets. That function captures copies of the values it needs and leaves the context to the
    // reply handler.
    const std::string code = ctx->verification_input->get_code().toStdString();
    // Stays disabled until the reply handler enables it again, so a second press cannot send the
    // same code while the first request is under way.
    if (ctx->verify_button) ctx->verify_button->setEnabled(false);
    auto api = ctx->deps.api;
    call_in_background<ordered_json>(
        ctx->deps.workers, ctx->keeper,
        [api, email = ctx->user_email, code, language = ctx->preferred_language, install = ctx->deps.install_id] {
            return api->verify_email_code(email, code, language, install);
        },
        [ctx](ordered_json reply) {
            if (ctx->verify_button) ctx->verify_button->setEnabled(true);
            show_line(ctx, QString::fromStdString(reply_line(reply)));
            // The error is tested before the token: a reply that carries both counts as a failure,
            // and the popup stays open with the text for another try.
            if (reply.is_object() && reply.contains("error") && truthy(reply["error"])) return;
            if (reply.is_object() && reply.contains("access_token") && truthy(reply["access_token"])) {
                // The popups go; the reply's text stays on the table's line.
                const std::string line = reply_line(reply);
                // The popup's own line disappears with the popup, so the text is put on the table
                // first. A reply without text leaves the table's line as it is.
                if (ctx->deps.table && !line.empty()) ctx->deps.table->show_message(QString::fromStdString(line));
                complete_sign_in(ctx->deps, reply);
                if (ctx->verify_code_popup) ctx->verify_code_popup->dismiss();
                if (ctx->opener_popup) ctx->opener_popup->dismiss();
            }
        });
}

// Asks for a new code for the same address. The button comes back whatever the reply says, and the
// reply's text is shown; cells already filled in are not cleared here.
void on_resend(const std::shared_ptr<VerifyCodeContext>& ctx) {
    if (ctx->resend_button) ctx->resend_button->setEnabled(false);
    auto api = ctx->deps.api;
    call_in_background<ordered_json>(
        ctx->deps.workers, ctx->keeper, [api, email = ctx->user_email] { return api->resend_email_code(email); },
        [ctx](ordered_json reply) {
            if (ctx->resend_button) ctx->resend_button->setEnabled(true);
            show_line(ctx, QString::fromStdString(reply_line(reply)));
        });
}

}  // namespace tessaro::signin
