/*
 * Opens one of two in-window popups, a logout confirmation for a signed-in player or the sign-in
 * form for everyone else. open_login_popup fills a shared context and passes it to one of the two
 * builders, which put the popup, its keeper and, for the form, the input fields and the message
 * label into it. The debounced buttons hold that context by shared_ptr, so it outlives the opening
 * call, while it refers to the widgets through QPointers that turn null once a widget is deleted.
 * Each builder fills the context before popup->open, so a click finds it complete.
 */
#include "tessaro/signin/login_popup.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPalette>

#include "debounce_util/debounce_util.h"
#include "tessaro/signin/login_actions.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/password_field.h"
#include "widget_kit/popup.h"
#include "widget_kit/proportional_layout.h"
#include "widget_kit/rounded_button_img.h"
#include "widget_kit/rounded_button_simple.h"
#include "widget_kit/rounded_label.h"
#include "widget_kit/units.h"

namespace tessaro::signin {

using namespace widget_kit;

// The function is empty by default, and calling an empty std::function throws, hence the test. The
// log line quotes nothing from the reply, which carries the access and refresh tokens.
void complete_sign_in(const SignInDeps& deps, const ordered_json& reply) {
    if (deps.on_login_success) {
        deps.on_login_success(reply);
        return;
    }
    tessaro_log::root()->info("Sign-in reply received; no sign-in completion is connected");
}

// A text that arrives after the label was deleted is dropped. The logout confirmation sets no
// msg_label, so there this does nothing.
void LoginPopupContext::show(const QString& text) const {
    if (msg_label) msg_label->set_text(text);
}

namespace {

// The literals are taken as UTF-8 bytes, which the Chinese texts need to come out right.
QString pick_label(bool chinese, const char* zh, const char* en) { return QString::fromUtf8(chinese ? zh : en); }

// The width is a share of the row: the e-mail field, password field and sign-in button take 0.45 +
// 0.4 + 0.15 = 1.0, the whole of it.
void add(BoxLayout* row, QWidget* widget, double width) {
    row->add_widget(widget, {.size_hint_x = width, .size_hint_y = 1.0});
}

// The icon's path, or empty (and an ERROR line) when the picture is missing.
QString logo(const SignInDeps& deps, const char* name) {
    if (!deps.find_image) return {};
    // A throw from find_image ends here, so a missing picture costs the icon and not the form.
    // With no find_image set, the path is empty as well, but nothing is logged.
    try {
        return QString::fromStdString(deps.find_image(name));
    } catch (const std::exception& e) {
        tessaro_log::root()->error("Sign-in popup without its {} icon: {}", name, e.what());
        return {};
    }
}

// The connection owns a share of the context, and the context holds the popup weakly, so the two
// form no ownership cycle. The button is also held weakly: self.data() is read when the handler
// runs and is null if the button is gone by then.
template <class Handler>
void bind_button(QAbstractButton* button, double seconds, const std::shared_ptr<LoginPopupContext>& ctx, Handler handler) {
    QPointer<QAbstractButton> self(button);
    debounce_util::bind_debounced_once(
        button, &QAbstractButton::clicked, [ctx, self, handler] { handler(ctx, self.data()); }, seconds);
}

void open_logout_confirmation(const std::shared_ptr<LoginPopupContext>& ctx, QWidget* window, bool chinese) {
    // look has a default, but a caller may have assigned an empty function, which would throw when
    // called.
    const PopupLook look = ctx->deps.look ? ctx->deps.look() : PopupLook{};
    PopupFrame frame(look);
    frame.add_message(pick_label(chinese, "你已经登录，你现在要登出游戏吗？\n登出后将无法访问服务器数据。",
                                 "You are logged in. Do you want to log out? \nYou will lose access to data on the server."),
                      0.5, PopupFrame::Fit::shrink);
    BoxLayout* row = frame.add_button_row(0.6, 0.5, 1.0);
    RoundedButtonImg* yes = frame.add_button(row, pick_label(chinese, "是", "Yes"), 0.4);
    RoundedButtonImg* no = frame.add_button(row, pick_label(chinese, "否", "No"), 0.4);

    auto* popup = new Popup(frame.options(pick_label(chinese, "登出游戏", "Log out"), 0.4, 0.4, 0.5), frame.content());
    ctx->keeper = PopupKeeper::attach(popup);
    QPointer<Popup> weak(popup);
    bind_button(yes, 0.5, ctx, [](const std::shared_ptr<LoginPopupContext>& c, QAbstractButton* button) {
        // Closed only once the sign-out went through.
        if (!c->deps.on_logout_success) {
            tessaro_log::root()->warn("Sign-out requested; no sign-out is connected");
            return;
        }
        // When the sign-out throws, the dismiss below is skipped and the confirmation stays open.
        // The popup pointer is tested afterwards because the sign-out may have taken the popup
        // with it.
        c->deps.on_logout_success(button);
        if (c->logout_popup) c->logout_popup->dismiss();
    });
    // The popup is the connection's context object, so Qt drops the connection when the popup is
    // destroyed.
    QObject::connect(no, &QAbstractButton::clicked, popup, [weak] {
        if (weak) weak->dismiss();
    });
    ctx->logout_popup = popup;
    popup->open(window);
}

void open_sign_in_form(const std::shared_ptr<LoginPopupContext>& ctx, QWidget* window, bool chinese) {
    const SignInDeps& deps = ctx->deps;
    const PopupLook look = deps.look ? deps.look() : PopupLook{};
    const QString google_icon = logo(deps, "logo_google.png");
    const QString apple_icon = logo(deps, "logo_apple.png");

    PopupFrame frame(look);
    BoxLayout* box = frame.box();

    BoxLayout* row = frame.add_button_row(0.9, 0.2, 0.0);
    auto* email = new QLineEdit;
    email->setPlaceholderText(QStringLiteral("email address"));
    email->setFont(font_with_px(look.font_size * 0.9));
    // palette() gives a const reference, so a copy is changed and set back; the other colour roles
    // stay as they were.
    QPalette palette = email->palette();
    palette.setColor(QPalette::PlaceholderText, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f));
    email->setPalette(palette);
    add(row, email, 0.45);
    // The same factor as for the e-mail font keeps both fields alike: a look of 20 px gives 18 px
    // in each.
    auto* password = new PasswordField({.size_hint_x = 0.4, .size_hint_y = 1.0, .font_size = look.font_size * 0.9});
    add(row, password, 0.4);
    RoundedButtonImg* sign_in = frame.add_button(row, pick_label(chinese, "登录", "Sign In"), 0.15);
    ctx->email_input = email;
    ctx->pass_input = password;

    auto* message = new RoundedLabel({.text = pick_label(chinese, "如果还不是会员，请先注册或用其他方式登录。",
                                                         "If not a member yet, please register first \n or sign in with other methods."),
                                      .color = look.bn_text_color,
                                      .font_size = look.font_size,
                                      .size_hint_x = 0.8,
                                      .size_hint_y = 0.2,
                                      .text_box_follows_size = true,  // service texts wrap, never cut
                                      .padding = {dp(4), 0, dp(4), 0},
                                      .shorten = false});
    box->add_widget(message, {.size_hint_x = 0.8, .size_hint_y = 0.2, .pos_hint = {.center_x = 0.5, .center_y = 0.5}});
    // From here on LoginPopupContext::show replaces the opening hint with later texts.
    ctx->msg_label = message;

    row = frame.add_button_row(0.9, 0.2, 0.0);
    RoundedButtonImg* code = frame.add_button(row, pick_label(chinese, "验证码登录", "Login with code"), 0.35);
    RoundedButtonImg* reg = frame.add_button(row, pick_label(chinese, "注册", "Register"), 0.3);
    RoundedButtonImg* forgot = frame.add_button(row, pick_label(chinese, "忘记密码", "Forgot password"), 0.35);

    row = frame.add_button_row(0.9, 0.2, 0.0);
    RoundedButtonImg* google = frame.add_button(row, pick_label(chinese, "通过谷歌登录", "Sign in with Google"), 0.45, google_icon);
    RoundedButtonImg* apple = frame.add_button(row, pick_label(chinese, "通过Apple登录", "Sign in with Apple"), 0.45, apple_icon);

    // The divider has a fixed height instead of a share of the box: size_hint_y is nullopt and the
    // height is given outright. A look scale of 1.5 makes it dp(3).
    const double divider_height = dp(2 * look.scale);
    auto* divider = new CustomDivider({0.9, 0.1, 0.1, 1}, divider_height);
    box->add_widget(divider, {.size_hint_x = 1.0, .size_hint_y = std::nullopt, .height = divider_height});

    row = frame.add_button_row(0.9, 0.2, 0.0);
    RoundedButtonImg* how = frame.add_button(row, pick_label(chinese, "游戏规则", "How to play"), 0.4);
    RoundedButtonImg* terms = frame.add_button(row, pick_label(chinese, "游戏条款", "Game Terms"), 0.4);
    RoundedButtonImg* close = frame.add_button(row, pick_label(chinese, "关闭", "Close"), 0.2);

    auto* popup = new Popup(frame.options(pick_label(chinese, "登录/注册 保存游戏数据", "Login/Register to save game data"), 0.5, 0.6, 0.65),
                            frame.content());
    ctx->keeper = PopupKeeper::attach(popup);

    bind_button(sign_in, 5, ctx, on_login);
    bind_button(code, 5, ctx, on_code_login);
    bind_button(reg, 5, ctx, on_register);
    bind_button(forgot, 2, ctx, on_forgot);
    bind_button(google, 5, ctx, on_google_login);
    bind_button(apple, 5, ctx, on_apple_login);
    // Copied once, so the rules and terms open in the language the form was built in, even if the
    // setting changes while it is open; chinese_now() reads the current one instead.
    const std::string language = ctx->language;
    bind_button(how, 3, ctx, [language](const std::shared_ptr<LoginPopupContext>& c, QAbstractButton* b) { open_how(c, b, language); });
    bind_button(terms, 3, ctx, [language](const std::shared_ptr<LoginPopupContext>& c, QAbstractButton* b) { open_terms(c, b, language); });
    QPointer<Popup> weak(popup);
    QObject::connect(close, &QAbstractButton::clicked, popup, [weak] {
        if (weak) weak->dismiss();
    });
    ctx->login_popup = popup;
    popup->open(window);
}

}  // namespace

// The deps are copied into the context, so reassigning the caller's own does not reach an open
// popup. The handlers keep the context alive even if the caller drops the returned pointer.
std::shared_ptr<LoginPopupContext> open_login_popup(QWidget* instance, const SignInDeps& deps) {
    auto ctx = std::make_shared<LoginPopupContext>();
    ctx->deps = deps;
    ctx->instance = instance;
    ctx->language = deps.language ? deps.language() : std::string("ENG");
    // Any value other than exactly "CHN" gives the English texts and "en". The language is read
    // once, so all labels of one popup agree.
    const bool chinese = ctx->language == "CHN";
    ctx->preferred_language = chinese ? "zh-hans" : "en";
    QWidget* window = deps.table ? deps.table->window() : nullptr;
    // Tested before a builder runs, so no popup exists yet that would have to be deleted.
    if (!window) {
        tessaro_log::root()->warn("Sign-in popup without a window");
        return nullptr;
    }
    // An empty is_logged_in counts as signed out and leads to the form.
    if (deps.is_logged_in && deps.is_logged_in()) open_logout_confirmation(ctx, window, chinese);
    else open_sign_in_form(ctx, window, chinese);
    return ctx;
}

}  // namespace tessaro::signin
