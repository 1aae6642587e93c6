/*
 * Turns presses in the sign-in popup into service calls and applies their results to the widgets.
 * A handler checks what it needs on the GUI thread, shows a text, disables the pressed button and
 * hands the request to call_in_background, whose second callback enables the button again. E-mail
 * sign-in and registration put a deferred step between check and request; the provider sign-ins
 * first fetch a client id, then start a separate job for the browser flow. The callbacks share the
 * LoginPopupContext and hold buttons through QPointer, since a button may be destroyed while a
 * request runs.
 */
#include "tessaro/signin/login_actions.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <algorithm>
#include <cctype>

#include "services/api_link/secure_api_client.h"
#include "tessaro/signin/google_desktop.h"
#include "tessaro/signin/login_actions_text.h"
#include "tessaro/signin/verification_popup.h"
#include "tessaro_storage/named_logger.h"
#include "widget_kit/gui_dispatcher.h"
#include "widget_kit/password_field.h"
#include "widget_kit/popup.h"
#include "widget_kit/rounded_label.h"

namespace tessaro::signin {

namespace {

QString pick(bool chinese, const char* zh, const char* en) { return QString::fromUtf8(chinese ? zh : en); }

// A QPointer becomes null when its button is destroyed, so a result that arrives late skips the
// button instead of touching freed memory.
void set_enabled(const QPointer<QAbstractButton>& button, bool on) {
    if (button) button->setEnabled(on);
}

void close_login_popup(const std::shared_ptr<LoginPopupContext>& ctx) {
    if (ctx->login_popup) ctx->login_popup->dismiss();
}

// The reply object of a call, {} when the body is not a JSON object.
ordered_json reply_object(const api_link::Reply& reply) {
    // A body that fails to parse ends as {} like one of the wrong kind. The callers rely on
    // getting an object, because ordered_json::value() throws on any other type.
    try {
        if (reply.json().is_object()) return reply.json();
    } catch (const std::exception&) {
    }
    return ordered_json::object();
}

// Registration needs the status beside the body: it decides whether a code popup opens and
// supplies the text when the reply has no message.
struct StatusAndBody {
    long status = 0;
    ordered_json body = ordered_json::object();
};

// The first message for one field of an error object: {"email": ["Taken", "Bad"]} with key "email"
// gives "Taken", and a plain "Taken" gives the same.
std::string first_of(const ordered_json& errors, const char* key) {
    // The truthy test also turns away an empty array, so front() below has an element to return.
    if (!errors.contains(key) || !truthy(errors[key])) return {};
    const ordered_json& entry = errors[key];
    if (entry.is_array()) return display_text(entry.front());
    return display_text(entry);
}

// Runs `step` `kDeferredStep` later on the dispatcher; the popup is kept
// (hidden, if closed meanwhile) until the step has run.
void defer(const std::shared_ptr<LoginPopupContext>& ctx, std::function<void()> step) {
    // The hold is taken before scheduling and given back after the step. While it counts,
    // PopupKeeper does not delete a popup dismissed during the delay, so the step still finds its
    // widgets.
    if (ctx->keeper) ctx->keeper->hold();
    widget_kit::schedule_once(
        kDeferredStep,
        [ctx, step = std::move(step)] {
            widget_kit::run_guarded(step);
            if (ctx->keeper) ctx->keeper->release();
        },
        ctx->login_popup.data());
}

// The address and password checks of sign-in and registration.
bool checked_credentials(const std::shared_ptr<LoginPopupContext>& ctx, std::string& email, std::string& password) {
    // Both outputs are written before any check, so they are filled even when false is returned. A
    // field that no longer exists reads as empty text and fails its check.
    email = trimmed(ctx->email_input ? ctx->email_input->text().toStdString() : std::string());
    // The password is trimmed as well, so its length is counted, and the password sent, without
    // outer white space.
    password = trimmed(ctx->pass_input ? ctx->pass_input->text().toStdString() : std::string());
    const bool chinese = ctx->chinese_now();
    if (!valid_email(email)) {
        ctx->show(pick(chinese, "请输入有效的电子邮件地址", "Please enter a valid email address"));
        return false;
    }
    if (!valid_password(password)) {
        ctx->show(pick(chinese, "密码至少需要6个字符", "Password should be at least 6 characters"));
        return false;
    }
    return true;
}

// One provider's texts in both languages: waiting while the client id is fetched, missing when
// there is none, started when the browser flow begins.
struct ProviderTexts {
    const char* name;
    const char* waiting_zh;
    const char* waiting_en;
    const char* missing_zh;
    const char* missing_en;
    const char* started_zh;
    const char* started_en;
};

// These constants have static storage, which provider_login needs: its result callback keeps a
// reference to them after the function has returned.
constexpr ProviderTexts kGoogle{"google",
                                "正在使用谷歌登录，请稍候...",
                                "Signing in with Google, please wait...",
                                "无法获取Google登录信息",
                                "Failed to get Google login info",
                                "正在打开浏览器进行谷歌登录...",
                                "Opening browser for Google sign in..."};
constexpr ProviderTexts kApple{"apple",
                               "正在使用Apple登录，请稍候...",
                               "Signing in with Apple, please wait...",
                               "无法获取Apple登录信息",
                               "Failed to get Apple login info",
                               "正在打开浏览器进行Apple登录...",
                               "Opening browser for Apple sign in..."};

}  // namespace

// The started texts are left out because provider_login shows them only in the popup, not on the
// table's line. The match is exact, so a notice with anything added to it is not recognised.
bool is_provider_notice(const std::string& text) {
    for (const ProviderTexts* p : {&kGoogle, &kApple})
        for (const char* notice : {p->waiting_zh, p->waiting_en, p->missing_zh, p->missing_en})
            if (text == notice) return true;
    return false;
}

namespace {

// Works in two stages. A first job fetches the client id while the button is disabled; its result
// either reports the failure and leaves the popup open, or starts the browser flow as a second job
// and closes the popup.
void provider_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button, const ProviderTexts& texts) {
    const SignInDeps& deps = ctx->deps;
    if (deps.table) deps.table->show_message(pick(ctx->chinese_now(), texts.waiting_zh, texts.waiting_en));
    const std::string platform = platform_code(deps.platform);
    // The name is a const char*, so a plain == would compare pointers; the string_view compares
    // the characters.
    const bool google = std::string_view(texts.name) == "google";
    QPointer<QAbstractButton> pressed(button);
    set_enabled(pressed, false);
    auto api = deps.api;
    call_in_background<std::optional<std::string>>(
        deps.workers, ctx->keeper,
        [api, platform, google] {
            return google ? api->get_google_client_id(platform) : api->get_apple_client_id(platform);
        },
        [ctx, pressed, platform, google, &texts](std::optional<std::string> client_id) {
            set_enabled(pressed, true);
            const bool chinese = ctx->chinese_now();
            if (!client_id) {
                const QString failure = pick(chinese, texts.missing_zh, texts.missing_en);
                ctx->show(failure);
                // The table's "please wait" line ends with the failure too.
                if (ctx->deps.table) ctx->deps.table->show_message(failure);
                return;
            }
            ctx->show(pick(chinese, texts.started_zh, texts.started_en));
            if (google) tessaro_log::root()->info("Starting Google OAuth2 login for platform: {}", platform);
            else tessaro_log::root()->info("Starting Apple login for platform: {}", platform);
            // The flow gets its own copy of the dependencies because the popup is closed right
            // after the start, while the browser flow may go on for minutes.
            SignInDeps flow_deps = ctx->deps;
            // The Apple flow takes no client id. For Apple the fetched id serves only as the
            // condition for starting.
            std::string id = google ? *client_id : std::string();
            start_on(flow_deps.workers, [flow_deps, platform, id, google](std::stop_token stop) {
                if (google) {
                    // A start function supplied in the dependencies takes precedence. Google falls
                    // back to run_google_login, while Apple has no built-in flow and only logs a
                    // warning.
                    if (flow_deps.start_google_login) flow_deps.start_google_login(platform, id, stop);
                    else run_google_login(flow_deps, platform, id, stop);
                } else if (flow_deps.start_apple_login) {
                    flow_deps.start_apple_login(platform, stop);
                } else {
                    tessaro_log::root()->warn("Apple sign-in is not connected on this build");
                }
            });
            close_login_popup(ctx);
        });
}

// Only "CHN" selects the Chinese page; any other language code gets the English one. The popup
// shows the address without its query, so "/how" with "CHN" opens "/how?lang=zh-hans" but is
// displayed ending in "/how".
void open_page(const std::shared_ptr<LoginPopupContext>& ctx, const std::string& page, const std::string& language) {
    const std::string base = ctx->deps.site_base_url + page;
    const bool chinese = language == "CHN";
    const std::string url = base + (chinese ? "?lang=zh-hans" : "?lang=en");
    ctx->show(pick(chinese, "正在打开网页 ", "Opening webpage ") + QString::fromStdString(base));
    if (ctx->deps.open_urls) ctx->deps.open_urls(url);
    close_login_popup(ctx);
}

}  // namespace

// Case is ignored and everything unknown falls to the last choice: "Android" gives "android",
// while "Windows" and an empty text give "desktop".
std::string platform_code(const std::string& plat_form) {
    std::string lower = plat_form;
    // std::tolower is undefined for negative values other than EOF, so each byte goes through
    // unsigned char first.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "android" || lower == "ios" ? lower : "desktop";
}

void on_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button) {
    std::string email, password;
    if (!checked_credentials(ctx, email, password)) return;
    ctx->show(pick(ctx->chinese_now(), "登录中，请稍候...", "Logging in, please wait..."));
    QPointer<QAbstractButton> pressed(button);
    set_enabled(pressed, false);
    // The values checked above are captured by copy, so edits made to the fields during the delay
    // do not change what is sent. If the button has gone by then, start_login receives null, which
    // its QPointer accepts.
    defer(ctx, [ctx, email, password, pressed] { start_login(ctx, email, password, pressed.data()); });
}

// Sends the sign-in and sorts the reply in a fixed order: a truthy "error" is shown and ends the
// matter, otherwise the message is shown, and only a truthy "access_token" completes the sign-in
// and closes the popup.
void start_login(const std::shared_ptr<LoginPopupContext>& ctx, const std::string& email, const std::string& password,
                 QAbstractButton* button) {
    QPointer<QAbstractButton> pressed(button);
    // on_login has already disabled the button; repeating it here covers a direct call that skips
    // the deferred step.
    set_enabled(pressed, false);
    auto api = ctx->deps.api;
    // The worker's function captures plain copies and leaves ctx alone, so popup state is read and
    // written only in the result callback.
    call_in_background<ordered_json>(
        ctx->deps.workers, ctx->keeper,
        [api, email, password, language = ctx->preferred_language, install = ctx->deps.install_id] {
            return reply_object(api->login(email, password, language, install));
        },
        [ctx, pressed](ordered_json response) {
            set_enabled(pressed, true);
            // An absent "error" becomes "", which is falsy, so null, "" and {} all count as no
            // error.
            const ordered_json errors = response.value("error", ordered_json(""));
            if (truthy(errors)) {
                ctx->show(QString::fromStdString(display_text(errors)));
                return;
            }
            const ordered_json msg = response.value("message", ordered_json(""));
            // display_text would print a null message as the word null, so null is mapped to an
            // empty text.
            ctx->show(QString::fromStdString(msg.is_null() ? std::string() : display_text(msg)));
            if (response.contains("access_token") && truthy(response["access_token"])) {
                complete_sign_in(ctx->deps, response);
                close_login_popup(ctx);
            }
        });
}

void on_register(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button) {
    std::string email, password;
    if (!checked_credentials(ctx, email, password)) return;
    // The nickname is settled at the press, together with the checked address: a local name of
    // "Player" and an address starting with "ann@" give "ann".
    const std::string nickname =
        registration_nickname(ctx->deps.local_nickname ? ctx->deps.local_nickname() : std::string(), email);
    ctx->show(pick(ctx->chinese_now(), "注册中，请稍候...", "Registering, please wait..."));
    QPointer<QAbstractButton> pressed(button);
    set_enabled(pressed, false);
    defer(ctx, [ctx, email, password, nickname, pressed] {
        start_register(ctx, email, password, nickname, pressed.data());
    });
}

// Sends the registration and judges it twice: first by the body's "error", then by the status.
// Only a reply that passes both leads to the code popup.
void start_register(const std::shared_ptr<LoginPopupContext>& ctx, const std::string& email,
                    const std::string& password, const std::string& nickname, QAbstractButton* button) {
    QPointer<QAbstractButton> pressed(button);
    set_enabled(pressed, false);
    auto api = ctx->deps.api;
    call_in_background<StatusAndBody>(
        ctx->deps.workers, ctx->keeper,
        [api, email, password, nickname, language = ctx->preferred_language] {
            const api_link::Reply reply = api->register_(email, password, nickname, language);
            return StatusAndBody{reply.status_code(), reply_object(reply)};
        },
        [ctx, pressed, email](StatusAndBody result) {
            set_enabled(pressed, true);
            const ordered_json& response = result.body;
            // Without a usable message the status stands in, so a 500 with an unreadable body
            // shows "Error 500".
            const std::string msg = response.contains("message") && !response["message"].is_null()
                                        ? display_text(response["message"])
                                        : "Error " + std::to_string(result.status);
            const ordered_json errors = response.value("error", ordered_json(""));
            if (truthy(errors)) {
                // Errors sorted by field contribute the first text of "email" and of "password":
                // {"password": ["Too common"]} shows "Too common". An error of any other shape is
                // shown whole through display_text.
                const std::string error_str = errors.is_object() ? first_of(errors, "email") + first_of(errors, "password")
                                                                 : display_text(errors);
                ctx->show(QString::fromStdString(error_str));
                tessaro_log::root()->warn("{}", error_str);
                return;
            }
            ctx->show(QString::fromStdString(msg));
            // Only an accepted registration has an address to verify.
            if (result.status != 200 && result.status != 201) return;
            // The sign-in popup stays open here and is handed to the code popup, whereas
            // on_code_login closes it. The flag is true for a registration and false for a code
            // sign-in.
            open_verify_code_popup(ctx->instance, email, true, ctx->deps, ctx->login_popup);
            if (ctx->deps.enable_warning_ok) ctx->deps.enable_warning_ok();
        });
}

// Needs only the address, so the password field is not read. The request starts at once, without
// the deferred step.
void on_code_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button) {
    const std::string email = trimmed(ctx->email_input ? ctx->email_input->text().toStdString() : std::string());
    if (!valid_email(email)) {
        ctx->show(pick(ctx->chinese_now(), "请输入有效的电子邮件地址", "Please enter a valid email address"));
        return;
    }
    QPointer<QAbstractButton> pressed(button);
    set_enabled(pressed, false);
    auto api = ctx->deps.api;
    call_in_background<ordered_json>(
        ctx->deps.workers, ctx->keeper, [api, email] { return api->resend_email_code(email); },
        [ctx, pressed, email](ordered_json response) {
            set_enabled(pressed, true);
            if (response.is_object() && response.contains("message") && truthy(response["message"]))
                ctx->show(QString::fromStdString(display_text(response["message"])));
            // This does not depend on what the reply holds; a message is merely shown first if
            // there is one. The button pointer is null if the button was destroyed meanwhile.
            open_verify_code_popup(pressed.data(), email, false, ctx->deps, ctx->login_popup);
            close_login_popup(ctx);
        });
}

void on_forgot(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button) {
    const std::string email = trimmed(ctx->email_input ? ctx->email_input->text().toStdString() : std::string());
    const bool chinese = ctx->chinese_now();
    if (!valid_email(email)) {
        ctx->show(pick(chinese, "请输入有效的电子邮件", "Please enter a valid email"));
        return;
    }
    // The text is shown before the request and worded conditionally, so it does not tell whether
    // the address is registered. How the request ends goes only to the log.
    ctx->show(pick(chinese, "如果已注册，\n请查收重置密码的邮件。", "If registered, \ncheck the email to reset your password."));
    http_fetch::Request request;
    request.method = "POST";
    request.url = ctx->deps.site_base_url + "/auth/password-reset/";
    request.headers = {"Content-Type: application/json"};
    ordered_json body = ordered_json::object();
    body["email"] = email;
    body["language"] = ctx->preferred_language;
    request.body = body.dump(-1, ' ', true, ordered_json::error_handler_t::replace);
    request.connect_timeout = std::chrono::seconds(10);
    request.stall_timeout = std::chrono::seconds(10);
    request.total_timeout = std::chrono::seconds(10);
    request.follow_redirects = false;
    request.max_body_bytes = 64 * 1024;
    // A transport given in the dependencies replaces http_fetch::perform.
    auto http = ctx->deps.http ? ctx->deps.http : std::function<http_fetch::Response(const http_fetch::Request&)>(http_fetch::perform);
    QPointer<QAbstractButton> pressed(button);
    set_enabled(pressed, false);
    // The bool carries no information; it only gives the result callback a value on which to
    // enable the button again.
    call_in_background<bool>(
        ctx->deps.workers, ctx->keeper,
        [http, request]() mutable {
            // The lambda is mutable because it completes its own copy of the request here. The
            // hook asks the CancelScope, which SignInWorkers::start opens around a job with that
            // job's stop token.
            request.cancelled = [] { return api_link::CancelScope::stop_requested(); };
            const http_fetch::Response response = http(request);
            auto log = tessaro_log::root();
            // At most 512 bytes of the body reach the log.
            const std::string shown = response.body.substr(0, 512);
            if (!response.ok()) {
                log->error("Error: {}", response.error.empty() ? http_fetch::failure_name(response.failure) : response.error);
            } else if (response.status == 200) {
                try {
                    // A 200 whose body is not JSON throws here and is logged as an error by the
                    // handler below.
                    const ordered_json reply = ordered_json::parse(response.body);
                    log->info("Password reset email sent: {}", reply.dump(-1, ' ', false, ordered_json::error_handler_t::replace).substr(0, 512));
                } catch (const std::exception& e) {
                    log->error("Error: {}", e.what());
                }
            } else {
                log->warn("Password reset failed: {} {}", response.status, shown);
            }
            return true;
        },
        [pressed](bool) { set_enabled(pressed, true); });
}

void on_google_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button) {
    provider_login(ctx, button, kGoogle);
}

void on_apple_login(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton* button) {
    provider_login(ctx, button, kApple);
}

void open_how(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton*, const std::string& language) {
    open_page(ctx, "/how", language);
}

void open_terms(const std::shared_ptr<LoginPopupContext>& ctx, QAbstractButton*, const std::string& language) {
    open_page(ctx, "/terms", language);
}

// Fills the two environments of the desktop flow from the popup's dependencies. The callbacks
// capture copies instead of the reference, because posted ones may run on the GUI thread after
// this function has returned.
void run_google_login(const SignInDeps& deps, const std::string& platform, const std::string& client_id,
                      std::stop_token stop) {
    GoogleDesktopEnv desktop;
    desktop.auth_endpoint = deps.google_auth_endpoint;
    desktop.open_urls = deps.open_urls;
    // The language is asked anew at each call, so a reply page follows a change made during the
    // flow; preferred_language below is fixed at the start.
    desktop.chinese = deps.language ? std::function<bool()>([language = deps.language] { return language() == "CHN"; })
                                    : std::function<bool()>();
    GoogleLoginEnv login;
    login.api = deps.api;
    login.preferred_language = deps.language && deps.language() == "CHN" ? "zh-hans" : "en";
    login.install_id = deps.install_id;
    login.chinese = desktop.chinese;
    login.show_message = [table = deps.table](const std::string& text) {
        if (table) table->show_message(QString::fromStdString(text));
    };
    login.mark_oauth = deps.mark_oauth;
    login.on_login_success = [deps](const ordered_json& reply) { complete_sign_in(deps, reply); };
    // login.post stays unset, which selects the dispatcher's post. The callback passed here is
    // reached only for platforms other than "desktop".
    start_google_login(platform, client_id, desktop, login,
                       [](const std::string& mobile_platform, const std::string&) {
                           tessaro_log::root()->warn("Google sign-in for {} is not connected on this build",
                                                     mobile_platform);
                       },
                       stop);
}

}  // namespace tessaro::signin
